#include "ograf/connection.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "base/utf8_text.h"
#include "ograf/content_type.h"
#include "ograf/http_response.h"
#include "ograf/line_reader.h"
#include "ograf/request_path.h"

namespace qv::ograf {
namespace {

constexpr std::string_view kTextPlain = "text/plain";

// Opens the file at `path` (a canonical path inside the package, as resolved a moment ago)
// relative to the package directory's own descriptor, so that nothing swapped in since can lead
// out of the package: no component may be a link any more, and none may climb above the
// package. Only a regular file is served; a pipe or device put in its place is never waited on.
std::optional<base::UniqueFd> open_package_file(int package_fd, const std::string& package_dir,
                                                const std::string& path) {
  if (path.size() <= package_dir.size() + 1 || !path.starts_with(package_dir) ||
      path[package_dir.size()] != '/') {
    return std::nullopt;
  }
  const std::string relative = path.substr(package_dir.size() + 1);
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  base::UniqueFd file(
      static_cast<int>(::syscall(SYS_openat2, package_fd, relative.c_str(), &how, sizeof how)));
  if (!file.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

uint64_t file_size(const base::UniqueFd& file) {
  struct stat st {};
  return ::fstat(file.get(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Reads and drops header lines up to the blank line. Any failure or bound ends the headers
// just as the blank line would: the request is answered all the same.
void skip_headers(LineReader& reader, const ServerLimits& limits) {
  std::string line;
  for (std::size_t count = 0; count < limits.max_header_lines; ++count) {
    if (reader.read_line(line, limits.max_line_bytes) != LineReader::Outcome::kLine) return;
    if (line.size() <= 2 || !base::is_valid_utf8(line)) return;
  }
}

}  // namespace

void serve_connection(base::UniqueFd connection, const PackageDir& package, const std::string& page,
                      const ServerLimits& limits,
                      const std::function<bool(bool received_any)>& on_request_head) {
  LineReader reader(connection.get(), std::chrono::steady_clock::now() + limits.request_timeout);
  std::string request_line;
  if (reader.read_line(request_line, limits.max_line_bytes) != LineReader::Outcome::kLine ||
      !base::is_valid_utf8(request_line)) {
    return;
  }
  skip_headers(reader, limits);
  if (on_request_head && !on_request_head(reader.received_any())) return;

  const auto stall = limits.answer_stall_limit;
  const std::vector<std::string_view> fields = base::split_white_space(request_line);
  if (fields.empty() || fields[0] != "GET") {
    write_response(std::move(connection), "405 Method Not Allowed", kTextPlain, "", stall);
    return;
  }
  const std::string_view target = fields.size() > 1 ? fields[1] : std::string_view("/");

  if (target.starts_with(kHostPageRoute)) {
    write_response(std::move(connection), "200 OK", "text/html; charset=utf-8", page, stall);
    return;
  }
  const std::optional<std::string> path = resolve_request_path(package.path, target);
  if (!path) {
    write_response(std::move(connection), "404 Not Found", kTextPlain, "not found", stall);
    return;
  }
  const std::optional<base::UniqueFd> file =
      open_package_file(package.fd.get(), package.path, *path);
  if (!file) {
    write_response(std::move(connection), "500 Internal Server Error", kTextPlain, "", stall);
    return;
  }
  write_file_response(std::move(connection), "200 OK", content_type_for(*path), *file,
                      file_size(*file), stall);
}

PackageDir PackageDir::open(std::string canonical_path) {
  base::UniqueFd fd(::open(canonical_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return PackageDir{std::move(canonical_path), std::move(fd)};
}

}  // namespace qv::ograf
