// The two process roles, the engine switches, the fatal start-up messages and engine loading.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"

namespace qv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::vector<std::string> kSwitches = {
    "switch disable-gpu",
    "switch disable-gpu-compositing",
    "switch no-first-run",
    "switch disable-extensions",
    "switch mute-audio",
    "switch ozone-platform=headless",
    "switch autoplay-policy=no-user-gesture-required",
};

// A process id that no process has: checked below /proc.
int dead_pid() {
  for (int pid = 4'000'000;; --pid) {
    if (!path_exists("/proc/" + std::to_string(pid))) return pid;
  }
}

// Any result of execute_process from 0 up is a sub-process's exit status: the host exits with it
// at once, before reading its settings, and touches nothing.
TEST(SubProcessRole, ExitsWithTheEngineResultAndTouchesNothing) {
  for (const int result : {7, 0}) {
    SCOPED_TRACE(result);
    TempDir tmp;
    const std::string stale = tmp.path() + "/qv-html-" + std::to_string(dead_pid());
    ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
    HostProcess host({.script = "execute_process " + std::to_string(result) + "\nhook renderer\n",
                      .env = {{"TMPDIR", tmp.path()}},
                      .args = {"--type=renderer"}});
    const auto status = host.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), result);
    EXPECT_EQ(host.out(), "");
    EXPECT_EQ(host.err(), "");
    // No sweep in a sub-process: the stale directory is still there, and no own directory
    // appeared.
    EXPECT_TRUE(path_exists(stale));
    EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host.pid())));
    const auto events = host.events();
    EXPECT_TRUE(events_with(events, "initialize").empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "api_hash 15600 0");
  }
}

TEST(EngineSwitches, SevenSwitchesInOrderForEveryProcessTypeAndNoneForANullCommandLine) {
  HostProcess host({.script = "execute_process 3\nhook renderer\nhook_null\nhook gpu-process\n"});
  ASSERT_TRUE(host.wait());
  std::vector<std::string> expected = {"hook type=renderer"};
  expected.insert(expected.end(), kSwitches.begin(), kSwitches.end());
  // The host released the command line it was given exactly once: only the engine's own
  // reference is left.
  expected.push_back("hook_done command_line_refs=1");
  expected.push_back("hook type=null command_line=null");
  expected.push_back("hook_done");
  expected.push_back("hook type=gpu-process");
  expected.insert(expected.end(), kSwitches.begin(), kSwitches.end());
  expected.push_back("hook_done command_line_refs=1");
  std::vector<std::string> hook_events;
  for (const auto& e : host.events()) {
    if (e.rfind("hook", 0) == 0 || e.rfind("switch", 0) == 0) hook_events.push_back(e);
  }
  EXPECT_THAT(hook_events, ElementsAreArray(expected));
}

TEST(EngineSwitches, BrowserProcessGetsTheSameSwitches) {
  HostProcess host({.script = "initialize 0\n"});
  ASSERT_TRUE(host.wait());
  EXPECT_THAT(events_with(host.events(), "switch "), ElementsAreArray(kSwitches));
}

TEST(HostRole, ApiVersionIsPinnedBeforeAnyOtherEngineCall) {
  HostProcess host({.script = "initialize 0\n"});
  ASSERT_TRUE(host.wait());
  const auto events = host.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "api_hash 15600 0");
  EXPECT_TRUE(events_with(events, "error:").empty());
  // The application went to the engine with a reference of its own each time.
  EXPECT_THAT(events_with(events, "execute_process app_has_one_ref"),
              ElementsAre("execute_process app_has_one_ref=1"));
  EXPECT_THAT(events_with(events, "initialize app_has_one_ref"),
              ElementsAre("initialize app_has_one_ref=0"));
}

// Only 1 from cef_initialize is success; 0 and anything else end the host before a browser exists.
TEST(HostRole, EngineRefusingToInitialiseIsFatal) {
  for (const int result : {0, 2}) {
    SCOPED_TRACE(result);
    TempDir tmp;
    HostProcess host(
        {.script = "initialize " + std::to_string(result) + "\n", .env = {{"TMPDIR", tmp.path()}}});
    host.close_stdin();
    const auto status = host.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    // An engine of ours says why; one that is not may say nothing.
    EXPECT_EQ(host.err(),
              result == 0 ? "qv-html-host: CEF failed to initialise\n"
                            "qv-html-host: the test engine's script says initialize 0\n"
                          : "qv-html-host: CEF failed to initialise\n");
    EXPECT_EQ(host.out(), "");
    const auto events = host.events();
    EXPECT_TRUE(events_with(events, "shutdown").empty());
    EXPECT_TRUE(events_with(events, "create_browser").empty());
  }
}

