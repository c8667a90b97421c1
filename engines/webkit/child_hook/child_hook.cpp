// The start-up hook of WebKit's auxiliary processes (web, network): WebKit spawns them itself,
// with the host's standard streams and no tie to the host's life, so the engine preloads this
// library into them. Before their own code runs it puts their standard streams on /dev/null
// (the host's streams carry frames and qv-msg lines only) and makes the kernel kill them when
// the host ends, however it ends. It acts only in a process whose parent is the host that set
// it up, and takes itself out of the environment so that their own children are left alone
// (whatever else was preloaded stays). Where WebKit runs its web process in its sandbox, the
// host's child is bubblewrap: the hook ties that to the host and stays preloaded into the
// process it starts inside, whose parent it cannot check (another pid namespace) and need not.
#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "child_hook/child_hook_env.h"

namespace {

void streams_to_dev_null() {
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  if (null_fd > 2) ::close(null_fd);
}

// LD_PRELOAD without this library: its entries are separated by colons or spaces.
void remove_from_preload() {
  const char* preload = ::getenv("LD_PRELOAD");
  if (preload == nullptr) return;
  const std::string_view self = qv::webkit::kChildHookLibrary;
  std::string kept;
  std::string_view rest = preload;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(": ");
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const bool ours =
        entry.size() >= self.size() && entry.substr(entry.size() - self.size()) == self;
    if (entry.empty() || ours) continue;
    if (!kept.empty()) kept += ':';
    kept += entry;
  }
  if (kept.empty()) {
    ::unsetenv("LD_PRELOAD");
  } else {
    ::setenv("LD_PRELOAD", kept.c_str(), 1);
  }
}

__attribute__((constructor)) void tie_to_host() {
  const char* host = ::getenv(qv::webkit::kChildHookHostVariable);
  if (host == nullptr) return;
  if (std::string_view(host) == qv::webkit::kChildHookSandboxed) {
    // WebKit's own process inside the sandbox: bubblewrap, tied to the host below, ends it with
    // itself. The hook stays loaded for what it mends in the process; its children go without.
    ::unsetenv(qv::webkit::kChildHookHostVariable);
    remove_from_preload();
    return;
  }
  const long host_pid = ::strtol(host, nullptr, 10);
  streams_to_dev_null();
  // The host spawns these from its one WebKit thread, which lives as long as the host, so
  // "the parent thread ended" means "the host ended". A host that died before this line ran
  // is no longer our parent.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (static_cast<long>(::getppid()) != host_pid) ::_exit(1);
  if (std::string_view(program_invocation_short_name) == "bwrap") {
    // The sandbox around a WebKit process: the process it starts inside keeps the hook.
    ::setenv(qv::webkit::kChildHookHostVariable, qv::webkit::kChildHookSandboxed, 1);
    return;
  }
  ::unsetenv(qv::webkit::kChildHookHostVariable);
  remove_from_preload();
}

}  // namespace
