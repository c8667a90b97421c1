// PaintPacer: when a view gives WebKit its frame-complete back, for a frame rate read the way
// CEF reads windowless_frame_rate (1..60, 30 when not positive). WebKit starts its next frame,
// and runs the page's requestAnimationFrame callbacks, only once frame-complete is back; given
// back at the points of a fixed grid of the rate (common/frame_grid.h), it renders at that rate
// and no faster, and each frame begins in a period of its own: WebKit's compositor takes the
// grid point of the period it composites in as its animations' time (child_hook/
// compositor_timing.cpp), so two frames composited in one period would show the same moment. A
// frame that arrives after its turn has come gets frame-complete back at once, in the newest
// period, so a page that takes longer than a period to render keeps rendering back to back,
// overlapping the writing of the last frame. A frame that no frame-complete asked for (WebKit
// drew by itself, after a change on an idle page) used up the period it arrived in.
// Pure logic on given time points; used on the pumping thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/frame_grid.h"

namespace qv::webkit {

class PaintPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PaintPacer(int requested_rate) : grid_(requested_rate) {}

  int rate() const { return grid_.rate(); }
  // Whether a frame arriving at `now` would get its frame-complete back at once.
  bool due(Clock::time_point now) const { return grid_.due(now); }

  // A frame arrived at `now`: whether its frame-complete goes back at once. When not, it is owed
  // until pump() gives it back.
  bool arrived(Clock::time_point now) {
    owe(now);
    return pump(now);
  }
  // A frame arrived whose frame-complete must wait in any case: owed until pump() gives it back.
  void owe(Clock::time_point now) {
    // A frame that comes this long after the last frame-complete was not drawn for it: the
    // page stood still, and a change drew this one by itself.
    if (!asked_ || grid_.index_at(now) > asked_index_ + kLongestAnswer) grid_.mark(now);
    asked_ = false;
    owed_ = true;
  }
  // Whether an owed frame-complete goes back at `now`.
  bool pump(Clock::time_point now) {
    if (!owed_ || !grid_.take(now)) return false;
    owed_ = false;
    asked_ = true;
    asked_index_ = grid_.index();
    return true;
  }

 private:
  // Periods within which a frame is taken for the answer to the last frame-complete: a page may
  // take that long to render.
  static constexpr int64_t kLongestAnswer = 3;

  engine_common::FrameGrid grid_;
  bool owed_ = false;
  bool asked_ = false;  // a frame-complete went back and no frame has come since
  int64_t asked_index_ = 0;
};

}  // namespace qv::webkit
