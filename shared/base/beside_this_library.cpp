/*
 * Asks the dynamic linker which object file holds an address, puts another name in place of that
 * path's last component, and returns the absolute result once stat finds it.
 */
#include "base/beside_this_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::base {

Result<std::string> file_beside_object_of(const void* code, std::string_view name) {
  Dl_info info{};
  if (::dladdr(code, &info) == 0 || info.dli_fname == nullptr) {
    return Status::failure("cannot tell where the engine library is");
  }
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // A path without a slash counts as relative to the working directory: "host" and "hook" give
  // "./hook", then "/work/./hook" when that directory is /work.
  path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
         std::string(name);
  if (path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return Status::from_errno("getcwd", errno);
    path = std::string(cwd) + "/" + path;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::from_errno(path, errno);
  return path;
}

}  // namespace qv::base
