// Real pages through an engine library's C API, on the real browser: pixels and
// alpha of painted frames, console messages, loading state, executed scripts, paint pacing and
// closing a browser. One engine serves the whole suite; each test has a browser of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "motion_clock.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "test_paths.h"

namespace qv::engine_capi_test {
namespace {

using namespace std::chrono_literals;

std::string page_url(const std::string& name) {
  return qv::testing::page_url(name);
}

struct Bgra {
  int b, g, r, a;
};

Bgra pixel_at(const Paint& paint, int x, int y) {
  const size_t at =
      (static_cast<size_t>(y) * static_cast<size_t>(paint.width) + static_cast<size_t>(x)) * 4;
  return {paint.bgra[at], paint.bgra[at + 1], paint.bgra[at + 2], paint.bgra[at + 3]};
}

bool near(const Bgra& got, const Bgra& want) {
  return std::abs(got.b - want.b) <= 1 && std::abs(got.g - want.g) <= 1 &&
         std::abs(got.r - want.r) <= 1 && std::abs(got.a - want.a) <= 1;
}

std::string describe(const Bgra& p) {
  return "BGRA(" + std::to_string(p.b) + "," + std::to_string(p.g) + "," + std::to_string(p.r) +
         "," + std::to_string(p.a) + ")";
}

class EnginePages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    profile_ = new char[64];
    std::snprintf(profile_, 64, "/tmp/qv-engine-pages-%d", static_cast<int>(getpid()));
    app_ = new TestApp({{"disable-gpu", ""},
                        {"disable-gpu-compositing", ""},
                        {"no-first-run", ""},
                        {"disable-extensions", ""},
                        {"mute-audio", ""},
                        {"ozone-platform", "headless"},
                        {"autoplay-policy", "no-user-gesture-required"}});
    EngineRun run;
    run.profile_dir = profile_;
    initialized_ = initialize_engine(run, *app_) == 1;
  }
  static void TearDownTestSuite() {
    engine_lib().shutdown();
    delete app_;
    std::system((std::string("rm -rf ") + profile_).c_str());
    delete[] profile_;
  }
  void SetUp() override { ASSERT_TRUE(initialized_) << "the headless shell did not start"; }

  // A browser on the page, already painted once and done loading.
  cef_browser_t* open(TestHandlers& handlers, const std::string& url, int rate,
                      cef_color_t background = 0) {
    cef_browser_t* browser = create_browser(handlers, url, rate, background);
    if (browser == nullptr) return nullptr;
    const bool ready = pump_until(
        [&] { return handlers.recorder().paints > 0 && !browser_is_loading(browser); }, 20s);
    EXPECT_TRUE(ready) << "no paint, or still loading";
    return browser;
  }

  // Until still.html's red box is in the last paint.
  bool pump_until_red_box(const Recorder& rec) {
    return pump_until(
        [&] {
          return near(pixel_at(*rec.last_paint, 20, 20), {255, 0, 0, 255});
        },
        10s);
  }

  void finish(cef_browser_t* browser) {
    close_browser(browser);
    pump_for(50ms);
    release(browser);
  }

  static inline char* profile_ = nullptr;
  static inline TestApp* app_ = nullptr;
  static inline bool initialized_ = false;
};

struct PixelCase {
  const char* what;
  int x, y;
  Bgra want;
};

TEST_F(EnginePages, BoxesArriveAsPremultipliedBgraOfTheViewSize) {
  TestHandlers handlers(320, 120);
  cef_browser_t* browser = open(handlers, page_url("boxes.html"), 30);
  ASSERT_NE(browser, nullptr);
  // The first paint may precede the boxes; wait for the page's own.
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until(
      [&] {
        return near(pixel_at(*rec.last_paint, 30, 30), {0, 0, 255, 255});
      },
      10s));
  const Paint& paint = *rec.last_paint;
  EXPECT_EQ(paint.type, PET_VIEW);
  EXPECT_EQ(paint.width, 320);
  EXPECT_EQ(paint.height, 120);
  ASSERT_EQ(paint.dirty.size(), 1u);
  EXPECT_EQ(paint.dirty[0].x, 0);
  EXPECT_EQ(paint.dirty[0].y, 0);
  EXPECT_EQ(paint.dirty[0].width, 320);
  EXPECT_EQ(paint.dirty[0].height, 120);
  EXPECT_GE(rec.view_rect_calls, 1);

  const PixelCase cases[] = {
      {"opaque red", 30, 30, {0, 0, 255, 255}},
      {"opaque green", 80, 30, {0, 255, 0, 255}},
      {"blue at half alpha", 130, 30, {128, 0, 0, 128}},
      {"white at quarter alpha", 180, 30, {64, 64, 64, 64}},
      {"orange at three quarters", 230, 30, {0, 96, 191, 191}},
      {"nothing painted, left", 2, 2, {0, 0, 0, 0}},
      {"nothing painted, right", 300, 100, {0, 0, 0, 0}},
      {"nothing painted, between boxes", 55, 30, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Bgra got = pixel_at(paint, c.x, c.y);
    EXPECT_TRUE(near(got, c.want))
        << c.what << ": " << describe(got) << " want " << describe(c.want);
  }
  // Premultiplied everywhere: no colour exceeds its alpha, and alpha 0 means all zero.
  int64_t bad = 0;
  for (size_t i = 0; i < paint.bgra.size(); i += 4) {
    const uint8_t a = paint.bgra[i + 3];
    if (paint.bgra[i] > a || paint.bgra[i + 1] > a || paint.bgra[i + 2] > a) ++bad;
  }
  EXPECT_EQ(bad, 0);
  finish(browser);
}

// Where the engines differ, each engine's own answer is named here, so that a change on either
// side shows. WebKit's file:// pages have opaque origins: an uncaught error reaches the page's
// error listener, which the WebKit engine relays, as the sanitised "Script error.", and a console
// call carries no line there.
bool on_webkit() {
  return engine_name() == "webkit";
}

