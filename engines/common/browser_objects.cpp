/*
 * Implements the browser, host and frame objects an embedder holds, and passes the engine's events
 * to its handlers. create_browser wraps the client in a BrowserObject, has a page opened and files
 * the browser in a BrowserSet under the page's id. Calls meant for the page go through
 * BrowserCore::pages(), which gives null once a close was requested, so late calls do nothing.
 * Events check the same flag before they reach a handler. BrowserSet::finish ends a browser by
 * dropping the handlers and the set's reference, while the embedder may still hold objects of its
 * own.
 */
#include "common/browser_objects.h"

#include <algorithm>
#include <utility>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "common/settings.h"
#include "common/string_convert.h"

namespace qv::engine_common {
namespace {

using capi::add_ref;
using capi::RefCounting;
using capi::release;

// The CEF struct comes first in each of these objects, so the pointer the embedder holds can be
// cast back to the whole object.
struct HostObject {
  cef_browser_host_t cef{};
  std::atomic<uint64_t> ref_count{1};
  BrowserObject* browser = nullptr;  // one reference
  static void destroy(HostObject* host) {
    release(&host->browser->cef);
    delete host;
  }
};

// Shares the core and not the BrowserObject, so a frame kept by the embedder does not keep the
// browser object itself alive.
struct FrameObject {
  cef_frame_t cef{};
  std::atomic<uint64_t> ref_count{1};
  std::shared_ptr<BrowserCore> core;
  static void destroy(FrameObject* frame) { delete frame; }
};

// The callback that comes with a renderer that stopped answering. Waiting needs nothing: the
// engine keeps watching and says when the renderer answers again.
struct UnresponsiveCallback {
  cef_unresponsive_process_callback_t cef{};
  std::atomic<uint64_t> ref_count{1};
  std::shared_ptr<BrowserCore> core;
  static void destroy(UnresponsiveCallback* callback) { delete callback; }

  static void wait(cef_unresponsive_process_callback_t*) {}
  // Does nothing if the browser began closing after the callback was handed out, as pages() is
  // null by then.
  static void terminate(cef_unresponsive_process_callback_t* self) {
    const BrowserCore& core = *reinterpret_cast<UnresponsiveCallback*>(self)->core;
    if (PageHost* pages = core.pages()) pages->end_renderer(core.page_id);
  }

