/*
 * Builds the client object that the engine asks for its handlers, as a table of C function
 * pointers in one counted allocation. create() fills the table and keeps the three handlers, the
 * getters hand the engine new references to them, and destroy() gives up the client's own.
 */
#include "capi/ref_counting.h"
#include "embedder/host_handlers.h"

namespace qv::embedder {
namespace {

using Self = cef_client_t;

// The cast holds because cef is the first member, so both have the same address; moving it would
// break every getter.
HostClient* client(Self* self) {
  return reinterpret_cast<HostClient*>(self);
}

void* no_handler(Self*) {
  return nullptr;
}

// The engine owns the reference it gets back, so one is added here; otherwise its release would
// use up the client's own.
cef_display_handler_t* get_display_handler(Self* self) {
  return capi::add_ref(client(self)->display_handler);
}

cef_render_handler_t* get_render_handler(Self* self) {
  return capi::add_ref(client(self)->render_handler);
}

cef_request_handler_t* get_request_handler(Self* self) {
  return capi::add_ref(client(self)->request_handler);
}

// Process messages are not used: 0 reports this one as not handled, once its three references are
// released.
int on_process_message_received(Self*, cef_browser_t* browser, cef_frame_t* frame, cef_process_id_t,
                                cef_process_message_t* message) {
  capi::release(message);
  capi::release(frame);
  capi::release(browser);
  return 0;
}

}  // namespace

cef_client_t* HostClient::create(cef_render_handler_t* render_handler,
                                 cef_display_handler_t* display_handler,
                                 cef_request_handler_t* request_handler) {
  auto* c = new HostClient{};
  capi::RefCounting<HostClient>::install(c->cef.base, sizeof(cef_client_t));
  cef_client_t& t = c->cef;
  t.get_audio_handler = &no_handler;
  t.get_command_handler = &no_handler;
  t.get_context_menu_handler = &no_handler;
  t.get_dialog_handler = &no_handler;
  t.get_display_handler = &get_display_handler;
  t.get_download_handler = &no_handler;
  t.get_drag_handler = &no_handler;
  t.get_find_handler = &no_handler;
  t.get_focus_handler = &no_handler;
  t.get_frame_handler = &no_handler;
  t.get_permission_handler = &no_handler;
  t.get_jsdialog_handler = &no_handler;
  t.get_keyboard_handler = &no_handler;
  t.get_life_span_handler = &no_handler;
  t.get_load_handler = &no_handler;
  t.get_print_handler = &no_handler;
  t.get_render_handler = &get_render_handler;
  t.get_request_handler = &get_request_handler;
  t.on_process_message_received = &on_process_message_received;
  // No reference is added: the caller's are taken over, and destroy() releases them.
  c->render_handler = render_handler;
  c->display_handler = display_handler;
  c->request_handler = request_handler;
  c->ref_count.store(1);
  return &c->cef;
}

void HostClient::destroy(HostClient* c) {
  capi::release(c->render_handler);
  capi::release(c->display_handler);
  capi::release(c->request_handler);
  delete c;
}

}  // namespace qv::embedder
