// The engine API's process-level functions over the WebKit facade: initialise (WebKit's context
// under the profile), create the windowless browser, pump, shut down. A frame reads straight
// through: the backend's shared-memory export -> PageView -> WebKitEngine::pump() -> here -> the
// render handler's on_paint, from the shared buffer itself. Every embedder callback runs inside
// cef_do_message_loop_work, on the thread that calls it, as CEF does without its own loop. One
// engine per process, as with CEF: the state below is what the global functions share; the
// objects reach the engine only through the handle they hold.
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "common/api_version.h"
#include "common/browser_objects.h"
#include "common/cef_exports.h"
#include "common/cef_text.h"
#include "common/command_line.h"
#include "common/settings.h"
#include "core/process_environment.h"
#include "core/webkit_engine.h"
#include "engine/ref_counting.h"

namespace qv::webkit {
namespace {

using engine::release;
using engine_common::BrowserObject;

using Clock = std::chrono::steady_clock;

constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
constexpr cef_rect_t kFallbackView{0, 0, 800, 600};

// The facade as the browser objects see it.
class EnginePages final : public engine_common::PageHost {
 public:
  explicit EnginePages(WebKitEngine& engine) : engine_(engine) {}
  bool is_loading(int page_id) override {
    PageView* view = engine_.view(page_id);
    return view != nullptr && view->is_loading();
  }
  // The script's URL and line only label it in a debugger, which WebKit's call has no room
  // for; the main frame's page world is where it runs.
  void execute_script(int page_id, std::string_view code, std::string_view /*script_url*/,
                      int /*start_line*/) override {
    if (PageView* view = engine_.view(page_id)) view->run_script(std::string(code));
  }
  void close_page(int page_id) override { engine_.close_view(page_id); }
  void set_hidden(int page_id, bool hidden) override {
    if (PageView* view = engine_.view(page_id)) view->set_hidden(hidden);
  }

 private:
  WebKitEngine& engine_;
};

struct EngineState {
  qv::engine_common::ApiVersion api;
  cef_app_t* app = nullptr;  // the reference cef_initialize was given, kept until shutdown
  std::unique_ptr<WebKitEngine> engine;
  std::unique_ptr<EnginePages> pages;
  std::shared_ptr<engine_common::EngineHandle> handle;  // what the objects hold
  engine_common::BrowserSet browsers;
  bool pumping = false;
  // WebKit binds its main loop to the first engine's context for the life of the process, so, as
  // with CEF, an engine that has shut down cannot start again.
  bool started_once = false;
  // An engine shut down from inside a callback finishes its shutdown once its pump is over,
  // because the frames that pump handed out are its views' buffers.
  std::unique_ptr<WebKitEngine> retired;
};

EngineState& state() {
  static EngineState instance;
  return instance;
}

// WebKit tells a crash from running out of memory, not a kill from a crash.
cef_termination_status_t termination_status(PageView::Termination why) {
  switch (why) {
    case PageView::Termination::exceeded_memory_limit:
      return TS_PROCESS_OOM;
    case PageView::Termination::ended_by_request:
      return TS_PROCESS_WAS_KILLED;
    case PageView::Termination::crashed:
      break;
  }
  return TS_PROCESS_CRASHED;
}

// Hands out what one pump produced: console entries, then frames, then renderers that ended,
// then the browsers whose views closed. A callback may close any browser; the engine then hands
// out nothing more of it.
void deliver(EngineState& s, PumpOutput& out) {
  for (const ConsoleDelivery& item : out.console) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.view_id)) {
      engine_common::console_message(browser, static_cast<cef_log_severity_t>(item.entry.level),
                                     item.entry.text, item.entry.source, item.entry.line);
    }
  }
  for (FrameDelivery& item : out.frames) {
    if (!s.engine) return;
    BrowserObject* browser = s.browsers.find(item.view_id);
    const void* pixels = item.frame->pixels();
    // Painted from the shared buffer itself; the buffer goes back to WebKit right after.
    if (browser != nullptr && pixels != nullptr) {
      engine_common::paint(browser, static_cast<const uint8_t*>(pixels), item.frame->width(),
                           item.frame->height());
    }
    item.frame.reset();
  }
  for (const RendererEndDelivery& item : out.renderer_ends) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.view_id)) {
      engine_common::renderer_ended(browser, termination_status(item.why), 0, "");
    }
  }
  for (int view_id : out.closed) s.browsers.finish(view_id);
}

}  // namespace
}  // namespace qv::webkit

