#include "host/profile_dir.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace qv::host {
namespace {

constexpr std::string_view kPrefix = "qv-html-";

// Owns one directory stream.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

std::optional<DirStream> open_dir_stream(int dir_fd) {
  base::UniqueFd owned(dir_fd);
  if (owned.get() < 0) return std::nullopt;
  DIR* dir = ::fdopendir(owned.get());
  if (dir == nullptr) return std::nullopt;
  owned.release();
  return std::optional<DirStream>(std::in_place, dir);
}

int open_subdir(int parent_fd, const char* name) {
  return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the directory open as dir_fd (taken over). Every entry is tried in turn: directories
// are opened without following links, so a link put in a directory's place while this runs is
// unlinked, not entered.
void empty_directory(int dir_fd) {
  std::optional<DirStream> dir = open_dir_stream(dir_fd);
  if (!dir) return;
  const int fd = ::dirfd(dir->get());
  while (const dirent* entry = ::readdir(dir->get())) {
    const char* name = entry->d_name;
    if (is_dot_or_dotdot(name)) continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      const int child = open_subdir(fd, name);
      if (child >= 0) {
        empty_directory(child);
        ::unlinkat(fd, name, AT_REMOVEDIR);
        continue;
      }
      if (errno != ENOTDIR && errno != ELOOP) continue;
    }
    ::unlinkat(fd, name, 0);
  }
}

// The removal rule for the entry `name` of the directory parent_fd (or a path and AT_FDCWD).
void remove_entry(int parent_fd, const char* name) {
  struct stat st {};
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlinkat(parent_fd, name, 0);
    return;
  }
  // Anything that is not a directory by now (a plain file, or a link that took its place)
  // fails to open and stays.
  const int dir_fd = open_subdir(parent_fd, name);
  if (dir_fd < 0) return;
  empty_directory(dir_fd);
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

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

std::string temp_dir() {
  const char* value = std::getenv("TMPDIR");
  return value != nullptr ? std::string(value) : std::string("/tmp");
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

void remove_profile_dir(const std::string& path) {
  if (path.empty()) return;
  remove_entry(AT_FDCWD, path.c_str());
}

}  // namespace qv::host
