/*
 * Finds out by text search over lower-case copies whether a document names its encoding, and can
 * add UTF-8 to its Content-Type. names_charset() looks at the header and markup_declares_charset()
 * at the body, sharing one search for "charset" and its "=". with_utf8_charset() replaces nothing,
 * so it suits a type that names no charset yet.
 */
#include "core/document_charset.h"

#include <algorithm>
#include <cctype>

namespace qv::chromium {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char matters: passing tolower() a negative char, as bytes above 127 can be, is
  // undefined.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// "charset" followed, after any white space, by "=".
bool has_charset_assignment(std::string_view lowered) {
  for (size_t at = lowered.find("charset"); at != std::string_view::npos;
       at = lowered.find("charset", at + 1)) {
    // 7 is the length of "charset". A match without "=", as in "charset-x", only moves the search
    // on to the next one.
    size_t i = at + 7;
    while (i < lowered.size() && is_space(lowered[i])) ++i;
    if (i < lowered.size() && lowered[i] == '=') return true;
  }
  return false;
}

}  // namespace

bool names_content_type(std::string_view header_name) {
  return lower(header_name) == "content-type";
}

bool is_markup_type(std::string_view content_type) {
  // Parameters are cut off first, so " Text/HTML ; a=b" compares as "text/html".
  const std::string type = lower(content_type.substr(0, content_type.find(';')));
  const size_t start = type.find_first_not_of(" \t");
  const size_t end = type.find_last_not_of(" \t");
  if (start == std::string::npos) return false;
  const std::string_view bare = std::string_view(type).substr(start, end - start + 1);
  return bare == "text/html" || bare == "application/xhtml+xml";
}

bool names_charset(std::string_view content_type) {
  const size_t parameters = content_type.find(';');
  if (parameters == std::string_view::npos) return false;
  return has_charset_assignment(lower(content_type.substr(parameters)));
}

bool markup_declares_charset(std::string_view head) {
  // The byte order marks of UTF-8, UTF-16 big-endian and UTF-16 little-endian.
  if (head.starts_with("\xEF\xBB\xBF") || head.starts_with("\xFE\xFF") ||
      head.starts_with("\xFF\xFE")) {
    return true;
  }
  const std::string lowered = lower(head.substr(0, 1024));
  for (size_t at = lowered.find("<meta"); at != std::string::npos;
       at = lowered.find("<meta", at + 5)) {
    const size_t end = lowered.find('>', at);
    // A tag with no ">" within the 1024 bytes is searched to their end.
    const std::string_view tag = std::string_view(lowered).substr(
        at, end == std::string::npos ? std::string::npos : end - at);
    if (has_charset_assignment(tag)) return true;
  }
  return false;
}

std::string with_utf8_charset(std::string_view content_type) {
  // Trailing separators go first, so "text/html; " gives "text/html; charset=utf-8" with a single
  // semicolon.
  std::string out(content_type);
  while (!out.empty() && (is_space(out.back()) || out.back() == ';')) out.pop_back();
  return out + "; charset=utf-8";
}

}  // namespace qv::chromium
