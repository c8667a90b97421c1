// EngineArgs: the process's complete argument vector, copied once at entry and handed unchanged
// to the engine in both roles. Owned by the entry routine; lives until the process ends.
#pragma once

#include <string>
#include <vector>

#include "capi/cef_capi.h"

namespace qv::host {

class EngineArgs {
 public:
  EngineArgs(int argc, const char* const* argv);
  EngineArgs(const EngineArgs&) = delete;
  EngineArgs& operator=(const EngineArgs&) = delete;

  // argc and argv over the copies; argv[argc] is null, as the C runtime gives it.
  const cef_main_args_t* main_args() const { return &main_args_; }

 private:
  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
  cef_main_args_t main_args_{};
};

}  // namespace qv::host
