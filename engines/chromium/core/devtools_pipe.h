// DevToolsPipe: the byte level of the DevTools remote-debugging pipe -- NUL-terminated JSON
// messages in both directions over two non-blocking descriptors. Owned by the DevTools client
// and read only on the pumping thread; send() may also be called from one other thread (the
// frame beginner, which sends at the frame's own moment), so the output side has a lock of its
// own and a message is never interleaved with another. It never blocks except inside wait()
// (and, in send(), for the moment another thread holds the output), and never parses.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace qv::chromium {

class DevToolsPipe {
 public:
  // padding: bytes that stay readable after every message handed out, for parsers that read
  // past the end of their input (simdjson).
  DevToolsPipe(base::UniqueFd to_browser, base::UniqueFd from_browser, size_t padding);
  // Moved only before its first use, while no other thread can know of it.
  DevToolsPipe(DevToolsPipe&& other) noexcept;
  DevToolsPipe& operator=(DevToolsPipe&&) = delete;

  // Queues one message (its terminating NUL is added here) and writes what the pipe accepts.
  // Any thread.
  void send(std::string_view message);

  // Reads everything the pipe holds right now and writes out queued output. Never blocks.
  void poll_io();

  // The next complete message, without its NUL. The view stays valid until the next call to
  // poll_io(), wait() or next_message().
  std::optional<std::string_view> next_message();

  // Blocks up to timeout_ms until the pipe is readable (or, with output queued, writable).
  void wait(int timeout_ms);

  // The browser closed its end, or a read or write failed: nothing more will come.
  bool closed() const { return closed_.load(std::memory_order_relaxed); }

 private:
  // Writes queued output until the pipe is full; called with out_mutex_ held.
  void flush_output_locked();
  void read_input();

  base::UniqueFd to_browser_;
  base::UniqueFd from_browser_;
  size_t padding_;
  std::mutex out_mutex_;  // guards out_ and out_sent_, and orders writes
  std::string out_;
  size_t out_sent_ = 0;
  std::vector<char> in_;
  size_t in_begin_ = 0;  // first byte not yet handed out
  size_t in_scan_ = 0;   // bytes before this hold no NUL
  size_t in_end_ = 0;    // end of the bytes read
  std::atomic<bool> closed_ = false;
};

}  // namespace qv::chromium
