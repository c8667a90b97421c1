#include "engine/frame_writer.h"

#include "base/frame_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::engine {

bool paint_accepted(int element_type, const void* buffer, int32_t width, int32_t height) {
  return element_type == 0 && buffer != nullptr && width > 0 && height > 0;
}

std::shared_ptr<FrameWriter> FrameWriter::create(int fd) {
  return create(fd,
                [](int out, const void* data, size_t size) { return ::write(out, data, size); });
}

std::shared_ptr<FrameWriter> FrameWriter::create(int fd, WriteCall write_call) {
  return std::shared_ptr<FrameWriter>(new FrameWriter(fd, std::move(write_call)));
}

FrameWriter::FrameWriter(int fd, WriteCall write_call)
    : fd_(fd),
      write_call_(std::move(write_call)),
      buffer_(std::make_unique_for_overwrite<std::byte[]>(kBufferCapacity)) {}

FrameWriter::~FrameWriter() {
  if (buffer_) close_locked();
}

bool FrameWriter::is_open() {
  std::lock_guard<std::mutex> guard(lock_);
  return buffer_ != nullptr;
}

int FrameWriter::write_error() {
  std::lock_guard<std::mutex> guard(lock_);
  return error_;
}

void FrameWriter::write_frame(int32_t width, int32_t height, const void* pixels) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return;
  const uint64_t pixel_bytes = base::FrameHeader{width, height}.pixel_bytes();
  const auto header = base::encode_frame_header(width, height);

  std::lock_guard<std::mutex> guard(lock_);
  if (!buffer_) return;
  const bool written = append(header.data(), header.size()) &&
                       append(static_cast<const std::byte*>(pixels), pixel_bytes) &&
                       write_out_buffer();
  // The descriptor holds nothing back, so writing out the buffer is the whole flush.
  if (!written) {
    error_ = last_error_;
    close_locked();
  }
}

bool FrameWriter::append(const std::byte* data, size_t size) {
  const size_t free = kBufferCapacity - buffered_;
  if (size < free) {
    std::memcpy(buffer_.get() + buffered_, data, size);
    buffered_ += size;
    return true;
  }
  if (size > free && !write_out_buffer()) return false;
  if (size < kBufferCapacity) {
    std::memcpy(buffer_.get() + buffered_, data, size);
    buffered_ += size;
    return true;
  }
  // A piece as large as the whole buffer leaves straight from the caller's memory.
  return write_all(data, size);
}

bool FrameWriter::write_out_buffer() {
  size_t done = 0;
  bool ok = true;
  while (done < buffered_) {
    const ssize_t n = write_some(buffer_.get() + done, buffered_ - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // What went out leaves the buffer; the rest moves to its front.
  if (done > 0 && done < buffered_)
    std::memmove(buffer_.get(), buffer_.get() + done, buffered_ - done);
  buffered_ -= done;
  return ok;
}

bool FrameWriter::write_all(const std::byte* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write_some(data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t FrameWriter::write_some(const std::byte* data, size_t size) {
  for (;;) {
    const ssize_t n = write_call_(fd_, data, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing of a non-empty piece will never finish the record either.
    last_error_ = n < 0 ? errno : EIO;
    return n;
  }
}

void FrameWriter::close_locked() {
  // One last attempt for what is buffered; a record already cut short stays cut short.
  (void)write_out_buffer();
  buffer_.reset();
  buffered_ = 0;
}

}  // namespace qv::engine
