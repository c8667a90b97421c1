#include "base/temp_dir.h"

#include <stdlib.h>

#include <cerrno>

namespace qv::base {

Result<std::string> make_temp_dir(std::string_view prefix) {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Status::from_errno(
        "cannot make a temporary directory in " + pattern.substr(0, pattern.rfind('/')), errno);
  }
  return pattern;
}

}  // namespace qv::base
