// Starting the built host (or any program) as a child with pipes on its three standard streams,
// in an environment of its own, for the process tests and the benchmarks alike: the parent's
// environment minus every QV_ variable and TMPDIR, so that nothing of the caller's leaks into a
// run, plus what the caller sets. No threads, no state; the caller owns the descriptors.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::support {

// This process's environment without QV_* and TMPDIR, then `set` ("NAME=value" entries).
std::vector<std::string> clean_environment(const std::map<std::string, std::string>& set);

struct ChildPipes {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end
  int stdout_fd = -1;  // read end
  int stderr_fd = -1;  // read end
};

struct SpawnResult {
  std::optional<ChildPipes> child;  // empty when starting failed
  std::string error;                // why, for a message
};

// Runs argv[0] with argv and env. The child gets SIGPIPE's default action back; the descriptors
// returned are close-on-exec. A program that cannot be executed ends with status 127.
// `nonblocking_child_ends`: the child's three pipe ends are non-blocking, as a parent whose event
// loop set the flag hands them over (the parent's own ends stay blocking).
// `run_as`: the child drops to this user and group (and no supplementary groups) before it
// executes; the caller must be root.
struct RunAs {
  uid_t uid;
  gid_t gid;
};
SpawnResult spawn_with_pipes(std::vector<std::string> argv, std::vector<std::string> env,
                             bool nonblocking_child_ends = false,
                             std::optional<RunAs> run_as = std::nullopt);

// Writes all of bytes, retrying after interruptions; false on an error or a closed reader.
bool write_all(int fd, std::string_view bytes);

// Closes fd when it is open and marks it closed (-1).
void close_fd(int& fd);

// Waits for pid to end: its status as from waitpid, or nullopt when the timeout passes first, in
// which case the child is killed with SIGKILL and reaped.
std::optional<int> wait_or_kill(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace qv::support
