#include "host/profile_dir.h"

#include "base/unique_fd.h"
#include "base/utf8_text.h"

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

// Removes every entry of the directory open as dir_fd that is not a directory, and returns
// the names of its subdirectories. Holds one more descriptor while it reads.
std::vector<std::string> clear_files(int dir_fd) {
  std::vector<std::string> subdirs;
  std::optional<DirStream> dir =
      open_dir_stream(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return subdirs;
  while (const dirent* entry = ::readdir(dir->get())) {
    const char* name = entry->d_name;
    if (is_dot_or_dotdot(name)) continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        subdirs.emplace_back(name);
        continue;
      }
    }
    ::unlinkat(dir_fd, name, 0);
  }
  return subdirs;
}

// One directory on the way down: its name in its parent, its identity, and the subdirectories
// still to remove.
struct Level {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> subdirs;
};

std::optional<Level> enter(const std::string& name, int dir_fd) {
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) return std::nullopt;
  return Level{name, st.st_dev, st.st_ino, clear_files(dir_fd)};
}

// Empties the directory open as dir_fd (taken over), however deep the tree below it: the walk
// holds at most three descriptors at a time and keeps the way back as names in memory.
// Directories are entered without following links, so a link put in a directory's place while
// this runs is unlinked, not entered; and the way up is checked against the identity of each
// directory on the way down, so a subtree moved elsewhere meanwhile is left alone there.
void empty_directory(int dir_fd) {
  base::UniqueFd current(dir_fd);
  if (!current.valid()) return;
  std::vector<Level> path;
  if (std::optional<Level> top = enter("", current.get())) path.push_back(std::move(*top));
  while (!path.empty()) {
    Level& level = path.back();
    if (!level.subdirs.empty()) {
      const std::string name = std::move(level.subdirs.back());
      level.subdirs.pop_back();
      base::UniqueFd child(open_subdir(current.get(), name.c_str()));
      if (!child.valid()) {
        if (errno == ENOTDIR || errno == ELOOP) ::unlinkat(current.get(), name.c_str(), 0);
        continue;
      }
      std::optional<Level> below = enter(name, child.get());
      if (!below) continue;
      path.push_back(std::move(*below));
      current = std::move(child);
      continue;
    }
    if (path.size() == 1) return;  // the caller removes the top directory itself
    base::UniqueFd parent(
        ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Level& above = path[path.size() - 2];
    struct stat st {};
    if (!parent.valid() || ::fstat(parent.get(), &st) != 0 || st.st_dev != above.device ||
        st.st_ino != above.inode) {
      return;
    }
    const std::string name = std::move(level.name);
    path.pop_back();
    current = std::move(parent);
    ::unlinkat(current.get(), name.c_str(), AT_REMOVEDIR);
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
