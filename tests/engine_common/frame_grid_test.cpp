// The grid an engine begins its frames on: the multiples of one period of the rate in use since
// the clock's epoch (the same grid in every process), a late frame taking the newest point that
// has passed (so the page's time between two frames is a whole number of periods), a frame
// begun without the grid counting for its period, and no drift at rates whose period is not a
// whole number of nanoseconds.
#include "common/frame_grid.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::engine_common {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = FrameGrid::Clock;

// An hour after the epoch is a point of every rate's grid.
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

TEST(FrameGrid, ReadsTheRateAsCefDoes) {
  const std::pair<int, int> cases[] = {{-5, 30}, {0, 30}, {1, 1}, {25, 25}, {61, 60}};
  for (auto [requested, effective] : cases) {
    EXPECT_EQ(FrameGrid(requested).rate(), effective) << requested;
  }
  EXPECT_EQ(FrameGrid(25).period(), milliseconds(40));
}

TEST(FrameGrid, FramesTakeThePointTheyAreInAndEachLaterOneWaitsForTheNext) {
  FrameGrid grid(50);
  EXPECT_TRUE(grid.due(kStart + milliseconds(7)));
  EXPECT_EQ(grid.take(kStart + milliseconds(7)), kStart) << "the grid does not move to the frame";
  EXPECT_FALSE(grid.due(kStart + milliseconds(19)));
  EXPECT_EQ(grid.take(kStart + milliseconds(19)), std::nullopt);
  EXPECT_TRUE(grid.due(kStart + milliseconds(20))) << "the next point comes a period on";
  const int64_t first = grid.index();
  EXPECT_EQ(grid.take(kStart + milliseconds(23)), kStart + milliseconds(20));
  EXPECT_EQ(grid.index(), first + 1);
}

// The frames a pumping loop begins in a second when it asks at every `step` (odd steps `jitter`
// late) and begins one whenever the grid says so.
size_t frames_in_a_second(int rate, milliseconds step, milliseconds jitter) {
  FrameGrid grid(rate);
  size_t begun = 0;
  int i = 0;
  for (auto t = milliseconds(0); t < milliseconds(1000); t += step, ++i) {
    if (grid.take(kStart + t + (i % 2 ? jitter : milliseconds(0)))) ++begun;
  }
  return begun;
}

TEST(FrameGrid, KeepsTheRateWhateverThePumpingStep) {
  struct Case {
    int rate;
    milliseconds step;
    milliseconds jitter;
  };
  const Case cases[] = {
      {50, milliseconds(2), milliseconds(0)},  // the host's 2 ms loop
      // A 3 ms grain: 50, where "a period after the last frame" would give 42.
      {50, milliseconds(3), milliseconds(0)},
      {50, milliseconds(3), milliseconds(1)},  // uneven loop: no drift below the rate
      {30, milliseconds(1), milliseconds(0)},
      {5, milliseconds(2), milliseconds(0)},
      {60, milliseconds(2), milliseconds(1)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(static_cast<double>(frames_in_a_second(c.rate, c.step, c.jitter)), c.rate, 1.0)
        << c.rate << " fps every " << c.step.count() << " ms";
  }
}

TEST(FrameGrid, ALateFrameSkipsWholePeriodsAndNeverBurstsToCatchUp) {
  struct Case {
    milliseconds taken_at;
    milliseconds frame_time;
  };
  // 25 fps: points every 40 ms.
  const Case cases[] = {
      {milliseconds(40), milliseconds(40)},      // on time
      {milliseconds(119), milliseconds(80)},     // late, within the next period
      {milliseconds(200), milliseconds(200)},    // 120 and 160 skipped
      {milliseconds(1039), milliseconds(1000)},  // after a long pause
  };
  FrameGrid grid(25);
  grid.take(kStart);
  for (const Case& c : cases) {
    const auto time = grid.take(kStart + c.taken_at);
    ASSERT_TRUE(time.has_value()) << c.taken_at.count();
    EXPECT_EQ(*time, kStart + c.frame_time) << "taken at " << c.taken_at.count() << " ms";
    EXPECT_FALSE(grid.due(kStart + c.taken_at)) << "no second frame at the same point";
  }
}

TEST(FrameGrid, AFrameBegunOutsideTheGridUsesUpItsPeriod) {
  FrameGrid grid(25);
  grid.take(kStart);
  grid.mark(kStart + milliseconds(95));  // the browser drew by itself in the third period
  EXPECT_FALSE(grid.due(kStart + milliseconds(110)));
  EXPECT_EQ(grid.take(kStart + milliseconds(121)), kStart + milliseconds(120));
  grid.mark(kStart + milliseconds(60));  // an older period changes nothing
  EXPECT_FALSE(grid.due(kStart + milliseconds(159)));
}

TEST(FrameGrid, PointsStayOnTheGridOverYearsAtEveryRate) {
  for (int rate : {1, 24, 25, 29, 30, 50, 59, 60}) {
    for (auto at : {std::chrono::hours(10), std::chrono::hours(24 * 365 * 5)}) {
      FrameGrid grid(rate);
      const auto point = Clock::time_point{} + at;
      const auto time = grid.take(point + milliseconds(1));
      ASSERT_TRUE(time.has_value());
      EXPECT_EQ(grid.index(), rate * std::chrono::duration_cast<std::chrono::seconds>(at).count())
          << rate << " fps";
      EXPECT_EQ(*time, point) << rate << " fps";
      EXPECT_EQ(grid.index_at(grid.point(grid.index())), grid.index()) << rate << " fps";
      EXPECT_EQ(grid.index_at(grid.point(grid.index()) - nanoseconds(1)), grid.index() - 1);
    }
  }
}

TEST(FrameGrid, StepsBetweenFramesAreWholePeriodsWithinANanosecond) {
  // 30 fps: 33,333,333.3 ns a period, so points are rounded; no step may drift from its share.
  FrameGrid grid(30);
  auto last = *grid.take(kStart);
  int64_t last_index = grid.index();
  for (int i = 1; i < 500; ++i) {
    const auto now = kStart + microseconds(i * 41'000);  // slower than the rate: some skipped
    const auto time = grid.take(now);
    if (!time) continue;
    const int64_t periods = grid.index() - last_index;
    const auto expected = nanoseconds(periods * 1'000'000'000 / 30);
    EXPECT_LE(std::abs((*time - last - expected).count()), 1) << "frame " << i;
    last = *time;
    last_index = grid.index();
  }
}

}  // namespace
}  // namespace qv::engine_common
