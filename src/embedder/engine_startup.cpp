#include "embedder/engine_startup.h"

#include "capi/ref_counting.h"
#include "embedder/engine_string.h"

namespace qv::embedder {

EmbedderSettings::EmbedderSettings(const EngineApi& api, std::string_view root_cache_text)
    : api_(&api) {
  // Zero first: every field the host does not name, and the reserved tail, stay zero.
  settings_ = cef_settings_t{};
  settings_.size = sizeof(cef_settings_t);
  // The engine's sandbox wherever it can start: pages come from the network, and an engine
  // knows best where its sandbox works (it runs without one where it cannot, as root).
  settings_.no_sandbox = 0;
  // browser_subprocess_path, framework_dir_path and main_bundle_path stay empty strings, so the
  // engine relaunches this executable for its sub-processes.
  settings_.multi_threaded_message_loop = 0;
  settings_.external_message_pump = 0;
  settings_.windowless_rendering_enabled = 1;
  settings_.command_line_args_disabled = 0;
  settings_.root_cache_path = EngineString(api, root_cache_text).release();
  settings_.persist_session_cookies = 0;
  settings_.log_severity = LOGSEVERITY_ERROR;
  settings_.log_items = LOG_ITEMS_DEFAULT;
  settings_.remote_debugging_port = 0;
  settings_.background_color = 0;
}

EmbedderSettings::~EmbedderSettings() {
  api_->string_utf16_clear(&settings_.root_cache_path);
}

base::Status initialize_engine(const EngineApi& api, const cef_main_args_t* args,
                               const EmbedderSettings& settings, cef_app_t* app) {
  capi::add_ref(app);
  if (api.initialize(args, settings.get(), app, nullptr) == 1) return {};
  return base::Status::failure("cef_initialize did not succeed");
}

cef_window_info_t host_window_info() {
  cef_window_info_t info{};
  info.size = sizeof(cef_window_info_t);
  info.bounds = cef_rect_t{0, 0, 0, 0};
  info.parent_window = 0;
  info.windowless_rendering_enabled = 1;
  info.shared_texture_enabled = 0;
  info.external_begin_frame_enabled = 0;
  info.window = 0;
  info.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  return info;
}

cef_browser_settings_t host_browser_settings(int32_t fps) {
  cef_browser_settings_t settings{};
  settings.size = sizeof(cef_browser_settings_t);
  settings.windowless_frame_rate = fps;
  settings.background_color = 0;
  return settings;
}

cef_browser_t* create_host_browser(const EngineApi& api, cef_client_t* client, int32_t fps,
                                   std::string_view url) {
  const cef_window_info_t info = host_window_info();
  const cef_browser_settings_t settings = host_browser_settings(fps);
  cef_browser_t* browser = nullptr;
  {
    const EngineString url_text(api, url);
    capi::add_ref(client);
    browser = api.create_browser_sync(&info, client, url_text.get(), &settings, nullptr, nullptr);
  }
  return browser;
}

}  // namespace qv::embedder
