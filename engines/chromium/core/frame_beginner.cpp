/*
 * Runs one thread that sleeps until an armed frame is due, picks its grid point and sends it.
 * arm() and cancel() change the shared state under mutex_, move generation_ on and wake the thread
 * to look again. The destructor sets stop_ and joins, so a frame still waiting is not sent.
 */
#include "core/frame_beginner.h"

#include <algorithm>
#include <utility>

namespace qv::chromium {

FrameBeginner::~FrameBeginner() {
  if (!worker_.running()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

base::Status FrameBeginner::start() {
  if (worker_.running()) return {};
  base::Result<base::JoinedThread> worker = base::JoinedThread::start([this] { run(); });
  if (!worker.ok()) {
    return base::Status::failure("cannot start the frame beginner: " + worker.status().reason(),
                                 worker.status().error_number());
  }
  worker_ = std::move(*worker);
  return {};
}

void FrameBeginner::arm(int64_t earliest_index, Send send) {
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
    ++generation_;
    earliest_ = earliest_index;
    send_ = std::move(send);
  }
  wake_.notify_all();
}

bool FrameBeginner::cancel() {
  bool dropped = false;
  {
    std::lock_guard lock(mutex_);
    dropped = armed_;
    armed_ = false;
    ++generation_;
    send_ = nullptr;
  }
  wake_.notify_all();
  return dropped;
}

void FrameBeginner::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || armed_; });
    if (stop_) return;
    const uint64_t generation = generation_;
    const Clock::time_point at = grid_.point(earliest_);
    // Woken early only by a stop, a cancel or another arm; each is looked at afresh.
    if (wake_.wait_until(lock, at, [&] { return stop_ || generation_ != generation; })) continue;
    // Armed for 10 and woken when the grid stands at 12, it takes 12; it never goes below
    // earliest_.
    const int64_t index = std::max(earliest_, grid_.index_at(Clock::now()));
    Send send = std::move(send_);
    send_ = nullptr;
    // From here cancel() returns false, although the send itself may not have run yet.
    armed_ = false;
    last_sent_.store(index, std::memory_order_release);
    // Sending without the lock lets arm() and cancel() proceed meanwhile; a frame armed then is
    // found on the next round.
    lock.unlock();
    send(grid_.point(index));
    lock.lock();
  }
}

}  // namespace qv::chromium
