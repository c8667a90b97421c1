// What only the Chromium engine library does in its life cycle, with a fake browser
// (QV_HTML_CHROMIUM) that logs what it was given: the switches gathered from the app and the
// process arguments, the page set-up the browser is asked for, reference counts handed back, and a
// shutdown that leaves no browser process behind even when the browser will not close. What every
// engine does is tested on each (tests/engine_capi/engine_lifecycle_test.cpp).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "answer_question.h"
#include "core/chromium_sandbox.h"
#include "engine_harness.h"
#include "process_probe.h"
#include "temp_dir.h"

namespace qv::chromium_test {

using namespace qv::engine_capi_test;
namespace {

using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> kHostSwitches = {
    {"disable-gpu", ""},
    {"disable-gpu-compositing", ""},
    {"no-first-run", ""},
    {"disable-extensions", ""},
    {"mute-audio", ""},
    {"ozone-platform", "headless"},
    {"autoplay-policy", "no-user-gesture-required"}};

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    log_ = dir_.path() + "/fake.log";
    setenv("QV_HTML_CHROMIUM", QV_CHROMIUM_FAKE_BROWSER, 1);
    setenv("FAKE_BROWSER_LOG", log_.c_str(), 1);
    unsetenv("FAKE_BROWSER_STUBBORN");
    unsetenv("FAKE_BROWSER_CHILD");
    unsetenv("FAKE_BROWSER_REFUSE_SCREENCAST");
  }
  void TearDown() override {
    engine_lib().shutdown();  // harmless when already shut down
    unsetenv("QV_HTML_CHROMIUM");
  }

  EngineRun run(std::vector<std::string> args = {}) {
    EngineRun r;
    r.profile_dir = dir_.path() + "/profile";
    r.args = std::move(args);
    return r;
  }
  std::vector<std::string> log() { return read_lines(log_); }
  std::vector<std::string> args() { return logged_all(log(), "arg"); }
  // Every logged command with this method, in the order sent, but the engine's own questions
  // whether the page still answers.
  std::vector<std::string> commands(const std::string& method) {
    std::vector<std::string> found;
    for (const auto& call : logged_all(log(), "call")) {
      if (call.find("\"method\":\"" + method + "\"") != std::string::npos &&
          call.find(qv::chromium_test::kAnswerQuestion) == std::string::npos) {
        found.push_back(call);
      }
    }
    return found;
  }
  // The first logged command with this method.
  std::string command(const std::string& method) {
    const std::vector<std::string> found = commands(method);
    return found.empty() ? std::string() : found.front();
  }

  // The app and the handlers outlive the engine's references to them: TearDown shuts the
  // engine down before the fixture's members go.
  TestApp& make_app(std::vector<std::pair<std::string, std::string>> switches) {
    app_ = std::make_unique<TestApp>(std::move(switches));
    return *app_;
  }
  TestHandlers& make_handlers(int width, int height) {
    handlers_ = std::make_unique<TestHandlers>(width, height);
    return *handlers_;
  }

  support::TempDir dir_{"qv-lifecycle-test-"};
  std::string log_;
  std::unique_ptr<TestApp> app_;
  std::unique_ptr<TestHandlers> handlers_;
};

