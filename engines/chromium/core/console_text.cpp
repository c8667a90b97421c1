/*
 * Turns DevTools console and exception events into entries with a level, text, source and line.
 * console_api_entry() strings each argument with remote_object_text(), and exception_entry() uses
 * the same function for the thrown value. Both can take the place of the call from
 * take_location(), the second only when the details give no url. A string field that is absent or
 * of another type reads as empty, so a partial event still gives an entry.
 */
#include "core/console_text.h"

#include <simdjson.h>

namespace qv::chromium {
namespace {

using simdjson::SUCCESS;
using simdjson::dom::element;

// The view points into the parsed document and lasts no longer than it; callers that keep the text
// copy it into a std::string.
std::string_view field(const element& object, std::string_view key) {
  std::string_view value;
  if (object[key].get(value) != SUCCESS) return {};
  return value;
}

// An Error's description carries its stack after the message; the string form stops before it.
std::string_view without_stack(std::string_view description) {
  // "Error: x\n    at f" becomes "Error: x". A message of several lines is kept whole, as only a
  // line break with four spaces and "at " ends it.
  const size_t at = description.find("\n    at ");
  return at == std::string_view::npos ? description : description.substr(0, at);
}

std::string number_text(const element& object) {
  const std::string_view unserializable = field(object, "unserializableValue");
  // String(-0) is "0"; the other unserializable numbers read as they are spelt.
  if (unserializable == "-0") return "0";
  if (!unserializable.empty()) return std::string(unserializable);
  // The description is preferred to the value's JSON text, which may spell a number differently
  // from JavaScript.
  const std::string_view description = field(object, "description");
  if (!description.empty()) return std::string(description);
  return std::string(simdjson::to_string(object["value"]));
}

// Array elements from a preview, joined by commas, with null and undefined as empty, the way
// Array.prototype.join gives them; nested objects read as the page would string them.
std::string array_text(const element& object) {
  element preview;
  simdjson::dom::array properties;
  bool overflow = false;
  // Without a preview, or with one cut short, the elements cannot all be listed, so the
  // description stands in, such as "Array(200)".
  if (object["preview"].get(preview) != SUCCESS ||
      preview["properties"].get(properties) != SUCCESS ||
      (preview["overflow"].get(overflow) == SUCCESS && overflow)) {
    return std::string(field(object, "description"));
  }
  std::string text;
  bool first = true;
  for (element property : properties) {
    const std::string_view name = field(property, "name");
    // Only names made wholly of digits are elements; a named property set on the array is passed
    // over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // The comma goes in before an empty element is skipped below, so [1, null, 2] gives "1,,2".
    if (!first) text += ',';
    first = false;
    const std::string_view type = field(property, "type");
    const std::string_view subtype = field(property, "subtype");
    const std::string_view value = field(property, "value");
    if (type == "undefined" || subtype == "null") continue;
    // An object with a subtype, other than null or error, gives the preview's own text for it
    // instead.
    if (type == "object" && subtype.empty()) {
      text += "[object Object]";
    } else if (subtype == "error") {
      text += without_stack(value);
    } else {
      text += value;
    }
  }
  return text;
}

}  // namespace

std::string remote_object_text(const element& object) {
  const std::string_view type = field(object, "type");
  const std::string_view subtype = field(object, "subtype");
  if (type == "string") return std::string(field(object, "value"));
  if (type == "number") return number_text(object);
  if (type == "boolean") {
    bool value = false;
    // A missing or non-boolean value reads as "false".
    return object["value"].get(value) == SUCCESS && value ? "true" : "false";
  }
  if (type == "undefined") return "undefined";
  if (type == "bigint") {
    std::string_view text = field(object, "unserializableValue");
    if (text.empty()) text = field(object, "description");
    return std::string(text);
  }
  if (type == "symbol" || type == "function") return std::string(field(object, "description"));
  if (type == "object") {
    if (subtype == "null") return "null";
    if (subtype == "array") return array_text(object);
    if (subtype == "error") return std::string(without_stack(field(object, "description")));
    if (subtype == "date" || subtype == "regexp") return std::string(field(object, "description"));
    const std::string_view class_name = field(object, "className");
    // A Map has subtype "map" and class name "Map" and gives "[object Map]"; an instance of a
    // page's own class has no subtype and gives "[object Object]".
    if (subtype.empty() || class_name.empty()) return "[object Object]";
    return "[object " + std::string(class_name) + "]";
  }
  return std::string(field(object, "description"));
}

// Any type without a level of its own, such as "log" or "table", counts as info.
ConsoleLevel console_level(std::string_view type) {
  if (type == "error" || type == "assert") return ConsoleLevel::kError;
  if (type == "warning") return ConsoleLevel::kWarning;
  if (type == "debug") return ConsoleLevel::kDebug;
  return ConsoleLevel::kInfo;
}

namespace {

// The page's own frame nearest the call: a call made through the console batching program
// (console_batch.js) has that program's frame on top.
void take_location(const element& params, ConsoleEntry& entry) {
  simdjson::dom::array frames;
  // A failed lookup carries through the chain, so an event without a stack leaves source and line
  // as they were.
  if (params["stackTrace"]["callFrames"].get(frames) != SUCCESS) return;
  for (element frame : frames) {
    const std::string_view url = field(frame, "url");
    // If every frame belongs to the batching program, the entry gets no location.
    if (url == kConsoleBatchUrl) continue;
    entry.source = std::string(url);
    int64_t line = -1;
    // DevTools counts lines from 0 and the entry from 1, so 41 is stored as 42.
    if (frame["lineNumber"].get(line) == SUCCESS && line >= 0)
      entry.line = static_cast<int>(line + 1);
    return;
  }
}

}  // namespace

ConsoleEntry console_api_entry(const element& params) {
  ConsoleEntry entry;
  entry.level = console_level(field(params, "type"));
  simdjson::dom::array args;
  if (params["args"].get(args) == SUCCESS) {
    bool first = true;
    for (element arg : args) {
      if (!first) entry.text += ' ';
      first = false;
      entry.text += remote_object_text(arg);
    }
  }
  take_location(params, entry);
  return entry;
}

ConsoleEntry exception_entry(const element& details) {
  ConsoleEntry entry;
  entry.level = ConsoleLevel::kError;
  entry.text = std::string(field(details, "text"));
  element exception;
  if (details["exception"].get(exception) == SUCCESS) {
    // "Uncaught" with a thrown "Error: boom" gives "Uncaught Error: boom". Text that already holds
    // the thrown form is left alone, and so is any text with another beginning. An empty form is
    // found in every text, so it adds no trailing space.
    const std::string thrown = remote_object_text(exception);
    // DevTools heads the details with "Uncaught" or "Uncaught (in promise)"; the console line
    // goes on to name what was thrown.
    if (entry.text.empty()) {
      entry.text = thrown;
    } else if (entry.text.rfind("Uncaught", 0) == 0 &&
               entry.text.find(thrown) == std::string::npos) {
      entry.text += ' ';
      entry.text += thrown;
    }
  }
  entry.source = std::string(field(details, "url"));
  int64_t line = -1;
  if (details["lineNumber"].get(line) == SUCCESS && line >= 0)
    entry.line = static_cast<int>(line + 1);
  // A frame's line, where it has one, then replaces the line read from the details.
  if (entry.source.empty()) take_location(details, entry);
  return entry;
}

}  // namespace qv::chromium
