/*
 * Walks text one code point at a time with ICU's U8_NEXT and builds validation, repair, the
 * white-space test and splitting on that loop. Each passes a callback whose false return ends the
 * walk: the two tests stop at the first character that decides them, while repair and splitting go
 * on to the end. Split fields are views into the caller's bytes, which must outlive them.
 */
#include "ograf/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace qv::ograf {
namespace {

// Walks `text` one code point (or one ill-formed subsequence, reported as a negative value)
// at a time: f(code_point, begin, end) with byte offsets.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(text.size());
  std::ptrdiff_t i = 0;
  while (i < length) {
    const std::ptrdiff_t begin = i;
    UChar32 c;
    // Moves i past at least one byte, so the loop ends, and leaves c negative for a sequence that
    // is ill-formed or cut off by length.
    U8_NEXT(s, i, length, c);
    if (!f(c, begin, i)) return;
  }
}

bool is_white_space(UChar32 c) {
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  for_each_code_point(bytes, [&](UChar32 c, std::ptrdiff_t, std::ptrdiff_t) {
    valid = c >= 0;
    return valid;
  });
  return valid;
}

std::string to_lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  // A starting size only: a lone bad byte grows from one byte to three.
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](UChar32 c, std::ptrdiff_t begin, std::ptrdiff_t end) {
    if (c < 0) {
      out += kReplacement;
    } else {
      out.append(bytes.data() + begin, static_cast<std::size_t>(end - begin));
    }
    return true;
  });
  return out;
}

bool is_all_white_space(std::string_view text) {
  bool all = true;
  for_each_code_point(text, [&](UChar32 c, std::ptrdiff_t, std::ptrdiff_t) {
    all = is_white_space(c);
    return all;
  });
  return all;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  // Minus one means that no field is open, since 0 is a valid start.
  std::ptrdiff_t field_begin = -1;
  for_each_code_point(text, [&](UChar32 c, std::ptrdiff_t begin, std::ptrdiff_t) {
    if (is_white_space(c)) {
      if (field_begin >= 0) {
        fields.push_back(text.substr(static_cast<std::size_t>(field_begin),
                                     static_cast<std::size_t>(begin - field_begin)));
        field_begin = -1;
      }
    } else if (field_begin < 0) {
      field_begin = begin;
    }
    return true;
  });
  // No white space closes a field that runs to the end: in "a b", the b opens at 2 and is added
  // here.
  if (field_begin >= 0) fields.push_back(text.substr(static_cast<std::size_t>(field_begin)));
  return fields;
}

}  // namespace qv::ograf
