// The host with the Chromium engine on real pages: pixels and alpha of frames, the console relay,
// commands reaching page functions in order, the load hold, an OGraf graphic, and shutdowns that
// leave no browser process or profile directory behind.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"

namespace qv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

const std::string kFixtures = QV_FIXTURES_DIR;

struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::string pixels;
  // B, G, R, A at (x, y).
  std::array<int, 4> at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {static_cast<uint8_t>(pixels[i]), static_cast<uint8_t>(pixels[i + 1]),
            static_cast<uint8_t>(pixels[i + 2]), static_cast<uint8_t>(pixels[i + 3])};
  }
};

int32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return static_cast<int32_t>(v);
}

// Every complete record; fails the test on anything that is not a record.
std::vector<Frame> parse_frames(const std::string& stream) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at + 12 <= stream.size()) {
    EXPECT_EQ(stream.compare(at, 4, "QVF1"), 0) << "no record at byte " << at;
    if (stream.compare(at, 4, "QVF1") != 0) break;
    Frame f{le32(stream, at + 4), le32(stream, at + 8), {}};
    const size_t size = static_cast<size_t>(f.width) * f.height * 4;
    if (at + 12 + size > stream.size()) break;
    f.pixels = stream.substr(at + 12, size);
    frames.push_back(std::move(f));
    at += 12 + size;
  }
  return frames;
}

