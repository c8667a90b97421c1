// What the engine API's global functions share between calls. There is one engine per process,
// as with CEF, so this is the library's one piece of process-wide state; only the thread that
// initialised the engine touches it (the API's objects reach it through engine_state()).
#pragma once

#include <memory>
#include <vector>

#include "capi_browser.h"
#include "chromium_engine.h"
#include "engine/cef_capi.h"

namespace qv::chromium {

struct EngineState {
  int api_version = -1;
  cef_app_t* app = nullptr;  // the reference cef_initialize was given, kept until shutdown
  std::unique_ptr<ChromiumEngine> engine;
  // One reference to each browser that has not finished closing; callbacks pass these.
  std::vector<BrowserObject*> browsers;
  bool pumping = false;
};

EngineState& engine_state();

// The page behind a browser, or null once it is closed or the engine has shut down.
PageTarget* page_of(const BrowserCore& core);

}  // namespace qv::chromium
