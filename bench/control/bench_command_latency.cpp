// bench_command_latency: how long a command line takes from the host's standard input to the
// engine, and how many lines a burst moves per second. The host runs with the test engine,
// whose event record is a FIFO read live by this program, so each executed script is stamped
// the moment the engine records it.
//   latency: single lines "exec N", spaced about 20 ms apart (plus a random 0-2 ms, so that
//            the samples do not lock onto the host's loop period); write to record.
//   burst:   many lines written at once; lines per second from the first write to the last
//            record, with every script checked to arrive once and in order.
// With --flood_width/--flood_height the engine paints frames of that size as fast as it can
// meanwhile, and a reader here drains them at --reader_mb_per_s (0: at once): a parent slower
// than the host keeps it in back-pressure, which commands must not wait for.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_child.h"
#include "int_options.h"
#include "script_event_fifo.h"
#include "summary.h"

namespace qv::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sends "exec CODE" and waits for the engine to run exactly that script; the latency in ms.
std::optional<double> one_command(HostChild& host, ScriptEventFifo& fifo, const std::string& code,
                                  std::string& error) {
  const Clock::time_point sent = Clock::now();
  if (!host.write_stdin("exec " + code + "\n")) {
    error = "writing to the host failed";
    return std::nullopt;
  }
  const std::optional<ScriptEvent> event = fifo.next_script(sent + std::chrono::seconds(10));
  if (!event) {
    error = "no script recorded for exec " + code;
    return std::nullopt;
  }
  if (event->code != code) {
    error = "expected script " + code + ", got " + event->code;
    return std::nullopt;
  }
  return ms_between(sent, event->read_at);
}

bool measure_latency(HostChild& host, ScriptEventFifo& fifo, long samples, long spacing_ms) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> jitter_us(0, 1999);
  std::vector<double> latencies;
  std::string error;
  for (long i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(spacing_ms) +
                                std::chrono::microseconds(jitter_us(random)));
    const std::optional<double> ms = one_command(host, fifo, std::to_string(i), error);
    if (!ms) {
      std::printf("latency: failed at sample %ld: %s\n", i, error.c_str());
      return false;
    }
    latencies.push_back(*ms);
  }
  const Summary s = *summarize(latencies);
  std::printf(
      "latency (stdin line -> engine record), %zu samples, ms: min %.3f  median %.3f  "
      "p99 %.3f  max %.3f\n",
      s.count, s.min, s.median, s.p99, s.max);
  return true;
}

// Reads the host's frames at `mb_per_s` (0: as fast as they come) until the stream ends.
void drain_at(int fd, long mb_per_s, std::atomic<uint64_t>& bytes) {
  std::vector<char> buffer(1 << 16);
  const Clock::time_point start = Clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) return;
    const uint64_t total = bytes.fetch_add(static_cast<uint64_t>(n)) + static_cast<uint64_t>(n);
    if (mb_per_s > 0) {
      // Not before the rate allows what has been read so far.
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(total / static_cast<uint64_t>(mb_per_s)));
    }
  }
}

