/*
 * Executes a command line's script in the main frame; a line without a script returns before the
 * browser is asked for anything.
 */
#include "control/run_command.h"

#include <optional>
#include <string>

#include "capi/ref_counting.h"
#include "control/command_script.h"
#include "embedder/engine_string.h"

namespace qv::control {

void run_command(const embedder::EngineApi& api, cef_browser_t* browser, std::string_view line) {
  const std::optional<std::string> script = build_script(line);
  if (!script) return;
  cef_frame_t* frame = browser->get_main_frame(browser);
  if (frame == nullptr) return;
  {
    const embedder::EngineString code(api, *script);
    const embedder::EngineString script_url(api);
    frame->execute_java_script(frame, code.get(), script_url.get(), 0);
  }
  // Balances the reference that get_main_frame returned; an early return added above must release
  // it too.
  capi::release(frame);
}

}  // namespace qv::control
