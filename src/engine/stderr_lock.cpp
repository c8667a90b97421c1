/*
 * Sends a message to descriptor 2 in a loop, holding one shared mutex until the last byte.
 */
#include "engine/stderr_lock.h"

#include <unistd.h>

#include <cerrno>

namespace qv::engine {

std::recursive_mutex& stderr_lock() {
  static std::recursive_mutex lock;
  return lock;
}

void write_stderr(std::string_view text) {
  std::lock_guard<std::recursive_mutex> guard(stderr_lock());
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(2, data, left);
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the write like an error; retrying it could spin forever.
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace qv::engine
