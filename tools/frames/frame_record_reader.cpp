#include "frame_record_reader.h"

#include "base/frame_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv::frames {
namespace {

// Storage taken before any pixel has arrived: a 2048x2048 frame.
constexpr uint64_t kFirstGrowth = uint64_t{16} << 20;

}  // namespace

const char* describe(ReadStatus status) {
  switch (status) {
    case ReadStatus::kFrame:
      return "frame";
    case ReadStatus::kEnd:
      return "end of stream";
    case ReadStatus::kTruncated:
      return "stream ends inside a record";
    case ReadStatus::kBadMagic:
      return base::describe(base::FrameError::kBadMagic);
    case ReadStatus::kBadSize:
      return base::describe(base::FrameError::kBadSize);
    case ReadStatus::kReadError:
      return "read error";
  }
  return "unknown";
}

FrameRecordReader::FrameRecordReader(int fd, uint64_t max_pixel_bytes)
    : fd_(fd), max_pixel_bytes_(max_pixel_bytes) {}

ReadStatus FrameRecordReader::next(FrameRecord& record) {
  if (sticky_ != ReadStatus::kFrame) return sticky_;
  auto fail = [this](ReadStatus status) {
    sticky_ = status;
    return status;
  };

  std::byte header_bytes[base::kFrameHeaderSize];
  const int64_t got = read_fully(header_bytes, sizeof header_bytes);
  if (got < 0) return fail(ReadStatus::kReadError);
  if (got == 0) return fail(ReadStatus::kEnd);
  if (got < static_cast<int64_t>(sizeof header_bytes)) return fail(ReadStatus::kTruncated);
  base::FrameHeader header;
  switch (base::decode_frame_header(header_bytes, max_pixel_bytes_, &header)) {
    case base::FrameError::kNone:
      break;
    case base::FrameError::kBadMagic:
      return fail(ReadStatus::kBadMagic);
    case base::FrameError::kBadSize:
      return fail(ReadStatus::kBadSize);
  }
  const uint64_t pixel_bytes = header.pixel_bytes();

  record.width = header.width;
  record.height = header.height;
  // The header alone must not decide how much memory is taken: a stream that claims a huge frame
  // and then ends would otherwise cost the whole claim. Storage grows with the bytes that arrive,
  // doubling, so a real large frame costs at most one extra copy.
  std::vector<uint8_t>& pixels = record.pixels;
  if (pixels.capacity() >= pixel_bytes) {
    pixels.resize(pixel_bytes);
  } else {
    pixels.clear();
  }
  uint64_t have = 0;
  while (have < pixel_bytes) {
    if (pixels.size() == have) {
      const uint64_t grown = std::max<uint64_t>(kFirstGrowth, uint64_t{pixels.size()} * 2);
      pixels.resize(std::min(pixel_bytes, grown));
    }
    const int64_t got_now = read_fully(pixels.data() + have, pixels.size() - have);
    if (got_now < 0) return fail(ReadStatus::kReadError);
    have += static_cast<uint64_t>(got_now);
    if (have < pixels.size()) return fail(ReadStatus::kTruncated);
  }
  return ReadStatus::kFrame;
}

int64_t FrameRecordReader::read_fully(void* data, uint64_t size) {
  auto* out = static_cast<uint8_t*>(data);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
    offset_ += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace qv::frames
