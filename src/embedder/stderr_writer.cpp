#include "embedder/stderr_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "base/fd_wait.h"
#include "base/thread_spawn.h"

namespace qv::embedder {
namespace {

constexpr size_t kConsoleBytesQueued = 1 << 20;

// How long a caller of write_stderr waits for a writer that makes no progress at all (a parent
// that does not read standard error) before it goes on without its line being out.
constexpr auto kHostLinePatience = std::chrono::seconds(2);

// The largest the host makes the pipe of its standard error, for a line longer than the pipe:
// what an unprivileged process may (fs.pipe-max-size), and as much as the queue holds.
constexpr size_t kLargestPipe = 1 << 20;

// Into a pipe, a line is only begun once the pipe has room for all of it: a parent that reads
// standard error only after the host has ended then finds whole lines, and the host, which stops
// waiting for a parent that does not read, never ends in the middle of one. A line longer than
// the pipe makes the pipe larger, as far as the system lets it; only one longer than that may
// still be cut.
void wait_for_room(size_t size) {
  // Up to PIPE_BUF bytes a pipe takes whole or not at all already.
  if (size <= PIPE_BUF) return;
  struct stat st {};
  if (::fstat(2, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  int capacity = ::fcntl(2, F_GETPIPE_SZ);
  if (capacity <= 0) return;
  if (size > static_cast<size_t>(capacity)) {
    const int grown =
        ::fcntl(2, F_SETPIPE_SZ, static_cast<int>(std::min<size_t>(size, kLargestPipe)));
    if (grown > 0) capacity = grown;
    if (size > static_cast<size_t>(capacity)) return;
  }
  for (;;) {
    int queued = 0;
    if (::ioctl(2, FIONREAD, &queued) != 0 || queued < 0) return;
    if (static_cast<size_t>(capacity - queued) >= size) return;
    // The reader frees room as it reads; there is no wake-up for "this much room".
    pollfd out{2, POLLOUT, 0};
    ::poll(&out, 1, 5);
    if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((out.revents & POLLOUT) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Writes every byte to descriptor 2, a line whole even into a full non-blocking pipe; false
// when a write fails for good.
bool write_all(std::string_view text) {
  wait_for_room(text.size());
  return base::write_fully(2, text.data(), text.size()) == 0;
}

class StderrQueue {
 public:
  // The process's queue, made on first use and never destroyed: its thread may be blocked on a
  // parent that does not read when the process ends, and must not be waited for then.
  static StderrQueue& get() {
    static StderrQueue* queue = new StderrQueue();
    return *queue;
  }

  void host_line(std::string_view text) {
    std::unique_lock lock(mutex_);
    if (!started_) {
      // No thread to write it: written here, in order with nothing else.
      write_all(text);
      return;
    }
    auto done = std::make_shared<bool>(false);
    lines_.push_back({std::string(text), false, done});
    wake_.notify_one();
    // Behind console lines a parent does not read, the line may never go out: the caller waits
    // only while the writer gets on, so that the host still ends (the line stays queued).
    wait_while_writing_on(lock, kHostLinePatience, [&] { return *done; });
  }

  void posted_host_line(std::string line) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      write_all(line);
      return;
    }
    lines_.push_back({std::move(line), false, nullptr});
    wake_.notify_one();
  }

  void console_line(std::string line) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      write_all(line);
      return;
    }
    console_bytes_ += line.size();
    lines_.push_back({std::move(line), true, nullptr});
    // The oldest console lines make room; the host's own stay, and so does the new line itself
    // when it alone is more than the queue holds: a parent that keeps up gets it whole.
    for (auto it = lines_.begin();
         console_bytes_ > kConsoleBytesQueued && it != std::prev(lines_.end());) {
      if (!it->console) {
        ++it;
        continue;
      }
      console_bytes_ -= it->text.size();
      it = lines_.erase(it);
      ++dropped_;
    }
    wake_.notify_one();
  }

  void flush(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    wait_while_writing_on(lock, patience, [&] { return lines_.empty() && !writing_; });
  }

 private:
  // Waits until done() holds, or until the writer has finished no write for `patience`.
  template <class Done>
  void wait_while_writing_on(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds patience,
                             const Done& done) {
    uint64_t seen = progress_;
    while (!done()) {
      if (!written_cv_.wait_for(lock, patience, [&] { return done() || progress_ != seen; })) {
        return;
      }
      seen = progress_;
    }
  }

  struct Line {
    std::string text;
    bool console;
    std::shared_ptr<bool> done;  // a host line's caller waits for it
  };

  StderrQueue() {
    started_ = base::spawn_detached([this] { run(); }).ok();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !lines_.empty(); });
      Line line = std::move(lines_.front());
      lines_.pop_front();
      if (line.console) console_bytes_ -= line.text.size();
      std::string text;
      if (dropped_ > 0) {
        text = "qv-html-host: " + std::to_string(dropped_) + " console messages dropped\n";
        dropped_ = 0;
      }
      text += line.text;
      writing_ = true;
      lock.unlock();
      write_all(text);
      lock.lock();
      writing_ = false;
      ++progress_;
      if (line.done) *line.done = true;
      written_cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  std::deque<Line> lines_;
  size_t console_bytes_ = 0;
  uint64_t progress_ = 0;  // writes finished (done or failed)
  uint64_t dropped_ = 0;   // console lines dropped since the last write
  bool writing_ = false;
  bool started_ = false;
};

}  // namespace

void write_stderr(std::string_view text) {
  StderrQueue::get().host_line(text);
}

void post_stderr(std::string line) {
  StderrQueue::get().posted_host_line(std::move(line));
}

void relay_stderr(std::string line) {
  StderrQueue::get().console_line(std::move(line));
}

void flush_stderr(std::chrono::milliseconds patience) {
  StderrQueue::get().flush(patience);
}

std::string on_one_line(std::string_view text) {
  // Every character that some reader takes for the end of a line: CR and LF, VT and FF, the
  // C0 separators FS, GS, RS and US (Python's str.splitlines splits at three of them), NEL
  // (U+0085) and the Unicode line and paragraph separators (U+2028, U+2029). Each becomes one
  // space. The single-byte ones never occur inside a multi-byte UTF-8 sequence, and the others
  // are matched as whole sequences, so nothing else changes.
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' || byte == '\n' || byte == 0x0B || byte == 0x0C ||
        (byte >= 0x1C && byte <= 0x1F)) {
      line += ' ';
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x85) {
      line += ' ';
      i += 1;
    } else if (byte == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      line += ' ';
      i += 2;
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace qv::embedder
