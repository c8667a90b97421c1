// WebKitEngine: WPE WebKit in this process -- its GLib main context, one web context whose data
// and caches live under the profile directory, and the page views -- in plain C++ terms (no
// engine-API types). The C API layer owns exactly one, from initialisation to shutdown, and
// calls it only on the thread that started it: WebKit's signals arrive there, inside pump().
// pump() never blocks; it hands out what is due (console entries, frames, finished closes) and
// never calls the embedder itself.
#pragma once

#include <glib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "core/page_view.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace qv::webkit {

struct EngineOptions {
  std::string profile_dir;  // empty: a temporary one, removed again at shutdown
  std::string child_hook;   // the child hook library's absolute path; empty: none (tests only)
};

using engine_common::EnginePump;

class WebKitEngine {
 public:
  using Clock = std::chrono::steady_clock;

  static base::Result<std::unique_ptr<WebKitEngine>> start(const EngineOptions& options);
  ~WebKitEngine();
  WebKitEngine(const WebKitEngine&) = delete;
  WebKitEngine& operator=(const WebKitEngine&) = delete;

  // A new page (a view of its own); its id stays valid, and unused by any other page, for the
  // engine's lifetime.
  base::Result<int> open_page(const ViewOptions& options);

  // The page's view, or null once its close has been asked for.
  PageView* page(int id);

  // Asks for a page's close; it finishes at the next pump(), which lists it in `closed`.
  void close_page(int id);

  // Runs what WebKit has pending (bounded), then collects what is due at `now`. The result stays
  // valid until the next pump; its frames are the views' shared buffers, to be dropped before
  // the next pump and never after shutdown.
  EnginePump& pump(Clock::time_point now);

  // Closes every view and the web context, waits up to `grace` for WebKit's processes to end,
  // kills what is left, and removes a temporary profile. Idempotent.
  void shutdown(std::chrono::milliseconds grace);

 private:
  WebKitEngine() = default;
  void run_pending(int limit);
  void allow_page_directory(const std::string& url);

  GMainContext* context_ = nullptr;  // ours, pushed as this thread's default while we run
  WebKitWebContext* web_context_ = nullptr;
  std::map<int, std::unique_ptr<PageView>> pages_;
  std::vector<int> closing_;
  EnginePump out_;
  int next_page_id_ = 1;
  std::string temporary_profile_;
  bool shut_down_ = false;
};

}  // namespace qv::webkit
