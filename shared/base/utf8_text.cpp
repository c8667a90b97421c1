/*
 * Decodes UTF-8 one step at a time and builds validation, repair, trimming, splitting and
 * conversion on that step. code_point_at decodes through ICU, and for_each_code_point drives it
 * over a text, handing its callback the value and byte range, with a negative value for ill-formed
 * input. is_valid_utf8 runs its own loop, and utf16_to_utf8 walks UTF-16 units instead. The views
 * that trimming and splitting return point into the caller's bytes, which must outlive them.
 */
#include "base/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qv::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The test for c >= 0 makes an ill-formed sequence count as not white, so trimming and splitting
// keep it.
bool is_white_space(int32_t c) {
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// Calls f(code_point, begin, end) for each step; f returns false to stop.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    const CodePoint c = code_point_at(text, i);
    if (!f(c.value, i, i + c.length)) return;
    i += c.length;
  }
}

}  // namespace

// offset must be below text.size(), as s[0] is read at once. E2 82 before an 'A' gives a negative
// value with length 2, so the next step starts at the 'A'.
CodePoint code_point_at(std::string_view text, std::size_t offset) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + offset);
  const std::size_t left = text.size() - offset;
  if (s[0] < 0x80) return {s[0], 1};
  // A sequence is at most 4 bytes long, so a window of 4 keeps ICU's offsets in range.
  const int32_t window = static_cast<int32_t>(left < 4 ? left : 4);
  int32_t used = 0;
  UChar32 c = 0;
  U8_NEXT(s, used, window, c);
  return {c, static_cast<std::size_t>(used)};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {  // ASCII runs dominate; skip the decoder
      ++i;
      continue;
    }
    const CodePoint c = code_point_at(bytes, i);
    if (c.value < 0) return false;
    i += c.length;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](int32_t c, std::size_t begin, std::size_t end) {
    if (c < 0) {
      out += kReplacement;
    } else {
      out.append(bytes.substr(begin, end - begin));
    }
    return true;
  });
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // text.size() stands for "none found", since a real start lies below it. For "  a b " first
  // becomes 2 and last_end 5, which leaves 3 bytes.
  std::size_t first = text.size();  // start of the first character that is not white space
  std::size_t last_end = 0;         // end of the last one
  for_each_code_point(text, [&](int32_t c, std::size_t begin, std::size_t end) {
    if (!is_white_space(c)) {
      if (first == text.size()) first = begin;
      last_end = end;
    }
    return true;
  });
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last_end - first);
}

bool is_all_white_space(std::string_view text) {
  bool all = true;
  for_each_code_point(text, [&](int32_t c, std::size_t, std::size_t) {
    all = is_white_space(c);
    return all;
  });
  return all;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  // npos means that no field is open. White space closes an open field, and the line after the
  // loop closes one that runs to the end.
  std::size_t field_begin = std::string_view::npos;
  for_each_code_point(text, [&](int32_t c, std::size_t begin, std::size_t) {
    if (is_white_space(c)) {
      if (field_begin != std::string_view::npos) {
        fields.push_back(text.substr(field_begin, begin - field_begin));
        field_begin = std::string_view::npos;
      }
    } else if (field_begin == std::string_view::npos) {
      field_begin = begin;
    }
    return true;
  });
  if (field_begin != std::string_view::npos) fields.push_back(text.substr(field_begin));
  return fields;
}

bool utf8_to_utf16(std::string_view utf8, std::u16string& out) {
  out.clear();
  // Enough for the whole result: up to 3 bytes give one unit, and 4 bytes give two, as U+1F600
  // gives D83D DE00.
  out.reserve(utf8.size());
  bool valid = true;
  for_each_code_point(utf8, [&](int32_t c, std::size_t, std::size_t) {
    if (c < 0) {
      valid = false;
      c = 0xFFFD;
    }
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    return true;
  });
  return valid;
}

bool utf16_to_utf8(std::u16string_view utf16, std::string& out) {
  out.clear();
  out.reserve(utf16.size());
  bool valid = true;
  std::size_t i = 0;
  while (i < utf16.size()) {
    uint32_t c = utf16[i++];
    // A lead unit with a trail after it is consumed as a pair; a surrogate without its partner
    // falls to the next branch and uses up one unit.
    if (U16_IS_LEAD(c) && i < utf16.size() && U16_IS_TRAIL(utf16[i])) {
      c = static_cast<uint32_t>(U16_GET_SUPPLEMENTARY(c, utf16[i]));
      ++i;
    } else if (U16_IS_SURROGATE(c)) {
      valid = false;
      c = 0xFFFD;
    }
    uint8_t bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  return valid;
}

}  // namespace qv::base
