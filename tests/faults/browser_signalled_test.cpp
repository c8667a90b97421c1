// Signals to the browser under a running host, as a user or the kernel might send them: some or
// all of its processes killed, the engine's keeper killed, the whole browser stopped. The host
// leaves no zombie among its processes. A page whose renderer (or whole browser) was killed can
// never paint again: the host says so in one line and ends in order at once (status 1, profile
// removed, no process left). A stopped browser may go on later: the host keeps running and
// reading its standard input, and when its input ends it shuts down in order (status 0) within a
// bounded time, without waiting for a browser that is frozen.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "fault_support.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

enum class Victims {
  kEveryBrowserProcess,
  kMainBrowserProcess,  // the one without a --type= switch; its helpers are orphaned
  kRenderers,           // the page crashes, the browser lives on
  kKeeper,              // the host's own child that parents the browser
};

struct Case {
  const char* name;
  Victims victims;
  int signal;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string cmdline_of(pid_t pid) {
  std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& ch : text) {
    if (ch == '\0') ch = ' ';
  }
  return text;
}

std::vector<pid_t> choose(pid_t host, Victims victims) {
  if (victims == Victims::kKeeper) {
    const std::vector<pid_t> below = browser_processes(host);
    std::vector<pid_t> keeper;
    for (pid_t pid : descendants_of(host)) {
      if (std::find(below.begin(), below.end(), pid) == below.end()) keeper.push_back(pid);
    }
    return keeper;
  }
  std::vector<pid_t> chosen;
  for (pid_t pid : browser_processes(host)) {
    const std::string cmdline = cmdline_of(pid);
    const bool helper = cmdline.find("--type=") != std::string::npos;
    const bool renderer = cmdline.find("--type=renderer") != std::string::npos;
    if (victims == Victims::kEveryBrowserProcess ||
        (victims == Victims::kMainBrowserProcess && !helper) ||
        (victims == Victims::kRenderers && renderer)) {
      chosen.push_back(pid);
    }
  }
  return chosen;
}

std::vector<pid_t> zombies_below(pid_t root) {
  std::vector<pid_t> zombies;
  for (pid_t pid : descendants_of(root)) {
    if (process_state(pid) == 'Z') zombies.push_back(pid);
  }
  return zombies;
}

class BrowserSignalled : public ::testing::TestWithParam<Case> {};

TEST_P(BrowserSignalled, TheHostEndsInOrder) {
  const Case& c = GetParam();
  TempDir tmp;
  HostProcess host(chromium_host(page_url("animated.html"), "320x240", 25, tmp.path()));
  const std::string profile = profile_of(tmp.path(), host.pid());
  ASSERT_TRUE(host.wait_for_err("qv-msg animated ready"));
  ASSERT_TRUE(eventually(
      [&] {
        RecordReader reader;
        reader.feed(host.out());
        return reader.records() >= 3;
      },
      30s));

  const std::vector<pid_t> browser = browser_processes(host.pid());
  const std::vector<pid_t> victims = choose(host.pid(), c.victims);
  ASSERT_FALSE(victims.empty()) << "no such process";
  for (pid_t pid : victims) kill(pid, c.signal);

  if (c.signal == SIGKILL) {
    // The killed ones are reaped: none stays a zombie below the host.
    EXPECT_TRUE(eventually(
        [&] {
          for (pid_t pid : victims) {
            if (process_state(pid) != 0) return false;
          }
          return zombies_below(host.pid()).empty();
        },
        3s))
        << zombies_below(host.pid()).size() << " zombies below the host";
  } else {
    EXPECT_TRUE(eventually(
        [&] {
          for (pid_t pid : victims) {
            if (process_state(pid) != 'T') return false;
          }
          return true;
        },
        3s));
  }
  if (c.victims == Victims::kKeeper) {
    // The browser must not outlive the process it hangs from.
    EXPECT_TRUE(eventually([&] { return still_running(browser).empty(); }, 3s))
        << still_running(browser).size() << " browser processes outlived the keeper";
  }
  const auto expect_whole_records = [&] {
    RecordReader reader;
    reader.feed(host.out());
    EXPECT_FALSE(reader.broken()) << "at byte " << reader.broken_at();
    EXPECT_EQ(reader.partial(), 0u);
  };
  if (c.signal == SIGKILL) {
    const auto status = host.wait(30s);
    ASSERT_TRUE(status.has_value()) << "the host went on without its page";
    ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string err = host.err();
    EXPECT_NE(err.find("\nqv-html-host: page renderer ended"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_FALSE(path_exists(profile));
    EXPECT_TRUE(processes_naming(profile).empty());
    EXPECT_TRUE(still_running(browser).empty());
    expect_whole_records();
    return;
  }

  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(host.running());
  EXPECT_TRUE(zombies_below(host.pid()).empty());

  // Commands still go in, to a page that is frozen.
  for (int i = 0; i < 50; ++i) host.write_stdin("exec console.log('qv-msg after')\nplay\n");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(host.running());

  host.close_stdin();
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the host did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(path_exists(profile));
  EXPECT_TRUE(processes_naming(profile).empty());
  EXPECT_TRUE(still_running(browser).empty());
  expect_whole_records();
}

INSTANTIATE_TEST_SUITE_P(
    Victims, BrowserSignalled,
    ::testing::Values(Case{"EveryBrowserProcessKilled", Victims::kEveryBrowserProcess, SIGKILL},
                      Case{"MainBrowserProcessKilled", Victims::kMainBrowserProcess, SIGKILL},
                      Case{"RenderersKilled", Victims::kRenderers, SIGKILL},
                      Case{"KeeperKilled", Victims::kKeeper, SIGKILL},
                      Case{"EveryBrowserProcessStopped", Victims::kEveryBrowserProcess, SIGSTOP}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qv::testing
