// The app's command-line hook as the engine calls it: with a process type (null for none) and a
// command line of the test engine's own, whose switches are recorded ("switch ..."), and whose
// references the host must leave as it found them ("hook_done command_line_refs=N").
#pragma once

#include <optional>
#include <string>

#include "capi/cef_capi.h"

namespace qv::test_engine {

void call_hook(cef_app_t* app, const std::optional<std::string>& type);

}  // namespace qv::test_engine
