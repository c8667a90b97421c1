#include "ograf/unique_fd.h"

#include <unistd.h>

namespace qv::ograf {

void UniqueFd::reset(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace qv::ograf
