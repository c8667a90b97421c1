// The whole host with the Chromium engine on an animated page, as a parent application sees it:
// time from start to the first frame record, frames per second, CPU seconds per frame (host and
// browser together), and command latency from a line on standard input to the page's answer on
// standard error. Prints figures; no pass or fail.
//   host_page_bench [--seconds=N] [--width=W] [--height=H] [--fps=F] [--samples=N]
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/frame_record.h"
#include "host_child.h"
#include "host_stream.h"
#include "int_options.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;

using qv::bench::children_cpu_seconds;
using qv::bench::FrameCounter;
using qv::bench::ms_since;

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, long> opt = {
      {"seconds", 10}, {"width", 1280}, {"height", 720}, {"fps", 50}, {"samples", 40}};
  if (auto error = qv::bench::read_int_options(argc, argv, opt)) {
    std::fprintf(stderr, "host_page_bench: %s\n", error->c_str());
    return 2;
  }

  qv::bench::TempDir tmp;
  const double cpu_before = children_cpu_seconds();
  const auto start = Clock::now();
  auto started = qv::bench::HostChild::start(
      {.env = {{"QV_HTML_ENGINE", qv::bench::output_file("libqv-engine-chromium.so")},
               {"QV_HTML_URL", std::string("file://") + QV_BENCH_PAGE},
               {"QV_HTML_SIZE", std::to_string(opt["width"]) + "x" + std::to_string(opt["height"])},
               {"QV_HTML_FPS", std::to_string(opt["fps"])},
               {"TMPDIR", tmp.path()}},
       .keep_stderr = true});
  if (!started.child) {
    std::fprintf(stderr, "host_page_bench: %s\n", started.error.c_str());
    return 1;
  }
  qv::bench::HostChild& host = *started.child;
  FrameCounter counter;
  std::thread reader([&] { counter.run(host.stdout_fd(), start); });

  // Frames per second, over the run after the first frame.
  while (counter.frames.load() == 0 && ms_since(start) < 30'000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const long frames_begin = counter.frames.load();
  const auto measure_begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(opt["seconds"]));
  const long frames_end = counter.frames.load();
  const double measured_s = ms_since(measure_begin) / 1000;

  // Command latency: a line in, the page's console answer out.
  std::vector<double> latencies;
  std::string pending;
  for (long i = 0; i < opt["samples"]; ++i) {
    const std::string answer = "qv-msg answer " + std::to_string(i) + "\n";
    const auto sent = Clock::now();
    host.write_stdin("exec console.log('qv-msg answer " + std::to_string(i) + "')\n");
    while (pending.find(answer) == std::string::npos && ms_since(sent) < 5000) {
      pollfd p{host.stderr_fd(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        const ssize_t n = read(host.stderr_fd(), buf, sizeof buf);
        if (n > 0) pending.append(buf, static_cast<size_t>(n));
      }
    }
    if (pending.find(answer) != std::string::npos) latencies.push_back(ms_since(sent));
    pending.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  host.close_stdin();
  host.wait(std::chrono::seconds(30));
  reader.join();
  const double cpu = children_cpu_seconds() - cpu_before;
  const long frames_total = counter.frames.load();

  std::printf("host_page_bench: %ldx%ld at %ld fps requested, Chromium engine\n", opt["width"],
              opt["height"], opt["fps"]);
  std::printf("first frame after   %.0f ms\n", counter.first_ms.load());
  std::printf("frames per second   %.1f (%ld frames over %.1f s)\n",
              static_cast<double>(frames_end - frames_begin) / measured_s,
              frames_end - frames_begin, measured_s);
  std::printf("CPU per frame       %.1f ms (host and browser, %.1f s over %ld frames)\n",
              frames_total > 0 ? cpu * 1000 / static_cast<double>(frames_total) : 0.0, cpu,
              frames_total);
  if (auto s = qv::bench::summarize(latencies)) {
    std::printf("command latency     min %.1f, median %.1f, p99 %.1f, max %.1f ms (%zu of %ld)\n",
                s->min, s->median, s->p99, s->max, latencies.size(), opt["samples"]);
  } else {
    std::printf("command latency     no answer arrived\n");
  }
  return 0;
}
