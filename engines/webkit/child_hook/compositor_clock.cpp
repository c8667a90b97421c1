// The clock of WebKit's compositor in the web process, on the frame grid. WebKit runs a page's
// transform, opacity and filter animations (CSS animations and transitions) on its compositing
// thread, at the moment that thread happens to composite: a few milliseconds after the frame
// began, never the same few twice, so a layer sliding at a steady speed moves unevenly from one
// frame to the next. The engine begins every frame at a point of a fixed grid of the rate, one
// frame a period (common/frame_grid.h, core/paint_pacer.h), and tells the rate in
// kChildHookFrameRateVariable; here the compositing threads read the monotonic clock rounded
// up to the grid point that ends the period they are in, so each frame shows its animations at
// its own time: the moment it is due to be shown, one period after it began. (Rounded down, a
// frame composited right after a command would show a transition the command started before
// the transition's own start time.) WebKit reads that clock through GLib (WTF's MonotonicTime on
// GLib ports), so GLib's function is the one to stand in for. Every other thread, and every process
// started without the variable, reads the clock as it is: the page's timers and performance.now()
// stay on wall time.
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "child_hook/child_hook_env.h"
#include "common/frame_grid.h"

namespace {

// Frames per second of the grid; 0 leaves the clock alone. Set before any thread starts.
int g_rate = 0;

__attribute__((constructor)) void read_frame_rate() {
  const char* rate = ::getenv(qv::webkit::kChildHookFrameRateVariable);
  if (rate != nullptr) g_rate = static_cast<int>(::strtol(rate, nullptr, 10));
  if (g_rate < 0) g_rate = 0;
}

// WebKit names its compositing threads "ThreadedCompositor" (the kernel keeps the last 15
// characters). A thread is named as it starts, before it reads any clock.
bool on_compositing_thread() {
  thread_local int known = -1;
  if (known < 0) {
    char name[16] = {};
    known = ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 &&
            std::string_view(name).ends_with("Compositor");
  }
  return known == 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int64_t g_get_monotonic_time() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::chrono::steady_clock::time_point time(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
  if (g_rate == 0 || !on_compositing_thread()) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  }
  const qv::engine_common::FrameGrid grid(g_rate);
  const auto point = grid.point(grid.index_at(time - std::chrono::nanoseconds(1)) + 1);
  return std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count();
}
