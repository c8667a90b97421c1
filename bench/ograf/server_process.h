// The OGraf server in a child process of its own, for the server benchmarks: forked before any
// thread exists, so that its thread count and memory, read from /proc/<pid>/status, are the
// server's alone; and a client that counts what one request brings. (The loopback clients and
// /proc readers are the support core's: loopback.h, proc_tree.h.) Driven from the benchmark's
// main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ograf/server_limits.h"

namespace qv::bench {

struct ServerProcess {
  pid_t pid = -1;
  int to_child = -1;
  uint16_t port = 0;
};

// Serves `dir` (canonical) and `page` until stop_server().
std::optional<ServerProcess> fork_server(const std::string& dir, const std::string& page,
                                         const ograf::ServerLimits& limits = ograf::kServerLimits);
void stop_server(const ServerProcess& server);

// One request on a fresh connection; the number of bytes received, or -1 on failure.
long fetch(uint16_t port, const std::string& request);

}  // namespace qv::bench
