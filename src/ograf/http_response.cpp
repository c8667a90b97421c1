#include "ograf/http_response.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace qv::ograf {
namespace {

using Clock = std::chrono::steady_clock;

// The deadline of an answer: it moves on with every byte the client takes.
class StallClock {
 public:
  explicit StallClock(std::chrono::milliseconds limit)
      : limit_(limit), deadline_(Clock::now() + limit) {}
  void progressed() { deadline_ = Clock::now() + limit_; }
  // Waits until `fd` can take more bytes; false once the client has stalled past the limit or
  // the socket failed.
  bool wait_writable(int fd) const {
    for (;;) {
      const auto left = deadline_ - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd pfd{fd, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(wait, 1 << 30)));
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0) return (pfd.revents & (POLLERR | POLLNVAL)) == 0;
    }
  }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point deadline_;
};

bool send_all(int fd, std::string_view data, StallClock& clock) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      clock.progressed();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && clock.wait_writable(fd)) continue;
    return false;
  }
  return true;
}

// sendfile has no MSG_NOSIGNAL: on a connection the peer has left (or the slots cut), it raises
// SIGPIPE, which would end a process that has not ignored it. While this lives, the calling
// thread holds SIGPIPE blocked, and one raised meanwhile is taken back before the mask returns.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!already_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t previous_{};
  bool already_pending_ = false;
};

// sendfile moves at most this much per call, so a stall is noticed between pieces.
constexpr std::size_t kFilePiece = 1 << 20;

bool send_file(int fd, int file, uint64_t length, StallClock& clock) {
  const SigpipeHeld held;
  off_t offset = 0;
  uint64_t left = length;
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(left, kFilePiece));
    // The socket is non-blocking for the answer, so sendfile never waits here.
    const ssize_t sent = ::sendfile(fd, file, &offset, piece);
    if (sent > 0) {
      left -= static_cast<uint64_t>(sent);
      clock.progressed();
      continue;
    }
    if (sent == 0) return false;  // the file is shorter than it was
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && clock.wait_writable(fd)) continue;
    return false;
  }
  return true;
}

void make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

std::string response_head(std::string_view status, std::string_view content_type,
                          uint64_t body_length) {
  std::string head = "HTTP/1.1 ";
  head += status;
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(body_length);
  head += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return head;
}

void write_response(base::UniqueFd connection, std::string_view status,
                    std::string_view content_type, std::string_view body,
                    std::chrono::milliseconds stall_limit) {
  StallClock clock(stall_limit);
  // Head and body leave together when they fit one send: a small body never waits behind the
  // head for the peer's acknowledgement.
  std::string answer = response_head(status, content_type, body.size());
  answer += body;
  (void)send_all(connection.get(), answer, clock);
}

void write_file_response(base::UniqueFd connection, std::string_view status,
                         std::string_view content_type, const base::UniqueFd& file, uint64_t length,
                         std::chrono::milliseconds stall_limit) {
  make_non_blocking(connection.get());
  StallClock clock(stall_limit);
  if (!send_all(connection.get(), response_head(status, content_type, length), clock)) return;
  (void)send_file(connection.get(), file.get(), length, clock);
}

}  // namespace qv::ograf
