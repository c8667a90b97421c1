/*
 * Times and reads a running host: await_answer collects standard error until a given text appears,
 * while FrameCounter::run parses standard output into records on its own thread and publishes the
 * count and first arrival through atomics.
 */
#include "host_stream.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string_view>
#include <thread>
#include <vector>

#include "base/frame_record.h"

namespace qv::bench {

double ms_since(BenchClock::time_point t) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - t).count();
}

double children_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

bool await_answer(int fd, const std::string& answer, std::string& pending,
                  std::chrono::milliseconds timeout) {
  const auto start = BenchClock::now();
  while (pending.find(answer) == std::string::npos) {
    if (BenchClock::now() - start > timeout) return false;
    pollfd p{fd, POLLIN, 0};
    // Short waits let the timeout be checked about every 50 ms while the host is silent.
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) pending.append(buf, static_cast<size_t>(n));
    }
  }
  // Later bytes stay for the next call, which searches them before it reads.
  pending.erase(0, pending.find(answer) + answer.size());
  return true;
}

void FrameCounter::run(int fd, BenchClock::time_point start, long mb_per_s) {
  // A paced reader takes smaller bites, so its pauses are shorter and more even.
  std::vector<char> buf(mb_per_s > 0 ? 1 << 16 : 1 << 20);
  base::FrameRecordParser parser;
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) return;
    total += static_cast<uint64_t>(n);
    if (mb_per_s > 0) {
      // 1 MB/s is one byte per microsecond, so 50,000,000 bytes at 100 MB/s are due 500,000 us
      // after start. Counting from start keeps oversleeping from adding up.
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(total / static_cast<uint64_t>(mb_per_s)));
    }
    std::string_view rest(buf.data(), static_cast<size_t>(n));
    // One read can hold several records or a piece of one; the parser carries a partial record
    // over to the next read.
    while (!rest.empty() && !parser.broken()) {
      const base::FrameStep step = parser.next(rest);
      rest.remove_prefix(step.used);
      if (step.record_done && frames.fetch_add(1) == 0) first_ms = ms_since(start);
    }
    if (parser.broken()) return;
  }
}

}  // namespace qv::bench
