// ExportedFrame: one frame the view backend exported as a shared-memory buffer, held by the
// engine until it has been painted or replaced, and given back to the backend when the holder
// drops it. The pixels are read straight from the shared buffer (rows packed together first
// only when the buffer pads them). Owned by one view, used and dropped on the pumping thread,
// always before that view's backend goes. It never dispatches frame-complete: that is the
// view's business, paced by the frame rate.
#pragma once

#include <wayland-server.h>

#include <cstdint>
#include <vector>

#include "core/frame_check.h"

struct wpe_view_backend_exportable_fdo;
struct wpe_fdo_shm_exported_buffer;

namespace qv::webkit {

class ExportedFrame {
 public:
  ExportedFrame(wpe_view_backend_exportable_fdo* exportable, wpe_fdo_shm_exported_buffer* buffer,
                const ShmLayout& layout);
  ~ExportedFrame();
  ExportedFrame(const ExportedFrame&) = delete;
  ExportedFrame& operator=(const ExportedFrame&) = delete;

  int32_t width() const { return layout_.width; }
  int32_t height() const { return layout_.height; }

  // Premultiplied B, G, R, A rows of width*4 bytes, top to bottom; valid until the frame is
  // dropped. Null when the client destroyed the buffer while it was held.
  const void* pixels();

 private:
  static void on_buffer_destroyed(wl_listener* listener, void* data);

  wpe_view_backend_exportable_fdo* exportable_;
  wpe_fdo_shm_exported_buffer* buffer_;
  wl_shm_buffer* shm_ = nullptr;
  ShmLayout layout_;
  wl_listener destroyed_{};
  bool gone_ = false;
  bool accessing_ = false;
  std::vector<uint8_t> packed_;
};

}  // namespace qv::webkit
