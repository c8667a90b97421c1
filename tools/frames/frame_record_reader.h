// Reads a "QVF1" frame stream record by record from a file descriptor it borrows: the magic,
// width and height (signed 32-bit little-endian, both at least 1), then width*height*4 bytes of
// premultiplied BGRA. One reader per stream, on one thread; it never seeks, and the storage it
// takes follows the bytes that arrived, not what a header claims. After an error it keeps
// answering with that error.
#pragma once

#include <cstdint>
#include <vector>

#include "base/frame_record.h"

namespace qv::frames {

struct FrameRecord {
  int32_t width = 0;
  int32_t height = 0;
  // Row after row, width*4 bytes each, blue, green, red, alpha.
  std::vector<uint8_t> pixels;
};

enum class ReadStatus {
  kFrame,      // a whole record was read
  kEnd,        // the stream ended cleanly between records
  kTruncated,  // the stream ended inside a record
  kBadMagic,   // a record does not start with "QVF1"
  kBadSize,    // width or height below 1, or pixels beyond the reader's limit
  kReadError,  // the descriptor reported an error
};

// A short lowercase description, for messages.
const char* describe(ReadStatus status);

class FrameRecordReader {
 public:
  static constexpr uint64_t kDefaultMaxPixelBytes = base::kMaxFramePixelBytes;

  explicit FrameRecordReader(int fd, uint64_t max_pixel_bytes = kDefaultMaxPixelBytes);

  // Reads the next record into `record`, reusing its pixel storage. The record's contents are
  // unspecified unless the result is kFrame.
  ReadStatus next(FrameRecord& record);

  // Stream bytes consumed so far.
  uint64_t offset() const { return offset_; }

 private:
  // Fills size bytes; the bytes read until the stream ended, or -1 on an error.
  int64_t read_fully(void* data, uint64_t size);

  const int fd_;
  const uint64_t max_pixel_bytes_;
  uint64_t offset_ = 0;
  ReadStatus sticky_ = ReadStatus::kFrame;
};

}  // namespace qv::frames
