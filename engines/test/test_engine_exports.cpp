// The engine API's process-level functions as the test engine exports them: each records what
// the host handed over, then goes on to the shell every engine ships (common/engine_shell.h) over
// the scripted facade (test_scripted_facade.cpp). Only what a script decides beyond any engine of
// ours is answered here: a subprocess's exit code from cef_execute_process, and an initialise
// result other than 0 or 1. Callbacks into the host run only inside cef_do_message_loop_work (and
// the hook inside cef_execute_process / cef_initialize), on the calling thread, as with CEF.
#include <sys/stat.h>

#include <string>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "common/engine_shell.h"
#include "common/string_convert.h"
#include "test_engine_log.h"
#include "test_engine_objects.h"
#include "test_engine_probes.h"
#include "test_engine_script.h"
#include "test_hooks.h"

#define QV_EXPORT extern "C" QV_CEF_EXPORT

namespace qv::test_engine {
namespace {

namespace shell = engine_common::shell;

std::string utf8(const cef_string_t& s) {
  return engine_common::to_utf8(&s);
}

void check_api_hash(const char* call) {
  if (!state().api_hash_called) record(std::string("error: ") + call + " before cef_api_hash");
}

template <typename T>
int has_one(T* object) {
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
  return base->has_one_ref(base);
}

void record_args(const char* call, const cef_main_args_t* args) {
  record(std::string(call) + " argc=" + std::to_string(args->argc));
  for (int i = 0; i < args->argc; ++i) {
    record(std::string(call) + " arg " + std::to_string(i) + " " + escape(args->argv[i]));
  }
}

void record_settings(const cef_settings_t* s) {
  const auto num = [](const char* name, long long v) {
    record(std::string("settings ") + name + " " + std::to_string(v));
  };
  const auto str = [](const char* name, const cef_string_t& v) {
    record(std::string("settings ") + name + " \"" + escape(utf8(v)) + "\"");
  };
  num("size", static_cast<long long>(s->size));
  num("no_sandbox", s->no_sandbox);
  str("browser_subprocess_path", s->browser_subprocess_path);
  str("framework_dir_path", s->framework_dir_path);
  str("main_bundle_path", s->main_bundle_path);
  num("multi_threaded_message_loop", s->multi_threaded_message_loop);
  num("external_message_pump", s->external_message_pump);
  num("windowless_rendering_enabled", s->windowless_rendering_enabled);
  num("command_line_args_disabled", s->command_line_args_disabled);
  str("cache_path", s->cache_path);
  str("root_cache_path", s->root_cache_path);
  num("persist_session_cookies", s->persist_session_cookies);
  str("user_agent", s->user_agent);
  str("user_agent_product", s->user_agent_product);
  str("locale", s->locale);
  str("log_file", s->log_file);
  num("log_severity", s->log_severity);
  num("log_items", s->log_items);
  str("javascript_flags", s->javascript_flags);
  str("resources_dir_path", s->resources_dir_path);
  str("locales_dir_path", s->locales_dir_path);
  num("remote_debugging_port", s->remote_debugging_port);
  num("uncaught_exception_stack_size", s->uncaught_exception_stack_size);
  num("background_color", s->background_color);
  str("accept_language_list", s->accept_language_list);
  str("cookieable_schemes_list", s->cookieable_schemes_list);
  num("cookieable_schemes_exclude_defaults", s->cookieable_schemes_exclude_defaults);
  str("chrome_policy_id", s->chrome_policy_id);
  num("chrome_app_icon_id", s->chrome_app_icon_id);
  num("disable_signal_handlers", s->disable_signal_handlers);
  num("use_views_default_popup", s->use_views_default_popup);
  bool zero = true;
  for (unsigned char b : s->reserved) zero = zero && b == 0;
  num("reserved_zero", zero ? 1 : 0);
}

void record_window_info(const cef_window_info_t* w) {
  const auto num = [](const char* name, long long v) {
    record(std::string("window_info ") + name + " " + std::to_string(v));
  };
  num("size", static_cast<long long>(w->size));
  record("window_info window_name \"" + escape(utf8(w->window_name)) + "\"");
  record("window_info bounds " + std::to_string(w->bounds.x) + " " + std::to_string(w->bounds.y) +
         " " + std::to_string(w->bounds.width) + " " + std::to_string(w->bounds.height));
  num("parent_window", static_cast<long long>(w->parent_window));
  num("windowless_rendering_enabled", w->windowless_rendering_enabled);
  num("shared_texture_enabled", w->shared_texture_enabled);
  num("external_begin_frame_enabled", w->external_begin_frame_enabled);
  num("window", static_cast<long long>(w->window));
  num("runtime_style", w->runtime_style);
}

void record_browser_settings(const cef_browser_settings_t* b) {
  record("browser_settings size " + std::to_string(b->size));
  record("browser_settings windowless_frame_rate " + std::to_string(b->windowless_frame_rate));
  record("browser_settings background_color " + std::to_string(b->background_color));
  // Everything else must be zero: fonts empty, sizes 0, states STATE_DEFAULT.
  cef_browser_settings_t rest = *b;
  rest.size = 0;
  rest.windowless_frame_rate = 0;
  rest.background_color = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&rest);
  bool zero = true;
  for (size_t i = 0; i < sizeof rest; ++i) zero = zero && bytes[i] == 0;
  record(std::string("browser_settings others_zero ") + (zero ? "1" : "0"));
}

}  // namespace
}  // namespace qv::test_engine

