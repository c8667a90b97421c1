// The loopback HTTP server of OGraf mode. Opened and started once on the main thread; from
// start() on, a detached accept thread owns the socket, the package path and the page, and
// runs one detached thread per connection (at most ServerLimits::max_connections at once).
// There is no stop: the threads end with the process. It never logs a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/unique_fd.h"
#include "ograf/connection.h"
#include "ograf/server_limits.h"

namespace qv::ograf {

// Where the server's messages go: the host passes its standard-error writer, which keeps each
// line whole, so that a message from a server thread never lands inside a relayed console line.
using MessageWriter = void (*)(std::string_view line);

class OgrafServer {
 public:
  // A close-on-exec IPv4 TCP socket with SO_REUSEADDR, bound to 127.0.0.1 on a port the
  // system picks, listening with a backlog of 128; nothing when any step fails (what was made
  // is closed).
  static std::optional<OgrafServer> open();

  // The port the system assigned, or nothing when it cannot be read.
  std::optional<uint16_t> port() const;

  // The listening descriptor while the server has not been started, else -1.
  int listen_fd() const { return listener_.get(); }

  // Opens `package_dir` (canonical) and hands it, the socket and `page` to a new detached
  // accept thread; a package directory that cannot be opened answers every file request
  // with an error.
  // Afterwards this object holds nothing. On failure the socket is closed and the status
  // carries the reason. A connection thread that cannot be started is reported through
  // `report`, and the server stops accepting.
  base::Status start(std::string package_dir, std::string page, MessageWriter report,
                     const ServerLimits& limits = kServerLimits);

 private:
  explicit OgrafServer(base::UniqueFd listener) : listener_(std::move(listener)) {}

  base::UniqueFd listener_;
};

}  // namespace qv::ograf
