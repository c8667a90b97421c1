// The bounds that keep a server anything on the machine can reach from being exhausted by it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ograf/ograf_server.h"
#include "package_fixture.h"

namespace qv::ograf {
namespace {

using namespace std::chrono_literals;
using testing::expected_response;

const std::string kPage = "<!doctype html><p>page</p>";
const std::string kPageAnswer = expected_response("200 OK", "text/html; charset=utf-8", kPage);
const std::string kXJs = expected_response("200 OK", "text/javascript", "export default 'x';");

// Samples the process's thread count until stopped and keeps the highest value.
class ThreadPeak {
 public:
  ThreadPeak()
      : sampler_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), testing::proc_status_field("Threads"));
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~ThreadPeak() { stop(); }
  long stop() {
    if (sampler_.joinable()) {
      stop_ = true;
      sampler_.join();
    }
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread sampler_;
};

int open_descriptor_count() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

class ServerBoundsTest : public testing::PackageFixture {
 protected:
  uint16_t start(const ServerLimits& limits) {
    std::optional<OgrafServer> server = OgrafServer::open();
    EXPECT_TRUE(server.has_value());
    if (!server) return 0;
    const uint16_t port = server->port().value_or(0);
    EXPECT_TRUE(server->start(package_dir_, kPage, &testing::report_to_stderr, limits).ok());
    return port;
  }
};

TEST_F(ServerBoundsTest, LineLengthLimits) {
  const uint16_t port = start(kServerLimits);
  const std::size_t max = kServerLimits.max_line_bytes;
  // A request line of exactly the limit, its CRLF included, is still served.
  const std::string prefix = "GET /x.js?";
  const std::string suffix = " HTTP/1.1\r\n";
  const std::string at_limit =
      prefix + std::string(max - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(at_limit.size(), max);
  EXPECT_EQ(testing::http_exchange(port, at_limit + testing::host_header(port) + "\r\n"), kXJs);

  // One byte more, or a line that never ends: closed without an answer.
  const std::string over =
      prefix + std::string(max - prefix.size() - suffix.size() + 1, 'a') + suffix;
  EXPECT_EQ(testing::http_exchange(port, over + "\r\n"), "");
  EXPECT_EQ(testing::http_exchange(port, "GET /" + std::string(4 * max, 'b')), "");

  // An over-long header line ends the headers: the request is answered.
  const std::string long_header = "X-Long: " + std::string(max + 100, 'h') + "\r\n";
  const std::string host = testing::host_header(port);
  EXPECT_EQ(testing::http_exchange(port, "GET /x.js HTTP/1.1\r\n" + host + long_header + "\r\n"),
            kXJs);
  EXPECT_EQ(
      testing::http_exchange(port, "GET /__qv_ograf__/host.html HTTP/1.1\r\n" + host + long_header),
      kPageAnswer);
}

TEST_F(ServerBoundsTest, HeaderLineCountLimit) {
  const uint16_t port = start(kServerLimits);
  std::string headers = testing::host_header(port);
  for (std::size_t i = 0; i < 3 * kServerLimits.max_header_lines; ++i) headers += "X-Many: y\r\n";
  // The client keeps its side open: the answer must come without a blank line or an end.
  EXPECT_EQ(testing::http_exchange(port, "GET /x.js HTTP/1.1\r\n" + headers, /*half_close=*/false),
            kXJs);
}

TEST_F(ServerBoundsTest, SilentClientsAreTimedOut) {
  ServerLimits limits;
  limits.request_timeout = 200ms;
  const uint16_t port = start(limits);
  struct Case {
    std::string sent;    // then the client waits, its side left open
    std::string answer;  // what arrives before the server closes
  };
  const std::vector<Case> cases = {
      {"", ""},                    // nothing at all
      {"GET /x.js HTTP/1.1", ""},  // a request line that never ends
      {"GET /x.js HTTP/1.1\r\n" + testing::host_header(port), kXJs},  // headers that never end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::http_exchange(port, c.sent, /*half_close=*/false), c.answer) << c.sent;
  }
}

TEST_F(ServerBoundsTest, ConnectionThreadsAreCapped) {
  ServerLimits limits;
  limits.max_connections = 4;
  limits.request_timeout = 150ms;
  ThreadPeak peak;
  std::this_thread::sleep_for(20ms);
  const long before = testing::proc_status_field("Threads");
  const uint16_t port = start(limits);

  // Forty clients that say nothing hold a thread each until timed out; only four at a time.
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    const int fd = testing::connect_loopback(port);
    ASSERT_GE(fd, 0);
    testing::set_receive_timeout(fd, 30);
    silent.push_back(fd);
  }
  for (const int fd : silent) {
    EXPECT_EQ(testing::read_to_end(fd), "");  // closed without an answer
    ::close(fd);
  }
  EXPECT_EQ(testing::get(port, "/x.js"), kXJs);  // and the server still answers
  // A thread gives its slot back just before it ends, so one finishing thread per slot may
  // still be counted; forty threads at once would mean no cap at all.
  const long highest = peak.stop();
  EXPECT_LE(highest, before + 1 + 2 * static_cast<long>(limits.max_connections));
  EXPECT_GT(highest, before);
}

TEST_F(ServerBoundsTest, ManySimultaneousClientsAreAllAnswered) {
  ServerLimits limits;
  limits.max_connections = 8;
  const uint16_t port = start(limits);
  // Counted before the sampler runs: it opens a file now and then.
  const int descriptors_before = open_descriptor_count();
  ThreadPeak peak;
  std::this_thread::sleep_for(20ms);
  const long threads_before = testing::proc_status_field("Threads");

  // All connected and all requests sent before any answer is read.
  // More than the listen backlog and the thread cap together.
  constexpr int kClients = 200;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = testing::connect_loopback(port);
    ASSERT_GE(fd, 0);
    testing::set_receive_timeout(fd, 30);
    const std::string target = i % 2 ? "/__qv_ograf__/host.html" : "/x.js";
    ASSERT_TRUE(testing::send_all(
        fd, "GET " + target + " HTTP/1.1\r\n" + testing::host_header(port) + "\r\n"));
    clients.push_back(fd);
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(testing::read_to_end(clients[i]), i % 2 ? kPageAnswer : kXJs) << i;
    ::close(clients[i]);
  }
  const long highest = peak.stop();
  EXPECT_LE(highest, threads_before + 2 * static_cast<long>(limits.max_connections));
  // Every connection the server accepted has been closed again.
  EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// When descriptors run out, a pending connection makes accept fail again and again; the
// server must neither spin on it nor give up, and serve it once descriptors are back.
TEST_F(ServerBoundsTest, AcceptFailuresPauseAndRecover) {
  const uint16_t port = start(kServerLimits);
  // One answered request first: the accept thread is then past its own set-up.
  EXPECT_EQ(testing::get(port, "/x.js"), kXJs);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  testing::set_receive_timeout(client, 30);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit starved = saved;
  starved.rlim_cur = static_cast<rlim_t>(lowest_free);  // no new descriptor at all
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &starved), 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const bool sent = connected && testing::send_all(client, "GET /__qv_ograf__/host.html\r\n" +
                                                               testing::host_header(port) + "\r\n");

  rusage usage_before{};
  ::getrusage(RUSAGE_SELF, &usage_before);
  std::this_thread::sleep_for(500ms);
  rusage usage_after{};
  ::getrusage(RUSAGE_SELF, &usage_after);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(sent);

  const auto cpu_us = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
  };
  // A spinning accept loop would burn about the whole half second.
  EXPECT_LT(cpu_us(usage_after) - cpu_us(usage_before), 60000L);
  EXPECT_EQ(testing::read_to_end(client), kPageAnswer);
  ::close(client);
}

}  // namespace
}  // namespace qv::ograf