using namespace qv::test_engine;
namespace capi = qv::capi;

QV_EXPORT const char* cef_api_hash(int version, int entry) {
  record("api_hash " + std::to_string(version) + " " + std::to_string(entry));
  state().api_hash_called = true;
  return shell::api_hash(version, entry);
}

QV_EXPORT int cef_api_version() {
  return shell::api_version();
}

QV_EXPORT int cef_execute_process(const cef_main_args_t* args, cef_app_t* app, void* sandbox) {
  check_api_hash("cef_execute_process");
  record_args("execute_process", args);
  record(std::string("execute_process sandbox_null=") + (sandbox == nullptr ? "1" : "0"));
  for (const auto& type : script().hooks) call_hook(app, type);
  int result = script().execute_process_result;
  // The engine does not keep the application in this call; its reference goes back now.
  if (result == -1) {
    result = shell::execute_process(args, app);
  } else {
    capi::release(app);  // a subprocess, which our engines never start from the host's executable
  }
  record("execute_process app_has_one_ref=" + std::to_string(has_one(app)));
  record("execute_process result " + std::to_string(result));
  return result;
}

QV_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                             cef_app_t* app, void* sandbox) {
  check_api_hash("cef_initialize");
  record_args("initialize", args);
  record(std::string("initialize sandbox_null=") + (sandbox == nullptr ? "1" : "0"));
  record_settings(settings);
  record("initialize app_has_one_ref=" + std::to_string(has_one(app)));
  int result = script().initialize_result;
  if (result == 0 || result == 1) {
    // A reference of the recording's own, as the engine's, given back after the shell's at
    // shutdown: whether that frees the app says whether the host still held its own.
    capi::add_ref(app);
    result = shell::initialize(args, settings, app);
    if (result == 1) {
      state().app = app;
    } else {
      capi::release(app);
    }
  } else {
    call_hook(app, std::string());  // an engine not of ours, answering what it likes
  }
  record("initialize result " + std::to_string(result));
  return result;
}

QV_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* window_info, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context) {
  check_api_hash("cef_browser_host_create_browser_sync");
  record("create_browser url=" + escape(utf8(*url)));
  record(std::string("create_browser extra_info_null=") + (extra_info == nullptr ? "1" : "0") +
         " request_context_null=" + (request_context == nullptr ? "1" : "0"));
  record_window_info(window_info);
  record_browser_settings(settings);
  record("create_browser client_has_one_ref=" + std::to_string(has_one(client)));
  cef_browser_t* browser =
      shell::create_browser(window_info, client, url, settings, extra_info, request_context);
  if (browser == nullptr) {
    record("create_browser failed");
    return nullptr;
  }
  // References of the recording's own, as the engine's, given back after the shell's at shutdown.
  EngineState& s = state();
  s.client = capi::add_ref(client);
  s.render_handler = client->get_render_handler(client);
  s.display_handler = client->get_display_handler(client);
  watch_browser(browser);
  if (script().probe_slots) probe_slots(client);
  return browser;
}

QV_EXPORT const char* qv_start_failure() {
  return shell::start_failure();
}

QV_EXPORT void cef_do_message_loop_work() {
  EngineState& s = state();
  if (s.closed) {
    ++s.pumps_after_close;
    record("pump");
  }
  shell::do_message_loop_work();
}

QV_EXPORT void cef_shutdown() {
  EngineState& s = state();
  record("shutdown pumps_after_close=" + std::to_string(s.pumps_after_close));
  record("shutdown outstanding frames=" + std::to_string(outstanding().frames.load()) +
         " hosts=" + std::to_string(outstanding().hosts.load()) +
         " browsers=" + std::to_string(outstanding().browsers.load()));
  shell::shutdown();
  // The engine lets go last: while the host still holds its own references, nothing is freed.
  const auto let_go = [](const char* name, auto*& object) {
    if (object == nullptr) return;
    record(std::string("shutdown release ") + name + "=" + std::to_string(capi::release(object)));
    object = nullptr;
  };
  let_go("render_handler", s.render_handler);
  let_go("display_handler", s.display_handler);
  let_go("client", s.client);
  let_go("app", s.app);
  // The browser still writes into its profile until it has shut down: a host that removed the
  // directory first would pull it from under a running browser.
  struct stat st {};
  const bool present =
      !s.profile.empty() && stat(s.profile.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  record(std::string("shutdown profile_present=") + (present ? "1" : "0"));
}
