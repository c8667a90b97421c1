#include "core/paint_pacer.h"

namespace qv::webkit {

PaintPacer::PaintPacer(int requested_rate)
    : rate_(effective_rate(requested_rate)),
      period_(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0) / rate_)) {
}

int PaintPacer::effective_rate(int requested) {
  if (requested <= 0) return 30;
  return requested > 60 ? 60 : requested;
}

void PaintPacer::painted(Clock::time_point now) {
  if (!started_ || now - next_ >= period_) {
    next_ = now + period_;
  } else {
    next_ += period_;
  }
  started_ = true;
}

}  // namespace qv::webkit
