/*
 * Forks a child that becomes the given user and opens loopback connections in a loop until told to
 * stop. Two pipes link the processes: end of file on one ends the loop, and the other carries the
 * count back. The object owns the pid and the parent's pipe ends; after stop(), or once moved
 * from, it holds no child and a further stop() returns nothing.
 */
#include "connect_flood.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "loopback.h"

namespace qv::support {

std::optional<ConnectFlood> ConnectFlood::start(uint16_t port, uid_t uid, gid_t gid,
                                                std::size_t held) {
  int stop[2];
  int count[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(count, O_CLOEXEC) != 0) {
    ::close(stop[0]);
    ::close(stop[1]);
    return std::nullopt;
  }
  std::fflush(nullptr);  // or the child writes what its parent had buffered a second time
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(stop[1]);
    ::close(count[0]);
    // Leaves 64 descriptors beyond the held connections, and comes before setuid because raising
    // the hard limit takes privilege.
    const rlimit many{held + 64, held + 64};
    ::setrlimit(RLIMIT_NOFILE, &many);
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    std::vector<int> open_connections(held, -1);
    long connects = 0;
    char byte;
    // The read fails with EAGAIN while the parent keeps its end open and returns 0 once that is
    // closed. The slots form a ring: with `held` 3, n = 3 returns to slot 0 and closes the oldest
    // connection.
    for (std::size_t n = 0; ::read(stop[0], &byte, 1) < 0 && errno == EAGAIN; ++n) {
      int& slot = open_connections[n % open_connections.size()];
      if (slot >= 0) ::close(slot);
      slot = connect_loopback(port);
      if (slot >= 0) ++connects;
    }
    (void)!::write(count[1], &connects, sizeof connects);
    ::_exit(0);
  }
  ::close(stop[0]);
  ::close(count[1]);
  if (pid < 0) {
    ::close(stop[1]);
    ::close(count[0]);
    return std::nullopt;
  }
  return ConnectFlood(pid, stop[1], count[0]);
}

ConnectFlood::ConnectFlood(ConnectFlood&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stop_fd_(std::exchange(other.stop_fd_, -1)),
      count_fd_(std::exchange(other.count_fd_, -1)) {}

ConnectFlood::~ConnectFlood() {
  (void)stop();
}

std::optional<long> ConnectFlood::stop() {
  if (pid_ < 0) return std::nullopt;
  ::close(stop_fd_);
  long connects = -1;
  // Blocks until the child writes its count or exits; a child that could not change user leaves
  // end of file here, so `counted` is false.
  const bool counted = ::read(count_fd_, &connects, sizeof connects) == sizeof connects;
  ::close(count_fd_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (!counted || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return connects;
}

}  // namespace qv::support
