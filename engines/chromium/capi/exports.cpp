// The engine API's process-level functions over the Chromium facade: initialise (launch the
// headless shell), create the windowless browser, pump, shut down. A frame reads straight
// through: DevTools event -> page -> ChromiumEngine::pump() -> here -> the render handler's
// on_paint. Every embedder callback runs inside cef_do_message_loop_work, on the thread that
// calls it, as CEF does without its own loop. One engine per process, as with CEF: the state
// below is what the global functions share; the objects reach the engine only through the
// handle they hold.
#include <stdlib.h>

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
#include "core/chromium_binary.h"
#include "core/chromium_engine.h"
#include "engine/ref_counting.h"

namespace qv::chromium {
namespace {

using engine::release;
using engine_common::BrowserObject;

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCreateTimeout = std::chrono::seconds(30);
constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
constexpr cef_rect_t kFallbackView{0, 0, 800, 600};

// The facade as the browser objects see it.
class EnginePages final : public engine_common::PageHost {
 public:
  explicit EnginePages(ChromiumEngine& engine) : engine_(engine) {}
  bool is_loading(int page_id) override { return engine_.is_loading(page_id); }
  void execute_script(int page_id, std::string_view code, std::string_view script_url,
                      int start_line) override {
    engine_.execute_script(page_id, code, script_url, start_line);
  }
  void close_page(int page_id) override { engine_.close_page(page_id); }
  void set_hidden(int page_id, bool hidden) override { engine_.set_hidden(page_id, hidden); }

 private:
  ChromiumEngine& engine_;
};

struct EngineState {
  qv::engine_common::ApiVersion api;
  cef_app_t* app = nullptr;  // the reference cef_initialize was given, kept until shutdown
  std::unique_ptr<ChromiumEngine> engine;
  std::unique_ptr<EnginePages> pages;
  std::shared_ptr<engine_common::EngineHandle> handle;  // what the objects hold
  engine_common::BrowserSet browsers;
  bool pumping = false;
  // An engine shut down from inside a callback lives on until its pump has finished, because
  // what that pump handed out belongs to it.
  std::unique_ptr<ChromiumEngine> retired;
};

EngineState& state() {
  static EngineState instance;
  return instance;
}

// The flags the browser gets from the embedder: the app hook's switches, then the process's own.
std::vector<std::string> embedder_switches(const cef_main_args_t* args,
                                           const engine_common::EngineSettings& settings,
                                           cef_app_t* app) {
  std::vector<std::string> switches = engine_common::app_switches(app);
  if (args != nullptr && !settings.command_line_args_disabled) {
    auto own = engine_common::argument_switches(args->argc, args->argv);
    switches.insert(switches.end(), own.begin(), own.end());
  }
  return switches;
}

// The browser's word for how a renderer ended; what it does not say reads as abnormal.
cef_termination_status_t termination_status(std::string_view status) {
  if (status == "killed") return TS_PROCESS_WAS_KILLED;
  if (status == "crashed") return TS_PROCESS_CRASHED;
  if (status == "oom") return TS_PROCESS_OOM;
  if (status == "launch failed") return TS_LAUNCH_FAILED;
  if (status == "integrity failure") return TS_INTEGRITY_FAILURE;
  return TS_ABNORMAL_TERMINATION;
}

// A decoded frame lent to the host until it is written: no copy on either side. It goes back to
// its page's pool, or is freed when the engine has shut down meanwhile.
struct FrameLoan {
  qv_buffer_loan_t loan{};  // first: the host's pointer is this object's
  int page_id = 0;
  std::unique_ptr<DecodedFrame> frame;

  // The frame back when the host does not take lent paints.
  static std::unique_ptr<DecodedFrame> lend(BrowserObject* browser, int page_id,
                                            std::unique_ptr<DecodedFrame> frame) {
    auto* l = new FrameLoan;
    l->loan.give_back = &FrameLoan::give_back;
    l->page_id = page_id;
    const DecodedFrame& f = *frame;
    l->frame = std::move(frame);
    if (engine_common::paint_lent(browser, f.bgra.data(), f.width, f.height, &l->loan)) {
      return nullptr;
    }
    std::unique_ptr<DecodedFrame> back = std::move(l->frame);
    delete l;
    return back;
  }

