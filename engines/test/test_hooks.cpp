/*
 * Runs the host's command-line callback synchronously between two log records, so whatever is
 * recorded during the call falls between them.
 */
#include "test_hooks.h"

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "test_engine_log.h"
#include "test_engine_objects.h"

namespace qv::test_engine {

void call_hook(cef_app_t* app, const std::optional<std::string>& type) {
  // An engaged but empty string is not null: it goes on below with a real command line.
  if (!type) {
    record("hook type=null command_line=null");
    app->on_before_command_line_processing(app, nullptr, nullptr);
    record("hook_done");
    return;
  }
  record("hook type=" + escape(*type));
  cef_command_line_t* command_line = new_command_line();
  capi::add_ref(command_line);  // the engine's own reference, so the host's release can be checked
  cef_string_t type_text{};
  cef_string_utf8_to_utf16(type->data(), type->size(), &type_text);
  app->on_before_command_line_processing(app, &type_text, command_line);
  cef_string_utf16_clear(&type_text);
  // Read before the release below, which may free the object.
  record("hook_done command_line_refs=" + std::to_string(ref_count(command_line)));
  capi::release(command_line);
}

}  // namespace qv::test_engine
