// Waiting on a descriptor that said "not now". A parent may hand the host pipes whose
// non-blocking flag is set (the flag lives on the pipe, and a parent's event loop often sets it
// on both ends): a read or write on them then fails with EAGAIN instead of waiting, which is
// neither the end of the input nor a failed write. Callers wait here and try again. Any thread.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>

namespace qv::base {

// Whether a read or write failed only because a non-blocking descriptor was not ready.
inline bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Blocks until `fd` is readable (`for_write` false) or writable, or reports hang-up or an error
// (the next read or write then says which). False only when the wait itself fails.
bool wait_ready(int fd, bool for_write);

// What does a write: write(2) itself, or a stand-in that a test makes fail.
using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Writes every byte of `data` to `fd`, retrying after an interruption and waiting whenever a
// non-blocking descriptor is full. 0, or the error number of the write that failed for good
// (EIO for a write that took nothing of a non-empty piece: it would never finish).
int write_fully(int fd, const void* data, size_t size, const WriteFunction& write);
int write_fully(int fd, const void* data, size_t size);

}  // namespace qv::base
