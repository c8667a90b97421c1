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

// The temporary directory: TMPDIR when set and not empty, else /tmp.
std::string temp_dir_root();

// "<temporary directory>/<name>", a directory of this user's alone that stays between processes
// (made 0700 when missing): it must be a real directory (no link), owned by the effective user,
// with no rights for group or others; else why it cannot be used.
Result<std::string> own_lasting_temp_dir(std::string_view name);

}  // namespace qv::base
