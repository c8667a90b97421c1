// Conversions between the program's UTF-8 text and the engine's UTF-16 strings, over the engine's
// own string functions (so memory the engine allocates is freed by the engine). EngineString owns
// one engine string and clears it, with the same engine's functions, when it goes out of scope.
#pragma once

#include <string>
#include <string_view>

#include "capi/cef_capi.h"
#include "embedder/engine_api.h"

namespace qv::embedder {

class EngineString {
 public:
  // An empty engine string.
  explicit EngineString(const EngineApi& api);
  // The UTF-8 text converted with the engine's cef_string_utf8_to_utf16.
  EngineString(const EngineApi& api, std::string_view utf8);
  ~EngineString();
  EngineString(const EngineString&) = delete;
  EngineString& operator=(const EngineString&) = delete;

  const cef_string_t* get() const { return &value_; }
  cef_string_t* get() { return &value_; }

  // Hands the string to a longer-lived owner (the settings structures); the caller clears it.
  cef_string_t release();

 private:
  const EngineApi* api_;
  cef_string_t value_{};
};

// The engine text as UTF-8; null, empty and a failed conversion all read as "".
std::string to_utf8(const EngineApi& api, const cef_string_t* text);

}  // namespace qv::embedder
