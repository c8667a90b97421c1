// The grid an engine begins its frames on: laid at the first frame, one period of the rate in use
// between points, a late frame taking the newest point that has passed (so the page's time
// between two frames is a whole number of periods), and no drift at rates whose period is not a
// whole number of nanoseconds.
#include "common/frame_grid.h"

#include <gtest/gtest.h>

namespace qv::engine_common {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = FrameGrid::Clock;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

TEST(FrameGrid, ReadsTheRateAsCefDoes) {
  const std::pair<int, int> cases[] = {{-5, 30}, {0, 30}, {1, 1}, {25, 25}, {61, 60}};
  for (auto [requested, effective] : cases) {
    EXPECT_EQ(FrameGrid(requested).rate(), effective) << requested;
  }
  EXPECT_EQ(FrameGrid(25).period(), milliseconds(40));
}

TEST(FrameGrid, FirstFrameLaysTheGridAndEachLaterOneWaitsForItsPoint) {
  FrameGrid grid(50);
  EXPECT_TRUE(grid.due(kStart));
  EXPECT_EQ(grid.take(kStart), kStart);
  EXPECT_FALSE(grid.due(kStart + milliseconds(19)));
  EXPECT_EQ(grid.take(kStart + milliseconds(19)), std::nullopt);
  EXPECT_EQ(grid.next(), kStart + milliseconds(20));
  // Taken a little late, the frame still has its point's time.
  EXPECT_EQ(grid.take(kStart + milliseconds(23)), kStart + milliseconds(20));
  EXPECT_EQ(grid.index(), 1);
}

TEST(FrameGrid, ALateFrameSkipsWholePeriodsAndNeverBurstsToCatchUp) {
  struct Case {
    milliseconds taken_at;
    milliseconds frame_time;
  };
  // 25 fps: points every 40 ms from kStart.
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

TEST(FrameGrid, PointsStayOnTheGridOverHoursAtEveryRate) {
  for (int rate : {1, 24, 25, 29, 30, 50, 59, 60}) {
    FrameGrid grid(rate);
    grid.take(kStart);
    // Ten hours of frames, each begun 1 ms after its point.
    const int64_t frames = int64_t{rate} * 36'000;
    const auto point = kStart + std::chrono::hours(10);
    const auto time = grid.take(point + milliseconds(1));
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(grid.index(), frames) << rate << " fps";
    EXPECT_EQ(*time, point) << rate << " fps";
    EXPECT_LT(grid.next() - point, grid.period() + nanoseconds(1)) << rate << " fps";
  }
}

TEST(FrameGrid, StepsBetweenFramesAreWholePeriodsWithinANanosecond) {
  // 30 fps: 33,333,333.3 ns a period, so points are rounded; no step may drift from its share.
  FrameGrid grid(30);
  auto last = *grid.take(kStart);
  int64_t last_index = 0;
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
