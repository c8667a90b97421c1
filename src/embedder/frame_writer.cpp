/*
 * Streams painted frames to a descriptor from a separate thread, through a fixed set of slots. A
 * painting thread takes an index from free_, fills that slot and queues it; run() writes the front
 * slot without holding the lock, then frees it and wakes whoever waits. One mutex guards the
 * queue, the free list, the finished loans and the state flags, while a slot's contents belong to
 * whichever side holds its index. A failed write closes the writer, and what is still queued is
 * freed unwritten.
 */
#include "embedder/frame_writer.h"

#include "base/fd_wait.h"
#include "base/frame_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qv::embedder {
namespace {

constexpr size_t kThreadStack = 256 * 1024;

}  // namespace

bool paint_accepted(int element_type, const void* buffer, int32_t width, int32_t height) {
  return element_type == 0 && buffer != nullptr && width > 0 && height > 0;
}

std::shared_ptr<FrameWriter> FrameWriter::create(int fd) {
  return create(fd,
                [](int out, const void* data, size_t size) { return ::write(out, data, size); });
}

std::shared_ptr<FrameWriter> FrameWriter::create(int fd, WriteCall write_call) {
  // The thread gets a raw pointer: a shared one held by run() would keep the count above zero, and
  // the destructor that stops the thread would never run.
  std::shared_ptr<FrameWriter> writer(new FrameWriter(fd, std::move(write_call)));
  // The thread only copies bytes to a descriptor: a small stack of its own, not one sized by
  // the process's stack limit.
  base::Result<base::JoinedThread> thread =
      base::JoinedThread::start([w = writer.get()] { w->run(); }, kThreadStack);
  if (thread.ok()) {
    writer->thread_ = std::move(*thread);
  } else {
    writer->thread_status_ = thread.status();
    writer->open_ = false;
  }
  return writer;
}

FrameWriter::FrameWriter(int fd, WriteCall write_call)
    : fd_(fd), write_call_(std::move(write_call)) {
  // Pushed as 1, then 0, so that taking from the back hands out slot 0 first.
  for (size_t i = kSlots; i > 0; --i) free_.push_back(i - 1);
}

FrameWriter::~FrameWriter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  queued_.notify_one();
  // Joined explicitly: thread_ is declared before the lock, the queue and the slots, so its own
  // destructor would run only after the members run() uses were gone.
  thread_.join();
}

bool FrameWriter::is_open() {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

bool FrameWriter::has_room() {
  std::lock_guard<std::mutex> guard(lock_);
  return open_ && !free_.empty();
}

base::Status FrameWriter::write_status() {
  std::lock_guard<std::mutex> guard(lock_);
  if (error_ == 0) return {};
  return base::Status::from_errno("frame output failed", error_);
}

void FrameWriter::wait_until_written() {
  std::unique_lock<std::mutex> hold(lock_);
  // The front index stays queued while its slot is being written, so an empty queue means the last
  // record is out, not just picked up.
  progressed_.wait(hold, [this] { return !open_ || queue_.empty(); });
}

bool FrameWriter::take_slot(std::unique_lock<std::mutex>& hold, size_t& index) {
  progressed_.wait(hold, [this] { return !open_ || !free_.empty(); });
  if (!open_) return false;
  index = free_.back();
  free_.pop_back();
  return true;
}

void FrameWriter::free_slot(size_t index) {
  Slot& slot = slots_[index];
  if (slot.give_back) finished_loans_.push_back(std::move(slot.give_back));
  slot.give_back = nullptr;
  // Must go back to null, or a copied frame that reuses this slot would be followed by the old
  // loan's pixels. The buffer and its capacity stay for the next record.
  slot.lent = nullptr;
  slot.lent_size = 0;
  free_.push_back(index);
}

void FrameWriter::queue_slot(size_t index) {
  // The writer may have closed while write_frame() copied without the lock. No thread takes from
  // the queue then, so the slot goes straight back.
  if (!open_) {
    free_slot(index);
    return;
  }
  queue_.push_back(index);
  queued_.notify_one();
}

void FrameWriter::write_frame(int32_t width, int32_t height, const void* pixels) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return;
  const uint64_t pixel_bytes = base::FrameHeader{width, height}.pixel_bytes();
  const auto header = base::encode_frame_header(width, height);

  std::unique_lock<std::mutex> hold(lock_);
  size_t index = 0;
  if (!take_slot(hold, index)) return;
  // A free slot is this thread's alone until it is queued: the copy needs no lock.
  hold.unlock();
  Slot& slot = slots_[index];
  // For a 2 by 3 frame, 2*3*4 = 24 bytes of pixels follow the header.
  const size_t size = header.size() + pixel_bytes;
  if (slot.capacity < size) {
    slot.bytes = std::make_unique_for_overwrite<std::byte[]>(size);
    slot.capacity = size;
  }
  std::memcpy(slot.bytes.get(), header.data(), header.size());
  std::memcpy(slot.bytes.get() + header.size(), pixels, pixel_bytes);
  slot.size = size;
  hold.lock();
  queue_slot(index);
}

void FrameWriter::write_lent_frame(int32_t width, int32_t height, const void* pixels,
                                   GiveBack give_back) {
  std::unique_lock<std::mutex> hold(lock_);
  size_t index = 0;
  // The size and null tests come before take_slot(), so a refused frame never holds a slot that
  // nobody would free.
  if (width <= 0 || height <= 0 || pixels == nullptr || !take_slot(hold, index)) {
    if (give_back) finished_loans_.push_back(std::move(give_back));
    return;
  }
  const auto header = base::encode_frame_header(width, height);
  Slot& slot = slots_[index];
  if (slot.capacity < header.size()) {
    slot.bytes = std::make_unique_for_overwrite<std::byte[]>(header.size());
    slot.capacity = header.size();
  }
  std::memcpy(slot.bytes.get(), header.data(), header.size());
  slot.size = header.size();
  slot.lent = static_cast<const std::byte*>(pixels);
  slot.lent_size = base::FrameHeader{width, height}.pixel_bytes();
  slot.give_back = std::move(give_back);
  queue_slot(index);
}

std::vector<FrameWriter::GiveBack> FrameWriter::take_finished_loans() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(finished_loans_, {});
}

void FrameWriter::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    queued_.wait(hold, [this] { return !queue_.empty() || stopping_; });
    // Stopping alone does not end the loop: records queued before the destructor ran are still
    // written first.
    if (queue_.empty()) return;
    const size_t index = queue_.front();
    hold.unlock();
    const int error = write_slot(slots_[index]);
    hold.lock();
    queue_.pop_front();
    free_slot(index);
    if (error != 0) {
      // A record cut short stays cut short, and nothing follows it.
      error_ = error;
      open_ = false;
      // Each slot goes through free_slot(), so that loans of frames never written still reach
      // finished_loans_.
      while (!queue_.empty()) {
        free_slot(queue_.front());
        queue_.pop_front();
      }
      progressed_.notify_all();
      return;
    }
    progressed_.notify_all();
  }
}

int FrameWriter::write_slot(const Slot& slot) {
  // A full non-blocking pipe is waited on, as a blocking one would be.
  const int error = base::write_fully(fd_, slot.bytes.get(), slot.size, write_call_);
  if (error != 0 || slot.lent == nullptr) return error;
  return base::write_fully(fd_, slot.lent, slot.lent_size, write_call_);
}

}  // namespace qv::embedder