// Chromium fills what the page leaves unpainted with the browser settings' opaque colour;
// WebKit's view stays transparent whatever the settings say.
TEST_F(EnginePages, OpaqueBackgroundColourFillsWhatThePageLeavesUnpainted) {
  TestHandlers handlers(200, 80);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30, 0xFF336699u);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until_red_box(rec));
  const Bgra want = on_webkit() ? Bgra{0, 0, 0, 0} : Bgra{0x99, 0x66, 0x33, 255};
  EXPECT_TRUE(near(pixel_at(*rec.last_paint, 150, 60), want))
      << describe(pixel_at(*rec.last_paint, 150, 60));
  finish(browser);
}

TEST_F(EnginePages, LargeViewIsPaintedAtItsFullSize) {
  TestHandlers handlers(1920, 1080);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until_red_box(rec));
  EXPECT_EQ(rec.last_paint->width, 1920);
  EXPECT_EQ(rec.last_paint->height, 1080);
  EXPECT_TRUE(near(pixel_at(*rec.last_paint, 1919, 1079), {0, 0, 0, 0}));
  finish(browser);
}

struct ConsoleCase {
  std::string text;
  cef_log_severity_t level;
};

TEST_F(EnginePages, ConsoleCallsReadAsTheBrowserConsoleShowsThem) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = create_browser(handlers, page_url("console.html"), 30);
  ASSERT_NE(browser, nullptr);
  const std::vector<ConsoleCase> want = {
      {"qv-msg hello 42 true null undefined", LOGSEVERITY_INFO},
      {"plain info", LOGSEVERITY_INFO},
      {"careful 1,2,x", LOGSEVERITY_WARNING},
      {"broken [object Object]", LOGSEVERITY_ERROR},
      {"details", LOGSEVERITY_DEBUG},
      {"last words", LOGSEVERITY_INFO},
      {on_webkit() ? "Uncaught Script error." : "Uncaught Error: boom", LOGSEVERITY_ERROR},
  };
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until([&] { return rec.console.size() >= want.size(); }, 20s))
      << rec.console.size() << " messages";
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rec.console[i].text, want[i].text) << i;
    EXPECT_EQ(rec.console[i].level, want[i].level) << want[i].text;
    EXPECT_NE(rec.console[i].source.find("console.html"), std::string::npos)
        << rec.console[i].source;
    if (on_webkit()) {
      EXPECT_EQ(rec.console[i].line, 0) << want[i].text;
    } else {
      EXPECT_GT(rec.console[i].line, 0) << want[i].text;
    }
  }
  EXPECT_EQ(rec.browser_refs_received, rec.browser_refs_released);
  finish(browser);
}

// Every console method reads the same on both engines, and the page's own code (a toString of
// its own, a changed Array.prototype.toString) never runs to make the text.
TEST_F(EnginePages, EveryConsoleMethodReadsTheSameOnEveryEngine) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = create_browser(handlers, page_url("console_methods.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until(
      [&] { return !rec.console.empty() && rec.console.back().text == "qv-msg done"; }, 20s));
  const std::string hundred_sevens = [] {
    std::string text = "7";
    for (int i = 1; i < 100; ++i) text += ",7";
    return text;
  }();
  const std::vector<ConsoleCase> want = {
      {"qv-msg values 1,Array(2),x, [object Object] 10n 0 NaN Symbol(s) null undefined true 1.5",
       LOGSEVERITY_INFO},
      {"qv-msg objects Error: broke TypeError: typed /re/g [object Map]  [object Object]",
       LOGSEVERITY_INFO},
      {"qv-msg function function named(a) { return a; }", LOGSEVERITY_INFO},
      {"qv-msg nested Map(1),Set(0),,Error: deep,/r/i,[object Object],Array(1),Symbol(n),5n,true,"
       "Promise",
       LOGSEVERITY_INFO},
      {"qv-msg tagged [object Uint8Array] [object Promise] [object HTMLBodyElement] "
       "[object Object]",
       LOGSEVERITY_INFO},
      {"qv-msg long 100 Array(101)", LOGSEVERITY_INFO},
      {"qv-msg hundred " + hundred_sevens, LOGSEVERITY_INFO},
      {"qv-msg format %d %i %f %s %% 42 12 2.5 x", LOGSEVERITY_INFO},
      {"qv-msg directed %d %f NaN NaN", LOGSEVERITY_INFO},
      {"qv-msg sparse 1,3", LOGSEVERITY_INFO},
      {"qv-msg dom AbortError: dd", LOGSEVERITY_INFO},
      {"qv-msg info", LOGSEVERITY_INFO},
      {"qv-msg warn", LOGSEVERITY_WARNING},
      {"qv-msg error", LOGSEVERITY_ERROR},
      {"qv-msg debug", LOGSEVERITY_DEBUG},
      {"qv-msg count: 1", LOGSEVERITY_INFO},
      {"qv-msg count: 2", LOGSEVERITY_INFO},
      {"qv-msg count: 1", LOGSEVERITY_INFO},
      {"qv-msg group 1", LOGSEVERITY_INFO},
      {"qv-msg collapsed", LOGSEVERITY_INFO},
      {"console.groupEnd", LOGSEVERITY_INFO},
      {"console.groupEnd", LOGSEVERITY_INFO},
      {"qv-msg assert 2", LOGSEVERITY_ERROR},
      {"qv-msg trace", LOGSEVERITY_INFO},
      {"qv-msg dir", LOGSEVERITY_INFO},
      {"qv-msg dirxml", LOGSEVERITY_INFO},
      {"qv-msg table", LOGSEVERITY_INFO},
  };
  ASSERT_EQ(rec.console.size(), want.size() + 5) << "the timers' four lines and the last";
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rec.console[i].text, want[i].text) << i;
    EXPECT_EQ(rec.console[i].level, want[i].level) << want[i].text;
  }
  // The time taken differs from run to run; its shape does not.
  const std::string& log = rec.console[want.size()].text;
  const std::string& end = rec.console[want.size() + 1].text;
  EXPECT_TRUE(log.starts_with("qv-msg timer: ") && log.ends_with(" ms more")) << log;
  EXPECT_TRUE(end.starts_with("qv-msg timer: ") && end.ends_with(" ms")) << end;
  for (size_t i = want.size() + 2; i < want.size() + 4; ++i) {
    const std::string& again = rec.console[i].text;
    EXPECT_TRUE(again.starts_with("qv-msg again: ") && again.ends_with(" ms")) << again;
  }
  finish(browser);
}

