/*
 * Moves NUL-terminated messages through two buffers. Output is appended to out_ and written from
 * out_sent_ on, by send() or, when the pipe was full, by a later send() or poll_io(). Input is
 * read into in_, where in_begin_ <= in_scan_ <= in_end_ holds, and next_message() hands out views
 * straight into it. The next read may move or grow that buffer, so messages must be used up before
 * poll_io() runs again. Once closed_ is set it stays set.
 */
#include "core/devtools_pipe.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace qv::chromium {
namespace {
constexpr size_t kReadChunk = 1 << 18;

// Writing to a browser that has gone raises SIGPIPE, which would end a process that has not
// chosen to ignore it. The engine cannot choose for its host, so it blocks the signal around
// its own writes and swallows the one its write raised.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    // A SIGPIPE pending before the write is not this guard's to swallow, so it is noted here and
    // left for the host.
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeGuard() {
    if (raised_ && !already_pending_) {
      // A zero timeout takes the pending signal without waiting. This must come before the mask is
      // restored, as unblocking first would deliver it.
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void note_epipe() { raised_ = true; }

 private:
  sigset_t pipe_set_;
  sigset_t old_;
  bool already_pending_ = false;
  bool raised_ = false;
};

}  // namespace

DevToolsPipe::DevToolsPipe(base::UniqueFd to_browser, base::UniqueFd from_browser, size_t padding)
    : to_browser_(std::move(to_browser)),
      from_browser_(std::move(from_browser)),
      padding_(padding) {
  in_.resize(kReadChunk + padding_);
}

// A mutex cannot be moved, so the new pipe starts with its own. The offsets stay right because the
// buffers' bytes come over unchanged.
DevToolsPipe::DevToolsPipe(DevToolsPipe&& other) noexcept
    : to_browser_(std::move(other.to_browser_)),
      from_browser_(std::move(other.from_browser_)),
      padding_(other.padding_),
      out_(std::move(other.out_)),
      out_sent_(other.out_sent_),
      in_(std::move(other.in_)),
      in_begin_(other.in_begin_),
      in_scan_(other.in_scan_),
      in_end_(other.in_end_),
      closed_(other.closed_.load()) {}

void DevToolsPipe::send(std::string_view message) {
  if (closed()) return;
  std::lock_guard lock(out_mutex_);
  out_.append(message);
  out_.push_back('\0');
  flush_output_locked();
}

void DevToolsPipe::flush_output_locked() {
  if (out_sent_ == out_.size()) return;
  SigpipeGuard guard;
  while (!closed() && out_sent_ < out_.size()) {
    const ssize_t n = ::write(to_browser_.get(), out_.data() + out_sent_, out_.size() - out_sent_);
    if (n > 0) {
      out_sent_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The pipe is full; the rest stays queued from out_sent_ on.
      break;
    } else {
      if (n < 0 && errno == EPIPE) guard.note_epipe();
      closed_ = true;
    }
  }
  // Emptied once all is written, which lets wait() read a non-empty out_ as output still waiting.
  if (out_sent_ == out_.size()) {
    out_.clear();
    out_sent_ = 0;
  }
}

void DevToolsPipe::read_input() {
  // Drop what has been handed out, so the buffer only holds the unfinished tail.
  if (in_begin_ > 0) {
    std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
    in_end_ -= in_begin_;
    in_scan_ -= in_begin_;
    in_begin_ = 0;
  }
  while (!closed()) {
    // Room for a full chunk plus the padding before each read keeps the padding readable after the
    // last byte. The buffer starts at 262144 + padding_ bytes, so one doubling is enough.
    if (in_.size() - in_end_ < kReadChunk + padding_) in_.resize(in_.size() * 2);
    const ssize_t n = ::read(from_browser_.get(), in_.data() + in_end_, kReadChunk);
    if (n > 0) {
      in_end_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // End of file and errors both close the pipe, but complete messages already read can still
      // be taken.
      closed_ = true;
    }
  }
}

void DevToolsPipe::poll_io() {
  {
    std::lock_guard lock(out_mutex_);
    flush_output_locked();
  }
  read_input();
}

std::optional<std::string_view> DevToolsPipe::next_message() {
  const void* nul = std::memchr(in_.data() + in_scan_, '\0', in_end_ - in_scan_);
  if (nul == nullptr) {
    // Remembers how far the search got, so a long message arriving in pieces is not scanned again
    // from its start.
    in_scan_ = in_end_;
    return std::nullopt;
  }
  const size_t end = static_cast<size_t>(static_cast<const char*>(nul) - in_.data());
  // With "{}", a NUL and "{" in the buffer, the view is the 2 bytes "{}", and in_begin_ and
  // in_scan_ both become 3.
  std::string_view message(in_.data() + in_begin_, end - in_begin_);
  in_begin_ = end + 1;
  in_scan_ = in_begin_;
  return message;
}

void DevToolsPipe::wait(int timeout_ms) {
  if (closed()) return;
  pollfd fds[2] = {{from_browser_.get(), POLLIN, 0}, {to_browser_.get(), POLLOUT, 0}};
  bool output_waiting = false;
  {
    std::lock_guard lock(out_mutex_);
    output_waiting = !out_.empty();
  }
  // A pipe with room is writable at once, so watching it with nothing queued would end the poll
  // immediately.
  const nfds_t count = output_waiting ? 2 : 1;
  while (::poll(fds, count, timeout_ms) < 0 && errno == EINTR) {
  }
}

}  // namespace qv::chromium
