#include "ograf/ograf_config.h"

#include <string_view>

#include "base/utf8_text.h"

namespace qv::ograf {

std::string ograf_main_from(const char* raw) {
  if (raw == nullptr || !base::is_valid_utf8(raw)) return {};
  return raw;
}

std::string ograf_data_from(const char* raw) {
  if (raw == nullptr || !base::is_valid_utf8(raw) || base::is_all_white_space(raw)) return "{}";
  return raw;
}

}  // namespace qv::ograf
