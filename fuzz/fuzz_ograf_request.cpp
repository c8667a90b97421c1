// Fuzz target for the OGraf file server's request handling. The input is what a client sends
// on a connection: written into one end of a socket pair, which is then half-closed, and
// answered by serve_connection on the other end; then the answer is read to the end. The answer
// must be nothing (the request line was unreadable) or one complete, well-formed response of the
// fixed set, decided as a plain reading of the request line and its Host header says; a 200
// body is the host page or the bytes of a file inside the package, never a secret. The same input
// also goes straight to percent_decode and resolve_request_path as a target: the path found, if
// any, is a regular file of the package.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "fuzz_check.h"
#include "ograf/connection.h"
#include "ograf/content_type.h"
#include "ograf/request_path.h"
#include "ograf_package_fixture.h"
#include "reference_utf8.h"
#include "white_space_reference.h"

namespace {

using qv::fuzz::OgrafPackageFixture;

constexpr std::string_view kPage = "<!doctype html><title>qv fuzz host page</title>";
// The port the server takes for its own: a request's Host must name it.
constexpr uint16_t kPort = 4242;

const OgrafPackageFixture& fixture();

// The package directory as the server holds it: its path and a descriptor opened once.
const qv::ograf::PackageDir& package_dir() {
  static const qv::ograf::PackageDir package = qv::ograf::PackageDir::open(fixture().package_dir());
  return package;
}

const OgrafPackageFixture& fixture() {
  static const OgrafPackageFixture package;
  return package;
}

struct Answer {
  std::string status;  // without "HTTP/1.1 "; empty for no answer
  std::string content_type;
  std::string body;
};

// The request line as the server reads it: bytes through the first LF, or all of them when
// there is none; nothing when the server must close without an answer.
std::optional<std::string_view> readable_request_line(std::string_view request) {
  const std::size_t max_bytes = qv::ograf::kServerLimits.max_line_bytes;
  const std::size_t lf = request.find('\n');
  std::string_view line = lf == std::string_view::npos ? request : request.substr(0, lf + 1);
  // A line without LF must end before the limit: reaching it is "too long".
  const bool fits =
      lf == std::string_view::npos ? line.size() < max_bytes : line.size() <= max_bytes;
  if (!fits || !qv::fuzz::reference_valid_utf8(line)) return std::nullopt;
  return line;
}

// The next line from `pos` as the server's line reader takes it (through the first LF, or the
// rest), or nothing when it is too long; `pos` moves past it.
std::optional<std::string_view> next_line(std::string_view request, std::size_t& pos) {
  const std::size_t max_bytes = qv::ograf::kServerLimits.max_line_bytes;
  const std::string_view rest = request.substr(pos);
  const std::size_t lf = rest.find('\n');
  const std::string_view line = lf == std::string_view::npos ? rest : rest.substr(0, lf + 1);
  const bool fits =
      lf == std::string_view::npos ? line.size() < max_bytes : line.size() <= max_bytes;
  if (!fits) return std::nullopt;
  pos += line.size();
  return line;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Whether the headers after the request line carry exactly one Host naming the loopback
// address with the server's port: header lines are read up to a blank line, a line too long,
// a line that is not UTF-8, the end, or the line count limit.
bool names_own_host(std::string_view request, std::size_t headers_start) {
  std::size_t pos = headers_start;
  int hosts = 0;
  std::string_view host;
  for (std::size_t count = 0; count < qv::ograf::kServerLimits.max_header_lines; ++count) {
    const std::optional<std::string_view> line = next_line(request, pos);
    if (!line || line->size() <= 2 || !qv::fuzz::reference_valid_utf8(*line)) break;
    const std::size_t colon = line->find(':');
    if (colon == std::string_view::npos) continue;
    if (same_ignoring_ascii_case(trim(line->substr(0, colon)), "host")) {
      ++hosts;
      host = trim(line->substr(colon + 1));
    }
  }
  const std::string port = ":" + std::to_string(kPort);
  return hosts == 1 &&
         (host == "127.0.0.1" + port || same_ignoring_ascii_case(host, "localhost" + port));
}

// The fields of a well-formed UTF-8 line between runs of white space.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  std::size_t field_start = std::string_view::npos;
  while (pos < line.size()) {
    std::uint32_t c = 0;
    std::size_t length = 0;
    QV_FUZZ_CHECK(qv::fuzz::utf8_character_at(line, pos, c, length));
    if (qv::fuzz::is_listed_white_space(c)) {
      if (field_start != std::string_view::npos) {
        fields.push_back(line.substr(field_start, pos - field_start));
        field_start = std::string_view::npos;
      }
    } else if (field_start == std::string_view::npos) {
      field_start = pos;
    }
    pos += length;
  }
  if (field_start != std::string_view::npos) fields.push_back(line.substr(field_start));
  return fields;
}

// What the server must send for `request`: the request-line rules read here, the path left to
// resolve_request_path (checked on its own below).
Answer expected_answer(std::string_view request) {
  const std::optional<std::string_view> line = readable_request_line(request);
  if (!line) return {};
  const std::vector<std::string_view> fields = fields_of(*line);
  if (fields.empty() || fields[0] != "GET") return {"405 Method Not Allowed", "text/plain", ""};
  const std::string_view target = fields.size() > 1 ? fields[1] : "/";
  if (!names_own_host(request, line->size())) return {"404 Not Found", "text/plain", "not found"};
  if (target.starts_with(qv::ograf::kHostPageRoute)) {
    return {"200 OK", "text/html; charset=utf-8", std::string(kPage)};
  }
  const std::optional<std::string> path =
      qv::ograf::resolve_request_path(fixture().package_dir(), target);
  if (!path) return {"404 Not Found", "text/plain", "not found"};
  const auto file = fixture().servable().find(*path);
  QV_FUZZ_CHECK(file != fixture().servable().end());
  return {"200 OK", std::string(qv::ograf::content_type_for(*path)), file->second};
}

std::string response_bytes(const Answer& answer) {
  if (answer.status.empty()) return "";
  return "HTTP/1.1 " + answer.status + "\r\nContent-Type: " + answer.content_type +
         "\r\nContent-Length: " + std::to_string(answer.body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + answer.body;
}

// Sends `request` on `fd` whole (it fits the socket's buffer) and half-closes.
void send_request(int fd, std::string_view request) {
  while (!request.empty()) {
    const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    QV_FUZZ_CHECK(n > 0);
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  QV_FUZZ_CHECK(::shutdown(fd, SHUT_WR) == 0);
}

// Everything the server sent, once it has returned: its end must be closed by then.
std::string read_answer(int fd) {
  std::string answer;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN would mean the connection was left open. A reset (unread request bytes at the
    // close) comes only after every byte sent before it.
    QV_FUZZ_CHECK(n >= 0 || errno == ECONNRESET);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string reference_percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 3;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

void check_resolution(std::string_view target) {
  QV_FUZZ_CHECK(qv::ograf::percent_decode(target) == reference_percent_decode(target));
  const std::string& package = fixture().package_dir();
  const std::optional<std::string> path = qv::ograf::resolve_request_path(package, target);
  if (!path) return;
  // Inside by whole components: the package itself, then "/" and more.
  QV_FUZZ_CHECK(path->size() > package.size() + 1);
  QV_FUZZ_CHECK(path->compare(0, package.size(), package) == 0);
  QV_FUZZ_CHECK((*path)[package.size()] == '/');
  // A regular file of the package, named canonically (the servable set holds nothing else).
  QV_FUZZ_CHECK(fixture().servable().contains(*path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  (void)fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bounded so that the request always fits the socket buffer; the line limit is 8 KiB.
  const std::string_view request(reinterpret_cast<const char*>(data),
                                 std::min<std::size_t>(size, 64 * 1024));
  check_resolution(request);

  // The whole request goes into the socket before the server runs on this thread: it reads
  // to the end of stream, answers into its own socket buffer and closes.
  int fds[2];
  QV_FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  const qv::base::UniqueFd client(fds[0]);
  send_request(client.get(), request);
  qv::ograf::serve_connection(qv::base::UniqueFd(fds[1]), package_dir(), std::string(kPage), kPort);
  const std::string answer = read_answer(client.get());

  const Answer expected = expected_answer(request);
  QV_FUZZ_CHECK(answer.empty() || answer.starts_with("HTTP/1.1 "));
  QV_FUZZ_CHECK(answer == response_bytes(expected));
  // Never a byte of a file outside the package.
  QV_FUZZ_CHECK(answer.find("SECRET") == std::string::npos);
  return 0;
}
