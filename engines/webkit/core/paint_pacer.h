// PaintPacer: when a view gives WebKit its frame-complete back, for a frame rate read the way
// CEF reads windowless_frame_rate (1..60, 30 when not positive). WebKit starts its next frame,
// and runs the page's requestAnimationFrame callbacks, only once frame-complete is back; given
// back on a steady beat of the rate, it renders at that rate and no faster. A frame that arrives
// after its turn has come gets frame-complete back at once, so a page that takes longer than a
// period to render keeps rendering back to back, overlapping the writing of the last frame.
// Pure logic on given time points; used on the pumping thread.
#pragma once

#include <chrono>

#include "common/frame_beat.h"

namespace qv::webkit {

class PaintPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PaintPacer(int requested_rate) : beat_(requested_rate) {}

  int rate() const { return beat_.rate(); }
  // Whether a frame arriving at `now` would get its frame-complete back at once.
  bool due(Clock::time_point now) const { return beat_.due(now); }

  // A frame arrived at `now`: whether its frame-complete goes back at once. When not, it is owed
  // until pump() gives it back.
  bool arrived(Clock::time_point now) {
    owed_ = true;
    return pump(now);
  }
  // A frame arrived whose frame-complete must wait in any case: owed until pump() gives it back.
  void owe() { owed_ = true; }
  // Whether an owed frame-complete goes back at `now`.
  bool pump(Clock::time_point now) {
    if (!owed_ || !beat_.due(now)) return false;
    owed_ = false;
    beat_.used(now);
    return true;
  }

 private:
  engine_common::FrameBeat beat_;
  bool owed_ = false;
};

}  // namespace qv::webkit
