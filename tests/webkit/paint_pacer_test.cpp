// The paint pacing: the rate as CEF reads windowless_frame_rate, no paint before its turn, an
// average rate that the pumping loop's jitter does not lower, and no burst after a pause.
#include <gtest/gtest.h>

#include "core/paint_pacer.h"

namespace qv::webkit {
namespace {

using namespace std::chrono_literals;
using Clock = PaintPacer::Clock;

TEST(PaintPacer, RateIsClampedAndDefaultsTo30) {
  const std::pair<int, int> cases[] = {{-5, 30}, {0, 30},  {1, 1},   {25, 25},
                                       {50, 50}, {60, 60}, {61, 60}, {1000, 60}};
  for (const auto& [requested, effective] : cases) {
    EXPECT_EQ(PaintPacer(requested).rate(), effective) << requested;
  }
}

TEST(PaintPacer, FirstFrameAtOnceThenNotBeforeItsTurn) {
  PaintPacer pacer(50);  // 20 ms
  const Clock::time_point t0{};
  ASSERT_TRUE(pacer.due(t0));
  pacer.released(t0);
  EXPECT_FALSE(pacer.due(t0));
  EXPECT_FALSE(pacer.due(t0 + 19ms));
  EXPECT_TRUE(pacer.due(t0 + 20ms));
}

TEST(PaintPacer, JitterDoesNotLowerTheAverageRate) {
  PaintPacer pacer(50);
  Clock::time_point now{};
  int painted = 0;
  // A loop that looks every 3 ms and always has a new frame: over one second, 50 paints, not
  // the 42 a "period after the last paint" rule would give with a 3 ms grain.
  for (int step = 0; step < 334; ++step, now += 3ms) {
    if (pacer.due(now)) {
      pacer.released(now);
      ++painted;
    }
  }
  EXPECT_GE(painted, 49);
  EXPECT_LE(painted, 51);
}

TEST(PaintPacer, APauseRestartsTheBeatInsteadOfBursting) {
  PaintPacer pacer(50);
  const Clock::time_point t0{};
  pacer.released(t0);
  // Nothing to paint for a second; then a frame: painted at once, and the next one waits a full
  // period again rather than catching up.
  const auto later = t0 + 1s;
  ASSERT_TRUE(pacer.due(later));
  pacer.released(later);
  EXPECT_FALSE(pacer.due(later + 1ms));
  EXPECT_FALSE(pacer.due(later + 19ms));
  EXPECT_TRUE(pacer.due(later + 20ms));
}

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
