// Finds the Chromium headless shell to launch. Pure lookup: it only asks whether files are
// executable and never starts anything. Called once, at engine start, on the pumping thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::chromium {

inline constexpr const char* kDebianHeadlessShell = "/usr/lib/chromium/chromium-headless-shell";
inline constexpr const char* kHeadlessShellName = "chromium-headless-shell";

using ExecutableTest = std::function<bool(const std::string& path)>;

// True when path names a regular file this process may execute.
bool is_executable_file(const std::string& path);

// override_path (the QV_HTML_CHROMIUM value) wins whenever it is set and non-empty, even if it
// does not exist, so that a wrong setting fails loudly instead of silently using another
// browser. Otherwise the Debian location, then the headless shell's name on path_env.
std::optional<std::string> find_chromium_binary(const char* override_path, const char* path_env,
                                                const ExecutableTest& is_executable);

}  // namespace qv::chromium
