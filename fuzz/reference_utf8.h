// A plain strict UTF-8 decoder, written from the well-formed byte table of the Unicode
// standard (Table 3-7) and sharing no code with the ICU-based helpers it checks. Used by the
// fuzz targets as their reference; header-only, pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::fuzz {

// Reads the character at `pos`. For a well-formed sequence it returns true, sets `length` to
// its byte count and `code_point` to its value. Otherwise it returns false and sets `length` to
// the byte count of the maximal subpart there (at least 1): the longest start of a well-formed
// sequence, which lossy decoding replaces with one U+FFFD.
inline bool utf8_character_at(std::string_view bytes, std::size_t pos, std::uint32_t& code_point,
                              std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[pos + i]); };
  const std::size_t left = bytes.size() - pos;
  const std::uint8_t b0 = byte(0);
  length = 1;
  if (b0 < 0x80) {
    code_point = b0;
    return true;
  }
  std::size_t full = 0;
  std::uint8_t low = 0x80;  // bounds of the second byte
  std::uint8_t high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    full = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    full = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    full = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  while (length < full && length < left) {
    const std::uint8_t b = byte(length);
    const bool fits = length == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) break;
    ++length;
  }
  if (length < full) return false;
  std::uint32_t value = b0 & (0xFF >> (full + 1));
  for (std::size_t i = 1; i < full; ++i) value = (value << 6) | (byte(i) & 0x3F);
  code_point = value;
  return true;
}

inline bool reference_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
    if (!utf8_character_at(bytes, pos, code_point, length)) return false;
    pos += length;
  }
  return true;
}

inline void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `bytes` with each maximal subpart of an ill-formed sequence replaced by U+FFFD.
inline std::string reference_lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
    if (utf8_character_at(bytes, pos, code_point, length)) {
      out.append(bytes.substr(pos, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += length;
  }
  return out;
}

}  // namespace qv::fuzz
