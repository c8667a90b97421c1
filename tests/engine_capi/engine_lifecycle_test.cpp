// An engine library's life through its C API, on the real browser: what every engine answers
// before it starts, a second start, a browser asked of an engine that is not running, and a
// shutdown asked for inside the engine's own pump. Each case runs in a process of its own, so
// each starts from an engine that never ran.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine_harness.h"
#include "proc_tree.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace qv::engine_capi_test {
namespace {

using namespace std::chrono_literals;

// The live processes below this one (the engine's browser and its helpers).
std::vector<pid_t> live_children() {
  std::vector<pid_t> live;
  for (const support::ProcInfo& p : support::descendants_of(getpid())) {
    if (p.state != 'Z') live.push_back(p.pid);
  }
  return live;
}

class EngineLifecycle : public ::testing::Test {
 protected:
  void TearDown() override { engine_lib().shutdown(); }  // harmless when not running

  EngineRun run() const {
    EngineRun r;
    r.profile_dir = dir_.path() + "/profile";
    return r;
  }

  support::TempDir dir_{"qv-engine-lifecycle-"};
  // The app and the handlers outlive the engine's references to them.
  TestApp app_{{{"disable-gpu", ""}, {"mute-audio", ""}, {"ozone-platform", "headless"}}};
  TestHandlers handlers_{64, 48};
};

TEST_F(EngineLifecycle, EveryProcessIsTheBrowserProcess) {
  char name[] = "host";
  char* argv[] = {name, nullptr};
  cef_main_args_t main_args{1, argv};
  EXPECT_EQ(engine_lib().execute_process(&main_args, app_.app(), nullptr), -1);
  EXPECT_EQ(app_.refs(), 1) << "the reference handed in is released";
  EXPECT_EQ(app_.hook_calls(), 0);
  EXPECT_EQ(engine_lib().api_version(), kCefApiVersion);
}

TEST_F(EngineLifecycle, BrowserCreationWithoutAnEngineFailsAndReleasesTheClient) {
  EXPECT_EQ(create_browser(handlers_, "about:blank", 30), nullptr);
  EXPECT_EQ(handlers_.client_refs(), 1);
  engine_lib().pump();  // pumping an engine that is not running does nothing
  EXPECT_TRUE(live_children().empty());
}

TEST_F(EngineLifecycle, StartCallsTheAppOnceAndASecondStartIsRefused) {
  ASSERT_EQ(initialize_engine(run(), app_), 1);
  EXPECT_EQ(app_.hook_calls(), 1);
  EXPECT_EQ(app_.process_type(), "") << "the browser process has the empty type";
  EXPECT_EQ(initialize_engine(run(), app_), 0);
  EXPECT_EQ(app_.refs(), 2) << "the refused call's reference is released, the first kept";
  EXPECT_EQ(app_.hook_calls(), 1);
  engine_lib().shutdown();
  EXPECT_EQ(app_.refs(), 1) << "shutdown gives the app back";
}

TEST_F(EngineLifecycle, ShutdownInsideThePumpEndsTheEngineOnceThePumpIsOver) {
  ASSERT_EQ(initialize_engine(run(), app_), 1);
  Recorder& rec = handlers_.recorder();
  rec.on_paint_hook = [](cef_browser_t*) { engine_lib().shutdown(); };
  cef_browser_t* browser = create_browser(handlers_, qv::testing::page_url("animated.html"), 30);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(pump_until([&] { return rec.paints > 0; }, 20s));
  pump_for(300ms);
  EXPECT_EQ(rec.paints, 1) << "the paint that shut the engine down was its last";
  EXPECT_EQ(handlers_.client_refs(), 1) << "the engine gave the handlers back";
  EXPECT_EQ(rec.browser_refs_received, rec.browser_refs_released);
  EXPECT_EQ(app_.refs(), 1) << "and the app";
  EXPECT_FALSE(browser_is_loading(browser));
  // The browser's processes end with the engine; they are reaped (by the engine or by GLib's
  // child watch) moments later.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!live_children().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(live_children().empty()) << live_children().size() << " processes left";
  release(browser);

  TestHandlers later(64, 48);
  EXPECT_EQ(create_browser(later, "about:blank", 30), nullptr) << "the engine is gone";
  EXPECT_EQ(later.client_refs(), 1);
  // A difference of the engines, named: Chromium's library starts a new browser; WebKit's cannot
  // start twice in one process (WebKit's process-wide state outlives its shutdown), and says so.
  const int restarted = initialize_engine(run(), app_);
  EXPECT_EQ(restarted, engine_name() == "chromium" ? 1 : 0);
  EXPECT_EQ(app_.refs(), restarted == 1 ? 2 : 1);
}

}  // namespace
}  // namespace qv::engine_capi_test
