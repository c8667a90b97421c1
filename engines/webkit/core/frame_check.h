// What the engine makes of one shared-memory buffer that the view backend exported: paint it,
// or drop it as a fault (a format or size the view did not ask for), and how padded rows are
// packed together. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::webkit {

// The layout a wl_shm_buffer reports.
struct ShmLayout {
  uint32_t format = 0;  // a wl_shm format code
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes from one row to the next
};

enum class FrameVerdict {
  kPaint,        // rows of width*4 bytes back to back: hand the buffer over as it is
  kPaintPacked,  // rows padded beyond width*4: paint after packing the rows together
  kWrongFormat,  // not premultiplied B,G,R,A (ARGB8888)
  kWrongSize,    // not the view's size, or a stride too short for a row
};

// wl_shm's ARGB8888: in memory B, G, R, A, premultiplied; the embedder's frame format.
inline constexpr uint32_t kShmFormatArgb8888 = 0;

FrameVerdict check_frame(const ShmLayout& layout, int32_t view_width, int32_t view_height);

inline bool paintable(FrameVerdict verdict) {
  return verdict == FrameVerdict::kPaint || verdict == FrameVerdict::kPaintPacked;
}

// The rows of a paintable buffer at `data`, laid out as `layout` says, back to back in `out`
// (width*4 bytes each, top to bottom); the padding after each row is left behind.
void pack_rows(const uint8_t* data, const ShmLayout& layout, std::vector<uint8_t>& out);

}  // namespace qv::webkit
