/*
 * Hands out the embedded console script text as it stands.
 */
#include "core/console_script.h"

#include "core/console_script_text.h"

namespace qv::webkit {

const char* console_script() {
  return kConsoleScriptText;
}

}  // namespace qv::webkit
