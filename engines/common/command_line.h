// The command-line object an engine hands to the embedder's on_before_command_line_processing,
// and the switches it gathers, as browser flags. Also the switches among the process's own
// arguments. Used on the thread that initialises the engine; the object is reference counted
// (atomically) and belongs to whoever holds a reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capi/cef_capi.h"

namespace qv::engine_common {

struct CommandLineSwitch {
  std::string name;  // as appended, without leading dashes, lower-cased
  std::optional<std::string> value;
};

struct CommandLineObject {
  cef_command_line_t cef{};
  std::atomic<uint64_t> ref_count{1};
  std::vector<CommandLineSwitch> switches;

  // A new object with one reference, owned by the caller.
  static CommandLineObject* create();
  static void destroy(CommandLineObject* object) { delete object; }
};

// Switches as browser flags: "--name" or "--name=value", in the order appended.
std::vector<std::string> switch_flags(const std::vector<CommandLineSwitch>& switches);

// Asks the embedder's app for its switches, as CEF does for the browser process (an empty
// process type), through a command-line object of the engine's own; returns them as flags.
// Null, or an app without the hook, gives none.
std::vector<std::string> app_switches(cef_app_t* app);

// The switches among a process's own arguments (argv[1..]): those that begin with a dash, up to
// a lone "--", which ends the switches as it does for the browser.
std::vector<std::string> argument_switches(int argc, const char* const* argv);

}  // namespace qv::engine_common
