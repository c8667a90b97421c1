// The process entry after the engine library is loaded: pins the engine API version, creates the
// application handler, lets the engine decide the role, and in the host role runs start-up, the
// main loop and the shutdown in their fixed order. Main thread only.
#pragma once

#include <string_view>

#include "capi/cef_capi.h"
#include "embedder/engine_api.h"
#include "host/engine_args.h"

namespace qv::host {

// The process exit status. The engine sub-process role never returns: it exits at once with the
// engine's result.
int run_process(const embedder::EngineApi& api, int argc, const char* const* argv);

// The host role, from reading the settings to the end of the shutdown sequence. Exits the
// process with status 1 on the fatal start-up failures; returns 0 after a normal end.
int run_host(const embedder::EngineApi& api, const EngineArgs& args, cef_app_t* app);

// Writes one fatal start-up line to standard error as one message and exits with status 1,
// undoing nothing.
[[noreturn]] void fail_start_up(std::string_view line);

}  // namespace qv::host
