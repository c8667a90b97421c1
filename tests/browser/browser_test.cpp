// The host with each real engine (Chromium, WebKit) on real pages: pixels and alpha of frames,
// the console relay, commands reaching page functions in order, the load hold, an OGraf graphic,
// and shutdowns -- orderly, or the host killed -- that leave no browser process or profile
// directory behind. One table of engines; every case runs with each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "case_names.h"
#include "frame_stream.h"
#include "host_process.h"
#include "proc_tree.h"
#include "test_http_server.h"

namespace qv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

struct Engine {
  const char* name;
  const char* library;
  // Whether the page's animation-frame callbacks run at the rate asked. Chromium's run at its
  // compositor's 60 a second whatever rate the host paints at.
  bool paced_callbacks;
};

// What a failing case prints for its engine.
void PrintTo(const Engine& engine, std::ostream* os) {
  *os << engine.name;
}

const Engine kEngines[] = {
    {"chromium", "libqv-engine-chromium.so", false},
    {"webkit", "libqv-engine-webkit.so", true},
};

class Browser : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (!path_exists(test_bin(GetParam().library))) GTEST_SKIP() << "engine not built";
  }
  HostOptions options(std::map<std::string, std::string> env) const {
    return {.env = std::move(env), .engine = test_bin(GetParam().library)};
  }
  bool webkit() const { return std::string_view(GetParam().name) == "webkit"; }
};

INSTANTIATE_TEST_SUITE_P(Engines, Browser, ::testing::ValuesIn(kEngines), support::NameField());

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool wait_for_err(HostProcess& host, const std::string& needle) {
  return host.wait_for_err(needle);
}

// Every record of the host's whole output; the stream must make sense to its end.
std::vector<Frame> frames_of(const std::string& stream) {
  ParsedStream parsed = parse_frames(stream);
  EXPECT_TRUE(parsed.whole) << "the frame stream is broken or cut short";
  return std::move(parsed.frames);
}

// Live processes that belong to a host's profile: Chromium's name it on their command line,
// WebKit's carry it in the environment they started with (their user directories are in it).
std::vector<pid_t> processes_of_profile(const std::string& profile) {
  std::vector<pid_t> found = support::processes_naming(profile);
  for (const support::ProcInfo& p : support::all_processes()) {
    if (p.state == 'Z' || std::find(found.begin(), found.end(), p.pid) != found.end()) continue;
    const std::string environ =
        support::read_proc_file("/proc/" + std::to_string(p.pid) + "/environ");
    if (environ.find(profile) != std::string::npos) found.push_back(p.pid);
  }
  return found;
}

void expect_clean_end(HostProcess& host, const std::string& tmpdir) {
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the host did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const std::string profile = tmpdir + "/qv-html-" + std::to_string(host.pid());
  EXPECT_FALSE(path_exists(profile));
  EXPECT_THAT(processes_of_profile(profile), ::testing::IsEmpty())
      << "a browser process outlived its host";
}

TEST_P(Browser, BoxesArriveWithTheirColoursAndTransparentBackground) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("boxes.html")},
                            {"QV_HTML_SIZE", "320x240"},
                            {"QV_HTML_FPS", "10"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  std::this_thread::sleep_for(1500ms);
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  const std::vector<Frame> frames = frames_of(host.out());
  ASSERT_FALSE(frames.empty());
  const Frame& f = frames.back();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 240);
  const auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
    for (size_t i = 0; i < 4; ++i) {
      if (std::abs(got[i] - want[i]) > 2) return false;
    }
    return true;
  };
  struct Probe {
    int x, y;
    std::array<int, 4> bgra;
  };
  const Probe probes[] = {
      {30, 30, {0, 0, 255, 255}},    // red
      {80, 30, {0, 255, 0, 255}},    // green
      {130, 30, {128, 0, 0, 128}},   // half-transparent blue, premultiplied
      {180, 30, {64, 64, 64, 64}},   // quarter-transparent white, premultiplied
      {230, 30, {0, 96, 191, 191}},  // three-quarter orange, premultiplied
      {280, 30, {255, 0, 0, 255}},   // blue
      {5, 5, {0, 0, 0, 0}},          // nothing painted
      {300, 200, {0, 0, 0, 0}},
  };
  for (const Probe& p : probes) {
    const auto got = f.at(p.x, p.y);
    EXPECT_TRUE(near(got, p.bgra)) << "at " << p.x << "," << p.y << ": " << got[0] << " " << got[1]
                                   << " " << got[2] << " " << got[3];
  }
}

TEST_P(Browser, PrefixedConsoleMessagesAreRelayedOthersAreNot) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("console_relay.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg done"));
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_THAT(lines_of(host.err()),
              ElementsAre("qv-msg one", "qv-msg two 2 [object Object]", "qv-msg multi line  end",
                          "qv-msg caf\xc3\xa9 \xf0\x9f\x98\x80", "qv-msg done"));
}

