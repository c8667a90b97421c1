// The engine's string functions: UTF-8 <-> UTF-16 with a strict decoder; an ill-formed input is
// converted with U+FFFD in place of each bad sequence and reported as a failed conversion (0).
#include <cstring>

#include "test_engine_strings.h"

// C linkage keeps the names unmangled and default visibility exports them, so code outside this
// library can find them by name.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Stored as the string's dtor, so a buffer made with new[] here is also freed here, whichever side
// clears the string.
void free_utf16(char16_t* str) {
  delete[] str;
}
void free_utf8(char* str) {
  delete[] str;
}

// Decodes one code point at s[i]; advances i. Returns U+FFFD and sets ok=false on a bad sequence.
char32_t decode_utf8(const unsigned char* s, size_t n, size_t& i, bool& ok) {
  const unsigned char b = s[i];
  int len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  char32_t min = 0;
  if (b < 0x80) {
    ++i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    ++i;
    ok = false;
    return 0xFFFD;
  }
  size_t j = 1;
  for (; j < static_cast<size_t>(len); ++j) {
    // Stops at the first byte that does not continue the sequence and leaves it for the next call.
    // E2 82 41 gives one U+FFFD for the first two bytes and then a normal A.
    if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
    cp = (cp << 6) | (s[i + j] & 0x3F);
  }
  // A complete sequence can still be refused: ED A0 80 decodes to the surrogate 0xD800, so its
  // three bytes become a single U+FFFD.
  if (j < static_cast<size_t>(len) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i += j;
    ok = false;
    return 0xFFFD;
  }
  i += j;
  return cp;
}

}  // namespace

QV_EXPORT void cef_string_utf16_clear(cef_string_utf16_t* str) {
  if (str == nullptr) return;
  // A null dtor marks a borrowed buffer, which is forgotten and not freed. Resetting the fields
  // afterwards makes a second clear do nothing.
  if (str->str != nullptr && str->dtor != nullptr) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

QV_EXPORT void cef_string_utf8_clear(cef_string_utf8_t* str) {
  if (str == nullptr) return;
  if (str->str != nullptr && str->dtor != nullptr) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

QV_EXPORT int cef_string_utf16_set(const char16_t* src, size_t src_len, cef_string_utf16_t* output,
                                   int copy) {
  // The old content is freed first, so output must hold a valid or zeroed string, and src must not
  // point into a buffer that output owns.
  cef_string_utf16_clear(output);
  // Empty input counts as success and leaves a null pointer with length 0.
  if (src == nullptr || src_len == 0) return 1;
  // Without a copy no dtor is set, so the caller must keep src alive for as long as output is
  // used.
  if (copy == 0) {
    output->str = const_cast<char16_t*>(src);
    output->length = src_len;
    return 1;
  }
  output->str = new char16_t[src_len + 1];
  std::memcpy(output->str, src, src_len * sizeof(char16_t));
  output->str[src_len] = 0;
  output->length = src_len;
  output->dtor = &free_utf16;
  return 1;
}

QV_EXPORT int cef_string_utf8_to_utf16(const char* src, size_t src_len,
                                       cef_string_utf16_t* output) {
  cef_string_utf16_clear(output);
  auto* s = reinterpret_cast<const unsigned char*>(src);
  // Each decode consumes at least one byte and writes at most two units, so this size always
  // suffices, with one more for the terminator.
  auto* out = new char16_t[src_len * 2 + 1];
  size_t n = 0;
  bool ok = true;
  for (size_t i = 0; i < src_len;) {
    const char32_t cp = decode_utf8(s, src_len, i, ok);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its top bits, 0x3D, give 0xD83D and its low ten, 0x200,
      // give 0xDE00.
      out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  out[n] = 0;
  output->str = out;
  output->length = n;
  output->dtor = &free_utf16;
  return ok ? 1 : 0;
}

QV_EXPORT int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len,
                                       cef_string_utf8_t* output) {
  cef_string_utf8_clear(output);
  // One unit needs at most three bytes, and a surrogate pair needs four for its two units, so
  // three per unit is enough.
  auto* out = new char[src_len * 3 + 1];
  size_t n = 0;
  bool ok = true;
  for (size_t i = 0; i < src_len; ++i) {
    char32_t cp = src[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < src_len && src[i + 1] >= 0xDC00 &&
        src[i + 1] <= 0xDFFF) {
      // Reverses the split: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The
      // extra increment skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A high surrogate that ends the input also lands here, since the pair test needs a
      // following unit.
      cp = 0xFFFD;
      ok = false;
    }
    if (cp < 0x80) {
      out[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (cp >> 6));
      out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[n++] = static_cast<char>(0xE0 | (cp >> 12));
      out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xF0 | (cp >> 18));
      out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out[n] = 0;
  output->str = out;
  output->length = n;
  output->dtor = &free_utf8;
  return ok ? 1 : 0;
}

QV_EXPORT void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  // The content goes before the structure that points to it. Null is accepted, because both the
  // clear and delete ignore it.
  cef_string_utf16_clear(str);
  delete str;
}
