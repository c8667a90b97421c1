#include "engine/stderr_writer.h"

#include "base/fd_wait.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace qv::engine {

void write_stderr(std::string_view text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(2, data, left);
    if (n < 0 && errno == EINTR) continue;
    // A line is written whole even into a full non-blocking pipe.
    if (n < 0 && base::would_block(errno) && base::wait_ready(2, true)) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

std::string on_one_line(std::string_view text) {
  // CR and LF are single bytes that never occur inside a multi-byte UTF-8 sequence, so a byte
  // walk changes exactly those characters.
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

}  // namespace qv::engine