TEST_F(EnginePages, ExecutedScriptsRunInOrderAndTheirErrorsReachTheConsole) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  rec.console.clear();
  execute_script(browser, "console.log('qv-msg one')");
  execute_script(browser, "window.counter = 41; console.log('qv-msg two', window.counter + 1)");
  execute_script(browser, "nope()");
  execute_script(browser, "console.log('qv-msg ' + 'three\\nlines')");
  // A line logged just before an error in the same script comes before it.
  execute_script(browser, "console.log('qv-msg four'); nope()");
  ASSERT_TRUE(pump_until([&] { return rec.console.size() >= 6; }, 10s));
  const std::vector<ConsoleCase> want = {
      {"qv-msg one", LOGSEVERITY_INFO},
      {"qv-msg two 42", LOGSEVERITY_INFO},
      {on_webkit() ? "Uncaught Script error." : "Uncaught ReferenceError: nope is not defined",
       LOGSEVERITY_ERROR},
      {"qv-msg three\nlines", LOGSEVERITY_INFO},
      {"qv-msg four", LOGSEVERITY_INFO},
      {on_webkit() ? "Uncaught Script error." : "Uncaught ReferenceError: nope is not defined",
       LOGSEVERITY_ERROR},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rec.console[i].text, want[i].text) << i;
    EXPECT_EQ(rec.console[i].level, want[i].level) << i;
  }
  finish(browser);
}

// A page caught in a script that never returns: the request handler hears that its renderer
// stopped answering, once, with a callback; ending the renderer through it reports the end.
TEST_F(EnginePages, AHungRendererIsReportedAndItsCallbackEndsIt) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  execute_script(browser, "setTimeout(() => { for (;;) {} }, 0)");
  ASSERT_TRUE(pump_until([&] { return rec.unresponsive > 0; }, 60s));
  pump_for(1500ms);
  EXPECT_EQ(rec.unresponsive, 1) << "told once";
  EXPECT_EQ(rec.responsive, 0);
  ASSERT_NE(rec.unresponsive_callback, nullptr);
  EXPECT_FALSE(rec.terminated.has_value());
  rec.unresponsive_callback->terminate(rec.unresponsive_callback);
  ASSERT_TRUE(pump_until([&] { return rec.terminated.has_value(); }, 30s));
  EXPECT_EQ(*rec.terminated, on_webkit() ? TS_PROCESS_WAS_KILLED : TS_PROCESS_CRASHED);
  EXPECT_EQ(rec.responsive, 0);
  finish(browser);
  EXPECT_EQ(rec.browser_refs_received, rec.browser_refs_released);
}

// Nobody can answer a dialog in a windowless page: it is dismissed at once, the page goes on and
// later commands still run.
TEST_F(EnginePages, DialogsAreDismissedAtOnceAndThePageGoesOn) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  rec.console.clear();
  execute_script(browser,
                 "console.log('qv-msg dialogs', alert('a'), confirm('b'), prompt('c', 'd'))");
  execute_script(browser, "console.log('qv-msg after')");
  ASSERT_TRUE(pump_until([&] { return rec.console.size() >= 2; }, 10s))
      << "a dialog holds the page";
  EXPECT_EQ(rec.console[0].text, "qv-msg dialogs undefined false null");
  EXPECT_EQ(rec.console[1].text, "qv-msg after");
  finish(browser);
}

// The whole command runs, NUL bytes included.
TEST_F(EnginePages, ExecutedScriptRunsPastANulByte) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  rec.console.clear();
  using namespace std::string_literals;
  execute_script(browser,
                 "const nul = 'a\0b'; console.log('qv-msg', nul.length, nul.charCodeAt(1))"s);
  ASSERT_TRUE(pump_until([&] { return !rec.console.empty(); }, 10s)) << "nothing ran";
  EXPECT_EQ(rec.console[0].text, "qv-msg 3 0");
  finish(browser);
}

// A command longer than the headless shell takes in one DevTools message (100 MB; handed a longer
// one it stopped reading its pipe for good) runs whole, and the page goes on: a command after it
// runs and frames still come.
TEST_F(EnginePages, AScriptOfAHundredAndTenMegabytesRunsAndThePageGoesOn) {
  TestHandlers handlers(64, 64);
  handlers.recorder().keep_pixels = false;
  cef_browser_t* browser = open(handlers, page_url("animated.html"), 10);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  rec.console.clear();
  const std::string big = "/*" + std::string(110u << 20, 'x') +
                          "*/ console.log('qv-msg big ran', 'qv'.length + " + "1)";
  execute_script(browser, big);
  execute_script(browser, "console.log('qv-msg after')");
  const auto heard = [&](const std::string& text) {
    for (const auto& m : rec.console) {
      if (m.text == text) return true;
    }
    return false;
  };
  ASSERT_TRUE(pump_until([&] { return heard("qv-msg after"); }, 120s)) << "the later command";
  EXPECT_TRUE(heard("qv-msg big ran 3")) << "the long one ran, whole";
  const int64_t painted = rec.paints;
  EXPECT_TRUE(pump_until([&] { return rec.paints > painted + 3; }, 30s)) << "frames go on";
  finish(browser);
}

