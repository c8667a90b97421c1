// Reading a directory open as a descriptor, with the stream closed when done.
#pragma once

#include <dirent.h>

#include <optional>
#include <utility>

#include "base/unique_fd.h"

namespace qv::base {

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

inline std::optional<DirStream> open_dir_stream(int dir_fd) {
  base::UniqueFd owned(dir_fd);
  if (owned.get() < 0) return std::nullopt;
  DIR* dir = ::fdopendir(owned.get());
  if (dir == nullptr) return std::nullopt;
  owned.release();
  return std::optional<DirStream>(std::in_place, dir);
}

}  // namespace qv::base
