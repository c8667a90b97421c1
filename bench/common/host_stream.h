// What the host benchmarks read off a running host: whole frame records counted as they arrive
// on its standard output (and when the first one was complete), the time since a moment, and
// the CPU the host and its processes used once they have ended. The counter is run by one reader
// thread and read by another through its atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace qv::bench {

using BenchClock = std::chrono::steady_clock;

double ms_since(BenchClock::time_point t);

// User and system CPU of every child this process has waited for, in seconds.
double children_cpu_seconds();

// Reads `fd` (the host's standard error) into `pending` until it holds `answer` or `timeout`
// passes; on success everything up to and including the answer is taken out of `pending`.
bool await_answer(int fd, const std::string& answer, std::string& pending,
                  std::chrono::milliseconds timeout);

struct FrameCounter {
  std::atomic<long> frames{0};
  std::atomic<double> first_ms{-1};  // from `start` to the first complete record

  // Reads `fd` until it ends or stops being a record stream, at `mb_per_s` (0: as fast as the
  // bytes come), as a parent that takes frames at its own pace.
  void run(int fd, BenchClock::time_point start, long mb_per_s = 0);
};

}  // namespace qv::bench
