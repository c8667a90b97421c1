#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "ograf/host_page.h"
#include "ograf/ograf_server.h"
#include "package_fixture.h"

namespace qv::ograf {
namespace {

using testing::expected_response;
using testing::kNotFound;

const std::string kPage = build_host_page("x.js", "{\"k\":1}", 640, 360, 30);

std::string ok(std::string_view type, std::string_view body) {
  return expected_response("200 OK", type, body);
}
const std::string kPageAnswer = ok("text/html; charset=utf-8", kPage);
const std::string kMethodNotAllowed = expected_response("405 Method Not Allowed", "text/plain", "");
const std::string kXJs = ok("text/javascript", "export default 'x';");

class FileServerTest : public testing::PackageFixture {
 protected:
  void SetUp() override {
    PackageFixture::SetUp();
    std::optional<OgrafServer> server = OgrafServer::open();
    ASSERT_TRUE(server.has_value());
    const auto port = server->port();
    ASSERT_TRUE(port.has_value());
    port_ = *port;
    ASSERT_TRUE(server->start(package_dir_, kPage, &testing::report_to_stderr).ok());
  }

  uint16_t port_ = 0;
};

struct Case {
  std::string request;  // raw bytes sent before the client half-closes
  std::string answer;   // the exact bytes expected back; empty: closed without an answer
};

TEST_F(FileServerTest, AnswersEachRequestExactly) {
  const std::vector<Case> cases = {
      // The host page route is a prefix of the raw target.
      {"GET /__qv_ograf__/host.html HTTP/1.1\r\n\r\n", kPageAnswer},
      {"GET /__qv_ograf__/host.html?t=1 HTTP/1.1\r\n\r\n", kPageAnswer},
      {"GET /__qv_ograf__/host.htmlx/../../etc/passwd HTTP/1.1\r\n\r\n", kPageAnswer},
      {"GET /%5F_qv_ograf__/host.html HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /__qv_ograf__/host.htm HTTP/1.1\r\n\r\n", kNotFound},
      // GET only, case-sensitive; no method at all is answered the same way.
      {"HEAD / HTTP/1.1\r\n\r\n", kMethodNotAllowed},
      {"get /x.js HTTP/1.1\r\n\r\n", kMethodNotAllowed},
      {"POST /x.js HTTP/1.1\r\nContent-Length: 0\r\n\r\n", kMethodNotAllowed},
      {"GETX /x.js HTTP/1.1\r\n\r\n", kMethodNotAllowed},
      {"", kMethodNotAllowed},
      {"\r\n", kMethodNotAllowed},
      {" \t \r\n\r\n", kMethodNotAllowed},
      // Nothing that is not a regular file inside the package.
      {"GET / HTTP/1.1\r\n\r\n", kNotFound},
      {"GET", kNotFound},  // the target defaults to "/"
      {"GET /../x HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /%2e%2e/x HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /.. HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /../outside/secret.js HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /%2e%2e/outside/secret.js HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /../pkg-sibling/secret.js HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /escape/pkg-sibling/secret.js HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /out.js HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /sub HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /pipe HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /missing.js HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /%00 HTTP/1.1\r\n\r\n", kNotFound},
      // Files, found as the path rules say and typed by the resolved name.
      {"GET /x.js HTTP/1.1\r\n\r\n", kXJs},
      {"GET //x.js HTTP/1.1\r\n\r\n", kXJs},
      {"GET /sub/../x.js HTTP/1.1\r\n\r\n", kXJs},
      {"GET /x.js?v=2 HTTP/1.1\r\n\r\n", kXJs},
      {"GET /x.js#y HTTP/1.1\r\n\r\n", kXJs},
      {"GET /alias.txt HTTP/1.1\r\n\r\n", kXJs},  // a link is typed by its target's name
      {"GET /a%20b.js HTTP/1.1\r\n\r\n", ok("text/javascript", "with a space")},
      {"GET /%41.js HTTP/1.1\r\n\r\n", ok("text/javascript", "capital A")},
      {"GET /100%.txt HTTP/1.1\r\n\r\n", ok("application/octet-stream", "one hundred percent")},
      {"GET /%zz.txt HTTP/1.1\r\n\r\n", ok("application/octet-stream", "percent zz")},
      {"GET /a+b.js HTTP/1.1\r\n\r\n", ok("text/javascript", "a plus b")},
      {"GET /%FF.js HTTP/1.1\r\n\r\n", ok("text/javascript", "replacement character")},
      {"GET /linkdir/inner.css HTTP/1.1\r\n\r\n", ok("text/css", "body{}")},
      // The request line splits at runs of Unicode white space; line ends may be bare LF.
      {"GET\t/x.js\tHTTP/1.1\r\n\r\n", kXJs},
      {"   GET    /x.js   \r\n\r\n", kXJs},
      {"GET\xC2\xA0/x.js\xE3\x80\x80HTTP/1.1\n\n", kXJs},
      // Other headers' contents never matter, not even when they are not UTF-8.
      {"GET /x.js HTTP/1.1\r\nX: \xFF\xFE\r\nMore: after\r\n\r\n", kXJs},
      // A request line that is not UTF-8 gets no answer at all.
      {"GET /\xFF.js HTTP/1.1\r\n\r\n", ""},
      {"\xC0\xAF\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::http_exchange(port_, testing::with_host(c.request, port_)), c.answer)
        << ::testing::PrintToString(c.request);
  }
}

// Another site's page whose name has been made to resolve to 127.0.0.1 reaches the port from a
// browser of this user with its own name in Host: only the loopback names with this port are
// answered, and anything else is an unknown path, the host page and the package alike.
TEST_F(FileServerTest, OnlyTheLoopbackNamesWithThisPortAreServed) {
  const std::string port = std::to_string(port_);
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"Host: 127.0.0.1:" + port + "\r\n", true},
      {"Host: localhost:" + port + "\r\n", true},
      {"host:LocalHost:" + port + "  \r\n", true},
      {"Host: attacker.example:" + port + "\r\n", false},
      {"Host: attacker.example\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"Host: localhost\r\n", false},
      {"Host: 127.0.0.1:1" + port + "\r\n", false},
      {"Host: 127.0.0.2:" + port + "\r\n", false},
      {"Host: 127.0.0.1:" + port + ".attacker.example\r\n", false},
      {"Host: \r\n", false},
      {"", false},  // none at all
      {"Host: attacker.example\r\nHost: 127.0.0.1:" + port + "\r\n", false},
      {"Host: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n", false},
  };
  for (const auto& [host, served] : hosts) {
    EXPECT_EQ(testing::http_exchange(port_, "GET /x.js HTTP/1.1\r\n" + host + "\r\n"),
              served ? kXJs : kNotFound)
        << host;
    EXPECT_EQ(
        testing::http_exchange(port_, "GET /__qv_ograf__/host.html HTTP/1.1\r\n" + host + "\r\n"),
        served ? kPageAnswer : kNotFound)
        << host;
  }
  // A request line cut short carries no Host either.
  EXPECT_EQ(testing::http_exchange(port_, "GET /x.js"), kNotFound);
}

TEST_F(FileServerTest, AnswersWithoutWaitingForTheClientToClose) {
  // A browser keeps its side open: the blank line alone must be enough.
  const std::vector<Case> cases = {
      {"GET /x.js HTTP/1.1\r\n\r\n", kXJs},
      {"GET /__qv_ograf__/host.html?t=1 HTTP/1.1\r\n\r\n", kPageAnswer},
      {"GET / HTTP/1.1\n\n", kNotFound},
      {"HEAD / HTTP/1.1\r\n\r\n", kMethodNotAllowed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::http_exchange(port_, testing::with_host(c.request, port_),
                                     /*half_close=*/false),
              c.answer)
        << c.request;
  }
}

TEST_F(FileServerTest, ALargeFileIsServedWhole) {
  std::string video(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 7 % 253);
  tree_.file("pkg/clip.MP4", video);
  EXPECT_EQ(testing::get(port_, "/clip.MP4"), ok("video/mp4", video));
}

TEST(OgrafServerTest, ListensOnLoopbackWithTheAgreedOptions) {
  std::optional<OgrafServer> server = OgrafServer::open();
  ASSERT_TRUE(server.has_value());
  const int fd = server->listen_fd();
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  int reuse = 0;
  socklen_t length = sizeof reuse;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &length), 0);
  EXPECT_EQ(reuse, 1);
  sockaddr_in address{};
  length = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(address.sin_port, 0);
  EXPECT_EQ(server->port(), ntohs(address.sin_port));

  // Each server gets a port of its own.
  std::optional<OgrafServer> other = OgrafServer::open();
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->port(), server->port());

  // Starting hands the socket over.
  ASSERT_TRUE(server->start("/nonexistent-package", "page", &testing::report_to_stderr).ok());
  EXPECT_EQ(server->listen_fd(), -1);
}

}  // namespace
}  // namespace qv::ograf
