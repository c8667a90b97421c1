/*
 * Turns a request target into a file path in stages: cut, decode, join, canonicalize, then check
 * containment and file type. The order matters: the checks must see what realpath returns, since
 * an encoded ".." only appears after decoding and a link only shows its destination once resolved.
 * A file that does not exist already fails in realpath.
 */
#include "ograf/request_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "base/utf8_text.h"

namespace qv::ograf {
namespace {

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The next non-empty component of `path` from `pos` on, advancing `pos` past it.
std::string_view next_component(std::string_view path, std::size_t& pos) {
  while (pos < path.size() && path[pos] == '/') ++pos;
  const std::size_t begin = pos;
  while (pos < path.size() && path[pos] != '/') ++pos;
  return path.substr(begin, pos - begin);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> canonical_path(std::string_view path) {
  // c_str() ends at an embedded NUL, so realpath would resolve a shorter path than the one given.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(path);
  const std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(terminated.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is kept. "%41" gives 4 * 16 + 1 =
    // 65, "A". Output is not scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool is_within(std::string_view dir, std::string_view path) {
  std::size_t dir_pos = 0;
  std::size_t path_pos = 0;
  for (;;) {
    const std::string_view want = next_component(dir, dir_pos);
    // Every component of dir has matched. "/srv/pkg2" fails against "/srv/pkg" at "pkg2", and a
    // path that ends early yields an empty component, which cannot equal want.
    if (want.empty()) return true;
    if (next_component(path, path_pos) != want) return false;
  }
}

std::optional<std::string> resolve_request_path(const std::string& package_dir,
                                                std::string_view target) {
  // Cut before decoding, so that an encoded "%3F" stays part of the file name.
  const auto cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);

  const std::string decoded = base::to_lossy_utf8(percent_decode(target));
  std::string_view rest = decoded;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

  std::string joined = package_dir;
  joined += '/';
  joined += rest;
  std::optional<std::string> resolved = canonical_path(joined);
  if (!resolved || !is_within(package_dir, *resolved) || !is_regular_file(*resolved)) {
    return std::nullopt;
  }
  return resolved;
}

}  // namespace qv::ograf
