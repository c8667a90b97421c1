// FrameGrid: the moments at which an engine begins its frames, a fixed grid of the frame rate in
// use (read the way CEF reads windowless_frame_rate: 1..60, 30 when not positive). The grid's
// points are the whole multiples of the period since the steady clock's epoch, so it never moves
// and another process of the same machine can find it from the rate alone (WebKit's web process
// does: child_hook/compositor_timing.cpp). A frame begun late takes the newest grid point that
// has passed and skips the ones before it, so the page's time between two frames is always a
// whole number of periods, and a page that animates from its frame time moves evenly even on a
// machine that cannot hold the rate. Points are computed from their index (no accumulated
// rounding, even at rates whose period is not a whole number of nanoseconds). Pure logic on
// given time points; used on the pumping thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "capi/windowless_frame_rate.h"

namespace qv::engine_common {

class FrameGrid {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameGrid(int requested_rate)
      : rate_(capi::windowless_frame_rate_in_use(requested_rate)) {}

  int rate() const { return rate_; }
  Clock::duration period() const { return point(1) - point(0); }

  // Whether take() would give a frame time at `now`.
  bool due(Clock::time_point now) const { return !started_ || index_at(now) > taken_; }

  // The frame time of a frame begun at `now`: the newest grid point at or before `now`, when it
  // comes after the last one taken (or marked); none when it does not.
  std::optional<Clock::time_point> take(Clock::time_point now) {
    if (!due(now)) return std::nullopt;
    mark(now);
    return point(taken_);
  }

  // Counts the grid point at or before `now` as taken, by a frame begun without take().
  void mark(Clock::time_point now) {
    const int64_t index = index_at(now);
    if (!started_ || index > taken_) taken_ = index;
    started_ = true;
  }

  // The index of the last grid point taken: two frames' page times are the difference of their
  // indices in periods.
  int64_t index() const { return taken_; }

  // The index of the grid point at or before `now`.
  int64_t index_at(Clock::time_point now) const {
    const int64_t nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // Whole seconds and the rest apart, so that no product overflows however long the clock
    // has run.
    return nanos / kNanosPerSecond * rate_ + nanos % kNanosPerSecond * rate_ / kNanosPerSecond;
  }

  // Grid point `index`, rounded up to the nanosecond, so that a point is never before the
  // moment it stands for (index_at(point(i)) == i).
  Clock::time_point point(int64_t index) const {
    const int64_t nanos =
        index / rate_ * kNanosPerSecond + (index % rate_ * kNanosPerSecond + rate_ - 1) / rate_;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos)));
  }

 private:
  static constexpr int64_t kNanosPerSecond = 1'000'000'000;

  int rate_;
  bool started_ = false;
  int64_t taken_ = 0;
};

}  // namespace qv::engine_common
