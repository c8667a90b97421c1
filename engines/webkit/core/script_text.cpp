/*
 * Copies a script in one pass, replacing NUL bytes with escapes chosen by backslash parity.
 */
#include "core/script_text.h"

namespace qv::webkit {

std::string without_nul(std::string_view script) {
  if (script.find('\0') == std::string_view::npos) return std::string(script);
  std::string out;
  out.reserve(script.size() + 16);
  size_t backslashes = 0;  // right before the current character
  for (const char c : script) {
    if (c == '\0') {
      // After one backslash, "x00" completes the escape; after two, which form a literal
      // backslash, it needs its own.
      out += backslashes % 2 == 1 ? "x00" : "\\x00";
      backslashes = 0;
      continue;
    }
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

}  // namespace qv::webkit
