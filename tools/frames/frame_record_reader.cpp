#include "frame_record_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::frames {
namespace {

int32_t get_le32(const uint8_t* bytes) {
  const uint32_t bits = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                        uint32_t{bytes[3]} << 24;
  return static_cast<int32_t>(bits);
}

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
      return "record does not start with QVF1";
    case ReadStatus::kBadSize:
      return "record has an unusable size";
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

  uint8_t header[12];
  const int64_t got = read_fully(header, sizeof header);
  if (got < 0) return fail(ReadStatus::kReadError);
  if (got == 0) return fail(ReadStatus::kEnd);
  if (got < static_cast<int64_t>(sizeof header)) return fail(ReadStatus::kTruncated);
  if (std::memcmp(header, "QVF1", 4) != 0) return fail(ReadStatus::kBadMagic);
  const int32_t width = get_le32(header + 4);
  const int32_t height = get_le32(header + 8);
  if (width < 1 || height < 1) return fail(ReadStatus::kBadSize);
  const uint64_t pixel_bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (pixel_bytes > max_pixel_bytes_) return fail(ReadStatus::kBadSize);

  record.width = width;
  record.height = height;
  record.pixels.resize(pixel_bytes);
  const int64_t pixels_got = read_fully(record.pixels.data(), pixel_bytes);
  if (pixels_got < 0) return fail(ReadStatus::kReadError);
  if (static_cast<uint64_t>(pixels_got) < pixel_bytes) return fail(ReadStatus::kTruncated);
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
