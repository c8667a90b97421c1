// FrameGrid: the moments at which an engine begins its frames, a fixed grid of the frame rate in
// use (read the way CEF reads windowless_frame_rate: 1..60, 30 when not positive). The grid is
// laid once, at the first frame, and never moves: a frame begun late takes the newest grid point
// that has passed and skips the ones before it, so the page's time between two frames is always
// a whole number of periods, and a page that animates from its frame time moves evenly even on a
// machine that cannot hold the rate. Grid points are computed from their index (no accumulated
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
      : rate_(engine::windowless_frame_rate_in_use(requested_rate)) {}

  int rate() const { return rate_; }
  Clock::duration period() const { return point(1) - point(0); }

  // Whether take() would give a frame time at `now`.
  bool due(Clock::time_point now) const { return !started_ || now >= point(taken_ + 1); }

  // The frame time of a frame begun at `now`: the newest grid point at or before `now` after the
  // last one taken; none when the next grid point has not come yet. The first call lays the
  // grid through `now`.
  std::optional<Clock::time_point> take(Clock::time_point now) {
    if (!started_) {
      started_ = true;
      origin_ = now;
      taken_ = 0;
      return origin_;
    }
    if (now < point(taken_ + 1)) return std::nullopt;
    // Which grid point `now` has reached, from the nanoseconds since the origin.
    const int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin_).count();
    taken_ = since * rate_ / kNanosPerSecond;
    return point(taken_);
  }

  // When the next grid point after the last one taken comes (the origin before the first take).
  Clock::time_point next() const { return started_ ? point(taken_ + 1) : origin_; }

  // The grid index of the last frame time taken (the first is 0): two frames' page times are
  // the difference of their indices in periods.
  int64_t index() const { return taken_; }

 private:
  static constexpr int64_t kNanosPerSecond = 1'000'000'000;

  Clock::time_point point(int64_t index) const {
    // Rounded up, so that a point is never before the moment it stands for.
    const int64_t nanos = (index * kNanosPerSecond + rate_ - 1) / rate_;
    return origin_ + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos));
  }

  int rate_;
  bool started_ = false;
  Clock::time_point origin_{};
  int64_t taken_ = 0;
};

}  // namespace qv::engine_common