TEST_P(Browser, CommandsReachThePageFunctionsInOrder) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("commands.html")},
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

// The number the page gives for `expression`, asked with an exec command; the answer's line is
// tagged so that it cannot be mistaken for another.
std::optional<long> ask_number(HostProcess& host, const std::string& expression,
                               const std::string& tag) {
  const std::string prefix = "qv-msg " + tag + " ";
  host.write_stdin("exec console.log('" + prefix + "' + (" + expression + "))\n");
  if (!host.wait_for_err(prefix)) return std::nullopt;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string err = host.err();
    const size_t at = err.find(prefix);
    const size_t end = err.find('\n', at);
    if (end != std::string::npos) return std::strtol(err.c_str() + at + prefix.size(), nullptr, 10);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// No engine renders faster than the rate asked: not the frames written, and, where the engine
// paces them, not the page's animation callbacks either. A loaded machine only slows both, so the
// bound holds there too.
TEST_P(Browser, AnAnimatedPageRendersNoFasterThanTheRateAsked) {
  constexpr int kRate = 10;
  TempDir tmp;
  const auto started = std::chrono::steady_clock::now();
  HostProcess host(options({{"QV_HTML_URL", page_url("animated.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"QV_HTML_FPS", std::to_string(kRate)},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg animated ready"));
  const std::optional<long> first = ask_number(host, "n", "first");
  const auto first_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const std::optional<long> last = ask_number(host, "n", "last");
  const auto last_at = std::chrono::steady_clock::now();
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  const auto limit = [](std::chrono::steady_clock::duration d) {
    return static_cast<long>(kRate * 1.25 * std::chrono::duration<double>(d).count()) + 5;
  };
  const long frames = static_cast<long>(frames_of(host.out()).size());
  EXPECT_LE(frames, limit(std::chrono::steady_clock::now() - started));
  ASSERT_TRUE(first && last);
  EXPECT_GT(*last, *first) << "the page does not animate";
  if (GetParam().paced_callbacks) {
    EXPECT_LE(*last - *first, limit(last_at - first_at))
        << "animation callbacks ran faster than the rate asked";
  }
}

// A second of a 440 Hz tone as a 16-bit mono PCM WAV file.
std::string tone_wav() {
  constexpr uint32_t kRate = 8000;
  std::string samples;
  for (uint32_t i = 0; i < kRate; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
    samples.push_back(static_cast<char>(v & 0xFF));
    samples.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  std::string wav;
  const auto u32 = [&wav](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&wav](uint16_t v) {
    wav.push_back(static_cast<char>(v & 0xFF));
    wav.push_back(static_cast<char>(v >> 8));
  };
  wav += "RIFF";
  u32(static_cast<uint32_t>(36 + samples.size()));
  wav += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  wav += "data";
  u32(static_cast<uint32_t>(samples.size()));
  return wav + samples;
}

// Two seconds of solid green, 64x48, VP8 in WebM, made by the machine's GStreamer.
bool make_green_webm(const std::string& path) {
  const std::string command =
      "gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=solid-color "
      "foreground-color=0xff00ff00 ! video/x-raw,width=64,height=48,framerate=10/1 ! vp8enc ! "
      "webmmux ! filesink location='" +
      path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && path_exists(path);
}

// A page with a looping video and a looping sound: both play (muted: no audio device is
// needed), the page goes on answering commands and relaying its console while they do, and the
// video's pictures are in the frames.
// Whether the last frame so far shows media.html's green video in its corner.
bool shows_the_green_video(const std::string& out) {
  const ParsedStream parsed = parse_frames(out);
  if (parsed.frames.empty()) return false;
  const auto green = parsed.frames.back().at(30, 20);
  return green[0] < 40 && green[1] > 200 && green[2] < 40 && green[3] == 255;
}

TEST_P(Browser, MediaPlaysMutedWhileThePageAnswers) {
  TempDir tmp;
  const std::string site = tmp.path() + "/site";
  std::filesystem::create_directory(site);
  std::filesystem::copy_file(fixture_path("pages/media.html"), site + "/media.html");
  std::ofstream(site + "/tone.wav", std::ios::binary) << tone_wav();
  ASSERT_TRUE(make_green_webm(site + "/green.webm")) << "gst-launch-1.0 could not make the video";

  HostProcess host(options({{"QV_HTML_URL", "file://" + site + "/media.html"},
                            {"QV_HTML_SIZE", "128x96"},
                            {"QV_HTML_FPS", "10"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg video playing"));
  ASSERT_TRUE(wait_for_err(host, "qv-msg audio playing"));
  // Its clock moves on a loaded machine too, only later.
  ASSERT_TRUE(wait_for_err(host, "qv-msg audio advanced"));
  host.write_stdin("play\nexec console.log('qv-msg still here')\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg still here"));
  // Nothing stopped either: the page's own answer says so.
  EXPECT_NE(host.err().find("qv-msg playing true true true\n"), std::string::npos) << host.err();
  // The video's pictures arrive.
  ASSERT_TRUE(host.wait_for_out(&shows_the_green_video)) << "no frame shows the video";
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_EQ(host.err().find("error"), std::string::npos) << host.err();
  const std::vector<Frame> frames = frames_of(host.out());
  ASSERT_FALSE(frames.empty());
  // Outside the video the page stays transparent.
  EXPECT_EQ(frames.back().at(100, 80), (std::array<int, 4>{0, 0, 0, 0}));
}

// A second of a ball bouncing over a gradient, 80x60 at 25 fps, VP8 in WebM, made by the
// machine's GStreamer: every picture of it differs from the one before.
bool make_ball_webm(const std::string& path) {
  const std::string command =
      "gst-launch-1.0 -q videotestsrc num-buffers=25 pattern=ball ! "
      "video/x-raw,width=80,height=60,framerate=25/1 ! vp8enc ! webmmux ! filesink location='" +
      path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && path_exists(path);
}

// The video's corner of a frame.
std::vector<int> video_corner(const Frame& frame) {
  std::vector<int> corner;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const auto px = frame.at(x, y);
      corner.insert(corner.end(), px.begin(), px.end());
    }
  }
  return corner;
}

// A looping video plays on for as long as the host runs: WebKit's web process once died within
// seconds of a video's first picture (its fallback video sink, used without GStreamer's GL
// plugin, handed its compositor freed samples). Several runs of five loops each; the renderer
// lives through them all, and the pictures keep changing to the end.
TEST_P(Browser, ALoopingVideoPlaysOnAndKeepsChanging) {
  TempDir tmp;
  const std::string site = tmp.path() + "/site";
  std::filesystem::create_directory(site);
  std::filesystem::copy_file(fixture_path("pages/looping_video.html"), site + "/video.html");
  ASSERT_TRUE(make_ball_webm(site + "/ball.webm")) << "gst-launch-1.0 could not make the video";
  for (int run = 0; run < 3; ++run) {
    HostProcess host(options({{"QV_HTML_URL", "file://" + site + "/video.html?src=ball.webm"},
                              {"QV_HTML_SIZE", "160x120"},
                              {"QV_HTML_FPS", "25"},
                              {"TMPDIR", tmp.path()}}));
    ASSERT_TRUE(wait_for_err(host, "qv-msg video playing")) << host.err();
    ASSERT_TRUE(wait_for_err(host, "qv-msg video looped 1")) << host.err();
    const size_t frames_then = parse_frames(host.out()).frames.size();
    ASSERT_TRUE(wait_for_err(host, "qv-msg video looped 5")) << "run " << run << ": " << host.err();
    // Whatever is painted from here on, up to a command's answer, is also from a video that plays.
    host.write_stdin("exec console.log('qv-msg still here')\n");
    ASSERT_TRUE(wait_for_err(host, "qv-msg still here")) << "run " << run << ": " << host.err();
    host.close_stdin();
    expect_clean_end(host, tmp.path());
    EXPECT_EQ(host.err().find("renderer ended"), std::string::npos)
        << "run " << run << ": " << host.err();
    const std::vector<Frame> frames = frames_of(host.out());
    ASSERT_GT(frames.size(), frames_then + 50) << "run " << run << ": four seconds of pictures";
    std::set<std::vector<int>> pictures;
    for (size_t i = frames.size() - 25; i < frames.size(); ++i)
      pictures.insert(video_corner(frames[i]));
    EXPECT_GE(pictures.size(), 10u) << "run " << run << ": the last second's pictures stood still";
  }
}

// An image that fails (404) only after `delay`: the page that asks for it keeps loading so long.
support::TestHttpServer slow_image_server(std::chrono::milliseconds delay) {
  return support::TestHttpServer(
      {{.path = "/slow.png", .status = 404, .type = "text/plain", .delay = delay}});
}

// A play sent while the page still loads waits for the page's own load: for its slow image to
// fail, and never for a child frame that finishes loading meanwhile.
TEST_P(Browser, APageThatKeepsLoadingHoldsCommandsUntilItStops) {
  struct Case {
    const char* page;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"commands.html", {"qv-msg ready", "qv-msg play 0 complete"}},
      // Child frames start and finish loading while the page itself still loads.
      {"subframe.html", {"qv-msg ready", "qv-msg loaded", "qv-msg play complete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TempDir tmp;
    support::TestHttpServer slow = slow_image_server(3s);
    ASSERT_TRUE(slow.ok());
    const std::string url = page_url(c.page, "?slow=" + slow.url("/slow.png"));
    HostProcess host(
        options({{"QV_HTML_URL", url}, {"QV_HTML_SIZE", "64x64"}, {"TMPDIR", tmp.path()}}));
    ASSERT_TRUE(wait_for_err(host, "qv-msg ready"));
    const auto sent = std::chrono::steady_clock::now();
    host.write_stdin("play\n");
    ASSERT_TRUE(wait_for_err(host, "qv-msg play"));
    const auto waited = std::chrono::steady_clock::now() - sent;
    host.close_stdin();
    expect_clean_end(host, tmp.path());
    EXPECT_THAT(lines_of(host.err()), ElementsAreArray(c.lines));
    EXPECT_GT(waited, 1500ms);
  }
}

TEST_P(Browser, OgrafGraphicLoadsAtTheHostsSizeAndRunsActionsInOrder) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_OGRAF_DIR", fixture_path("ograf/test-graphic")},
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
  const std::vector<Frame> frames = frames_of(host.out());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width, 320);
  EXPECT_EQ(frames.back().height, 180);
  const auto green = frames.back().at(50, 50);
  EXPECT_EQ(green[1], 255);
  EXPECT_EQ(green[3], 255);
}

TEST_P(Browser, OgrafWithoutMainKeepsRunningSilently) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_OGRAF_DIR", fixture_path("ograf/test-graphic")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"TMPDIR", tmp.path()}}));
  host.write_stdin("play\nupdate {}\n");
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(host.running());
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_EQ(host.err(), "");
}

TEST_P(Browser, ClosingStandardOutputEndsTheHostAndTheBrowser) {
  TempDir tmp;
  HostOptions host_options = options({{"QV_HTML_URL", page_url("boxes.html")},
                                      {"QV_HTML_SIZE", "320x240"},
                                      {"TMPDIR", tmp.path()}});
  host_options.read_stdout = false;
  HostProcess host(std::move(host_options));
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

// How long the host takes from the end of its input to its exit, with the page idle or spinning
// in a busy loop.
std::chrono::milliseconds close_time(const HostOptions& host_options, bool spin) {
  HostProcess host(host_options);
  EXPECT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  if (spin) {
    host.write_stdin("exec setTimeout(() => { console.log('qv-msg spinning'); for (;;) {} }, 0)\n");
    EXPECT_TRUE(wait_for_err(host, "qv-msg spinning"));
  }
  const auto start = std::chrono::steady_clock::now();
  host.close_stdin();
  const auto status = host.wait(30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  return took;
}

// A page stuck in a busy loop holds the close no longer than an idle page does (the figures for
// a quiet machine are in bench/). Both are measured here, side by side, so that a loaded machine
// slows both.
TEST_P(Browser, AHungPageDoesNotDelayTheClose) {
  TempDir tmp;
  const HostOptions host_options = options(
      {{"QV_HTML_URL", page_url("boxes.html")}, {"QV_HTML_SIZE", "64x64"}, {"TMPDIR", tmp.path()}});
  const auto idle = close_time(host_options, false);
  const auto hung = close_time(host_options, true);
  EXPECT_LT(hung, idle + 700ms) << "idle " << idle.count() << " ms, hung " << hung.count() << " ms";
}

// A page that goes to a server answering only after 8 s keeps its old document meanwhile, which
// answers as ever: no "page not responding" while the navigation waits (Chromium's browser holds
// the engine's questions until the new document commits, and once said so at 5 s).
TEST_P(Browser, ASlowNavigationIsNoPageNotResponding) {
  support::TestHttpServer server({{.path = "/slow.html",
                                   .status = 200,
                                   .type = "text/html; charset=utf-8",
                                   .body = "<script>console.log('qv-msg arrived')</script>",
                                   .delay = 8s}});
  ASSERT_TRUE(server.ok());
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("boxes.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  host.write_stdin("exec location.href = '" + server.url("/slow.html") + "'\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg arrived")) << host.err();
  host.write_stdin("exec console.log('qv-msg after')\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg after"));
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_EQ(host.err().find("not responding"), std::string::npos) << host.err();
}

// A page caught in a script for a while: the parent hears once that it does not respond and once
// that it responds again, the page is not ended and takes commands after. A second hang, for
// good this time, is told again, and the end of the input still ends the host in order.
TEST_P(Browser, AHungPageIsToldOnceAndSoIsItsRecovery) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("boxes.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  host.write_stdin(
      "exec setTimeout(() => { console.log('qv-msg spinning'); const end = performance.now() + "
      "12000; while (performance.now() < end) {} }, 0)\n");
  ASSERT_TRUE(host.wait_for_err("qv-html-host: page not responding", 60s)) << host.err();
  ASSERT_TRUE(host.wait_for_err("qv-html-host: page responding again", 60s)) << host.err();
  host.write_stdin("exec console.log('qv-msg after')\n");
  ASSERT_TRUE(host.wait_for_err("qv-msg after"));
  host.write_stdin("exec setTimeout(() => { for (;;) {} }, 0)\n");
  const auto told_twice = [&] {
    const std::string err = host.err();
    const size_t first = err.find("qv-html-host: page not responding");
    return first != std::string::npos &&
           err.find("qv-html-host: page not responding", first + 1) != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!told_twice() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(told_twice()) << host.err();
  host.close_stdin();
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value() && WIFEXITED(*status)) << host.err();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_THAT(
      lines_of(host.err()),
      ElementsAre("qv-msg boxes ready", "qv-msg spinning", "qv-html-host: page not responding",
                  "qv-html-host: page responding again", "qv-msg after",
                  "qv-html-host: page not responding"));
}

// The processes that render a host's page: they, not the host, are what a crash takes down.
std::vector<pid_t> renderers_of(pid_t host, bool webkit) {
  std::vector<pid_t> found;
  for (const support::ProcInfo& p : support::descendants_of(host)) {
    if (p.state == 'Z') continue;
    const bool renderer =
        webkit ? p.name == "WPEWebProcess"
               : support::proc_cmdline(p.pid).find("--type=renderer") != std::string::npos;
    if (renderer) found.push_back(p.pid);
  }
  return found;
}

bool all_ended(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    const support::ProcInfo info = support::proc_info(pid);
    if (info.pid != 0 && info.state != 'Z') return false;
  }
  return true;
}

TEST_P(Browser, KillingTheHostTakesItsBrowserProcessesWithinTwoSeconds) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("boxes.html")},
                            {"QV_HTML_SIZE", "320x240"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  std::vector<pid_t> below;
  for (const support::ProcInfo& p : support::descendants_of(host.pid())) {
    if (p.state != 'Z') below.push_back(p.pid);
  }
  ASSERT_FALSE(below.empty());
  ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
  const auto status = host.wait(10s);
  ASSERT_TRUE(status.has_value());
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!all_ended(below) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(all_ended(below)) << "a browser process outlived its killed host by 2 s";
}

// A page whose renderer is killed can never paint or answer again: the host says so in one line
// and ends in order with status 1, without waiting for its input to close.
TEST_P(Browser, APageWhoseRendererIsKilledEndsTheHostInOrderWithStatusOne) {
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("commands.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg ready"));
  const std::vector<pid_t> renderers = renderers_of(host.pid(), webkit());
  ASSERT_FALSE(renderers.empty());
  for (const pid_t pid : renderers) ::kill(pid, SIGKILL);
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the host went on without its renderer";
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const std::string profile = tmp.path() + "/qv-html-" + std::to_string(host.pid());
  EXPECT_FALSE(path_exists(profile));
  EXPECT_THAT(processes_of_profile(profile), ::testing::IsEmpty())
      << "a browser process outlived its host";
  const std::vector<std::string> lines = lines_of(host.err());
  ASSERT_EQ(lines.size(), 2u) << host.err();
  EXPECT_EQ(lines[0], "qv-msg ready");
  EXPECT_THAT(lines[1], ::testing::StartsWith("qv-html-host: page renderer ended"));
  frames_of(host.out());
}

// What a directory holds, as paths relative to it.
std::vector<std::string> contents_of(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    found.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  return found;
}

// A page loaded over the network, on a GNOME desktop: GLib's proxy settings are read through
// dconf, which keeps its file in the user's runtime directory.
TEST_P(Browser, NothingOfTheBrowserLandsInHomeOrTheUserDirectories) {
  TempDir tmp;
  const std::string dirs[] = {"home", "cache", "data", "config", "runtime", "tmp"};
  for (const std::string& dir : dirs) std::filesystem::create_directory(tmp.path() + "/" + dir);
  support::TestHttpServer server(std::vector<support::TestHttpServer::Route>{
      {.path = "/", .body = "<script>console.log('qv-msg served')</script>"}});
  ASSERT_TRUE(server.ok());
  HostProcess host(options({{"QV_HTML_URL", server.url("/")},
                            {"QV_HTML_SIZE", "320x240"},
                            {"HOME", tmp.path() + "/home"},
                            {"XDG_CACHE_HOME", tmp.path() + "/cache"},
                            {"XDG_DATA_HOME", tmp.path() + "/data"},
                            {"XDG_CONFIG_HOME", tmp.path() + "/config"},
                            {"XDG_RUNTIME_DIR", tmp.path() + "/runtime"},
                            {"XDG_CURRENT_DESKTOP", "GNOME"},
                            {"TMPDIR", tmp.path() + "/tmp"}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg served"));
  std::this_thread::sleep_for(500ms);
  host.close_stdin();
  expect_clean_end(host, tmp.path() + "/tmp");
  // WebKit keeps Mesa's compiled shaders from host to host, in a directory of the user's alone
  // in the temporary directory, and nothing else.
  const std::string shader_cache = "qv-webkit-shader-cache-" + std::to_string(::geteuid());
  for (const std::string& dir : dirs) {
    std::vector<std::string> left = contents_of(tmp.path() + "/" + dir);
    if (dir == "tmp" && webkit()) {
      std::erase_if(left, [&](const std::string& entry) {
        return entry == shader_cache || entry.starts_with(shader_cache + "/mesa_shader_cache");
      });
      struct stat st {};
      ASSERT_EQ(::lstat((tmp.path() + "/tmp/" + shader_cache).c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_THAT(left, ::testing::IsEmpty()) << dir;
  }
}

// Where each of a process's descriptors leads.
std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    targets.push_back(std::filesystem::read_symlink(entry.path(), unreadable).string());
  }
  return targets;
}

// The browser's processes get none of what the host's parent left open by mistake, and none of
// WebKit's inspector or debug variables, which would open the page to every local user.
TEST_P(Browser, BrowserProcessesInheritNoStrayDescriptorAndNoDebugVariable) {
  TempDir tmp;
  const std::string marker = tmp.path() + "/left-open";
  std::ofstream(marker) << "x";
  const int stray = ::open(marker.c_str(), O_RDONLY);  // inheritable on purpose
  ASSERT_GE(stray, 0);
  HostProcess host(options({{"QV_HTML_URL", page_url("boxes.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9"},
                            {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9"},
                            {"WEBKIT_DEBUG", "all"},
                            {"TMPDIR", tmp.path()}}));
  ::close(stray);
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready"));
  const std::vector<support::ProcInfo> below = support::descendants_of(host.pid());
  ASSERT_FALSE(below.empty());
  for (const support::ProcInfo& p : below) {
    if (p.state == 'Z') continue;
    EXPECT_THAT(descriptor_targets(p.pid), ::testing::Not(::testing::Contains(marker)))
        << p.name << " holds the parent's descriptor";
    if (!webkit()) continue;  // the variables mean nothing to Chromium
    const std::string environ =
        support::read_proc_file("/proc/" + std::to_string(p.pid) + "/environ");
    EXPECT_EQ(environ.find("WEBKIT_INSPECTOR"), std::string::npos) << p.name;
    EXPECT_EQ(environ.find("WEBKIT_DEBUG"), std::string::npos) << p.name;
  }
  host.close_stdin();
  expect_clean_end(host, tmp.path());
}

// The WebKit engine and its child hook copied into `dir`, as an install there: the engine's path.
std::string install_webkit_engine(const std::string& dir) {
  std::filesystem::create_directory(dir);
  for (const char* name : {"libqv-engine-webkit.so", "libqv-webkit-child-hook.so"}) {
    std::filesystem::copy_file(test_bin(name), dir + "/" + name);
  }
  return dir + "/libqv-engine-webkit.so";
}

// The engine works from wherever it is installed, a path with a space and a colon included: its
// processes start, keep nothing of the host's streams, and end with it.
TEST_P(Browser, EngineInstalledUnderAPathWithASpaceAndAColonWorks) {
  if (!webkit()) GTEST_SKIP() << "only WebKit preloads a library into its processes";
  TempDir tmp;
  const std::string engine = install_webkit_engine(tmp.path() + "/engine dir:v2");
  HostOptions host_options = options(
      {{"QV_HTML_URL", page_url("boxes.html")}, {"QV_HTML_SIZE", "64x64"}, {"TMPDIR", tmp.path()}});
  host_options.engine = engine;
  HostProcess host(std::move(host_options));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready")) << host.err();
  for (const support::ProcInfo& p : support::descendants_of(host.pid())) {
    if (p.state == 'Z') continue;
    for (int fd = 0; fd <= 2; ++fd) {
      const std::string target = std::filesystem::read_symlink("/proc/" + std::to_string(p.pid) +
                                                               "/fd/" + std::to_string(fd))
                                     .string();
      EXPECT_EQ(target, "/dev/null") << p.name << " fd " << fd;
    }
  }
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_EQ(host.err(), "qv-msg boxes ready\n");
}

// With no path the loader can take (the profile's holds a space too), the host refuses to start
// and says why, instead of half-working.
TEST_P(Browser, EngineThatCannotPreloadItsHookRefusesToStart) {
  if (!webkit()) GTEST_SKIP() << "only WebKit preloads a library into its processes";
  TempDir tmp;
  const std::string engine = install_webkit_engine(tmp.path() + "/engine dir");
  const std::string temp = tmp.path() + "/temp dir";
  std::filesystem::create_directory(temp);
  HostOptions host_options = options(
      {{"QV_HTML_URL", page_url("boxes.html")}, {"QV_HTML_SIZE", "64x64"}, {"TMPDIR", temp}});
  host_options.engine = engine;
  HostProcess host(std::move(host_options));
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  // The line a parent matches, then the engine's reason on a line of its own.
  EXPECT_THAT(
      lines_of(host.err()),
      ElementsAre("qv-html-host: CEF failed to initialise",
                  ::testing::AllOf(::testing::StartsWith("qv-html-host: WebKit cannot start: "),
                                   ::testing::HasSubstr("space or a colon"))))
      << host.err();
}

// A Chromium engine that cannot start its browser says why, after the line a parent matches.
TEST_P(Browser, AnEngineThatCannotStartSaysWhy) {
  if (webkit()) GTEST_SKIP() << "WebKit's reason has a test of its own";
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("boxes.html")},
                            {"QV_HTML_SIZE", "64x64"},
                            {"QV_HTML_CHROMIUM", tmp.path() + "/no-such-shell"},
                            {"TMPDIR", tmp.path()}}));
  const auto status = host.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_THAT(
      lines_of(host.err()),
      ElementsAre("qv-html-host: CEF failed to initialise",
                  ::testing::AllOf(::testing::StartsWith("qv-html-host: Chromium cannot start: "),
                                   ::testing::HasSubstr("no-such-shell"))))
      << host.err();
}

// Whether bubblewrap can make WebKit's sandbox on this machine: the same trial the engine runs.
bool bubblewrap_runs() {
  if (::access("/usr/bin/bwrap", X_OK) != 0 || ::access("/usr/bin/xdg-dbus-proxy", X_OK) != 0) {
    return false;
  }
  return std::system(
             "/usr/bin/bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid "
             "--unshare-ipc --unshare-uts --unshare-user-try --die-with-parent true "
             ">/dev/null 2>&1") == 0;
}

// Where the system allows it, the page's web process runs in WebKit's sandbox (bubblewrap in
// namespaces of its own), and pages, media, commands and the console work there as outside.
TEST_P(Browser, TheWebProcessRunsInWebKitsSandboxWhereTheSystemAllowsIt) {
  if (!webkit()) GTEST_SKIP() << "Chromium's sandbox has a test of its own";
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot make its namespaces here";
  TempDir tmp;
  const std::string site = tmp.path() + "/site";
  std::filesystem::create_directory(site);
  std::filesystem::copy_file(fixture_path("pages/media.html"), site + "/media.html");
  std::ofstream(site + "/tone.wav", std::ios::binary) << tone_wav();
  ASSERT_TRUE(make_green_webm(site + "/green.webm"));
  HostProcess host(options({{"QV_HTML_URL", "file://" + site + "/media.html"},
                            {"QV_HTML_SIZE", "128x96"},
                            {"QV_HTML_FPS", "10"},
                            {"TMPDIR", tmp.path()},
                            {"LD_PRELOAD", test_bin("libqv-outside-container-shim.so")}}));
  ASSERT_TRUE(wait_for_err(host, "qv-msg video playing")) << host.err();
  const std::vector<pid_t> renderers = renderers_of(host.pid(), true);
  ASSERT_EQ(renderers.size(), 1u);
  EXPECT_EQ(support::proc_info(support::proc_info(renderers[0]).parent).name, "bwrap")
      << "the web process is not in the sandbox";
  EXPECT_NE(support::proc_info(renderers[0]).parent, host.pid());
  host.write_stdin("exec console.log('qv-msg sandboxed', 1 + 1)\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg sandboxed 2"));
  ASSERT_TRUE(host.wait_for_out(&shows_the_green_video)) << "no frame shows the video";
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  for (const std::string& line : lines_of(host.err())) {
    EXPECT_THAT(line, ::testing::StartsWith("qv-msg ")) << "standard error carries only the page's";
  }
}

// The CPUs a thread may run on, as /proc says ("4-5").
std::string cpus_of(pid_t pid, const std::string& tid) {
  const std::string status =
      support::read_proc_file("/proc/" + std::to_string(pid) + "/task/" + tid + "/status");
  const size_t at = status.find("Cpus_allowed_list:");
  if (at == std::string::npos) return {};
  const size_t start = status.find_first_not_of(" \t", at + 18);
  return status.substr(start, status.find('\n', start) - start);
}

// A host pinned to some CPUs (as a playout server pins each channel) keeps every process and
// thread of its engine on them, also while a page draws with WebGL (Chromium's SwiftShader once
// set its threads' affinity to CPUs 0, 1, ... of its own accord). Pinned to the last two CPUs the
// test may use, so that a thread that picks the first ones shows (on a machine of two CPUs the
// pin holds them all, and the check only says that nothing widens it).
TEST_P(Browser, EveryThreadOfThePinnedHostsEngineStaysOnItsCpus) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<size_t> usable;
  for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) usable.push_back(cpu);
  }
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  for (size_t i = usable.size() >= 2 ? usable.size() - 2 : 0; i < usable.size(); ++i) {
    CPU_SET(usable[i], &pinned);
  }
  std::string expected;
  for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &pinned)) continue;
    // As /proc writes a set: ranges of consecutive CPUs.
    size_t last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &pinned)) ++last;
    if (!expected.empty()) expected += ",";
    expected += std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
    cpu = last;
  }
  // The host inherits the test's CPUs at its start; the test gets its own back at once.
  ASSERT_EQ(::sched_setaffinity(0, sizeof pinned, &pinned), 0);
  TempDir tmp;
  HostProcess host(options({{"QV_HTML_URL", page_url("webgl.html")},
                            {"QV_HTML_SIZE", "128x72"},
                            {"TMPDIR", tmp.path()}}));
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  ASSERT_TRUE(wait_for_err(host, "qv-msg webgl")) << host.err();
  // Frames drawn with WebGL for a while, so that the GPU process's threads have started.
  const size_t drawn = parse_frames(host.out()).frames.size();
  ASSERT_TRUE(host.wait_for_out(
      [&](const std::string& out) { return parse_frames(out).frames.size() >= drawn + 20; }));
  int threads = 0;
  std::vector<pid_t> processes = {host.pid()};
  for (const support::ProcInfo& p : support::descendants_of(host.pid())) processes.push_back(p.pid);
  for (const pid_t pid : processes) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      const std::string tid = entry.path().filename().string();
      const std::string cpus = cpus_of(pid, tid);
      if (cpus.empty()) continue;  // gone meanwhile
      ++threads;
      const std::string name =
          support::read_proc_file("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
      EXPECT_EQ(cpus, expected) << "process " << pid << " thread " << tid << " " << name;
    }
  }
  EXPECT_GT(threads, 10) << "the engine's threads were found";
  host.close_stdin();
  expect_clean_end(host, tmp.path());
}

