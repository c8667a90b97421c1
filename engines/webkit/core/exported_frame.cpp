#include "core/exported_frame.h"

#include <wpe/fdo.h>

namespace qv::webkit {

ExportedFrame::ExportedFrame(wpe_view_backend_exportable_fdo* exportable,
                             wpe_fdo_shm_exported_buffer* buffer, const ShmLayout& layout)
    : exportable_(exportable), buffer_(buffer), layout_(layout) {
  shm_ = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
  // The client may destroy a buffer we still hold (a surface going away); the backend then
  // forgets it, and so must we.
  destroyed_.listener.notify = &ExportedFrame::on_buffer_destroyed;
  destroyed_.frame = this;
  wl_resource_add_destroy_listener(wpe_fdo_shm_exported_buffer_get_resource(buffer),
                                   &destroyed_.listener);
}

ExportedFrame::~ExportedFrame() {
  if (gone_) return;
  if (accessing_) wl_shm_buffer_end_access(shm_);
  wl_list_remove(&destroyed_.listener.link);
  wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(exportable_, buffer_);
}

void ExportedFrame::on_buffer_destroyed(wl_listener* listener, void* /*data*/) {
  DestroyedListener* destroyed = wl_container_of(listener, destroyed, listener);
  ExportedFrame* self = destroyed->frame;
  if (self->accessing_) wl_shm_buffer_end_access(self->shm_);
  self->accessing_ = false;
  self->gone_ = true;
}

const void* ExportedFrame::pixels() {
  if (gone_) return nullptr;
  if (!packed_.empty()) return packed_.data();
  // Access brackets keep a client that shrinks its pool from killing us with SIGBUS.
  if (!accessing_) {
    wl_shm_buffer_begin_access(shm_);
    accessing_ = true;
  }
  const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm_));
  if (layout_.stride == layout_.width * 4) return data;
  pack_rows(data, layout_, packed_);
  wl_shm_buffer_end_access(shm_);
  accessing_ = false;
  return packed_.data();
}

}  // namespace qv::webkit
