/*
 * Keeps at most one frame-complete owed and moves the next turn on with each release.
 */
#include "core/paint_pacer.h"

#include "capi/windowless_frame_rate.h"

namespace qv::webkit {

PaintPacer::PaintPacer(int requested_rate)
    : rate_(effective_rate(requested_rate)),
      period_(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0) / rate_)) {
}

int PaintPacer::effective_rate(int requested) {
  return engine::windowless_frame_rate_in_use(requested);
}

bool PaintPacer::arrived(Clock::time_point now) {
  owed_ = true;
  return pump(now);
}

bool PaintPacer::pump(Clock::time_point now) {
  if (!owed_ || !due(now)) return false;
  owed_ = false;
  released(now);
  return true;
}

void PaintPacer::released(Clock::time_point now) {
  // With a 40 ms period and next_ at 100, release at 110 gives 140, keeping the grid; release at
  // 145 restarts it at 185, so missed turns cause no burst.
  if (!started_ || now - next_ >= period_) {
    next_ = now + period_;
  } else {
    next_ += period_;
  }
  started_ = true;
}

}  // namespace qv::webkit
