// The cap on simultaneous connection threads of the OGraf server. The accept thread, the only
// one that takes slots, waits for a free slot before it accepts and takes it once it has a
// connection; each connection thread holds its slot until it ends. Shared through a
// shared_ptr; the only blocking call is wait_for_free_slot(). A thread gives its slot back just
// before it ends, so for a moment a finishing thread may outlive its slot.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace qv::ograf {

class ConnectionSlots;

// One taken slot; destroying it gives the slot back.
class SlotLease {
 public:
  SlotLease() = default;
  explicit SlotLease(std::shared_ptr<ConnectionSlots> slots) : slots_(std::move(slots)) {}
  SlotLease(SlotLease&&) noexcept = default;
  SlotLease& operator=(SlotLease&& other) noexcept;
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;
  ~SlotLease();

 private:
  std::shared_ptr<ConnectionSlots> slots_;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Waits until fewer than the capacity are taken. Takes nothing, so that a failing accept
  // has nothing to give back.
  void wait_for_free_slot();
  // Takes a slot; called by the one taking thread after wait_for_free_slot().
  SlotLease take();

 private:
  friend class SlotLease;
  void give_back();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t in_use_ = 0;
};

}  // namespace qv::ograf
