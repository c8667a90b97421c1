// The Chromium and WebKit engines side by side, each through the whole host as a parent
// application sees it, in one run on the same machine: frames per second and CPU time per frame
// (host and browser processes together) at 1280x720 and 1920x1080 on the demo page and on a
// full-screen animated gradient, the time from start to the first frame record, and command
// latency from a line on standard input to the page's answer on standard error (median, p99),
// and how often the page's requestAnimationFrame callbacks ran against the rate asked and the
// frames written. Prints figures; no pass or fail.
//   engines_bench [--seconds=N] [--fps=F] [--samples=N] [--width=W --height=H] [--page=1|2]
//                 [--reader_mb_per_s=N]   (0: the parent takes frames as fast as they come)
// QV_BENCH_ENGINES="name=library,..." replaces the two engines (for example to set an older
// build's library beside today's).
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/frame_record.h"
#include "bench_engines.h"
#include "host_child.h"
#include "host_stream.h"
#include "int_options.h"
#include "proc_tree.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;

using qv::bench::children_cpu_seconds;
using qv::bench::FrameCounter;
using qv::bench::ms_since;

struct Page {
  const char* name;
  const char* path;
};

struct Figures {
  double first_ms = -1;
  double fps = 0;
  double cpu_ms_per_frame = 0;
  double memory_mb = 0;   // the host and every process below it, at the end of the steady stretch
  double raf_per_s = -1;  // the page's animation-frame callbacks over the steady stretch
  double raf_per_frame = -1;  // callbacks per frame written in that stretch
  std::optional<qv::bench::Summary> latency;
  size_t answered = 0;
  std::string error;
};

using qv::bench::await_answer;

// A counter of the page's animation-frame callbacks, started by a command.
constexpr char kCountCallbacks[] =
    "exec window.__qvRaf=0;(function f(){window.__qvRaf++;requestAnimationFrame(f)})()\n";

// The number the page answers with after "qv-msg raf ", or -1.
long callbacks_counted(qv::bench::HostChild& host, std::string& pending) {
  host.write_stdin("exec console.log('qv-msg raf '+window.__qvRaf)\n");
  if (!await_answer(host.stderr_fd(), "qv-msg raf ", pending, std::chrono::seconds(5))) return -1;
  // What follows the prefix, up to the line's end, is the count.
  std::string line_end = pending;
  if (!await_answer(host.stderr_fd(), "\n", line_end, std::chrono::seconds(5))) return -1;
  const long count = std::strtol(pending.c_str(), nullptr, 10);
  pending = line_end;
  return count;
}

