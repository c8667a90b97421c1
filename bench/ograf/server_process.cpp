/*
 * Runs the server in a forked child and talks to it over two pipes: one brings the port back, the
 * other tells the child when to exit. stop_server closes that second pipe and reaps the child, so
 * it belongs after the last fetch. fetch itself needs only the port.
 */
#include "server_process.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "loopback.h"
#include "ograf/ograf_server.h"

namespace qv::bench {

std::optional<ServerProcess> fork_server(const std::string& dir, const std::string& page,
                                         const ograf::ServerLimits& limits) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    uint16_t port = 0;
    if (auto server = ograf::OgrafServer::open()) {
      port = server->port().value_or(0);
      const auto report = [](std::string_view line) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
      };
      if (!server->start(dir, page, report, limits).ok()) port = 0;
    }
    // Port 0 tells the parent that opening or starting failed.
    if (::write(up[1], &port, sizeof port) != sizeof port) ::_exit(1);
    char byte;
    // The read returns 0 once the parent closes its end or dies, so the child does not outlive it.
    while (::read(down[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(down[0]);
  ::close(up[1]);
  ServerProcess server{pid, down[1], 0};
  const bool got = ::read(up[0], &server.port, sizeof server.port) == sizeof server.port;
  ::close(up[0]);
  if (!got || server.port == 0) return std::nullopt;
  return server;
}

// The pipe is closed before the wait, since the child exits only on end of file.
void stop_server(const ServerProcess& server) {
  ::close(server.to_child);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
}

long fetch(uint16_t port, const std::string& request) {
  const int fd = support::connect_loopback(port);
  if (fd < 0) return -1;
  long received = -1;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    static thread_local std::vector<char> buffer(256 * 1024);
    received = 0;
    for (;;) {
      // The count ends when the server closes the connection; a receive error discards the partial
      // count.
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n > 0) {
        received += n;
      } else {
        if (n < 0) received = -1;
        break;
      }
    }
  }
  ::close(fd);
  return received;
}

}  // namespace qv::bench
