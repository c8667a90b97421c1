// The real headless shell's end: cef_shutdown leaves no process of it behind (zombies
// included) and nothing that writes into the profile afterwards; a host killed outright takes
// every browser process with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "engine_harness.h"
#include "process_probe.h"
#include "test_paths.h"

namespace qv::chromium_test {

using namespace qv::engine_capi_test;
namespace {

using namespace std::chrono_literals;

std::string still_page() {
  return qv::testing::page_url("still.html");
}

// The browser's process group: the group of the process launched with this profile.
int browser_group(const std::string& profile) {
  for (int pid : processes_mentioning("--user-data-dir=" + profile)) {
    const int group = process_group_of(pid);
    if (group == pid) return group;
  }
  return -1;
}

std::string make_profile_path(const char* tag) {
  return std::string("/tmp/qv-chromium-") + tag + "-" + std::to_string(getpid());
}

TEST(EngineShutdown, NoBrowserProcessOutlivesShutdown) {
  const std::string profile = make_profile_path("shutdown");
  TestApp app({{"disable-gpu", ""}, {"mute-audio", ""}});
  EngineRun run;
  run.profile_dir = profile;
  ASSERT_EQ(initialize_engine(run, app), 1);
  TestHandlers handlers(160, 90);
  cef_browser_t* browser = create_browser(handlers, still_page(), 30);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(pump_until([&] { return handlers.recorder().paints > 0; }, 20s));
  const int group = browser_group(profile);
  ASSERT_GT(group, 0);
  ASSERT_GE(group_members(group).size(), 2u) << "a browser and its helpers";

  close_browser(browser);
  pump_for(50ms);
  engine_lib().shutdown();
  EXPECT_TRUE(group_members(group).empty())
      << "left: " << ::testing::PrintToString(group_members(group));
  EXPECT_TRUE(processes_mentioning(profile).empty());
  // Nothing writes into the profile any more: once removed, it stays removed.
  std::system(("rm -rf " + profile).c_str());
  std::this_thread::sleep_for(300ms);
  struct stat st {};
  EXPECT_NE(stat(profile.c_str(), &st), 0);
  EXPECT_EQ(app.refs(), 1);
  EXPECT_EQ(handlers.client_refs(), 1);
  release(browser);
}

TEST(EngineShutdown, KilledHostTakesTheBrowserWithIt) {
  const std::string profile = make_profile_path("killed");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t host = fork();
  if (host == 0) {
    // The host: starts a browser on a page, reports, and is killed without any clean-up.
    TestApp app({});
    EngineRun run;
    run.profile_dir = profile;
    char ok = 'n';
    if (initialize_engine(run, app) == 1) {
      TestHandlers handlers(100, 100);
      cef_browser_t* browser = create_browser(handlers, still_page(), 30);
      if (browser != nullptr && pump_until([&] { return handlers.recorder().paints > 0; }, 20s))
        ok = 'y';
    }
    (void)!write(ready[1], &ok, 1);
    while (true) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  const int group = browser_group(profile);
  ASSERT_GT(group, 0);
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  EXPECT_TRUE(wait_for([&] { return group_members(group).empty(); }, 10s))
      << "left: " << ::testing::PrintToString(group_members(group));
  std::system(("rm -rf " + profile).c_str());
}

}  // namespace
}  // namespace qv::chromium_test
