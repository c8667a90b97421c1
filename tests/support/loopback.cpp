#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace qv::support {

int connect_loopback(uint16_t port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return -1;
  }
  return fd.release();
}

int listen_loopback(int backlog, uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so the system picks a free one; getsockname then writes it into
  // `address`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

void set_receive_timeout(int fd, int seconds) {
  // Zero seconds means no timeout at all, so a recv could then block for ever.
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a closed peer makes send fail instead of raising SIGPIPE, which would end
    // the test program by default.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_to_end(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno == ECONNRESET) {
      // A reset counts as the end, and the bytes received before it are kept.
      return out;
    } else if (errno != EINTR) {
      // A receive timeout lands here, and what had arrived is dropped. The limit applies to each
      // recv, so a peer that keeps sending can take longer in total.
      return std::nullopt;
    }
  }
}

std::optional<std::string> exchange(uint16_t port, std::string_view request, bool half_close,
                                    int timeout_seconds) {
  const base::UniqueFd fd(connect_loopback(port));
  if (!fd.valid()) return std::nullopt;
  set_receive_timeout(fd.get(), timeout_seconds);
  if (!send_all(fd.get(), request)) return std::nullopt;
  // The peer sees end of file after the request, while its answer can still come back.
  if (half_close) ::shutdown(fd.get(), SHUT_WR);
  return read_to_end(fd.get());
}

int bytes_waiting(int fd) {
  int n = 0;
  // Asks for the count of unread bytes without consuming them, so a later recv still gets them.
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace qv::support
