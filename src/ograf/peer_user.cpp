#include "ograf/peer_user.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "base/utf8_text.h"

namespace qv::ograf {
namespace {

constexpr int kTableReads = 3;

// An address as /proc/net/tcp writes it: the 32-bit address as the kernel stores it (network
// order, printed as a native integer) and the port in host order, both in upper-case hex.
std::string table_address(const sockaddr_in& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
  return text;
}

base::Result<std::string> read_file(const char* path) {
  const base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return base::Status::from_errno(path, errno);
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return base::Status::from_errno(path, errno);
    }
  }
}

struct Ends {
  sockaddr_in own{};
  sockaddr_in peer{};
};

base::Result<Ends> ends_of(int connection) {
  Ends ends;
  socklen_t own_length = sizeof ends.own;
  socklen_t peer_length = sizeof ends.peer;
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&ends.own), &own_length) != 0 ||
      ::getpeername(connection, reinterpret_cast<sockaddr*>(&ends.peer), &peer_length) != 0 ||
      ends.own.sin_family != AF_INET || ends.peer.sin_family != AF_INET) {
    return base::Status::failure("not a connected IPv4 socket");
  }
  return ends;
}

base::UniqueFd open_diag() {
  return base::UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

// The owner of the peer's socket from sock_diag: one exact lookup over `diag`.
base::Result<uid_t> owner_by_diag(int diag, uint32_t sequence, const sockaddr_in& own,
                                  const sockaddr_in& peer) {
  // One exact lookup: the socket whose own end is the peer's address and whose remote end is
  // ours, which is the peer's side of this very connection.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = own.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = own.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return base::Status::from_errno("sock_diag request", errno);
  }
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    ssize_t got = 0;
    do {
      got = ::recv(diag, answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return base::Status::from_errno("sock_diag answer", errno);
    auto length = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      // An answer to an earlier question (one that failed on our side) is passed over.
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return base::Status::from_errno("sock_diag lookup", -error->error);
      }
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        return static_cast<uid_t>(found->idiag_uid);
      }
      return base::Status::failure("sock_diag gave no answer");
    }
  }
}

}  // namespace

base::Result<uid_t> peer_user_by_diag(int connection) {
  const base::Result<Ends> ends = ends_of(connection);
  if (!ends.ok()) return ends.status();
  return PeerLookup().owner(ends->own, ends->peer);
}

PeerLookup PeerLookup::open() {
  PeerLookup lookup;
  lookup.diag_ = open_diag();
  return lookup;
}

base::Result<uid_t> PeerLookup::owner(const sockaddr_in& own, const sockaddr_in& peer) {
  if (!diag_.valid()) diag_ = open_diag();
  if (!diag_.valid()) return base::Status::from_errno("sock_diag socket", errno);
  const base::Result<uid_t> found = owner_by_diag(diag_.get(), ++sequence_, own, peer);
  // A socket that failed is made afresh for the next question.
  if (!found.ok() && found.status().error_number() != ENOENT) diag_ = base::UniqueFd();
  return found;
}

std::optional<uid_t> socket_owner_in_table(std::string_view table, std::string_view local,
                                           std::string_view remote) {
  std::size_t line_start = table.find('\n');  // the first line holds the column names
  while (line_start != std::string_view::npos && line_start < table.size()) {
    ++line_start;
    const std::size_t line_end = table.find('\n', line_start);
    const std::string_view line =
        table.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                    : line_end - line_start);
    line_start = line_end;
    // sl local rem st tx:rx tr:when retrnsmt uid ...
    const std::vector<std::string_view> fields = base::split_white_space(line);
    if (fields.size() < 8 || fields[1] != local || fields[2] != remote) continue;
    uid_t uid = 0;
    const std::string_view text = fields[7];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

base::Result<uid_t> peer_user(int connection) {
  const base::Result<Ends> ends = ends_of(connection);
  if (!ends.ok()) return ends.status();
  const base::Result<uid_t> by_diag = PeerLookup().owner(ends->own, ends->peer);
  if (by_diag.ok()) return by_diag;
  const sockaddr_in& own = ends->own;
  const sockaddr_in& peer = ends->peer;
  // The kernel writes the table a chunk at a time while sockets come and go, and a socket can
  // slip past a read of it: a connection still open has its peer in the table, so a miss is read
  // again before it counts.
  for (int attempt = 0; attempt < kTableReads; ++attempt) {
    const base::Result<std::string> table = read_file("/proc/net/tcp");
    if (!table.ok()) return table.status();
    // The peer's socket is the one whose own end is our remote end.
    const std::optional<uid_t> owner =
        socket_owner_in_table(*table, table_address(peer), table_address(own));
    if (owner) return *owner;
  }
  return base::Status::failure("the peer's socket is not in the table");
}

}  // namespace qv::ograf
