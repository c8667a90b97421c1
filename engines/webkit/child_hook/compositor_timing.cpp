// WebKit's compositor in the web process, on the frame grid. The engine begins every frame at a
// point of a fixed grid of the rate, one frame a period (common/frame_grid.h,
// core/paint_pacer.h), and tells the rate in kChildHookFrameRateVariable. Two things of WebKit's
// own timing are mended here, in the web process of a view that has a rate:
//
// - The clock of its animations. WebKit runs a page's transform, opacity and filter animations
//   (CSS animations and transitions) on its compositing thread, at the moment that thread
//   happens to composite: a few milliseconds after the frame began, never the same few twice,
//   so a layer sliding at a steady speed moved unevenly from frame to frame. The compositing
//   threads here read the monotonic clock rounded up to the grid point that ends the period
//   they are in: each frame shows its animations at its own time, the moment it is due to be
//   shown. (Rounded down, a frame composited right after a command would show a transition
//   before the transition's own start time.) WebKit reads that clock through GLib (WTF's
//   MonotonicTime on GLib ports), so GLib's function is the one to stand in for; every other
//   thread reads the clock as it is, and the page's timers and performance.now() stay on wall
//   time.
// - Who goes first when a frame begins. When frame-complete comes back, the compositing thread
//   wakes the main thread (the page's requestAnimationFrame callbacks, layout, painting) and,
//   while animations run, composites at once what the main thread last handed it; the main
//   thread's new drawing goes into the next frame. Which of the two got there first was a race:
//   now and then the main thread won, and that frame showed the page's drawing one frame early,
//   the next one the same drawing again (a repeated frame, then a double step). The compositing
//   thread's wake-ups of the main thread are held back a little here, so that it always takes
//   the main thread's drawing of the frame before: every frame one period on, none repeated.
// - When the page's frame work starts. Held back from the moment the compositing thread woke, the
//   page's callbacks ran a varying few milliseconds after the grid point (frame-complete goes out
//   at the engine's first pump after it), and animation libraries that time their tweens by the
//   wall clock read in those callbacks (GSAP, anime.js) moved unevenly. A wake-up is held to a
//   fixed moment after the grid point of its period instead, or the head start after it was
//   asked for where that comes later: the callbacks run the same moment after every grid point.
//   And never in the first moments of a period, even for a frame that came late: so most frames
//   start at that one moment of their period, where the page's frame clock script finds the
//   grid.
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "child_hook/child_hook_env.h"
#include "common/frame_grid.h"

namespace {

// Frames per second of the grid; 0 leaves WebKit's timing alone. Set before any thread starts.
int g_rate = 0;

// How long the main thread's wake-ups wait: longer than the compositing thread takes from
// waking it to taking the main thread's last drawing (microseconds, but a loaded machine may
// preempt it in between), and short against a frame's period.
constexpr int64_t kMainThreadHeadStartUs = 3000;

// When, after the grid point of its period, a wake-up of the main thread from a compositing
// thread is due at the earliest: the head start above beyond the few milliseconds that
// frame-complete may take to come from the engine's pump.
constexpr int64_t kMainThreadStartUs = qv::webkit::kFrameWorkStartMs * 1000;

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

int64_t microseconds(std::chrono::steady_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// GLib's own functions, looked up once (the hook links nothing of GLib).
template <typename Function>
Function glib(const char* name, void* handle) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int64_t g_get_monotonic_time() {
  // The clock WTF reads through GLib, and the one the engine's frame grid is laid on.
  const auto now = std::chrono::steady_clock::now();
  if (g_rate == 0 || !on_compositing_thread()) return microseconds(now);
  const qv::engine_common::FrameGrid grid(g_rate);
  return microseconds(grid.point(grid.index_at(now - std::chrono::nanoseconds(1)) + 1));
}

// A ready time of 0 wakes a source's loop at once: from a compositing thread, for a source of
// the main thread's context, it wakes the main thread a little later instead.
extern "C" __attribute__((visibility("default"))) void g_source_set_ready_time(void* source,
                                                                               int64_t ready_time) {
  using SetReadyTime = void (*)(void*, int64_t);
  using ContextOf = void* (*)(void*);
  using MainContext = void* (*)();
  static const auto real = glib<SetReadyTime>("g_source_set_ready_time", RTLD_NEXT);
  static const auto context_of = glib<ContextOf>("g_source_get_context", RTLD_DEFAULT);
  static const auto main_context = glib<MainContext>("g_main_context_default", RTLD_DEFAULT);
  if (real == nullptr) return;
  if (g_rate > 0 && ready_time == 0 && on_compositing_thread() && context_of != nullptr &&
      main_context != nullptr && context_of(source) == main_context()) {
    // The head start, and then no sooner than the fixed moment of the period that falls in.
    const auto earliest =
        std::chrono::steady_clock::now() + std::chrono::microseconds(kMainThreadHeadStartUs);
    const qv::engine_common::FrameGrid grid(g_rate);
    ready_time = std::max(microseconds(earliest),
                          microseconds(grid.point(grid.index_at(earliest))) + kMainThreadStartUs);
  }
  real(source, ready_time);
}
