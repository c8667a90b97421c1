// Script text for WebKit's run-JavaScript call, which takes a C string and so would stop at the
// first NUL of a command's text.
#pragma once

#include <string>
#include <string_view>

namespace qv::webkit {

// The same script without a NUL byte. A NUL means something only inside a string, template,
// regular expression or comment, where the escape \x00 means the same character (after an odd
// run of backslashes, which already escapes it, only "x00" is added); anywhere else both are the
// same syntax error.
std::string without_nul(std::string_view script);

}  // namespace qv::webkit
