// The browser, browser-host and frame objects an engine hands the embedder, over whatever runs
// the page (PageHost), and the engine's side of them (BrowserSet). All three objects of a
// browser share one BrowserCore: its page id, the embedder's client and handlers, and the engine
// handle, which shutdown clears so that objects outliving the engine answer as a closed browser
// would. Objects are reference counted atomically; everything else runs on the thread that
// initialised the engine. Nothing here reaches for a global.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capi/cef_capi.h"

namespace qv::engine_common {

// What a browser's objects ask of the engine's facade. Each engine's C API layer implements it.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual bool is_loading(int page_id) = 0;
  virtual void execute_script(int page_id, std::string_view code, std::string_view script_url,
                              int start_line) = 0;
  // Closes the page at once; the engine reports it closed at its next pump.
  virtual void close_page(int page_id) = 0;
  // While hidden, the page hands out no frame (it renders no further than the one it holds);
  // its console, loading state and scripts go on.
  virtual void set_hidden(int page_id, bool hidden) = 0;
  // Ends the page's renderer process, as a crash would; the engine reports the end at a later
  // pump.
  virtual void end_renderer(int page_id) = 0;
};

// The engine as every object sees it, while it runs.
struct EngineHandle {
  PageHost* pages = nullptr;
};

struct BrowserCore {
  BrowserCore() = default;
  ~BrowserCore() { release_handlers(); }
  BrowserCore(const BrowserCore&) = delete;
  BrowserCore& operator=(const BrowserCore&) = delete;

  // Drops the references to the embedder's client and handlers (once the browser has closed).
  void release_handlers();
  // The page's host, or null once the browser is closing or the engine has shut down.
  PageHost* pages() const;

  std::shared_ptr<EngineHandle> engine;
  int page_id = 0;
  cef_client_t* client = nullptr;
  cef_render_handler_t* render_handler = nullptr;
  cef_display_handler_t* display_handler = nullptr;
  bool close_requested = false;
};

struct BrowserObject {
  cef_browser_t cef{};
  std::atomic<uint64_t> ref_count{1};
  std::shared_ptr<BrowserCore> core;

  // A browser for `client` (whose reference it takes over) with the client's render and
  // display handlers, and one reference, owned by the caller. Its page id is set once open.
  static BrowserObject* create(std::shared_ptr<EngineHandle> engine, cef_client_t* client);
  static void destroy(BrowserObject* browser) { delete browser; }
};

// The view rectangle the render handler asks for, or `fallback` when it has none.
cef_rect_t view_rect(BrowserObject* browser, cef_rect_t fallback);

// What the embedder asks of a new browser's page.
struct PageRequest {
  int width = 1;
  int height = 1;
  int frame_rate = 0;  // windowless_frame_rate as given
  cef_color_t background_argb = 0;
  std::string url;
};

// The request of a new browser: the view its render handler gives (`fallback_view` when none,
// at least 1x1), the browser settings' frame rate and background, and the URL (about:blank
// when empty).
PageRequest page_request(BrowserObject* browser, const cef_string_t* url,
                         const cef_browser_settings_t* settings, cef_rect_t fallback_view);

// The one way a browser starts closing (the embedder's close_browser): once, and at once for its
// page; nothing of the page reaches the embedder afterwards. The engine lets go of the browser
// when its pump reports the page closed (BrowserSet::finish).
void request_close(BrowserCore& core);

// Deliveries into the embedder's handlers; each passes the browser with a reference for the
// callee. Nothing is delivered for a browser that is closing.
void paint(BrowserObject* browser, const uint8_t* bgra, int width, int height);
// The same paint with the pixels lent to an embedder that takes lent paints: true when `loan`
// went to it (it gives the loan back later, possibly after shutdown); false when it did not, and
// the caller paints with paint() and keeps its pixels.
bool paint_lent(BrowserObject* browser, const uint8_t* bgra, int width, int height,
                qv_buffer_loan_t* loan);
void console_message(BrowserObject* browser, cef_log_severity_t level, std::string_view text,
                     std::string_view source, int line);
// The page's renderer process ended: the client's request handler hears of it (empty `text`
// passes a null error string).
void renderer_ended(BrowserObject* browser, cef_termination_status_t status, int error_code,
                    std::string_view text);

// The page's renderer stopped answering (`answering` false), or answers again after that (true):
// the client's request handler hears of it. A renderer that stopped answering comes with a
// callback to wait on or to end it.
void renderer_answering(BrowserObject* browser, bool answering);

// The engine's reference to each open browser, by page id.
class BrowserSet {
 public:
  // Whatever is still held at destruction is left alone: by then the embedder may be gone.
  BrowserSet() = default;
  ~BrowserSet() = default;
  BrowserSet(const BrowserSet&) = delete;
  BrowserSet& operator=(const BrowserSet&) = delete;

  // Takes over one reference to `browser`, whose page id is set.
  void add(BrowserObject* browser);
  // The page of `browser` is open: sets its page id, takes over the reference the engine holds
  // and gives back the embedder's own.
  cef_browser_t* open(BrowserObject* browser, int page_id);
  // The open browser of a page, or null.
  BrowserObject* find(int page_id) const;
  // A page has closed: its browser releases the embedder's handlers and the engine's reference.
  void finish(int page_id);
  // The engine is going: every browser closes and is let go.
  void finish_all();

 private:
  std::map<int, BrowserObject*> browsers_;
};

// cef_browser_host_create_browser_sync over any engine: takes over the references it is
// handed (the client's goes to the new browser, the others are dropped), asks `open_page` for
// the page of the browser's request, and gives back the embedder's reference to a browser now
// held in `browsers`; null when the engine is not running (`engine` null), there is no client,
// or the page could not be opened.
cef_browser_t* create_browser(
    const std::shared_ptr<EngineHandle>& engine, BrowserSet& browsers, cef_client_t* client,
    const cef_string_t* url, const cef_browser_settings_t* settings, void* extra_info,
    void* request_context, cef_rect_t fallback_view,
    const std::function<std::optional<int>(const PageRequest&)>& open_page);

}  // namespace qv::engine_common
