/*
 * An empty path_ is the one mark of failure: it makes ok() false and leaves the destructor nothing
 * to remove.
 */
#include "temp_dir.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/temp_dir.h"

namespace qv::support {

TempDir::TempDir(std::string_view prefix) {
  base::Result<std::string> made = base::make_temp_dir(prefix);
  if (made) path_ = std::move(*made);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  std::string joined = path_;
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace qv::support
