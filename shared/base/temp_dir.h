// A fresh private directory in the temporary directory (TMPDIR when set and not empty, else
// /tmp), made with mkdtemp: mode 0700, a name nobody else holds. For engines given no profile
// path, and for tests and benchmarks. It only makes the directory; removing it is the
// caller's. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace qv::base {

// "<temporary directory>/<prefix>XXXXXX" with the X's made unique, or why not.
Result<std::string> make_temp_dir(std::string_view prefix);

}  // namespace qv::base
