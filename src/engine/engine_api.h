// The one table of the engine's global functions, resolved once from the engine library at the
// very start of the process and never changed afterwards. Every call the program makes into the
// engine goes through this table or through the engine's own reference-counted structures.
// Set it with install_engine_api before any other thread starts; read it from anywhere.
#pragma once

#include "capi/cef_capi.h"

namespace qv::engine {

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
};

// Installs the table for the rest of the process.
void install_engine_api(const EngineApi& api);

// The installed table.
const EngineApi& engine_api();

}  // namespace qv::engine
