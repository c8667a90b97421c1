// Helpers shared by the OGraf tests: a temporary directory tree that removes itself, a raw
// HTTP exchange over a real loopback socket (the support core's clients), and a look at the
// process's own status.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"
#include "proc_tree.h"
#include "temp_dir.h"

namespace qv::ograf::testing {

using support::bytes_waiting;
using support::connect_loopback;
using support::read_to_end;
using support::send_all;
using support::set_receive_timeout;

// A numeric field of this process's /proc status ("Threads", "VmRSS"); -1 when absent.
inline long proc_status_field(std::string_view name) {
  return support::proc_status_field(::getpid(), name);
}

// A fresh directory tree under the temporary directory, removed with everything in it (links
// are removed, never followed) when the object goes.
class TempTree {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string path(std::string_view relative) const { return dir_.file(relative); }

  void dir(std::string_view relative, mode_t mode = 0755) const {
    ASSERT_EQ(::mkdir(path(relative).c_str(), mode), 0) << relative;
  }
  void file(std::string_view relative, std::string_view contents, mode_t mode = 0644) const {
    const std::string full = path(relative);
    std::ofstream(full, std::ios::binary) << contents;
    ASSERT_EQ(::chmod(full.c_str(), mode), 0) << relative;
  }
  // A sparse file of `size` zero bytes: no disk, however large, to serve.
  void sparse_file(std::string_view relative, off_t size) const {
    const int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::ftruncate(fd, size), 0) << relative;
    ::close(fd);
  }
  void link(std::string_view relative, std::string_view target) const {
    ASSERT_EQ(::symlink(std::string(target).c_str(), path(relative).c_str()), 0) << relative;
  }

 private:
  support::TempDir dir_{"qv-ograf-test-"};
};

// The server's messages in tests: straight to standard error, where gtest shows them.
inline void report_to_stderr(std::string_view line) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// Sends `request` (raw bytes), half-closes, and returns the whole answer; nothing on failure.
inline std::optional<std::string> http_exchange(uint16_t port, std::string_view request,
                                                bool half_close = true) {
  return support::exchange(port, request, half_close);
}

// The Host header the server answers: its own loopback address and port.
inline std::string host_header(uint16_t port) {
  return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// The request with the server's Host header after its first line, unless it names a Host of its
// own or has no line end to put one after.
inline std::string with_host(std::string_view request, uint16_t port) {
  const std::size_t line_end = request.find('\n');
  if (line_end == std::string_view::npos || request.find("Host:") != std::string_view::npos) {
    return std::string(request);
  }
  return std::string(request.substr(0, line_end + 1)) + host_header(port) +
         std::string(request.substr(line_end + 1));
}

inline std::optional<std::string> get(uint16_t port, std::string_view target) {
  return http_exchange(port,
                       "GET " + std::string(target) + " HTTP/1.1\r\n" + host_header(port) + "\r\n");
}

// The exact response the server builds for a status, type and body.
inline std::string expected_response(std::string_view status, std::string_view type,
                                     std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
}

inline const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n\r\nnot found";

// Starts the process's peak resident size (VmHWM) afresh from its current size.
inline bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Polls until done() holds or the timeout passes; the last answer of done().
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace qv::ograf::testing
