// The test engine's event record read live through a FIFO: the engine appends one line per
// event, and a reader thread here stamps each line with the time it was read and keeps the
// scripts the host executed ("execute_java_script ... code=TEXT") in arrival order. The bench's
// main thread takes them with next_script. The FIFO is opened read-write, so it never reports
// an end while the host has not opened it yet or has closed it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::bench {

struct ScriptEvent {
  std::string code;  // as recorded: escaped by the engine's rules
  std::chrono::steady_clock::time_point read_at;
};

class ScriptEventFifo;

struct ScriptEventFifoStart {
  std::unique_ptr<ScriptEventFifo> fifo;  // null when the FIFO could not be made
  std::string error;
};

class ScriptEventFifo {
 public:
  // Makes the FIFO at `path` (which must not exist) and starts reading it.
  static ScriptEventFifoStart start(const std::string& path);
  ~ScriptEventFifo();
  ScriptEventFifo(const ScriptEventFifo&) = delete;
  ScriptEventFifo& operator=(const ScriptEventFifo&) = delete;

  // The oldest script not yet taken, waiting for one until the deadline.
  std::optional<ScriptEvent> next_script(std::chrono::steady_clock::time_point deadline);

 private:
  explicit ScriptEventFifo(int fd);
  void read_loop();
  void take_lines(std::string& pending, std::chrono::steady_clock::time_point now);

  const int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ScriptEvent> scripts_;
  std::thread reader_;
};

}  // namespace qv::bench
