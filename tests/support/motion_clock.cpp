#include "motion_clock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::support {
namespace {

// The 24-bit number of the 4x4 block `block` of the clock row, read at its centre.
int64_t block_value(const uint8_t* bgra, int width, int block) {
  const size_t at =
      (static_cast<size_t>(1) * static_cast<size_t>(width) + static_cast<size_t>(block * 4 + 1)) *
      4;
  return (static_cast<int64_t>(bgra[at + 2]) << 16) | (static_cast<int64_t>(bgra[at + 1]) << 8) |
         static_cast<int64_t>(bgra[at]);
}

// The centre of a bar 16 px wide in row `y`, from its coverage (alpha), less the 8 px of its
// resting centre.
std::optional<double> bar_offset(const uint8_t* bgra, int width, int y) {
  double mass = 0;
  double moment = 0;
  const uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
  for (int x = 0; x < width; ++x) {
    const double a = row[static_cast<size_t>(x) * 4 + 3] / 255.0;
    mass += a;
    moment += a * (x + 0.5);
  }
  if (mass < 8) return std::nullopt;  // less than half a bar: not (wholly) in view
  return moment / mass - 8.0;
}

}  // namespace

std::optional<MotionReading> read_motion(const uint8_t* bgra, int width, int height) {
  if (bgra == nullptr || width < 32 || height < 28) return std::nullopt;
  MotionReading r;
  r.frame_ms = static_cast<double>(block_value(bgra, width, 0)) / 100.0;
  r.callbacks = block_value(bgra, width, 1);
  r.play_ms = static_cast<double>(block_value(bgra, width, 2)) / 100.0;
  r.take_start_ms = static_cast<double>(block_value(bgra, width, 3)) / 100.0;
  r.slide_px = bar_offset(bgra, width, 12);
  r.take_px = bar_offset(bgra, width, 24);
  return r;
}

double bar_moved_ms(double from_px, double to_px, double travel_px, bool wraps) {
  double moved = to_px - from_px;
  if (wraps && moved < 0) moved += travel_px;
  return moved / travel_px * 1000.0;
}

MotionSteps measure_steps(const std::vector<MotionReading>& frames, double period_ms,
                          double travel_px, double tolerance_ms) {
  MotionSteps out;
  for (size_t i = 1; i < frames.size(); ++i) {
    const MotionReading& a = frames[i - 1];
    const MotionReading& b = frames[i];
    ++out.steps;
    const double step = b.frame_ms - a.frame_ms;
    const double periods = step / period_ms;
    const double whole = std::round(periods);
    if (std::abs(step - period_ms) <= tolerance_ms) ++out.one_period;
    if (std::abs(step) <= tolerance_ms) {
      ++out.repeats;
    } else if (whole >= 2 && std::abs(step - whole * period_ms) <= tolerance_ms) {
      ++out.double_steps;
    }
    if (std::abs(step - whole * period_ms) > tolerance_ms) ++out.uneven;
    if (a.slide_px && b.slide_px && travel_px > 0) {
      const double moved_ms = bar_moved_ms(*a.slide_px, *b.slide_px, travel_px, true);
      // A layer may be placed on whole pixels (WebKit's are): a pixel's time is within reach.
      const double slack_ms = std::max(tolerance_ms, 1000.0 / travel_px);
      if (std::abs(moved_ms - period_ms) <= slack_ms) ++out.slide_one_period;
    }
  }
  return out;
}

}  // namespace qv::support
