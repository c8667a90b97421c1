// Engine start-up: the global settings for headless off-screen rendering with a caller-driven
// message loop, and the one windowless browser. Main thread only, before the main loop.
// EmbedderSettings owns the settings structure and its strings, which must outlive the
// initialisation; the entry routine keeps it until the engine has shut down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "capi/cef_capi.h"
#include "embedder/engine_api.h"

namespace qv::embedder {

class EmbedderSettings {
 public:
  // Every field as the host sets it, with `root_cache_path` = root_cache_text (already UTF-8).
  EmbedderSettings(const EngineApi& api, std::string_view root_cache_text);
  ~EmbedderSettings();
  EmbedderSettings(const EmbedderSettings&) = delete;
  EmbedderSettings& operator=(const EmbedderSettings&) = delete;

  const cef_settings_t* get() const { return &settings_; }

 private:
  const EngineApi* api_;
  cef_settings_t settings_{};
};

// Adds the engine's reference to app and calls cef_initialize; a failure unless it returned 1.
base::Status initialize_engine(const EngineApi& api, const cef_main_args_t* args,
                               const EmbedderSettings& settings, cef_app_t* app);

// The window info of a windowless browser without a parent.
cef_window_info_t host_window_info();

// Browser settings: the frame rate passed unchanged, everything else zero or empty.
cef_browser_settings_t host_browser_settings(int32_t fps);

// Adds the engine's reference to client and creates the browser synchronously on url.
// Returns the browser reference (owned by the caller) or null.
cef_browser_t* create_host_browser(const EngineApi& api, cef_client_t* client, int32_t fps,
                                   std::string_view url);

}  // namespace qv::embedder
