// ExportedFrame: one frame the view backend exported as a shared-memory buffer, held by the
// engine until it has been painted or replaced, and given back to the backend when the holder
// drops it. As a pump hands it out it belongs to the view's backend, so it is painted from and
// dropped within the engine's life, never lent. The pixels are read straight from the shared buffer
// (rows packed together first only when the buffer pads them). Owned by one view, used and dropped
// on the pumping thread, always before that view's backend goes. It never dispatches
// frame-complete: that is the view's business, paced by the frame rate.
#pragma once

#include <wayland-server.h>

#include <cstdint>
#include <vector>

#include "common/engine_pump.h"
#include "core/frame_check.h"

struct wpe_view_backend_exportable_fdo;
struct wpe_fdo_shm_exported_buffer;

namespace qv::webkit {

class ExportedFrame final : public engine_common::PageFrame {
 public:
  ExportedFrame(wpe_view_backend_exportable_fdo* exportable, wpe_fdo_shm_exported_buffer* buffer,
                const ShmLayout& layout);
  ~ExportedFrame() override;
  ExportedFrame(const ExportedFrame&) = delete;
  ExportedFrame& operator=(const ExportedFrame&) = delete;

  int width() const override { return layout_.width; }
  int height() const override { return layout_.height; }
  const uint8_t* bgra() override { return static_cast<const uint8_t*>(pixels()); }

  // Premultiplied B, G, R, A rows of width*4 bytes, top to bottom; valid until the frame is
  // dropped. Null when the client destroyed the buffer while it was held.
  const void* pixels();

 private:
  static void on_buffer_destroyed(wl_listener* listener, void* data);

  wpe_view_backend_exportable_fdo* exportable_;
  wpe_fdo_shm_exported_buffer* buffer_;
  wl_shm_buffer* shm_ = nullptr;
  ShmLayout layout_;
  // The listener with its frame beside it: a frame is not of standard layout (it is a PageFrame),
  // so the listener's place in it cannot be counted back from.
  struct DestroyedListener {
    wl_listener listener{};
    ExportedFrame* frame = nullptr;
  };
  DestroyedListener destroyed_{};
  bool gone_ = false;
  bool accessing_ = false;
  std::vector<uint8_t> packed_;
};

}  // namespace qv::webkit