using namespace qv::webkit;

extern "C" {

QV_CEF_EXPORT const char* cef_api_hash(int version, int entry) {
  return state().api.hash(version, entry, "qv-engine-webkit-wpe-fdo-shm", "qv-engine-webkit");
}

QV_CEF_EXPORT int cef_api_version() {
  return state().api.version();
}

QV_CEF_EXPORT int cef_execute_process(const cef_main_args_t* /*args*/, cef_app_t* application,
                                      void* /*windows_sandbox_info*/) {
  // WebKit starts its auxiliary processes from its own binaries, never from the embedder's
  // executable, so every process that asks is the browser process.
  release(application);
  return -1;
}

QV_CEF_EXPORT int cef_initialize(const cef_main_args_t* /*args*/, const cef_settings_t* settings,
                                 cef_app_t* application, void* /*windows_sandbox_info*/) {
  EngineState& s = state();
  const auto read = qv::engine_common::read_settings(settings);
  if (s.engine || s.started_once || !read) {
    release(application);
    return 0;
  }
  // The app is asked for its switches as CEF would ask, but they are Chromium's switches:
  // WebKit has no command line to take them, so they (and the process's own arguments) are read
  // and left unused. no_sandbox needs nothing either: WebKit's sandbox is off unless asked for.
  (void)qv::engine_common::app_switches(application);
  const auto hook = child_hook_path();
  if (!hook) {
    release(application);
    return 0;
  }
  EngineOptions options;
  options.profile_dir = read->profile_dir;
  options.child_hook = *hook;
  auto engine = WebKitEngine::start(options);
  if (!engine) {
    release(application);
    return 0;
  }
  s.started_once = true;
  s.engine = std::move(*engine);
  s.pages = std::make_unique<EnginePages>(*s.engine);
  s.handle = std::make_shared<qv::engine_common::EngineHandle>();
  s.handle->pages = s.pages.get();
  s.app = application;  // CEF keeps the app until shutdown
  return 1;
}

QV_CEF_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* /*window_info*/, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context) {
  EngineState& s = state();
  return qv::engine_common::create_browser(
      s.handle, s.browsers, client, url, settings, extra_info, request_context, kFallbackView,
      [&s](const qv::engine_common::PageRequest& request) -> std::optional<int> {
        // The background is transparent whatever the settings
        // say: the embedder composites the frames.
        ViewOptions options;
        options.width = request.width;
        options.height = request.height;
        options.frame_rate = request.frame_rate;
        options.url = request.url;
        auto id = s.engine->open_view(options);
        return id ? std::optional<int>(*id) : std::nullopt;
      });
}

QV_CEF_EXPORT void cef_do_message_loop_work() {
  EngineState& s = state();
  if (!s.engine || s.pumping) return;
  s.pumping = true;
  {
    PumpOutput out = s.engine->pump(Clock::now());
    deliver(s, out);
  }
  s.pumping = false;
  if (s.retired) s.retired->shutdown(kCloseGrace);
  s.retired.reset();
}

QV_CEF_EXPORT void cef_shutdown() {
  EngineState& s = state();
  if (s.handle) s.handle->pages = nullptr;  // objects that outlive the engine read it as gone
  s.handle.reset();
  if (s.pumping) {
    s.retired = std::move(s.engine);
  } else if (s.engine) {
    s.engine->shutdown(kCloseGrace);
  }
  s.browsers.finish_all();
  s.pages.reset();
  s.engine.reset();
  release(std::exchange(s.app, nullptr));
}

}  // extern "C"
