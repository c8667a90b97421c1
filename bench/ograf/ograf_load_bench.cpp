// Load on the OGraf file server: many concurrent clients fetch the host page or a 1 MiB file
// over loopback, one request per connection, as a browser does. The server runs in a child
// process of its own (forked before any thread exists), so that its thread count and memory,
// read from /proc/<pid>/status, are the server's alone.
//
// Usage: ograf_load_bench [seconds-per-run] [client counts...]   (defaults: 3, 16 64 256)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "ograf/host_page.h"
#include "ograf/http_response.h"
#include "ograf/ograf_server.h"
#include "proc_tree.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileBytes = 1024 * 1024;

using qv::bench::fetch;
using qv::bench::fork_server;
using qv::bench::ServerProcess;
using qv::support::proc_status_field;

// The two peaks are sampled during this run alone, while hwm_kib is the kernel's high-water mark
// for the server process, so it carries over the peaks of earlier runs.
struct RunResult {
  long requests = 0;
  long failures = 0;
  double seconds = 0;
  double max_latency_ms = 0;
  long peak_threads = 0;
  long peak_rss_kib = 0;
  long hwm_kib = 0;
};

// Each client thread repeats fetch until stop is set. The shared totals gather in atomics and are
// copied into the result only after the clients are joined.
RunResult run(const ServerProcess& server, const std::string& target, long expected_bytes,
              int clients, double seconds) {
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n";
  std::atomic<bool> stop{false};
  std::atomic<long> requests{0}, failures{0};
  std::atomic<long> max_latency_us{0};
  RunResult result;

  // Until it is joined, this thread alone touches the two peak fields, so they need no atomics. A
  // spike shorter than the 5 ms pause can go unseen.
  std::thread sampler([&] {
    while (!stop) {
      result.peak_threads = std::max(result.peak_threads, proc_status_field(server.pid, "Threads"));
      result.peak_rss_kib = std::max(result.peak_rss_kib, proc_status_field(server.pid, "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto begin = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        const auto t0 = Clock::now();
        const long got = fetch(server.port, request);
        const long us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        // The total must match exactly, so a truncated reply, an error reply of another length and
        // fetch's -1 all count as failures. Their time still enters the maximum latency.
        if (got == expected_bytes) {
          ++requests;
        } else {
          ++failures;
        }
        long seen = max_latency_us.load();
        // A failed exchange reloads seen, so the loop ends once a larger maximum is stored. With
        // us = 1200 and seen = 900, if another thread stores 1500 first, seen becomes 1500 and
        // 1200 is dropped.
        while (us > seen && !max_latency_us.compare_exchange_weak(seen, us)) {
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  // Clients check stop only between requests, so those under way still finish and count. The clock
  // is therefore read after the joins: if 3 s were asked and the last reply ends at 3.2 s, rates
  // divide by 3.2.
  result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  sampler.join();
  result.requests = requests;
  result.failures = failures;
  result.max_latency_ms = static_cast<double>(max_latency_us.load()) / 1000.0;
  result.hwm_kib = proc_status_field(server.pid, "VmHWM");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::vector<int> client_counts;
  for (int i = 2; i < argc; ++i) client_counts.push_back(std::atoi(argv[i]));
  if (client_counts.empty()) client_counts = {16, 64, 256};

  const qv::support::TempDir scratch("qv-ograf-bench-");
  if (!scratch.ok()) return 1;
  // fork_server takes a canonical directory, and the temporary path may run through a symbolic
  // link. realpath allocates its result, hence the copy and the free.
  char* canonical = ::realpath(scratch.path().c_str(), nullptr);
  const std::string dir = canonical;
  std::free(canonical);
  std::string file(kFileBytes, '\0');
  // The bytes run 0, 31, 62 and so on, wrapping at 251 (i = 9 gives 279 % 251 = 28), so the
  // content repeats every 251 bytes.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 31 % 251);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the server starts.
  std::ofstream(dir + "/clip.mp4", std::ios::binary) << file;
  const std::string page = qv::ograf::build_host_page("graphic.mjs", "{}", 1920, 1080, 50);

  const auto server = fork_server(dir, page);
  if (!server) {
    std::fprintf(stderr, "could not start the server\n");
    return 1;
  }
  std::printf("server pid %d, port %u; idle: Threads %ld, VmRSS %ld KiB\n", server->pid,
              server->port, proc_status_field(server->pid, "Threads"),
              proc_status_field(server->pid, "VmRSS"));
  std::printf("%-10s %7s %9s %10s %9s %7s %10s %12s %12s %10s\n", "target", "clients", "requests",
              "req/s", "MiB/s", "failed", "max lat ms", "peak threads", "peak RSS KiB", "HWM KiB");

  struct Target {
    const char* name;
    std::string path;
    long bytes;
  };
  // fetch counts every byte received, so the expected sizes include the response head. If the
  // server's head differed in length from the one built here, every request would be counted as
  // failed.
  const std::vector<Target> targets = {
      {"host page", "/__qv_ograf__/host.html",
       static_cast<long>(
           qv::ograf::response_head("200 OK", "text/html; charset=utf-8", page.size()).size() +
           page.size())},
      {"1 MiB file", "/clip.mp4",
       static_cast<long>(qv::ograf::response_head("200 OK", "video/mp4", kFileBytes).size() +
                         kFileBytes)},
  };
  for (const auto& target : targets) {
    for (const int clients : client_counts) {
      const RunResult r = run(*server, target.path, target.bytes, clients, seconds);
      // Both rates leave out failed requests. For the 1 MiB file, 3000 requests in 3 s give 1000
      // req/s and slightly over 1000 MiB/s, as heads count too.
      std::printf("%-10s %7d %9ld %10.0f %9.1f %7ld %10.1f %12ld %12ld %10ld\n", target.name,
                  clients, r.requests, static_cast<double>(r.requests) / r.seconds,
                  static_cast<double>(r.requests) * static_cast<double>(target.bytes) / r.seconds /
                      (1024.0 * 1024.0),
                  r.failures, r.max_latency_ms, r.peak_threads, r.peak_rss_kib, r.hwm_kib);
      std::fflush(stdout);
    }
  }
  std::printf("server VmHWM after all runs: %ld KiB\n", proc_status_field(server->pid, "VmHWM"));

  qv::bench::stop_server(*server);
  return 0;
}
