#include "core/frame_check.h"

namespace qv::webkit {

FrameVerdict check_frame(const ShmLayout& layout, int32_t view_width, int32_t view_height) {
  if (layout.format != kShmFormatArgb8888) return FrameVerdict::kWrongFormat;
  if (layout.width <= 0 || layout.height <= 0 || layout.width != view_width ||
      layout.height != view_height) {
    return FrameVerdict::kWrongSize;
  }
  const int64_t row = static_cast<int64_t>(layout.width) * 4;
  if (layout.stride < row) return FrameVerdict::kWrongSize;
  return layout.stride == row ? FrameVerdict::kPaint : FrameVerdict::kPaintPacked;
}

}  // namespace qv::webkit
