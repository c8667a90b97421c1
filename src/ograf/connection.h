// One HTTP connection of the OGraf server: read one GET request, answer it from the host page
// or the package, close. Runs on the connection's own thread and shares only read-only data.
// It never looks at header contents, never reads a request body and never opens a file
// outside the package directory.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "ograf/server_limits.h"

namespace qv::ograf {

// The route of the generated host page, matched against the start of the raw target.
inline constexpr std::string_view kHostPageRoute = "/__qv_ograf__/host.html";

// Answers the one request on `connection` and closes it: 405 for anything but GET, the host
// `page` for the host page route, otherwise the package file that resolve_request_path finds
// in `package_dir` (404 when none, 500 when it cannot be read). A request line that cannot be
// read, is not UTF-8 or is longer than the limit closes the connection with no answer.
void serve_connection(base::UniqueFd connection, const std::string& package_dir,
                      const std::string& page, const ServerLimits& limits = kServerLimits);

}  // namespace qv::ograf
