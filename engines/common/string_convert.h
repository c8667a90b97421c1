// Conversions between the engine API's strings and UTF-8, for an engine library's own use.
// Pure functions over what the caller passes; any thread. What is ill-formed becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "capi/cef_capi.h"

namespace qv::engine_common {

// A null or empty string reads as "".
std::string to_utf8(const cef_string_t* text);

// Fills `out` (cleared first) with a copy of `utf8` that `out` owns; cef_string_utf16_clear
// frees it.
void to_cef_string(std::string_view utf8, cef_string_t* out);

}  // namespace qv::engine_common
