// The engine API's process-level functions as an engine library exports them: each is the
// shell's (engine_shell.h). A library that records what its embedder hands over (the test
// engine) exports its own in their place, over the same shell.
#include "common/cef_exports.h"
#include "common/engine_shell.h"

namespace shell = qv::engine_common::shell;

extern "C" {

QV_CEF_EXPORT const char* cef_api_hash(int version, int entry) {
  return shell::api_hash(version, entry);
}

QV_CEF_EXPORT int cef_api_version() {
  return shell::api_version();
}

QV_CEF_EXPORT int cef_execute_process(const cef_main_args_t* args, cef_app_t* application,
                                      void* /*windows_sandbox_info*/) {
  return shell::execute_process(args, application);
}

QV_CEF_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                                 cef_app_t* application, void* /*windows_sandbox_info*/) {
  return shell::initialize(args, settings, application);
}

QV_CEF_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* window_info, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context) {
  return shell::create_browser(window_info, client, url, settings, extra_info, request_context);
}

QV_CEF_EXPORT const char* qv_start_failure() {
  return shell::start_failure();
}

QV_CEF_EXPORT void cef_do_message_loop_work() {
  shell::do_message_loop_work();
}

QV_CEF_EXPORT void cef_shutdown() {
  shell::shutdown();
}

}  // extern "C"