  // The object starts with one reference, which goes to whoever receives the pointer; nothing here
  // keeps another.
  static cef_unresponsive_process_callback_t* create(std::shared_ptr<BrowserCore> core) {
    auto* c = new UnresponsiveCallback;
    RefCounting<UnresponsiveCallback>::install(c->cef.base,
                                               sizeof(cef_unresponsive_process_callback_t));
    c->cef.wait = &wait;
    c->cef.terminate = &terminate;
    c->core = std::move(core);
    return &c->cef;
  }
};

BrowserObject* browser_of(cef_browser_t* self) {
  return reinterpret_cast<BrowserObject*>(self);
}

// ---- browser host

cef_browser_t* host_get_browser(cef_browser_host_t* self) {
  BrowserObject* browser = reinterpret_cast<HostObject*>(self)->browser;
  // The caller gets a reference of its own and must release it.
  return add_ref(&browser->cef);
}

void host_close_browser(cef_browser_host_t* self, int /*force_close*/) {
  // The page has no unload handlers to consult: closing always goes ahead.
  request_close(*reinterpret_cast<HostObject*>(self)->browser->core);
}

void host_was_hidden(cef_browser_host_t* self, int hidden) {
  const BrowserCore& core = *reinterpret_cast<HostObject*>(self)->browser->core;
  if (PageHost* pages = core.pages()) pages->set_hidden(core.page_id, hidden != 0);
}

// ---- frame

void frame_execute_java_script(cef_frame_t* self, const cef_string_t* code,
                               const cef_string_t* script_url, int start_line) {
  const BrowserCore& core = *reinterpret_cast<FrameObject*>(self)->core;
  if (PageHost* pages = core.pages()) {
    pages->execute_script(core.page_id, to_utf8(code), to_utf8(script_url), start_line);
  }
}

// ---- browser

cef_browser_host_t* browser_get_host(cef_browser_t* self) {
  auto* host = new HostObject();
  RefCounting<HostObject>::install(host->cef.base, sizeof(cef_browser_host_t));
  host->cef.get_browser = &host_get_browser;
  host->cef.close_browser = &host_close_browser;
  host->cef.was_hidden = &host_was_hidden;
  // This reference keeps the browser alive as long as the host; HostObject::destroy gives it back.
  host->browser = browser_of(add_ref(self));
  return &host->cef;
}

int browser_is_loading(cef_browser_t* self) {
  const BrowserCore& core = *browser_of(self)->core;
  PageHost* pages = core.pages();
  return pages != nullptr && pages->is_loading(core.page_id) ? 1 : 0;
}

cef_frame_t* browser_get_main_frame(cef_browser_t* self) {
  auto* frame = new FrameObject();
  RefCounting<FrameObject>::install(frame->cef.base, sizeof(cef_frame_t));
  frame->cef.execute_java_script = &frame_execute_java_script;
  frame->core = browser_of(self)->core;
  return &frame->cef;
}

}  // namespace

// Each pointer is set to null before its object is released, so embedder code running during the
// release cannot be called through it again.
void BrowserCore::release_handlers() {
  release(std::exchange(render_handler, nullptr));
  release(std::exchange(display_handler, nullptr));
  release(std::exchange(client, nullptr));
}

// Callers must test the result on each use and not store it, since a close request turns it null.
PageHost* BrowserCore::pages() const {
  return close_requested || !engine ? nullptr : engine->pages;
}

// The core takes over the caller's reference to the client. The render and display handlers are
// asked for once, here, and the references their getters return are held until release_handlers.
// The page id is not known yet; BrowserSet::open sets it.
BrowserObject* BrowserObject::create(std::shared_ptr<EngineHandle> engine, cef_client_t* client) {
  auto* browser = new BrowserObject();
  RefCounting<BrowserObject>::install(browser->cef.base, sizeof(cef_browser_t));
  browser->cef.get_host = &browser_get_host;
  browser->cef.is_loading = &browser_is_loading;
  browser->cef.get_main_frame = &browser_get_main_frame;
  auto core = std::make_shared<BrowserCore>();
  core->engine = std::move(engine);
  core->client = client;
  if (client != nullptr && client->get_render_handler != nullptr) {
    core->render_handler = client->get_render_handler(client);
  }
  if (client != nullptr && client->get_display_handler != nullptr) {
    core->display_handler = client->get_display_handler(client);
  }
  browser->core = std::move(core);
  return browser;
}

cef_rect_t view_rect(BrowserObject* browser, cef_rect_t fallback) {
  cef_render_handler_t* render = browser->core->render_handler;
  cef_rect_t view = fallback;
  if (render != nullptr && render->get_view_rect != nullptr) {
    // The view starts as the fallback, which therefore stands if the handler writes nothing. As in
    // each handler call here, the browser is passed with a reference of its own, which by CEF's
    // rule the handler releases.
    render->get_view_rect(render, add_ref(&browser->cef), &view);
  }
  return view;
}

PageRequest page_request(BrowserObject* browser, const cef_string_t* url,
                         const cef_browser_settings_t* settings, cef_rect_t fallback_view) {
  const cef_rect_t view = view_rect(browser, fallback_view);
  const BrowserSettings read = read_browser_settings(settings);
  PageRequest request;
  // A page needs at least one pixel: a view of 0 x 600 is requested as 1 x 600.
  request.width = std::max(view.width, 1);
  request.height = std::max(view.height, 1);
  request.frame_rate = read.windowless_frame_rate;
  request.background_argb = read.background_color;
  request.url = to_utf8(url);
  if (request.url.empty()) request.url = "about:blank";
  return request;
}

cef_browser_t* create_browser(
    const std::shared_ptr<EngineHandle>& engine, BrowserSet& browsers, cef_client_t* client,
    const cef_string_t* url, const cef_browser_settings_t* settings, void* extra_info,
    void* request_context, cef_rect_t fallback_view,
    const std::function<std::optional<int>(const PageRequest&)>& open_page) {
  // By CEF's rule the caller hands over a reference with each object it passes. These two are not
  // used, so theirs are given back at once, before any early return.
  release(static_cast<cef_base_ref_counted_t*>(extra_info));
  release(static_cast<cef_base_ref_counted_t*>(request_context));
  if (!engine || client == nullptr) {
    release(client);
    return nullptr;
  }
  // The browser takes over the reference the caller handed with the client.
  BrowserObject* browser = BrowserObject::create(engine, client);
  // The embedder's get_view_rect runs inside page_request, before the page exists and before the
  // browser is in the set.
  const std::optional<int> page_id = open_page(page_request(browser, url, settings, fallback_view));
  if (!page_id) {
    release(&browser->cef);  // the last reference: the core and the embedder's objects go too
    return nullptr;
  }
  return browsers.open(browser, *page_id);
}

// The page host must be fetched before the flag is set, because pages() gives null afterwards.
// That also makes a second request harmless: it finds null and does not close the page again.
void request_close(BrowserCore& core) {
  PageHost* pages = core.pages();
  core.close_requested = true;
  if (pages != nullptr) pages->close_page(core.page_id);
}

void paint(BrowserObject* browser, const uint8_t* bgra, int width, int height) {
  cef_render_handler_t* render = browser->core->render_handler;
  if (browser->core->close_requested || render == nullptr || render->on_paint == nullptr) return;
  // The whole view is reported as one dirty rectangle, whatever part of it changed.
  const cef_rect_t dirty{0, 0, width, height};
  render->on_paint(render, add_ref(&browser->cef), PET_VIEW, 1, &dirty, bgra, width, height);
}

bool paint_lent(BrowserObject* browser, const uint8_t* bgra, int width, int height,
                qv_buffer_loan_t* loan) {
  // An embedder that knows on_lent_paint shows it by a struct size of at least
  // qv_render_handler_t. The size has to be checked before the cast, since a plain CEF handler
  // ends before that field. False means the handler was not called and the loan was not passed on.
  cef_render_handler_t* render = browser->core->render_handler;
  if (browser->core->close_requested || render == nullptr ||
      render->base.size < sizeof(qv_render_handler_t)) {
    return false;
  }
  auto* lending = reinterpret_cast<qv_render_handler_t*>(render);
  if (lending->on_lent_paint == nullptr) return false;
  lending->on_lent_paint(lending, add_ref(&browser->cef), bgra, width, height, loan);
  return true;
}

void console_message(BrowserObject* browser, cef_log_severity_t level, std::string_view text,
                     std::string_view source, int line) {
  cef_display_handler_t* display = browser->core->display_handler;
  if (browser->core->close_requested || display == nullptr ||
      display->on_console_message == nullptr) {
    return;
  }
  cef_string_t message{};
  cef_string_t source_text{};
  to_cef_string(text, &message);
  to_cef_string(source, &source_text);
  display->on_console_message(display, add_ref(&browser->cef), level, &message, &source_text, line);
  // The handler has the strings only for the length of the call; one that wants to keep the text
  // must copy it.
  cef_string_utf16_clear(&message);
  cef_string_utf16_clear(&source_text);
}

namespace {

// The client's request handler, asked for at the moment it is needed, as CEF does, with the
// getter's reference for the caller; null for a closing browser or a client without one.
cef_request_handler_t* request_handler_of(BrowserObject* browser) {
  cef_client_t* client = browser->core->client;
  if (browser->core->close_requested || client == nullptr ||
      client->get_request_handler == nullptr) {
    return nullptr;
  }
  return client->get_request_handler(client);
}

}  // namespace

void renderer_ended(BrowserObject* browser, cef_termination_status_t status, int error_code,
                    std::string_view text) {
  cef_request_handler_t* handler = request_handler_of(browser);
  if (handler == nullptr) return;
  if (handler->on_render_process_terminated != nullptr) {
    cef_string_t error{};
    if (!text.empty()) to_cef_string(text, &error);
    // Without a text the handler gets a null pointer, not an empty string.
    handler->on_render_process_terminated(handler, add_ref(&browser->cef), status, error_code,
                                          text.empty() ? nullptr : &error);
    cef_string_utf16_clear(&error);
  }
  // Gives back the reference that request_handler_of obtained from the client's getter; it is
  // needed even when the handler has no matching callback.
  release(handler);
}

void renderer_answering(BrowserObject* browser, bool answering) {
  cef_request_handler_t* handler = request_handler_of(browser);
  if (handler == nullptr) return;
  if (!answering && handler->on_render_process_unresponsive != nullptr) {
    // Whatever the handler answers, the engine goes on waiting until told to end the renderer.
    handler->on_render_process_unresponsive(handler, add_ref(&browser->cef),
                                            UnresponsiveCallback::create(browser->core));
  } else if (answering && handler->on_render_process_responsive != nullptr) {
    handler->on_render_process_responsive(handler, add_ref(&browser->cef));
  }
  release(handler);
}

// Takes no reference of its own: the set keeps the one the caller had. The core's page_id must be
// set before, as it is the key.
void BrowserSet::add(BrowserObject* browser) {
  browsers_[browser->core->page_id] = browser;
}

cef_browser_t* BrowserSet::open(BrowserObject* browser, int page_id) {
  browser->core->page_id = page_id;
  add(browser);
  // The set holds the browser's first reference and the caller gets a further one, so either can
  // let go without the other.
  return add_ref(&browser->cef);
}

BrowserObject* BrowserSet::find(int page_id) const {
  auto it = browsers_.find(page_id);
  return it == browsers_.end() ? nullptr : it->second;
}

// The entry leaves the map first, because releasing the handlers may run embedder code, which must
// not find a half-finished browser. The flag turns objects the embedder still holds into ones that
// do nothing. The set's reference goes last, since the browser may be freed with it. An unknown
// id, or one already finished, is ignored.
void BrowserSet::finish(int page_id) {
  auto it = browsers_.find(page_id);
  if (it == browsers_.end()) return;
  BrowserObject* browser = it->second;
  browsers_.erase(it);
  browser->core->close_requested = true;
  browser->core->release_handlers();
  release(&browser->cef);
}

// Starts again from the first entry each time, because finish() erases it and would invalidate an
// iterator kept across the call.
void BrowserSet::finish_all() {
  while (!browsers_.empty()) finish(browsers_.begin()->first);
}

}  // namespace qv::engine_common
