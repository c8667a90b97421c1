// Opening a file of the package to answer with it.
#pragma once

#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace qv::ograf {

// Opens the file at `path` (a canonical path inside the package, as resolved a moment ago)
// relative to the package directory's own descriptor, so that nothing swapped in since can lead
// out of the package: no component may be a link any more, and none may climb above the
// package. Only a regular file is served; a pipe or device put in its place is never waited on.
std::optional<base::UniqueFd> open_package_file(int package_fd, const std::string& package_dir,
                                                const std::string& path);

}  // namespace qv::ograf
