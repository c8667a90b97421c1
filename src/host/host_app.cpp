/*
 * Builds the application object as the engine's C struct of callbacks with this program's own
 * fields behind it. HostApp::create fills in the callbacks; when the engine calls one, it passes
 * back just the cef_app_t pointer, and the command-line hook recovers the HostApp, and through it
 * the api table, from that.
 */
#include "host/host_app.h"

#include <new>

#include "capi/ref_counting.h"
#include "embedder/engine_string.h"

namespace qv::host {
namespace {

using embedder::EngineString;

void on_before_command_line_processing(cef_app_t* self, const cef_string_t*,
                                       cef_command_line_t* command_line) {
  if (command_line == nullptr) return;
  // Valid because cef is the first member of HostApp, so both share one address; keep it first.
  const embedder::EngineApi& api = *reinterpret_cast<HostApp*>(self)->api;
  for (const EngineSwitch& sw : kEngineSwitches) {
    const EngineString name(api, sw.name);
    if (sw.value.empty()) {
      command_line->append_switch(command_line, name.get());
    } else {
      const EngineString value(api, sw.value);
      command_line->append_switch_with_value(command_line, name.get(), value.get());
    }
  }
  // The call handed over a reference to command_line, given back after the last append.
  capi::release(command_line);
}

void on_register_custom_schemes(cef_app_t*, void*) {}
void* no_handler(cef_app_t*) {
  return nullptr;
}

}  // namespace

cef_app_t* HostApp::create(const embedder::EngineApi& api) {
  auto* app = new HostApp{};
  app->api = &api;
  capi::RefCounting<HostApp>::install(app->cef.base, sizeof(cef_app_t));
  app->cef.on_before_command_line_processing = &on_before_command_line_processing;
  app->cef.on_register_custom_schemes = &on_register_custom_schemes;
  app->cef.get_resource_bundle_handler = &no_handler;
  app->cef.get_browser_process_handler = &no_handler;
  app->cef.get_render_process_handler = &no_handler;
  app->ref_count.store(1);
  return &app->cef;
}

void HostApp::destroy(HostApp* app) {
  delete app;
}

}  // namespace qv::host
