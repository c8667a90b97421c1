// The command language: one command line becomes the script that calls a page function
// (play, stop, next, update, custom) or, for exec, the line's own text. Pure functions with
// no state; the main thread calls them, and they never touch the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::control {

// The script for one command line (without its line ending), or nothing for an empty line
// or an unknown command word. An exec line yields its rest as is, which may be empty.
std::optional<std::string> build_script(std::string_view line);

// `text` as a double-quoted script string literal that evaluates to exactly `text`.
// Ill-formed UTF-8 in `text` is read as U+FFFD.
std::string quote_literal(std::string_view text);

}  // namespace qv::control
