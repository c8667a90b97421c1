// UTF-8 helpers of the OGraf subsystem: strict validation, lossy decoding and Unicode
// White_Space tests, all driven by ICU's character data. Pure functions on byte views;
// callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::ograf {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with each maximal ill-formed subsequence replaced by U+FFFD (the
// substitution that WHATWG and Unicode recommend); well-formed input comes back unchanged.
std::string to_lossy_utf8(std::string_view bytes);

// True when every character of `text` has the White_Space property (also for empty text).
// An ill-formed sequence counts as a character without it.
bool is_all_white_space(std::string_view text);

// The fields of `text` separated by runs of White_Space characters; white space at both
// ends yields no empty field. Ill-formed sequences belong to the fields around them.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace qv::ograf
