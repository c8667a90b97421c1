#include "ograf/connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

void set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  // Without the option a stalled reader only ties up this thread longer; go on regardless.
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The whole file, or nothing when it cannot be opened or read. The path was resolved a moment
// ago; should the file have been swapped since for a link or a pipe, it is not followed and
// not waited on, but refused like an unreadable file.
std::optional<std::string> read_whole_file(const std::string& path) {
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string contents;
  if (st.st_size > 0) contents.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n > 0) {
      contents.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return contents;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

// Reads and drops header lines up to the blank line. Any failure or bound ends the headers
// just as the blank line would: the request is answered all the same.
void skip_headers(LineReader& reader, const ServerLimits& limits) {
  std::string line;
  for (std::size_t count = 0; count < limits.max_header_lines; ++count) {
    if (reader.read_line(line, limits.max_line_bytes) != LineReader::Status::kLine) return;
    if (line.size() <= 2 || !base::is_valid_utf8(line)) return;
  }
}

}  // namespace

void serve_connection(base::UniqueFd connection, const std::string& package_dir,
                      const std::string& page, const ServerLimits& limits) {
  set_send_timeout(connection.get(), limits.send_timeout);
  LineReader reader(connection.get(), std::chrono::steady_clock::now() + limits.request_timeout);

  std::string request_line;
  if (reader.read_line(request_line, limits.max_line_bytes) != LineReader::Status::kLine ||
      !base::is_valid_utf8(request_line)) {
    return;
  }
  skip_headers(reader, limits);

  const std::vector<std::string_view> fields = base::split_white_space(request_line);
  if (fields.empty() || fields[0] != "GET") {
    write_response(std::move(connection), "405 Method Not Allowed", kTextPlain, "");
    return;
  }
  const std::string_view target = fields.size() > 1 ? fields[1] : std::string_view("/");

  if (target.starts_with(kHostPageRoute)) {
    write_response(std::move(connection), "200 OK", "text/html; charset=utf-8", page);
    return;
  }
  const std::optional<std::string> path = resolve_request_path(package_dir, target);
  if (!path) {
    write_response(std::move(connection), "404 Not Found", kTextPlain, "not found");
    return;
  }
  const std::optional<std::string> body = read_whole_file(*path);
  if (!body) {
    write_response(std::move(connection), "500 Internal Server Error", kTextPlain, "");
    return;
  }
  write_response(std::move(connection), "200 OK", content_type_for(*path), *body);
}

}  // namespace qv::ograf
