#include "host/profile_dir.h"

#include "base/unique_fd.h"
#include "base/utf8_text.h"
#include "host/dir_stream.h"
#include "host/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::host {
namespace {

constexpr std::string_view kPrefix = "qv-html-";

// The id in a stale-profile name: the remainder after the prefix as an unsigned 32-bit decimal
// with an optional single "+".
std::optional<uint32_t> profile_id(std::string_view name) {
  if (name.size() <= kPrefix.size() || !name.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = name.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool process_alive(uint32_t id) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(id)).c_str(), &st) == 0;
}

// The engine takes the profile path as UTF-8 text, so a TMPDIR that is not UTF-8 is treated as
// unset: the host sweeps, creates and removes exactly the path the engine writes to.
std::string temp_dir() {
  const char* value = std::getenv("TMPDIR");
  return value != nullptr && base::is_valid_utf8(value) ? std::string(value) : std::string("/tmp");
}

}  // namespace

void sweep_stale_profiles() {
  // Listed as named: an empty TMPDIR cannot be listed, so nothing is swept then (the working
  // directory is never searched).
  const std::string dir_path = temp_dir();
  std::optional<DirStream> dir =
      open_dir_stream(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  const int fd = ::dirfd(dir->get());
  while (const dirent* entry = ::readdir(dir->get())) {
    // The prefix and the digits are ASCII, so the name's bytes decide exactly as its lossy
    // UTF-8 text would: a replaced byte is never a digit.
    const std::optional<uint32_t> id = profile_id(entry->d_name);
    if (!id || process_alive(*id)) continue;
    remove_entry(fd, entry->d_name);
  }
}

std::string profile_dir_path() {
  std::string path = temp_dir();
  if (!path.empty() && !path.ends_with('/')) path.push_back('/');
  path.append(kPrefix);
  path.append(std::to_string(::getpid()));
  return path;
}

base::Status make_profile_dir(const std::string& path) {
  // A few rounds, in case something is planted again between removal and creation.
  int last_error = EEXIST;
  for (int round = 0; round < 3; ++round) {
    if (::mkdir(path.c_str(), 0700) == 0) {
      // mkdir honours the umask; the directory must be this user's alone, and exactly that.
      if (::chmod(path.c_str(), 0700) != 0) return base::Status::from_errno(path, errno);
      return {};
    }
    if (errno != EEXIST) return base::Status::from_errno(path, errno);
    // The name is this process's own, so whatever holds it is stale or planted: it goes, as
    // far as this user may remove it. Nothing found there is ever adopted.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      remove_entry(AT_FDCWD, path.c_str());
      if (::rmdir(path.c_str()) != 0 && errno != ENOENT) last_error = errno;
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      last_error = errno;
    }
  }
  return base::Status::from_errno(path, last_error);
}

void remove_profile_dir(const std::string& path) {
  if (path.empty()) return;
  remove_entry(AT_FDCWD, path.c_str());
}

}  // namespace qv::host