bool measure_burst(HostChild& host, ScriptEventFifo& fifo, long first_code, long lines) {
  std::string burst;
  for (long i = 0; i < lines; ++i) burst += "exec " + std::to_string(first_code + i) + "\n";
  const Clock::time_point start = Clock::now();
  if (!host.write_stdin(burst)) {
    std::printf("burst: writing to the host failed\n");
    return false;
  }
  const Clock::time_point written = Clock::now();
  // Far beyond what the loop's one line per pass needs, to end a stuck run.
  const Clock::time_point deadline = start + std::chrono::milliseconds(lines * 20 + 10'000);
  Clock::time_point last = start;
  for (long i = 0; i < lines; ++i) {
    const std::optional<ScriptEvent> event = fifo.next_script(deadline);
    const std::string expected = std::to_string(first_code + i);
    if (!event) {
      std::printf("burst: only %ld of %ld scripts recorded in time\n", i, lines);
      return false;
    }
    if (event->code != expected) {
      std::printf("burst: script %ld out of order: expected %s, got %s\n", i, expected.c_str(),
                  event->code.c_str());
      return false;
    }
    last = event->read_at;
  }
  const double seconds = ms_between(start, last) / 1000.0;
  std::printf(
      "burst: %ld lines, all in order; written in %.1f ms, last recorded after %.3f s: "
      "%.1f lines/s\n",
      lines, ms_between(start, written), seconds, static_cast<double>(lines) / seconds);
  return true;
}

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
  using namespace qv::bench;
  std::map<std::string, long> options = {{"samples", 500},    {"spacing_ms", 20},
                                         {"burst", 10'000},   {"flood_width", 0},
                                         {"flood_height", 0}, {"reader_mb_per_s", 0}};
  if (const auto error = read_int_options(argc, argv, options)) {
    std::fprintf(stderr, "bench_command_latency: %s\n", error->c_str());
    std::fprintf(stderr,
                 "usage: bench_command_latency [--samples=N] [--spacing_ms=N] [--burst=N] "
                 "[--flood_width=W --flood_height=H] [--reader_mb_per_s=N]\n");
    return 2;
  }
  TempDir dir;
  if (!dir.ok()) {
    std::fprintf(stderr, "bench_command_latency: no temporary directory\n");
    return 1;
  }
  const std::string script = dir.path() + "/script.txt";
  const bool flood = options["flood_width"] > 0 && options["flood_height"] > 0;
  if (flood) {
    std::ofstream(script) << "paint_flood " << options["flood_width"] << " "
                          << options["flood_height"] << " 0\n";
  } else {
    std::ofstream(script) << "# no paints, no loading: commands run as they arrive\n";
  }
  ScriptEventFifoStart fifo_started = ScriptEventFifo::start(dir.path() + "/events.fifo");
  if (!fifo_started.fifo) {
    std::fprintf(stderr, "bench_command_latency: %s\n", fifo_started.error.c_str());
    return 1;
  }
  ScriptEventFifo& fifo = *fifo_started.fifo;
  HostChildStart started =
      HostChild::start({.env = {{"QV_HTML_ENGINE", output_file("libqv-engine-test.so")},
                                {"QV_TEST_ENGINE_SCRIPT", script},
                                {"QV_TEST_ENGINE_LOG", dir.path() + "/events.fifo"},
                                {"TMPDIR", dir.path()}}});
  if (!started.child) {
    std::fprintf(stderr, "bench_command_latency: %s\n", started.error.c_str());
    return 1;
  }
  HostChild& host = *started.child;
  std::printf("bench_command_latency: %ld latency samples ~%ld ms apart, burst of %ld lines\n",
              options["samples"], options["spacing_ms"], options["burst"]);
  std::atomic<uint64_t> drained{0};
  std::thread reader;
  if (flood) {
    std::printf("frames of %ldx%ld painted as fast as the host takes them, read at %s\n",
                options["flood_width"], options["flood_height"],
                options["reader_mb_per_s"] > 0
                    ? (std::to_string(options["reader_mb_per_s"]) + " MB/s").c_str()
                    : "once they come");
    reader = std::thread(drain_at, host.stdout_fd(), options["reader_mb_per_s"], std::ref(drained));
  }
  std::fflush(stdout);
  const Clock::time_point began = Clock::now();

  // The first command also waits out the host's start-up; it is not a sample.
  std::string error;
  if (!one_command(host, fifo, "warmup", error)) {
    std::printf("warm-up failed: %s\n", error.c_str());
    return 1;
  }
  bool ok = measure_latency(host, fifo, options["samples"], options["spacing_ms"]);
  std::fflush(stdout);
  ok = ok && measure_burst(host, fifo, options["samples"], options["burst"]);

  if (flood) {
    std::printf(
        "frames read meanwhile: %.1f MB/s\n",
        static_cast<double>(drained.load()) / 1e6 / (ms_between(began, Clock::now()) / 1000.0));
  }
  host.close_stdin();
  const std::optional<int> status = host.wait(std::chrono::seconds(30));
  if (reader.joinable()) reader.join();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::printf("the host did not end in order\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
