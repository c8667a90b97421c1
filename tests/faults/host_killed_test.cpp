// The host killed with SIGKILL: it gets no chance to shut anything down, so its browser must
// go by itself (the keeper sees the lifeline close) within two seconds, and the profile
// directory it leaves behind must be swept by the next host that starts in the same TMPDIR.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fault_support.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

enum class Moment {
  kStartingUp,       // the browser runs, the page may not have loaded yet
  kRendering,        // frames are arriving
  kBlockedOnOutput,  // nobody reads: the host waits inside a frame write
};

struct Case {
  const char* name;
  Moment moment;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class HostKilled : public ::testing::TestWithParam<Case> {};

TEST_P(HostKilled, NoBrowserProcessOutlivesItAndTheNextHostSweepsItsProfile) {
  const Case& c = GetParam();
  TempDir tmp;
  HostOptions options = chromium_host(page_url("animated.html"), "320x240", 25, tmp.path());
  options.read_stdout = c.moment != Moment::kBlockedOnOutput;
  HostProcess host(std::move(options));
  const std::string profile = profile_of(tmp.path(), host.pid());

  switch (c.moment) {
    case Moment::kStartingUp:
      // The directory too: the sweep below needs something to sweep.
      ASSERT_TRUE(eventually(
          [&] { return !processes_naming(profile).empty() && path_exists(profile); }, 30s));
      break;
    case Moment::kRendering:
      ASSERT_TRUE(host.wait_for_err("qv-msg animated ready"));
      ASSERT_TRUE(eventually(
          [&] {
            RecordReader reader;
            reader.feed(host.out());
            return reader.records() >= 3;
          },
          30s));
      break;
    case Moment::kBlockedOnOutput: {
      // Read until the page runs, then no more.
      RecordReader reader;
      ASSERT_TRUE(eventually(
          [&] {
            return read_for(host.stdout_fd(), reader, 50ms) && reader.records() >= 3 &&
                   host.err().find("qv-msg animated ready") != std::string::npos;
          },
          30s, 0ms));
      ASSERT_TRUE(eventually([&] { return blocked_writing_stdout(host.pid()); }, 30s));
      break;
    }
  }
  // Everything the host started: the keeper and, below it, the browser's processes, which
  // form a process group of their own (led by the main browser process).
  const std::vector<pid_t> started = descendants_of(host.pid());
  const std::vector<pid_t> browser = browser_processes(host.pid());
  ASSERT_FALSE(browser.empty()) << "no browser runs for this host";
  ASSERT_FALSE(processes_naming(profile).empty());
  const pid_t group = getpgid(browser.front());
  const auto left = [&] {
    std::vector<pid_t> all = still_running(started);
    for (pid_t pid : still_running(group_members(group))) all.push_back(pid);
    for (pid_t pid : processes_naming(profile)) all.push_back(pid);
    return all;
  };

  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  const auto status = host.wait(10s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status));

  EXPECT_TRUE(eventually([&] { return left().empty(); }, 2s))
      << left().size() << " processes of the dead host still run";

  // The dead host could not remove its profile directory; the next host's sweep does.
  ASSERT_TRUE(path_exists(profile));
  HostProcess next({.env = {{"TMPDIR", tmp.path()}}});
  next.close_stdin();
  const auto next_status = next.wait(30s);
  ASSERT_TRUE(next_status.has_value());
  ASSERT_TRUE(WIFEXITED(*next_status));
  EXPECT_EQ(WEXITSTATUS(*next_status), 0);
  EXPECT_FALSE(path_exists(profile));
}

INSTANTIATE_TEST_SUITE_P(Moments, HostKilled,
                         ::testing::Values(Case{"StartingUp", Moment::kStartingUp},
                                           Case{"Rendering", Moment::kRendering},
                                           Case{"BlockedOnOutput", Moment::kBlockedOnOutput}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qv::testing
