// The test engine's string functions, for its own use (they are exported to the host too).
#pragma once

#include "engine/cef_capi.h"

extern "C" {
int cef_string_utf8_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output);
int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len, cef_string_utf8_t* output);
void cef_string_utf16_clear(cef_string_utf16_t* str);
void cef_string_utf8_clear(cef_string_utf8_t* str);
}
