/*
 * Walks UTF-8 text with ICU's U8_NEXT, which moves the index past each sequence and yields a
 * negative code point for an ill-formed one. Validation fails on that value; trimming treats it as
 * ordinary text.
 */
#include "control/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace qv::control {

namespace {

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

bool is_white_space(UChar32 c) {
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const std::uint8_t* s = bytes_of(bytes);
  const std::size_t length = bytes.size();
  std::size_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {  // ASCII runs dominate command lines; skip the macro for them
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  const std::uint8_t* s = bytes_of(text);
  const std::size_t length = text.size();
  std::size_t i = 0;
  // length means "none found yet", which no real start can equal. For "  a b " the loop ends with
  // first 2 and last_end 5, giving "a b"; the inner space is kept.
  std::size_t first = length;  // start of the first non-white-space character
  std::size_t last_end = 0;    // end of the last non-white-space character
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!is_white_space(c)) {
      if (first == length) first = start;
      last_end = i;
    }
  }
  if (first == length) return text.substr(0, 0);
  return text.substr(first, last_end - first);
}

}  // namespace qv::control
