// The frame beginner's thread sends each frame at its grid point, never before it, with that
// point as its frame time; a frame armed after its point goes at once with the newest point
// passed; a cancelled frame is never sent. Judged by the times it hands over and the clock at
// the moment it sends, never by how long anything took.
#include "core/frame_beginner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::chromium {
namespace {

using namespace std::chrono_literals;
using Clock = FrameBeginner::Clock;

struct Sent {
  Clock::time_point frame_time;
  Clock::time_point at;
};

class Sends {
 public:
  FrameBeginner::Send recorder() {
    return [this](Clock::time_point frame_time) {
      std::lock_guard lock(mutex_);
      sent_.push_back({frame_time, Clock::now()});
      changed_.notify_all();
    };
  }
  std::optional<Sent> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 30s, [&] { return sent_.size() >= count; })) return {};
    return sent_[count - 1];
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Sent> sent_;
};

TEST(FrameBeginner, SendsAtTheGridPointItselfWithThatPointAsItsTime) {
  const engine_common::FrameGrid grid(50);
  FrameBeginner beginner(grid);
  ASSERT_TRUE(beginner.start().ok());
  Sends sends;
  int64_t next = grid.index_at(Clock::now()) + 2;
  for (size_t i = 1; i <= 5; ++i) {
    beginner.arm(next, sends.recorder());
    const std::optional<Sent> sent = sends.wait_for(i);
    ASSERT_TRUE(sent);
    EXPECT_GE(sent->at, sent->frame_time) << "sent before its own moment";
    EXPECT_EQ(grid.index_at(sent->frame_time), grid.index_at(grid.point(next)));
    EXPECT_GE(sent->frame_time, grid.point(next));
    EXPECT_EQ(beginner.last_sent_index(), grid.index_at(sent->frame_time));
    next = beginner.last_sent_index() + 1;
  }
}

TEST(FrameBeginner, AFrameArmedLateTakesTheNewestPointPassed) {
  const engine_common::FrameGrid grid(50);
  FrameBeginner beginner(grid);
  ASSERT_TRUE(beginner.start().ok());
  Sends sends;
  const int64_t long_past = grid.index_at(Clock::now()) - 100;
  beginner.arm(long_past, sends.recorder());
  const std::optional<Sent> sent = sends.wait_for(1);
  ASSERT_TRUE(sent);
  const int64_t index = grid.index_at(sent->frame_time);
  EXPECT_GT(index, long_past);
  EXPECT_EQ(grid.point(index), sent->frame_time) << "a grid point, whole periods on";
  EXPECT_EQ(grid.index_at(sent->at), index) << "the newest point passed when it went";
}

TEST(FrameBeginner, ACancelledFrameIsNeverSentAndAReArmedOneReplacesIt) {
  const engine_common::FrameGrid grid(10);
  FrameBeginner beginner(grid);
  ASSERT_TRUE(beginner.start().ok());
  Sends cancelled;
  Sends replaced;
  Sends kept;
  const int64_t far = grid.index_at(Clock::now()) + 50;  // five seconds on
  beginner.arm(far, cancelled.recorder());
  EXPECT_TRUE(beginner.cancel()) << "dropped before it went";
  EXPECT_FALSE(beginner.cancel()) << "nothing left to drop";
  beginner.arm(far, replaced.recorder());
  beginner.arm(grid.index_at(Clock::now()), kept.recorder());
  ASSERT_TRUE(kept.wait_for(1));
  EXPECT_FALSE(beginner.cancel()) << "it has gone out";
  EXPECT_EQ(cancelled.count(), 0u);
  EXPECT_EQ(replaced.count(), 0u);
  EXPECT_EQ(beginner.last_sent_index(), grid.index_at(kept.wait_for(1)->frame_time));
}

}  // namespace
}  // namespace qv::chromium
