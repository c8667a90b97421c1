// A page's console message as every engine hands it out: the level, the text as a browser's own
// console line reads (the arguments' string forms joined by single spaces), and where it came
// from. Plain data; any thread.
#pragma once

#include <string>

namespace qv::engine_common {

// Numbered as the engine API's log severities (verbose/debug 1, info 2, warning 3, error 4).
enum class ConsoleLevel { kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

struct ConsoleEntry {
  ConsoleLevel level = ConsoleLevel::kInfo;
  std::string text;
  std::string source;  // the page or script URL, may be empty
  int line = 0;        // 1-based, 0 when unknown
};

// One entry of one page, as a pump hands it out.
struct PageConsole {
  int page_id = 0;
  ConsoleEntry entry;
};

}  // namespace qv::engine_common