Figures run_case(const qv::bench::BenchEngine& engine, const Page& page, long width, long height,
                 const std::map<std::string, long>& opt) {
  Figures out;
  qv::bench::TempDir tmp;
  const double cpu_before = children_cpu_seconds();
  const auto start = Clock::now();
  auto started = qv::bench::HostChild::start(
      {.env = {{"QV_HTML_ENGINE", qv::bench::engine_library_path(engine)},
               {"QV_HTML_URL", std::string("file://") + page.path},
               {"QV_HTML_SIZE", std::to_string(width) + "x" + std::to_string(height)},
               {"QV_HTML_FPS", std::to_string(opt.at("fps"))},
               {"TMPDIR", tmp.path()}},
       .keep_stderr = true});
  if (!started.child) {
    out.error = started.error;
    return out;
  }
  qv::bench::HostChild& host = *started.child;
  FrameCounter counter;
  std::thread reader([&] { counter.run(host.stdout_fd(), start, opt.at("reader_mb_per_s")); });

  // The rate is taken over a steady stretch: after the first frame and a second of settling
  // (page load, first layout), the way a parent sees the stream once it runs.
  while (counter.frames.load() == 0 && ms_since(start) < 30'000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string pending;
  host.write_stdin(kCountCallbacks);
  const long callbacks_begin = callbacks_counted(host, pending);
  const long frames_begin = counter.frames.load();
  const auto measure_begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(opt.at("seconds")));
  const long callbacks_end = callbacks_counted(host, pending);
  const long frames_end = counter.frames.load();
  const double measured_s = ms_since(measure_begin) / 1000;
  if (callbacks_begin >= 0 && callbacks_end >= 0) {
    out.raf_per_s = static_cast<double>(callbacks_end - callbacks_begin) / measured_s;
    if (frames_end > frames_begin) {
      out.raf_per_frame = static_cast<double>(callbacks_end - callbacks_begin) /
                          static_cast<double>(frames_end - frames_begin);
    }
  }
  int64_t rss_kb = qv::support::proc_info(host.pid()).rss_kb;
  for (const qv::support::ProcInfo& p : qv::support::descendants_of(host.pid())) rss_kb += p.rss_kb;
  out.memory_mb = static_cast<double>(rss_kb) / 1024.0;

  std::vector<double> latencies;
  for (long i = 0; i < opt.at("samples"); ++i) {
    const std::string text = "qv-msg answer " + std::to_string(i);
    const auto sent = Clock::now();
    host.write_stdin("exec console.log('" + text + "')\n");
    if (await_answer(host.stderr_fd(), text + "\n", pending, std::chrono::seconds(5))) {
      latencies.push_back(ms_since(sent));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  host.close_stdin();
  host.wait(std::chrono::seconds(30));
  reader.join();
  const double cpu = children_cpu_seconds() - cpu_before;
  const long frames_total = counter.frames.load();

  out.first_ms = counter.first_ms.load();
  out.fps = static_cast<double>(frames_end - frames_begin) / measured_s;
  out.cpu_ms_per_frame = frames_total > 0 ? cpu * 1000 / static_cast<double>(frames_total) : 0.0;
  out.answered = latencies.size();
  out.latency = qv::bench::summarize(latencies);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, long> opt = {{"seconds", 8},        {"fps", 50},   {"samples", 30},
                                     {"width", 0},          {"height", 0}, {"page", 0},
                                     {"reader_mb_per_s", 0}};
  if (auto error = qv::bench::read_int_options(argc, argv, opt)) {
    std::fprintf(stderr, "engines_bench: %s\n", error->c_str());
    return 2;
  }
  const std::vector<qv::bench::BenchEngine> engines = qv::bench::bench_engines();
  std::vector<Page> pages = {{"demo", QV_DEMO_PAGE}, {"gradient", QV_GRADIENT_PAGE}};
  if (opt["page"] == 1 || opt["page"] == 2) pages = {pages[static_cast<size_t>(opt["page"] - 1)]};
  std::vector<std::pair<long, long>> sizes = {{1280, 720}, {1920, 1080}};
  if (opt["width"] > 0 && opt["height"] > 0) sizes = {{opt["width"], opt["height"]}};

  std::printf(
      "engines_bench: %ld fps requested, %ld s per rate, %ld command samples per run, frames "
      "read %s\n",
      opt["fps"], opt["seconds"], opt["samples"],
      opt["reader_mb_per_s"] > 0
          ? ("at " + std::to_string(opt["reader_mb_per_s"]) + " MB/s").c_str()
          : "as fast as they come");
  std::printf("%-9s %-9s %-10s %8s %7s %10s %12s %10s %9s %7s %8s\n", "engine", "page", "size",
              "first ms", "fps", "CPU ms/fr", "cmd p50 ms", "cmd p99 ms", "memory MB", "raf/s",
              "raf/fr");
  for (const Page& page : pages) {
    for (const auto& [width, height] : sizes) {
      // The engines alternate within each case, so that a change in the machine's other load
      // shows in both.
      for (const qv::bench::BenchEngine& engine : engines) {
        const Figures f = run_case(engine, page, width, height, opt);
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (!f.error.empty()) {
          std::printf("%-9s %-9s %-10s failed: %s\n", engine.name.c_str(), page.name, size.c_str(),
                      f.error.c_str());
          continue;
        }
        std::printf("%-9s %-9s %-10s %8.0f %7.1f %10.1f %12.1f %10.1f %9.0f %7.1f %8.2f",
                    engine.name.c_str(), page.name, size.c_str(), f.first_ms, f.fps,
                    f.cpu_ms_per_frame, f.latency ? f.latency->median : -1.0,
                    f.latency ? f.latency->p99 : -1.0, f.memory_mb, f.raf_per_s, f.raf_per_frame);
        if (f.answered < static_cast<size_t>(opt["samples"])) {
          std::printf("  (%zu of %ld answered)", f.answered, opt["samples"]);
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
