// Another user's connect flood on a loopback port, for the OGraf server's tests and benchmark: a
// child process that becomes that user and connects as fast as it can, keeping up to `held`
// connections open after the server has closed on them (thousands of sockets in the kernel's
// table, as a real flood leaves), the oldest let go as new ones come. Needs root to become the
// other user. Started and stopped from one thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv::support {

class ConnectFlood {
 public:
  // The flood under way, or nothing when the child cannot be started.
  static std::optional<ConnectFlood> start(uint16_t port, uid_t uid, gid_t gid, std::size_t held);
  ConnectFlood(ConnectFlood&& other) noexcept;
  ConnectFlood& operator=(ConnectFlood&&) = delete;
  ConnectFlood(const ConnectFlood&) = delete;
  ConnectFlood& operator=(const ConnectFlood&) = delete;
  ~ConnectFlood();

  // Ends the flood: how many connects succeeded, or nothing when the child could not become the
  // user or failed otherwise.
  std::optional<long> stop();

 private:
  ConnectFlood(pid_t pid, int stop_fd, int count_fd)
      : pid_(pid), stop_fd_(stop_fd), count_fd_(count_fd) {}
  pid_t pid_ = -1;
  int stop_fd_ = -1;   // closing it tells the child to end
  int count_fd_ = -1;  // the child's count arrives here
};

}  // namespace qv::support
