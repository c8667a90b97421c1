#include "control/run_command.h"

#include <optional>
#include <string>

#include "control/command_script.h"
#include "engine/cef_string.h"
#include "capi/ref_counting.h"

namespace qv::control {

void run_command(cef_browser_t* browser, std::string_view line) {
  const std::optional<std::string> script = build_script(line);
  if (!script) return;
  cef_frame_t* frame = browser->get_main_frame(browser);
  if (frame == nullptr) return;
  {
    const engine::CefString code(*script);
    const engine::CefString script_url;
    frame->execute_java_script(frame, code.get(), script_url.get(), 0);
  }
  engine::release(frame);
}

}  // namespace qv::control
