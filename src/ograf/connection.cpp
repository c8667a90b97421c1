#include "ograf/connection.h"

#include <fcntl.h>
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
#include "ograf/package_file.h"
#include "ograf/request_path.h"

namespace qv::ograf {
namespace {

constexpr std::string_view kTextPlain = "text/plain";

uint64_t file_size(const base::UniqueFd& file) {
  struct stat st {};
  return ::fstat(file.get(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// What of the request's headers matters: its Host header, when it has exactly one.
struct RequestHeaders {
  int host_count = 0;
  std::string host;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Reads header lines up to the blank line, keeping the Host header. Any failure or bound ends
// the headers just as the blank line would: the request is answered all the same.
RequestHeaders read_headers(LineReader& reader, const ServerLimits& limits) {
  RequestHeaders headers;
  std::string line;
  for (std::size_t count = 0; count < limits.max_header_lines; ++count) {
    if (reader.read_line(line, limits.max_line_bytes) != LineReader::Outcome::kLine) break;
    if (line.size() <= 2 || !base::is_valid_utf8(line)) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (equals_ignoring_case(trimmed(std::string_view(line).substr(0, colon)), "host")) {
      ++headers.host_count;
      headers.host = std::string(trimmed(std::string_view(line).substr(colon + 1)));
    }
  }
  return headers;
}

// A page of any site whose name is made to resolve to 127.0.0.1 reaches this port from a
// browser of this user, with its own name in Host: only the names of the loopback address
// itself, with this port, are served.
bool is_own_host(const RequestHeaders& headers, uint16_t port) {
  if (headers.host_count != 1) return false;
  const std::string suffix = ":" + std::to_string(port);
  return headers.host == "127.0.0.1" + suffix ||
         equals_ignoring_case(headers.host, "localhost" + suffix);
}

}  // namespace

void serve_connection(base::UniqueFd connection, const PackageDir& package, const std::string& page,
                      uint16_t port, const ServerLimits& limits,
                      const std::function<bool(bool received_any)>& on_request_head) {
  LineReader reader(connection.get(), std::chrono::steady_clock::now() + limits.request_timeout);
  std::string request_line;
  if (reader.read_line(request_line, limits.max_line_bytes) != LineReader::Outcome::kLine ||
      !base::is_valid_utf8(request_line)) {
    return;
  }
  const RequestHeaders headers = read_headers(reader, limits);
  if (on_request_head && !on_request_head(reader.received_any())) return;

  const auto stall = limits.answer_stall_limit;
  const std::vector<std::string_view> fields = base::split_white_space(request_line);
  if (fields.empty() || fields[0] != "GET") {
    write_response(std::move(connection), "405 Method Not Allowed", kTextPlain, "", stall);
    return;
  }
  const std::string_view target = fields.size() > 1 ? fields[1] : std::string_view("/");
  if (!is_own_host(headers, port)) {
    write_response(std::move(connection), "404 Not Found", kTextPlain, "not found", stall);
    return;
  }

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
