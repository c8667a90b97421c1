// The OGraf server against clients that mean harm: a package directory swapped for a link while
// files are requested, another user of the machine, readers that stop reading a huge file, and
// idle connections that try to keep every slot.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connect_flood.h"
#include "ograf/ograf_server.h"
#include "ograf/peer_user.h"
#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

using namespace std::chrono_literals;
using testing::bytes_waiting;
using testing::connect_loopback;
using testing::get;
using testing::proc_status_field;
using testing::reset_peak_rss;
using testing::TempTree;

class HostileClientTest : public ::testing::Test {
 protected:
  uint16_t start(const std::string& package_dir, const ServerLimits& limits = kServerLimits) {
    std::optional<OgrafServer> server = OgrafServer::open();
    EXPECT_TRUE(server.has_value());
    if (!server) return 0;
    const uint16_t port = server->port().value_or(0);
    EXPECT_TRUE(server->start(package_dir, "page", &testing::report_to_stderr, limits).ok());
    return port;
  }
  std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    EXPECT_NE(resolved, nullptr);
    std::string out = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return out;
  }

  TempTree tree_;
};

// Every ending of a response body: what a client can tell apart.
std::string body_of(const std::optional<std::string>& answer) {
  if (!answer) return "(no answer)";
  const std::size_t blank = answer->find("\r\n\r\n");
  return blank == std::string::npos ? "(no head)" : answer->substr(blank + 4);
}

TEST_F(HostileClientTest, SwappingASubdirectoryForALinkNeverServesAFileOutside) {
  tree_.dir("pkg");
  tree_.dir("pkg/d");
  tree_.file("pkg/d/f.txt", "inside");
  tree_.dir("outside");
  tree_.file("outside/f.txt", "outside");
  tree_.link("pkg/e", tree_.path("outside"));
  const uint16_t port = start(canonical(tree_.path("pkg")));

  // The attacker swaps the directory and the link to the outside back and forth, so that "d"
  // is a link to the outside for about half of the time.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const int package = ::open(tree_.path("pkg").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (!stop.load()) {
      ::renameat2(package, "d", package, "e", RENAME_EXCHANGE);
    }
    ::close(package);
  });
  int inside = 0;
  int outside = 0;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    const std::string body = body_of(get(port, "/d/f.txt"));
    if (body == "inside") ++inside;
    if (body == "outside") ++outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  // The race really ran: the file was found inside some of the time.
  EXPECT_GT(inside, 0);
}

TEST_F(HostileClientTest, LinksThatStayInsideThePackageStillServe) {
  tree_.dir("pkg");
  tree_.dir("pkg/real");
  tree_.file("pkg/real/f.txt", "through the link");
  tree_.link("pkg/alias", "real");
  const uint16_t port = start(canonical(tree_.path("pkg")));
  EXPECT_EQ(body_of(get(port, "/alias/f.txt")), "through the link");
}

