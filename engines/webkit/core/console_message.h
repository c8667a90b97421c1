// The page's console calls and uncaught exceptions as the engine hands them to the embedder.
// The script that console_script.h injects posts each one as a JSON text,
//   {"level": "log", "args": ["string form", ...], "source": "url", "line": 12}
// and decode_console_message turns that into an entry whose text is the arguments' string forms
// joined by single spaces, as a browser's own console line reads. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/console_entry.h"

namespace qv::webkit {

using engine_common::ConsoleEntry;
using engine_common::ConsoleLevel;

// The level of a console method name ("log", "info", "warn", "error", "debug", ...); names it
// does not know read as info.
ConsoleLevel console_level(std::string_view method);

// Nothing when the text is not such an object (not JSON, no "args" array of strings, text that
// is not well-formed).
std::optional<ConsoleEntry> decode_console_message(std::string_view json);

}  // namespace qv::webkit
