// Runs one command line in the page: builds its script and executes it in the browser's main
// frame, fetched afresh for every command. Main thread only, between two engine pumps. Nothing
// is reported back: unknown commands and a missing main frame drop the line silently.
#pragma once

#include <string_view>

#include "capi/cef_capi.h"
#include "embedder/engine_api.h"

namespace qv::control {

void run_command(const embedder::EngineApi& api, cef_browser_t* browser, std::string_view line);

}  // namespace qv::control
