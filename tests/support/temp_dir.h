// TempDir: a private directory under the system's temporary directory, made when the object is
// made and removed with everything in it when the object goes. Owned by one test (or benchmark)
// thread; it never changes the process's working directory or environment.
#pragma once

#include <string>
#include <string_view>

namespace qv::support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "qv-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when the directory could not be made; path() is then empty.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace qv::support
