// FramePacer: when the engine may hand a frame to the render handler and when it may
// acknowledge a screencast frame to the browser, for a frame rate the way CEF reads
// windowless_frame_rate (1..60, 30 when not positive). Acknowledging no faster than the rate
// keeps the browser from encoding frames nobody will see. Pure logic on given time points;
// used on the pumping thread.
#pragma once

#include <chrono>

#include "capi/windowless_frame_rate.h"

namespace qv::chromium {

// A beat of fixed period. Each use is due one period after the previous one was due, so the
// pumping loop's own jitter does not slow the average rate; after a pause longer than a period
// the beat restarts from the moment of use instead of catching up with a burst.
class Cadence {
 public:
  using Clock = std::chrono::steady_clock;

  void set_period(Clock::duration period) { period_ = period; }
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
  Clock::duration period_{};
  bool started_ = false;
  Clock::time_point next_{};
};

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(int frame_rate) { set_rate(frame_rate); }

  static int effective_rate(int requested) {
    return engine::windowless_frame_rate_in_use(requested);
  }

  void set_rate(int requested) {
    rate_ = effective_rate(requested);
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_));
    paint_.set_period(period);
    ack_.set_period(period);
  }
  int rate() const { return rate_; }

  bool may_paint(Clock::time_point now) const { return paint_.due(now); }
  void painted(Clock::time_point now) { paint_.used(now); }

  bool may_ack(Clock::time_point now) const { return ack_.due(now); }
  void acked(Clock::time_point now) { ack_.used(now); }

 private:
  int rate_ = 30;
  Cadence paint_;
  Cadence ack_;
};

}  // namespace qv::chromium
