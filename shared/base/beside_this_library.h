// The file of a given name in the directory of the shared object (or program) that holds some
// code: how an engine library finds the hook it preloads into the browser's processes, which is
// installed beside it. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace qv::base {

// The absolute path of `name` beside the object that holds `code` (an address in it, such as a
// function's); a failure when that object cannot be told or the file is not there.
Result<std::string> file_beside_object_of(const void* code, std::string_view name);

}  // namespace qv::base
