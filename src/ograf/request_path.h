// Maps a request target to a file of the OGraf package. The one gate that keeps every
// request inside the package directory: what it returns is a canonical path of a regular
// file at or below that directory, or nothing. Pure apart from reading the file system;
// callable from any thread; it never opens a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ograf {

// `path` canonicalized as realpath(3) does (absolute, no symbolic links, no "." or ".."
// components), or nothing when that fails, including for a path holding a NUL byte.
std::optional<std::string> canonical_path(std::string_view path);

// `text` with every "%" and two hexadecimal digits replaced by the byte they denote, left to
// right; any other byte, including a "%" without two hex digits after it, is kept.
std::string percent_decode(std::string_view text);

// The canonical path of the regular file that `target` names inside `package_dir` (itself a
// canonical path), or nothing. The target is cut at the first "?" or "#", percent-decoded,
// read as lossy UTF-8 and stripped of leading "/" before it is appended to the directory.
// Containment is judged component by component after canonicalization, so ".." segments and
// symbolic links that lead out of the package, and siblings that merely share its name's
// prefix, give nothing.
std::optional<std::string> resolve_request_path(const std::string& package_dir,
                                                std::string_view target);

// True when `path` equals `dir` or lies below it, judged by whole "/"-separated components.
bool is_within(std::string_view dir, std::string_view path);

}  // namespace qv::ograf
