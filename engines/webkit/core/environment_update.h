// Sets several variables of this process's environment at once, in a process where other threads
// may be reading it. setenv() is unsafe there: each call may reallocate the environment array
// while another thread's getenv() walks it, and a reader between two calls sees some of the
// variables changed and not others. Here the new environment is built aside and put in place
// with one atomic store of `environ`, so a reader sees either all of the old values or all of the
// new ones; nothing a reader may still hold is ever freed. Any thread; callers are serialised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::webkit {

struct EnvironmentSetting {
  std::string name;  // without '='
  std::string value;
};

// Every named variable takes its value (replacing what it had); a variable for which `drop` says
// true goes; the others stay as they are.
void set_environment_at_once(const std::vector<EnvironmentSetting>& settings,
                             bool (*drop)(std::string_view name) = nullptr);

}  // namespace qv::webkit
