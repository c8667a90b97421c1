/*
 * Repeats poll and write until a descriptor is ready or a whole buffer is out, so callers see
 * neither interruptions nor short writes.
 */
#include "base/fd_wait.h"

#include <poll.h>
#include <unistd.h>

namespace qv::base {

bool wait_ready(int fd, bool for_write) {
  pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int n = ::poll(&p, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

int write_fully(int fd, const void* data, size_t size, const WriteFunction& write) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) {
      if (wait_ready(fd, true)) continue;
      return errno != 0 ? errno : EIO;
    }
    // Since 0 means success to the caller, a write function that fails with errno at 0 is reported
    // as EIO.
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return EIO;
    // After a short write the rest goes next: 10 bytes with 4 taken leave 6.
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int write_fully(int fd, const void* data, size_t size) {
  return write_fully(fd, data, size, [](int to, const void* from, size_t count) {
    return ::write(to, from, count);
  });
}

}  // namespace qv::base
