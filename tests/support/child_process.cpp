/*
 * Starts a program on three fresh pipes, feeds it and collects its status. spawn_with_pipes takes
 * an environment such as clean_environment builds and returns the pid with the parent's pipe ends;
 * the caller then owns those ends and has to reap the pid, for which wait_or_kill serves. Failures
 * up to the fork come back as text, later ones only as the child's exit status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace qv::support {
namespace {

std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::vector<std::string> clean_environment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.starts_with("QV_") || entry.starts_with("TMPDIR=")) continue;
    env.emplace_back(entry);
  }
  for (const auto& [key, value] : set) env.push_back(key + "=" + value);
  return env;
}

SpawnResult spawn_with_pipes(std::vector<std::string> argv, std::vector<std::string> env,
                             bool nonblocking_child_ends, std::optional<RunAs> run_as) {
  if (argv.empty()) return {std::nullopt, "no program"};
  // Everything the child needs is built before fork, so that the child only dups and execs.
  std::vector<char*> args;
  // These pointers borrow the strings' own storage, so argv and env must stay unchanged until
  // execve.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[3][2];
  for (int i = 0; i < 3; ++i) {
    // Close-on-exec drops the child's original descriptors at execve, while the dup2 copies on 0
    // to 2 survive. Otherwise the child would hold the write end of its own stdin and never see it
    // end.
    if (pipe2(fds[i], O_CLOEXEC) != 0) {
      const std::string error = failure("pipe");
      for (int j = 0; j < i; ++j) {
        close(fds[j][0]);
        close(fds[j][1]);
      }
      return {std::nullopt, error};
    }
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0][0], 0);
    dup2(fds[1][1], 1);
    dup2(fds[2][1], 2);
    if (nonblocking_child_ends) {
      for (int fd = 0; fd <= 2; ++fd) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // An ignored signal stays ignored across execve, so a parent that ignores SIGPIPE would pass
    // that on.
    signal(SIGPIPE, SIG_DFL);
    // The user goes last: after setuid the process may no longer change its groups.
    if (run_as &&
        (setgroups(0, nullptr) != 0 || setgid(run_as->gid) != 0 || setuid(run_as->uid) != 0)) {
      _exit(126);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The message is built before the closes below, which could change errno.
  const std::string error = pid < 0 ? failure("fork") : std::string();
  // While the parent held these write ends, its reads of the child's output would never reach end
  // of file.
  close(fds[0][0]);
  close(fds[1][1]);
  close(fds[2][1]);
  if (pid < 0) {
    for (int fd : {fds[0][1], fds[1][0], fds[2][0]}) close(fd);
    return {std::nullopt, error};
  }
  return {ChildPipes{pid, fds[0][1], fds[1][0], fds[2][0]}, {}};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::optional<int> wait_or_kill(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Asked before the clock is looked at, so a child that has already ended gives its status even
    // with a zero timeout.
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qv::support
