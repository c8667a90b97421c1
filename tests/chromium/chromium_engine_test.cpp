// The engine facade over a fake browser: what pump() hands out names the page it came from, a
// closed page is listed by the next pump only and hands out nothing more, the facade's page
// calls are dropped for a page that is gone, and a browser that never answers fails the start
// with a reason.
#include "core/chromium_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answer_question.h"
#include "process_probe.h"
#include "temp_dir.h"

namespace qv::chromium {
namespace {

using namespace std::chrono_literals;
using chromium_test::read_lines;

// Runs the engine against a fake browser program and checks what pump() hands out. The fixture
// sets the fake's environment variables before the engine starts, opens pages of 2 by 1 pixels,
// and pumps in a loop that copies frames, console entries and closed page ids into its own
// vectors. The tests judge those vectors, and count commands in the log named by FAKE_BROWSER_LOG
// to see what reached the browser. The last test needs no browser and only maps status words to
// reasons.
struct SeenFrame {
  int page_id;
  int width;
  int height;
  std::vector<uint8_t> first_pixel;
};

// Filled by position in pump_until(), so the order of these fields must match the braces there.
struct SeenConsole {
  int page_id;
  std::string text;
  engine_common::ConsoleLevel level = engine_common::ConsoleLevel::kInfo;
  std::string source;
  int line = 0;
};

class EngineFacade : public ::testing::Test {
 protected:
  // Environment variables belong to the whole process, so switches that an earlier test could have
  // left set are cleared here. All of this has to happen before start(), because a child process
  // receives its environment when it is launched.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    log_ = dir_.path() + "/fake.log";
    setenv("FAKE_BROWSER_LOG", log_.c_str(), 1);
    setenv("FAKE_BROWSER_EVENTS", "1", 1);
    unsetenv("FAKE_BROWSER_STUBBORN");
    unsetenv("FAKE_BROWSER_CHILD");
    unsetenv("FAKE_BROWSER_REFUSE_SCREENCAST");
  }
  // The engine goes first, while the temporary directory with its profile and log still exists;
  // the fixture's members are destroyed only after TearDown().
  void TearDown() override {
    engine_.reset();
    unsetenv("FAKE_BROWSER_EVENTS");
  }

  // The profile lies in the fixture's temporary directory, and the test framework builds a new
  // fixture for each test, so no profile is shared between tests.
  EngineOptions options(const std::string& binary) const {
    EngineOptions o;
    o.binary = binary;
    o.user_data_dir = dir_.path() + "/profile";
    return o;
  }

  // A failed ASSERT leaves only this function, not the test that called it. Callers therefore wrap
  // it in ASSERT_NO_FATAL_FAILURE, or they would go on with a null `engine_`.
  void start() {
    auto started = ChromiumEngine::start(options(QV_CHROMIUM_FAKE_BROWSER), 10s);
    ASSERT_TRUE(started) << started.status().reason();
    engine_ = std::move(*started);
  }

  // Gives -1 when the page could not be opened. The failure is recorded with EXPECT because ASSERT
  // cannot be used in a function that returns a value. The size set here is the one the frame test
  // expects back.
  int open_page() {
    PageOptions page;
    page.width = 2;
    page.height = 1;
    page.url = "about:blank";
    auto id = engine_->open_page(page, 10s);
    EXPECT_TRUE(id) << id.status().reason();
    return id ? *id : -1;
  }

  // Pumps every 2 ms, recording everything handed out, until done() or the time is up.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = ChromiumEngine::Clock::now() + timeout;
    while (true) {
      EnginePump& result = engine_->pump(ChromiumEngine::Clock::now());
      for (const engine_common::PageConsole& c : result.console) {
        console_.push_back({c.page_id, c.entry.text, c.entry.level, c.entry.source, c.entry.line});
      }
      for (EnginePump::Frame& f : result.frames) {
        // Only the first four bytes, one pixel, are kept. They must be copied before recycle()
        // below takes the frame away.
        const uint8_t* bgra = f.frame->bgra();
        frames_.push_back(
            {f.page_id, f.frame->width(), f.frame->height(), std::vector<uint8_t>(bgra, bgra + 4)});
        engine_->recycle(f.page_id, std::move(f.frame));
      }
      closed_.insert(closed_.end(), result.closed.begin(), result.closed.end());
      // Asked before the deadline is looked at, so even a timeout of 0 ms gives one full pump.
      if (done()) return true;
      if (ChromiumEngine::Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
  }

  // Counts the log lines that contain the method as exact JSON text, without a space after the
  // colon. Lines containing kAnswerQuestion are left out, so a Runtime.evaluate that carries it
  // does not count as a script the test sent.
  int commands(const std::string& method) const {
    int n = 0;
    for (const auto& line : read_lines(log_)) {
      if (line.find("\"method\":\"" + method + "\"") != std::string::npos &&
          line.find(chromium_test::kAnswerQuestion) == std::string::npos) {
        ++n;
      }
    }
    return n;
  }

  support::TempDir dir_{"qv-engine-facade-test-"};
  std::string log_;
  std::unique_ptr<ChromiumEngine> engine_;
  std::vector<SeenFrame> frames_;
  std::vector<SeenConsole> console_;
  std::vector<int> closed_;
};

TEST_F(EngineFacade, FramesAndConsoleNameTheirPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int first = open_page();
  const int second = open_page();
  ASSERT_NE(first, second);
  const auto frame_from = [&](int page) {
    for (const auto& f : frames_) {
      if (f.page_id == page) return true;
    }
    return false;
  };
  // Frames of the two pages may come in any order and over several pumps, so the wait ends only
  // when each page has been seen at least once.
  ASSERT_TRUE(pump_until([&] { return frame_from(first) && frame_from(second); }, 10s));
  for (const auto& f : frames_) {
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.height, 1);
    EXPECT_EQ(f.first_pixel, (std::vector<uint8_t>{0, 0, 255, 255})) << "opaque red as BGRA";
  }

