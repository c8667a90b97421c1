/*
 * Builds frame records and takes a stream of them apart again, a piece at a time. The parser
 * alternates between two states told apart by pixels_left_: at zero it gathers header bytes,
 * otherwise it passes pixels through. A header that fails to decode sets error_, after which
 * next() consumes nothing.
 */
#include "base/frame_record.h"

#include <algorithm>
#include <cstring>

namespace qv::base {
namespace {

void put_le32(int32_t value, std::byte* out) {
  const auto bits = static_cast<uint32_t>(value);
  // Shifting makes the byte order independent of the machine's: 640 (0x280) is stored as 80 02 00
  // 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xffu);
}

int32_t get_le32(const std::byte* in) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | std::to_integer<uint32_t>(in[i]);
  return static_cast<int32_t>(bits);
}

}  // namespace

std::array<std::byte, kFrameHeaderSize> encode_frame_header(int32_t width, int32_t height) {
  std::array<std::byte, kFrameHeaderSize> header{};
  std::memcpy(header.data(), kFrameMagic.data(), kFrameMagic.size());
  put_le32(width, header.data() + 4);
  put_le32(height, header.data() + 8);
  return header;
}

void append_frame_record(std::string& out, int32_t width, int32_t height,
                         std::string_view pixels) {
  const auto header = encode_frame_header(width, height);
  out.append(reinterpret_cast<const char*>(header.data()), header.size());
  out.append(pixels);
}

const char* describe(FrameError error) {
  switch (error) {
    case FrameError::kNone:
      return "no error";
    case FrameError::kBadMagic:
      return "record does not start with QVF1";
    case FrameError::kBadSize:
      return "record has an unusable size";
  }
  return "unknown";
}

FrameError decode_frame_header(const std::byte* bytes, uint64_t max_pixel_bytes,
                               FrameHeader* header) {
  if (std::memcmp(bytes, kFrameMagic.data(), kFrameMagic.size()) != 0) {
    return FrameError::kBadMagic;
  }
  FrameHeader decoded{get_le32(bytes + 4), get_le32(bytes + 8)};
  // The signs are tested first because pixel_bytes() casts to unsigned. With both sides positive
  // the product cannot wrap: even two sides of 2^31-1, times 4, stay below 2^64.
  if (decoded.width < 1 || decoded.height < 1 || decoded.pixel_bytes() > max_pixel_bytes) {
    return FrameError::kBadSize;
  }
  *header = decoded;
  return FrameError::kNone;
}

FrameStep FrameRecordParser::next(std::string_view input) {
  FrameStep step;
  if (broken() || input.empty()) return step;
  if (pixels_left_ == 0) {
    // A header may arrive split: with 5 bytes held and 20 offered, this takes 7 and leaves 13 for
    // the next call.
    const std::size_t take = std::min(kFrameHeaderSize - header_have_, input.size());
    std::memcpy(header_bytes_.data() + header_have_, input.data(), take);
    header_have_ += take;
    step.used = take;
    bytes_ += take;
    if (header_have_ < kFrameHeaderSize) return step;
    header_have_ = 0;
    error_ = decode_frame_header(header_bytes_.data(), max_pixel_bytes_, &header_);
    if (broken()) return step;
    // Never zero here, as a usable header has both sides at least 1, so the next call goes to the
    // pixel branch.
    pixels_left_ = header_.pixel_bytes();
    step.header_done = true;
    return step;
  }
  const std::size_t take =
      static_cast<std::size_t>(std::min<uint64_t>(pixels_left_, uint64_t{input.size()}));
  step.used = take;
  // A view into the caller's buffer, valid only as long as that buffer is.
  step.pixels = input.substr(0, take);
  pixels_left_ -= take;
  bytes_ += take;
  if (pixels_left_ == 0) {
    step.record_done = true;
    ++records_;
  }
  return step;
}

}  // namespace qv::base
