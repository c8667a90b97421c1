// Launching the browser under its keeper, with a fake browser that logs what it was given:
// the pipe on 3 and 4, standard streams on /dev/null, nothing else inherited, a process group
// of its own; and the end of it all -- by terminate(), and by the death of the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>

#include "core/chromium_engine.h"
#include "core/chromium_process.h"
#include "core/devtools_client.h"
#include "process_probe.h"
#include "temp_dir.h"

namespace qv::chromium {
namespace {

using namespace std::chrono_literals;
using chromium_test::group_members;
using chromium_test::logged;
using chromium_test::logged_all;
using chromium_test::process_exists;
using chromium_test::read_lines;
using chromium_test::wait_for;

// Launches a fake browser through ChromiumProcess and checks what it was given and how it ends.
// The fixture hands the fake a log path through the environment; the fake writes "key value" lines
// there, and the tests read them back to learn its arguments, descriptors and process ids. Tests
// that need the log wait for its "ready" line first. Two tests talk to the launched process
// through a DevToolsClient instead, and the last checks the argument list without launching
// anything.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    log_ = dir_.path() + "/fake.log";
    setenv("FAKE_BROWSER_LOG", log_.c_str(), 1);
    // The environment belongs to the whole test process, so values set by one test would otherwise
    // still be there in the next.
    unsetenv("FAKE_BROWSER_STUBBORN");
    unsetenv("FAKE_BROWSER_CHILD");
  }

  std::vector<std::string> log_once_ready() {
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a timeout the caller still gets the lines logged so far.
    EXPECT_TRUE(wait_for([&] { return has_line("ready"); }, 10s))
        << "the fake browser never started";
    return read_lines(log_);
  }
  bool has_line(const std::string& line) {
    // Until the fake creates its log, read_lines gives no lines, so the answer is simply false and
    // the wait goes on.
    for (const auto& l : read_lines(log_)) {
      if (l == line) return true;
    }
    return false;
  }

  support::TempDir dir_{"qv-launch-test-"};
  std::string log_;
};

TEST_F(Launch, BrowserGetsThePipeAndNothingElseOfOurs) {
  // A descriptor the host opened without close-on-exec must not reach the browser.
  const int leaky = open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto process = ChromiumProcess::launch({QV_CHROMIUM_FAKE_BROWSER, {"--one", "--two=2"}});
  ASSERT_TRUE(process) << process.status().reason();
  const auto lines = log_once_ready();
  // Held open across the launch and the logging, so the descriptor really was there to be
  // inherited.
  close(leaky);

  EXPECT_EQ(logged_all(lines, "arg"), (std::vector<std::string>{"--one", "--two=2"}));
  const auto fds = logged_all(lines, "fd");
  // ASSERT, since the checks below index up to fds[4]. The count also proves the point of the
  // test: a leaked descriptor would make a sixth entry.
  ASSERT_EQ(fds.size(), 5u) << ::testing::PrintToString(fds);
  EXPECT_EQ(fds[0], "0 /dev/null");
  EXPECT_EQ(fds[1], "1 /dev/null");
  EXPECT_EQ(fds[2], "2 /dev/null");
  // The text after "pipe:" differs from run to run, so only the start is compared.
  EXPECT_EQ(fds[3].rfind("3 pipe:", 0), 0u) << fds[3];
  EXPECT_EQ(fds[4].rfind("4 pipe:", 0), 0u) << fds[4];
  EXPECT_EQ(logged(lines, "pgid"), logged(lines, "pid")) << "a process group of its own";
  // getpgid(0) is the test's own group. If the two were equal, a signal to the browser's group
  // would hit the test as well.
  EXPECT_NE(std::stoi(logged(lines, "pgid")), getpgid(0));
  process->terminate();
}

TEST_F(Launch, PipeCarriesCommandsAndReplies) {
  auto process = ChromiumProcess::launch({QV_CHROMIUM_FAKE_BROWSER, {}});
  ASSERT_TRUE(process);
  DevToolsClient client(DevToolsPipe(process->take_command_fd(), process->take_reply_fd(),
                                     simdjson::SIMDJSON_PADDING));
  std::string product;
  EXPECT_TRUE(client.call("Browser.getVersion", "{}", {}, 10s, [&](const DevToolsReply& reply) {
    std::string_view text;
    // The result is tested before it is dereferenced, and a missing or non-string field gives an
    // error code. Either way product stays empty and the check below fails.
    if (reply.result && (*reply.result)["product"].get(text) == simdjson::SUCCESS)
      product = std::string(text);
  }));
  EXPECT_EQ(product, "FakeBrowser/1");
  client.send("Browser.close", "{}");
  EXPECT_TRUE(client.wait_until([&] { return !client.connected(); }, 10s))
      << "the pipe ends with the browser";
  process->terminate();
}

