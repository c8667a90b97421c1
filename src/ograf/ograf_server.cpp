#include "ograf/ograf_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "base/thread_spawn.h"
#include "ograf/connection.h"
#include "ograf/connection_slots.h"
#include "ograf/peer_user.h"

namespace qv::ograf {
namespace {

// As deep as the system allows (the kernel caps it at net.core.somaxconn): a flood of connects
// must not crowd the graphic's own out of the queue while they wait to be refused.
constexpr int kListenBacklog = SOMAXCONN;

// What every connection thread reads and nobody changes.
struct ServedPackage {
  PackageDir dir;
  std::string page;
  ServerLimits limits;
  MessageWriter report;
  uint16_t port;  // the one a request's Host must name
};

bool is_resource_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Whether the peer is a process of this user. Unknown counts as no; but when descriptors or
// memory have run out, the question waits for them as accept does, within the time the
// connection has for its request anyway.
bool is_own_user(int connection, const ServerLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.request_timeout;
  for (;;) {
    const base::Result<uid_t> peer = peer_user(connection);
    if (peer.ok()) return *peer == ::geteuid();
    if (!is_resource_shortage(peer.status().error_number()) ||
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(limits.accept_failure_pause);
  }
}

void run_accept_loop(base::UniqueFd listener, std::shared_ptr<const ServedPackage> package,
                     PeerLookup lookup) {
  const ServerLimits& limits = package->limits;
  const auto slots =
      std::make_shared<ConnectionSlots>(limits.max_connections, limits.answer_preempt_after);
  int failures_in_row = 0;
  // Our end's address is the listener's; the peer's comes with each connection.
  sockaddr_in own{};
  socklen_t own_length = sizeof own;
  const bool own_known =
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&own), &own_length) == 0 &&
      own.sin_family == AF_INET;
  for (;;) {
    slots->wait_for_free_slot();
    sockaddr_in peer_address{};
    socklen_t peer_length = sizeof peer_address;
    const int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer_address),
                             &peer_length, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      ++failures_in_row;
      // A pending connection that keeps failing (descriptors exhausted) would otherwise turn
      // this loop into a busy spin.
      if (is_resource_shortage(error) || failures_in_row >= limits.accept_failures_before_pause) {
        std::this_thread::sleep_for(limits.accept_failure_pause);
      }
      continue;
    }
    failures_in_row = 0;
    base::UniqueFd connection(fd);
    // Another user's connection is closed on here, without a byte and without taking a slot or
    // a thread: one exact question to the kernel over a netlink socket kept open, never a read
    // of its whole socket table, so a flood of them is refused as fast as it comes. When the kernel
    // cannot say, the connection's own thread asks the slower way.
    const base::Result<uid_t> peer = own_known && peer_address.sin_family == AF_INET
                                         ? lookup.owner(own, peer_address)
                                         : peer_user_by_diag(connection.get());
    if (peer.ok() && *peer != ::geteuid()) {
      // Reset rather than closed in turn: the refusal leaves nothing behind on our side.
      const linger reset{1, 0};
      ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      continue;
    }
    const bool known_own = peer.ok();
    SlotLease lease = slots->take(connection);
    const base::Status spawned =
        base::spawn_detached([connection = std::move(connection), package, lease = std::move(lease),
                              known_own]() mutable {
          // Anyone on the machine can reach the port, but the package and the page (with the
          // graphic's data) are this user's: anyone else is closed on without a byte.
          if (!known_own && !is_own_user(connection.get(), package->limits)) return;
          serve_connection(std::move(connection), package->dir, package->page, package->port,
                           package->limits, [&lease](bool received_any) {
                             // A connection dropped for room that never said a word gets
                             // no answer; one that did is answered with what it sent.
                             return lease.request_head_read(received_any);
                           });
        });
    if (!spawned.ok()) {
      // The connection went with the task; the listening socket closes as this thread ends,
      // so later connection attempts are refused while the rest of the process goes on.
      package->report(base::spawn_failure_line(spawned));
      return;
    }
  }
}

}  // namespace

std::optional<OgrafServer> OgrafServer::open() {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  if (::listen(fd.get(), kListenBacklog) != 0) return std::nullopt;
  return OgrafServer(std::move(fd));
}

std::optional<uint16_t> OgrafServer::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

base::Status OgrafServer::start(std::string package_dir, std::string page, MessageWriter report,
                                const ServerLimits& limits) {
  const std::optional<uint16_t> own_port = port();
  if (!own_port) return base::Status::failure("the server's port is unknown");
  auto package = std::make_shared<const ServedPackage>(ServedPackage{
      PackageDir::open(std::move(package_dir)), std::move(page), limits, report, *own_port});
  // The lookup's socket is made here, before the server runs, so that it is there from the
  // first connection on.
  PeerLookup lookup = PeerLookup::open();
  return base::spawn_detached([listener = std::move(listener_), package = std::move(package),
                               lookup = std::move(lookup)]() mutable {
    run_accept_loop(std::move(listener), std::move(package), std::move(lookup));
  });
}

}  // namespace qv::ograf
