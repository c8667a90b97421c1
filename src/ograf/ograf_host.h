// Start-up of OGraf mode: with QV_HTML_OGRAF_DIR set, build the host page and start the
// loopback server that serves it and the package. Called once on the main thread before the
// browser exists. It fails silently, except for a server thread that cannot be started: that
// failure goes back to the host, which ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/status.h"
#include "ograf/ograf_server.h"

namespace qv::ograf {

// The host page URL "http://127.0.0.1:{port}/__qv_ograf__/host.html" once the server runs;
// nothing when QV_HTML_OGRAF_DIR is unset or cannot be canonicalized, or the socket cannot be
// opened or its port read (then the configured page URL stands). An accept thread that cannot
// be started is a failure carrying the system's error number. A connection thread that cannot
// be started later hands "qv-html-host: failed to spawn thread: " and the system's error to
// `report` (the host's standard-error writer).
base::Result<std::optional<std::string>> start_ograf_host(int32_t width, int32_t height,
                                                          int32_t fps, MessageWriter report);

}  // namespace qv::ograf