// A page that declares no charset is read as UTF-8, on the console as on screen.
// A page that names no charset anywhere is read as UTF-8, from a file as over HTTP; a page that
// names one, in its response or in its markup, keeps it.
TEST_F(EnginePages, PageWithoutACharsetIsReadAsUtf8AndADeclaredOneIsKept) {
  const std::string script =
      "<script>console.log('qv-msg ' + document.body.firstChild.textContent, "
      "document.characterSet)</script>";
  const std::string utf8_name = "Jane M\xC3\xBCller";  // as UTF-8
  const std::string latin1_name = "Jane M\xFCller";    // as windows-1252 or ISO-8859-1
  support::TestHttpServer server(std::vector<support::TestHttpServer::Route>{
      {.path = "/plain", .body = "<body>" + utf8_name + script},
      {.path = "/header",
       .type = "text/html; charset=windows-1252",
       .body = "<body>" + latin1_name + script},
      {.path = "/meta", .body = "<meta charset=\"windows-1252\"><body>" + latin1_name + script},
  });
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string url;
    std::string want;
  };
  const std::vector<Case> cases = {
      {page_url("no_charset.html"), "qv-msg \xF0\x9F\x98\x80 \xC3\xA9 UTF-8"},
      {server.url("/plain"), "qv-msg Jane M\xC3\xBCller UTF-8"},
      {server.url("/header"), "qv-msg Jane M\xC3\xBCller windows-1252"},
      {server.url("/meta"), "qv-msg Jane M\xC3\xBCller windows-1252"},
  };
  for (const Case& c : cases) {
    TestHandlers handlers(100, 100);
    cef_browser_t* browser = create_browser(handlers, c.url, 30);
    ASSERT_NE(browser, nullptr);
    Recorder& rec = handlers.recorder();
    ASSERT_TRUE(pump_until([&] { return !rec.console.empty(); }, 20s)) << c.url;
    EXPECT_EQ(rec.console[0].text, c.want) << c.url;
    finish(browser);
  }
}

// A graphic whose page overflows the view shows no scrollbar: what the page leaves unpainted at
// the edges stays transparent.
TEST_F(EnginePages, OverflowingPageShowsNoScrollbars) {
  TestHandlers handlers(200, 100);
  cef_browser_t* browser = open(handlers, page_url("overflow.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until(
      [&] {
        return near(pixel_at(*rec.last_paint, 20, 20), {255, 0, 0, 255});
      },
      10s));
  pump_for(300ms);
  const Paint& paint = *rec.last_paint;
  int64_t painted = 0;
  for (int y = 0; y < paint.height; ++y) {
    for (int x = 0; x < paint.width; ++x) {
      if (x < 40 && y < 40) continue;  // the blue box
      if (pixel_at(paint, x, y).a != 0) ++painted;
    }
  }
  EXPECT_EQ(painted, 0) << "right edge " << describe(pixel_at(paint, 195, 50)) << ", bottom edge "
                        << describe(pixel_at(paint, 100, 97));
  finish(browser);
}

// A load that fails paints nothing of the engine's own (no error page): the view stays empty.
TEST_F(EnginePages, FailedLoadLeavesTheViewEmpty) {
  TestHandlers handlers(200, 100);
  cef_browser_t* browser = create_browser(handlers, "file:///nonexistent/qv-page.html", 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until([&] { return !browser_is_loading(browser); }, 15s));
  pump_for(500ms);
  if (rec.last_paint) {
    int64_t painted = 0;
    for (size_t i = 3; i < rec.last_paint->bgra.size(); i += 4) {
      if (rec.last_paint->bgra[i] != 0) ++painted;
    }
    EXPECT_EQ(painted, 0) << rec.paints << " paints";
  }
  finish(browser);
}

