#include "host/entry.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "base/thread_spawn.h"
#include "base/utf8_text.h"
#include "control/command_channel.h"
#include "control/command_reader.h"
#include "engine/engine_api.h"
#include "engine/engine_startup.h"
#include "engine/frame_writer.h"
#include "engine/host_handlers.h"
#include "engine/ref_counting.h"
#include "engine/stderr_writer.h"
#include "host/host_app.h"
#include "host/host_settings.h"
#include "host/main_loop.h"
#include "host/profile_dir.h"
#include "ograf/ograf_host.h"

namespace qv::host {

void fail_start_up(std::string_view line) {
  engine::write_stderr(line);
  _exit(1);
}

int run_process(int argc, const char* const* argv) {
  const EngineArgs args(argc, argv);
  const engine::EngineApi& api = engine::engine_api();
  api.api_hash(kCefApiVersion, 0);
  cef_app_t* app = HostApp::create();

  engine::add_ref(app);
  const int role = api.execute_process(args.main_args(), app, nullptr);
  // A sub-process of the engine: its result is the exit status, and nothing is cleaned up.
  if (role >= 0) _exit(role);

  return run_host(args, app);
}

int run_host(const EngineArgs& args, cef_app_t* app) {
  HostSettings settings = read_host_settings();
  base::Result<std::optional<std::string>> page =
      ograf::start_ograf_host(settings.width, settings.height, settings.fps, &engine::write_stderr);
  // Nothing else has started yet that would need an orderly end.
  if (!page.ok()) fail_start_up(base::spawn_failure_line(page.status()));
  if (page->has_value()) settings.url = std::move(**page);

  sweep_stale_profiles();
  const std::string profile_dir = profile_dir_path();

  const engine::EngineSettings engine_settings(base::to_lossy_utf8(profile_dir));
  if (!engine::initialize_engine(args.main_args(), engine_settings, app)) {
    fail_start_up("qv-html-host: CEF failed to initialise\n");
  }

  std::shared_ptr<engine::FrameWriter> writer = engine::FrameWriter::create(STDOUT_FILENO);
  cef_render_handler_t* render_handler =
      engine::HostRenderHandler::create(writer, settings.width, settings.height);
  cef_display_handler_t* display_handler = engine::HostDisplayHandler::create();
  cef_client_t* client = engine::HostClient::create(render_handler, display_handler);

  cef_browser_t* browser = engine::create_host_browser(client, settings.fps, settings.url);
  if (browser == nullptr) fail_start_up("qv-html-host: could not create browser\n");

  auto [sender, receiver] = control::make_command_channel();
  if (base::Status started = control::start_command_reader(std::move(sender), STDIN_FILENO);
      !started.ok()) {
    fail_start_up(base::spawn_failure_line(started));
  }

  run_main_loop(browser, receiver, *writer);
  shut_down(browser, profile_dir);

  // The engine is down: only now do the program's own references go.
  { auto discarded = std::move(receiver); }
  engine::release(browser);
  engine::release(client);
  writer.reset();
  engine::release(app);
  return 0;
}

}  // namespace qv::host
