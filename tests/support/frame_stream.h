// Frame records read back from the host's standard output, whole, for tests that look at what
// the host wrote: the stream arrives in pieces of any size and is parsed by base's frame-record
// codec, the one the host writes with. One reader per stream, used by one test thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame_record.h"

namespace qv::testing {

struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::string pixels;
  // B, G, R, A at (x, y).
  std::array<int, 4> at(int x, int y) const;
};

// Anything that is not a record where one must start makes the reader broken for good: a torn
// record shows as the next record's magic missing.
class RecordReader {
 public:
  void feed(std::string_view bytes);
  void feed(const char* data, size_t size) { feed(std::string_view(data, size)); }
  // Records completed since the last call.
  std::vector<Frame> take();
  bool broken() const { return parser_.broken(); }
  // Where the record that stopped making sense began, for the failure message.
  uint64_t broken_at() const { return record_start_; }
  // Bytes of a record begun but not finished.
  uint64_t partial() const { return parser_.bytes() - record_start_; }
  uint64_t records() const { return parser_.records(); }

 private:
  base::FrameRecordParser parser_;
  Frame current_;
  std::vector<Frame> done_;
  uint64_t record_start_ = 0;
};

// Every complete record of a whole stream, and whether the stream made sense to its end (no
// broken record, nothing cut short).
struct ParsedStream {
  std::vector<Frame> frames;
  bool whole = false;
};
ParsedStream parse_frames(std::string_view stream);

}  // namespace qv::testing
