// The frame clock script as the page runs it, judged by a real JavaScript engine (Node.js): fed
// the update start times WebKit gives (never in the first 6 ms of their frame's period, as the
// child hook holds them; often just after, sometimes much later; rounded to WebKit's
// millisecond; frames missing), every callback gets the grid point that ends its frame's period.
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
    int index;       // the grid point of the period the page's update started in
    double late_ms;  // how long after it WebKit started the update: 6 ms or more
  };
  // 25 fps: a 40 ms grid through 1000.3 ms of the page's clock. The first frame is a late one,
  // so the script lays its first guess wrong; frames go missing; some start late in their period.
  const std::vector<Frame> frames = {
      {0, 21.0}, {1, 6.2},   {2, 6.9},  {3, 25.0},  {5, 6.1},  {6, 39.0},  {8, 6.4},  {9, 7.3},
      {11, 6.0}, {12, 33.0}, {13, 6.5}, {15, 38.5}, {16, 6.2}, {17, 12.0}, {19, 6.3},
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
  // Once two frames have started on time (frames 1 and 2) the grid is found: from then on every
  // step is whole periods, to a tenth of a millisecond, and each time the grid point that ends
  // the frame's period, within the millisecond of WebKit's rounding.
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GT(times[i], times[i - 1]) << "frame " << i;
    if (i < 2) continue;
    EXPECT_NEAR(times[i], 1000.3 + (frames[i].index + 1) * 40.0, 1.0) << "frame " << i;
    if (i >= 3) {
      EXPECT_NEAR(times[i] - times[i - 1], 40.0 * (frames[i].index - frames[i - 1].index), 0.1)
          << "frame " << i;
    }
  }
}

TEST(FrameClockScript, PeriodIsTheRateInUse) {
  for (const auto& [rate, period] : std::vector<std::pair<int, std::string>>{
           {25, "40.000000000"}, {30, "33.333333333"}, {0, "33.333333333"}, {90, "16.666666667"}}) {
    const std::string script = frame_clock_script(rate);
    EXPECT_TRUE(script.ends_with(")(" + period + ", 6);\n"))
        << rate << ": " << script.substr(script.size() - 40);
  }
}

}  // namespace
}  // namespace qv::webkit
