// HostApp: the engine application handler shared by every engine process. Its one behaviour is
// the command-line hook that appends the engine switches; it holds no other state. Created with
// count 1, which belongs to the entry routine until the end of the shutdown sequence.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "capi/cef_capi.h"
#include "embedder/engine_api.h"

namespace qv::host {

struct EngineSwitch {
  std::string_view name;
  std::string_view value;  // empty for a flag switch
};

// Appended in this order, in every process, whatever its type.
inline constexpr std::array<EngineSwitch, 7> kEngineSwitches = {{
    {"disable-gpu", ""},
    {"disable-gpu-compositing", ""},
    {"no-first-run", ""},
    {"disable-extensions", ""},
    {"mute-audio", ""},
    {"ozone-platform", "headless"},
    {"autoplay-policy", "no-user-gesture-required"},
}};

struct HostApp {
  cef_app_t cef;
  const embedder::EngineApi* api;  // to make the engine's strings
  std::atomic<uint64_t> ref_count;

  static cef_app_t* create(const embedder::EngineApi& api);
  static void destroy(HostApp* app);
};

}  // namespace qv::host
