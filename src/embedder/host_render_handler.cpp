/*
 * Answers the engine's questions about an off-screen view and passes its paints to the frame
 * writer. The view size is fixed at creation. Paints come in by two routes: on_paint() has the
 * pixels copied, while on_lent_paint() lets the writer use the engine's buffer and attaches a
 * callback that returns it. The remaining callbacks decline or ignore the event, but still release
 * the references they were given.
 */
#include "capi/ref_counting.h"
#include "embedder/host_handlers.h"

namespace qv::embedder {
namespace {

using Self = cef_render_handler_t;

// Relies on qv being the first member of the handler, and cef the first of qv, so that all three
// share one address.
HostRenderHandler* handler(Self* self) {
  return reinterpret_cast<HostRenderHandler*>(self);
}

void* get_accessibility_handler(Self*) {
  return nullptr;
}

// 0 means no rectangle was supplied, and the output is left as it was.
int get_root_screen_rect(Self*, cef_browser_t* browser, cef_rect_t*) {
  capi::release(browser);
  return 0;
}

void get_view_rect(Self* self, cef_browser_t* browser, cef_rect_t* rect) {
  // The view starts at the origin: a handler created with 1280 and 720 answers {0, 0, 1280, 720}.
  // The browser is released even when there is no rectangle to fill.
  if (rect != nullptr) {
    *rect = cef_rect_t{0, 0, handler(self)->width, handler(self)->height};
  }
  capi::release(browser);
}

int get_screen_point(Self*, cef_browser_t* browser, int, int, int*, int*) {
  capi::release(browser);
  return 0;
}

int get_screen_info(Self*, cef_browser_t* browser, cef_screen_info_t*) {
  capi::release(browser);
  return 0;
}

void on_popup_show(Self*, cef_browser_t* browser, int) {
  capi::release(browser);
}

void on_popup_size(Self*, cef_browser_t* browser, const cef_rect_t*) {
  capi::release(browser);
}

void on_paint(Self* self, cef_browser_t* browser, cef_paint_element_type_t type, size_t,
              const cef_rect_t*, const void* buffer, int width, int height) {
  // Popup paints stop here, so they never appear in the frame stream. The dirty rectangles are
  // ignored, since each record carries the whole view. The buffer is copied before write_frame()
  // returns, so nothing refers to it after this callback; the call can wait if both slots are
  // taken.
  if (paint_accepted(type, buffer, width, height)) {
    handler(self)->frame_writer->write_frame(width, height, buffer);
  }
  capi::release(browser);
}

// The pixels go back to the engine from the main loop once the writer is done with them.
void on_lent_paint(qv_render_handler_t* self, cef_browser_t* browser, const void* buffer, int width,
                   int height, qv_buffer_loan_t* loan) {
  FrameWriter::GiveBack give_back;
  // Without a usable loan the callback stays empty, and the writer then records nothing to give
  // back.
  if (loan != nullptr && loan->give_back != nullptr) {
    // Only the pointer is captured, so the loan object must stay valid until the main loop has run
    // this callback.
    give_back = [loan] { loan->give_back(loan); };
  }
  // The writer refuses what paint_accepted() would (no pixels, no size) and returns the loan.
  auto* h = reinterpret_cast<HostRenderHandler*>(self);
  // Called even for a paint that will be refused, because the writer is what puts the callback
  // among the finished loans; returning early here would keep the engine's buffer out for good.
  h->frame_writer->write_lent_frame(width, height, buffer, std::move(give_back));
  capi::release(browser);
}

// Paints delivered this way produce no frame record; only the browser reference is handled.
void on_accelerated_paint(Self*, cef_browser_t* browser, cef_paint_element_type_t, size_t,
                          const cef_rect_t*, const void*) {
  capi::release(browser);
}

void get_touch_handle_size(Self*, cef_browser_t* browser, cef_horizontal_alignment_t, cef_size_t*) {
  capi::release(browser);
}

void on_touch_handle_state_changed(Self*, cef_browser_t* browser, const void*) {
  capi::release(browser);
}

// The drag data is reference-counted as well and must be released along with the browser. 0 tells
// the engine that no drag was started.
int start_dragging(Self*, cef_browser_t* browser, struct _cef_drag_data_t* drag_data,
                   cef_drag_operations_mask_t, int, int) {
  capi::release(drag_data);
  capi::release(browser);
  return 0;
}

void update_drag_cursor(Self*, cef_browser_t* browser, cef_drag_operations_mask_t) {
  capi::release(browser);
}

void on_scroll_offset_changed(Self*, cef_browser_t* browser, double, double) {
  capi::release(browser);
}

void on_ime_composition_range_changed(Self*, cef_browser_t* browser, const cef_range_t*, size_t,
                                      const cef_rect_t*) {
  capi::release(browser);
}

void on_text_selection_changed(Self*, cef_browser_t* browser, const cef_string_t*,
                               const cef_range_t*) {
  capi::release(browser);
}

void on_virtual_keyboard_requested(Self*, cef_browser_t* browser, cef_text_input_mode_t) {
  capi::release(browser);
}

}  // namespace

cef_render_handler_t* HostRenderHandler::create(std::shared_ptr<FrameWriter> writer, int32_t width,
                                                int32_t height) {
  auto* h = new HostRenderHandler{};
  // The size given is that of the extended structure, which includes on_lent_paint, and not just
  // that of the cef part whose address is returned.
  capi::RefCounting<HostRenderHandler>::install(h->qv.cef.base, sizeof(qv_render_handler_t));
  h->qv.on_lent_paint = &on_lent_paint;
  cef_render_handler_t& c = h->qv.cef;
  c.get_accessibility_handler = &get_accessibility_handler;
  c.get_root_screen_rect = &get_root_screen_rect;
  c.get_view_rect = &get_view_rect;
  c.get_screen_point = &get_screen_point;
  c.get_screen_info = &get_screen_info;
  c.on_popup_show = &on_popup_show;
  c.on_popup_size = &on_popup_size;
  c.on_paint = &on_paint;
  c.on_accelerated_paint = &on_accelerated_paint;
  c.get_touch_handle_size = &get_touch_handle_size;
  c.on_touch_handle_state_changed = &on_touch_handle_state_changed;
  c.start_dragging = &start_dragging;
  c.update_drag_cursor = &update_drag_cursor;
  c.on_scroll_offset_changed = &on_scroll_offset_changed;
  c.on_ime_composition_range_changed = &on_ime_composition_range_changed;
  c.on_text_selection_changed = &on_text_selection_changed;
  c.on_virtual_keyboard_requested = &on_virtual_keyboard_requested;
  h->frame_writer = std::move(writer);
  h->width = width;
  h->height = height;
  h->ref_count.store(1);
  return &h->qv.cef;
}

// Dropping the writer reference here may be the last one, which closes the writer.
void HostRenderHandler::destroy(HostRenderHandler* handler) {
  delete handler;
}

}  // namespace qv::embedder
