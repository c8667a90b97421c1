// The engine's string functions for tests that run host code with no engine library loaded:
// UTF-8 and UTF-16 converted by base's rules (ill-formed input becomes U+FFFD and the call
// returns 0, as the engine's do). Every string they make is counted until it is cleared, so a
// test can check that the code under test cleared what it made. Test-only; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "capi/cef_capi.h"
#include "embedder/engine_api.h"

namespace qv::support {

int fake_utf8_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output);
int fake_utf16_to_utf8(const char16_t* src, size_t src_len, cef_string_utf8_t* output);
void fake_utf16_clear(cef_string_utf16_t* str);
void fake_utf8_clear(cef_string_utf8_t* str);

// Strings made by the functions above and not cleared yet, in this whole test program.
int live_fake_strings();

// Sets the four string functions of `api` to the ones above.
void use_fake_strings(embedder::EngineApi& api);
// A table with those four and nothing else.
embedder::EngineApi fake_strings_api();

// The UTF-8 form of an engine string; a null or empty string reads as "".
std::string utf8_of(const cef_string_t* text);

}  // namespace qv::support
