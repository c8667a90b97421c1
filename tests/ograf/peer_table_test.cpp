// The socket table read where sock_diag cannot answer: which row is the peer's, and which of its
// columns is the owner. The sample is /proc/net/tcp as the kernel writes it, with a timeout
// column beside the uid whose value would pass for a uid, and rows that differ from the one
// asked for by one end only.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "ograf/peer_user.h"

namespace qv::ograf {
namespace {

constexpr std::string_view kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "4101 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "4107 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 "
    "4108 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:D432 0100007F:1F90 01 00000000:00000000 02:000000C8 00000000 65534        7 "
    "4110 1 0000000000000000 20 4 30 10 -1\n"
    "   4: 0100007F:D433 0100007F:1F91 01 00000000:00000000 00:00000000 00000000  1001        0 "
    "4111 1 0000000000000000 20 4 30 10 -1\n"
    "   5: 0100007F:D434 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  12x4        0 "
    "4112 1 0000000000000000 20 4 30 10 -1\n"
    "   6: 0100007F:D435 0100007F:1F90 01 00000000:00000000\n";

TEST(PeerTable, ThePeersRowIsFoundByBothEndsAndItsOwnerReadFromTheUidColumn) {
  struct Case {
    const char* name;
    std::string_view local;
    std::string_view remote;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"a user's browser", "0100007F:D431", "0100007F:1F90", 1000},
      {"the server's own end, owned by root", "0100007F:1F90", "0100007F:D431", 0},
      // The timeout column (7) sits right after the uid: a read one column off says 7.
      {"another user, a timer running", "0100007F:D432", "0100007F:1F90", 65534},
      {"the same local end to another port", "0100007F:D433", "0100007F:1F90", std::nullopt},
      {"the listening socket is not a peer", "0100007F:1F90", "0100007F:D432", std::nullopt},
      {"a uid that is not a number", "0100007F:D434", "0100007F:1F90", std::nullopt},
      {"a row cut short", "0100007F:D435", "0100007F:1F90", std::nullopt},
      {"no such connection", "0100007F:0001", "0100007F:1F90", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(socket_owner_in_table(kTable, c.local, c.remote), c.owner) << c.name;
  }
}

TEST(PeerTable, TheHeadingIsNeverARow) {
  // A heading that happens to hold the asked-for ends is still only the heading.
  constexpr std::string_view table =
      "0: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 1000 0 1\n";
  EXPECT_EQ(socket_owner_in_table(table, "0100007F:D431", "0100007F:1F90"), std::nullopt);
  EXPECT_EQ(socket_owner_in_table("", "0100007F:D431", "0100007F:1F90"), std::nullopt);
}

}  // namespace
}  // namespace qv::ograf
