/*
 * Turns free text into a test name by holding each separator back until another letter or digit
 * follows, so "a -- b!" gives "a_b".
 */
#include "case_names.h"

#include <cctype>

namespace qv::support {

std::string case_name(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
      if (gap && !name.empty()) name += '_';
      name += ch;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "unnamed" : name;
}

}  // namespace qv::support