// Run by a user other than root, where Chromium's own sandbox can start, the engine keeps it:
// each renderer runs under a seccomp filter in a user namespace of its own, and the page, its
// commands and the ordered end work there as outside.
// Whether `user` can run the built host and its engine here and make a user namespace (what
// Chromium's sandbox needs without its setuid helper): a child becomes the user and tries.
bool user_can_run_a_sandboxed_host(const passwd& user, const std::vector<std::string>& files) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) {
      ::_exit(1);
    }
    for (const std::string& file : files) {
      if (::access(file.c_str(), R_OK) != 0) ::_exit(1);
    }
    ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_P(Browser, ChromiumRunByAnotherUserSandboxesItsRenderers) {
  if (webkit()) GTEST_SKIP() << "WebKit's sandbox has a test of its own";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  if (!user_can_run_a_sandboxed_host(*nobody,
                                     {test_bin("qv-html-host"), test_bin(GetParam().library),
                                      fixture_path("pages/boxes.html")})) {
    GTEST_SKIP() << "nobody cannot read the build or make a user namespace here";
  }
  TempDir tmp;
  ASSERT_EQ(::chown(tmp.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  HostOptions host_options = options(
      {{"QV_HTML_URL", page_url("boxes.html")}, {"QV_HTML_SIZE", "64x64"}, {"TMPDIR", tmp.path()}});
  host_options.run_as = support::RunAs{nobody->pw_uid, nobody->pw_gid};
  HostProcess host(std::move(host_options));
  ASSERT_TRUE(wait_for_err(host, "qv-msg boxes ready")) << host.err();
  const std::vector<pid_t> renderers = renderers_of(host.pid(), false);
  ASSERT_FALSE(renderers.empty());
  const auto user_namespace = [](pid_t pid) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/user").string();
  };
  for (const pid_t pid : renderers) {
    EXPECT_EQ(support::proc_status_field(pid, "Seccomp"), 2) << "no seccomp filter on " << pid;
    EXPECT_NE(user_namespace(pid), user_namespace(host.pid())) << "no namespace of its own";
    EXPECT_EQ(support::proc_cmdline(pid).find("--no-sandbox"), std::string::npos);
  }
  host.write_stdin("exec console.log('qv-msg sandboxed', 1 + 1)\n");
  ASSERT_TRUE(wait_for_err(host, "qv-msg sandboxed 2"));
  host.close_stdin();
  expect_clean_end(host, tmp.path());
  EXPECT_FALSE(frames_of(host.out()).empty());
}

}  // namespace
}  // namespace qv::testing
