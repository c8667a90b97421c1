/*
 * Classifies a buffer by its layout numbers alone and strips row padding by copying; pack_rows
 * checks nothing itself, so its layout must have passed check_frame first.
 */
#include "core/frame_check.h"

#include <cstring>

namespace qv::webkit {

FrameVerdict check_frame(const ShmLayout& layout, int32_t view_width, int32_t view_height) {
  if (layout.format != kShmFormatArgb8888) return FrameVerdict::kWrongFormat;
  if (layout.width <= 0 || layout.height <= 0 || layout.width != view_width ||
      layout.height != view_height) {
    return FrameVerdict::kWrongSize;
  }
  // Widened before multiplying, because a width above 536870911 would overflow 32 bits.
  const int64_t row = static_cast<int64_t>(layout.width) * 4;
  if (layout.stride < row) return FrameVerdict::kWrongSize;
  return layout.stride == row ? FrameVerdict::kPaint : FrameVerdict::kPaintPacked;
}

void pack_rows(const uint8_t* data, const ShmLayout& layout, std::vector<uint8_t>& out) {
  const size_t row = static_cast<size_t>(layout.width) * 4;
  const size_t stride = static_cast<size_t>(layout.stride);
  const auto height = static_cast<size_t>(layout.height);
  out.resize(row * height);
  // With width 3 and stride 16, row 1 is read from byte 16 and written at byte 12.
  for (size_t y = 0; y < height; ++y) std::memcpy(out.data() + y * row, data + y * stride, row);
}

}  // namespace qv::webkit
