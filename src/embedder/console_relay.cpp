/*
 * Filters console text by prefix and queues matching messages as single lines; the return value
 * tells the caller whether the message was taken.
 */
#include "embedder/console_relay.h"

#include "embedder/stderr_writer.h"

namespace qv::embedder {
namespace {

constexpr std::string_view kPrefix = "qv-msg ";

}  // namespace

std::optional<std::string> console_relay_line(std::string_view utf8_text) {
  if (!utf8_text.starts_with(kPrefix)) return std::nullopt;
  // The newline is added after flattening, so it stays the only one.
  return std::string(kPrefix) + on_one_line(utf8_text.substr(kPrefix.size())) + "\n";
}

int relay_console_text(std::string_view utf8_text) {
  std::optional<std::string> line = console_relay_line(utf8_text);
  if (!line) return 0;
  relay_stderr(std::move(*line));
  return 1;
}

}  // namespace qv::embedder
