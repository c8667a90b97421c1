/*
 * Decides by experiment whether the sandbox works: after two cheap file checks it runs bubblewrap
 * once and keeps the verdict until the process ends.
 */
#include "core/sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qv::webkit {
namespace {

bool trial_sandbox_runs() {
  // The namespaces WebKit's launcher asks for, around a program that does nothing.
  const char* argv[] = {kBubblewrap,
                        "--ro-bind",
                        "/",
                        "/",
                        "--dev",
                        "/dev",
                        "--proc",
                        "/proc",
                        "--unshare-pid",
                        "--unshare-ipc",
                        "--unshare-uts",
                        "--unshare-user-try",
                        "--die-with-parent",
                        "true",
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0 to 2 become /dev/null in the child, so bubblewrap's complaints stay off the
  // host's standard error.
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, kBubblewrap, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal may interrupt the wait, so EINTR retries; any other error, such as ECHILD when the
  // child was reaped elsewhere, counts as no sandbox.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool sandbox_available() {
  // The trial comes last, so nothing is spawned unless both programs are executable; concurrent
  // first callers wait for this one initialisation.
  static const bool available =
      ::access(kBubblewrap, X_OK) == 0 && ::access(kDbusProxy, X_OK) == 0 && trial_sandbox_runs();
  return available;
}

}  // namespace qv::webkit
