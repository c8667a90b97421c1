// The OGraf settings read from the environment, as pure functions of the raw values so that
// their fallbacks can be checked without touching the environment. Main thread, start-up.
#pragma once

#include <string>

namespace qv::ograf {

// QV_HTML_OGRAF_MAIN: the module path, unchanged (not trimmed); empty when `raw` is null or
// not valid UTF-8.
std::string ograf_main_from(const char* raw);

// QV_HTML_OGRAF_DATA: the initial data text, unchanged, spaces around it included, when it is one
// JSON object; "{}" when `raw` is null, not valid UTF-8, or anything else (empty, white space,
// another JSON value, a text cut short, anything after the object).
std::string ograf_data_from(const char* raw);

}  // namespace qv::ograf
