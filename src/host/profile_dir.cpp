#include "host/profile_dir.h"

#include "base/dir_stream.h"
#include "base/tree_removal.h"
#include "base/unique_fd.h"
#include "base/utf8_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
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

// The length of the random part of a fallback profile name, in hexadecimal digits.
constexpr std::size_t kRandomDigits = 16;

bool is_random_part(std::string_view text) {
  return text.size() == kRandomDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The id in a stale-profile name: the remainder after the prefix as an unsigned 32-bit decimal
// with an optional single "+", and, in a fallback name, "." and its random part after it.
std::optional<uint32_t> profile_id(std::string_view name) {
  if (name.size() <= kPrefix.size() || !name.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = name.substr(kPrefix.size());
  if (const size_t dot = digits.find('.'); dot != std::string_view::npos) {
    if (!is_random_part(digits.substr(dot + 1))) return std::nullopt;
    digits = digits.substr(0, dot);
  }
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

// Random hexadecimal digits from the kernel; nothing when it gives none.
std::optional<std::string> random_part() {
  unsigned char bytes[kRandomDigits / 2];
  size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    have += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

// Creates `path` as this user's alone, mode 0700 exactly (mkdir honours the umask); the
// error number of mkdir when it fails, 0 when it is made.
int make_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return errno;
  if (::chmod(path.c_str(), 0700) != 0) return errno;
  return 0;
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
  std::optional<base::DirStream> dir =
      base::open_dir_stream(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  const int fd = ::dirfd(dir->get());
  while (const dirent* entry = ::readdir(dir->get())) {
    // The prefix and the digits are ASCII, so the name's bytes decide exactly as its lossy
    // UTF-8 text would: a replaced byte is never a digit.
    const std::optional<uint32_t> id = profile_id(entry->d_name);
    if (!id || process_alive(*id)) continue;
    base::remove_entry(fd, entry->d_name);
  }
}

std::string profile_dir_path() {
  std::string path = temp_dir();
  if (!path.empty() && !path.ends_with('/')) path.push_back('/');
  path.append(kPrefix);
  path.append(std::to_string(::getpid()));
  return path;
}

base::Result<std::string> make_profile_dir(const std::string& path) {
  // A few rounds, in case something is planted again between removal and creation.
  int last_error = EEXIST;
  for (int round = 0; round < 3; ++round) {
    const int made = make_private_dir(path);
    if (made == 0) return path;
    if (made != EEXIST) return base::Status::from_errno(path, made);
    // The name is this process's own, so whatever holds it is stale or planted: it goes, as
    // far as this user may remove it. Nothing found there is ever adopted.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      base::remove_tree(path);
      if (::rmdir(path.c_str()) != 0 && errno != ENOENT) last_error = errno;
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      last_error = errno;
    }
  }
  // Held by something this user cannot remove (another user's, planted in a shared temporary
  // directory that keeps each user's entries): a name nobody can know in advance instead.
  for (int round = 0; round < 3; ++round) {
    const std::optional<std::string> random = random_part();
    if (!random) break;
    const std::string fresh = path + "." + *random;
    const int made = make_private_dir(fresh);
    if (made == 0) return fresh;
    if (made != EEXIST) return base::Status::from_errno(fresh, made);
  }
  return base::Status::from_errno(path, last_error);
}

void remove_profile_dir(const std::string& path) {
  if (path.empty()) return;
  base::remove_tree(path);
}

}  // namespace qv::host
