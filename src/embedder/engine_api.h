// The table of the engine's global functions, resolved once from the engine library at the very
// start of the process (host/engine_loader.h) and handed by reference to whoever calls into the
// engine: start-up, the main loop, the handlers and commands that convert strings. Every call the
// program makes into the engine goes through it or through the engine's own reference-counted
// structures. Read-only once loaded; any thread.
#pragma once

#include "capi/cef_capi.h"

namespace qv::embedder {

struct EngineApi {
  cef_api_hash_fn api_hash = nullptr;
  cef_execute_process_fn execute_process = nullptr;
  cef_initialize_fn initialize = nullptr;
  cef_shutdown_fn shutdown = nullptr;
  cef_do_message_loop_work_fn do_message_loop_work = nullptr;
  cef_browser_host_create_browser_sync_fn create_browser_sync = nullptr;
  cef_string_utf8_to_utf16_fn string_utf8_to_utf16 = nullptr;
  cef_string_utf16_to_utf8_fn string_utf16_to_utf8 = nullptr;
  cef_string_utf16_clear_fn string_utf16_clear = nullptr;
  cef_string_utf8_clear_fn string_utf8_clear = nullptr;
  qv_start_failure_fn start_failure = nullptr;  // optional: our engines' reason for a failed start
};

}  // namespace qv::embedder
