#include "ograf/connection_slots.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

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

bool SlotLease::request_head_read() {
  return slots_ && slots_->head_read(id_);
}

void ConnectionSlots::wait_for_free_slot() {
  std::unique_lock lock(mutex_);
  while (in_use_ >= capacity_) {
    // A dropped connection's thread wakes from its read at once and gives its slot back. With
    // nothing to drop yet, look again when the youngest waiting connections have aged.
    if (drop_oldest_waiting_locked()) {
      freed_.wait(lock);
    } else {
      freed_.wait_for(lock, kYoungest);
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

bool ConnectionSlots::head_read(uint64_t id) {
  std::lock_guard lock(mutex_);
  bool dropped = false;
  waiting_.remove_if([id, &dropped](const Waiting& w) {
    if (w.id != id) return false;
    dropped = w.dropped;
    return true;
  });
  return dropped;
}

void ConnectionSlots::give_back(uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    waiting_.remove_if([id](const Waiting& w) { return w.id == id; });
    --in_use_;
  }
  freed_.notify_one();
}

bool ConnectionSlots::drop_oldest_waiting_locked() {
  const auto now = std::chrono::steady_clock::now();
  for (Waiting& waiting : waiting_) {
    if (waiting.dropped) continue;
    // The list is oldest first: once one is too young, so are the rest.
    if (now - waiting.since < kYoungest) return false;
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

}  // namespace qv::ograf
