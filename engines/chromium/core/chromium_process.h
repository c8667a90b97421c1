// ChromiumProcess: one running headless shell with its DevTools pipe, owned by the engine.
// A keeper process (a fork of the host that never execs) parents the browser, reaps every
// process of its group, and kills the whole group as soon as the host closes its end of the
// lifeline pipe -- or dies, which closes it too. So no browser process outlives the host.
// Created and ended on the pumping thread; it never reads or writes the DevTools pipe itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/unique_fd.h"

namespace qv::chromium {

struct LaunchRequest {
  std::string binary;
  std::vector<std::string> args;  // after the program name
  // A library the browser and its processes preload, before any the environment names; empty
  // or unusable (a space or a colon in its path, which the loader would split at): none.
  std::string preload;
};

class ChromiumProcess {
 public:
  // Starts the keeper and, under it, the browser with the pipe on its descriptors 3 (commands
  // in) and 4 (replies out), its standard streams on /dev/null, in a process group of its own.
  // The returned ends of the pipe are non-blocking and close-on-exec.
  // A failure names the system call that failed and why.
  static base::Result<ChromiumProcess> launch(const LaunchRequest& request);

  ChromiumProcess(ChromiumProcess&& other) noexcept;
  ChromiumProcess& operator=(ChromiumProcess&&) noexcept;
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;
  ~ChromiumProcess();

  // The pipe ends, to be handed to the DevTools connection (once).
  base::UniqueFd take_command_fd() { return std::move(to_browser_); }
  base::UniqueFd take_reply_fd() { return std::move(from_browser_); }

  pid_t keeper_pid() const { return keeper_; }

  // Reaps the keeper when it has ended without being asked (killed from outside, which kills
  // the browser too), so that it does not stay a zombie until shutdown. Never blocks.
  void reap_if_ended();

  // Kills the browser's whole process group and waits until the keeper has reaped every one of
  // them. A polite close (DevTools Browser.close) is the caller's business and comes first.
  void terminate();

 private:
  ChromiumProcess() = default;

  pid_t keeper_ = -1;
  base::UniqueFd lifeline_;
  base::UniqueFd to_browser_;
  base::UniqueFd from_browser_;
};

}  // namespace qv::chromium
