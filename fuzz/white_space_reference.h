// The Unicode White_Space characters written out as a list, and trimming by that list, for the
// fuzz targets that check the command language against their own reading of its rules.
// Header-only, pure; an ill-formed sequence is never white space.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "reference_utf8.h"

namespace qv::fuzz {

inline bool is_listed_white_space(std::uint32_t c) {
  static constexpr std::array<std::uint32_t, 9> kSingles = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                                            0x2029, 0x202F, 0x205F, 0x3000};
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A)) return true;
  return std::find(kSingles.begin(), kSingles.end(), c) != kSingles.end();
}

// `text` without listed white space at both ends.
inline std::string_view reference_trim(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last_end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::uint32_t c = 0;
    std::size_t length = 0;
    const bool well_formed = utf8_character_at(text, pos, c, length);
    if (!well_formed || !is_listed_white_space(c)) {
      if (first == text.size()) first = pos;
      last_end = pos + length;
    }
    pos += length;
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last_end - first);
}

}  // namespace qv::fuzz
