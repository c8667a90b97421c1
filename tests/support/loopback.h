// Plain clients of a TCP server on the loopback interface, for tests and benchmarks alike:
// connect, send everything, read until the peer closes; and a listening socket for a server of
// the test's own. Blocking calls on the caller's thread; no test framework.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::support {

// A connected socket to 127.0.0.1:port (close-on-exec), or -1.
int connect_loopback(uint16_t port);

// A socket listening on 127.0.0.1 at a port the system picks (close-on-exec), with that port in
// `port`; -1 on failure.
int listen_loopback(int backlog, uint16_t& port);

// Fails receives that wait longer than `seconds` (SO_RCVTIMEO).
void set_receive_timeout(int fd, int seconds);

// Sends all of `bytes` (no SIGPIPE); false when the connection fails first.
bool send_all(int fd, std::string_view bytes);

// Everything the peer sends until it closes; nothing when the read fails or times out (a reset
// after the last byte counts as the close).
std::optional<std::string> read_to_end(int fd);

// One request on a fresh connection and the whole answer; nothing on failure. With
// `half_close`, the request side is shut after sending, as a client that has said everything.
std::optional<std::string> exchange(uint16_t port, std::string_view request,
                                    bool half_close = false, int timeout_seconds = 20);

// Bytes received on a socket that nobody has read yet, or -1.
int bytes_waiting(int fd);

}  // namespace qv::support
