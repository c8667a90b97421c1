// PaintPacer: when a view gives WebKit its frame-complete back, for a frame rate read the way
// CEF reads windowless_frame_rate (1..60, 30 when not positive). WebKit starts its next frame,
// and runs the page's requestAnimationFrame callbacks, only once frame-complete is back; given
// back at a steady beat of the rate, it renders at that rate and no faster. A frame that arrives
// after its turn has come gets frame-complete back at once, so a page that takes longer than a
// period to render keeps rendering back to back, overlapping the writing of the last frame.
// Pure logic on given time points; used on the pumping thread.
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

  // A frame arrived at `now`: whether its frame-complete goes back at once. When not, it is owed
  // until pump() gives it back.
  bool arrived(Clock::time_point now);
  // A frame arrived whose frame-complete must wait in any case: owed until pump() gives it back.
  void owe() { owed_ = true; }
  // Whether an owed frame-complete goes back at `now`.
  bool pump(Clock::time_point now);

  // Whether the next frame may start at `now`.
  bool due(Clock::time_point now) const { return !started_ || now >= next_; }

  // Records that the next frame was let start at `now`. The turn after it is one period after
  // this one was due, so the pumping loop's jitter does not slow the average rate; after a pause
  // longer than a period the beat restarts from `now` instead of catching up with a burst.
  void released(Clock::time_point now);

 private:
  int rate_ = 30;
  Clock::duration period_{};
  bool started_ = false;
  bool owed_ = false;
  Clock::time_point next_{};
};

}  // namespace qv::webkit
