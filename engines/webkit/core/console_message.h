// The page's console calls and uncaught exceptions as the engine hands them to the embedder.
// The script that console_script.h injects posts each one as a JSON text,
//   {"level": "log", "args": ["string form", ...], "source": "url", "line": 12}
// and decode_console_message turns that into an entry whose text is the arguments' string forms
// joined by single spaces, as a browser's own console line reads. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::webkit {

// Numbered as the engine API's log severities (verbose/debug 1, info 2, warning 3, error 4).
enum class ConsoleLevel { kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

struct ConsoleEntry {
  ConsoleLevel level = ConsoleLevel::kInfo;
  std::string text;
  std::string source;  // the page or script URL, may be empty
  int line = 0;        // 1-based, 0 when unknown
};

// The level of a console method name ("log", "info", "warn", "error", "debug", ...); names it
// does not know read as info.
ConsoleLevel console_level(std::string_view method);

// Nothing when the text is not such an object (not JSON, no "args" array of strings, text that
// is not well-formed).
std::optional<ConsoleEntry> decode_console_message(std::string_view json);

}  // namespace qv::webkit
