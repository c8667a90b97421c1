// One engine library's C API, written once for every engine: the process-level functions
// (version, hash, execute-process, initialise, create a browser, pump, shut down), the state they
// share, the delivery of what a pump produced into the embedder's handlers, and the rule for a
// shutdown asked for from inside a pump. It works over a small facade (EngineFacade) that each
// engine implements; an engine library compiles this shell (the qv_engine_shell objects) and its
// exports (qv_engine_exports), and defines engine_profile(). One engine per process, as with CEF;
// every function runs on the thread that initialised it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "capi/cef_capi.h"
#include "common/browser_objects.h"
#include "common/engine_pump.h"
#include "common/settings.h"

namespace qv::engine_common {

// What the shell asks of an engine.
class EngineFacade : public PageHost {
 public:
  using Clock = std::chrono::steady_clock;

  // The page for a new browser, or nothing when it cannot be opened.
  virtual std::optional<int> open_page(const PageRequest& request) = 0;
  // Runs what the engine has pending (bounded, never blocking) and hands out what is due. The
  // engine owns what it hands out and refills it at its next pump.
  virtual EnginePump& pump(Clock::time_point now) = 0;
  // A frame from pump() that the embedder is done with: the engine may use it again. Called inside
  // the pump that handed it out for a frame painted and not lent (or not delivered), and outside
  // any pump when a lent frame's loan comes back; never after shutdown (a lent frame then just
  // goes).
  virtual void frame_done(int page_id, std::unique_ptr<PageFrame> frame) {
    (void)page_id;
    frame.reset();
  }
  // Closes every page and ends the engine's processes, waiting up to `grace` for them.
  virtual void shutdown(std::chrono::milliseconds grace) = 0;
};

struct EngineProfile {
  const char* api_hash = "";  // cef_api_hash's answer for the platform and universal entries
  const char* commit = "";    // and for the commit entry
  // The running engine for cef_initialize's arguments, or why it cannot start (said to the
  // embedder through qv_start_failure). The app stays the caller's.
  base::Result<std::unique_ptr<EngineFacade>> (*start)(const cef_main_args_t* args,
                                                       const EngineSettings& settings,
                                                       cef_app_t* app) = nullptr;
  // False when an engine that has shut down cannot start again in the same process.
  bool restartable = true;
};

// Each engine library defines it.
const EngineProfile& engine_profile();

// The engine API's process-level functions over the library's one engine, as its exports call
// them (engine_exports.cpp; the test engine records around them).
namespace shell {
const char* api_hash(int version, int entry);
int api_version();
// Releases the application and answers -1: every process that asks is the browser process.
int execute_process(const cef_main_args_t* args, cef_app_t* application);
int initialize(const cef_main_args_t* args, const cef_settings_t* settings, cef_app_t* application);
cef_browser_t* create_browser(const cef_window_info_t* window_info, cef_client_t* client,
                              const cef_string_t* url, const cef_browser_settings_t* settings,
                              void* extra_info, void* request_context);
// Why the last initialize gave 0 (valid until the next), or null.
const char* start_failure();
void do_message_loop_work();
// Whether do_message_loop_work is running (an embedder's callback is inside a pump).
bool pumping();
void shutdown();
}  // namespace shell

}  // namespace qv::engine_common
