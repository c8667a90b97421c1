#include "ograf/connection_slots.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace qv::ograf {

SlotLease::SlotLease(SlotLease&& other) noexcept
    : slots_(std::move(other.slots_)), id_(other.id_) {}

SlotLease& SlotLease::operator=(SlotLease&& other) noexcept {
  if (this != &other) {
    if (slots_) slots_->give_back(id_);
    slots_ = std::move(other.slots_);
    id_ = other.id_;
  }
  return *this;
}

SlotLease::~SlotLease() {
  if (slots_) slots_->give_back(id_);
}

bool SlotLease::request_head_read(bool received_any) {
  return !slots_ || slots_->head_read(id_, received_any);
}

void ConnectionSlots::wait_for_free_slot() {
  std::unique_lock lock(mutex_);
  while (in_use_ >= capacity_) {
    // A dropped or cut connection's thread wakes from its read or write at once and gives its
    // slot back. With nothing to drop yet, look again when the youngest waiting connections
    // have aged, or the oldest answer has run its bound.
    const auto now = std::chrono::steady_clock::now();
    auto next = now + youngest_;
    if (drop_oldest_waiting_locked() || preempt_oldest_answer_locked(next)) {
      // A dropped connection that had sent part of a head goes on to be answered and keeps its
      // slot: then the next one is dropped, or the oldest answer cut when its time comes.
      freed_.wait_until(lock, now + kGiveBackPatience);
    } else {
      freed_.wait_until(lock, std::min(next, std::chrono::steady_clock::now() + youngest_));
    }
  }
}

SlotLease ConnectionSlots::take(const base::UniqueFd& connection) {
  std::lock_guard lock(mutex_);
  ++in_use_;
  const uint64_t id = next_id_++;
  // Without a duplicate (descriptors exhausted) the connection simply cannot be dropped.
  base::UniqueFd duplicate(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
  if (duplicate.valid()) {
    waiting_.push_back(Waiting{id, std::move(duplicate), std::chrono::steady_clock::now()});
  }
  return SlotLease(shared_from_this(), id);
}

bool ConnectionSlots::head_read(uint64_t id, bool received_any) {
  std::lock_guard lock(mutex_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->id != id) continue;
    // Dropped for room before it said a word: nothing to answer. Otherwise it is answered, and
    // as an answer it can be cut like any other, dropped or not.
    if (it->dropped && !received_any) {
      waiting_.erase(it);
      return false;
    }
    it->dropped = false;
    it->since = std::chrono::steady_clock::now();
    answering_.splice(answering_.end(), waiting_, it);
    return true;
  }
  // Not tracked (no duplicate descriptor could be made): answered as it stands.
  return true;
}

void ConnectionSlots::give_back(uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    waiting_.remove_if([id](const Waiting& w) { return w.id == id; });
    answering_.remove_if([id](const Waiting& w) { return w.id == id; });
    --in_use_;
  }
  freed_.notify_one();
}

bool ConnectionSlots::drop_oldest_waiting_locked() {
  const auto now = std::chrono::steady_clock::now();
  for (Waiting& waiting : waiting_) {
    if (waiting.dropped) continue;
    // The list is oldest first: once one is too young, so are the rest.
    if (now - waiting.since < youngest_) return false;
    // Bytes not read yet are a request its thread has not got to: that one is not waiting.
    int unread = 0;
    if (::ioctl(waiting.socket.get(), FIONREAD, &unread) == 0 && unread > 0) continue;
    waiting.dropped = true;
    // Reading only: the thread's wait for more of the head ends at once. A head that its
    // thread has already taken in whole is still answered, so a request caught between its
    // arrival and being marked complete is never cut off.
    ::shutdown(waiting.socket.get(), SHUT_RD);
    return true;
  }
  return false;
}

bool ConnectionSlots::preempt_oldest_answer_locked(std::chrono::steady_clock::time_point& next) {
  const auto now = std::chrono::steady_clock::now();
  for (Waiting& answer : answering_) {
    if (answer.dropped) continue;  // cut already, its thread on its way out
    // Longest first: once one is too young, so are the rest.
    if (now - answer.since < preempt_after_) {
      next = std::min(next, answer.since + preempt_after_);
      return false;
    }
    answer.dropped = true;
    // Both ways: the thread's next write fails at once, wherever the answer stands.
    ::shutdown(answer.socket.get(), SHUT_RDWR);
    return true;
  }
  return false;
}

}  // namespace qv::ograf
