#include "capi_browser.h"

#include <utility>

#include "capi_refs.h"
#include "capi_strings.h"
#include "engine_state.h"

namespace qv::chromium {
namespace {

struct HostObject {
  cef_browser_host_t api{};
  std::atomic<uint64_t> refs{1};
  BrowserObject* browser = nullptr;  // one reference
  ~HostObject() { release(browser); }
};

struct FrameObject {
  cef_frame_t api{};
  std::atomic<uint64_t> refs{1};
  std::shared_ptr<BrowserCore> core;
};

BrowserObject* browser_of(cef_browser_t* self) {
  return reinterpret_cast<BrowserObject*>(self);
}

// ---- browser host

cef_browser_t* host_get_browser(cef_browser_host_t* self) {
  BrowserObject* browser = reinterpret_cast<HostObject*>(self)->browser;
  add_ref(browser);
  return &browser->api;
}

void host_close_browser(cef_browser_host_t* self, int /*force_close*/) {
  // The page has no unload handlers to consult: closing always goes ahead, and nothing of the
  // page reaches the embedder after this. The page object itself, and the engine's references
  // to the handlers, go at the end of the next pump, when no callback can be running any more
  // (this may be called from inside one).
  BrowserCore& core = *reinterpret_cast<HostObject*>(self)->browser->core;
  if (core.close_requested) return;
  if (PageTarget* page = page_of(core)) page->close();
  core.close_requested = true;
}

// ---- frame

void frame_execute_java_script(cef_frame_t* self, const cef_string_t* code,
                               const cef_string_t* script_url, int start_line) {
  PageTarget* page = page_of(*reinterpret_cast<FrameObject*>(self)->core);
  if (page != nullptr) page->execute_script(to_utf8(code), to_utf8(script_url), start_line);
}

// ---- browser

cef_browser_host_t* browser_get_host(cef_browser_t* self) {
  auto* host = new HostObject();
  Counted<HostObject>::init(host->api.base, sizeof(cef_browser_host_t));
  host->api.get_browser = &host_get_browser;
  host->api.close_browser = &host_close_browser;
  add_ref(self);
  host->browser = browser_of(self);
  return &host->api;
}

int browser_is_loading(cef_browser_t* self) {
  PageTarget* page = page_of(*browser_of(self)->core);
  return page != nullptr && page->is_loading() ? 1 : 0;
}

cef_frame_t* browser_get_main_frame(cef_browser_t* self) {
  auto* frame = new FrameObject();
  Counted<FrameObject>::init(frame->api.base, sizeof(cef_frame_t));
  frame->api.execute_java_script = &frame_execute_java_script;
  frame->core = browser_of(self)->core;
  return &frame->api;
}

}  // namespace

void BrowserCore::release_handlers() {
  release(std::exchange(render_handler, nullptr));
  release(std::exchange(display_handler, nullptr));
  release(std::exchange(client, nullptr));
}

BrowserObject* new_browser(std::shared_ptr<BrowserCore> core) {
  auto* browser = new BrowserObject();
  Counted<BrowserObject>::init(browser->api.base, sizeof(cef_browser_t));
  browser->api.get_host = &browser_get_host;
  browser->api.is_loading = &browser_is_loading;
  browser->api.get_main_frame = &browser_get_main_frame;
  browser->core = std::move(core);
  return browser;
}

}  // namespace qv::chromium
