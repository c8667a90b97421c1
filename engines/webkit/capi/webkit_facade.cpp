// The WebKit engine behind the shared C API shell (common/engine_shell.h): WebKit's context under
// the profile for cef_initialize, and the facade over WebKitEngine, which keeps its views to
// itself. A frame reads straight through: the backend's shared-memory export -> PageView ->
// WebKitEngine::pump() -> the shell -> the render handler, from the shared buffer itself, which
// goes back to WebKit right after the paint.
#include <unistd.h>
#include <chrono>
#include <memory>
#include <utility>

#include "common/command_line.h"
#include "common/engine_shell.h"
#include "core/process_environment.h"
#include "core/webkit_engine.h"

namespace qv::webkit {
namespace {

using engine_common::EngineFacade;
using engine_common::EnginePump;

class WebKitFacade final : public EngineFacade {
 public:
  explicit WebKitFacade(std::unique_ptr<WebKitEngine> engine) : engine_(std::move(engine)) {}

  bool is_loading(int page_id) override {
    PageView* view = engine_->page(page_id);
    return view != nullptr && view->is_loading();
  }
  // The script's URL and line only label it in a debugger, which WebKit's call has no room
  // for; the main frame's page world is where it runs.
  void execute_script(int page_id, std::string_view code, std::string_view /*script_url*/,
                      int /*start_line*/) override {
    if (PageView* view = engine_->page(page_id)) view->run_script(std::string(code));
  }
  void close_page(int page_id) override { engine_->close_page(page_id); }
  void set_hidden(int page_id, bool hidden) override {
    if (PageView* view = engine_->page(page_id)) view->set_hidden(hidden);
  }
  void end_renderer(int page_id) override {
    if (PageView* view = engine_->page(page_id)) view->terminate_web_process();
  }

  // The background is transparent whatever the settings say: the embedder composites the
  // frames.
  std::optional<int> open_page(const engine_common::PageRequest& request) override {
    ViewOptions options;
    options.width = request.width;
    options.height = request.height;
    options.frame_rate = request.frame_rate;
    options.url = request.url;
    auto id = engine_->open_page(options);
    return id ? std::optional<int>(*id) : std::nullopt;
  }

  EnginePump& pump(Clock::time_point now) override { return engine_->pump(now); }

  void shutdown(std::chrono::milliseconds grace) override { engine_->shutdown(grace); }

 private:
  std::unique_ptr<WebKitEngine> engine_;
};

base::Result<std::unique_ptr<EngineFacade>> start(const cef_main_args_t* /*args*/,
                                                  const engine_common::EngineSettings& settings,
                                                  cef_app_t* app) {
  // The app is asked for its switches as CEF would ask, but they are Chromium's switches:
  // WebKit has no command line to take them, so they (and the process's own arguments) are read
  // and left unused. no_sandbox is not followed: WebKit's web process runs in its own sandbox
  // wherever the system allows it (see core/sandbox.h).
  (void)engine_common::app_switches(app);
  const auto hook = child_hook_path();
  if (!hook) return base::Status::failure("WebKit cannot start: " + hook.status().reason());
  EngineOptions options;
  options.profile_dir = settings.profile_dir;
  options.child_hook = *hook;
  auto engine = WebKitEngine::start(options);
  if (!engine) return base::Status::failure("WebKit cannot start: " + engine.status().reason());
  return std::unique_ptr<EngineFacade>(std::make_unique<WebKitFacade>(std::move(*engine)));
}

}  // namespace
}  // namespace qv::webkit

// WebKit binds its main loop to the first engine's context for the life of the process, so, as
// with CEF, an engine that has shut down cannot start again.
const qv::engine_common::EngineProfile& qv::engine_common::engine_profile() {
  static const EngineProfile profile{.api_hash = "qv-engine-webkit-wpe-fdo-shm",
                                     .commit = "qv-engine-webkit",
                                     .start = &qv::webkit::start,
                                     .restartable = false};
  return profile;
}
