/*
 * Builds the script as an immediate call of the embedded function, passing the frame period and
 * the frame work's start, both in milliseconds.
 */
#include "core/frame_clock_script.h"

#include <cstdio>

#include "capi/windowless_frame_rate.h"
#include "child_hook/child_hook_env.h"
#include "core/frame_clock_text.h"

namespace qv::webkit {

std::string frame_clock_script(int rate) {
  const double period_ms = 1000.0 / capi::windowless_frame_rate_in_use(rate);
  char period[64];
  // A rate in use of 60 gives 16.666666667.
  std::snprintf(period, sizeof period, "%.9f", period_ms);
  return std::string("(") + kFrameClockText + ")(" + period + ", " +
         std::to_string(kFrameWorkStartMs) + ");\n";
}

}  // namespace qv::webkit
