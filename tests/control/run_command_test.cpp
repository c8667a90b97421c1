// run_command against a browser and frame stand-in: what reaches execute_java_script, how the
// main frame is fetched and released, and which lines never touch the browser at all. The
// engine's string functions are the test support's fakes, so the code handed to the frame is
// read back as UTF-8 exactly as the engine would see it.
#include "control/run_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "embedder/engine_api.h"
#include "fake_engine_strings.h"

namespace qv::control {
namespace {

using qv::support::utf8_of;

struct Execution {
  std::string code;
  std::string script_url;
  int start_line;
};

// A frame whose only working method records what it is asked to run, and which counts its
// references. `cef` is the first member, so the engine's self pointer leads back here.
struct FakeFrame {
  cef_frame_t cef{};
  int refs = 0;
  std::vector<Execution> executed;

  FakeFrame() {
    cef.base.size = sizeof(cef_frame_t);
    cef.base.add_ref = [](cef_base_ref_counted_t* self) { ++of(self).refs; };
    cef.base.release = [](cef_base_ref_counted_t* self) { return --of(self).refs == 0 ? 1 : 0; };
    cef.execute_java_script = [](cef_frame_t* self, const cef_string_t* code,
                                 const cef_string_t* url, int start_line) {
      reinterpret_cast<FakeFrame*>(self)->executed.push_back(
          {utf8_of(code), utf8_of(url), start_line});
    };
  }
  static FakeFrame& of(cef_base_ref_counted_t* base) { return *reinterpret_cast<FakeFrame*>(base); }
};

// A browser that hands out its frame (one new reference per call), or no frame at all.
struct FakeBrowser {
  cef_browser_t cef{};
  FakeFrame* frame = nullptr;
  int frame_requests = 0;

  FakeBrowser() {
    cef.get_main_frame = [](cef_browser_t* self) -> cef_frame_t* {
      auto& browser = *reinterpret_cast<FakeBrowser*>(self);
      ++browser.frame_requests;
      if (browser.frame == nullptr) return nullptr;
      ++browser.frame->refs;
      return &browser.frame->cef;
    };
  }
};

class RunCommandTest : public ::testing::Test {
 protected:
  const embedder::EngineApi api_ = qv::support::fake_strings_api();
};

std::string call(const std::string& function, const std::string& arguments) {
  return "if (typeof window." + function + " === 'function') window." + function + "(" + arguments +
         ");";
}

TEST_F(RunCommandTest, RunsTheBuiltScriptInTheMainFrameAndReleasesIt) {
  struct Case {
    std::string line;
    std::optional<std::string> code;  // nothing: the browser is never asked for a frame
  };
  const std::vector<Case> cases = {
      {"play", call("play", "")},
      {"  stop\r", call("stop", "")},
      {"update {\"t\":\"\u00e9 \U0001F600\"}",
       call("update", "\"{\\\"t\\\":\\\"\u00e9 \U0001F600\\\"}\"")},
      {"custom flash  3 x", call("custom", "\"flash\", \"3 x\"")},
      {"exec   document.title = '\u65e5'", "  document.title = '\u65e5'"},
      {"exec", ""},  // an empty script still runs
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"PLAY", std::nullopt},
      {"play\tnow", std::nullopt},
  };
  for (const Case& c : cases) {
    FakeFrame frame;
    FakeBrowser browser;
    browser.frame = &frame;
    const int strings_before = qv::support::live_fake_strings();
    run_command(api_, &browser.cef, c.line);
    EXPECT_EQ(qv::support::live_fake_strings(), strings_before)
        << c.line << ": every engine string made for the call is cleared";
    if (!c.code) {
      EXPECT_EQ(browser.frame_requests, 0) << c.line;
      EXPECT_TRUE(frame.executed.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(browser.frame_requests, 1) << c.line;
    ASSERT_EQ(frame.executed.size(), 1u) << c.line;
    EXPECT_EQ(frame.executed[0].code, *c.code) << c.line;
    EXPECT_EQ(frame.executed[0].script_url, "") << c.line;
    EXPECT_EQ(frame.executed[0].start_line, 0) << c.line;
    EXPECT_EQ(frame.refs, 0) << c.line;  // the reference it was given went back
  }
}

TEST_F(RunCommandTest, FetchesTheFrameAfreshForEveryCommand) {
  FakeFrame frame;
  FakeBrowser browser;
  browser.frame = &frame;
  for (const char* line : {"play", "next", "stop"}) run_command(api_, &browser.cef, line);
  EXPECT_EQ(browser.frame_requests, 3);
  EXPECT_EQ(frame.refs, 0);
  ASSERT_EQ(frame.executed.size(), 3u);
  EXPECT_EQ(frame.executed[2].code, call("stop", ""));
}

TEST_F(RunCommandTest, WithoutAMainFrameTheScriptIsDropped) {
  FakeBrowser browser;  // hands out no frame
  run_command(api_, &browser.cef, "update {}");
  run_command(api_, &browser.cef, "exec x()");
  EXPECT_EQ(browser.frame_requests, 2);

  // A frame that appears later gets only the commands that come after it.
  FakeFrame frame;
  browser.frame = &frame;
  run_command(api_, &browser.cef, "play");
  ASSERT_EQ(frame.executed.size(), 1u);
  EXPECT_EQ(frame.executed[0].code, call("play", ""));
}

}  // namespace
}  // namespace qv::control
