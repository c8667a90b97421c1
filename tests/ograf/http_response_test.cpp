#include "ograf/http_response.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

using base::UniqueFd;

// The bytes a peer receives when write_response answers on the other end of a socket pair.
std::string response_bytes(std::string_view status, std::string_view type, std::string_view body) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd peer(fds[1]);
  std::optional<std::string> received;
  // Read while writing, so that a body larger than the socket buffer gets through.
  std::thread reader([&] { received = testing::read_to_end(peer.get()); });
  write_response(UniqueFd(fds[0]), status, type, body, std::chrono::seconds(30));
  reader.join();
  return received.value_or("<read failed>");
}

TEST(WriteResponseTest, SendsTheExactHeadAndBodyThenCloses) {
  struct Case {
    std::string status, type, body, bytes;
  };
  const std::vector<Case> cases = {
      {"404 Not Found", "text/plain", "not found",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\nnot found"},
      {"405 Method Not Allowed", "text/plain", "",
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n"},
      {"500 Internal Server Error", "text/plain", "",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n"},
      {"200 OK", "text/html; charset=utf-8", "<p>\xC3\xA9</p>",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n<p>\xC3\xA9</p>"},
      {"200 OK", "application/octet-stream", std::string("\0\r\n\0", 4),
       "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 4\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n" +
           std::string("\0\r\n\0", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(response_bytes(c.status, c.type, c.body), c.bytes);
}

TEST(WriteResponseTest, ALargeBodyArrivesWhole) {
  std::string body(5 * 1024 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  EXPECT_EQ(response_bytes("200 OK", "video/mp4", body),
            testing::expected_response("200 OK", "video/mp4", body));
}

TEST(WriteResponseTest, APeerThatHasGoneRaisesNoSignal) {
  // With the default disposition a SIGPIPE would end this test program.
  struct sigaction old_action {};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &default_action, &old_action), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ::close(fds[1]);
  write_response(UniqueFd(fds[0]), "200 OK", "text/plain", std::string(100000, 'x'),
                 std::chrono::seconds(30));
  // The descriptor was consumed: its number is free again.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  ::sigaction(SIGPIPE, &old_action, nullptr);
}

// A file of `size` bytes whose content shows any byte out of place.
UniqueFd patterned_file(testing::TempTree& tree, std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 131 % 251);
  tree.file("file.bin", content);
  return UniqueFd(::open(tree.path("file.bin").c_str(), O_RDONLY | O_CLOEXEC));
}

// A client that keeps taking bytes, a little at a time, for much longer than the stall limit
// gets the whole file: the limit counts from the last progress, not from the start.
TEST(WriteResponseTest, AReaderThatKeepsReadingIsServedPastTheStallLimit) {
  testing::TempTree tree;
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  const UniqueFd file = patterned_file(tree, kSize);
  ASSERT_TRUE(file.valid());
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd peer(fds[1]);
  const int small = 64 * 1024;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const auto limit = std::chrono::milliseconds(1000);
  const auto started = std::chrono::steady_clock::now();
  std::size_t received = 0;
  std::thread reader([&] {
    std::vector<char> chunk(32 * 1024);
    for (;;) {
      const ssize_t n = ::recv(peer.get(), chunk.data(), chunk.size(), 0);
      if (n <= 0) return;
      received += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  write_file_response(UniqueFd(fds[0]), "200 OK", "application/octet-stream", file, kSize, limit);
  reader.join();
  const auto took = std::chrono::steady_clock::now() - started;
  const std::size_t head = response_head("200 OK", "application/octet-stream", kSize).size();
  EXPECT_EQ(received, head + kSize);
  EXPECT_GT(took, 2 * limit) << "the reader was not slow enough to show anything";
}

}  // namespace
}  // namespace qv::ograf
