#include "base/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/dir_stream.h"
#include "base/unique_fd.h"

namespace qv::base {
namespace {

int open_subdir(int parent_fd, const char* name) {
  return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes every entry of the directory open as dir_fd that is not a directory, and returns
// the names of its subdirectories. Holds one more descriptor while it reads.
std::vector<std::string> clear_files(int dir_fd, const RemovalHooks& hooks) {
  std::vector<std::string> subdirs;
  std::optional<DirStream> dir =
      open_dir_stream(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return subdirs;
  while (const dirent* entry = ::readdir(dir->get())) {
    const char* name = entry->d_name;
    if (is_dot_or_dotdot(name)) continue;
    const unsigned char type = hooks.listed_type ? hooks.listed_type(entry->d_type) : entry->d_type;
    if (type == DT_DIR || type == DT_UNKNOWN) {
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

std::optional<Level> enter(const std::string& name, int dir_fd, const RemovalHooks& hooks) {
  if (hooks.entered && !name.empty()) hooks.entered(name);
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) return std::nullopt;
  return Level{name, st.st_dev, st.st_ino, clear_files(dir_fd, hooks)};
}

// Empties the directory open as dir_fd (taken over), however deep the tree below it: the walk
// holds at most three descriptors at a time and keeps the way back as names in memory.
// Directories are entered without following links, so a link put in a directory's place while
// this runs is unlinked, not entered; and the way up is checked against the identity of each
// directory on the way down, so a subtree moved elsewhere meanwhile is left alone there.
void empty_directory(int dir_fd, const RemovalHooks& hooks) {
  base::UniqueFd current(dir_fd);
  if (!current.valid()) return;
  std::vector<Level> path;
  if (std::optional<Level> top = enter("", current.get(), hooks)) {
    path.push_back(std::move(*top));
  }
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
      std::optional<Level> below = enter(name, child.get(), hooks);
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

}  // namespace

void remove_entry(int parent_fd, const char* name, const RemovalHooks& hooks) {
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
  empty_directory(dir_fd, hooks);
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

void remove_tree(const std::string& path) {
  remove_entry(AT_FDCWD, path.c_str());
}

}  // namespace qv::base
