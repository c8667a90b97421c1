// The program's UTF-8 rules, in one place: strict validation, lossy repair to U+FFFD, the
// Unicode White_Space trim and split, and UTF-16 conversion, all on ICU's character data.
// "Well-formed" means no overlong form, no surrogate, nothing above U+10FFFF and no truncated
// sequence. Pure functions on byte views; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::base {

// One step through UTF-8 text: the code point at a byte offset, or a negative value for an
// ill-formed sequence, which then spans its maximal ill-formed subsequence (never 0 bytes).
struct CodePoint {
  int32_t value = 0;
  std::size_t length = 0;
};
CodePoint code_point_at(std::string_view text, std::size_t offset);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subsequence replaced by U+FFFD (the substitution that
// Unicode and WHATWG recommend); well-formed input comes back unchanged.
std::string to_lossy_utf8(std::string_view bytes);

// `text` without White_Space characters at both ends. An ill-formed sequence counts as a
// character without the property, so it is never trimmed.
std::string_view trim_white_space(std::string_view text);

// True when every character of `text` is White_Space (also for empty text).
bool is_all_white_space(std::string_view text);

// The fields of `text` between runs of White_Space characters; no empty fields. Ill-formed
// sequences belong to the fields around them.
std::vector<std::string_view> split_white_space(std::string_view text);

// Conversions that substitute U+FFFD for what is ill-formed (an unpaired surrogate in UTF-16).
// Each returns whether the input was well-formed; `out` is always replaced.
bool utf8_to_utf16(std::string_view utf8, std::u16string& out);
bool utf16_to_utf8(std::u16string_view utf16, std::string& out);

}  // namespace qv::base
