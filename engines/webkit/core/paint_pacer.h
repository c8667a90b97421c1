// PaintPacer: when a view may hand its next frame to the embedder, for a frame rate read the
// way CEF reads windowless_frame_rate (1..60, 30 when not positive). A frame that arrives before
// its turn is kept, not painted early and not refused to the producer; the newest kept frame is
// painted once its turn comes. Pure logic on given time points; used on the pumping thread.
#pragma once

#include <chrono>

namespace qv::webkit {

class PaintPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PaintPacer(int requested_rate);

  static int effective_rate(int requested);

  int rate() const { return rate_; }
  Clock::duration period() const { return period_; }

  // Whether a frame may be painted at `now`.
  bool due(Clock::time_point now) const { return !started_ || now >= next_; }

  // Records a paint at `now`. The next turn is one period after this one was due, so the
  // pumping loop's jitter does not slow the average rate; after a pause longer than a period the
  // beat restarts from `now` instead of catching up with a burst.
  void painted(Clock::time_point now);

 private:
  int rate_ = 30;
  Clock::duration period_{};
  bool started_ = false;
  Clock::time_point next_{};
};

}  // namespace qv::webkit
