/*
 * Passes each chunk to the frame parser step by step, dropping the bytes a step used, until the
 * chunk is empty or an error is recorded. The first error, from the parser or from an unexpected
 * size, stays in error_, and later calls then consume nothing and return 0.
 */
#include "record_stream.h"

namespace qv::bench {

uint64_t RecordStream::feed(const char* data, size_t size) {
  uint64_t completed = 0;
  std::string_view input(data, size);
  while (!input.empty() && error_.empty()) {
    const base::FrameStep step = parser_.next(input);
    input.remove_prefix(step.used);
    if (parser_.broken()) {
      error_ = std::string(base::describe(parser_.error())) + " at byte " +
               std::to_string(parser_.bytes() - base::kFrameHeaderSize);
      break;
    }
    if (step.header_done) {
      const base::FrameHeader& header = parser_.header();
      if ((width_ > 0 && header.width != width_) || (height_ > 0 && header.height != height_)) {
        // Taking the header size off the byte count gives the offset where the offending header
        // begins.
        error_ = "a record of " + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + " at byte " +
                 std::to_string(parser_.bytes() - base::kFrameHeaderSize);
      }
    }
    if (step.record_done) ++completed;
  }
  return completed;
}

}  // namespace qv::bench
