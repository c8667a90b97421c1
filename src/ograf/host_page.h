// The generated OGraf host page: a fixed HTML template that imports the graphic's module,
// loads it at the host's size and frame rate, and offers the window functions the command
// language calls. Pure text building; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::ograf {

// `text` as a double-quoted string that is both valid JSON and a valid script literal inside
// an HTML script element: '"' and '\' are backslash-escaped, "<" and every code point below
// U+0020 become \u followed by four lower-case hex digits; all else is copied.
std::string quote_script_string(std::string_view text);

// `data` with every "<" written as \u003c, so that no "</script>" in it can close the
// page's script element. Inside a JSON string both forms mean the same, and elsewhere in a
// valid JSON text no "<" can stand.
std::string escape_script_data(std::string_view data);

// The page: the template with "__MAIN__" replaced by the quoted `main`, "__DATA__" by the
// escaped `data`, and "__W__", "__H__" and "__FPS__" by the decimal numbers, all in one pass
// over the template: each placeholder of the template is replaced once, and nothing inside an
// inserted value is ever replaced.
std::string build_host_page(std::string_view main, std::string_view data, int32_t width,
                            int32_t height, int32_t fps);

}  // namespace qv::ograf
