/*
 * Strips the package prefix from a resolved path and opens the rest beneath the package
 * descriptor, regular files only.
 */
#include "ograf/package_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::ograf {

std::optional<base::UniqueFd> open_package_file(int package_fd, const std::string& package_dir,
                                                const std::string& path) {
  // With "/srv/pkg", "/srv/pkg/a.js" leaves "a.js"; "/srv/pkg2/a.js" fails at index 8, which the
  // size test keeps in range.
  if (path.size() <= package_dir.size() + 1 || !path.starts_with(package_dir) ||
      path[package_dir.size()] != '/') {
    return std::nullopt;
  }
  const std::string relative = path.substr(package_dir.size() + 1);
  open_how how{};
  // O_NONBLOCK makes opening a pipe without a writer return at once; fstat then rejects it.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  base::UniqueFd file(
      static_cast<int>(::syscall(SYS_openat2, package_fd, relative.c_str(), &how, sizeof how)));
  if (!file.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

}  // namespace qv::ograf
