#include "host/entry.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "base/thread_spawn.h"
#include "capi/ref_counting.h"
#include "capi/windowless_frame_rate.h"
#include "control/command_channel.h"
#include "control/command_reader.h"
#include "embedder/engine_startup.h"
#include "embedder/frame_writer.h"
#include "embedder/host_handlers.h"
#include "embedder/stderr_writer.h"
#include "host/host_app.h"
#include "host/host_settings.h"
#include "host/main_loop.h"
#include "host/profile_dir.h"
#include "host/stop_signals.h"
#include "ograf/ograf_host.h"

namespace qv::host {

void fail_start_up(std::string_view line) {
  embedder::write_stderr(line);
  _exit(1);
}

int run_process(const embedder::EngineApi& api, int argc, const char* const* argv) {
  const EngineArgs args(argc, argv);
  api.api_hash(kCefApiVersion, 0);
  cef_app_t* app = HostApp::create(api);

  capi::add_ref(app);
  const int role = api.execute_process(args.main_args(), app, nullptr);
  // A sub-process of the engine: its result is the exit status, and nothing is cleaned up.
  if (role >= 0) _exit(role);

  return run_host(api, args, app);
}

int run_host(const embedder::EngineApi& api, const EngineArgs& args, cef_app_t* app) {
  catch_stop_signals();
  HostSettings settings = read_host_settings();
  base::Result<std::optional<std::string>> page = ograf::start_ograf_host(
      settings.width, settings.height, capi::windowless_frame_rate_in_use(settings.fps),
      &embedder::write_stderr);
  // Nothing else has started yet that would need an orderly end.
  if (!page.ok()) fail_start_up(base::spawn_failure_line(page.status()));
  if (page->has_value()) settings.url = std::move(**page);

  sweep_stale_profiles();
  base::Result<std::string> made = make_profile_dir(profile_dir_path());
  if (!made.ok()) {
    fail_start_up("qv-html-host: profile directory unavailable: " + made.status().reason() + "\n");
  }
  const std::string profile_dir = std::move(*made);

  const embedder::EmbedderSettings engine_settings(api, profile_dir);
  if (!embedder::initialize_engine(api, args.main_args(), engine_settings, app).ok()) {
    // The line a parent matches stays first; the engine's reason, when it gives one, follows.
    std::string lines = "qv-html-host: CEF failed to initialise\n";
    const char* reason = api.start_failure != nullptr ? api.start_failure() : nullptr;
    if (reason != nullptr && *reason != '\0') {
      lines += "qv-html-host: " + embedder::on_one_line(reason) + "\n";
    }
    fail_start_up(lines);
  }

  std::shared_ptr<embedder::FrameWriter> writer = embedder::FrameWriter::create(STDOUT_FILENO);
  if (!writer->thread_status().ok()) {
    fail_start_up(base::spawn_failure_line(writer->thread_status()));
  }
  cef_render_handler_t* render_handler =
      embedder::HostRenderHandler::create(writer, settings.width, settings.height);
  cef_display_handler_t* display_handler = embedder::HostDisplayHandler::create(api);
  auto renderer_end = std::make_shared<embedder::RendererEnd>();
  cef_request_handler_t* request_handler = embedder::HostRequestHandler::create(api, renderer_end);
  cef_client_t* client =
      embedder::HostClient::create(render_handler, display_handler, request_handler);

  cef_browser_t* browser = embedder::create_host_browser(api, client, settings.fps, settings.url);
  if (browser == nullptr) fail_start_up("qv-html-host: could not create browser\n");

  auto [sender, receiver] = control::make_command_channel();
  if (base::Status started = control::start_command_reader(std::move(sender), STDIN_FILENO);
      !started.ok()) {
    fail_start_up(base::spawn_failure_line(started));
  }

  const LoopEnd end = run_main_loop(api, browser, receiver, *writer, *renderer_end,
                                    {.stop_requested = &stop_signalled});
  // A page whose renderer has gone shows nothing and runs no command again: the parent must not
  // take it for a still page.
  if (end == LoopEnd::renderer_ended) embedder::write_stderr(renderer_end->line());
  shut_down(api, browser, profile_dir);
  // Every record painted so far goes out before the host judges its output: a write that fails
  // now has lost frames as surely as one that failed earlier.
  writer->wait_until_written();
  // The engine has shut down; what it lent is still its to free.
  give_back_finished_loans(*writer);
  // A reader that went away is the parent's way of ending the host; any other failed write
  // means frames were lost, which the parent must hear of.
  const base::Status output = writer->write_status();
  const bool output_failed = !output.ok() && output.error_number() != EPIPE;
  if (output_failed) embedder::write_stderr("qv-html-host: " + output.reason() + "\n");

  // The engine is down: only now do the program's own references go.
  { auto discarded = std::move(receiver); }
  capi::release(browser);
  capi::release(client);
  writer.reset();
  capi::release(app);
  // Console lines still queued go out, unless the parent has stopped reading them.
  embedder::flush_stderr(std::chrono::seconds(1));
  return end == LoopEnd::renderer_ended || output_failed ? 1 : 0;
}

}  // namespace qv::host