HostOptions chromium(std::map<std::string, std::string> env) {
  return {.env = std::move(env), .engine = test_bin("libqv-engine-chromium.so")};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool wait_for_err(HostProcess& host, const std::string& needle,
                  std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (host.err().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Processes whose command line names the given text (the profile directory of one host).
int processes_naming(const std::string& text) {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(text) != std::string::npos) ++count;
  }
  closedir(proc);
  return count;
}

void expect_clean_end(HostProcess& host, const std::string& tmpdir) {
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the host did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const std::string profile = tmpdir + "/qv-html-" + std::to_string(host.pid());
  EXPECT_FALSE(path_exists(profile));
  EXPECT_EQ(processes_naming(profile), 0) << "a browser process outlived its host";
}

TEST(Browser, BoxesArriveWithTheirColoursAndTransparentBackground) {
  TempDir tmp;
  HostProcess host(chromium({{"QV_HTML_URL", "file://" + kFixtures + "/pages/boxes.html"},
                             {"QV_HTML_SIZE", "320x240"},
                             {"QV_HTML_FPS", "10"},
                             {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  std::this_thread::sleep_for(1500ms);
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  const std::vector<Frame> frames = parse_frames(host.out());
  ASSERT_FALSE(frames.empty());
  const Frame& f = frames.back();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 240);
  const auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
    for (int i = 0; i < 4; ++i) {
      if (std::abs(got[i] - want[i]) > 2) return false;
    }
    return true;
  };
  struct Probe {
    int x, y;
    std::array<int, 4> bgra;
  };
  const Probe probes[] = {
      {30, 30, {0, 0, 255, 255}},   // red
      {80, 30, {0, 255, 0, 255}},   // green
      {130, 30, {255, 0, 0, 255}},  // blue
      {180, 30, {128, 0, 0, 128}},  // half-transparent blue, premultiplied
      {230, 30, {64, 64, 64, 64}},  // quarter-transparent white, premultiplied
      {5, 5, {0, 0, 0, 0}},         // nothing painted
      {300, 200, {0, 0, 0, 0}},
  };
  for (const Probe& p : probes) {
    const auto got = f.at(p.x, p.y);
    EXPECT_TRUE(near(got, p.bgra)) << "at " << p.x << "," << p.y << ": " << got[0] << " " << got[1]
                                   << " " << got[2] << " " << got[3];
  }
}

TEST(Browser, PrefixedConsoleMessagesAreRelayedOthersAreNot) {
  TempDir tmp;
  HostProcess host(chromium({{"QV_HTML_URL", "file://" + kFixtures + "/pages/console.html"},
                             {"QV_HTML_SIZE", "64x64"},
                             {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg done"));
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_THAT(lines_of(host.err()),
              ElementsAre("qv-msg one", "qv-msg two 2 [object Object]", "qv-msg multi line  end",
                          "qv-msg caf\xc3\xa9 \xf0\x9f\x98\x80", "qv-msg done"));
}

TEST(Browser, CommandsReachThePageFunctionsInOrder) {
  TempDir tmp;
  HostProcess host(chromium({{"QV_HTML_URL", "file://" + kFixtures + "/pages/commands.html"},
                             {"QV_HTML_SIZE", "64x64"},
                             {"TMPDIR", tmp.path()}}));
  host.write_stdin(
      "play\nstop\nnext extra words\nupdate {\"a\": [1, \"x y\"]}\n"
      "custom highlight {\"on\": true}\ncustom\nbogus\n"
      "exec console.log('qv-msg exec ' + (1 + 2))\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg exec 3"));
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_THAT(lines_of(host.err()),
              ElementsAre("qv-msg ready", "qv-msg play 0 complete", "qv-msg stop 0",
                          "qv-msg next 0", "qv-msg update 1 string {\"a\":[1,\"x y\"]}",
                          "qv-msg custom 2 [\"highlight\",\"{\\\"on\\\": true}\"]",
                          "qv-msg custom 2 [\"\",\"\"]", "qv-msg exec 3"));
}

// Answers one HTTP request after a delay, so a page that loads from it keeps loading till then.
class SlowServer {
 public:
  explicit SlowServer(std::chrono::milliseconds delay) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 8);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, delay] {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::this_thread::sleep_for(delay);
      const std::string reply =
          "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    });
  }
  ~SlowServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(Browser, APageThatKeepsLoadingHoldsCommandsUntilItStops) {
  TempDir tmp;
  SlowServer slow(3s);
  const std::string url = "file://" + kFixtures + "/pages/commands.html?slow=http://127.0.0.1:" +
                          std::to_string(slow.port()) + "/slow.png";
  HostProcess host(
      chromium({{"QV_HTML_URL", url}, {"QV_HTML_SIZE", "64x64"}, {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg ready"));
  const auto sent = std::chrono::steady_clock::now();
  host.write_stdin("play\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg play"));
  const auto waited = std::chrono::steady_clock::now() - sent;
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  // The play ran only once the slow image had failed and the page had finished loading.
  EXPECT_THAT(lines_of(host.err()), ElementsAre("qv-msg ready", "qv-msg play 0 complete"));
  EXPECT_GT(waited, 1500ms);
}

TEST(Browser, OgrafGraphicLoadsAtTheHostsSizeAndRunsActionsInOrder) {
  TempDir tmp;
  HostProcess host(chromium({{"QV_HTML_OGRAF_DIR", kFixtures + "/ograf/test-graphic"},
                             {"QV_HTML_OGRAF_MAIN", "graphic.mjs"},
                             {"QV_HTML_OGRAF_DATA", " {\"text\": \"hi </script>\"} "},
                             {"QV_HTML_SIZE", "320x180"},
                             {"QV_HTML_FPS", "25"},
                             {"TMPDIR", tmp.path()}}));
  // Three plays before the graphic has loaded; they run after it, one after another.
  host.write_stdin("play\nplay\nnext\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg load "));
  ASSERT_TRUE(wait_for_err(host, "qv-msg playAction 3 done"));
  host.write_stdin("stop\nupdate {\"text\": \"new\"}\ncustom highlight {\"on\": 1}\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg customAction"));
  std::this_thread::sleep_for(500ms);
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_THAT(
      lines_of(host.err()),
      ElementsAre("qv-msg load 320x180@25 realtime {\"text\":\"hi </script>\"}", "qv-msg loaded",
                  "qv-msg playAction 1 delta=1 skip=false", "qv-msg playAction 1 done",
                  "qv-msg playAction 2 delta=1 skip=false", "qv-msg playAction 2 done",
                  "qv-msg playAction 3 delta=1 skip=false", "qv-msg playAction 3 done",
                  "qv-msg stopAction skip=false", "qv-msg updateAction {\"text\":\"new\"}",
                  "qv-msg customAction highlight {\"on\":1}"));
  const std::vector<Frame> frames = parse_frames(host.out());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width, 320);
  EXPECT_EQ(frames.back().height, 180);
  const auto green = frames.back().at(50, 50);
  EXPECT_EQ(green[1], 255);
  EXPECT_EQ(green[3], 255);
}

TEST(Browser, OgrafWithoutMainKeepsRunningSilently) {
  TempDir tmp;
  HostProcess host(chromium({{"QV_HTML_OGRAF_DIR", kFixtures + "/ograf/test-graphic"},
                             {"QV_HTML_SIZE", "64x64"},
                             {"TMPDIR", tmp.path()}}));
  host.write_stdin("play\nupdate {}\n");
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(host.running());
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_EQ(host.err(), "");
}

TEST(Browser, ClosingStandardOutputEndsTheHostAndTheBrowser) {
  TempDir tmp;
  HostOptions options = chromium({{"QV_HTML_URL", "file://" + kFixtures + "/pages/boxes.html"},
                                  {"QV_HTML_SIZE", "320x240"},
                                  {"TMPDIR", tmp.path()}});
  options.read_stdout = false;
  HostProcess host(std::move(options));
  char header[12];
  size_t have = 0;
  while (have < sizeof header) {
    const ssize_t n = read(host.stdout_fd(), header + have, sizeof header - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(std::string(header, 4), "QVF1");
  host.close_stdout();
  // A broken output shows only when the next frame is written: change the page so it repaints.
  host.write_stdin("exec document.body.style.background = 'rgba(1,2,3,0.5)'\n");
  expect_clean_end(host, tmp.path());
}

}  // namespace
}  // namespace qv::testing