// Another user of the machine: the test must run as root to become one.
TEST_F(HostileClientTest, AnotherUserGetsNoByteWhileThisUserIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  tree_.dir("pkg");
  tree_.file("pkg/a.txt", "for the host user only");
  const uint16_t port = start(canonical(tree_.path("pkg")));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit status: 0 when no byte came, 1 when some did, 2 when the test could not run.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    for (const char* target : {"/a.txt", "/__qv_ograf__/host.html"}) {
      const int fd = connect_loopback(port);
      if (fd < 0) ::_exit(2);
      testing::set_receive_timeout(fd, 10);
      const std::string request =
          std::string("GET ") + target + " HTTP/1.1\r\n" + testing::host_header(port) + "\r\n";
      if (!testing::send_all(fd, request)) {
        ::close(fd);
        continue;  // closed on before the request went out: no byte either
      }
      char byte;
      const ssize_t got = ::recv(fd, &byte, 1, 0);
      ::close(fd);
      if (got > 0) ::_exit(1);
      if (got < 0 && errno != ECONNRESET) ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another user was answered; 2: the client failed";
  EXPECT_EQ(body_of(get(port, "/a.txt")), "for the host user only");
}

// The kernel names the owner of the peer's socket by one exact lookup, as the slower table
// read does: this user for an own connection, the other user for another's.
TEST_F(HostileClientTest, ThePeersUserIsFoundByAnExactLookup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  uint16_t port = 0;
  const int listener = support::listen_loopback(8, port);
  ASSERT_GE(listener, 0);

  const int own = connect_loopback(port);
  ASSERT_GE(own, 0);
  const int own_accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(own_accepted, 0);
  // Another user's connection, held open by a child until the pipe closes.
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(hold[1]);
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    const int fd = connect_loopback(port);
    char byte;
    (void)!::read(hold[0], &byte, 1);
    ::_exit(fd < 0 ? 2 : 0);
  }
  ::close(hold[0]);
  const int other_accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(other_accepted, 0);

  const base::Result<uid_t> own_user = peer_user_by_diag(own_accepted);
  ASSERT_TRUE(own_user.ok()) << own_user.status().reason();
  EXPECT_EQ(*own_user, ::geteuid());
  const base::Result<uid_t> other_user = peer_user_by_diag(other_accepted);
  ASSERT_TRUE(other_user.ok()) << other_user.status().reason();
  EXPECT_EQ(*other_user, nobody->pw_uid);
  const base::Result<uid_t> by_table = peer_user(other_accepted);
  ASSERT_TRUE(by_table.ok());
  EXPECT_EQ(*by_table, nobody->pw_uid);
  // The listening socket has no peer to look up.
  EXPECT_FALSE(peer_user_by_diag(listener).ok());

  ::close(hold[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const int fd : {own, own_accepted, other_accepted, listener}) ::close(fd);
}

// Another user who connects as fast as the machine allows is refused as fast: this user's
// requests are answered meanwhile, none of them held up by the queue of refusals.
TEST_F(HostileClientTest, AnotherUsersConnectFloodDoesNotHoldUpThisUsersRequests) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  tree_.dir("pkg");
  tree_.file("pkg/graphic.mjs", "export default class {}");
  const uint16_t port = start(canonical(tree_.path("pkg")));

  std::optional<support::ConnectFlood> flood =
      support::ConnectFlood::start(port, nobody->pw_uid, nobody->pw_gid, 6000);
  ASSERT_TRUE(flood.has_value());
  std::this_thread::sleep_for(500ms);  // the flood under way
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 20; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const std::optional<std::string> answer = testing::get(port, "/graphic.mjs");
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started));
    EXPECT_EQ(body_of(answer), "export default class {}") << i;
  }
  const std::optional<long> connects = flood->stop();
  ASSERT_TRUE(connects.has_value()) << "the flood could not run as the other user";
  EXPECT_GT(*connects, 0);
  // A connect dropped from a full queue is sent again only after a second, then after two more,
  // and so on: a request held up by the flood takes seconds. Answered ones take milliseconds.
  EXPECT_LT(slowest, 2000ms) << "a request waited behind the flood";
}

TEST_F(HostileClientTest, StalledReadersOfAHugeFileCostNoMemoryAndAreDropped) {
  tree_.dir("pkg");
  tree_.sparse_file("pkg/huge.bin", off_t{1} << 30);
  ServerLimits limits;
  limits.answer_stall_limit = 1s;
  const uint16_t port = start(canonical(tree_.path("pkg")), limits);

  // The peak over the whole stall, not a sample at one moment: the fault this guards (a file
  // gathered in memory) costs a gigabyte per reader at some point, whenever that comes. The bound
  // sits far above what eight connection threads cost under a sanitizer, which moves with what
  // other tests load the machine with, and far below one reader's gigabyte.
  ASSERT_TRUE(reset_peak_rss());
  const long rss_before_kib = proc_status_field("VmRSS");
  std::vector<int> readers;
  for (int i = 0; i < 8; ++i) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(
        testing::send_all(fd, "GET /huge.bin HTTP/1.1\r\n" + testing::host_header(port) + "\r\n"));
    readers.push_back(fd);
  }
  // Every answer has begun: each reader has bytes waiting that it does not take.
  for (const int fd : readers) {
    ASSERT_TRUE(testing::eventually([fd] { return bytes_waiting(fd) > 0; }, 20s))
        << "an answer never started";
  }

  // Well past the stall limit every answer has been abandoned: reading on finds the end soon,
  // long before a gigabyte has arrived.
  std::this_thread::sleep_for(3 * limits.answer_stall_limit);
  for (const int fd : readers) {
    testing::set_receive_timeout(fd, 10);
    const std::optional<std::string> rest = testing::read_to_end(fd);
    ASSERT_TRUE(rest.has_value()) << "the connection was still open 10 s after the stall limit";
    EXPECT_LT(rest->size(), std::size_t{1} << 30);
    ::close(fd);
  }
  EXPECT_LE(proc_status_field("VmHWM") - rss_before_kib, 256 * 1024)
      << "the server held memory for what it had not sent yet";
}

TEST_F(HostileClientTest, IdleConnectionsCannotKeepARequestOut) {
  tree_.dir("pkg");
  tree_.file("pkg/graphic.mjs", "export default class {}");
  ServerLimits limits;
  limits.max_connections = 4;
  // Far beyond the test's patience: without making room, the request below waits this long.
  limits.request_timeout = 60s;
  const uint16_t port = start(canonical(tree_.path("pkg")), limits);

  // Idle connections in every slot and more waiting behind them, renewed as they are dropped.
  std::atomic<bool> stop{false};
  std::thread idler([&] {
    std::vector<int> idle;
    while (!stop.load()) {
      while (idle.size() < 30) {
        const int fd = connect_loopback(port);
        if (fd < 0) break;
        idle.push_back(fd);
      }
      std::this_thread::sleep_for(5ms);
      // Renew the ones the server has closed.
      for (int& fd : idle) {
        char byte;
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
          ::close(fd);
          fd = -1;
        }
      }
      std::erase(idle, -1);
    }
    for (const int fd : idle) ::close(fd);
  });
  std::this_thread::sleep_for(200ms);
  // get() gives up after 20 s, still far less than the idle connections' 60 s.
  EXPECT_EQ(body_of(get(port, "/graphic.mjs")), "export default class {}");
  stop = true;
  idler.join();
}

