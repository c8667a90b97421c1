#include "record_stream.h"

#include <algorithm>
#include <cstring>

namespace qv::bench {
namespace {

int32_t le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint64_t RecordStream::feed(const char* data, size_t size) {
  uint64_t completed = 0;
  while (size > 0 && error_.empty()) {
    if (pixels_left_ > 0) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(pixels_left_, size));
      pixels_left_ -= take;
      data += take;
      size -= take;
      bytes_ += take;
      if (pixels_left_ == 0) {
        ++records_;
        ++completed;
      }
      continue;
    }
    const size_t take = std::min(sizeof header_ - header_have_, size);
    std::memcpy(header_ + header_have_, data, take);
    header_have_ += take;
    data += take;
    size -= take;
    bytes_ += take;
    if (header_have_ < sizeof header_) break;
    header_have_ = 0;
    const int32_t width = le32(header_ + 4);
    const int32_t height = le32(header_ + 8);
    const uint64_t at = bytes_ - sizeof header_;
    if (std::memcmp(header_, "QVF1", 4) != 0) {
      error_ = "no record magic at byte " + std::to_string(at);
    } else if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
               (width_ > 0 && width != width_) || (height_ > 0 && height != height_)) {
      error_ = "a record of " + std::to_string(width) + "x" + std::to_string(height) + " at byte " +
               std::to_string(at);
    } else {
      pixels_left_ = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    }
  }
  return completed;
}

}  // namespace qv::bench
