// The text and level of a page's console message, from DevTools Runtime events, the way a
// browser's own console line reads: each argument's string form, joined by single spaces.
// Pure functions over parsed JSON; used on the pumping thread.
#pragma once

#include <string>
#include <string_view>

#include "common/console_entry.h"

namespace simdjson::dom {
class element;
}

namespace qv::chromium {

using engine_common::ConsoleEntry;
using engine_common::ConsoleLevel;

// The sourceURL of the console batching program (core/console_batch.js), whose frames are not
// the page's.
inline constexpr std::string_view kConsoleBatchUrl = "__qv_console_batch__";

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