// Names in the scripts graphics carry are drawn with glyphs of their own, none with the box a
// character without a font gets.
TEST_F(EnginePages, NamesInEveryCommonScriptHaveGlyphs) {
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = create_browser(handlers, page_url("scripts.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until([&] { return !rec.console.empty(); }, 30s));
  EXPECT_EQ(rec.console[0].text,
            "qv-msg chinese:ok japanese:ok korean:ok devanagari:ok thai:ok arabic:ok hebrew:ok "
            "greek:ok cyrillic:ok emoji:ok");
  finish(browser);
}

// The videos graphics carry, made here with ffmpeg beside a copy of video.html: an H.264 MP4
// (opaque green) and a VP9 WebM with an alpha channel (blue at half alpha). Each plays, its
// picture is in the frames, and where the clip is half transparent so is the frame.
TEST_F(EnginePages, H264AndAlphaVideoPlayWithTheirPicturesAndAlpha) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  support::TempDir tmp("qv-video-");
  const std::string dir = tmp.path();
  std::system(("cp " + qv::testing::fixture_path("pages/video.html") + " " + dir).c_str());
  const std::string make =
      "cd " + dir +
      " && ffmpeg -v error -y -f lavfi -i color=c=0x00ff00:s=64x48:r=10 -t 10 -c:v libx264 "
      "-pix_fmt yuv420p h264.mp4 && ffmpeg -v error -y -f lavfi -i "
      "'color=c=0x0000ff@0.5:s=64x48:r=10,format=yuva420p' -t 10 -c:v libvpx-vp9 -pix_fmt "
      "yuva420p -auto-alt-ref 0 alpha.webm";
  ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg could not make the clips";
  struct Case {
    const char* clip;
    Bgra want;  // premultiplied, within a few steps of the clip's colour
  };
  const Case cases[] = {{"h264.mp4", {0, 255, 0, 255}}, {"alpha.webm", {127, 0, 0, 127}}};
  for (const Case& c : cases) {
    TestHandlers handlers(128, 96);
    cef_browser_t* browser =
        create_browser(handlers, "file://" + dir + "/video.html?src=" + c.clip, 10);
    ASSERT_NE(browser, nullptr);
    Recorder& rec = handlers.recorder();
    const auto shows_clip = [&] {
      if (!rec.last_paint || rec.last_paint->bgra.empty()) return false;
      const Bgra p = pixel_at(*rec.last_paint, 30, 20);
      return std::abs(p.b - c.want.b) <= 8 && std::abs(p.g - c.want.g) <= 8 &&
             std::abs(p.r - c.want.r) <= 8 && std::abs(p.a - c.want.a) <= 8;
    };
    const bool shown = pump_until(shows_clip, 30s);
    std::string console;
    for (const ConsoleLine& line : rec.console) console += line.text + "; ";
    EXPECT_TRUE(shown) << c.clip << ": last pixel "
                       << (rec.last_paint && !rec.last_paint->bgra.empty()
                               ? describe(pixel_at(*rec.last_paint, 30, 20))
                               : std::string("none"))
                       << ", console: " << console;
    if (rec.last_paint && !rec.last_paint->bgra.empty()) {
      EXPECT_EQ(describe(pixel_at(*rec.last_paint, 100, 80)), describe({0, 0, 0, 0}))
          << "outside the video the page stays transparent";
    }
    finish(browser);
  }
}

// window.open and links to _blank open nothing: the call gives null, no page of theirs runs (one
// would say so on a broadcast channel of the same origin), and the opener goes on.
TEST_F(EnginePages, PopUpsOpenNothingAndTheOpenerGoesOn) {
  support::TestHttpServer server(std::vector<support::TestHttpServer::Route>{
      {.path = "/opener",
       .body = "<body><script>"
               "const heard = []; new BroadcastChannel('popups').onmessage = (e) => "
               "heard.push(e.data);"
               "const opened = window.open('/child?open');"
               "const link = document.createElement('a'); link.href = '/child?link'; "
               "link.target = '_blank'; document.body.appendChild(link); link.click();"
               "setTimeout(() => console.log('qv-msg opened', String(opened), 'heard', "
               "heard.length), 1500);"
               "</script></body>"},
      {.path = "/child",
       .body = "<script>const c = new BroadcastChannel('popups'); c.postMessage(location.search);"
               "setInterval(() => c.postMessage(location.search), 50);</script>"},
  });
  ASSERT_TRUE(server.ok());
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = create_browser(handlers, server.url("/opener"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until([&] { return !rec.console.empty(); }, 30s));
  EXPECT_EQ(rec.console[0].text, "qv-msg opened null heard 0");
  finish(browser);
}

// A page whose image is held back until release(), so that the page keeps loading.
support::TestHttpServer held_image_server() {
  return support::TestHttpServer(
      {{.path = "/",
        .body = "<html><body><img src='/held.png'><script>console.log('qv-msg script "
                "ran')</script></body></html>"},
       {.path = "/held.png", .type = "image/png", .held = true}});
}

TEST_F(EnginePages, IsLoadingHoldsUntilTheMainFrameStopsLoading) {
  support::TestHttpServer server = held_image_server();
  ASSERT_TRUE(server.ok());
  TestHandlers handlers(100, 100);
  cef_browser_t* browser = create_browser(handlers, server.url("/"), 30);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser_is_loading(browser)) << "loading from the moment the browser exists";
  Recorder& rec = handlers.recorder();
  // The document itself has arrived and run, yet its image has not: still loading.
  ASSERT_TRUE(pump_until([&] { return !rec.console.empty(); }, 20s));
  pump_for(300ms);
  EXPECT_TRUE(browser_is_loading(browser));
  server.release();
  EXPECT_TRUE(pump_until([&] { return !browser_is_loading(browser); }, 20s));
  finish(browser);
}

TEST_F(EnginePages, LoadingEndsForEveryKindOfAddress) {
  const std::pair<const char*, std::string> cases[] = {
      {"blank page", "about:blank"},
      {"data URL", "data:text/html,<p>hi</p>"},
      {"refused connection", "http://127.0.0.1:1/"},
      {"missing file", "file:///nonexistent/qv-page.html"},
      {"not a URL at all", "not a url"},
      {"empty", ""},
  };
  for (const auto& [what, url] : cases) {
    TestHandlers handlers(50, 50);
    cef_browser_t* browser = create_browser(handlers, url, 30);
    ASSERT_NE(browser, nullptr) << what;
    EXPECT_TRUE(pump_until([&] { return !browser_is_loading(browser); }, 15s))
        << what << " keeps loading";
    finish(browser);
  }
}

TEST_F(EnginePages, AnimatedPageIsPaintedNoFasterThanTheFrameRate) {
  TestHandlers handlers(240, 100);
  handlers.recorder().keep_pixels = false;
  cef_browser_t* browser = open(handlers, page_url("animated.html"), 5);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  const int64_t before = rec.paints;
  pump_for(2000ms);
  const int64_t painted = rec.paints - before;
  EXPECT_GE(painted, 2) << "an animated page keeps painting";
  EXPECT_LE(painted, 2 * 5 + 1) << "5 frames per second for 2 seconds";
  finish(browser);
}

// The motion page's clocks in every paint from now on (tests/fixtures/pages/motion.html).
std::vector<support::MotionReading>& record_motion(Recorder& rec,
                                                   std::vector<support::MotionReading>& out) {
  rec.on_paint_hook = [&rec, &out](cef_browser_t*) {
    const Paint& p = *rec.last_paint;
    if (auto r = support::read_motion(p.bgra.data(), p.width, p.height)) out.push_back(*r);
  };
  return out;
}

// How far a bar of the motion page moved between two frames, in periods of a bar that crosses
// `travel_px` in a second (the sliding one wrapping round), and whether that is a whole number of
// periods, at least one, within a pixel and a half: WebKit places a moving layer on whole pixels,
// and its compositor takes the time for its animations a few milliseconds after the frame's
// point (a pixel is 7 ms at this size).
struct BarStep {
  double periods;
  bool whole;
};
BarStep bar_step(double from_px, double to_px, double travel_px, double period_ms,
                 bool wraps = true) {
  const double px_per_period = travel_px * period_ms / 1000.0;
  const double periods = support::bar_moved_ms(from_px, to_px, travel_px, wraps) / period_ms;
  return {periods, std::round(periods) >= 1 &&
                       std::abs(periods - std::round(periods)) <= 1.5 / px_per_period};
}

// A page animates once per frame made, at the frame's time: its animation-frame clock steps one
// period from each frame to the next (whole periods where a loaded machine dropped frames, never
// a fraction), and its CSS animation moves by whole periods too, never standing still. Judged by
// the page's own clocks, so load can slow the test but not decide it.
TEST_F(EnginePages, AnimatedPageStepsWholePeriodsFromFrameToFrame) {
  constexpr int kRate = 25;
  constexpr double kPeriodMs = 1000.0 / kRate;
  constexpr double kTravelPx = 160 - 16;  // the bar crosses the view once a second
  TestHandlers handlers(160, 90);
  Recorder& rec = handlers.recorder();
  std::vector<support::MotionReading> frames;
  cef_browser_t* browser = open(handlers, page_url("motion.html"), kRate);
  ASSERT_NE(browser, nullptr);
  pump_for(500ms);  // the first layouts settle
  record_motion(rec, frames);
  ASSERT_TRUE(pump_until([&] { return frames.size() >= 50; }, 60s)) << frames.size() << " frames";
  rec.on_paint_hook = nullptr;

  const support::MotionSteps steps = support::measure_steps(frames, kPeriodMs, kTravelPx, 1.5);
  EXPECT_EQ(steps.uneven, 0) << "a step of the page's clock was no whole number of periods";
  EXPECT_GE(steps.one_period * 2, steps.steps) << "most steps are one period";
  EXPECT_EQ(steps.repeats, 0) << "a frame showed the page's moment of the frame before";
  for (size_t i = 1; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].slide_px && frames[i - 1].slide_px) << "frame " << i;
    const BarStep step =
        bar_step(*frames[i - 1].slide_px, *frames[i].slide_px, kTravelPx, kPeriodMs);
    EXPECT_TRUE(step.whole) << "frame " << i << ": the CSS animation moved " << step.periods
                            << " periods";
  }
  finish(browser);
}

