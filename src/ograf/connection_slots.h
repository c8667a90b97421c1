// The cap on simultaneous connection threads of the OGraf server. The accept thread, the only
// one that takes slots, waits for a free slot before it accepts and takes it once it has a
// connection; each connection thread holds its slot until it ends. When every slot is taken,
// the connection that has waited longest without sending a whole request head is dropped to
// make room, so idle connections can never keep the graphic's own requests out. A connection
// whose request is being answered keeps its slot while it is young; when every slot is being
// answered, the answer that has run longest is cut once it has run for the preemption bound, so
// slow readers (a large file taken at a trickle) cannot keep a new request out either. Shared
// through a shared_ptr; the only blocking call is wait_for_free_slot(). A thread gives its slot
// back just before it ends, so for a moment a finishing thread may outlive its slot. Every
// connection holding a slot is either waiting for its head or being answered, and the accept
// thread never waits for a slot without a limit, so the bounds hold whatever a client sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "base/unique_fd.h"

namespace qv::ograf {

class ConnectionSlots;

// One taken slot; destroying it gives the slot back.
class SlotLease {
 public:
  SlotLease() = default;
  SlotLease(SlotLease&& other) noexcept;
  SlotLease& operator=(SlotLease&& other) noexcept;
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;
  ~SlotLease();

  // The request head has been read, whole or as far as it came (`received_any`: the connection
  // sent something). Whether to answer it: yes unless it was dropped for room before it said a
  // word. An answered connection counts as being answered from now on (never dropped for room,
  // cut once every slot is being answered and it has run the preemption bound).
  bool request_head_read(bool received_any);

 private:
  friend class ConnectionSlots;
  SlotLease(std::shared_ptr<ConnectionSlots> slots, uint64_t id)
      : slots_(std::move(slots)), id_(id) {}

  std::shared_ptr<ConnectionSlots> slots_;
  uint64_t id_ = 0;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  // A connection younger than `youngest` is never dropped: its request may be on its way.
  static constexpr std::chrono::milliseconds kYoungest{10};

  ConnectionSlots(std::size_t capacity, std::chrono::milliseconds preempt_after,
                  std::chrono::milliseconds youngest = kYoungest)
      : capacity_(capacity == 0 ? 1 : capacity),
        preempt_after_(preempt_after),
        youngest_(youngest) {}

  // Waits until fewer than the capacity are taken, dropping the longest-waiting connection
  // without a request head when all are, or else cutting the longest answer once it has run
  // for the preemption bound. Takes nothing, so that a failing accept has nothing to give back.
  void wait_for_free_slot();
  // Takes a slot for `connection`; called by the one taking thread after wait_for_free_slot().
  // The slots keep a duplicate of the descriptor while the request head is awaited, so that
  // dropping the connection never touches a descriptor number its thread has closed.
  SlotLease take(const base::UniqueFd& connection);

 private:
  friend class SlotLease;
  struct Waiting {
    uint64_t id;
    base::UniqueFd socket;                        // a duplicate; closed once the slot is freed
    std::chrono::steady_clock::time_point since;  // taken, then: answered since
    bool dropped = false;
  };
  // How long a dropped or cut connection gets to give its slot back before the next is dropped
  // or cut: its thread wakes at once, unless it goes on to answer what it had received.
  static constexpr std::chrono::milliseconds kGiveBackPatience{100};

  bool head_read(uint64_t id, bool received_any);
  void give_back(uint64_t id);
  // Shuts down the longest-waiting connection that has not been dropped yet, is not too young
  // and has no request bytes its thread has yet to read; false if there is none.
  bool drop_oldest_waiting_locked();
  // Cuts the answer that has run longest, once it has run for the preemption bound; false if
  // none has. `next` gets the moment the oldest one will have.
  bool preempt_oldest_answer_locked(std::chrono::steady_clock::time_point& next);

  const std::size_t capacity_;
  const std::chrono::milliseconds preempt_after_;
  const std::chrono::milliseconds youngest_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t in_use_ = 0;
  uint64_t next_id_ = 1;
  std::list<Waiting> waiting_;    // without a request head yet, oldest first
  std::list<Waiting> answering_;  // being answered, longest first
};

}  // namespace qv::ograf
