/*
 * Gathers browser flags from two sources: the embedder's app, through a ref-counted command-line
 * object whose callbacks record switches, and the process's own arguments. Names the app appends
 * are normalised as they are recorded and get their "--" back when turned into flags. Process
 * arguments skip that path and are passed on exactly as written.
 */
#include "common/command_line.h"

#include <algorithm>
#include <string_view>

#include "capi/ref_counting.h"
#include "common/string_convert.h"

namespace qv::engine_common {
namespace {

std::string switch_name(const cef_string_t* name) {
  std::string text = to_utf8(name);
  // At most two leading dashes go ("---x" names "-x"); a name of dashes only is empty.
  text.erase(0, std::min<size_t>(text.find_first_not_of('-'), 2));
  // Only ASCII A-Z change, so the bytes of multi-byte UTF-8 characters stay intact whatever the
  // locale.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return text;
}

// The cast holds only while `cef` stays the first member of CommandLineObject.
CommandLineObject* object_of(cef_command_line_t* self) {
  return reinterpret_cast<CommandLineObject*>(self);
}

void append_switch(cef_command_line_t* self, const cef_string_t* name) {
  std::string text = switch_name(name);
  if (!text.empty()) object_of(self)->switches.push_back({std::move(text), std::nullopt});
}

void append_switch_with_value(cef_command_line_t* self, const cef_string_t* name,
                              const cef_string_t* value) {
  std::string text = switch_name(name);
  if (!text.empty()) object_of(self)->switches.push_back({std::move(text), to_utf8(value)});
}

}  // namespace

CommandLineObject* CommandLineObject::create() {
  auto* object = new CommandLineObject();
  capi::RefCounting<CommandLineObject>::install(object->cef.base, sizeof(cef_command_line_t));
  object->cef.append_switch = &append_switch;
  object->cef.append_switch_with_value = &append_switch_with_value;
  return object;
}

std::vector<std::string> switch_flags(const std::vector<CommandLineSwitch>& switches) {
  std::vector<std::string> flags;
  flags.reserve(switches.size());
  for (const auto& s : switches) {
    std::string flag = "--" + s.name;
    // Tests for presence, not content: an empty value still gives "--name=", while no value gives
    // "--name".
    if (s.value) flag += "=" + *s.value;
    flags.push_back(std::move(flag));
  }
  return flags;
}

std::vector<std::string> app_switches(cef_app_t* app) {
  if (app == nullptr || app->on_before_command_line_processing == nullptr) return {};
  CommandLineObject* command_line = CommandLineObject::create();
  cef_string_t process_type{};
  capi::add_ref(&command_line->cef);  // the callee's, released by it
  app->on_before_command_line_processing(app, &process_type, &command_line->cef);
  // Copied out before the release below, which may destroy the object and its switches.
  std::vector<std::string> flags = switch_flags(command_line->switches);
  capi::release(&command_line->cef);
  return flags;
}

std::vector<std::string> argument_switches(int argc, const char* const* argv) {
  std::vector<std::string> flags;
  if (argv == nullptr) return flags;
  // Starts past the program name; {"app", "-A", "file", "--", "--b"} yields just "-A", and a
  // single "-" is skipped too.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-') flags.emplace_back(arg);
  }
  return flags;
}

}  // namespace qv::engine_common
