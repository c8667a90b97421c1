// UTF-8 text helpers shared by the command reader and the command language: strict
// validation and Unicode White_Space trimming, both driven by ICU's character data.
// Pure functions on byte views; callable from any thread; they never allocate.
#pragma once

#include <string_view>

namespace qv::control {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// `text` without the characters of the Unicode White_Space property at both ends. An
// ill-formed sequence counts as a non-white-space character, so it is never trimmed.
std::string_view trim_white_space(std::string_view text);

}  // namespace qv::control
