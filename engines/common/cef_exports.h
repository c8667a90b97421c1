// The engine C API's global functions as an engine library exports them, declared once so that
// every engine's definitions are checked against the same prototypes. Only these leave an engine
// library (QV_CEF_EXPORT); everything else in it is hidden. The string functions are defined in
// qv_engine_common, the process and browser functions once in the shell (engine_shell.cpp).
#pragma once

#include "capi/cef_capi.h"

#define QV_CEF_EXPORT __attribute__((visibility("default")))

extern "C" {

QV_CEF_EXPORT const char* cef_api_hash(int version, int entry);
QV_CEF_EXPORT int cef_api_version();
QV_CEF_EXPORT int cef_execute_process(const cef_main_args_t* args, cef_app_t* application,
                                      void* windows_sandbox_info);
QV_CEF_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                                 cef_app_t* application, void* windows_sandbox_info);
QV_CEF_EXPORT void cef_shutdown();
QV_CEF_EXPORT void cef_do_message_loop_work();
QV_CEF_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* window_info, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context);

QV_CEF_EXPORT int cef_string_utf8_to_utf16(const char* src, size_t src_len,
                                           cef_string_utf16_t* output);
QV_CEF_EXPORT int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len,
                                           cef_string_utf8_t* output);
QV_CEF_EXPORT int cef_string_utf16_set(const char16_t* src, size_t src_len,
                                       cef_string_utf16_t* output, int copy);
QV_CEF_EXPORT int cef_string_utf8_set(const char* src, size_t src_len, cef_string_utf8_t* output,
                                      int copy);
QV_CEF_EXPORT void cef_string_utf16_clear(cef_string_utf16_t* str);
QV_CEF_EXPORT void cef_string_utf8_clear(cef_string_utf8_t* str);
QV_CEF_EXPORT cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc();
QV_CEF_EXPORT void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str);

QV_CEF_EXPORT cef_string_list_t cef_string_list_alloc();
QV_CEF_EXPORT size_t cef_string_list_size(cef_string_list_t list);
QV_CEF_EXPORT int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value);
QV_CEF_EXPORT void cef_string_list_append(cef_string_list_t list, const cef_string_t* value);
QV_CEF_EXPORT void cef_string_list_clear(cef_string_list_t list);
QV_CEF_EXPORT void cef_string_list_free(cef_string_list_t list);
QV_CEF_EXPORT cef_string_list_t cef_string_list_copy(cef_string_list_t list);

}  // extern "C"
