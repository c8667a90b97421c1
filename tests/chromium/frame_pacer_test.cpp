// Frame pacing: how CEF reads windowless_frame_rate, and the beat that paints and
// acknowledgements follow.
#include "core/frame_pacer.h"

#include <gtest/gtest.h>

namespace qv::chromium {
namespace {

using std::chrono::milliseconds;
using Clock = FramePacer::Clock;

TEST(FramePacer, ReadsTheRateAsCefDoes) {
  // Zero and negative rates fall back to 30, and anything above 60 is held at 60; 61 sits just
  // past that edge.
  const std::pair<int, int> cases[] = {{-5, 30}, {0, 30},  {1, 1},   {25, 25},
                                       {50, 50}, {60, 60}, {61, 60}, {1000, 60}};
  for (auto [requested, effective] : cases) {
    EXPECT_EQ(FramePacer::effective_rate(requested), effective) << requested;
    EXPECT_EQ(FramePacer(requested).rate(), effective) << requested;
  }
}

// Paint times a pumping loop would produce: it asks at every `step` and paints when allowed.
std::vector<int64_t> paints_over(int rate, milliseconds step, milliseconds span,
                                 milliseconds jitter = milliseconds(0)) {
  FramePacer pacer(rate);
  // The pacer is handed every time as an argument, so the tests use made-up times and neither
  // sleep nor depend on the real clock.
  const auto start = Clock::time_point{} + std::chrono::hours(1);
  std::vector<int64_t> at;
  int i = 0;
  for (auto t = milliseconds(0); t < span; t += step, ++i) {
    // Odd steps ask later by the jitter: a step of 3 ms with 1 ms of jitter asks at 0, 4, 6, 10,
    // 12 ms and so on.
    const auto now = start + t + (i % 2 ? jitter : milliseconds(0));
    if (pacer.may_paint(now)) {
      // A paint has to be reported with the time that was allowed, since that is what moves the
      // beat on.
      pacer.painted(now);
      at.push_back(std::chrono::duration_cast<milliseconds>(now - start).count());
    }
  }
  return at;
}

TEST(FramePacer, PaintsAtTheRateWhateverThePumpingStep) {
  struct Case {
    int rate;
    milliseconds step;
    milliseconds jitter;
    size_t want;
  };
  // At 50 fps the 3 ms loop cannot ask at 20 ms, only at 22. Were each period counted from the
  // actual paint, it would paint at 0, 22, 42, 64, 84 and reach 48 in the second, outside the
  // tolerance of one; lateness must not be carried into the next period.
  const Case cases[] = {
      {50, milliseconds(2), milliseconds(0), 50},  // the host's 2 ms loop
      {50, milliseconds(3), milliseconds(1), 50},  // uneven loop: no drift below the rate
      {30, milliseconds(1), milliseconds(0), 30}, {5, milliseconds(2), milliseconds(0), 5},
      {60, milliseconds(2), milliseconds(1), 60},
  };
  for (const auto& c : cases) {
    const auto at = paints_over(c.rate, c.step, milliseconds(1000), c.jitter);
    EXPECT_NEAR(static_cast<double>(at.size()), static_cast<double>(c.want), 1.0)
        << c.rate << " fps";
  }
}

TEST(FramePacer, FirstPaintIsAtOnceAndNextWaitsOnePeriod) {
  FramePacer pacer(10);
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  // With no paint reported yet there is nothing to wait for. Rate 10 then makes the period 100 ms,
  // tested on both sides of its edge.
  EXPECT_TRUE(pacer.may_paint(t0));
  pacer.painted(t0);
  EXPECT_FALSE(pacer.may_paint(t0 + milliseconds(99)));
  EXPECT_TRUE(pacer.may_paint(t0 + milliseconds(100)));
}

TEST(FramePacer, LongPauseDoesNotBringABurst) {
  FramePacer pacer(50);
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  pacer.painted(t0);
  // This is 25 periods of 20 ms. The missed ones are not made up: the beat starts again from the
  // late paint.
  const auto late = t0 + milliseconds(500);  // a page that stood still for a while
  ASSERT_TRUE(pacer.may_paint(late));
  pacer.painted(late);
  EXPECT_FALSE(pacer.may_paint(late + milliseconds(19)));
  EXPECT_TRUE(pacer.may_paint(late + milliseconds(20)));
}

TEST(FramePacer, AcknowledgementsFollowTheirOwnBeat) {
  FramePacer pacer(20);
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  pacer.painted(t0);
  // Painting and acknowledging keep separate due times, each 50 ms apart at rate 20.
  EXPECT_TRUE(pacer.may_ack(t0)) << "painting does not use up the acknowledgement";
  pacer.acked(t0);
  EXPECT_FALSE(pacer.may_ack(t0 + milliseconds(49)));
  EXPECT_TRUE(pacer.may_ack(t0 + milliseconds(50)));
}

TEST(FramePacer, NewRateTakesEffect) {
  FramePacer pacer(10);
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  pacer.painted(t0);
  // The paint at 100 ms is followed by the new period of 50 ms, so the next is due at 150 ms
  // rather than 200.
  pacer.set_rate(20);
  pacer.painted(t0 + milliseconds(100));
  EXPECT_FALSE(pacer.may_paint(t0 + milliseconds(149)));
  EXPECT_TRUE(pacer.may_paint(t0 + milliseconds(150)));
  // A later change goes through the same reading of the rate as the constructor, so 0 means 30
  // here too.
  pacer.set_rate(0);
  EXPECT_EQ(pacer.rate(), 30);
}

}  // namespace
}  // namespace qv::chromium
