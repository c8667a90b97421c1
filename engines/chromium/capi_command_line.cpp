/*
 * Gathers browser flags from two sources: switches appended through a command-line object's
 * callbacks, and the process's own dash-led arguments. The callbacks normalise each name and store
 * it in the object; switch_flags later turns that list into flag strings. Process arguments skip
 * this normalising and pass through as written.
 */
#include "capi_command_line.h"

#include <algorithm>
#include <string_view>

#include "capi_refs.h"
#include "capi_strings.h"

namespace qv::chromium {
namespace {

std::string switch_name(const cef_string_t* name) {
  std::string text = to_utf8(name);
  // At most two dashes go: "--Foo" ends as "foo", "---x" as "-x", and "--" as an empty name, which
  // the append callbacks drop.
  const size_t dashes = std::min<size_t>(text.find_first_not_of('-'), 2);
  text.erase(0, dashes == std::string::npos ? text.size() : dashes);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return text;
}

void append_switch(cef_command_line_t* self, const cef_string_t* name) {
  // The cast relies on api being the object's first member.
  auto* object = reinterpret_cast<CommandLineObject*>(self);
  std::string text = switch_name(name);
  if (!text.empty()) object->switches.push_back({std::move(text), std::nullopt});
}

void append_switch_with_value(cef_command_line_t* self, const cef_string_t* name,
                              const cef_string_t* value) {
  auto* object = reinterpret_cast<CommandLineObject*>(self);
  std::string text = switch_name(name);
  if (!text.empty()) object->switches.push_back({std::move(text), to_utf8(value)});
}

}  // namespace

CommandLineObject* new_command_line() {
  auto* object = new CommandLineObject();
  Counted<CommandLineObject>::init(object->api.base, sizeof(cef_command_line_t));
  object->api.append_switch = &append_switch;
  object->api.append_switch_with_value = &append_switch_with_value;
  return object;
}

std::vector<std::string> switch_flags(const std::vector<CommandLineSwitch>& switches) {
  std::vector<std::string> flags;
  flags.reserve(switches.size());
  for (const auto& s : switches) {
    std::string flag = "--" + s.name;
    // An empty value still counts: it gives "--name=", while no value gives "--name".
    if (s.value) flag += "=" + *s.value;
    flags.push_back(std::move(flag));
  }
  return flags;
}

std::vector<std::string> argument_switches(int argc, const char* const* argv) {
  std::vector<std::string> flags;
  if (argv == nullptr) return flags;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    // A lone "-" or a plain word is skipped without ending the scan.
    if (arg.size() > 1 && arg[0] == '-') flags.emplace_back(arg);
  }
  return flags;
}

}  // namespace qv::chromium