TEST_F(Launch, TerminateKillsAndReapsTheWholeGroup) {
  setenv("FAKE_BROWSER_STUBBORN", "1", 1);
  setenv("FAKE_BROWSER_CHILD", "1", 1);
  auto process = ChromiumProcess::launch({QV_CHROMIUM_FAKE_BROWSER, {}});
  ASSERT_TRUE(process);
  const auto lines = log_once_ready();
  const int browser = std::stoi(logged(lines, "pid"));
  const int child = std::stoi(logged(lines, "child"));
  // Both must be seen alive first, or the checks after terminate() would also pass for processes
  // that never ran.
  ASSERT_TRUE(process_exists(browser));
  ASSERT_TRUE(process_exists(child));
  const int keeper = process->keeper_pid();
  // The checks below don't poll, so terminate() has to return only when everything is gone.
  process->terminate();
  // Gone entirely, not even zombies: the keeper reaped them before it ended.
  EXPECT_FALSE(process_exists(browser));
  EXPECT_FALSE(process_exists(child));
  EXPECT_FALSE(process_exists(keeper));
  // The browser leads its own group, so its pid is also the group's id; this finds members that
  // the log doesn't name.
  EXPECT_TRUE(group_members(browser).empty());
}

TEST_F(Launch, BrowserDiesWithItsHost) {
  setenv("FAKE_BROWSER_STUBBORN", "1", 1);
  setenv("FAKE_BROWSER_CHILD", "1", 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t host = fork();
  if (host == 0) {
    // The host: launches, says so, and waits to be killed without any chance to clean up.
    auto process = ChromiumProcess::launch({QV_CHROMIUM_FAKE_BROWSER, {}});
    const char byte = process ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    while (true) pause();
  }
  // With the parent's own write end closed, that copy can't keep the read below waiting if the
  // host ends without writing.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(byte, 'y');
  const auto lines = log_once_ready();
  const int browser = std::stoi(logged(lines, "pid"));
  const int child = std::stoi(logged(lines, "child"));
  // SIGKILL can't be caught, so no destructor runs in the host and terminate() is never called
  // there.
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  // Nobody here waits for these deaths, so the test polls. Zombies count as existing, so both must
  // be reaped too.
  EXPECT_TRUE(wait_for([&] { return !process_exists(browser) && !process_exists(child); }, 10s))
      << "the browser and its child outlived the host";
}

TEST_F(Launch, MissingBinaryShowsAsAClosedPipe) {
  auto process = ChromiumProcess::launch({dir_.path() + "/no-such-browser", {}});
  ASSERT_TRUE(process) << "the launch itself succeeds; exec fails in the child";
  DevToolsClient client(DevToolsPipe(process->take_command_fd(), process->take_reply_fd(),
                                     simdjson::SIMDJSON_PADDING));
  EXPECT_FALSE(client.call("Browser.getVersion", "{}", {}, 10s, nullptr));
  // Tells a closed pipe from a call that merely ran out of time.
  EXPECT_FALSE(client.connected());
  process->terminate();
}

TEST(BrowserArguments, ClosedNetworkThenEmbedderThenPipeAndProfile) {
  EngineOptions options;
  options.switches = {"--disable-gpu", "--ozone-platform=headless", "--user-data-dir=/elsewhere"};
  options.no_sandbox = true;
  const auto args = browser_arguments(options, "/tmp/profile");
  // Gives the index of the first match, or args.size() when there is none, so "less than end"
  // below means present.
  auto position = [&](const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) - args.begin();
  };
  const auto end = static_cast<long>(args.size());
  for (const char* flag :
       {"--headless", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--no-sandbox", "--disable-gpu",
        "--ozone-platform=headless", "--remote-debugging-pipe", "--user-data-dir=/tmp/profile"}) {
    EXPECT_LT(position(flag), end) << flag;
  }
  EXPECT_LT(position("--disable-sync"), position("--disable-gpu"));
  EXPECT_EQ(args[args.size() - 2], "--remote-debugging-pipe");
  EXPECT_EQ(args.back(), "--user-data-dir=/tmp/profile")
      << "the engine's profile has the last word";
  options.no_sandbox = false;
  const auto sandboxed = browser_arguments(options, "/p");
  EXPECT_EQ(std::find(sandboxed.begin(), sandboxed.end(), "--no-sandbox"), sandboxed.end());
}

}  // namespace
}  // namespace qv::chromium
