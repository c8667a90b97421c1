// Engine string functions for host tests whose texts are all ASCII: each UTF-16 unit holds one
// byte. They count the strings still alive, so a test can check that every string the code
// under test made was cleared. Test-only; the counter is shared by the whole test program.
#pragma once

#include <cstddef>
#include <string>

#include "engine/cef_capi.h"

namespace qv::host::testing {

inline int& live_ascii_strings() {
  static int live = 0;
  return live;
}

inline int ascii_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output) {
  auto* units = new char16_t[src_len + 1];
  for (size_t i = 0; i < src_len; ++i) units[i] = static_cast<unsigned char>(src[i]);
  output->str = units;
  output->length = src_len;
  output->dtor = [](char16_t* str) {
    --live_ascii_strings();
    delete[] str;
  };
  ++live_ascii_strings();
  return 1;
}

inline void utf16_clear(cef_string_utf16_t* str) {
  if (str->dtor != nullptr && str->str != nullptr) str->dtor(str->str);
  *str = cef_string_utf16_t{};
}

inline std::string ascii_of(const cef_string_t* text) {
  std::string out;
  for (size_t i = 0; i < text->length; ++i) out.push_back(static_cast<char>(text->str[i]));
  return out;
}

}  // namespace qv::host::testing
