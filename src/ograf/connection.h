// One HTTP connection of the OGraf server: read one GET request, answer it from the host page
// or the package, close. Runs on the connection's own thread and shares only read-only data.
// It never looks at header contents, never reads a request body and never opens a file
// outside the package directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "ograf/server_limits.h"

namespace qv::ograf {

// The route of the generated host page, matched against the start of the raw target.
inline constexpr std::string_view kHostPageRoute = "/__qv_ograf__/host.html";

// The package directory: its canonical path, and a descriptor of it that every file is opened
// relative to, so that the package stays the one that was opened at start.
struct PackageDir {
  std::string path;
  base::UniqueFd fd;

  // The descriptor is invalid when the directory cannot be opened: every file then fails to
  // open.
  static PackageDir open(std::string canonical_path);
};

// Answers the one request on `connection` and closes it: 405 for anything but GET; 404 unless
// the request has exactly one Host header naming 127.0.0.1 or localhost (any case) with
// `port`, the server's own; the host `page` for the host page route, otherwise the package
// file that resolve_request_path finds in the package (404 when none, 500 when it cannot be
// opened as a regular file inside the package). A request line that cannot be read, is not
// UTF-8 or is longer than the limit closes the connection with no answer.
// `on_request_head` runs once the request head has been read, told whether the peer sent any
// byte at all; when it answers false, the connection is closed without an answer.
void serve_connection(base::UniqueFd connection, const PackageDir& package, const std::string& page,
                      uint16_t port, const ServerLimits& limits = kServerLimits,
                      const std::function<bool(bool received_any)>& on_request_head = {});

}  // namespace qv::ograf
