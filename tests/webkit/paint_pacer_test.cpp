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
  pacer.painted(t0);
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
      pacer.painted(now);
      ++painted;
    }
  }
  EXPECT_GE(painted, 49);
  EXPECT_LE(painted, 51);
}

TEST(PaintPacer, APauseRestartsTheBeatInsteadOfBursting) {
  PaintPacer pacer(50);
  const Clock::time_point t0{};
  pacer.painted(t0);
  // Nothing to paint for a second; then a frame: painted at once, and the next one waits a full
  // period again rather than catching up.
  const auto later = t0 + 1s;
  ASSERT_TRUE(pacer.due(later));
  pacer.painted(later);
  EXPECT_FALSE(pacer.due(later + 1ms));
  EXPECT_FALSE(pacer.due(later + 19ms));
  EXPECT_TRUE(pacer.due(later + 20ms));
}

}  // namespace
}  // namespace qv::webkit