// A CSS animation whose damage changes shape beside a redraw of every frame (reshaping.html):
// three loops, and no frame of them left out, judged by the page's own animation-frame clock.
// Chromium's screencast once dropped 7 frames in a row at every change of shape; a loaded
// machine may leave out a frame or two of its own, never that many.
TEST_F(EnginePages, MotionThatChangesShapeBesideARedrawLosesNoFrame) {
  constexpr int kRate = 25;
  constexpr double kPeriodMs = 1000.0 / kRate;
  TestHandlers handlers(160, 90);
  Recorder& rec = handlers.recorder();
  std::vector<support::MotionReading> frames;
  cef_browser_t* browser = open(handlers, page_url("reshaping.html"), kRate);
  ASSERT_NE(browser, nullptr);
  pump_for(300ms);
  record_motion(rec, frames);
  // Three loops of the square's 2.4 s by the page's clock, however long that takes here.
  ASSERT_TRUE(pump_until(
      [&] {
        return frames.size() >= 2 && frames.back().frame_ms - frames.front().frame_ms >= 7200;
      },
      60s))
      << frames.size() << " frames";
  rec.on_paint_hook = nullptr;
  const support::MotionSteps steps = support::measure_steps(frames, kPeriodMs, 144, 1.5);
  EXPECT_EQ(steps.uneven, 0);
  EXPECT_EQ(steps.repeats, 0);
  for (size_t i = 1; i < frames.size(); ++i) {
    const double periods = (frames[i].frame_ms - frames[i - 1].frame_ms) / kPeriodMs;
    EXPECT_LE(periods, 3.5) << "frame " << i << ": " << periods << " periods since the one before";
  }
  EXPECT_GE(steps.one_period * 10, steps.steps * 8) << "most steps are one period";
  finish(browser);
}

// GSAP and anime.js, the libraries most HTML graphics animate with, time their tweens by
// Date.now() read in their frame callback, not by the frame time: a frame begun a varying moment
// after its grid point moved them unevenly. Between frames one period apart (a loaded machine
// may leave frames out; those steps say nothing here) each tween moves one period's worth, give
// or take the 1 ms of Date.now() and a little of the measure (tweens.html). The Chromium engine
// begins its frames from a thread of its own, so it is pumped every 7 ms here, as a host busy
// with a large frame is: when a frame begins may not hang on when the engine is pumped. WebKit's
// frame-complete goes out from the pump, whose lateness its web process takes up to a few
// milliseconds of: it is pumped every 3 ms.
TEST_F(EnginePages, LibraryTweensTimedByTheWallClockMoveOnePeriodAFrame) {
  constexpr int kRate = 50;
  constexpr double kPeriodMs = 1000.0 / kRate;
  constexpr double kTravelPx = 640 - 16;
  TestHandlers handlers(640, 32);
  Recorder& rec = handlers.recorder();
  std::vector<support::MotionReading> frames;
  cef_browser_t* browser = open(handlers, page_url("tweens.html"), kRate);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(pump_until([&] { return !rec.console.empty(); }, 20s)) << "the libraries load";
  pump_for(300ms);
  record_motion(rec, frames);
  const bool chromium = std::string_view(QV_ENGINE_NAME) == "chromium";
  const auto pause = chromium ? 7ms : 3ms;
  ASSERT_TRUE(pump_until([&] { return frames.size() >= 151; }, 60s, pause)) << frames.size();
  rec.on_paint_hook = nullptr;
  // How far each move is from one period's worth, for the frames one period apart by the
  // frame time (a loaded machine may leave frames out; those steps say nothing here).
  std::vector<double> gsap, anime;
  const auto count = [&](std::vector<double>& off, std::optional<double> from,
                         std::optional<double> to) {
    if (!from || !to) return;
    off.push_back(std::abs(support::bar_moved_ms(*from, *to, kTravelPx, true) - kPeriodMs));
  };
  for (size_t i = 1; i < frames.size(); ++i) {
    if (std::abs(frames[i].frame_ms - frames[i - 1].frame_ms - kPeriodMs) > 0.5) continue;
    count(gsap, frames[i - 1].slide_px, frames[i].slide_px);
    count(anime, frames[i - 1].take_px, frames[i].take_px);
  }
  // Chromium: the median move is one period's worth within a millisecond of Date.now() and a
  // little of the measure (frames begun late by the pump put it at 2 ms): a loaded machine,
  // whose renderer runs some frames late, moves it little. WebKit: four moves in five within
  // that (3 ms of lateness already put two in five off before).
  for (auto& [name, off] : {std::pair{"GSAP", &gsap}, std::pair{"anime.js", &anime}}) {
    ASSERT_GE(off->size(), 50u) << name << ": too few steps of one period to judge";
    std::sort(off->begin(), off->end());
    if (chromium) {
      const double median = (*off)[off->size() / 2];
      EXPECT_LE(median, 1.2) << name << ": moves off one period's worth by " << median
                             << " ms (median)";
    } else {
      const auto on_the_beat =
          std::count_if(off->begin(), off->end(), [](double d) { return d <= 1.25; });
      EXPECT_GE(on_the_beat * 10, static_cast<long>(off->size()) * 8)
          << name << ": " << on_the_beat << " of " << off->size() << " moves one period's worth";
    }
  }
  finish(browser);
}

