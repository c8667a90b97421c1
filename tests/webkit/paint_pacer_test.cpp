// The paint pacing against a simulated WebKit: frames at the rate asked, and back to back when the
// page is slower than the rate. (The beat it keeps is tested in tests/engine_common.)
#include <gtest/gtest.h>

#include "core/paint_pacer.h"

namespace qv::webkit {
namespace {

using namespace std::chrono_literals;
using Clock = PaintPacer::Clock;

// WebKit as the pacer sees it: a frame takes `render` to draw once frame-complete is back; the
// embedder pumps every `grain`. Over ten seconds of simulated time, how many frames WebKit
// drew, and the longest a drawn frame waited for its frame-complete when its turn had passed.
struct Simulated {
  int frames = 0;
  Clock::duration longest_late_wait{};
};

Simulated simulate(int rate, Clock::duration render, Clock::duration grain) {
  PaintPacer pacer(rate);
  Simulated out;
  const Clock::time_point end = Clock::time_point{} + 10s;
  Clock::time_point next_pump{};
  Clock::time_point arrival{};  // the frame being drawn arrives then
  bool drawing = true;
  bool owed = false;
  bool turn_passed = false;  // the owed frame's turn had come when it arrived
  Clock::time_point owed_since{};
  for (Clock::time_point now{}; now < end; now += 100us) {
    const auto start_next = [&] {
      if (owed && turn_passed)
        out.longest_late_wait = std::max(out.longest_late_wait, now - owed_since);
      owed = false;
      drawing = true;
      arrival = now + render;
    };
    if (drawing && now >= arrival) {
      drawing = false;
      ++out.frames;
      owed = true;
      owed_since = now;
      turn_passed = pacer.due(now);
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
  }
}

}  // namespace
}  // namespace qv::webkit
