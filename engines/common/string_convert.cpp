/*
 * Wraps the base converter and the exported string function and drops their results, so callers
 * get the substituted text without learning that the input was ill-formed.
 */
#include "common/string_convert.h"

#include "base/utf8_text.h"
#include "common/cef_exports.h"

namespace qv::engine_common {

std::string to_utf8(const cef_string_t* text) {
  std::string out;
  if (text != nullptr && text->str != nullptr) {
    base::utf16_to_utf8(std::u16string_view(text->str, text->length), out);
  }
  return out;
}

void to_cef_string(std::string_view utf8, cef_string_t* out) {
  cef_string_utf8_to_utf16(utf8.data(), utf8.size(), out);
}

}  // namespace qv::engine_common
