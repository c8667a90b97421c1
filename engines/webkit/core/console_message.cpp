/*
 * Parses one posted JSON text and fills a ConsoleEntry: unusable args reject the whole message,
 * while a missing or mistyped level, source or line just leaves that field's default.
 */
#include "core/console_message.h"

#include <simdjson.h>

#include <cstdint>

namespace qv::webkit {

ConsoleLevel console_level(std::string_view method) {
  if (method == "error" || method == "assert") return ConsoleLevel::kError;
  if (method == "warn" || method == "warning") return ConsoleLevel::kWarning;
  if (method == "debug") return ConsoleLevel::kDebug;
  return ConsoleLevel::kInfo;
}

std::optional<ConsoleEntry> decode_console_message(std::string_view json) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::array args;
  if (root["args"].get(args) != simdjson::SUCCESS) return std::nullopt;

  ConsoleEntry entry;
  // A flag rather than a test for empty text, so an empty first argument still gets its separator:
  // "" and "a" join to " a".
  bool first = true;
  for (simdjson::dom::element arg : args) {
    std::string_view text;
    if (arg.get(text) != simdjson::SUCCESS) return std::nullopt;
    if (!first) entry.text += ' ';
    first = false;
    entry.text += text;
  }
  std::string_view level;
  if (root["level"].get(level) == simdjson::SUCCESS) entry.level = console_level(level);
  std::string_view source;
  if (root["source"].get(source) == simdjson::SUCCESS) entry.source = std::string(source);
  int64_t line = 0;
  // Checked before narrowing to int: 0, negatives and 3000000000 all leave the default line.
  if (root["line"].get(line) == simdjson::SUCCESS && line > 0 && line <= INT32_MAX) {
    entry.line = static_cast<int>(line);
  }
  return entry;
}

}  // namespace qv::webkit
