// Who is at the other end of a loopback TCP connection. The OGraf server's port can be reached
// by every user of the machine, but its package and host page (with the graphic's data) are
// the host user's: only that user's processes are served. The kernel tells whose socket the
// peer's end is: asked for that one socket (sock_diag), which takes microseconds however many
// sockets the machine has, or, where that is not available, in its whole socket table read from
// /proc, which takes tens of milliseconds with many. Any thread; never blocks on the connection.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "base/status.h"
#include "base/unique_fd.h"

namespace qv::ograf {

// The user id owning the peer's socket of the IPv4 loopback connection `connection`; a failure
// when the connection is not IPv4, the peer's socket is gone, or neither sock_diag nor /proc can
// answer (then with the error number, so that a caller can tell a shortage of descriptors or
// memory).
base::Result<uid_t> peer_user(int connection);

// The same, from sock_diag alone: one exact lookup, never a table. A failure (with its error
// number) when sock_diag cannot answer.
base::Result<uid_t> peer_user_by_diag(int connection);

// sock_diag lookups over one netlink socket kept open, for the thread that asks for every
// connection (the accepting thread): a question costs one request and one answer, no socket of
// its own. One thread at a time.
class PeerLookup {
 public:
  // With its socket made now (if it can be; else at the first question).
  static PeerLookup open();

  // The user id owning the peer's socket of the connection whose own end is `own` and whose
  // other end is `peer` (both IPv4); a failure with its error number when sock_diag cannot say.
  base::Result<uid_t> owner(const sockaddr_in& own, const sockaddr_in& peer);

 private:
  base::UniqueFd diag_;
  uint32_t sequence_ = 0;
};

// From the text of /proc/net/tcp: the uid of the socket whose local end is `local` and whose
// remote end is `remote`, both written as the table writes them ("0100007F:1F90").
std::optional<uid_t> socket_owner_in_table(std::string_view table, std::string_view local,
                                           std::string_view remote);

}  // namespace qv::ograf
