/*
 * Turns the QV_HTML_OGRAF_ settings into a running server and the URL to load from it. A check
 * that fails before start() returns an empty optional as a success, so the caller can keep its
 * configured page; only start() yields a failed result.
 */
#include "ograf/ograf_host.h"

#include <cstdlib>

#include "ograf/connection.h"
#include "ograf/host_page.h"
#include "ograf/ograf_config.h"
#include "ograf/ograf_server.h"
#include "ograf/request_path.h"

namespace qv::ograf {
namespace {

// OGraf mode is off or unusable: the configured page stands.
const std::optional<std::string> kNoHostPage;

}  // namespace

base::Result<std::optional<std::string>> start_ograf_host(int32_t width, int32_t height,
                                                          int32_t fps, MessageWriter report) {
  // DIR is taken as raw bytes: a package path need not be UTF-8.
  const char* dir = std::getenv("QV_HTML_OGRAF_DIR");
  if (dir == nullptr) return kNoHostPage;
  // An empty value passes the null check, but realpath fails on it, so it counts as off too.
  std::optional<std::string> package_dir = canonical_path(dir);
  if (!package_dir) return kNoHostPage;

  std::string page =
      build_host_page(ograf_main_from(std::getenv("QV_HTML_OGRAF_MAIN")),
                      ograf_data_from(std::getenv("QV_HTML_OGRAF_DATA")), width, height, fps);
  std::optional<OgrafServer> server = OgrafServer::open();
  if (!server) return kNoHostPage;
  // Read before start(), which moves the listening socket out of the server object and leaves
  // port() nothing to query.
  const std::optional<uint16_t> port = server->port();
  if (!port) return kNoHostPage;

  base::Status started = server->start(std::move(*package_dir), std::move(page), report);
  if (!started.ok()) return started;
  return std::optional<std::string>("http://127.0.0.1:" + std::to_string(*port) +
                                    std::string(kHostPageRoute));
}

}  // namespace qv::ograf
