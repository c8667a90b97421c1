#include "common/engine_shell.h"

#include <utility>

#include "capi/ref_counting.h"
#include "common/api_version.h"

namespace qv::engine_common {
namespace {

using capi::release;

constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
constexpr cef_rect_t kFallbackView{0, 0, 800, 600};

struct ShellState {
  ApiVersion api;
  cef_app_t* app = nullptr;  // the reference cef_initialize was given, kept until shutdown
  std::unique_ptr<EngineFacade> engine;
  std::shared_ptr<EngineHandle> handle;  // what the objects hold
  BrowserSet browsers;
  bool pumping = false;
  bool started_once = false;
  std::string start_failure;  // why the last cef_initialize gave 0; empty when it did not
  // An engine shut down from inside a callback shuts down once its pump is over: what that pump
  // handed out (frames among it) is still its own until then.
  std::unique_ptr<EngineFacade> retired;
};

ShellState& state() {
  static ShellState instance;
  return instance;
}

// A frame lent to the embedder until it is written: no copy on either side. It goes back to its
// engine, or, when the engine has shut down meanwhile, just goes.
struct FrameLoan {
  qv_buffer_loan_t loan{};  // first: the embedder's pointer is this object's
  int page_id = 0;
  std::unique_ptr<PageFrame> frame;

  // Null when lent; the frame back when the embedder does not take lent paints.
  static std::unique_ptr<PageFrame> lend(BrowserObject* browser, int page_id,
                                         std::unique_ptr<PageFrame> frame) {
    auto* l = new FrameLoan;
    l->loan.give_back = &FrameLoan::give_back;
    l->page_id = page_id;
    PageFrame& f = *frame;
    l->frame = std::move(frame);
    if (paint_lent(browser, f.bgra(), f.width(), f.height(), &l->loan)) return nullptr;
    std::unique_ptr<PageFrame> back = std::move(l->frame);
    delete l;
    return back;
  }

  static void give_back(qv_buffer_loan_t* self) {
    std::unique_ptr<FrameLoan> l(reinterpret_cast<FrameLoan*>(self));
    if (state().engine) state().engine->frame_done(l->page_id, std::move(l->frame));
  }
};

// The engine API's word for how a renderer ended.
cef_termination_status_t termination_status(RendererEndReason reason) {
  switch (reason) {
    case RendererEndReason::killed:
      return TS_PROCESS_WAS_KILLED;
    case RendererEndReason::crashed:
      return TS_PROCESS_CRASHED;
    case RendererEndReason::out_of_memory:
      return TS_PROCESS_OOM;
    case RendererEndReason::launch_failed:
      return TS_LAUNCH_FAILED;
    case RendererEndReason::integrity_failure:
      return TS_INTEGRITY_FAILURE;
    case RendererEndReason::abnormal:
      break;
  }
  return TS_ABNORMAL_TERMINATION;
}

// Hands out what one pump produced: console entries, then frames, then the renderers that
// stopped or went on answering, then the renderers that ended, then the browsers whose pages
// closed. A callback may close any browser, or shut the
// engine down; nothing more is then handed out of it.
void deliver(ShellState& s, EnginePump& out) {
  for (const PageConsole& item : out.console) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.page_id)) {
      const ConsoleEntry& entry = item.entry;
      // The levels are numbered as the engine API's severities.
      console_message(browser, static_cast<cef_log_severity_t>(entry.level), entry.text,
                      entry.source, entry.line);
    }
  }
  for (EnginePump::Frame& item : out.frames) {
    if (!s.engine) return;
    BrowserObject* browser = s.browsers.find(item.page_id);
    if (browser != nullptr && item.frame->bgra() != nullptr) {
      if (item.frame->lendable())
        item.frame = FrameLoan::lend(browser, item.page_id, std::move(item.frame));
      if (item.frame) {
        paint(browser, item.frame->bgra(), item.frame->width(), item.frame->height());
      }
    }
    if (s.engine && item.frame) s.engine->frame_done(item.page_id, std::move(item.frame));
  }
  for (const PageAnswering& item : out.answering) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.page_id)) {
      renderer_answering(browser, item.answering);
    }
  }
  for (const EnginePump::RendererEnd& item : out.renderer_ends) {
    if (!s.engine) return;
    if (BrowserObject* browser = s.browsers.find(item.page_id)) {
      renderer_ended(browser, termination_status(item.reason), 0, item.detail);
    }
  }
  for (int page_id : out.closed) s.browsers.finish(page_id);
}

}  // namespace

namespace shell {

const char* api_hash(int version, int entry) {
  const EngineProfile& profile = engine_profile();
  return state().api.hash(version, entry, profile.api_hash, profile.commit);
}

int api_version() {
  return state().api.version();
}

int execute_process(const cef_main_args_t* /*args*/, cef_app_t* application) {
  // Our engines start their processes from their own binaries, never from the embedder's
  // executable, so every process that asks is the browser process.
  release(application);
  return -1;
}

int initialize(const cef_main_args_t* args, const cef_settings_t* settings,
               cef_app_t* application) {
  ShellState& s = state();
  const EngineProfile& profile = engine_profile();
  const auto read = read_settings(settings);
  s.start_failure.clear();
  const auto refuse = [&](std::string why) {
    s.start_failure = std::move(why);
    release(application);
    return 0;
  };
  if (s.engine) return refuse("the engine is running already");
  if (s.started_once && !profile.restartable) {
    return refuse("this engine cannot start again in the same process");
  }
  if (!read) return refuse("the settings structure is too small");
  qv::base::Result<std::unique_ptr<EngineFacade>> engine = profile.start(args, *read, application);
  if (!engine.ok()) return refuse(engine.status().reason());
  if (!*engine) return refuse("the engine did not start");
  s.started_once = true;
  s.engine = std::move(*engine);
  s.handle = std::make_shared<EngineHandle>();
  s.handle->pages = s.engine.get();
  s.app = application;  // CEF keeps the app until shutdown
  return 1;
}

cef_browser_t* create_browser(const cef_window_info_t* /*window_info*/, cef_client_t* client,
                              const cef_string_t* url, const cef_browser_settings_t* settings,
                              void* extra_info, void* request_context) {
  ShellState& s = state();
  return engine_common::create_browser(s.handle, s.browsers, client, url, settings, extra_info,
                                       request_context, kFallbackView,
                                       [&s](const PageRequest& request) -> std::optional<int> {
                                         return s.engine->open_page(request);
                                       });
}

const char* start_failure() {
  const std::string& why = state().start_failure;
  return why.empty() ? nullptr : why.c_str();
}

void do_message_loop_work() {
  ShellState& s = state();
  if (!s.engine || s.pumping) return;
  s.pumping = true;
  deliver(s, s.engine->pump(EngineFacade::Clock::now()));
  s.pumping = false;
  if (s.retired) s.retired->shutdown(kCloseGrace);
  s.retired.reset();
}

bool pumping() {
  return state().pumping;
}

void shutdown() {
  ShellState& s = state();
  if (s.handle) s.handle->pages = nullptr;  // objects that outlive the engine read it as gone
  s.handle.reset();
  if (s.pumping) {
    s.retired = std::move(s.engine);
  } else if (s.engine) {
    s.engine->shutdown(kCloseGrace);
  }
  s.browsers.finish_all();
  s.engine.reset();
  release(std::exchange(s.app, nullptr));
}

}  // namespace shell
}  // namespace qv::engine_common
