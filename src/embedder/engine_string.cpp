/*
 * Wraps the engine's string conversions so that each buffer the engine allocates is cleared
 * through the same function table.
 */
#include "embedder/engine_string.h"

namespace qv::embedder {

EngineString::EngineString(const EngineApi& api) : api_(&api) {}

EngineString::EngineString(const EngineApi& api, std::string_view utf8) : api_(&api) {
  api_->string_utf8_to_utf16(utf8.data(), utf8.size(), &value_);
}

EngineString::~EngineString() {
  api_->string_utf16_clear(&value_);
}

cef_string_t EngineString::release() {
  cef_string_t out = value_;
  // Emptied so that the destructor does not free the buffer the caller now owns.
  value_ = cef_string_t{};
  return out;
}

std::string to_utf8(const EngineApi& api, const cef_string_t* text) {
  if (text == nullptr || text->str == nullptr || text->length == 0) return {};
  cef_string_utf8_t converted{};
  const int ok = api.string_utf16_to_utf8(text->str, text->length, &converted);
  std::string out;
  if (ok != 0 && converted.str != nullptr) out.assign(converted.str, converted.length);
  // Runs after a failed conversion too; out already holds its own copy.
  api.string_utf8_clear(&converted);
  return out;
}

}  // namespace qv::embedder
