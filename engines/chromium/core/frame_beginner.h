// FrameBeginner: a thread of the engine's that sends a page's next begun frame at its grid point
// itself rather than at the first pump after it. A page's frame work -- and whatever its
// animation-frame callbacks read of Date.now() or performance.now(), as GSAP and anime.js do --
// then starts a small, steady moment after the frame time it is given, so a tween timed by the
// wall clock moves as evenly as one timed by the frame time. The pumping thread arms it with the
// earliest grid point the frame may take and what to send; the thread waits for that point (or
// goes at once when it has passed), takes the newest point passed by then, so that a late frame
// still shows a whole number of periods, and sends. One frame is armed at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/status.h"
#include "base/thread_spawn.h"
#include "common/frame_grid.h"

namespace qv::chromium {

class FrameBeginner {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs on the beginner's thread with the frame time chosen; it sends the frame.
  using Send = std::function<void(Clock::time_point frame_time)>;

  explicit FrameBeginner(const engine_common::FrameGrid& grid) : grid_(grid) {}
  ~FrameBeginner();
  FrameBeginner(const FrameBeginner&) = delete;
  FrameBeginner& operator=(const FrameBeginner&) = delete;

  // Starts the thread; until then nothing is sent. A failure says why no thread could start.
  base::Status start();

  // Sends a frame at grid point `earliest_index` or, when that has passed, at once with the
  // newest point passed. Replaces a frame armed and not yet sent.
  void arm(int64_t earliest_index, Send send);

  // Drops the armed frame; true when it had not been sent (and never will be), false when there
  // was none or it has gone out already.
  bool cancel();

  // The grid index of the last frame sent; -1 before the first.
  int64_t last_sent_index() const { return last_sent_.load(std::memory_order_acquire); }

 private:
  void run();

  const engine_common::FrameGrid grid_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool stop_ = false;
  uint64_t generation_ = 0;  // moves on with every arm and cancel, so a wait knows it is stale
  int64_t earliest_ = 0;
  Send send_;
  std::atomic<int64_t> last_sent_ = -1;
  base::JoinedThread worker_;  // last: it stops before the state it reads goes
};

}  // namespace qv::chromium
