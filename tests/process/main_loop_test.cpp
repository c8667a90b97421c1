// The main loop and the shutdown as a whole process: commands in order, the load hold, both stop
// conditions, the shutdown sequence and the profile directory.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_stream.h"
#include "host_process.h"

namespace qv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Executed {
  long at_ms;
  std::string code;
};

std::vector<Executed> executed(const std::vector<std::string>& events) {
  std::vector<Executed> out;
  for (const auto& e : events_with(events, "execute_java_script ")) {
    const size_t code = e.find(" code=");
    out.push_back({std::stol(e.substr(e.find("at=") + 3)), e.substr(code + 6)});
    EXPECT_NE(e.find(" line=0 url= code="), std::string::npos) << e;
  }
  return out;
}

std::vector<std::string> codes(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& x : executed(events)) out.push_back(x.code);
  return out;
}

void expect_clean_exit(HostProcess& host,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto status = host.wait(timeout);
  ASSERT_TRUE(status.has_value()) << "the host did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(MainLoop, CommandsRunInArrivalOrder) {
  HostProcess host({});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  host.write_stdin(
      "play\nstop now\r\nnext\nupdate {\"a\": \"x\\\\y\"}\n\nPLAY\ncustom  go  1 2 \n"
      "bogus\nexec   window.x = 1\nupdate   spaced\nexec\n");
  host.close_stdin();
  expect_clean_exit(host);
  EXPECT_THAT(
      codes(host.events()),
      ElementsAre("if (typeof window.play === 'function') window.play();",
                  "if (typeof window.stop === 'function') window.stop();",
                  "if (typeof window.next === 'function') window.next();",
                  // The event record writes each backslash as \x5c.
                  R"(if (typeof window.update === 'function') window.update("{\x5c"a\x5c": )"
                  R"(\x5c"x\x5c\x5c\x5c\x5cy\x5c"}");)",
                  "if (typeof window.custom === 'function') window.custom(\"go\", \"1 2\");",
                  "  window.x = 1",
                  "if (typeof window.update === 'function') window.update(\"  spaced\");", ""));
}

TEST(MainLoop, LinesWaitWhileThePageLoadsAndRunWhenItStops) {
  HostProcess host({.script = "loading 0 800\n"});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  host.write_stdin("play\nexec 1\nexec 2\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  host.close_stdin();
  expect_clean_exit(host);
  const auto runs = executed(host.events());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].code, "1");
  EXPECT_EQ(runs[2].code, "2");
  for (const auto& r : runs) {
    EXPECT_GE(r.at_ms, 800);
    EXPECT_LT(r.at_ms, 1400);
  }
}