TEST_F(HostileClientTest, ARequestBeingAnsweredKeepsItsSlot) {
  tree_.dir("pkg");
  tree_.sparse_file("pkg/big.bin", off_t{64} << 20);
  ServerLimits limits;
  limits.max_connections = 1;
  limits.answer_preempt_after = 60s;  // a young answer, as every answer here is
  const uint16_t port = start(canonical(tree_.path("pkg")), limits);
  // One slow reader holds the only slot while its answer goes out.
  const int slow = connect_loopback(port);
  ASSERT_GE(slow, 0);
  ASSERT_TRUE(
      testing::send_all(slow, "GET /big.bin HTTP/1.1\r\n" + testing::host_header(port) + "\r\n"));
  std::this_thread::sleep_for(300ms);
  // A newcomer must wait for the slot instead of cutting the answer short.
  std::thread newcomer([port] { (void)get(port, "/big.bin"); });
  std::this_thread::sleep_for(300ms);
  testing::set_receive_timeout(slow, 20);
  const std::optional<std::string> answer = testing::read_to_end(slow);
  ::close(slow);
  newcomer.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(body_of(answer).size(), std::size_t{64} << 20);
}

// Readers that take a large file at a trickle, never stalling, in every slot: a new request is
// still answered, once the longest of their answers has run its bound and is cut for it.
TEST_F(HostileClientTest, SlowReadersInEverySlotCannotKeepANewRequestOut) {
  tree_.dir("pkg");
  tree_.file("pkg/graphic.mjs", "export default class {}");
  tree_.sparse_file("pkg/big.bin", off_t{256} << 20);
  ServerLimits limits;
  limits.max_connections = 4;
  limits.answer_preempt_after = 500ms;
  const uint16_t port = start(canonical(tree_.path("pkg")), limits);

  std::atomic<bool> stop{false};
  std::vector<int> readers;
  for (std::size_t i = 0; i < limits.max_connections; ++i) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(
        testing::send_all(fd, "GET /big.bin HTTP/1.1\r\n" + testing::host_header(port) + "\r\n"));
    readers.push_back(fd);
  }
  for (const int fd : readers) {
    ASSERT_TRUE(testing::eventually([fd] { return bytes_waiting(fd) > 0; }, 20s));
  }
  std::thread trickle([&] {
    std::vector<char> chunk(4096);
    while (!stop.load()) {
      for (const int fd : readers) (void)::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      std::this_thread::sleep_for(20ms);
    }
  });
  // get() gives up after 20 s; the readers would need minutes for their 256 MiB.
  EXPECT_EQ(body_of(testing::get(port, "/graphic.mjs")), "export default class {}");
  stop = true;
  trickle.join();
  for (const int fd : readers) ::close(fd);
}

// Half a request head in every slot and more behind them, each then taking a large file at a
// trickle: those dropped for room are answered with what they sent, and their answers are cut in
// turn like any others, so a new request is still answered.
TEST_F(HostileClientTest, HalfSentHeadsReadingSlowlyCannotKeepANewRequestOut) {
  tree_.dir("pkg");
  tree_.file("pkg/graphic.mjs", "export default class {}");
  tree_.sparse_file("pkg/big.bin", off_t{256} << 20);
  ServerLimits limits;
  limits.max_connections = 4;
  limits.answer_preempt_after = 500ms;
  limits.request_timeout = 60s;  // the heads never run out of time here
  const uint16_t port = start(canonical(tree_.path("pkg")), limits);

  std::vector<int> halves;
  for (std::size_t i = 0; i < limits.max_connections + 2; ++i) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    // No blank line: the head is never whole.
    ASSERT_TRUE(testing::send_all(fd, "GET /big.bin HTTP/1.1\r\n" + testing::host_header(port)));
    halves.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    std::vector<char> chunk(4096);
    while (!stop.load()) {
      for (const int fd : halves) (void)::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      std::this_thread::sleep_for(20ms);
    }
  });
  std::this_thread::sleep_for(200ms);
  // get() gives up after 20 s; the heads would wait 60 s and the readers need minutes.
  EXPECT_EQ(body_of(testing::get(port, "/graphic.mjs")), "export default class {}");
  stop = true;
  trickle.join();
  for (const int fd : halves) ::close(fd);
}

}  // namespace
}  // namespace qv::ograf