  // Sent to the second page alone, so an entry that carried the first page's id would fail the
  // check below.
  engine_->execute_script(second, "go", "", 0);
  ASSERT_TRUE(pump_until([&] { return !console_.empty(); }, 10s));
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_EQ(console_[0].page_id, second);
  EXPECT_EQ(console_[0].text, "ran go");
  EXPECT_TRUE(closed_.empty());
}

// The page's plain console calls arrive in batches through the engine's binding: each entry is
// one console message with its level and place; a malformed entry and another binding's calls
// are left out.
TEST_F(EngineFacade, ConsoleBatchesBecomeOneEntryPerCall) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int page = open_page();
  engine_->execute_script(page, "batch", "", 0);
  ASSERT_TRUE(pump_until([&] { return console_.size() >= 2; }, 10s));
  // The condition is never true, so this pumps for the full 200 ms and its false result is
  // ignored. It gives surplus entries time to arrive; without it, the count below could pass too
  // early.
  pump_until([] { return false; }, 200ms);
  ASSERT_EQ(console_.size(), 2u);
  EXPECT_EQ(console_[0].text, "w1");
  EXPECT_EQ(console_[0].level, engine_common::ConsoleLevel::kWarning);
  EXPECT_EQ(console_[0].source, "u.js");
  EXPECT_EQ(console_[0].line, 3);
  EXPECT_EQ(console_[1].text, "d2");
  EXPECT_EQ(console_[1].level, engine_common::ConsoleLevel::kDebug);
  EXPECT_EQ(console_[1].line, 0);
  EXPECT_EQ(console_[1].page_id, page);
}

TEST_F(EngineFacade, ClosedPageIsListedByTheNextPumpOnlyAndHandsOutNothingMore) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int page = open_page();
  EXPECT_TRUE(engine_->is_loading(page)) << "navigating, and the fake page never finishes";
  // Closed before the frame its screencast sends has been read.
  engine_->close_page(page);
  EXPECT_FALSE(engine_->is_loading(page));
  engine_->execute_script(page, "go", "", 0);
  engine_->close_page(page);  // a second close is nothing

  // A condition that is true at once makes this exactly one pump, which is what "the next pump"
  // has to mean here.
  ASSERT_TRUE(pump_until([] { return true; }, 0ms));
  EXPECT_EQ(closed_, std::vector<int>{page});
  // Keeps pumping so that a late frame, a console entry or a second listing of the page would turn
  // up in the vectors before they are checked.
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(closed_, std::vector<int>{page}) << "listed once";
  EXPECT_TRUE(frames_.empty());
  EXPECT_TRUE(console_.empty());
  // close_page() was called twice, yet only one command may reach the browser.
  EXPECT_EQ(commands("Target.closeTarget"), 1);
  EXPECT_EQ(commands("Runtime.evaluate"), 0) << "a script for a closed page goes nowhere";
}

TEST_F(EngineFacade, BrowserThatNeverAnswersFailsTheStartWithAReason) {
  const std::string missing = dir_.path() + "/no-such-browser";
  auto started = ChromiumEngine::start(options(missing), 10s);
  ASSERT_FALSE(started);
  // The path itself has to be in the reason, so that a reader can tell which binary was tried.
  EXPECT_NE(started.status().reason().find(missing), std::string::npos)
      << started.status().reason();
}

// The words are matched exactly, including case: "crashed" has its own reason, while "Crashed"
// falls back to abnormal, just as an empty status does.
TEST(RendererEndReason, TheBrowsersWordsForAnEndAndWhatItDoesNotSay) {
  using engine_common::RendererEndReason;
  const std::pair<const char*, RendererEndReason> cases[] = {
      {"killed", RendererEndReason::killed},
      {"crashed", RendererEndReason::crashed},
      {"oom", RendererEndReason::out_of_memory},
      {"launch failed", RendererEndReason::launch_failed},
      {"integrity failure", RendererEndReason::integrity_failure},
      {"", RendererEndReason::abnormal},
      {"abnormal", RendererEndReason::abnormal},
      {"Crashed", RendererEndReason::abnormal},
  };
  for (const auto& [status, reason] : cases) {
    EXPECT_EQ(renderer_end_reason(status), reason) << '"' << status << '"';
  }
}

}  // namespace
}  // namespace qv::chromium