// The left edge of a 16 px wide white bar in row `y` of a paint, from its coverage; none when
// less than half of it is in view.
std::optional<double> bar_left(const Paint& paint, int y) {
  double mass = 0;
  double moment = 0;
  for (int x = 0; x < paint.width; ++x) {
    const double a = pixel_at(paint, x, y).a / 255.0;
    mass += a;
    moment += a * (x + 0.5);
  }
  if (mass < 8) return std::nullopt;
  return moment / mass - 8.0;
}

// Where a CSS timing function puts an animation `u` of the way through its time, 0..1.
double cubic_bezier(double x1, double y1, double x2, double y2, double u) {
  const auto at = [](double a, double b, double t) {
    return 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (at(x1, x2, mid) < u ? lo : hi) = mid;
  }
  return at(y1, y2, (lo + hi) / 2);
}

// A keyframe animation eases by its own timing function on every engine: five bars started
// together (easing.html), the linear one telling how far through its 2 s each frame is, the
// others where ease, ease-in-out, a cubic-bezier and steps(4) put them then, within two pixels
// (WebKit places a moving layer on whole pixels). WebKit's compositor once ran them all
// linearly.
TEST_F(EnginePages, KeyframeAnimationsEaseByTheirTimingFunction) {
  constexpr double kTravel = 600;
  constexpr double kPeriodShare = 0.02;  // of the 2 s, a period at 25 fps
  TestHandlers handlers(640, 40);
  Recorder& rec = handlers.recorder();
  struct Positions {
    std::optional<double> bar[5];
  };
  std::vector<Positions> frames;
  rec.on_paint_hook = [&](cef_browser_t*) {
    Positions p;
    for (int i = 0; i < 5; ++i) p.bar[i] = bar_left(*rec.last_paint, 8 * i + 4);
    frames.push_back(p);
  };
  cef_browser_t* browser = open(handlers, page_url("easing.html"), 25);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(pump_until(
      [&] {
        return !frames.empty() && frames.back().bar[0] && *frames.back().bar[0] >= kTravel - 0.5;
      },
      30s))
      << "the linear bar reaches its end";
  rec.on_paint_hook = nullptr;
  const struct {
    const char* name;
    std::function<double(double)> curve;
  } curves[] = {
      {"ease", [](double u) { return cubic_bezier(0.25, 0.1, 0.25, 1, u); }},
      {"ease-in-out", [](double u) { return cubic_bezier(0.42, 0, 0.58, 1, u); }},
      {"cubic-bezier(0.1, 0.7, 1.0, 0.1)",
       [](double u) { return cubic_bezier(0.1, 0.7, 1.0, 0.1, u); }},
      {"steps(4)", [](double u) { return std::floor(u * 4) / 4; }},
  };
  int judged = 0;
  for (const Positions& frame : frames) {
    if (!frame.bar[0]) continue;
    const double u = *frame.bar[0] / kTravel;
    if (u < 0.02 || u > 0.98) continue;
    ++judged;
    for (int i = 1; i < 5; ++i) {
      const auto& [name, curve] = curves[i - 1];
      // At a step's edge the linear bar cannot say on which side a frame is; and WebKit runs a
      // steps() animation on the page's main thread, whose drawing shows one period behind the
      // animations its compositor runs (the linear bar): the frame after an edge may still show
      // the step before.
      if (i == 4 && (std::abs(u * 4 - std::round(u * 4)) < 0.01 ||
                     u * 4 - std::floor(u * 4) < 4 * kPeriodShare + 0.01)) {
        continue;
      }
      ASSERT_TRUE(frame.bar[i]) << name;
      EXPECT_NEAR(*frame.bar[i], kTravel * curve(u), 2.0) << name << " at " << u << " of the way";
    }
  }
  EXPECT_GE(judged, 20) << "frames through the animation";
  finish(browser);
}

