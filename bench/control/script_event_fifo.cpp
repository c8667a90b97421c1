/*
 * Turns the byte stream of a FIFO into a queue of timestamped script texts. start makes the FIFO
 * and hands its descriptor to an object whose thread polls, reads and splits the bytes into lines.
 * Matching lines enter scripts_ under mutex_, and arrived_ wakes a caller blocked in next_script.
 */
#include "script_event_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace qv::bench {
namespace {

constexpr std::string_view kScriptPrefix = "execute_java_script ";
constexpr std::string_view kCodeField = " code=";
// How often the reader looks at its stop flag while the FIFO is quiet.
constexpr int kStopCheckMs = 50;

}  // namespace

ScriptEventFifoStart ScriptEventFifo::start(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) {
    return {nullptr, "mkfifo " + path + ": " + std::strerror(errno)};
  }
  // Read-write: opening never waits for a writer, and reads never see an end of file.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return {nullptr, "open " + path + ": " + std::strerror(errno)};
  return {std::unique_ptr<ScriptEventFifo>(new ScriptEventFifo(fd)), {}};
}

// reader_ is declared last in the class, so the flag, mutex and queue exist before the thread
// touches them.
ScriptEventFifo::ScriptEventFifo(int fd) : fd_(fd), reader_([this] { read_loop(); }) {}

ScriptEventFifo::~ScriptEventFifo() {
  stop_ = true;
  // Joining before the close keeps the thread off a closed descriptor; an idle poll delays this by
  // about kStopCheckMs.
  reader_.join();
  close(fd_);
}

void ScriptEventFifo::read_loop() {
  std::string pending;
  char buf[65536];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, kStopCheckMs);
    if (ready <= 0) continue;
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    const auto now = std::chrono::steady_clock::now();
    pending.append(buf, static_cast<size_t>(n));
    take_lines(pending, now);
  }
}

void ScriptEventFifo::take_lines(std::string& pending, std::chrono::steady_clock::time_point now) {
  size_t start = 0;
  bool any = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(pending.data() + start, end - start);
      if (!line.starts_with(kScriptPrefix)) continue;
      // The first match wins: "execute_java_script a code=b code=c" queues "b code=c".
      const size_t code = line.find(kCodeField);
      if (code == std::string_view::npos) continue;
      scripts_.push_back({std::string(line.substr(code + kCodeField.size())), now});
      any = true;
    }
  }
  // An unfinished last line stays for the next read: "ab\ncd" leaves "cd".
  pending.erase(0, start);
  if (any) arrived_.notify_all();
}

std::optional<ScriptEvent> ScriptEventFifo::next_script(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate is tested before waiting, so a queued script is returned even after the
  // deadline.
  if (!arrived_.wait_until(hold, deadline, [this] { return !scripts_.empty(); })) {
    return std::nullopt;
  }
  ScriptEvent event = std::move(scripts_.front());
  scripts_.pop_front();
  return event;
}

}  // namespace qv::bench
