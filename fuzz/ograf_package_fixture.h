// The package tree the OGraf request fuzzer serves, built once in a fresh temporary directory
// and removed (links removed, never followed) when the object goes:
//   root/pkg/            index.html, main.js, style.css, "a b.txt", "100%.txt", an empty
//                        file, sub/inner.js, sub/deeper/data.json, a fifo, and links:
//                        alias.js -> main.js, linkdir -> sub, out.js -> the outside secret,
//                        escape -> .., sibling -> the sibling directory
//   root/outside/secret.txt        a file outside the package
//   root/pkg-sibling/secret.txt    a sibling whose name starts with the package's name
// Every file holds different bytes, so a body tells which file was sent. Owned by the fuzz
// target's process; read-only after construction.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace qv::fuzz {

class OgrafPackageFixture {
 public:
  OgrafPackageFixture() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qv-fuzz-ograf-XXXXXX";
    QV_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    root_ = pattern;

    dir("pkg");
    file("pkg/index.html", "<!doctype html><title>package index</title>", true);
    file("pkg/main.js", "export default class Graphic extends HTMLElement {}", true);
    file("pkg/style.css", "body { background: transparent; }", true);
    file("pkg/a b.txt", "a file whose name holds a space", true);
    file("pkg/100%.txt", "a file whose name holds a percent sign", true);
    file("pkg/empty.txt", "", true);
    dir("pkg/sub");
    file("pkg/sub/inner.js", "export const inner = 1;", true);
    dir("pkg/sub/deeper");
    file("pkg/sub/deeper/data.json", "{\"deep\":true}", true);
    QV_FUZZ_CHECK(::mkfifo(path("pkg/pipe").c_str(), 0644) == 0);
    link("pkg/alias.js", "main.js");
    link("pkg/linkdir", "sub");
    link("pkg/out.js", "../outside/secret.txt");
    link("pkg/escape", "..");
    link("pkg/sibling", "../pkg-sibling");
    dir("outside");
    file("outside/secret.txt", "SECRET outside the package", false);
    dir("pkg-sibling");
    file("pkg-sibling/secret.txt", "SECRET in the sibling directory", false);

    char* canonical = ::realpath(path("pkg").c_str(), nullptr);
    QV_FUZZ_CHECK(canonical != nullptr);
    package_dir_ = canonical;
    std::free(canonical);
    // The servable set, keyed by canonical path as the resolver gives it.
    for (auto& [relative, contents] : pending_servable_) {
      servable_[package_dir_ + "/" + relative.substr(4)] = contents;
    }
  }

  ~OgrafPackageFixture() {
    ::nftw(
        root_.c_str(),
        [](const char* entry, const struct stat*, int, FTW*) {
          (void)::remove(entry);  // a leftover only litters the temporary directory
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  OgrafPackageFixture(const OgrafPackageFixture&) = delete;
  OgrafPackageFixture& operator=(const OgrafPackageFixture&) = delete;

  // The canonical package directory.
  const std::string& package_dir() const { return package_dir_; }
  // Canonical path -> contents of every regular file inside the package.
  const std::map<std::string, std::string>& servable() const { return servable_; }

 private:
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  void dir(std::string_view relative) const {
    QV_FUZZ_CHECK(::mkdir(path(relative).c_str(), 0755) == 0);
  }
  void file(std::string_view relative, std::string_view contents, bool inside) {
    std::ofstream out(path(relative), std::ios::binary);
    out << contents;
    QV_FUZZ_CHECK(out.good());
    if (inside) pending_servable_[std::string(relative)] = std::string(contents);
  }
  void link(std::string_view relative, const char* target) const {
    QV_FUZZ_CHECK(::symlink(target, path(relative).c_str()) == 0);
  }

  std::string root_;
  std::string package_dir_;
  std::map<std::string, std::string> pending_servable_;
  std::map<std::string, std::string> servable_;
};

}  // namespace qv::fuzz
