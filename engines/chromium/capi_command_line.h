// The engine's command-line object, handed to the embedder's on_before_command_line_processing
// so that it can append switches; the engine then reads them back as browser flags. Created and
// read on the thread that initialises the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cef_capi.h"

namespace qv::chromium {

struct CommandLineSwitch {
  std::string name;  // as appended, without leading dashes
  std::optional<std::string> value;
};

struct CommandLineObject {
  cef_command_line_t api{};
  std::atomic<uint64_t> refs{1};
  std::vector<CommandLineSwitch> switches;
};

// A new object with one reference, owned by the caller.
CommandLineObject* new_command_line();

// Switches as browser flags: "--name" or "--name=value", in the order appended. Names are
// lower-cased as the browser's own command line does.
std::vector<std::string> switch_flags(const std::vector<CommandLineSwitch>& switches);

// The switches among a process's own arguments (argv[1..]): those that begin with a dash, up to
// a lone "--", which ends the switches as it does for the browser.
std::vector<std::string> argument_switches(int argc, const char* const* argv);

}  // namespace qv::chromium
