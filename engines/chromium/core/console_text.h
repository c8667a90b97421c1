// The text and level of a page's console message, from DevTools Runtime events, the way a
// browser's own console line reads: each argument's string form, joined by single spaces.
// Pure functions over parsed JSON; used on the pumping thread.
#pragma once

#include <string>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace qv::chromium {

// Numbered as the engine API's log severities (verbose/debug 1, info 2, warning 3, error 4).
enum class ConsoleLevel { kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

struct ConsoleEntry {
  ConsoleLevel level = ConsoleLevel::kInfo;
  std::string text;
  std::string source;  // script URL, may be empty
  int line = 0;        // 1-based, 0 when unknown
};

// The string form of one Runtime.RemoteObject, as String(value) would give it in the page
// (objects as "[object Object]", arrays by their elements joined with commas when the preview
// holds them all).
std::string remote_object_text(const simdjson::dom::element& object);

// The level for a Runtime.consoleAPICalled type ("log", "warning", "error", "debug", ...).
ConsoleLevel console_level(std::string_view type);

// A whole Runtime.consoleAPICalled event's params.
ConsoleEntry console_api_entry(const simdjson::dom::element& params);

// Runtime.ExceptionDetails of an uncaught exception, read as "Uncaught Error: message".
ConsoleEntry exception_entry(const simdjson::dom::element& details);

}  // namespace qv::chromium
