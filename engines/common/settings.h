// The embedder's settings structures, read the way CEF reads them: each begins with its own
// size, and an embedder built against an older API hands in a shorter structure, so only the
// members that size covers are read; the rest keep their defaults. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capi/cef_capi.h"

namespace qv::engine_common {

// Whether a structure with a leading size field covers the member at [offset, offset + size).
template <typename T>
bool covers(const T* structure, std::size_t offset, std::size_t size) {
  return structure != nullptr && structure->size >= offset + size;
}

struct EngineSettings {
  bool no_sandbox = false;
  std::string profile_dir;  // root_cache_path, else cache_path; empty when neither is set
  bool command_line_args_disabled = false;
};

// Nothing for a null structure or one of size 0, which no embedder hands in on purpose.
std::optional<EngineSettings> read_settings(const cef_settings_t* settings);

struct BrowserSettings {
  int windowless_frame_rate = 0;  // as given; 0 leaves the engine's default
  cef_color_t background_color = 0;
};

// A null structure reads as all defaults.
BrowserSettings read_browser_settings(const cef_browser_settings_t* settings);

}  // namespace qv::engine_common
