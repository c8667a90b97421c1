/*
 * Makes directories under the temporary root: a new one with a unique name for each call, or one
 * with a fixed name that later processes find again.
 */
#include "base/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::base {

std::string temp_dir_root() {
  const char* tmp = ::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

Result<std::string> make_temp_dir(std::string_view prefix) {
  std::string pattern = temp_dir_root();
  pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  // mkdtemp overwrites the X's in place, so on success pattern itself is the new path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Status::from_errno(
        "cannot make a temporary directory in " + pattern.substr(0, pattern.rfind('/')), errno);
  }
  return pattern;
}

Result<std::string> own_lasting_temp_dir(std::string_view name) {
  const std::string path = temp_dir_root() + "/" + std::string(name);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Status::from_errno("cannot make " + path, errno);
  }
  // Whoever made it first: only a directory of our own that nobody else may write is used.
  struct stat st {};
  // lstat, unlike stat, describes a link itself, so a link to a directory fails the S_ISDIR test
  // below.
  if (::lstat(path.c_str(), &st) != 0) return Status::from_errno(path, errno);
  // Mode 0750 is refused, for example, since 0750 & 077 leaves 050.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return Status::failure(path + " is not a private directory of this user's");
  }
  return path;
}

}  // namespace qv::base
