// OGraf hosting wired into start-up: the browser opens the generated host page, served on
// loopback, instead of the configured URL; a configuration that cannot be used falls back silently.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"

namespace qv::testing {
namespace {

using ::testing::ElementsAre;

// Sends one GET over a fresh loopback connection and returns the raw response, with status line,
// headers and body in one string. A failed connect gives "", which the callers' checks for a
// leading status line then reject. The receive loop ends only when the peer closes or an error
// occurs, so it relies on the server closing the connection after its response.
std::string http_get(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<size_t>(n));
  close(fd);
  return response;
}

// Takes the first create_browser event and cuts off its prefix, leaving the bare URL. No event
// also gives "", so an empty result does not tell a missing browser from one created with an empty
// URL.
std::string created_url(const HostProcess& host) {
  const auto urls = events_with(host.events(), "create_browser url=");
  return urls.empty() ? "" : urls.front().substr(std::string("create_browser url=").size());
}

// Closing standard input is what asks the host to finish, so it must come before the wait. The
// function returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper
// only, and the calling test goes on.
void end(HostProcess& host) {
  host.close_stdin();
  const auto status = host.wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(OgrafHosting, TheBrowserOpensTheHostPageServedOnLoopback) {
  TempDir package;
  // The temporary stream is destroyed at the end of this statement, so the module is complete on
  // disk before the host starts.
  std::ofstream(package.path() + "/graphic.mjs") << "export default class extends HTMLElement {}";
  HostProcess host({.env = {{"QV_HTML_OGRAF_DIR", package.path()},
                            {"QV_HTML_OGRAF_MAIN", "graphic.mjs"},
                            {"QV_HTML_URL", "https://example.test/"},
                            {"QV_HTML_SIZE", "1280x720"},
                            {"QV_HTML_FPS", "25"}}});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  const std::string url = created_url(host);
  std::smatch m;
  // This has to be an assertion: without a match there is no captured port for stoi to convert.
  // The match results point into url, so url must be a named string that outlives m.
  ASSERT_TRUE(
      std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/__qv_ograf__/host\.html)")))
      << url;
  const int port = std::stoi(m[1]);

  const std::string page = http_get(port, "/__qv_ograf__/host.html");
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test on the status line and first header.
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u);
  EXPECT_NE(page.find("const MAIN = \"graphic.mjs\", DATA = {}, W = 1280, H = 720, FPS = 25;"),
            std::string::npos);
  const std::string module = http_get(port, "/graphic.mjs");
  EXPECT_EQ(module.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\n", 0), 0u);
  EXPECT_NE(module.find("export default class"), std::string::npos);
  // Only the URL changes: size and rate reach the engine as configured.
  EXPECT_THAT(events_with(host.events(), "view_rect"), ElementsAre("view_rect 0 0 1280 720"));
  EXPECT_THAT(events_with(host.events(), "browser_settings windowless_frame_rate"),
              ElementsAre("browser_settings windowless_frame_rate 25"));
  end(host);
  EXPECT_EQ(host.err(), "");
}

TEST(OgrafHosting, TheGraphicIsToldTheRateTheEngineRendersAt) {
  // The engine reads the browser's frame rate as 1..60, 30 when not positive: the graphic is
  // told that rate, not the number as configured.
  TempDir package;
  struct Case {
    std::string fps;
    std::string told;
  };
  // 120 is cut to the upper bound 60, and 0 and -5 both become 30. The values 60 and 1 are the two
  // ends of the range and pass unchanged.
  for (const Case& c :
       {Case{"120", "60"}, Case{"0", "30"}, Case{"-5", "30"}, Case{"60", "60"}, Case{"1", "1"}}) {
    // The package directory is empty and no main module is configured, yet the host page is still
    // expected: a directory that exists is enough here.
    HostProcess host({.env = {{"QV_HTML_OGRAF_DIR", package.path()},
                              {"QV_HTML_SIZE", "640x360"},
                              {"QV_HTML_FPS", c.fps}}});
    ASSERT_TRUE(host.wait_for_event("view_rect")) << c.fps;
    std::smatch m;
    const std::string url = created_url(host);
    ASSERT_TRUE(std::regex_match(
        url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/__qv_ograf__/host\.html)")))
        << url;
    const std::string page = http_get(std::stoi(m[1]), "/__qv_ograf__/host.html");
    // The closing semicolon pins the whole number. Without it, an expected "FPS = 1" would also be
    // found in "FPS = 120".
    EXPECT_NE(page.find("W = 640, H = 360, FPS = " + c.told + ";"), std::string::npos) << c.fps;
    // The engine itself still gets the number as configured, and reads it its own way.
    EXPECT_THAT(events_with(host.events(), "browser_settings windowless_frame_rate"),
                ElementsAre("browser_settings windowless_frame_rate " + c.fps));
    end(host);
  }
}

// What the engine is given apart from the URL: switches, settings (but the profile path, which
// names the process), window info, browser settings and the view.
std::vector<std::string> engine_inputs(const std::vector<std::string>& events) {
  std::vector<std::string> inputs;
  for (const std::string& e : events) {
    if (e.rfind("settings root_cache_path ", 0) == 0) continue;
    // No prefix in this list begins another, so an event is added at most once, and the recorded
    // order is kept. "hook" has no trailing space so that it covers both "hook type=" and
    // "hook_done".
    for (const char* prefix :
         {"switch ", "hook", "settings ", "window_info ", "browser_settings ", "view_rect "}) {
      if (e.rfind(prefix, 0) == 0) inputs.push_back(e);
    }
  }
  return inputs;
}

TEST(OgrafHosting, OnlyTheUrlDiffersFromAPlainRun) {
  TempDir package;
  std::ofstream(package.path() + "/graphic.mjs") << "export default class {}";
  const std::map<std::string, std::string> common = {
      {"QV_HTML_URL", "https://example.test/"}, {"QV_HTML_SIZE", "640x360"}, {"QV_HTML_FPS", "30"}};
  std::map<std::string, std::string> with_ograf = common;
  with_ograf["QV_HTML_OGRAF_DIR"] = package.path();
  HostProcess plain({.env = common});
  HostProcess ograf({.env = with_ograf});
  ASSERT_TRUE(plain.wait_for_event("view_rect"));
  ASSERT_TRUE(ograf.wait_for_event("view_rect"));
  // Both hosts finish before their events are compared, so neither list is cut short.
  end(plain);
  end(ograf);

  EXPECT_EQ(created_url(plain), "https://example.test/");
  EXPECT_NE(created_url(ograf).find("/__qv_ograf__/host.html"), std::string::npos);
  const std::vector<std::string> inputs = engine_inputs(plain.events());
  // Two empty lists would compare equal, so these checks make sure the plain run really recorded
  // each group before the comparison below.
  EXPECT_FALSE(events_with(inputs, "switch ").empty());
  EXPECT_FALSE(events_with(inputs, "settings ").empty());
  EXPECT_FALSE(events_with(inputs, "window_info ").empty());
  EXPECT_FALSE(events_with(inputs, "browser_settings ").empty());
  EXPECT_EQ(engine_inputs(ograf.events()), inputs);
}

TEST(OgrafHosting, AnUnusableDirectoryFallsBackToTheConfiguredUrlSilently) {
  // A variable that is set but empty must act like a path that does not exist.
  for (const std::string dir : {"/nonexistent/package", ""}) {
    HostProcess host(
        {.env = {{"QV_HTML_OGRAF_DIR", dir}, {"QV_HTML_URL", "https://example.test/"}}});
    ASSERT_TRUE(host.wait_for_event("view_rect"));
    EXPECT_EQ(created_url(host), "https://example.test/");
    end(host);
    EXPECT_EQ(host.err(), "");
  }
}

}  // namespace
}  // namespace qv::testing
