// The browser killed under a running host: the host keeps running and reading its standard
// input, leaves no zombie among its processes, and when its input ends it shuts down in order
// (status 0, profile removed, no process left) without waiting for a browser that is gone.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fault_support.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

enum class Victims {
  kEveryBrowserProcess,
  kMainBrowserProcess,  // the one without a --type= switch; its helpers are orphaned
  kRenderers,           // the page crashes, the browser lives on
};

struct Case {
  const char* name;
  Victims victims;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string cmdline_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& ch : text) {
    if (ch == '\0') ch = ' ';
  }
  return text;
}

std::vector<pid_t> choose(const std::vector<pid_t>& browser, Victims victims) {
  std::vector<pid_t> chosen;
  for (pid_t pid : browser) {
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

class BrowserKilled : public ::testing::TestWithParam<Case> {};

TEST_P(BrowserKilled, TheHostKeepsRunningAndEndsInOrder) {
  const Case& c = GetParam();
  TempDir tmp;
  HostProcess host(chromium_host(fault_page("animated.html"), "320x240", 25, tmp.path()));
  const std::string profile = profile_of(tmp.path(), host.pid());
  ASSERT_TRUE(wait_for_err(host, "qv-msg animated ready"));
  ASSERT_TRUE(eventually(
      [&] {
        RecordReader reader;
        reader.feed(host.out());
        return reader.records() >= 3;
      },
      30s));

  const std::vector<pid_t> browser = browser_processes(host.pid());
  const std::vector<pid_t> victims = choose(browser, c.victims);
  ASSERT_FALSE(victims.empty()) << "no such browser process";
  for (pid_t pid : victims) kill(pid, SIGKILL);

  // The killed ones are reaped (nothing below the host stays a zombie) and the host goes on.
  EXPECT_TRUE(eventually(
      [&] {
        for (pid_t pid : victims) {
          if (process_state(pid) != 0) return false;
        }
        return zombies_below(host.pid()).empty();
      },
      3s))
      << zombies_below(host.pid()).size() << " zombies below the host";
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(host.running());
  EXPECT_TRUE(zombies_below(host.pid()).empty());

  // Commands still go in; with no page left to run them they change nothing.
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
  RecordReader reader;
  reader.feed(host.out());
  EXPECT_FALSE(reader.broken()) << "at byte " << reader.broken_at();
  EXPECT_EQ(reader.partial(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Victims, BrowserKilled,
                         ::testing::Values(Case{"EveryBrowserProcess",
                                                Victims::kEveryBrowserProcess},
                                           Case{"MainBrowserProcess", Victims::kMainBrowserProcess},
                                           Case{"Renderers", Victims::kRenderers}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qv::testing
