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

SlotLease ConnectionSlots::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return in_use_ < capacity_; });
  ++in_use_;
  return SlotLease(shared_from_this());
}

std::size_t ConnectionSlots::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

void ConnectionSlots::give_back() {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  freed_.notify_one();
}

}  // namespace qv::ograf
