// The engine's browser, browser-host and frame objects that the embedder holds. All three of a
// browser share one BrowserCore: its page and the embedder's client and handlers. The objects
// are reference counted (atomically) and may outlive the engine; once it is gone they answer as
// a closed browser would. Their methods run on the thread that initialised the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/cef_capi.h"

namespace qv::chromium {

struct BrowserCore {
  BrowserCore() = default;
  ~BrowserCore() { release_handlers(); }
  BrowserCore(const BrowserCore&) = delete;
  BrowserCore& operator=(const BrowserCore&) = delete;

  // Drops the references to the embedder's client and handlers (once the browser has closed).
  void release_handlers();

  int page_id = 0;
  cef_client_t* client = nullptr;
  cef_render_handler_t* render_handler = nullptr;
  cef_display_handler_t* display_handler = nullptr;
  bool close_requested = false;
};

struct BrowserObject {
  cef_browser_t api{};
  std::atomic<uint64_t> refs{1};
  std::shared_ptr<BrowserCore> core;
};

// A new browser object with one reference, owned by the caller.
BrowserObject* new_browser(std::shared_ptr<BrowserCore> core);

}  // namespace qv::chromium
