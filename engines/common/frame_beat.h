// FrameBeat: a steady beat at a frame rate read the way CEF reads windowless_frame_rate (1..60,
// 30 when not positive): when an engine may next paint, acknowledge a frame, or let its browser
// start the next one. Each use is due one period after the previous one was due, so the pumping
// loop's own jitter does not slow the average rate; after a pause longer than a period the beat
// restarts from the moment of use instead of catching up with a burst. Pure logic on given time
// points; used on the pumping thread.
#pragma once

#include <chrono>

#include "capi/windowless_frame_rate.h"

namespace qv::engine_common {

class FrameBeat {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameBeat(int requested_rate) { set_rate(requested_rate); }

  // A new rate; the next use is still due when the last one said.
  void set_rate(int requested_rate) {
    rate_ = engine::windowless_frame_rate_in_use(requested_rate);
    period_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0) / rate_);
  }
  int rate() const { return rate_; }
  Clock::duration period() const { return period_; }

  bool due(Clock::time_point now) const { return !started_ || now >= next_; }
  void used(Clock::time_point now) {
    if (!started_ || now - next_ >= period_) {
      next_ = now + period_;
    } else {
      next_ += period_;
    }
    started_ = true;
  }

 private:
  int rate_ = 30;
  Clock::duration period_{};
  bool started_ = false;
  Clock::time_point next_{};
};

}  // namespace qv::engine_common
