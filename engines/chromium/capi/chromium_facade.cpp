// The Chromium engine behind the shared C API shell (common/engine_shell.h): launching the
// headless shell for cef_initialize, and the facade over ChromiumEngine. A frame reads straight
// through: DevTools event -> page -> ChromiumEngine::pump() -> the shell -> the render handler,
// lent from the decoded buffer itself. The engine fills the shell's pump itself.
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <utility>

#include "common/command_line.h"
#include "common/engine_shell.h"
#include "core/chromium_binary.h"
#include "core/chromium_engine.h"
#include "core/chromium_sandbox.h"

namespace qv::chromium {
namespace {

using engine_common::EngineFacade;
using engine_common::EnginePump;

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCreateTimeout = std::chrono::seconds(30);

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

class ChromiumFacade final : public EngineFacade {
 public:
  explicit ChromiumFacade(std::unique_ptr<ChromiumEngine> engine) : engine_(std::move(engine)) {}

  bool is_loading(int page_id) override { return engine_->is_loading(page_id); }
  void execute_script(int page_id, std::string_view code, std::string_view script_url,
                      int start_line) override {
    engine_->execute_script(page_id, code, script_url, start_line);
  }
  void close_page(int page_id) override { engine_->close_page(page_id); }
  void set_hidden(int page_id, bool hidden) override { engine_->set_hidden(page_id, hidden); }
  void end_renderer(int page_id) override { engine_->end_renderer(page_id); }

  std::optional<int> open_page(const engine_common::PageRequest& request) override {
    PageOptions options;
    options.width = request.width;
    options.height = request.height;
    options.frame_rate = request.frame_rate;
    options.background_argb = request.background_argb;
    options.url = request.url;
    auto id = engine_->open_page(options, kCreateTimeout);
    return id ? std::optional<int>(*id) : std::nullopt;
  }

  EnginePump& pump(Clock::time_point now) override { return engine_->pump(now); }

  void frame_done(int page_id, std::unique_ptr<engine_common::PageFrame> frame) override {
    engine_->recycle(page_id, std::move(frame));
  }

  void shutdown(std::chrono::milliseconds grace) override { engine_->shutdown(grace); }

 private:
  std::unique_ptr<ChromiumEngine> engine_;
};

base::Result<std::unique_ptr<EngineFacade>> start(const cef_main_args_t* args,
                                                  const engine_common::EngineSettings& settings,
                                                  cef_app_t* app) {
  EngineOptions options;
  options.user_data_dir = settings.profile_dir;
  options.switches = embedder_switches(args, settings, app);
  const auto binary =
      find_chromium_binary(::getenv("QV_HTML_CHROMIUM"), ::getenv("PATH"), &is_executable_file);
  if (!binary) {
    return base::Status::failure("no Chromium headless shell: none at " +
                                 std::string(kDebianHeadlessShell) + " nor " + kHeadlessShellName +
                                 " on PATH (QV_HTML_CHROMIUM names one)");
  }
  options.binary = *binary;
  // The sandbox the embedder asks for wherever it can start; where it cannot (as root, or with
  // neither user namespaces nor the setuid helper) the browser would not start with it at all.
  options.no_sandbox = settings.no_sandbox || !sandbox_can_start(probe_sandbox(*binary));
  auto engine = ChromiumEngine::start(options, kStartTimeout);
  if (!engine) return base::Status::failure("Chromium cannot start: " + engine.status().reason());
  return std::unique_ptr<EngineFacade>(std::make_unique<ChromiumFacade>(std::move(*engine)));
}

}  // namespace
}  // namespace qv::chromium

const qv::engine_common::EngineProfile& qv::engine_common::engine_profile() {
  static const EngineProfile profile{.api_hash = "qv-engine-chromium-devtools-pipe",
                                     .commit = "qv-engine-chromium",
                                     .start = &qv::chromium::start,
                                     .restartable = true};
  return profile;
}
