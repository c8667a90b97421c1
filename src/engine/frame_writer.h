// The frame stream on standard output: one "QVF1" record per accepted paint, gathered in a 1 MiB
// buffer allocated once and flushed down to the operating system after every record. Shared by
// the render handler (writes) and the main loop (asks is_open); both run on the main thread, and
// a mutex keeps whole records apart anyway. The first write error closes the writer for good and
// is kept for the owner to judge. It never reports, never allocates per frame, and never touches
// signal dispositions.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qv::engine {

// A paint goes to the writer only when it is of the view (element type 0, not a popup), has
// pixels and a positive size. Checked before any lock is taken.
bool paint_accepted(int element_type, const void* buffer, int32_t width, int32_t height);

class FrameWriter {
 public:
  // The one system call the writer makes, in write(2)'s shape: bytes accepted, or -1 with errno.
  // Tests put their own in its place to watch every write.
  using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

  static constexpr size_t kBufferCapacity = 1 << 20;

  // An open writer over fd, which it borrows: the descriptor is never closed here.
  static std::shared_ptr<FrameWriter> create(int fd = 1);
  static std::shared_ptr<FrameWriter> create(int fd, WriteCall write_call);

  // The last reference closes an open writer: what is still buffered is written out once,
  // errors ignored.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Writes one record, "QVF1", width and height (signed 32-bit little-endian) and width*height*4
  // bytes of pixels, then flushes it. Does nothing once closed or for a size that is not positive.
  void write_frame(int32_t width, int32_t height, const void* pixels);

  bool is_open();

  // The error number of the write that closed the writer (EPIPE when the reader went away), or
  // 0 while it is open or after it was closed without an error.
  int write_error();

 private:
  FrameWriter(int fd, WriteCall write_call);

  // Each returns false on the first error; the caller then closes the writer.
  bool append(const std::byte* data, size_t size);
  bool write_out_buffer();
  bool write_all(const std::byte* data, size_t size);
  // Writes once and retries only interrupted calls: the bytes accepted, or -1 on an error.
  ssize_t write_some(const std::byte* data, size_t size);
  void close_locked();

  std::mutex lock_;
  const int fd_;
  const WriteCall write_call_;
  // Present while open; released when the writer closes.
  std::unique_ptr<std::byte[]> buffer_;
  size_t buffered_ = 0;
  int last_error_ = 0;  // of the last failed write call
  int error_ = 0;       // of the write that closed the writer
};

}  // namespace qv::engine
