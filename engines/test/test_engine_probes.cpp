#include "test_engine_probes.h"

#include <cstdint>
#include <string>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "test_engine_log.h"
#include "test_engine_objects.h"

namespace qv::test_engine {
namespace {

// Calls a slot with a browser reference it must release, and records whether it did.
template <typename Call>
void probe(cef_browser_t* browser, const char* name, Call call) {
  // The count is read before the extra reference is added, so a slot that behaves brings it back
  // to the same value: 1, then 2 during the call, then 1 again, recorded as browser_released=1. A
  // slot that keeps its reference leaves 2 and records 0. Each probe takes its own starting count,
  // so one kept reference does not spoil the probes after it.
  const int64_t before = ref_count(browser);
  capi::add_ref(browser);
  const long long result = call(browser);
  const int64_t after = ref_count(browser);
  record(std::string("probe ") + name + " result=" + std::to_string(result) +
         " browser_released=" + (after == before ? "1" : "0"));
}

void probe_all(cef_client_t* c, cef_browser_t* browser) {
  // Both getters hand over a reference, which is given back at the end, after the last slot call
  // that uses the handler.
  cef_render_handler_t* r = c->get_render_handler(c);
  cef_display_handler_t* d = c->get_display_handler(c);
  const int64_t others = outstanding().others.load();  // the probing browser among them
  // The sevens here, the 3.0 scale and the fives are markers: a slot that declines must leave them
  // as they are, and the "untouched" lines compare against them.
  cef_rect_t rect{7, 7, 7, 7};
  cef_screen_info_t screen{};
  screen.size = sizeof screen;
  screen.device_scale_factor = 3.0f;
  int sx = 5;
  int sy = 5;
  probe(browser, "get_root_screen_rect",
        [&](cef_browser_t* b) { return r->get_root_screen_rect(r, b, &rect); });
  // Checked right after the first probe, before rect is passed to other slots.
  record("probe rect_untouched " + std::to_string(rect.x == 7 && rect.width == 7));
  probe(browser, "get_view_rect_null", [&](cef_browser_t* b) {
    r->get_view_rect(r, b, nullptr);
    return 0;
  });
  probe(browser, "get_screen_point",
        [&](cef_browser_t* b) { return r->get_screen_point(r, b, 1, 2, &sx, &sy); });
  probe(browser, "get_screen_info",
        [&](cef_browser_t* b) { return r->get_screen_info(r, b, &screen); });
  // sx was offered to get_screen_point and screen to get_screen_info, so this one line covers both
  // slots.
  record("probe screen_info_untouched " +
         std::to_string(screen.device_scale_factor == 3.0f && screen.depth == 0 && sx == 5));
  probe(browser, "on_popup_show", [&](cef_browser_t* b) {
    r->on_popup_show(r, b, 1);
    return 0;
  });
  probe(browser, "on_popup_size", [&](cef_browser_t* b) {
    r->on_popup_size(r, b, &rect);
    return 0;
  });
  // Four bytes make one pixel, matching the 1 x 1 size passed with it. The zero and negative sizes
  // below reuse the buffer, so there only the dimensions are wrong.
  static const unsigned char pixel[4] = {1, 2, 3, 4};
  probe(browser, "on_paint_popup", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_POPUP, 1, &rect, pixel, 1, 1);
    return 0;
  });
  // The size is valid and the buffer is not, so the slot has to test the pointer before it reads
  // pixels.
  probe(browser, "on_paint_null", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_VIEW, 1, &rect, nullptr, 1, 1);
    return 0;
  });
  probe(browser, "on_paint_zero", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_VIEW, 1, &rect, pixel, 0, 1);
    return 0;
  });
  probe(browser, "on_paint_negative", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_VIEW, 1, &rect, pixel, 1, -1);
    return 0;
  });
  probe(browser, "on_accelerated_paint", [&](cef_browser_t* b) {
    r->on_accelerated_paint(r, b, PET_VIEW, 0, nullptr, nullptr);
    return 0;
  });
  cef_size_t size{9, 9};
  probe(browser, "get_touch_handle_size", [&](cef_browser_t* b) {
    r->get_touch_handle_size(r, b, 0, &size);
    return 0;
  });
  probe(browser, "on_touch_handle_state_changed", [&](cef_browser_t* b) {
    r->on_touch_handle_state_changed(r, b, nullptr);
    return 0;
  });
  // The new object's only reference goes to start_dragging with the call. If the slot releases it,
  // the object is freed and the others counter returns to its earlier value; with just the probing
  // browser alive that is 1, then 2, then 1.
  auto* drag = reinterpret_cast<struct _cef_drag_data_t*>(new_plain_object(200));
  probe(browser, "start_dragging",
        [&](cef_browser_t* b) { return r->start_dragging(r, b, drag, 1, 0, 0); });
  record("probe drag_data_released " + std::to_string(outstanding().others.load() == others));
  probe(browser, "update_drag_cursor", [&](cef_browser_t* b) {
    r->update_drag_cursor(r, b, 0);
    return 0;
  });
  probe(browser, "on_scroll_offset_changed", [&](cef_browser_t* b) {
    r->on_scroll_offset_changed(r, b, 1, 2);
    return 0;
  });
  probe(browser, "on_ime_composition_range_changed", [&](cef_browser_t* b) {
    r->on_ime_composition_range_changed(r, b, nullptr, 0, nullptr);
    return 0;
  });
  probe(browser, "on_text_selection_changed", [&](cef_browser_t* b) {
    r->on_text_selection_changed(r, b, nullptr, nullptr);
    return 0;
  });
  probe(browser, "on_virtual_keyboard_requested", [&](cef_browser_t* b) {
    r->on_virtual_keyboard_requested(r, b, 0);
    return 0;
  });
  // This getter takes no browser, so there is no reference to compare and it is called without
  // probe().
  record(std::string("probe get_accessibility_handler null=") +
         (r->get_accessibility_handler(r) == nullptr ? "1" : "0"));

  // This frame's single reference passes to on_address_change. No line checks it by itself, but if
  // it were kept, the message_and_frame_released line further down would report 0, since that
  // compares the same counter.
  auto* frame = reinterpret_cast<cef_frame_t*>(new_plain_object(sizeof(cef_frame_t)));
  probe(browser, "on_address_change", [&](cef_browser_t* b) {
    d->on_address_change(d, b, frame, nullptr);
    return 0;
  });
  probe(browser, "on_title_change", [&](cef_browser_t* b) {
    d->on_title_change(d, b, nullptr);
    return 0;
  });
  probe(browser, "on_favicon_urlchange", [&](cef_browser_t* b) {
    d->on_favicon_urlchange(d, b, nullptr);
    return 0;
  });
  probe(browser, "on_fullscreen_mode_change", [&](cef_browser_t* b) {
    d->on_fullscreen_mode_change(d, b, 1);
    return 0;
  });
  probe(browser, "on_tooltip", [&](cef_browser_t* b) { return d->on_tooltip(d, b, nullptr); });
  probe(browser, "on_status_message", [&](cef_browser_t* b) {
    d->on_status_message(d, b, nullptr);
    return 0;
  });
  // Text and source are both null here, so the slot must cope with missing strings; its return
  // value goes into the record as the result.
  probe(browser, "on_console_message_null", [&](cef_browser_t* b) {
    return d->on_console_message(d, b, LOGSEVERITY_ERROR, nullptr, nullptr, 0);
  });
  probe(browser, "on_auto_resize",
        [&](cef_browser_t* b) { return d->on_auto_resize(d, b, nullptr); });
  probe(browser, "on_loading_progress_change", [&](cef_browser_t* b) {
    d->on_loading_progress_change(d, b, 0.5);
    return 0;
  });
  probe(browser, "on_cursor_change",
        [&](cef_browser_t* b) { return d->on_cursor_change(d, b, 0, 0, nullptr); });
  probe(browser, "on_media_access_change", [&](cef_browser_t* b) {
    d->on_media_access_change(d, b, 1, 1);
    return 0;
  });
  probe(browser, "on_contents_bounds_change",
        [&](cef_browser_t* b) { return d->on_contents_bounds_change(d, b, &rect); });
  probe(browser, "get_root_window_screen_rect",
        [&](cef_browser_t* b) { return d->get_root_window_screen_rect(d, b, &rect); });

  auto* message =
      reinterpret_cast<cef_process_message_t*>(new_plain_object(sizeof(cef_process_message_t)));
  // The variable can be reused because the first frame's reference was given away. The slot below
  // receives one reference to this frame and one to the message and must release both.
  frame = reinterpret_cast<cef_frame_t*>(new_plain_object(sizeof(cef_frame_t)));
  probe(browser, "on_process_message_received", [&](cef_browser_t* b) {
    return c->on_process_message_received(c, b, frame, PID_RENDERER, message);
  });
  record("probe message_and_frame_released " +
         std::to_string(outstanding().others.load() == others));

  // Counts the getters that return null. The table has 15 entries, so "null_handlers 15" means the
  // client offers none of these handlers.
  int null_handlers = 0;
  void* (*const getters[])(cef_client_t*) = {
      c->get_audio_handler,      c->get_command_handler,  c->get_context_menu_handler,
      c->get_dialog_handler,     c->get_download_handler, c->get_drag_handler,
      c->get_find_handler,       c->get_focus_handler,    c->get_frame_handler,
      c->get_permission_handler, c->get_jsdialog_handler, c->get_keyboard_handler,
      c->get_life_span_handler,  c->get_load_handler,     c->get_print_handler};
  for (auto getter : getters) null_handlers += getter(c) == nullptr ? 1 : 0;
  record("probe null_handlers " + std::to_string(null_handlers));
  cef_request_handler_t* request = c->get_request_handler(c);
  record(std::string("probe request_handler ") + (request != nullptr ? "present" : "null"));
  if (request != nullptr) {
    // release() returns 0 while other references remain, so 1 is recorded when the handler
    // outlives the reference obtained here, as it does if the client holds one of its own.
    record("probe request_handler_released " + std::to_string(capi::release(request) == 0));
  }
  capi::release(r);
  capi::release(d);
}

}  // namespace

void probe_slots(cef_client_t* client) {
  // Only the counting slots of this browser are set and the rest are null, so a handler that
  // called any other method on it would jump through a null pointer.
  auto* browser = reinterpret_cast<cef_browser_t*>(new_plain_object(sizeof(cef_browser_t)));
  probe_all(client, browser);
  // Released last, because the others value that probe_all() compares against includes this
  // browser.
  capi::release(browser);
}

}  // namespace qv::test_engine
