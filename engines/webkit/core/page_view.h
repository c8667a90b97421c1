// PageView: one WebKit web view rendering off-screen into shared memory at a fixed size, with
// the page's console, its main-frame loading state and its frames kept for the engine to hand
// out. Owned by WebKitEngine; created, pumped and destroyed on the thread that runs the
// engine's GLib main context, where every WebKit signal it listens to arrives. It never calls
// the embedder: it only keeps what is due until the engine takes it.
#pragma once

#include <wpe/webkit.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/status.h"
#include "common/answer_watch.h"
#include "common/engine_pump.h"
#include "core/console_message.h"
#include "core/exported_frame.h"
#include "core/load_state.h"
#include "core/paint_pacer.h"

struct wpe_view_backend_exportable_fdo;
struct wpe_fdo_shm_exported_buffer;

namespace qv::webkit {

struct ViewOptions {
  int32_t width = 800;
  int32_t height = 600;
  int frame_rate = 30;  // as windowless_frame_rate: 1..60, 30 when not positive
  std::string url;      // navigated to at once; empty means about:blank
};

class PageView {
 public:
  using Clock = std::chrono::steady_clock;

  static base::Result<std::unique_ptr<PageView>> create(WebKitWebContext* context,
                                                        const ViewOptions& options);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Runs a script in the main frame's page world without waiting for it. Ignored once the web
  // process has gone.
  void run_script(const std::string& code);

  // Whether the main frame is loading: until WebKit says its load has finished and the page's
  // own load event has fired (WebKit reports the first while an inline module script may still
  // be waiting to run). False once the web process has gone.
  bool is_loading() const { return load_.loading() && !terminated_; }
  bool terminated() const { return terminated_; }

  // Why the web process went, once: the first call after it went says so, every other gives
  // nothing.
  std::optional<engine_common::RendererEndReason> take_termination() {
    return std::exchange(termination_, {});
  }

  // The console entries that arrived since the last call, oldest first.
  std::deque<ConsoleEntry> take_console() { return std::exchange(console_, {}); }

  // The newest frame, when there is one, and frame-complete back to WebKit when its turn has
  // come. A frame is kept as the shared buffer itself, not painted inside the backend's export
  // callback: painting writes a whole frame to a pipe that may block, which inside the callback
  // would hold up everything else WebKit dispatches in that pass. Keeping it costs no copy.
  std::unique_ptr<ExportedFrame> take_frame(Clock::time_point now);

  // While hidden the view hands out no frame and gives WebKit no frame-complete: WebKit renders
  // no further than the frame it waits with, and everything else (scripts, console, loading)
  // goes on. Shown again, that frame is the next one out.
  void set_hidden(bool hidden) { hidden_ = hidden; }

  // Ends the view's web process now, whatever its page is doing: a page in a busy loop never
  // reads the request to close. Nothing of the page is reported after it.
  void end_web_process();

  // The same for a page that is to go on: its end is reported (ended_by_request) as any other.
  void terminate_web_process();

  // Whether the page's web process stopped answering (false) or answers again (true), once each;
  // asks it a small question when one is due. Nothing once the web process has gone.
  std::optional<bool> take_answering(Clock::time_point now);

  // Buffers that came in a format or size this view does not paint, dropped unseen.
  uint64_t faulty_buffers() const { return faulty_buffers_; }

 private:
  explicit PageView(const ViewOptions& options);

  struct ExportSink;
  static void on_export_shm_buffer(void* data, wpe_fdo_shm_exported_buffer* buffer);
  static void destroy_sink(gpointer sink);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_console_posted(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_load_event(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                            gpointer self);
  struct ReadyStateQuestion;
  static void on_ready_state(GObject* view, GAsyncResult* result, gpointer data);
  static void on_answer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  void accept_buffer(wpe_fdo_shm_exported_buffer* buffer);

  ViewOptions options_;
  PaintPacer pacer_;
  wpe_view_backend_exportable_fdo* exportable_ = nullptr;  // owned by the web view's backend
  ExportSink* sink_ = nullptr;  // the same owner's; outlives this view if WebKit keeps the backend
  WebKitUserContentManager* content_ = nullptr;  // one reference
  WebKitWebView* view_ = nullptr;                // one reference
  std::unique_ptr<ExportedFrame> held_;
  std::deque<ConsoleEntry> console_;
  LoadState load_;
  engine_common::AnswerWatch answers_;
  GCancellable* pending_ = nullptr;  // cancels this view's outstanding questions to the page
  bool terminated_ = false;
  bool hidden_ = false;
  std::optional<engine_common::RendererEndReason> termination_;  // not yet handed out
  uint64_t faulty_buffers_ = 0;
};

}  // namespace qv::webkit
