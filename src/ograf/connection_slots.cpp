#include "ograf/connection_slots.h"

#include <fcntl.h>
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

void SlotLease::request_head_read() {
  if (slots_) slots_->head_read(id_);
}

void ConnectionSlots::wait_for_free_slot() {
  std::unique_lock lock(mutex_);
  while (in_use_ >= capacity_) {
    // A dropped connection's thread wakes from its read at once and gives its slot back.
    (void)drop_oldest_waiting_locked();
    freed_.wait(lock);
  }
}

SlotLease ConnectionSlots::take(const base::UniqueFd& connection) {
  std::lock_guard lock(mutex_);
  ++in_use_;
  const uint64_t id = next_id_++;
  // Without a duplicate (descriptors exhausted) the connection simply cannot be dropped.
  base::UniqueFd duplicate(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
  if (duplicate.valid()) waiting_.push_back(Waiting{id, std::move(duplicate)});
  return SlotLease(shared_from_this(), id);
}

void ConnectionSlots::head_read(uint64_t id) {
  std::lock_guard lock(mutex_);
  waiting_.remove_if([id](const Waiting& w) { return w.id == id; });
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
  for (Waiting& waiting : waiting_) {
    if (waiting.dropped) continue;
    waiting.dropped = true;
    // Both directions: the thread's pending read ends, and nothing is ever answered.
    ::shutdown(waiting.socket.get(), SHUT_RDWR);
    return true;
  }
  return false;
}

}  // namespace qv::ograf
