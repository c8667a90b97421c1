/*
 * Receives the engine's display notifications and acts on only one of them, the console message,
 * whose text is converted to UTF-8 and passed to the console relay. The other callbacks just
 * release what they were given and, where a result is asked for, return 0 to leave the matter to
 * the engine. create() wires the table and keeps a borrowed pointer to the engine API for the
 * string conversion.
 */
#include "capi/ref_counting.h"
#include "embedder/console_relay.h"
#include "embedder/engine_string.h"
#include "embedder/host_handlers.h"

namespace qv::embedder {
namespace {

using Self = cef_display_handler_t;

// Both the frame and the browser arrive with a reference to give back; the string is not
// reference-counted, so it is left alone.
void on_address_change(Self*, cef_browser_t* browser, cef_frame_t* frame, const cef_string_t*) {
  capi::release(frame);
  capi::release(browser);
}

void on_title_change(Self*, cef_browser_t* browser, const cef_string_t*) {
  capi::release(browser);
}

void on_favicon_urlchange(Self*, cef_browser_t* browser, cef_string_list_t) {
  capi::release(browser);
}

void on_fullscreen_mode_change(Self*, cef_browser_t* browser, int) {
  capi::release(browser);
}

int on_tooltip(Self*, cef_browser_t* browser, cef_string_t*) {
  capi::release(browser);
  return 0;
}

void on_status_message(Self*, cef_browser_t* browser, const cef_string_t*) {
  capi::release(browser);
}

// The result of the relay goes back to the engine, where nonzero means the message was handled and
// need not be logged by the engine too. A null message is never converted and counts as not
// handled. The severity, source and line number are ignored.
int on_console_message(Self* self, cef_browser_t* browser, cef_log_severity_t,
                       const cef_string_t* message, const cef_string_t*, int) {
  const EngineApi& api = *reinterpret_cast<HostDisplayHandler*>(self)->api;
  const int relayed = message == nullptr ? 0 : relay_console_text(to_utf8(api, message));
  capi::release(browser);
  return relayed;
}

int on_auto_resize(Self*, cef_browser_t* browser, const cef_size_t*) {
  capi::release(browser);
  return 0;
}

void on_loading_progress_change(Self*, cef_browser_t* browser, double) {
  capi::release(browser);
}

int on_cursor_change(Self*, cef_browser_t* browser, cef_cursor_handle_t, cef_cursor_type_t,
                     const void*) {
  capi::release(browser);
  return 0;
}

void on_media_access_change(Self*, cef_browser_t* browser, int, int) {
  capi::release(browser);
}

int on_contents_bounds_change(Self*, cef_browser_t* browser, const cef_rect_t*) {
  capi::release(browser);
  return 0;
}

// Returning 0 says that no rectangle was supplied, so the output is left untouched.
int get_root_window_screen_rect(Self*, cef_browser_t* browser, cef_rect_t*) {
  capi::release(browser);
  return 0;
}

}  // namespace

cef_display_handler_t* HostDisplayHandler::create(const EngineApi& api) {
  auto* h = new HostDisplayHandler{};
  // Only the address is kept and destroy() does not free it, so the API table must outlive the
  // handler.
  h->api = &api;
  capi::RefCounting<HostDisplayHandler>::install(h->cef.base, sizeof(cef_display_handler_t));
  cef_display_handler_t& c = h->cef;
  c.on_address_change = &on_address_change;
  c.on_title_change = &on_title_change;
  c.on_favicon_urlchange = &on_favicon_urlchange;
  c.on_fullscreen_mode_change = &on_fullscreen_mode_change;
  c.on_tooltip = &on_tooltip;
  c.on_status_message = &on_status_message;
  c.on_console_message = &on_console_message;
  c.on_auto_resize = &on_auto_resize;
  c.on_loading_progress_change = &on_loading_progress_change;
  c.on_cursor_change = &on_cursor_change;
  c.on_media_access_change = &on_media_access_change;
  c.on_contents_bounds_change = &on_contents_bounds_change;
  c.get_root_window_screen_rect = &get_root_window_screen_rect;
  h->ref_count.store(1);
  return &h->cef;
}

void HostDisplayHandler::destroy(HostDisplayHandler* handler) {
  delete handler;
}

}  // namespace qv::embedder
