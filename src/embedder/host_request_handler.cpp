/*
 * Watches the renderer process on behalf of the host. Hangs and recoveries become lines on
 * standard error, posted without waiting for them to be written, and a terminated renderer is
 * recorded in the shared RendererEnd. Nothing is shut down from inside these callbacks: the main
 * loop reads that record after the pump returns.
 */
#include "capi/ref_counting.h"
#include "embedder/engine_string.h"
#include "embedder/host_handlers.h"
#include "embedder/stderr_writer.h"

namespace qv::embedder {
namespace {

using Self = cef_request_handler_t;

HostRequestHandler* handler(Self* self) {
  return reinterpret_cast<HostRequestHandler*>(self);
}

void on_render_view_ready(Self*, cef_browser_t* browser) {
  capi::release(browser);
}

// The parent hears of it and decides; the page is left to recover (the engine's own handling,
// waiting, stands), so the callback goes back unanswered.
int on_render_process_unresponsive(Self* self, cef_browser_t* browser,
                                   cef_unresponsive_process_callback_t* callback) {
  HostRequestHandler* h = handler(self);
  // The flag pairs the two messages: if the engine reports unresponsive twice and then responsive,
  // the parent sees one "not responding" and one "responding again". It is a plain bool because
  // both callbacks run on the main thread.
  if (!h->unresponsive) {
    h->unresponsive = true;
    post_stderr("qv-html-host: page not responding\n");
  }
  capi::release(callback);
  capi::release(browser);
  return 0;
}

void on_render_process_responsive(Self* self, cef_browser_t* browser) {
  HostRequestHandler* h = handler(self);
  // Said only after a matching "not responding" line, so a stray report of recovery prints
  // nothing.
  if (h->unresponsive) {
    h->unresponsive = false;
    post_stderr("qv-html-host: page responding again\n");
  }
  capi::release(browser);
}

void on_render_process_terminated(Self* self, cef_browser_t* browser,
                                  cef_termination_status_t status, int /*error_code*/,
                                  const cef_string_t* error_string) {
  HostRequestHandler* h = handler(self);
  // A missing error text becomes an empty one. The converted string is a temporary that lives
  // until report() returns, which is enough because report() builds its own line from it.
  h->renderer_end->report(status, error_string == nullptr ? "" : to_utf8(*h->api, error_string));
  capi::release(browser);
}

void on_document_available_in_main_frame(Self*, cef_browser_t* browser) {
  capi::release(browser);
}

}  // namespace

cef_request_handler_t* HostRequestHandler::create(const EngineApi& api,
                                                  std::shared_ptr<RendererEnd> renderer_end) {
  auto* h = new HostRequestHandler{};
  h->api = &api;
  capi::RefCounting<HostRequestHandler>::install(h->cef.base, sizeof(cef_request_handler_t));
  cef_request_handler_t& c = h->cef;
  c.on_render_view_ready = &on_render_view_ready;
  c.on_render_process_unresponsive = &on_render_process_unresponsive;
  c.on_render_process_responsive = &on_render_process_responsive;
  c.on_render_process_terminated = &on_render_process_terminated;
  c.on_document_available_in_main_frame = &on_document_available_in_main_frame;
  h->renderer_end = std::move(renderer_end);
  h->ref_count.store(1);
  return &h->cef;
}

void HostRequestHandler::destroy(HostRequestHandler* handler) {
  delete handler;
}

}  // namespace qv::embedder
