// The frame stream on standard output: one "QVF1" record per accepted paint. write_frame copies
// the record into one of two record slots and returns; write_lent_frame takes pixels the engine
// lends until they are out, and copies only the header. A thread of the writer's own writes the
// slots out, each whole and in the order they were filled, down to the operating system. So the
// thread that paints (the main thread, inside the engine's pump) never waits on the pipe unless
// both slots are taken: the main loop asks has_room() before it lets the engine paint, and keeps
// moving commands while the parent reads slowly. The first write error closes the writer for
// good: no record follows the one it cut short, and the error is kept for the owner to judge.
// It never reports, never touches signal dispositions, and allocates a slot again only for a
// record larger than any before.
#pragma once

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/fd_wait.h"
#include "base/status.h"
#include "base/thread_spawn.h"

namespace qv::embedder {

// A paint goes to the writer only when it is of the view (element type 0, not a popup), has
// pixels and a positive size. Checked before any lock is taken.
bool paint_accepted(int element_type, const void* buffer, int32_t width, int32_t height);

class FrameWriter {
 public:
  // The one system call the writer makes, in write(2)'s shape: bytes accepted, or -1 with errno.
  // Tests put their own in its place to watch every write. Called on the writer's thread.
  using WriteCall = base::WriteFunction;
  // Gives lent pixels back to their owner. The writer never calls one: the owner does, on its
  // own thread, once take_finished_loans() has handed it over.
  using GiveBack = std::function<void()>;

  static constexpr size_t kSlots = 2;

  // An open writer over fd, which it borrows: the descriptor is never closed here. When its
  // thread cannot start, the writer is closed from the start and thread_status() says why.
  static std::shared_ptr<FrameWriter> create(int fd = 1);
  static std::shared_ptr<FrameWriter> create(int fd, WriteCall write_call);

  // The last reference writes out every record still queued (an error ends that), then stops
  // the thread.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  const base::Status& thread_status() const { return thread_status_; }

  // Queues one record, "QVF1", width and height (signed 32-bit little-endian) and width*height*4
  // bytes of pixels, copied before it returns. Waits only while both slots are taken. Does
  // nothing once closed or for a size that is not positive.
  void write_frame(int32_t width, int32_t height, const void* pixels);

  // The same record, written from `pixels` themselves: they must stay valid and unchanged until
  // take_finished_loans() returns `give_back`, which it does once the record is out, or at once
  // when the record is not queued (closed, or a size that is not positive), or when the writer
  // closes before writing it.
  void write_lent_frame(int32_t width, int32_t height, const void* pixels, GiveBack give_back);

  // The give-backs of lent pixels the writer no longer needs, in the order they were lent.
  std::vector<GiveBack> take_finished_loans();

  bool is_open();
  // Open, with a slot free: a record painted now is queued without waiting.
  bool has_room();

  // Why the writer closed: "frame output failed" with the error number of the write that
  // closed it (EPIPE when the reader went away; EIO for a write that took nothing). Ok while
  // it is open, and after a close that no write caused.
  base::Status write_status();

  // Waits until every record queued so far is out, or the writer has closed.
  void wait_until_written();

 private:
  struct Slot {
    std::unique_ptr<std::byte[]> bytes;  // the record, or only its header when the pixels are lent
    size_t capacity = 0;
    size_t size = 0;
    const std::byte* lent = nullptr;  // lent pixels, written after `bytes`
    size_t lent_size = 0;
    GiveBack give_back;
  };

  FrameWriter(int fd, WriteCall write_call);
  void run();
  // Takes a free slot, waiting while none is; false once the writer has closed.
  bool take_slot(std::unique_lock<std::mutex>& hold, size_t& index);
  // Puts a filled slot in the queue (the lock held), or frees it when the writer has closed.
  void queue_slot(size_t index);
  void free_slot(size_t index);
  // Writes the slot's record whole; 0 or the error number of the write that failed.
  int write_slot(const Slot& slot);

  const int fd_;
  const WriteCall write_call_;
  base::Status thread_status_;
  base::JoinedThread thread_;

  std::mutex lock_;
  std::condition_variable queued_;      // the writer's thread waits for records or the end
  std::condition_variable progressed_;  // a slot came free, a record went out, or it closed
  std::array<Slot, kSlots> slots_;
  std::deque<size_t> queue_;  // slots to write, oldest first; the front one is being written
  std::vector<size_t> free_;
  std::vector<GiveBack> finished_loans_;
  bool open_ = true;
  bool stopping_ = false;
  int error_ = 0;
};

}  // namespace qv::embedder
