// The per-process profile directory: "qv-html-{pid}" in the temporary directory, the engine's
// root cache path. The start-up routine sweeps the directories of dead hosts and names its own;
// the shutdown sequence removes it. Main thread only. Every error is ignored: nothing here is
// ever reported, and no symbolic link is ever followed while removing.
#pragma once

#include <string>

namespace qv::host {

// Removes every "qv-html-{id}" entry of the temporary directory whose id (an unsigned 32-bit
// decimal, optionally with one "+") has no "/proc/{id}".
void sweep_stale_profiles();

// TMPDIR as set (even empty), else "/tmp", joined with "qv-html-" and this process's id.
std::string profile_dir_path();

// A symbolic link is removed itself, a directory with everything below it; anything else at
// the top (a plain file) is left in place.
void remove_profile_dir(const std::string& path);

}  // namespace qv::host
