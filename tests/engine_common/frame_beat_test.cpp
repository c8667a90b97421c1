// The beat every engine paces by: the rate as CEF reads windowless_frame_rate, no use before its
// turn, an average rate that the pumping loop's grain and jitter do not lower, no burst after a
// pause, and a new rate.
#include "common/frame_beat.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::engine_common {
namespace {

using std::chrono::milliseconds;
using Clock = FrameBeat::Clock;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

TEST(FrameBeat, ReadsTheRateAsCefDoes) {
  const std::pair<int, int> cases[] = {{-5, 30}, {0, 30},  {1, 1},   {25, 25},
                                       {50, 50}, {60, 60}, {61, 60}, {1000, 60}};
  for (auto [requested, effective] : cases) {
    const FrameBeat beat(requested);
    EXPECT_EQ(beat.rate(), effective) << requested;
    EXPECT_EQ(beat.period(), std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(1.0) / effective))
        << requested;
  }
}

// The uses a pumping loop would make: it asks at every `step` (odd steps `jitter` late) and uses
// the beat whenever it is due.
size_t uses_in_a_second(int rate, milliseconds step, milliseconds jitter) {
  FrameBeat beat(rate);
  size_t used = 0;
  int i = 0;
  for (auto t = milliseconds(0); t < milliseconds(1000); t += step, ++i) {
    const auto now = kStart + t + (i % 2 ? jitter : milliseconds(0));
    if (beat.due(now)) {
      beat.used(now);
      ++used;
    }
  }
  return used;
}

TEST(FrameBeat, KeepsTheRateWhateverThePumpingStep) {
  struct Case {
    int rate;
    milliseconds step;
    milliseconds jitter;
  };
  const Case cases[] = {
      {50, milliseconds(2), milliseconds(0)},  // the host's 2 ms loop
      // A 3 ms grain: 50, where "a period after the last use" would give 42.
      {50, milliseconds(3), milliseconds(0)},
      {50, milliseconds(3), milliseconds(1)},  // uneven loop: no drift below the rate
      {30, milliseconds(1), milliseconds(0)},
      {5, milliseconds(2), milliseconds(0)},
      {60, milliseconds(2), milliseconds(1)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(static_cast<double>(uses_in_a_second(c.rate, c.step, c.jitter)), c.rate, 1.0)
        << c.rate << " fps every " << c.step.count() << " ms";
  }
}

TEST(FrameBeat, FirstUseIsAtOnceAndTheNextWaitsOnePeriod) {
  FrameBeat beat(10);
  EXPECT_TRUE(beat.due(kStart));
  beat.used(kStart);
  EXPECT_FALSE(beat.due(kStart));
  EXPECT_FALSE(beat.due(kStart + milliseconds(99)));
  EXPECT_TRUE(beat.due(kStart + milliseconds(100)));
}

TEST(FrameBeat, ALongPauseRestartsTheBeatInsteadOfBursting) {
  FrameBeat beat(50);
  beat.used(kStart);
  const auto late = kStart + milliseconds(500);  // a page that stood still for a while
  ASSERT_TRUE(beat.due(late));
  beat.used(late);
  EXPECT_FALSE(beat.due(late + milliseconds(19)));
  EXPECT_TRUE(beat.due(late + milliseconds(20)));
}

TEST(FrameBeat, ANewRateTakesEffectFromTheNextUse) {
  FrameBeat beat(10);
  beat.used(kStart);
  beat.set_rate(20);
  EXPECT_FALSE(beat.due(kStart + milliseconds(99))) << "the turn already given stands";
  beat.used(kStart + milliseconds(100));
  EXPECT_FALSE(beat.due(kStart + milliseconds(149)));
  EXPECT_TRUE(beat.due(kStart + milliseconds(150)));
  beat.set_rate(0);
  EXPECT_EQ(beat.rate(), 30);
}

}  // namespace
}  // namespace qv::engine_common
