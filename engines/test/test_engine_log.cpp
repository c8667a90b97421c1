/*
 * Appends event lines to the file the environment names and escapes bytes that would break a line
 * apart. The first record() call resolves the descriptor and the process keeps it, so changing the
 * variable later has no effect.
 */
#include "test_engine_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qv::test_engine {
namespace {

int log_fd() {
  static const int fd = [] {
    const char* path = std::getenv("QV_TEST_ENGINE_LOG");
    if (path == nullptr || *path == '\0') return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return fd;
}

}  // namespace

void record(std::string_view line) {
  const int fd = log_fd();
  if (fd < 0) return;
  std::string out(line);
  out.push_back('\n');
  const ssize_t ignored = write(fd, out.data(), out.size());
  (void)ignored;
}

std::string escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '\\') {
      // Four characters plus the terminator: a newline byte, 0x0a, becomes \x0a.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace qv::test_engine
