/*
 * Tries candidate paths in a fixed order and returns the first that the caller's test accepts;
 * only a non-empty override skips the test.
 */
#include "core/chromium_binary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace qv::chromium {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // A directory must be ruled out here, since X_OK on one means search permission.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_chromium_binary(const char* override_path, const char* path_env,
                                                const ExecutableTest& is_executable) {
  if (override_path != nullptr && override_path[0] != '\0') return std::string(override_path);
  if (is_executable(kDebianHeadlessShell)) return std::string(kDebianHeadlessShell);
  if (path_env == nullptr) return std::nullopt;
  std::string_view rest(path_env);
  while (true) {
    const size_t colon = rest.find(':');
    // Without a colon, npos as the count takes all that is left: "/a:" gives "/a", then an empty
    // last entry, tried before the loop ends.
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry means the current directory, as the shell reads it.
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += '/';
    candidate += kHeadlessShellName;
    if (is_executable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace qv::chromium
