// WebProcesses: the auxiliary processes WebKit started for this process (its web and network
// processes), found as our children on /proc, so that shutdown can make sure none is left.
// WebKit spawns and reaps them itself (GLib watches its children); this only waits for them to
// go and kills what stays. Used on the pumping thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace qv::webkit {

class WebProcesses {
 public:
  // Our children whose program is one of WebKit's auxiliary processes, not yet ended.
  static std::vector<pid_t> running();

  // Waits up to `grace` for every one of them to end, then kills the rest (SIGKILL) and waits a
  // little more for them to go.
  static void end_all(std::chrono::milliseconds grace);
};

}  // namespace qv::webkit
