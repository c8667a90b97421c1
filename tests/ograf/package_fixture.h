// The OGraf package the server tests run against, built in a temporary directory:
//   root/pkg/            the package (x.js, A.js, "a b.js", "100%.txt", "%zz.txt", "a+b.js",
//                        "\uFFFD.js", "\u00E9.js", sub/inner.css, a fifo, and links: alias.txt
//                        -> x.js, linkdir -> sub, out.js -> a file outside, escape -> ..)
//   root/outside/secret.js        a file outside the package
//   root/pkg-sibling/secret.js    a sibling whose name starts with the package's name
#pragma once

#include <sys/stat.h>

#include <string>

#include "ograf_test_support.h"

namespace qv::ograf::testing {

class PackageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree_.root().empty());
    tree_.dir("pkg");
    tree_.file("pkg/x.js", "export default 'x';");
    tree_.file("pkg/A.js", "capital A");
    tree_.file("pkg/a b.js", "with a space");
    tree_.file("pkg/100%.txt", "one hundred percent");
    tree_.file("pkg/%zz.txt", "percent zz");
    tree_.file("pkg/a+b.js", "a plus b");
    tree_.file("pkg/\xEF\xBF\xBD.js", "replacement character");
    tree_.file("pkg/\xC3\xA9.js", "e acute");
    tree_.dir("pkg/sub");
    tree_.file("pkg/sub/inner.css", "body{}");
    ASSERT_EQ(::mkfifo(tree_.path("pkg/pipe").c_str(), 0644), 0);
    tree_.link("pkg/alias.txt", "x.js");
    tree_.link("pkg/linkdir", "sub");
    tree_.link("pkg/out.js", "../outside/secret.js");
    tree_.link("pkg/escape", "..");
    tree_.dir("outside");
    tree_.file("outside/secret.js", "outside secret");
    tree_.dir("pkg-sibling");
    tree_.file("pkg-sibling/secret.js", "sibling secret");
    // The server is handed the canonical directory, as start-up does.
    char* canonical = ::realpath(tree_.path("pkg").c_str(), nullptr);
    ASSERT_NE(canonical, nullptr);
    package_dir_ = canonical;
    std::free(canonical);
  }

  TempTree tree_;
  std::string package_dir_;
};

}  // namespace qv::ograf::testing
