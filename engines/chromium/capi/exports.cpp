// The engine API's process-level functions: initialise (launch the headless shell), create the
// windowless browser, pump, shut down. Every embedder callback runs inside
// cef_do_message_loop_work, on the thread that calls it, as CEF does without its own loop.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

#include "capi_browser.h"
#include "capi_command_line.h"
#include "capi_export.h"
#include "capi_refs.h"
#include "capi_strings.h"
#include "chromium_binary.h"
#include "engine_state.h"

namespace qv::chromium {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCreateTimeout = std::chrono::seconds(30);
constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
constexpr cef_rect_t kFallbackView{0, 0, 800, 600};

// Asks the embedder's app for its switches, as CEF does for the browser process (an empty
// process type), through a command line of the engine's own.
std::vector<std::string> app_switches(cef_app_t* app) {
  if (app == nullptr || app->on_before_command_line_processing == nullptr) return {};
  CommandLineObject* command_line = new_command_line();
  cef_string_t process_type{};
  add_ref(command_line);  // the callee's, released by it
  app->on_before_command_line_processing(app, &process_type, &command_line->api);
  std::vector<std::string> flags = switch_flags(command_line->switches);
  release(command_line);
  return flags;
}

// Whether a structure with a leading size field covers a member: an embedder built against an
// older API hands in shorter structures, and the engine reads only what they have.
template <typename T>
bool covers(const T* structure, size_t offset, size_t size) {
  return structure != nullptr && structure->size >= offset + size;
}

void finish_closed_browsers(EngineState& state) {
  auto& browsers = state.browsers;
  auto closed = std::stable_partition(browsers.begin(), browsers.end(),
                                      [](BrowserObject* b) { return !b->core->close_requested; });
  std::vector<BrowserObject*> done(closed, browsers.end());
  browsers.erase(closed, browsers.end());
  for (BrowserObject* browser : done) {
    if (state.engine) state.engine->close_page(browser->core->page_id);
    browser->core->release_handlers();
    release(browser);
  }
}

void deliver_console(BrowserObject* browser, PageTarget& page) {
  cef_display_handler_t* display = browser->core->display_handler;
  for (const ConsoleEntry& entry : page.take_console()) {
    if (display == nullptr || display->on_console_message == nullptr) continue;
    cef_string_t message{};
    cef_string_t source{};
    to_cef_string(entry.text, &message);
    to_cef_string(entry.source, &source);
    add_ref(browser);  // the callee's, released by it
    display->on_console_message(display, &browser->api,
                                static_cast<cef_log_severity_t>(entry.level), &message, &source,
                                entry.line);
    cef_string_utf16_clear(&message);
    cef_string_utf16_clear(&source);
    if (browser->core->close_requested) return;
  }
}

void deliver_frame(BrowserObject* browser, PageTarget& page, Clock::time_point now) {
  cef_render_handler_t* render = browser->core->render_handler;
  auto frame = page.take_frame(now);
  if (!frame) return;
  if (render != nullptr && render->on_paint != nullptr) {
    const cef_rect_t dirty{0, 0, frame->width, frame->height};
    add_ref(browser);
    render->on_paint(render, &browser->api, PET_VIEW, 1, &dirty, frame->bgra.data(), frame->width,
                     frame->height);
  }
  page.recycle_frame(std::move(frame));
}

}  // namespace
}  // namespace qv::chromium

using namespace qv::chromium;

