// The process-wide standard-error lock: every writer of standard error in this process holds it
// for a whole message (relayed console lines, the fatal start-up messages), so no message lands
// inside another. Recursive, so a holder may call write_stderr. Any thread may use it; it never
// buffers, and a failed write is ignored.
#pragma once

#include <mutex>
#include <string_view>

namespace qv::engine {

std::recursive_mutex& stderr_lock();

// Writes every byte of text to descriptor 2 under the lock; interrupted writes are retried,
// other errors end the write silently.
void write_stderr(std::string_view text);

}  // namespace qv::engine
