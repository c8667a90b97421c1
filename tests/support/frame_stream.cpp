/*
 * Rebuilds whole frames from a byte stream cut at arbitrary points. Feeding gathers pixels in the
 * frame under way until the parser reports its record done; the frame then joins a queue that
 * take() empties.
 */
#include "frame_stream.h"

#include <utility>

namespace qv::testing {

std::array<int, 4> Frame::at(int x, int y) const {
  // Rows are packed without padding: in a frame 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 4 =
  // 36.
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {static_cast<uint8_t>(pixels[i]), static_cast<uint8_t>(pixels[i + 1]),
          static_cast<uint8_t>(pixels[i + 2]), static_cast<uint8_t>(pixels[i + 3])};
}

void RecordReader::feed(std::string_view bytes) {
  while (!bytes.empty() && !parser_.broken()) {
    const base::FrameStep step = parser_.next(bytes);
    // A step that uses no bytes would otherwise repeat for ever on the same input.
    if (step.used == 0) return;
    bytes.remove_prefix(step.used);
    if (step.header_done) {
      current_ = Frame{parser_.header().width, parser_.header().height, {}};
      current_.pixels.reserve(static_cast<size_t>(parser_.header().pixel_bytes()));
    }
    current_.pixels.append(step.pixels);
    if (step.record_done) {
      done_.push_back(std::move(current_));
      current_ = Frame{};
      // partial() subtracts this from the parser's byte count, so it is 0 right after a finished
      // record.
      record_start_ = parser_.bytes();
    }
  }
}

std::vector<Frame> RecordReader::take() {
  std::vector<Frame> out;
  out.swap(done_);
  return out;
}

ParsedStream parse_frames(std::string_view stream) {
  RecordReader reader;
  reader.feed(stream);
  return {reader.take(), !reader.broken() && reader.partial() == 0};
}

}  // namespace qv::testing