TEST_F(Lifecycle, BrowserCommandLineCarriesTheAppsAndTheProcessesSwitches) {
  TestApp& app = make_app(kHostSwitches);
  ASSERT_EQ(initialize_engine(run({"--lang=de", "positional", "-v", "--", "--after-end"}), app), 1);
  EXPECT_EQ(app.hook_calls(), 1);
  EXPECT_EQ(app.process_type(), "") << "the browser process has the empty type";
  EXPECT_EQ(app.refs(), 2) << "the engine keeps the app until shutdown";
  const auto got = args();
  auto has = [&](const std::string& flag) {
    return std::find(got.begin(), got.end(), flag) != got.end();
  };
  for (const char* flag :
       {"--disable-gpu", "--disable-gpu-compositing", "--no-first-run", "--disable-extensions",
        "--mute-audio", "--ozone-platform=headless", "--autoplay-policy=no-user-gesture-required",
        "--lang=de", "-v", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--no-sandbox", "--remote-debugging-pipe"}) {
    EXPECT_TRUE(has(flag)) << flag << " in " << ::testing::PrintToString(got);
  }
  EXPECT_TRUE(has("--user-data-dir=" + dir_.path() + "/profile"));
  EXPECT_FALSE(has("positional")) << "only switches pass";
  EXPECT_FALSE(has("--after-end")) << "nothing after --";
  engine_lib().shutdown();
  EXPECT_EQ(app.refs(), 1) << "shutdown gives the app back";
}

// Asked for, the sandbox stays on wherever it can start; here as root it cannot, and the browser
// would refuse to start with it.
TEST_F(Lifecycle, SandboxStaysOnWhereItCanStartUnlessTheSettingsSayOtherwise) {
  TestApp& app = make_app({});
  EngineRun r = run();
  r.no_sandbox = false;
  ASSERT_EQ(initialize_engine(r, app), 1);
  const auto got = args();
  const bool can_start =
      ::geteuid() != 0 &&
      qv::chromium::sandbox_can_start(qv::chromium::probe_sandbox(QV_CHROMIUM_FAKE_BROWSER));
  EXPECT_EQ(std::find(got.begin(), got.end(), "--no-sandbox") == got.end(), can_start);
}

TEST_F(Lifecycle, MissingBrowserFailsInitialisationAndGivesTheAppBack) {
  setenv("QV_HTML_CHROMIUM", (dir_.path() + "/no-such-browser").c_str(), 1);
  TestApp& app = make_app(kHostSwitches);
  EXPECT_EQ(initialize_engine(run(), app), 0);
  EXPECT_EQ(app.refs(), 1);
  // It says why, through our engines' own export.
  const auto start_failure =
      reinterpret_cast<qv_start_failure_fn>(dlsym(engine_lib().handle, "qv_start_failure"));
  ASSERT_NE(start_failure, nullptr);
  ASSERT_NE(start_failure(), nullptr);
  EXPECT_THAT(std::string(start_failure()), ::testing::HasSubstr("no-such-browser"));
  // A failed start leaves the engine able to start later, and then there is nothing to say.
  setenv("QV_HTML_CHROMIUM", QV_CHROMIUM_FAKE_BROWSER, 1);
  EXPECT_EQ(initialize_engine(run(), app), 1);
  EXPECT_EQ(start_failure(), nullptr);
}

TEST_F(Lifecycle, BrowserIsCreatedAtTheViewSizeOnATransparentPage) {
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  TestHandlers& handlers = make_handlers(640, 360);
  cef_browser_t* browser = create_browser(handlers, "http://127.0.0.1:1/page.html", 25);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(handlers.recorder().view_rect_calls, 1);
  // Navigation and screencast go out without waiting; let the fake browser log them.
  ASSERT_TRUE(pump_until([&] { return !command("Page.startScreencast").empty(); }, 10s));
  EXPECT_NE(command("Target.createTarget").find(R"("width":640,"height":360)"), std::string::npos)
      << command("Target.createTarget");
  const std::string metrics = command("Emulation.setDeviceMetricsOverride");
  EXPECT_NE(metrics.find(R"("width":640,"height":360,"deviceScaleFactor":1)"), std::string::npos)
      << metrics;
  EXPECT_NE(command("Emulation.setDefaultBackgroundColorOverride").find(R"("a":0)"),
            std::string::npos);
  EXPECT_NE(command("Page.navigate").find(R"("url":"http://127.0.0.1:1/page.html")"),
            std::string::npos);
  EXPECT_NE(command("Page.startScreencast").find(R"("format":"png")"), std::string::npos);
  EXPECT_NE(command("Runtime.enable"), "");
  EXPECT_TRUE(browser_is_loading(browser));
  EXPECT_EQ(handlers.recorder().browser_refs_received, handlers.recorder().browser_refs_released);

  engine_lib().shutdown();
  EXPECT_EQ(handlers.client_refs(), 1) << "the engine's client reference is gone after shutdown";
  EXPECT_EQ(handlers.render_refs(), 1);
  EXPECT_EQ(handlers.display_refs(), 1);
  EXPECT_FALSE(browser_is_loading(browser)) << "a browser outliving the engine reads as closed";
  release(browser);
}

// The number after "key": in a logged command.
double number_after(const std::string& call, const std::string& key) {
  const size_t at = call.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::strtod(call.c_str() + at + key.size() + 3, nullptr);
}

// The page animates once per frame the engine begins: the browser starts under begin-frame
// control, the target takes it, and each frame's time is a point of the rate's grid, later than
// the one before, with the period as its interval.
TEST_F(Lifecycle, FramesAreBegunOnTheRatesGrid) {
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  const std::vector<std::string> launched = args();
  for (const char* needed :
       {"--enable-begin-frame-control", "--run-all-compositor-stages-before-draw"}) {
    EXPECT_NE(std::find(launched.begin(), launched.end(), needed), launched.end()) << needed;
  }
  TestHandlers& handlers = make_handlers(64, 36);
  cef_browser_t* browser = create_browser(handlers, "about:blank", 25);
  ASSERT_NE(browser, nullptr);
  EXPECT_NE(command("Target.createTarget").find(R"("enableBeginFrameControl":true)"),
            std::string::npos);
  auto begun = [&] { return commands("HeadlessExperimental.beginFrame"); };
  ASSERT_TRUE(pump_until([&] { return begun().size() >= 6; }, 10s)) << begun().size();
  double last = -1;
  for (const std::string& call : begun()) {
    const double time = number_after(call, "frameTimeTicks");
    EXPECT_DOUBLE_EQ(number_after(call, "interval"), 40.0) << call;
    EXPECT_NEAR(std::remainder(time, 40.0), 0.0, 1e-3) << "off the grid: " << call;
    EXPECT_GT(time, last) << call;
    last = time;
  }
  release(browser);
}

// Each begun frame of a page that changes asks for its own screenshot; once two alike in a row
// say the page stands still, the screencast starts, one screenshot confirms nothing changed
// while it did, and frames are begun without one, so a still page costs no capture; its picture
// is painted once.
TEST_F(Lifecycle, AStillPageIsWatchedWithoutScreenshotsAndPaintedOnce) {
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  TestHandlers& handlers = make_handlers(2, 1);
  cef_browser_t* browser = create_browser(handlers, "about:blank", 50);
  ASSERT_NE(browser, nullptr);
  auto begun = [&] { return commands("HeadlessExperimental.beginFrame"); };
  ASSERT_TRUE(pump_until([&] { return begun().size() >= 10; }, 10s)) << begun().size();
  const std::vector<std::string> frames = begun();
  const auto asks = [](const std::string& call) {
    return call.find("\"screenshot\":{\"format\":\"png\"") != std::string::npos;
  };
  ASSERT_TRUE(asks(frames[0])) << frames[0];
  size_t asked = 0;
  while (asked < frames.size() && asks(frames[asked])) ++asked;
  EXPECT_EQ(asked, 3u) << "one changed, then two alike";
  // Once the screencast's first frame is in, one more screenshot says nothing changed meanwhile;
  // none after it.
  size_t confirming = 0;
  for (size_t i = asked; i < frames.size(); ++i) {
    if (asks(frames[i])) ++confirming;
  }
  EXPECT_EQ(confirming, 1u);
  EXPECT_FALSE(asks(frames.back())) << "a still page is watched without screenshots";
  EXPECT_EQ(commands("Page.startScreencast").size(), 1u);
  EXPECT_EQ(handlers.recorder().paints, 1) << "the screencast's first frame is not painted again";
  release(browser);
}

// A page between two renderers refuses a screencast for a moment; asked again, it starts.
TEST_F(Lifecycle, ARefusedScreencastIsAskedForAgain) {
  setenv("FAKE_BROWSER_REFUSE_SCREENCAST", "2", 1);
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  TestHandlers& handlers = make_handlers(64, 36);
  cef_browser_t* browser = create_browser(handlers, "about:blank", 30);
  ASSERT_NE(browser, nullptr);
  auto asked = [&] { return commands("Page.startScreencast").size(); };
  ASSERT_TRUE(pump_until([&] { return asked() >= 3; }, 10s)) << asked();
  // Accepted the third time: no fourth request follows.
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(asked(), 3u);
  release(browser);
}

TEST_F(Lifecycle, ScriptsGoToThePageInOrder) {
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  TestHandlers& handlers = make_handlers(100, 100);
  cef_browser_t* browser = create_browser(handlers, "about:blank", 30);
  ASSERT_NE(browser, nullptr);
  execute_script(browser, "window.play()");
  execute_script(browser, "window.update(\"{\\\"a\\\":1}\")");
  std::vector<std::string> evaluated;
  auto collect = [&] {
    evaluated = commands("Runtime.evaluate");
    return evaluated.size() >= 2;
  };
  ASSERT_TRUE(pump_until(collect, 10s));
  ASSERT_EQ(evaluated.size(), 2u);
  EXPECT_NE(evaluated[0].find(R"j("expression":"window.play()")j"), std::string::npos)
      << evaluated[0];
  EXPECT_NE(evaluated[1].find(R"j("expression":"window.update(\"{\\\"a\\\":1}\")")j"),
            std::string::npos)
      << evaluated[1];
  EXPECT_NE(evaluated[0].find(R"("sessionId":"S1")"), std::string::npos);
  release(browser);
}

TEST_F(Lifecycle, BrowserSettingsColourWithAlphaIsOpaque) {
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  TestHandlers& handlers = make_handlers(10, 10);
  cef_browser_t* browser = create_browser(handlers, "about:blank", 30, 0xFF102030u);
  ASSERT_NE(browser, nullptr);
  EXPECT_NE(command("Emulation.setDefaultBackgroundColorOverride")
                .find(R"({"r":16,"g":32,"b":48,"a":1})"),
            std::string::npos)
      << command("Emulation.setDefaultBackgroundColorOverride");
  release(browser);
}

TEST_F(Lifecycle, ShutdownLeavesNoBrowserProcessEvenIfItWillNotClose) {
  setenv("FAKE_BROWSER_STUBBORN", "1", 1);
  setenv("FAKE_BROWSER_CHILD", "1", 1);
  TestApp& app = make_app({});
  ASSERT_EQ(initialize_engine(run(), app), 1);
  TestHandlers& handlers = make_handlers(10, 10);
  cef_browser_t* browser = create_browser(handlers, "about:blank", 30);
  ASSERT_NE(browser, nullptr);
  const int pid = std::stoi(logged(log(), "pid"));
  const int child = std::stoi(logged(log(), "child"));
  ASSERT_TRUE(process_exists(pid));
  engine_lib().shutdown();
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(process_exists(child));
  EXPECT_TRUE(group_members(pid).empty());
  EXPECT_EQ(handlers.client_refs(), 1);
  release(browser);
}

}  // namespace
}  // namespace qv::chromium_test