TEST(EngineLoading, MissingLibraryGivesTheLoadFailureLine) {
  HostProcess host({.engine = "/nonexistent/libnothing.so"});
  const auto status = host.wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const std::string err = host.err();
  EXPECT_EQ(err.rfind("qv-html-host: could not load browser engine: ", 0), 0u) << err;
  EXPECT_NE(err.find("libnothing.so"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(host.out(), "");
}

TEST(EngineLoading, LibraryWithoutTheEngineFunctionsNamesTheMissingSymbol) {
  // libm is a loadable library that lacks every engine function.
  HostProcess host({.engine = "libm.so.6"});
  const auto status = host.wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(host.err(),
            "qv-html-host: could not load browser engine: libm.so.6: undefined symbol: "
            "cef_api_hash\n");
}

TEST(EngineArgs, ArgumentsReachTheEngineUnchangedInBothRoles) {
  const std::vector<std::string> args = {"--enable-logging", "",       "two words", "caf\xc3\xa9",
                                         "\xff\xfe raw",     "--x=y=z"};
  struct Case {
    std::string script;
    std::vector<std::string> calls;  // the engine calls that receive the arguments
  };
  const Case cases[] = {
      {"initialize 0\n", {"execute_process", "initialize"}},
      {"execute_process 4\n", {"execute_process"}},
  };
  for (const Case& c : cases) {
    HostProcess host({.script = c.script, .args = args});
    ASSERT_TRUE(host.wait());
    const auto events = host.events();
    for (const std::string& call : c.calls) {
      std::vector<std::string> expected = {call + " arg 0 " + test_bin("qv-html-host")};
      for (size_t i = 0; i < args.size(); ++i) {
        expected.push_back(call + " arg " + std::to_string(i + 1) + " " + args[i]);
      }
      EXPECT_THAT(events_with(events, call + " arg "), ElementsAreArray(expected)) << c.script;
      EXPECT_THAT(events_with(events, call + " argc"),
                  ElementsAre(call + " argc=" + std::to_string(args.size() + 1)))
          << c.script;
    }
  }
}

// Raises the stack size limit that children inherit, for as long as it lives. The C library of
// a new process takes its threads' default stack size from this limit; one larger than the
// whole address space makes every thread creation in that process fail. This process's own
// threads keep the size it read at its start.
class ChildStackLimit {
 public:
  explicit ChildStackLimit(rlim_t bytes) {
    ok_ = getrlimit(RLIMIT_STACK, &saved_) == 0 &&
          (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max >= bytes);
    if (!ok_) return;
    rlimit raised = saved_;
    raised.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_STACK, &raised) == 0;
  }
  ~ChildStackLimit() {
    if (ok_) setrlimit(RLIMIT_STACK, &saved_);
  }
  ChildStackLimit(const ChildStackLimit&) = delete;
  ChildStackLimit& operator=(const ChildStackLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(HostRole, ACommandReaderThatCannotStartIsFatalWithoutEngineShutdown) {
  TempDir tmp;
  std::optional<HostProcess> host;
  {
    // 256 TiB: more than a 47-bit user address space can map.
    const ChildStackLimit limit(rlim_t{1} << 48);
    if (!limit.ok()) GTEST_SKIP() << "the stack size limit cannot be raised here";
    host.emplace(
        HostOptions{.script = "paint 0 view 1 1 ffffffff\n", .env = {{"TMPDIR", tmp.path()}}});
  }
  const auto status = host->wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_NE(WEXITSTATUS(*status), 0);
  const std::string err = host->err();
  const std::string lead = "qv-html-host: failed to spawn thread: ";
  ASSERT_EQ(err.rfind(lead, 0), 0u) << err;
  // The system's error text follows, and the message is one line.
  EXPECT_GT(err.size(), lead.size() + 1) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n');
  const auto events = host->events();
  EXPECT_EQ(events_with(events, "create_browser url=").size(), 1u);
  EXPECT_TRUE(events_with(events, "close_browser").empty());
  EXPECT_TRUE(events_with(events, "shutdown").empty());
  // The engine was left as it was, its profile too.
  EXPECT_TRUE(path_exists(tmp.path() + "/qv-html-" + std::to_string(host->pid())));
}

// A fatal start-up exit leaves its profile behind; the next host's sweep, which runs before the
// engine starts, takes it along with every other stale profile and keeps what is protected.
TEST(ProfileDirs, AFatalExitLeavesItsProfileForTheNextHostsSweep) {
  for (const std::string script : {"initialize 0\n", "create_browser_fail\n"}) {
    TempDir tmp;
    TempDir outside;
    const std::string dead = std::to_string(dead_pid());
    const std::string stale_dir = tmp.path() + "/qv-html-" + dead;
    const std::string stale_link = tmp.path() + "/qv-html-+" + dead;
    const std::string plain_file = tmp.path() + "/qv-html-00" + dead;
    const std::string too_big = tmp.path() + "/qv-html-4294967296";
    const std::string negative = tmp.path() + "/qv-html--" + dead;
    ASSERT_EQ(mkdir(stale_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((stale_dir + "/Default").c_str(), 0700), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), stale_link.c_str()), 0);
    std::ofstream(outside.path() + "/keep") << "keep";
    std::ofstream(plain_file) << "plain";
    ASSERT_EQ(mkdir(too_big.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(negative.c_str(), 0700), 0);

    HostProcess failed({.script = script, .env = {{"TMPDIR", tmp.path()}}});
    const auto status = failed.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1) << script;
    // Swept before the engine was asked to start, which is where this host ended.
    EXPECT_FALSE(path_exists(stale_dir)) << script;
    EXPECT_FALSE(path_exists(stale_link)) << script;
    EXPECT_TRUE(path_exists(outside.path() + "/keep")) << script;
    EXPECT_TRUE(path_exists(plain_file)) << script;
    EXPECT_TRUE(path_exists(too_big)) << script;
    EXPECT_TRUE(path_exists(negative)) << script;
    const std::string left = tmp.path() + "/qv-html-" + std::to_string(failed.pid());
    EXPECT_TRUE(path_exists(left + "/Default")) << script;

    HostProcess next({.env = {{"TMPDIR", tmp.path()}}});
    ASSERT_TRUE(next.wait_for_event("initialize"));
    EXPECT_FALSE(path_exists(left)) << script;
    next.close_stdin();
    const auto next_status = next.wait();
    ASSERT_TRUE(next_status && WIFEXITED(*next_status));
    EXPECT_EQ(WEXITSTATUS(*next_status), 0);
    EXPECT_FALSE(path_exists(tmp.path() + "/qv-html-" + std::to_string(next.pid())));
    EXPECT_TRUE(path_exists(plain_file)) << script;
  }
}

}  // namespace
}  // namespace qv::testing
