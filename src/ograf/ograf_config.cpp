#include "ograf/ograf_config.h"

#include <simdjson.h>

#include <string_view>

#include "base/utf8_text.h"

namespace qv::ograf {

std::string ograf_main_from(const char* raw) {
  if (raw == nullptr || !base::is_valid_utf8(raw)) return {};
  return raw;
}

std::string ograf_data_from(const char* raw) {
  if (raw == nullptr || !base::is_valid_utf8(raw)) return "{}";
  // The text goes into the host page as script: anything but one JSON object (a text cut
  // short, an expression after it) would break the graphic's load or run as code.
  const std::string_view text(raw);
  simdjson::dom::parser parser;
  simdjson::dom::element value;
  if (parser.parse(text.data(), text.size()).get(value) != simdjson::SUCCESS ||
      value.type() != simdjson::dom::element_type::OBJECT) {
    return "{}";
  }
  return std::string(text);
}

}  // namespace qv::ograf