extern "C" {

QV_CEF_EXPORT const char* cef_api_hash(int version, int entry) {
  EngineState& state = engine_state();
  if (state.api_version < 0)
    state.api_version = version;
  else if (state.api_version != version)
    return nullptr;
  switch (entry) {
    case 0:
    case 1:
      return "qv-engine-chromium-devtools-pipe";
    case 2:
      return "qv-engine-chromium";
    default:
      return nullptr;
  }
}

QV_CEF_EXPORT int cef_api_version() {
  return engine_state().api_version;
}

QV_CEF_EXPORT int cef_execute_process(const cef_main_args_t* /*args*/, cef_app_t* application,
                                      void* /*windows_sandbox_info*/) {
  // The browser's sub-processes are its own binary, never the embedder's executable, so every
  // process that asks is the browser process.
  release(application);
  return -1;
}

QV_CEF_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                                 cef_app_t* application, void* /*windows_sandbox_info*/) {
  EngineState& state = engine_state();
  if (state.engine || settings == nullptr || settings->size == 0) {
    release(application);
    return 0;
  }
  EngineOptions options;
  constexpr size_t kString = sizeof(cef_string_t);
  options.no_sandbox = settings->no_sandbox != 0;
  if (covers(settings, offsetof(cef_settings_t, root_cache_path), kString)) {
    options.user_data_dir = to_utf8(&settings->root_cache_path);
  }
  if (options.user_data_dir.empty() &&
      covers(settings, offsetof(cef_settings_t, cache_path), kString)) {
    options.user_data_dir = to_utf8(&settings->cache_path);
  }
  options.switches = app_switches(application);
  const bool args_disabled =
      covers(settings, offsetof(cef_settings_t, command_line_args_disabled), sizeof(int)) &&
      settings->command_line_args_disabled != 0;
  if (args != nullptr && !args_disabled) {
    auto own = argument_switches(args->argc, args->argv);
    options.switches.insert(options.switches.end(), own.begin(), own.end());
  }
  const auto binary =
      find_chromium_binary(::getenv("QV_HTML_CHROMIUM"), ::getenv("PATH"), &is_executable_file);
  if (!binary) {
    release(application);
    return 0;
  }
  options.binary = *binary;
  std::string error;
  state.engine = ChromiumEngine::start(options, kStartTimeout, &error);
  if (!state.engine) {
    release(application);
    return 0;
  }
  state.app = application;  // CEF keeps the app until shutdown
  return 1;
}

QV_CEF_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* /*window_info*/, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context) {
  release(extra_info);
  release(request_context);
  EngineState& state = engine_state();
  if (!state.engine || client == nullptr) {
    release(client);
    return nullptr;
  }
  auto core = std::make_shared<BrowserCore>();
  core->client = client;  // the reference the caller handed over
  if (client->get_render_handler != nullptr)
    core->render_handler = client->get_render_handler(client);
  if (client->get_display_handler != nullptr) {
    core->display_handler = client->get_display_handler(client);
  }
  BrowserObject* browser = new_browser(core);

  cef_rect_t view = kFallbackView;
  if (core->render_handler != nullptr && core->render_handler->get_view_rect != nullptr) {
    add_ref(browser);
    core->render_handler->get_view_rect(core->render_handler, &browser->api, &view);
  }
  PageOptions options;
  options.width = std::max(view.width, 1);
  options.height = std::max(view.height, 1);
  if (covers(settings, offsetof(cef_browser_settings_t, windowless_frame_rate), sizeof(int))) {
    options.frame_rate = settings->windowless_frame_rate;
  }
  if (covers(settings, offsetof(cef_browser_settings_t, background_color), sizeof(cef_color_t))) {
    options.background_argb = settings->background_color;
  }
  options.url = to_utf8(url);
  if (options.url.empty()) options.url = "about:blank";

  const auto page_id = state.engine->open_page(options, kCreateTimeout);
  if (!page_id) {
    release(browser);  // the last reference: the core and the embedder's objects go with it
    return nullptr;
  }
  core->page_id = *page_id;
  state.browsers.push_back(browser);  // the engine's reference
  add_ref(browser);
  return &browser->api;  // the caller's reference
}

QV_CEF_EXPORT void cef_do_message_loop_work() {
  EngineState& state = engine_state();
  if (!state.engine || state.pumping) return;
  state.pumping = true;
  const auto now = Clock::now();
  state.engine->pump(now);
  // A callback may close a browser; the list only changes after the loop.
  for (size_t i = 0; i < state.browsers.size(); ++i) {
    BrowserObject* browser = state.browsers[i];
    PageTarget* page = page_of(*browser->core);
    if (page == nullptr) continue;
    deliver_console(browser, *page);
    if (!browser->core->close_requested) deliver_frame(browser, *page, now);
  }
  finish_closed_browsers(state);
  state.pumping = false;
}

QV_CEF_EXPORT void cef_shutdown() {
  EngineState& state = engine_state();
  if (state.engine) state.engine->shutdown(kCloseGrace);
  state.engine.reset();
  for (BrowserObject* browser : state.browsers) {
    browser->core->close_requested = true;
  }
  finish_closed_browsers(state);
  release(std::exchange(state.app, nullptr));
}

}  // extern "C"
