// How the picture moves, per engine, view size and rate, through the whole host as a parent sees
// it: the motion page (tests/fixtures/pages/motion.html) writes its animation-frame time into
// pixels and slides a bar with a linear CSS animation, so every frame says which moment of the
// page it shows. Prints frames per second, the share of consecutive frames one period apart in
// the page's frame time and in the CSS animation (within --tolerance_us), repeated frames,
// double steps (two periods or more), uneven steps (no whole number of periods), CPU per written
// frame (the host and all its processes), and the take: a `play`
// written to an idle page, from the line to the first frame that shows the transition it starts
// (wall time, and periods by the page's own clock), and how much motion that frame shows.
// --page=1 (the demo page), 2 (a broadcast scene: lower third, ticker, clock, logo bug, a canvas
// drawn every frame) or 3 (GSAP and anime.js tweens, tests/fixtures/pages/tweens.html) runs
// another page instead, with the animation-frame clock added by a command once it has loaded;
// the tweens page also prints the share of each library's moves within 1 ms of a period. Takes
// are made on the motion page only. No pass or fail.
//   cadence_bench [--seconds=N] [--takes=N] [--tolerance_us=N] [--width=W --height=H --fps=F]
//                 [--page=0|1|2|3]
// Without a size and rate it runs 640x360 and 1280x720 at 25 and 50, and 1920x1080 at 25 and 50.
// QV_BENCH_ENGINES="name=library,..." replaces the two engines; QV_CADENCE_DUMP=1 prints every
// frame's clocks of the steady stretch on standard error.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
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
#include "motion_clock.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;
using qv::bench::ms_since;
using qv::support::MotionReading;

struct Shape {
  long width;
  long height;
  long fps;
};

// Reads the host's frame records, keeps the marks of each (the top 28 rows) and when it arrived.
class MotionReader {
 public:
  struct Frame {
    Clock::time_point at;
    MotionReading reading;
  };

  void run(int fd) {
    std::vector<char> buf(1 << 20);
    qv::base::FrameRecordParser parser;
    std::vector<uint8_t> top;
    size_t have = 0;
    for (;;) {
      const ssize_t n = read(fd, buf.data(), buf.size());
      if (n <= 0) return;
      std::string_view rest(buf.data(), static_cast<size_t>(n));
      while (!rest.empty() && !parser.broken()) {
        const qv::base::FrameStep step = parser.next(rest);
        rest.remove_prefix(step.used);
        if (step.header_done) {
          const auto& h = parser.header();
          top.assign(static_cast<size_t>(h.width) * 4 * 28, 0);
          have = 0;
        }
        if (!step.pixels.empty() && have < top.size()) {
          const size_t take = std::min(top.size() - have, step.pixels.size());
          std::copy_n(step.pixels.data(), take, top.data() + have);
          have += take;
        }
        if (step.record_done) {
          const auto& h = parser.header();
          const auto reading =
              qv::support::read_motion(top.data(), h.width, std::min(h.height, 28));
          std::lock_guard lock(mutex_);
          frames_.push_back({Clock::now(), reading.value_or(MotionReading{})});
        }
      }
      if (parser.broken()) return;
    }
  }

  size_t count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  std::vector<Frame> since(size_t first) {
    std::lock_guard lock(mutex_);
    return {frames_.begin() + static_cast<std::ptrdiff_t>(std::min(first, frames_.size())),
            frames_.end()};
  }

 private:
  std::mutex mutex_;
  std::vector<Frame> frames_;
};

// The motion page's animation-frame clock (its top-left 16x4 pixels), for a page without one.
constexpr const char* kClockScript =
    "exec (() => { const c = document.createElement('canvas'); c.width = 16; c.height = 4; "
    "c.style.cssText = 'position:fixed;left:0;top:0;width:16px;height:4px;z-index:2147483647'; "
    "document.documentElement.appendChild(c); const g = c.getContext('2d'); let n = 0; "
    "const put = (b, v) => { v = Math.max(0, Math.round(v)) % 16777216; "
    "g.fillStyle = `rgb(${v >> 16}, ${(v >> 8) & 255}, ${v & 255})`; g.fillRect(b * 4, 0, 4, 4); "
    "}; "
    "put(2, 0); put(3, 0); const tick = (t) => { put(0, t * 100); put(1, ++n); "
    "requestAnimationFrame(tick); }; requestAnimationFrame(tick); })()\n";

struct Page {
  std::string url;
  bool has_clock;  // the page writes the motion page's clock itself
  bool tweens;     // the tweens page: GSAP in the sliding bar's row, anime.js in the take's
};

Page page_of(long page) {
  switch (page) {
    case 1:
      return {std::string("file://") + QV_DEMO_PAGE, false, false};
    case 2:
      return {std::string("file://") + QV_SCENE_PAGE, false, false};
    case 3:
      return {std::string("file://") + QV_TWEENS_PAGE, true, true};
    default:
      return {std::string("file://") + QV_MOTION_PAGE, true, false};
  }
}

