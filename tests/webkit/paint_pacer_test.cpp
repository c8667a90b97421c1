// The paint pacing against a simulated WebKit: frames at the rate asked, each begun in a period
// of its own, back to back when the page is slower than the rate, and a frame WebKit drew by
// itself counted for the period it came in. (The grid it keeps is tested in tests/engine_common.)
#include <gtest/gtest.h>

#include <set>

#include "core/paint_pacer.h"

namespace qv::webkit {
namespace {

using namespace std::chrono_literals;
using Clock = PaintPacer::Clock;

// An hour after the clock's epoch: a point of every rate's grid.
const Clock::time_point kStart = Clock::time_point{} + 1h;

// WebKit as the pacer sees it: a frame takes `render` to draw once frame-complete is back (the
// first one it draws by itself); the embedder pumps every `grain`. Over ten seconds of simulated
// time: how many frames WebKit drew, the longest an answered frame waited for its frame-complete
// when its turn had passed, and whether two frames were begun in one period of the grid.
struct Simulated {
  int frames = 0;
  Clock::duration longest_late_wait{};
  bool two_in_a_period = false;
};

Simulated simulate(int rate, Clock::duration render, Clock::duration grain) {
  PaintPacer pacer(rate);
  const engine_common::FrameGrid grid(rate);
  Simulated out;
  const Clock::time_point end = kStart + 10s;
  Clock::time_point next_pump = kStart;
  Clock::time_point arrival = kStart + render;  // the frame being drawn arrives then
  bool drawing = true;
  bool owed = false;
  bool turn_passed = false;  // the owed frame's turn had come when it arrived
  bool answered = false;     // the frame being drawn answers a frame-complete
  Clock::time_point owed_since{};
  std::set<int64_t> periods;
  for (Clock::time_point now = kStart; now < end; now += 100us) {
    const auto start_next = [&] {
      if (owed && turn_passed)
        out.longest_late_wait = std::max(out.longest_late_wait, now - owed_since);
      if (!periods.insert(grid.index_at(now)).second) out.two_in_a_period = true;
      owed = false;
      drawing = true;
      answered = true;
      arrival = now + render;
    };
    if (drawing && now >= arrival) {
      drawing = false;
      ++out.frames;
      owed = true;
      owed_since = now;
      turn_passed = answered && pacer.due(now);
      if (pacer.arrived(now)) start_next();
    }
    if (now >= next_pump) {
      next_pump += grain;
      if (pacer.pump(now)) start_next();
    }
  }
  return out;
}

TEST(PaintPacer, WebKitDrawsAtTheRateAskedAndBackToBackWhenSlower) {
  struct Case {
    int rate;
    Clock::duration render;
    int min_frames;  // in ten seconds
    int max_frames;
  };
  const Case cases[] = {
      // Fast pages draw at the rate asked, not at the 100-470 a second they could reach.
      {1, 1ms, 10, 11},
      {25, 2ms, 248, 252},
      {50, 5ms, 495, 505},
      {60, 10ms, 594, 606},
      // A page slower than the rate draws back to back: ~40 a second at 25 ms a frame.
      {50, 25ms, 395, 400},
      {60, 40ms, 245, 250},
  };
  for (const Case& c : cases) {
    const Simulated run = simulate(c.rate, c.render, 3ms);
    EXPECT_GE(run.frames, c.min_frames) << c.rate << " fps, " << c.render.count() << " ns";
    EXPECT_LE(run.frames, c.max_frames) << c.rate << " fps, " << c.render.count() << " ns";
    // A frame whose turn had come when it arrived starts WebKit's next one at once.
    EXPECT_EQ(run.longest_late_wait, Clock::duration::zero()) << c.rate;
    EXPECT_FALSE(run.two_in_a_period) << c.rate << " fps, " << c.render.count() << " ns";
  }
}

TEST(PaintPacer, AFrameWebKitDrewByItselfUsesUpItsPeriod) {
  PaintPacer pacer(25);
  // The first frame, drawn by itself; then animating, with frame-complete at the grid's points.
  EXPECT_FALSE(pacer.arrived(kStart + 5ms));
  EXPECT_TRUE(pacer.pump(kStart + 40ms));
  EXPECT_FALSE(pacer.arrived(kStart + 45ms));
  EXPECT_TRUE(pacer.pump(kStart + 80ms));
  // The page stands still: no frame comes for a second, then a command changes it and WebKit
  // draws at once, in the middle of a period. That period is used: the next frame begins at the
  // next point, not at once.
  EXPECT_FALSE(pacer.arrived(kStart + 1090ms));
  EXPECT_FALSE(pacer.pump(kStart + 1119ms));
  EXPECT_TRUE(pacer.pump(kStart + 1120ms));
  // The answer to that one, late: its frame-complete goes back at once, in the new period.
  EXPECT_TRUE(pacer.arrived(kStart + 1175ms));
}

}  // namespace
}  // namespace qv::webkit