// An emoji is drawn from the colour emoji font in every family a graphic names, not as a text
// font's white outline: each row of emoji.html holds a yellow face.
TEST_F(EnginePages, EmojiAreDrawnInColourWhateverTheFamily) {
  TestHandlers handlers(60, 240);
  Recorder& rec = handlers.recorder();
  cef_browser_t* browser = open(handlers, page_url("emoji.html"), 10);
  ASSERT_NE(browser, nullptr);
  const char* families[] = {"sans-serif", "serif", "monospace", "Arial", "system-ui", "bold"};
  const auto yellow_rows = [&] {
    std::vector<bool> rows;
    for (int row = 0; row < 6; ++row) {
      bool yellow = false;
      for (int y = row * 40; y < row * 40 + 40 && !yellow; ++y) {
        for (int x = 0; x < 60 && !yellow; ++x) {
          const Bgra p = pixel_at(*rec.last_paint, x, y);
          yellow = p.a == 255 && p.r > 200 && p.g > 140 && p.b < 90;
        }
      }
      rows.push_back(yellow);
    }
    return rows;
  };
  pump_until([&] { return !rec.console.empty(); }, 10s);
  EXPECT_TRUE(pump_until(
      [&] {
        const std::vector<bool> rows = yellow_rows();
        return std::all_of(rows.begin(), rows.end(), [](bool y) { return y; });
      },
      10s));
  const std::vector<bool> rows = yellow_rows();
  for (size_t row = 0; row < 6; ++row) EXPECT_TRUE(rows[row]) << families[row] << ": no colour";
  finish(browser);
}

// A take on an idle page: the transition a command starts shows in one of the first frames made
// after it, that frame shows no more than two periods of motion (more only as far as the page's
// clock itself went on meanwhile, on a loaded machine), and from there the transition moves by
// whole periods from frame to frame: nothing of its start is lost.
TEST_F(EnginePages, ATakeOnAnIdlePageLosesNoFrameOfItsMotion) {
  constexpr int kRate = 25;
  constexpr double kPeriodMs = 1000.0 / kRate;
  constexpr double kTravelPx = 160 - 16;
  constexpr double kPxPerMs = kTravelPx / 1000.0;
  TestHandlers handlers(160, 90);
  Recorder& rec = handlers.recorder();
  std::vector<support::MotionReading> frames;
  cef_browser_t* browser = open(handlers, page_url("motion.html?idle=1"), kRate);
  ASSERT_NE(browser, nullptr);
  pump_for(500ms);  // idle: nothing to paint
  record_motion(rec, frames);
  execute_script(browser, "play()");
  auto moved = [&] {
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].take_px && *frames[i].take_px > 0.25) return std::optional<size_t>(i);
    }
    return std::optional<size_t>();
  };
  ASSERT_TRUE(pump_until([&] { return moved() && frames.size() >= *moved() + 7; }, 30s));
  rec.on_paint_hook = nullptr;

  const size_t first = *moved();
  EXPECT_LE(first, 2u) << "frames made after the command before the take moved";
  const support::MotionReading& f = frames[first];
  ASSERT_GT(f.play_ms, 0);
  const double allowed_ms = std::max(2 * kPeriodMs, f.frame_ms - f.play_ms + kPeriodMs);
  EXPECT_LE(*f.take_px, allowed_ms * kPxPerMs + 1.0)
      << "the first moved frame shows the take " << *f.take_px / kPxPerMs / kPeriodMs
      << " periods along";
  for (size_t i = first + 1; i < first + 7; ++i) {
    const BarStep step =
        bar_step(*frames[i - 1].take_px, *frames[i].take_px, kTravelPx, kPeriodMs, false);
    EXPECT_TRUE(step.whole) << "frame " << i << ": the take moved " << step.periods << " periods";
  }
  finish(browser);
}

TEST_F(EnginePages, UnchangedPageIsNotPaintedAgainUntilItChanges) {
  TestHandlers handlers(100, 60);
  cef_browser_t* browser = open(handlers, page_url("still.html"), 30);
  ASSERT_NE(browser, nullptr);
  Recorder& rec = handlers.recorder();
  ASSERT_TRUE(pump_until_red_box(rec));
  pump_for(300ms);
  const int64_t settled = rec.paints;
  pump_for(1000ms);
  EXPECT_EQ(rec.paints, settled) << "nothing changed, nothing painted";
  execute_script(browser, "document.querySelector('div').style.background = 'rgb(0, 255, 0)'");
  ASSERT_TRUE(pump_until(
      [&] {
        return near(pixel_at(*rec.last_paint, 20, 20), {0, 255, 0, 255});
      },
      10s));
  finish(browser);
}

TEST_F(EnginePages, BrowserClosedFromInsideItsOwnPaintStopsCleanly) {
  TestHandlers handlers(120, 100);
  Recorder& rec = handlers.recorder();
  rec.on_paint_hook = [](cef_browser_t* browser) { close_browser(browser); };
  cef_browser_t* browser = create_browser(handlers, page_url("animated.html"), 30);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(pump_until([&] { return rec.paints > 0; }, 20s));
  pump_for(300ms);
  EXPECT_EQ(rec.paints, 1) << "the paint that closed the browser was its last";
  EXPECT_EQ(handlers.client_refs(), 1);
  EXPECT_EQ(rec.browser_refs_received, rec.browser_refs_released);
  release(browser);
}

TEST_F(EnginePages, ClosedBrowserPaintsNoMoreAndGivesBackTheHandlers) {
  TestHandlers handlers(120, 100);
  handlers.recorder().keep_pixels = false;
  cef_browser_t* browser = open(handlers, page_url("animated.html"), 30);
  ASSERT_NE(browser, nullptr);
  EXPECT_GT(handlers.client_refs(), 1);
  close_browser(browser);
  pump_for(100ms);
  const int64_t after_close = handlers.recorder().paints;
  pump_for(500ms);
  EXPECT_EQ(handlers.recorder().paints, after_close);
  EXPECT_FALSE(browser_is_loading(browser));
  EXPECT_EQ(handlers.client_refs(), 1) << "only the test's own reference is left";
  EXPECT_EQ(handlers.render_refs(), 1);
  EXPECT_EQ(handlers.display_refs(), 1);
  EXPECT_EQ(handlers.recorder().browser_refs_received, handlers.recorder().browser_refs_released);
  release(browser);
}

}  // namespace
}  // namespace qv::engine_capi_test
