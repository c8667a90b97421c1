// Chooses the engine library and resolves its global functions into one EngineApi table.
// Called once by main before any thread exists. The library stays loaded until the process
// ends: the engine's objects and threads live that long, so it is deliberately never closed.
#pragma once

#include <string>

#include "base/status.h"
#include "embedder/engine_api.h"

namespace qv::host {

// QV_HTML_ENGINE when set and not empty; else libcef.so beside the executable when it exists; else
// our Chromium engine beside the executable.
std::string choose_engine_library();

// The engine's functions, or the reason the library could not be loaded or lacks a symbol.
base::Result<embedder::EngineApi> load_engine(const std::string& path);

// The directory that holds the running executable (through /proc/self/exe).
std::string executable_dir();

}  // namespace qv::host
