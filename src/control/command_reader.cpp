#include "control/command_reader.h"

#include "control/utf8_text.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::control {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// Sends one complete line. False stops the reader: invalid UTF-8 or a receiver that is gone.
bool deliver(CommandSender& sender, std::string_view line) {
  if (!is_valid_utf8(line)) return false;
  return sender.send(std::string(line));
}

struct ReaderStart {
  CommandSender sender;
  int fd;
};

void* reader_thread_main(void* arg) {
  std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(arg));
  run_command_reader(std::move(start->sender), start->fd);
  return nullptr;
}

// Detaches through the attribute so that no window exists in which the thread runs
// undetached; a detached-at-birth thread needs nobody to join it.
class DetachedAttr {
 public:
  DetachedAttr() : status_(pthread_attr_init(&attr_)), initialised_(status_ == 0) {
    if (initialised_) status_ = pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED);
  }
  ~DetachedAttr() {
    if (initialised_) pthread_attr_destroy(&attr_);
  }
  DetachedAttr(const DetachedAttr&) = delete;
  DetachedAttr& operator=(const DetachedAttr&) = delete;

  int status() const { return status_; }
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_;
  int status_;
  bool initialised_;
};

}  // namespace

void run_command_reader(CommandSender sender, int fd) {
  std::vector<char> chunk(kReadSize);
  std::string buffer;       // bytes read but not yet delivered, starting at a line start
  std::size_t scanned = 0;  // bytes of `buffer` already known to hold no LF
  for (;;) {
    ssize_t got;
    do {
      got = ::read(fd, chunk.data(), chunk.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return;  // a read error ends input; the partial line is not sent
    if (got == 0) {
      // A last line without LF keeps every byte, a trailing CR included.
      if (!buffer.empty()) deliver(sender, buffer);
      return;
    }
    buffer.append(chunk.data(), static_cast<std::size_t>(got));

    std::size_t line_start = 0;
    for (;;) {
      const void* lf = std::memchr(buffer.data() + scanned, '\n', buffer.size() - scanned);
      if (lf == nullptr) break;
      const auto lf_at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data());
      std::size_t line_end = lf_at;
      if (line_end > line_start && buffer[line_end - 1] == '\r') --line_end;
      if (!deliver(sender, std::string_view(buffer).substr(line_start, line_end - line_start))) {
        return;
      }
      line_start = lf_at + 1;
      scanned = line_start;
    }
    buffer.erase(0, line_start);
    scanned = buffer.size();
  }
}

int start_command_reader(CommandSender sender, int fd) {
  DetachedAttr attr;
  if (attr.status() != 0) return attr.status();
  auto start = std::make_unique<ReaderStart>(ReaderStart{std::move(sender), fd});
  pthread_t thread;
  const int status = pthread_create(&thread, attr.get(), reader_thread_main, start.get());
  if (status != 0) return status;  // `start` ends the sender on the way out
  start.release();                 // now owned by the thread
  return 0;
}

}  // namespace qv::control
