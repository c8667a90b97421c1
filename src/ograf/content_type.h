// Content-Type of a file the OGraf server sends, chosen by the extension of the file name
// alone; the file is never opened. Pure; callable from any thread; never fails.
#pragma once

#include <string_view>

namespace qv::ograf {

// The Content-Type value for `path`: its last component's extension (the text after the
// last "."; none for a name without a "." or whose only "." leads it), ASCII-lower-cased and
// looked up in a fixed table. Anything else is "application/octet-stream". The result points
// to static storage.
std::string_view content_type_for(std::string_view path);

}  // namespace qv::ograf
