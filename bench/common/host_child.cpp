/*
 * Spawns the host, moves its process id and pipe ends into a HostChild, and sees to it that the
 * process is reaped once, by wait or by the destructor. A caller normally closes standard input,
 * then waits; destruction alone kills the host.
 */
#include "host_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qv::bench {

using support::close_fd;

std::string output_file(const std::string& name) {
  return std::string(QV_BENCH_BIN_DIR) + "/" + name;
}

HostChildStart HostChild::start(const HostChildOptions& options) {
  auto spawned = support::spawn_with_pipes({output_file("qv-html-host")},
                                           support::clean_environment(options.env));
  if (!spawned.child) return {nullptr, spawned.error};
  const support::ChildPipes& pipes = *spawned.child;
  std::unique_ptr<HostChild> child(new HostChild());
  child->pid_ = pipes.pid;
  child->stdin_fd_ = pipes.stdin_fd;
  child->stdout_fd_ = pipes.stdout_fd;
  child->stderr_fd_ = pipes.stderr_fd;
  if (!options.keep_stderr) {
    // Without a reader, a full standard error pipe would block the host in its writes.
    child->stderr_drain_ = std::thread([fd = pipes.stderr_fd] {
      char buf[4096];
      for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
      }
    });
  }
  return {std::move(child), {}};
}

HostChild::~HostChild() {
  // A reaped process id may already belong to another process, so it must not be signalled again.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close_fd(stdin_fd_);
  // Standard error ends with the process, which ends the drain.
  if (stderr_drain_.joinable()) stderr_drain_.join();
  // Closed only after the join, because the drain thread reads standard error until then.
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

bool HostChild::write_stdin(std::string_view bytes) {
  return support::write_all(stdin_fd_, bytes);
}

void HostChild::close_stdin() {
  close_fd(stdin_fd_);
}

std::optional<int> HostChild::wait(std::chrono::milliseconds timeout) {
  if (reaped_) return std::nullopt;
  // Set before the outcome is known, since the process is reaped whether it exits or is killed. A
  // second call returns nullopt.
  reaped_ = true;
  return support::wait_or_kill(pid_, timeout);
}

}  // namespace qv::bench
