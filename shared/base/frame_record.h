// The frame-record format of the frame stream, written and read in one place. A record is the
// magic "QVF1", the width and the height (signed 32-bit little-endian, both at least 1), then
// width*height*4 bytes of premultiplied BGRA, rows top to bottom, no padding. Records follow
// each other with nothing in between.
//
// FrameRecordParser reads a stream incrementally from whatever pieces it is handed: it never
// reads a descriptor, never copies or keeps pixels, and never allocates. One parser per stream,
// used by one thread. Once the stream stops making sense it stays broken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::base {

inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::string_view kFrameMagic = "QVF1";
// 1 GiB of pixels, a 16384x16384 frame: more than any view the host renders.
inline constexpr uint64_t kMaxFramePixelBytes = uint64_t{1} << 30;

struct FrameHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t pixel_bytes() const {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  }
};

std::array<std::byte, kFrameHeaderSize> encode_frame_header(int32_t width, int32_t height);

// Appends one whole record; `pixels` must hold width*height*4 bytes.
void append_frame_record(std::string& out, int32_t width, int32_t height,
                         std::string_view pixels);

enum class FrameError {
  kNone,
  kBadMagic,  // a record does not start with "QVF1"
  kBadSize,   // width or height below 1, or more pixels than the parser's limit
};

// A short lowercase description, for messages.
const char* describe(FrameError error);

// The header in 12 bytes, or the error that makes it unusable.
FrameError decode_frame_header(const std::byte* bytes, uint64_t max_pixel_bytes,
                               FrameHeader* header);

// What one call of FrameRecordParser::next() took from its input.
struct FrameStep {
  std::size_t used = 0;      // bytes of the input consumed (0 only for empty input or a broken
                             // stream)
  std::string_view pixels;   // the pixel bytes among them, a piece of the current record
  bool header_done = false;  // the current record's header completed, and was usable
  bool record_done = false;  // the current record's last pixel byte arrived
};

class FrameRecordParser {
 public:
  explicit FrameRecordParser(uint64_t max_pixel_bytes = kMaxFramePixelBytes)
      : max_pixel_bytes_(max_pixel_bytes) {}

  // Consumes the front of `input` up to the end of the current header or of the current
  // record's pixels, whichever comes first. Call again with the rest.
  FrameStep next(std::string_view input);

  FrameError error() const { return error_; }
  bool broken() const { return error_ != FrameError::kNone; }
  // The header of the record being read (or of the last one read, at a boundary).
  const FrameHeader& header() const { return header_; }
  // Between two records, not inside one.
  bool at_boundary() const { return header_have_ == 0 && pixels_left_ == 0; }
  uint64_t records() const { return records_; }
  uint64_t bytes() const { return bytes_; }

 private:
  const uint64_t max_pixel_bytes_;
  std::array<std::byte, kFrameHeaderSize> header_bytes_{};
  std::size_t header_have_ = 0;
  uint64_t pixels_left_ = 0;
  FrameHeader header_;
  FrameError error_ = FrameError::kNone;
  uint64_t records_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace qv::base
