// The console relay: a page's console message that starts with "qv-msg " becomes one line on
// standard error, queued whole for the one writer of standard error (stderr_writer.h), which
// never makes the main thread wait. Called from the display handler on the main thread with the
// message already in UTF-8. Every other message is left to the engine; nothing is ever reported
// about a failed write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::embedder {

// The line for a relayed message: "qv-msg ", the text after its own prefix with every CR and
// every LF turned into one space, and "\n". nullopt when the text does not start with exactly
// "qv-msg ".
std::optional<std::string> console_relay_line(std::string_view utf8_text);

// Queues the message's line for standard error and returns 1, or returns 0 and queues nothing.
int relay_console_text(std::string_view utf8_text);

}  // namespace qv::embedder
