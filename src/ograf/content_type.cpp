/*
 * Cuts a path down to its last component, takes the text after that name's last dot, folds it to
 * lower case and scans a small constant table for it. Each way of finding no entry ends in the
 * same octet-stream value, so callers have no failure to handle.
 */
#include "ograf/content_type.h"

#include <array>
#include <string>
#include <utility>

#include "base/utf8_text.h"

namespace qv::ograf {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// Keys must be in lower case, since the extension is folded before the lookup: "PNG" is searched
// as "png".
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

std::string_view last_component(std::string_view path) {
  // Trailing slashes do not make an empty last component.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Cutting at the last slash first keeps a dot in a directory name out of the extension search:
  // "v1.2/README" gives "README". A path of "/" gives an empty name.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const std::string_view name = last_component(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kOctetStream;
  const std::string_view extension = name.substr(dot + 1);
  if (!base::is_valid_utf8(extension)) return kOctetStream;

  std::string lower(extension);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == lower) return type;
  }
  return kOctetStream;
}

}  // namespace qv::ograf
