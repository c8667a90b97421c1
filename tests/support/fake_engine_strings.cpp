/*
 * Provides the engine's four string functions without the engine, with base's converters doing the
 * work. Each conversion goes through hand_over, which copies the result to the heap, attaches the
 * function that frees it and raises a shared atomic counter; clearing runs that function, which
 * lowers the counter again. Tests reach them directly or through an EngineApi table.
 */
#include "fake_engine_strings.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "base/utf8_text.h"

namespace qv::support {
namespace {

std::atomic<int> live_strings{0};

template <class Char>
void free_units(Char* units) {
  live_strings.fetch_sub(1);
  delete[] units;
}

template <class Char, class EngineString>
void hand_over(std::basic_string_view<Char> text, EngineString* output) {
  // The extra unit holds a terminator that `length` leaves out. An empty result therefore still
  // has a buffer and counts as live until it is cleared.
  auto* units = new Char[text.size() + 1];
  std::copy(text.begin(), text.end(), units);
  units[text.size()] = Char{};
  // Whatever `output` held before is overwritten, not freed, so it has to come in empty or
  // cleared.
  output->str = units;
  output->length = text.size();
  output->dtor = &free_units<Char>;
  live_strings.fetch_add(1);
}

}  // namespace

int fake_utf8_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output) {
  std::u16string converted;
  const bool well_formed = base::utf8_to_utf16(std::string_view(src, src_len), converted);
  hand_over(std::u16string_view(converted), output);
  // The string is handed over even when the result is 0, so the caller has to clear it in both
  // cases.
  return well_formed ? 1 : 0;
}

int fake_utf16_to_utf8(const char16_t* src, size_t src_len, cef_string_utf8_t* output) {
  std::string converted;
  const bool well_formed = base::utf16_to_utf8(std::u16string_view(src, src_len), converted);
  hand_over(std::string_view(converted), output);
  return well_formed ? 1 : 0;
}

void fake_utf16_clear(cef_string_utf16_t* str) {
  // A string with no dtor is only reset, its text left alone. The reset also makes a second clear
  // do nothing, which keeps the counter right.
  if (str->dtor != nullptr && str->str != nullptr) str->dtor(str->str);
  *str = cef_string_utf16_t{};
}

void fake_utf8_clear(cef_string_utf8_t* str) {
  if (str->dtor != nullptr && str->str != nullptr) str->dtor(str->str);
  *str = cef_string_utf8_t{};
}

int live_fake_strings() {
  return live_strings.load();
}

void use_fake_strings(embedder::EngineApi& api) {
  api.string_utf8_to_utf16 = &fake_utf8_to_utf16;
  api.string_utf16_to_utf8 = &fake_utf16_to_utf8;
  api.string_utf16_clear = &fake_utf16_clear;
  api.string_utf8_clear = &fake_utf8_clear;
}

embedder::EngineApi fake_strings_api() {
  embedder::EngineApi api;
  use_fake_strings(api);
  return api;
}

std::string utf8_of(const cef_string_t* text) {
  if (text == nullptr || text->str == nullptr || text->length == 0) return {};
  std::string out;
  base::utf16_to_utf8(std::u16string_view(text->str, text->length), out);
  return out;
}

}  // namespace qv::support
