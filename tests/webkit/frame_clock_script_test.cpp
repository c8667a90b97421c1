// The frame clock script as the page runs it, judged by a real JavaScript engine (Node.js): fed
// the update start times WebKit gives (a frame's grid point plus a few milliseconds, rounded to
// WebKit's millisecond, with frames missing), every callback gets the grid point that ends its
// frame's period.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/frame_clock_script.h"
#include "node_script.h"
#include "temp_dir.h"

namespace qv::webkit {
namespace {

// A window whose requestAnimationFrame keeps its callbacks until the test runs a frame.
constexpr const char* kPageWorld = R"JS(
globalThis.window = globalThis;
let queued = [];
window.requestAnimationFrame = (callback) => {
  if (typeof callback !== 'function') throw new TypeError('not a function');
  queued.push(callback);
  return queued.length;
};
const runFrame = (start) => { const now = queued; queued = []; for (const c of now) c(start); };
)JS";

TEST(FrameClockScript, EveryCallbackGetsTheEndOfItsFramesPeriod) {
  if (node_missing()) GTEST_SKIP() << "no node";
  struct Frame {
    int index;       // the grid point whose frame-complete started it
    double late_ms;  // how long after it WebKit started the page's update
    int expected;    // the grid point the page is given
  };
  // 25 fps: a 40 ms grid through 1000.3 ms of the page's clock.
  const std::vector<Frame> frames = {
      {0, 2.7, 0},
      {1, 0.4, 1},
      {2, 3.1, 2},
      {3, 1.0, 3},
      {5, 0.6, 5},
      {6, 25.0, 6},  // a busy main thread: still its own frame
      {8, 0.2, 8},
      {9, 35.0, 10},  // so late that the next frame's turn came first: that one's
                      // time
      {11, 0.5, 11},
      {12, 1.6, 12},
  };
  std::string calls = "let out = [];\n";
  for (const Frame& f : frames) {
    const double start = std::round(1000.3 + f.index * 40.0 + f.late_ms);
    // Two callbacks in each frame, the second asked for by the first.
    calls +=
        "requestAnimationFrame((t) => { out.push(t); requestAnimationFrame((u) => "
        "out.push(u)); });\nrunFrame(" +
        std::to_string(start) + ");\nrunFrame(" + std::to_string(start) + ");\n";
  }
  calls += "for (const t of out) console.log(t.toFixed(3));\n";
  calls += "try { requestAnimationFrame(5); } catch (e) { console.log(e.constructor.name); }\n";
  qv::support::TempDir dir;
  const std::string path = dir.path() + "/page.js";
  std::ofstream(path) << kPageWorld << frame_clock_script(25) << calls;

  const std::vector<std::string> lines = run_node(path);
  ASSERT_EQ(lines.size(), frames.size() * 2 + 1);
  EXPECT_EQ(lines.back(), "TypeError") << "what is no callback fails as it does without the script";
  std::vector<double> times;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    times.push_back(std::stod(lines[i]));
    EXPECT_EQ(lines[i], lines[i + 1]) << "callbacks of one frame see one time";
  }
  // Whole periods of the grid points, within the millisecond the grid may move by in one frame
  // while the script finds it.
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 40.0 * (frames[i].expected - frames[i - 1].expected), 1.0)
        << "frame " << i;
  }
  // Found: the grid through the earliest start (frame 8, 0.2 ms late, rounded to 1321), and the
  // last frame's callbacks given the end of its period.
  EXPECT_NEAR(times.back(), 1321.0 + 5 * 40.0, 1.0);
}

TEST(FrameClockScript, PeriodIsTheRateInUse) {
  for (const auto& [rate, period] : std::vector<std::pair<int, std::string>>{
           {25, "40.000000000"}, {30, "33.333333333"}, {0, "33.333333333"}, {90, "16.666666667"}}) {
    const std::string script = frame_clock_script(rate);
    EXPECT_TRUE(script.ends_with(")(" + period + ");\n"))
        << rate << ": " << script.substr(script.size() - 40);
  }
}

}  // namespace
}  // namespace qv::webkit