TEST(MainLoop, TheHoldEndsAfterTenSecondsAndNeverReturns) {
  // Loading forever: the first line waits for the ten seconds; a later one runs at once, and so
  // does one sent while the page "starts loading again".
  HostProcess host({.script = "loading 0 forever\n"});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  host.write_stdin("exec early\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(11'000));
  host.write_stdin("exec late\n");
  ASSERT_TRUE(host.wait_for_event("execute_java_script", std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  host.close_stdin();
  expect_clean_exit(host);
  const auto runs = executed(host.events());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].code, "early");
  EXPECT_GE(runs[0].at_ms, 10'000);
  EXPECT_LT(runs[0].at_ms, 10'900);
  EXPECT_EQ(runs[1].code, "late");
  EXPECT_GE(runs[1].at_ms, 11'000);
  EXPECT_LT(runs[1].at_ms, 12'000);
}

// Lines read before the input ended are not dropped: they still wait for the page's load, but
// only a few seconds past the end, and then run; the host then ends in order.
TEST(MainLoop, ALineStillHeldWhenInputEndsRunsWithinAFewSeconds) {
  HostProcess host({.script = "loading 0 forever\n"});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  host.write_stdin("play\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  host.close_stdin();
  expect_clean_exit(host);
  const auto runs = executed(host.events());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].code, "if (typeof window.play === 'function') window.play();");
  EXPECT_GE(runs[0].at_ms, 3'000) << "it waited for the load as long as the end allows";
  EXPECT_LT(runs[0].at_ms, 10'000) << "and not for the whole hold";
}

TEST(Shutdown, InputClosedAtOnceClosesPumpsShutsDownAndRemovesTheProfile) {
  TempDir tmp;
  HostProcess host({.env = {{"TMPDIR", tmp.path()}}});
  host.close_stdin();
  expect_clean_exit(host);
  const auto events = host.events();
  // From the close on, exactly this: 50 pumps, then the engine shutdown.
  auto close = std::find(events.begin(), events.end(), "close_browser force=1");
  ASSERT_NE(close, events.end());
  std::vector<std::string> after(close + 1, events.end());
  ASSERT_GE(after.size(), 51u);
  EXPECT_THAT(std::vector<std::string>(after.begin(), after.begin() + 50),
              ElementsAreArray(std::vector<std::string>(50, "pump")));
  EXPECT_EQ(after[50], "shutdown pumps_after_close=50");
  // The profile outlives the engine's shutdown and goes only after it.
  EXPECT_THAT(events_with(events, "shutdown profile_present"),
              ElementsAre("shutdown profile_present=1"));
  EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
  // The link inside the profile was removed, its target kept.
  EXPECT_TRUE(path_exists("/etc/hostname"));
  EXPECT_EQ(host.out(), "");
  EXPECT_EQ(host.err(), "");
}

TEST(Shutdown, WithoutAHostTheCloseIsSkippedButTheRestFollows) {
  TempDir tmp;
  HostProcess host({.script = "no_host\n", .env = {{"TMPDIR", tmp.path()}}});
  host.close_stdin();
  expect_clean_exit(host);
  const auto events = host.events();
  EXPECT_TRUE(events_with(events, "close_browser").empty());
  EXPECT_EQ(events_with(events, "shutdown pumps_after_close").size(), 1u);
  EXPECT_THAT(events_with(events, "shutdown profile_present"),
              ElementsAre("shutdown profile_present=1"));
  EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
}

TEST(MainLoop, WithoutAMainFrameCommandsAreDropped) {
  HostProcess host({.script = "no_main_frame\n"});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  host.write_stdin("play\nexec 1\n");
  host.close_stdin();
  expect_clean_exit(host);
  EXPECT_TRUE(executed(host.events()).empty());
  EXPECT_THAT(events_with(host.events(), "shutdown outstanding"),
              ElementsAre("shutdown outstanding frames=0 hosts=0 browsers=1"));
}

TEST(Shutdown, ParentClosingStandardOutputEndsTheHostInOrder) {
  TempDir tmp;
  HostProcess host(
      {.script = "paint_flood 256 256 0\n", .env = {{"TMPDIR", tmp.path()}}, .read_stdout = false});
  // Read a few records' worth, then go away.
  std::string got(3 * (12 + 256 * 256 * 4), '\0');
  size_t have = 0;
  while (have < got.size()) {
    const ssize_t n = read(host.stdout_fd(), got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got.substr(0, 12), std::string("QVF1\0\1\0\0\0\1\0\0", 12));
  host.close_stdout();
  expect_clean_exit(host, std::chrono::seconds(30));
  const auto events = host.events();
  EXPECT_EQ(events_with(events, "close_browser force=1").size(), 1u);
  EXPECT_EQ(events_with(events, "shutdown pumps_after_close=50").size(), 1u);
  EXPECT_THAT(events_with(events, "shutdown profile_present"),
              ElementsAre("shutdown profile_present=1"));
  EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
  EXPECT_EQ(host.err(), "");
}

// A page whose renderer ends says so in one line, ends in order (the same close, pumps, engine
// shutdown and profile removal as any end) and exits with status 1, whatever input is still
// open and whatever commands were still to come.
TEST(Shutdown, ARendererThatEndsIsReportedAndEndsTheHostInOrderWithStatusOne) {
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"renderer_ended 100 2\n", "qv-html-host: page renderer ended: crashed\n"},
      {"renderer_ended 100 1 signal 9\\nby user\n",
       "qv-html-host: page renderer ended: killed (signal 9 by user)\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    HostProcess host({.script = std::string("paint 0 view 2 2 ff000080\n") + c.script,
                      .env = {{"TMPDIR", tmp.path()}}});
    ASSERT_TRUE(host.wait_for_event("renderer_ended"));
    host.write_stdin("exec after\n");
    const auto status = host.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "the host went on without its renderer";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(host.err(), c.line);
    // The frame painted before the end arrived whole; nothing came after it.
    std::string pixels;
    for (int i = 0; i < 4; ++i) pixels.append("\xff\0\0\x80", 4);
    EXPECT_EQ(host.out(), frame_record(2, 2, pixels));
    const auto events = host.events();
    EXPECT_TRUE(executed(events).empty()) << "a command ran without a renderer";
    EXPECT_EQ(events_with(events, "close_browser force=1").size(), 1u);
    EXPECT_EQ(events_with(events, "shutdown pumps_after_close=50").size(), 1u);
    EXPECT_THAT(events_with(events, "shutdown profile_present"),
                ElementsAre("shutdown profile_present=1"));
    EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
  }
}

// A parent that never reads standard error while the page floods its console: its renderer ends,
// the parent closes input, and the host still ends, in order and with status 1, its own line
// no longer waiting behind console lines that cannot leave.
TEST(Shutdown, ARendererThatEndsWhileNobodyReadsStandardErrorStillEndsTheHost) {
  TempDir tmp;
  std::string script = "paint 0 view 2 2 ff000080\n";
  const std::string text(8000, 'x');
  for (int i = 0; i < 400; ++i)
    script += "console " + std::to_string(i) + " 1 qv-msg " + text + "\n";
  script += "renderer_ended 500 2\n";
  HostProcess host({.script = script, .env = {{"TMPDIR", tmp.path()}}, .read_stderr = false});
  ASSERT_TRUE(host.wait_for_event("renderer_ended"));
  host.close_stdin();
  const auto status = host.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the host did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const auto events = host.events();
  EXPECT_EQ(events_with(events, "close_browser force=1").size(), 1u);
  EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
}

// Standard error read only once the host has ended, lines of 200 kB (three times the pipe): what
// arrives is whole lines, none cut at the end.
TEST(Shutdown, StandardErrorReadOnlyAfterTheEndHoldsWholeLines) {
  TempDir tmp;
  std::string script = "paint 0 view 2 2 ff000080\n";
  const std::string text(200000, 'y');
  for (int i = 0; i < 8; ++i) {
    script += "console " + std::to_string(i) + " 1 qv-msg " + std::to_string(i) + " " + text + "\n";
  }
  HostProcess host({.script = script, .env = {{"TMPDIR", tmp.path()}}, .read_stderr = false});
  ASSERT_TRUE(host.wait_for_event("console_sent 8"));
  host.close_stdin();
  const auto status = host.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the host did not end";
  std::string err;
  char buffer[65536];
  for (ssize_t n; (n = ::read(host.stderr_fd(), buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n') << "the last line was cut after " << err.size() % 200010 << " bytes";
  size_t at = 0;
  while (at < err.size()) {
    const size_t end = err.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(err.data() + at, end - at);
    if (!line.starts_with("qv-html-host: ")) {
      EXPECT_TRUE(line.starts_with("qv-msg ") && line.ends_with(text)) << "a cut line at " << at;
    }
    at = end + 1;
  }
}

TEST(MainLoop, ABurstOfLinesTwiceThePipeRunsCompletelyInOrder) {
  HostProcess host({});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  // Long lines overfill the pipe, so the writer blocks on it while the host reads.
  const std::string padding(60, 'x');
  std::string burst;
  std::vector<std::string> expected;
  for (int i = 0; i < 2'000; ++i) {
    expected.push_back(std::to_string(i) + " " + padding);
    burst += "exec " + expected.back() + "\n";
  }
  ASSERT_GT(burst.size(), 2u * 65536u);
  host.write_stdin(burst);
  host.close_stdin();
  expect_clean_exit(host, std::chrono::seconds(120));
  EXPECT_THAT(codes(host.events()), ElementsAreArray(expected));
}

// A parent whose event loop set the non-blocking flag on its pipes (on both ends, as pipe2 with
// O_NONBLOCK does): an empty input is no end, a full output no failure. Every command runs in
// order, every frame arrives whole, and the host ends as usual once its input closes.
TEST(Pipes, NonBlockingInputAndOutputLoseNothing) {
  HostProcess host({.script = "paint_flood 640 480 30\n", .nonblocking_pipes = true});
  ASSERT_TRUE(host.wait_for_event("view_rect")) << host.err();
  std::vector<std::string> expected;
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    expected.push_back("window.n = " + std::to_string(i));
    lines += "exec " + expected.back() + "\n";
  }
  host.write_stdin(lines);
  ASSERT_TRUE(host.wait_for_out([](const std::string& out) {
    return out.size() >= 30 * (12 + 640 * 480 * 4);
  })) << host.err();
  host.close_stdin();
  expect_clean_exit(host);
  EXPECT_EQ(host.err(), "");
  EXPECT_THAT(codes(host.events()), ElementsAreArray(expected));
  RecordReader reader;
  reader.feed(host.out());
  EXPECT_FALSE(reader.broken()) << "a record torn at byte " << reader.broken_at();
  EXPECT_EQ(reader.records(), 30u);
  EXPECT_EQ(reader.partial(), 0u);
}

// A process manager's SIGTERM, a terminal's SIGINT or SIGHUP, while frames stream: the host ends
// as the end of its input ends it -- the record being written finished, the browser closed and
// the engine shut down, the profile gone, status 0.
TEST(Shutdown, EachStopSignalEndsTheHostInOrder) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir tmp;
    HostProcess host({.script = "paint_flood 640 480 0\n", .env = {{"TMPDIR", tmp.path()}}});
    ASSERT_TRUE(host.wait_for_out([](const std::string& out) {
      return out.size() > 3 * (12 + 640 * 480 * 4);
    })) << host.err();
    ASSERT_EQ(::kill(host.pid(), signal_number), 0);
    expect_clean_exit(host);
    EXPECT_EQ(host.err(), "");
    const auto events = host.events();
    EXPECT_THAT(events_with(events, "close_browser"), ElementsAre("close_browser force=1"));
    EXPECT_THAT(events_with(events, "shutdown pumps_after_close"),
                ElementsAre("shutdown pumps_after_close=50"));
    EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
    RecordReader reader;
    reader.feed(host.out());
    EXPECT_FALSE(reader.broken()) << "a record torn at byte " << reader.broken_at();
    EXPECT_EQ(reader.partial(), 0u) << "the last record was cut short";
    EXPECT_GE(reader.records(), 3u);
  }
}

// A backlog of commands written at once runs in a few passes, in order, every one of them; the
// pumps between the first command and the last count the passes it took (one a line before).
TEST(MainLoop, ABacklogOfTwentyThousandLinesRunsInAFewPasses) {
  HostProcess host({});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  std::string backlog;
  std::vector<std::string> expected;
  for (int i = 0; i < 20'000; ++i) {
    expected.push_back("n=" + std::to_string(i));
    backlog += "exec " + expected.back() + "\n";
  }
  host.write_stdin(backlog);
  host.close_stdin();
  expect_clean_exit(host, std::chrono::seconds(120));
  const auto events = host.events();
  EXPECT_THAT(codes(events), ElementsAreArray(expected));
  const auto first = std::find_if(events.begin(), events.end(), [](const std::string& e) {
    return e.starts_with("execute_java_script ");
  });
  const auto last = std::find_if(events.rbegin(), events.rend(), [](const std::string& e) {
                      return e.starts_with("execute_java_script ");
                    }).base();
  ASSERT_LT(first, last);
  const auto pumps = std::count(first, last, std::string("pump"));
  // The reader hands lines over as fast as it reads the pipe; a pass takes what has come.
  EXPECT_LT(pumps, 2'000) << "passes to run the backlog";
}

TEST(MainLoop, InvalidUtf8OnInputEndsTheHostInOrder) {
  TempDir tmp;
  HostProcess host({.env = {{"TMPDIR", tmp.path()}}});
  ASSERT_TRUE(host.wait_for_event("view_rect"));
  host.write_stdin("exec before\nexec \xc3\x28 bad\nexec after\n");
  // Standard input stays open: the bad line alone must end the host.
  expect_clean_exit(host, std::chrono::seconds(20));
  EXPECT_THAT(codes(host.events()), ElementsAre("before"));
  EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
}

}  // namespace
}  // namespace qv::testing
