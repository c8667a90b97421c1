#include "ograf/connection_slots.h"

namespace qv::ograf {

SlotLease& SlotLease::operator=(SlotLease&& other) noexcept {
  if (this != &other) {
    if (slots_) slots_->give_back();
    slots_ = std::move(other.slots_);
  }
  return *this;
}

SlotLease::~SlotLease() {
  if (slots_) slots_->give_back();
}

void ConnectionSlots::wait_for_free_slot() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return in_use_ < capacity_; });
}

SlotLease ConnectionSlots::take() {
  {
    std::lock_guard lock(mutex_);
    ++in_use_;
  }
  return SlotLease(shared_from_this());
}

void ConnectionSlots::give_back() {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  freed_.notify_one();
}

}  // namespace qv::ograf
