// The per-process profile directory: "qv-html-{pid}" in the temporary directory, the engine's
// root cache path. The start-up routine sweeps the directories of dead hosts and makes its own;
// the shutdown sequence removes it. Main thread only. Errors of the sweep and the removal are
// ignored; no symbolic link is ever followed while removing, and removal holds a bounded number
// of descriptors however deep the tree.
#pragma once

#include <string>

#include "base/status.h"

namespace qv::host {

// Removes every "qv-html-{id}" entry of the temporary directory whose id (an unsigned 32-bit
// decimal, optionally with one "+"; in a fallback name followed by "." and 16 lowercase
// hexadecimal digits) has no "/proc/{id}".
void sweep_stale_profiles();

// TMPDIR as set (even empty) when it is valid UTF-8, else "/tmp", joined with "qv-html-" and
// this process's id.
std::string profile_dir_path();

// Creates the directory, mode 0700, as this process's own: whatever already holds the path is
// removed first as far as this user may, and never adopted. When what holds it cannot be
// removed (another user's), the directory is made as `path` + "." + 16 random hexadecimal
// digits instead. The path made, or a failure whose reason starts with the path.
base::Result<std::string> make_profile_dir(const std::string& path);

// A symbolic link is removed itself, a directory with everything below it; anything else at
// the top (a plain file) is left in place.
void remove_profile_dir(const std::string& path);

}  // namespace qv::host