  static void give_back(qv_buffer_loan_t* self) {
    std::unique_ptr<FrameLoan> l(reinterpret_cast<FrameLoan*>(self));
    if (state().engine) state().engine->recycle(l->page_id, std::move(l->frame));
  }
};

// Hands out what one pump produced: console entries, then frames, then the renderers that
// ended, then the browsers whose pages closed. A callback may close any browser; the engine then
// hands out nothing more of it.
void deliver(EngineState& s, PumpResult& result) {
  for (const PageConsole& item : result.console) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.page_id)) {
      engine_common::console_message(browser, static_cast<cef_log_severity_t>(item.entry.level),
                                     item.entry.text, item.entry.source, item.entry.line);
    }
  }
  for (PageFrame& item : result.frames) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.page_id)) {
      item.frame = FrameLoan::lend(browser, item.page_id, std::move(item.frame));
      if (item.frame) {
        engine_common::paint(browser, item.frame->bgra.data(), item.frame->width,
                             item.frame->height);
      }
    }
    // The engine may have shut down inside the callback.
    if (s.engine && item.frame) s.engine->recycle(item.page_id, std::move(item.frame));
  }
  for (const PageRendererEnd& item : result.renderer_ends) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.page_id)) {
      engine_common::renderer_ended(browser, termination_status(item.end.status), 0,
                                    item.end.detail);
    }
  }
  for (int page_id : result.closed) s.browsers.finish(page_id);
}

}  // namespace
}  // namespace qv::chromium

using namespace qv::chromium;

extern "C" {

QV_CEF_EXPORT const char* cef_api_hash(int version, int entry) {
  return state().api.hash(version, entry, "qv-engine-chromium-devtools-pipe", "qv-engine-chromium");
}

QV_CEF_EXPORT int cef_api_version() {
  return state().api.version();
}

QV_CEF_EXPORT int cef_execute_process(const cef_main_args_t* /*args*/, cef_app_t* application,
                                      void* /*windows_sandbox_info*/) {
  // The browser's sub-processes are its own binary, never the embedder's executable, so every
  // process that asks is the browser process.
  release(application);
  return -1;
}

QV_CEF_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                                 cef_app_t* application, void* /*windows_sandbox_info*/) {
  EngineState& s = state();
  const auto read = qv::engine_common::read_settings(settings);
  if (s.engine || !read) {
    release(application);
    return 0;
  }
  EngineOptions options;
  options.no_sandbox = read->no_sandbox;
  options.user_data_dir = read->profile_dir;
  options.switches = embedder_switches(args, *read, application);
  const auto binary =
      find_chromium_binary(::getenv("QV_HTML_CHROMIUM"), ::getenv("PATH"), &is_executable_file);
  if (!binary) {
    release(application);
    return 0;
  }
  options.binary = *binary;
  auto engine = ChromiumEngine::start(options, kStartTimeout);
  if (!engine) {
    release(application);
    return 0;
  }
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
        PageOptions options;
        options.width = request.width;
        options.height = request.height;
        options.frame_rate = request.frame_rate;
        options.background_argb = request.background_argb;
        options.url = request.url;
        auto id = s.engine->open_page(options, kCreateTimeout);
        return id ? std::optional<int>(*id) : std::nullopt;
      });
}

QV_CEF_EXPORT void cef_do_message_loop_work() {
  EngineState& s = state();
  if (!s.engine || s.pumping) return;
  s.pumping = true;
  deliver(s, s.engine->pump(Clock::now()));
  s.pumping = false;
  s.retired.reset();
}

QV_CEF_EXPORT void cef_shutdown() {
  EngineState& s = state();
  if (s.handle) s.handle->pages = nullptr;  // objects that outlive the engine read it as gone
  s.handle.reset();
  if (s.engine) s.engine->shutdown(kCloseGrace);
  s.browsers.finish_all();
  s.pages.reset();
  if (s.pumping) s.retired = std::move(s.engine);
  s.engine.reset();
  release(std::exchange(s.app, nullptr));
}

}  // extern "C"