// One temporary directory for every host of a run, as a machine has one: what a host keeps there
// from host to host (WebKit's shader cache) serves the next one, as it would a user's.
qv::bench::TempDir& shared_tmp() {
  static qv::bench::TempDir* tmp = new qv::bench::TempDir();
  return *tmp;
}

struct HostRun {
  qv::bench::TempDir& tmp = shared_tmp();
  std::unique_ptr<qv::bench::HostChild> host;
  MotionReader reader;
  std::thread thread;
  std::string error;

  HostRun(const qv::bench::BenchEngine& engine, const Shape& shape, const std::string& url) {
    auto started = qv::bench::HostChild::start(
        {.env = {{"QV_HTML_ENGINE", qv::bench::engine_library_path(engine)},
                 {"QV_HTML_URL", url},
                 {"QV_HTML_SIZE", std::to_string(shape.width) + "x" + std::to_string(shape.height)},
                 {"QV_HTML_FPS", std::to_string(shape.fps)},
                 {"TMPDIR", tmp.path()}}});
    if (!started.child) {
      error = started.error;
      return;
    }
    host = std::move(started.child);
    thread = std::thread([this] { reader.run(host->stdout_fd()); });
  }
  ~HostRun() {
    if (host) {
      host->close_stdin();
      host->wait(std::chrono::seconds(30));
    }
    if (thread.joinable()) thread.join();
  }
  // Why the host gives no frame: it did not start, or sent nothing within 30 s. Empty once the
  // first frame is in.
  std::string first_frame_error() {
    if (!error.empty()) return error;
    const auto start = Clock::now();
    while (reader.count() == 0) {
      if (Clock::now() - start > std::chrono::seconds(30)) return "no frame";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
};

struct Cadence {
  double fps = 0;
  qv::support::MotionSteps steps;
  double cpu_ms_per_frame = 0;
  // The tweens page: the share of one-period steps whose GSAP and anime.js bars moved within
  // 1 ms (and a fifth of a millisecond of measure) of one period's worth.
  double gsap_on_beat = -1;
  double anime_on_beat = -1;
  std::string error;
};

// Of the steps one period apart by the frame time, the share whose bar moved one period's worth
// within 1.2 ms.
double on_beat(const std::vector<MotionReading>& frames, bool anime, double period_ms,
               double travel_px) {
  int64_t steps = 0;
  int64_t good = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (std::abs(frames[i].frame_ms - frames[i - 1].frame_ms - period_ms) > 0.5) continue;
    const auto from = anime ? frames[i - 1].take_px : frames[i - 1].slide_px;
    const auto to = anime ? frames[i].take_px : frames[i].slide_px;
    if (!from || !to) continue;
    ++steps;
    const double moved = qv::support::bar_moved_ms(*from, *to, travel_px, true);
    if (std::abs(moved - period_ms) <= 1.2) ++good;
  }
  return steps > 0 ? 100.0 * static_cast<double>(good) / static_cast<double>(steps) : -1;
}

Cadence run_cadence(const qv::bench::BenchEngine& engine, const Shape& shape, const Page& page,
                    long seconds, double tolerance_ms) {
  Cadence out;
  const double cpu_before = qv::bench::children_cpu_seconds();
  size_t frames_total = 0;
  {
    HostRun run(engine, shape, page.url);
    if (!page.has_clock && run.host) run.host->write_stdin(kClockScript);
    out.error = run.first_frame_error();
    if (!out.error.empty()) return out;
    // Page load and the first layouts settle first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t first = run.reader.count();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto frames = run.reader.since(first);
    frames_total = run.reader.count();
    if (frames.size() < 2) {
      out.error = "too few frames";
      return out;
    }
    std::vector<MotionReading> readings;
    for (const auto& f : frames) readings.push_back(f.reading);
    if (std::getenv("QV_CADENCE_DUMP") != nullptr) {
      for (const auto& f : frames) {
        std::fprintf(stderr, "%10.3f raf %9.2f n %6lld slide %7.3f\n",
                     std::chrono::duration<double, std::milli>(f.at - frames.front().at).count(),
                     f.reading.frame_ms, static_cast<long long>(f.reading.callbacks),
                     f.reading.slide_px.value_or(-1));
      }
    }
    const double span = std::chrono::duration<double>(frames.back().at - frames.front().at).count();
    out.fps = static_cast<double>(frames.size() - 1) / span;
    out.steps = qv::support::measure_steps(readings, 1000.0 / static_cast<double>(shape.fps),
                                           static_cast<double>(shape.width - 16), tolerance_ms);
    if (page.tweens) {
      const double period = 1000.0 / static_cast<double>(shape.fps);
      const double travel = static_cast<double>(shape.width - 16);
      out.gsap_on_beat = on_beat(readings, false, period, travel);
      out.anime_on_beat = on_beat(readings, true, period, travel);
    }
  }
  const double cpu = qv::bench::children_cpu_seconds() - cpu_before;
  out.cpu_ms_per_frame = frames_total > 0 ? cpu * 1000.0 / static_cast<double>(frames_total) : 0.0;
  return out;
}

struct Take {
  double wall_ms = -1;         // from writing `play` to the record of the first moved frame
  double page_periods = -1;    // from `play` to that frame, by the page's clock
  double motion_periods = -1;  // how much motion that frame shows
  std::string error;
};

Take run_take(const qv::bench::BenchEngine& engine, const Shape& shape) {
  Take out;
  HostRun run(engine, shape, std::string("file://") + QV_MOTION_PAGE + "?idle=1");
  out.error = run.first_frame_error();
  if (!out.error.empty()) return out;
  // Idle for a while: nothing is painted.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const size_t first = run.reader.count();
  const auto sent = Clock::now();
  run.host->write_stdin("play\n");
  const double period_ms = 1000.0 / static_cast<double>(shape.fps);
  const double travel = static_cast<double>(shape.width - 16);
  const auto deadline = sent + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    for (const auto& f : run.reader.since(first)) {
      if (f.reading.take_px && *f.reading.take_px > 0.25) {
        out.wall_ms = std::chrono::duration<double, std::milli>(f.at - sent).count();
        out.page_periods = (f.reading.frame_ms - f.reading.play_ms) / period_ms;
        out.motion_periods = *f.reading.take_px / travel * 1000.0 / period_ms;
        if (std::getenv("QV_CADENCE_DUMP") != nullptr) {
          for (const auto& g : run.reader.since(first)) {
            std::fprintf(stderr, "take %8.3f raf %9.2f play %9.2f start %9.2f take %7.3f\n",
                         std::chrono::duration<double, std::milli>(g.at - sent).count(),
                         g.reading.frame_ms, g.reading.play_ms, g.reading.take_start_ms,
                         g.reading.take_px.value_or(-1));
          }
        }
        return out;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.error = "the take never moved";
  return out;
}

double share(int64_t part, int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, long> opt = {{"seconds", 10}, {"takes", 3},  {"tolerance_us", 1500},
                                     {"width", 0},    {"height", 0}, {"fps", 0},
                                     {"page", 0}};
  if (auto error = qv::bench::read_int_options(argc, argv, opt)) {
    std::fprintf(stderr,
                 "%s\nusage: cadence_bench [--seconds=N] [--takes=N] [--tolerance_us=N] "
                 "[--width=W --height=H --fps=F] [--page=0|1|2|3]\n",
                 error->c_str());
    return 2;
  }
  std::vector<Shape> shapes = {{640, 360, 25},  {640, 360, 50},   {1280, 720, 25},
                               {1280, 720, 50}, {1920, 1080, 25}, {1920, 1080, 50}};
  if (opt["width"] > 0 && opt["height"] > 0 && opt["fps"] > 0) {
    shapes = {{opt["width"], opt["height"], opt["fps"]}};
  }
  const double tolerance_ms = static_cast<double>(opt["tolerance_us"]) / 1000.0;
  const Page page = page_of(opt["page"]);
  const long takes = opt["page"] == 0 ? opt["takes"] : 0;
  std::printf("%-15s %-10s %4s %7s %8s %8s %7s %7s %7s %9s | %-21s | %s\n", "engine", "size", "fps",
              "got", "raf=1p%", "css=1p%", "repeat", "double", "uneven", "cpu ms/f",
              "take ms: median, max", "take: page periods, motion periods (max)");
  for (const Shape& shape : shapes) {
    for (const qv::bench::BenchEngine& engine : qv::bench::bench_engines()) {
      const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
      const Cadence c = run_cadence(engine, shape, page, opt["seconds"], tolerance_ms);
      std::vector<double> wall;
      double page_max = -1;
      double motion_max = -1;
      std::string take_error;
      for (long i = 0; i < takes; ++i) {
        const Take t = run_take(engine, shape);
        if (!t.error.empty()) {
          take_error = t.error;
          continue;
        }
        wall.push_back(t.wall_ms);
        page_max = std::max(page_max, t.page_periods);
        motion_max = std::max(motion_max, t.motion_periods);
      }
      const auto w = qv::bench::summarize(wall);
      char tween_note[80] = "";
      if (page.tweens) {
        std::snprintf(tween_note, sizeof tween_note, " | gsap 1ms %.1f%% anime 1ms %.1f%%",
                      c.gsap_on_beat, c.anime_on_beat);
      }
      if (!c.error.empty()) {
        std::printf("%-15s %-10s %4ld failed: %s\n", engine.name.c_str(), size.c_str(), shape.fps,
                    c.error.c_str());
        continue;
      }
      std::printf(
          "%-15s %-10s %4ld %7.2f %8.1f %8.1f %7lld %7lld %7lld %9.1f | %9.1f %9.1f | %5.2f %6.2f "
          "%s%s\n",
          engine.name.c_str(), size.c_str(), shape.fps, c.fps,
          share(c.steps.one_period, c.steps.steps), share(c.steps.slide_one_period, c.steps.steps),
          static_cast<long long>(c.steps.repeats), static_cast<long long>(c.steps.double_steps),
          static_cast<long long>(c.steps.uneven), c.cpu_ms_per_frame, w ? w->median : -1.0,
          w ? w->max : -1.0, page_max, motion_max, take_error.c_str(), tween_note);
      std::fflush(stdout);
    }
  }
  return 0;
}
