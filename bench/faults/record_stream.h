// RecordStream: counts frame records in the host's standard output as the bytes arrive,
// checking every header (magic, a plausible size, the expected size when one is given) and
// skipping the pixels without copying them. Owned and fed by one reader thread; it never reads
// a descriptor itself. A stream that stops making sense stays broken: the rest is not records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/frame_record.h"

namespace qv::bench {

class RecordStream {
 public:
  using Clock = std::chrono::steady_clock;

  // 0 for either: any size is accepted.
  RecordStream(int32_t width, int32_t height) : width_(width), height_(height) {}

  // Takes the next bytes; returns how many records they completed.
  uint64_t feed(const char* data, size_t size);

  uint64_t records() const { return parser_.records(); }
  uint64_t bytes() const { return parser_.bytes(); }
  bool broken() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Whether the stream stands between two records (not inside one).
  bool at_boundary() const { return parser_.at_boundary(); }

 private:
  int32_t width_;
  int32_t height_;
  base::FrameRecordParser parser_;
  std::string error_;
};

}  // namespace qv::bench
