// endurance: the host with the Chromium (or WebKit) engine on an animated page for a long time. A
// reader thread counts the frame records on the host's standard output (checking every header) and
// notes the gaps between them; every interval the main thread writes one CSV row: frames and
// frames per second in the interval, the longest gap, and the memory (proportional set size, so
// that pages shared between processes count once) of the host, of its engine keeper, and of
// every browser process of the host (sum and count); a second CSV holds each process's memory.
// At the end it closes the host's input, checks the ordered end, and prints the figures against
// the goals (no gap over 1 s; memory at the end at most 5% above minute 5; the trend over the
// last hour). Exit status 1 when the stream broke or the host did not end in
// order; the goals are reported, not enforced.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_child.h"
#include "int_options.h"
#include "proc_tree.h"
#include "record_stream.h"
#include "summary.h"

namespace qv::bench {

using support::descendants_of;
using support::machine_busy_ticks;
using support::proc_cmdline;
using support::proc_info;
using support::processes_naming;
using support::ProcInfo;
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// What the reader thread has seen; read and reset by the sampler under the lock.
struct StreamWatch {
  std::mutex lock;
  uint64_t records = 0;
  bool have_first = false;
  Clock::time_point last_record;
  double interval_gap_s = 0;  // longest gap that ended in the current interval
  bool ended = false;
  std::string error;
};

void read_stream(int fd, int32_t width, int32_t height, StreamWatch& watch) {
  RecordStream stream(width, height);
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const uint64_t completed = stream.feed(buf.data(), static_cast<size_t>(n));
    if (completed > 0) {
      const auto now = Clock::now();
      std::lock_guard<std::mutex> hold(watch.lock);
      if (watch.have_first)
        watch.interval_gap_s = std::max(watch.interval_gap_s, seconds(now - watch.last_record));
      watch.have_first = true;
      watch.last_record = now;
      watch.records += completed;
    }
    if (stream.broken()) break;
  }
  std::lock_guard<std::mutex> hold(watch.lock);
  watch.ended = true;
  if (stream.broken())
    watch.error = stream.error();
  else if (!stream.at_boundary())
    watch.error = "the stream ends inside a record";
}

struct Sample {
  double t_s = 0;
  uint64_t frames = 0;
  double fps = 0;
  double max_gap_s = 0;
  int64_t host_kb = 0;
  int64_t keeper_kb = 0;
  int64_t browser_kb = 0;
  int browser_procs = 0;
  double host_cpu = 0;  // percent of one core over the interval
  double browser_cpu = 0;
  double other_cpu = 0;  // the rest of the machine's busy time: other programs, this one
  // Anonymous memory of the host, keeper and browser processes together: no other program shares
  // it, so unlike the proportional set sizes it does not move when other programs come and go.
  int64_t all_anon_kb = 0;
};

// CPU time per process between two samples; a process new since the last sample counts from 0.
class CpuMeter {
 public:
  double percent(const ProcInfo& p, double interval_s) {
    const int64_t before = last_.count(p.pid) ? last_[p.pid] : 0;
    last_[p.pid] = p.cpu_ticks;
    return 100.0 * static_cast<double>(p.cpu_ticks - before) / ticks_per_s_ / interval_s;
  }
  // The whole machine's busy time since the last call (all cores: up to 100 times their count).
  double machine_percent(double interval_s) {
    const int64_t now = machine_busy_ticks();
    const int64_t before = std::exchange(machine_last_, now);
    return 100.0 * static_cast<double>(now - before) / ticks_per_s_ / interval_s;
  }

 private:
  std::map<pid_t, int64_t> last_;
  int64_t machine_last_ = machine_busy_ticks();
  double ticks_per_s_ = static_cast<double>(sysconf(_SC_CLK_TCK));
};

// The kind of a browser process: Chromium's --type switch ("browser" for the main one), or
// WebKit's process name (WPEWebProcess, WPENetworkProcess).
std::string kind_of(const ProcInfo& p) {
  if (p.name.rfind("WPE", 0) == 0) return p.name;
  const std::string cmdline = proc_cmdline(p.pid);
  const size_t at = cmdline.find("--type=");
  if (at == std::string::npos) return "browser";
  const size_t end = cmdline.find(' ', at);
  return cmdline.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

struct Options {
  std::map<std::string, long> ints = {{"minutes", 30}, {"seconds", 0}, {"width", 1280},
                                      {"height", 720}, {"fps", 25},    {"interval", 10}};
  std::string csv = "endurance.csv";
  std::string page = QV_ANIMATED_PAGE;
  std::string engine = "chromium";  // libqv-engine-<engine>.so beside the host
};

struct Memory {
  int64_t pss_kb = 0;   // its share of shared pages, plus its own
  int64_t anon_kb = 0;  // its own: heap, stacks, the engine's caches
};

// A process's memory from smaps_rollup; zeros when it is gone.
Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  Memory m;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) m.pss_kb = std::atoll(line.c_str() + 4);
    if (line.rfind("Anonymous:", 0) == 0) m.anon_kb = std::atoll(line.c_str() + 10);
  }
  return m;
}

int64_t all_pss_kb(const Sample& s) {
  return s.host_kb + s.keeper_kb + s.browser_kb;
}

int64_t all_anon_kb(const Sample& s) {
  return s.all_anon_kb;
}

// Least-squares slope of a memory figure over the samples from `from_s` on, in kB an hour.
double slope_kb_per_hour(const std::vector<Sample>& samples, double from_s,
                         int64_t (*figure)(const Sample&)) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Sample& s : samples) {
    if (s.t_s < from_s) continue;
    const double x = s.t_s / 3600.0;
    const auto y = static_cast<double>(figure(s));
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  return n < 3 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

int64_t at_or_before(const std::vector<Sample>& samples, double t_s, int64_t Sample::*field) {
  int64_t value = samples.front().*field;
  for (const Sample& s : samples) {
    if (s.t_s > t_s) break;
    value = s.*field;
  }
  return value;
}

double growth_percent(int64_t from, int64_t to) {
  return from > 0 ? 100.0 * static_cast<double>(to - from) / static_cast<double>(from) : 0;
}

int run(const Options& options) {
  const auto& o = options.ints;
  const long duration_s = o.at("seconds") > 0 ? o.at("seconds") : o.at("minutes") * 60;
  const auto interval = std::chrono::seconds(o.at("interval"));
  const auto width = static_cast<int32_t>(o.at("width"));
  const auto height = static_cast<int32_t>(o.at("height"));
  FILE* csv = std::fopen(options.csv.c_str(), "w");
  const std::string procs_path = options.csv.substr(0, options.csv.rfind(".csv")) + "_procs.csv";
  FILE* procs_csv = std::fopen(procs_path.c_str(), "w");
  if (csv == nullptr || procs_csv == nullptr) {
    std::fprintf(stderr, "cannot write %s or %s\n", options.csv.c_str(), procs_path.c_str());
    return 1;
  }
  std::fprintf(csv,
               "t_s,frames,fps,max_gap_ms,host_pss_kb,keeper_pss_kb,browser_pss_kb,"
               "browser_procs,host_cpu_pct,browser_cpu_pct,other_cpu_pct,all_anon_kb\n");
  std::fprintf(procs_csv, "t_s,pid,kind,pss_kb,anon_kb\n");

  TempDir tmp;
  HostChildStart started = HostChild::start(
      {.env = {{"QV_HTML_ENGINE", output_file("libqv-engine-" + options.engine + ".so")},
               {"QV_HTML_URL", "file://" + options.page},
               {"QV_HTML_SIZE", std::to_string(width) + "x" + std::to_string(height)},
               {"QV_HTML_FPS", std::to_string(o.at("fps"))},
               {"TMPDIR", tmp.path()}}});
  if (!tmp.ok() || !started.child) {
    std::fprintf(stderr, "cannot start the host: %s\n", started.error.c_str());
    return 1;
  }
  HostChild& host = *started.child;
  const std::string profile = tmp.path() + "/qv-html-" + std::to_string(host.pid());
  StreamWatch watch;
  std::thread reader([&] { read_stream(host.stdout_fd(), width, height, watch); });

  std::printf(
      "host %d (%s engine): %dx%d at %ld fps on %s for %ld s, a sample every %ld s into %s\n",
      host.pid(), options.engine.c_str(), width, height, o.at("fps"), options.page.c_str(),
      duration_s, o.at("interval"), options.csv.c_str());
  std::fflush(stdout);
  const auto start = Clock::now();
  std::vector<Sample> samples;
  uint64_t counted = 0;
  CpuMeter cpu;
  // The browser processes of the latest sample: none of them may outlive the host's end. (WebKit's
  // processes carry no profile path on their command lines to find them by.)
  std::vector<pid_t> browser_pids;
  auto last_sample = start;
  auto next = start + interval;
  while (next <= start + std::chrono::seconds(duration_s)) {
    std::this_thread::sleep_until(next);
    const auto now = Clock::now();
    Sample s;
    s.t_s = seconds(now - start);
    {
      std::lock_guard<std::mutex> hold(watch.lock);
      s.frames = watch.records - counted;
      counted = watch.records;
      s.max_gap_s = watch.interval_gap_s;
      // A gap still open at the sample counts too, or frames that stop would never show.
      if (watch.have_first) s.max_gap_s = std::max(s.max_gap_s, seconds(now - watch.last_record));
      watch.interval_gap_s = 0;
      if (!watch.have_first) s.max_gap_s = -1;  // nothing yet: no gap to speak of
    }
    s.fps = static_cast<double>(s.frames) / seconds(interval);
    const double span_s = seconds(now - last_sample);
    last_sample = now;
    browser_pids.clear();
    const ProcInfo host_info = proc_info(host.pid());
    const Memory host_memory = memory_of(host.pid());
    s.host_kb = host_memory.pss_kb;
    s.all_anon_kb = host_memory.anon_kb;
    s.host_cpu = cpu.percent(host_info, span_s);
    for (const ProcInfo& p : descendants_of(host.pid())) {
      const Memory m = memory_of(p.pid);
      s.all_anon_kb += m.anon_kb;
      if (p.name.rfind("qv-html-host", 0) == 0) {
        s.keeper_kb += m.pss_kb;
        continue;
      }
      s.browser_kb += m.pss_kb;
      s.browser_cpu += cpu.percent(p, span_s);
      ++s.browser_procs;
      if (p.state != 'Z') browser_pids.push_back(p.pid);
      std::fprintf(procs_csv, "%.1f,%d,%s,%lld,%lld\n", s.t_s, p.pid, kind_of(p).c_str(),
                   static_cast<long long>(m.pss_kb), static_cast<long long>(m.anon_kb));
    }
    s.other_cpu = cpu.machine_percent(span_s) - s.host_cpu - s.browser_cpu;
    std::fprintf(csv, "%.1f,%llu,%.2f,%.0f,%lld,%lld,%lld,%d,%.1f,%.1f,%.1f,%lld\n", s.t_s,
                 static_cast<unsigned long long>(s.frames), s.fps, s.max_gap_s * 1000,
                 static_cast<long long>(s.host_kb), static_cast<long long>(s.keeper_kb),
                 static_cast<long long>(s.browser_kb), s.browser_procs, s.host_cpu, s.browser_cpu,
                 s.other_cpu, static_cast<long long>(s.all_anon_kb));
    std::fflush(csv);
    std::fflush(procs_csv);
    std::printf(
        "%7.1f s  %6.2f fps  gap %5.0f ms  host %6lld kB %3.0f%% cpu  browser %7lld kB in %d "
        "%3.0f%% cpu  other %3.0f%% cpu\n",
        s.t_s, s.fps, s.max_gap_s * 1000, static_cast<long long>(s.host_kb), s.host_cpu,
        static_cast<long long>(s.browser_kb), s.browser_procs, s.browser_cpu, s.other_cpu);
    std::fflush(stdout);
    samples.push_back(s);
    next += interval;
  }

  bool ended_early = false;
  {
    std::lock_guard<std::mutex> hold(watch.lock);
    ended_early = watch.ended;
  }
  host.close_stdin();
  const std::optional<int> status = host.wait(std::chrono::seconds(60));
  reader.join();
  std::fclose(csv);
  std::fclose(procs_csv);

  bool ok = true;
  std::printf("\n");
  if (samples.size() < 2) {
    std::printf("too short for figures: %zu samples\n", samples.size());
    return 1;
  }
  // The first interval holds the start-up; the rates count from the second on.
  std::vector<double> rates;
  std::vector<double> host_cpu;
  std::vector<double> browser_cpu;
  std::vector<double> other_cpu;
  double max_gap_s = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    rates.push_back(samples[i].fps);
    host_cpu.push_back(samples[i].host_cpu);
    browser_cpu.push_back(samples[i].browser_cpu);
    other_cpu.push_back(samples[i].other_cpu);
    max_gap_s = std::max(max_gap_s, samples[i].max_gap_s);
  }
  const Summary fps = *summarize(rates);
  std::printf("fps (from %.0f s on): median %.2f, min %.2f, max %.2f\n", samples[0].t_s, fps.median,
              fps.min, fps.max);
  std::printf(
      "cpu, median (percent of one core): host %.0f%%, browser processes %.0f%%, other %.0f%% "
      "(max %.0f%%)\n",
      summarize(host_cpu)->median, summarize(browser_cpu)->median, summarize(other_cpu)->median,
      summarize(other_cpu)->max);
  std::printf("longest gap between frames: %.0f ms (goal: at most 1000 ms) %s\n", max_gap_s * 1000,
              max_gap_s <= 1.0 ? "MET" : "MISSED");
  const Sample& first = samples.front();
  const Sample& last = samples.back();
  // Start-up settles in the first minutes (caches, the JIT, the first frames): growth counts
  // from minute 5, or from minute 1 in a run too short for that.
  const double settled_s = last.t_s >= 600 ? 300.5 : 60.5;
  const int64_t host_settled = at_or_before(samples, settled_s, &Sample::host_kb);
  const int64_t browser_settled = at_or_before(samples, settled_s, &Sample::browser_kb);
  const int64_t keeper_settled = at_or_before(samples, settled_s, &Sample::keeper_kb);
  std::printf("memory, proportional set size, kB %10s %10s %10s  growth after minute %.0f\n",
              "start", "settled", "end", settled_s / 60);
  const auto row = [](const char* what, int64_t a, int64_t b, int64_t c) {
    std::printf("  %-31s %10lld %10lld %10lld  %+.1f%%\n", what, static_cast<long long>(a),
                static_cast<long long>(b), static_cast<long long>(c), growth_percent(b, c));
  };
  row("host", first.host_kb, host_settled, last.host_kb);
  row("keeper", first.keeper_kb, keeper_settled, last.keeper_kb);
  row("browser (sum)", first.browser_kb, browser_settled, last.browser_kb);
  const int64_t all_settled = host_settled + keeper_settled + browser_settled;
  const int64_t all_end = last.host_kb + last.keeper_kb + last.browser_kb;
  row("all", first.host_kb + first.keeper_kb + first.browser_kb, all_settled, all_end);
  std::printf("browser processes: %d at the start, %d at the end\n", first.browser_procs,
              last.browser_procs);
  const double total_growth = growth_percent(all_settled, all_end);
  if (last.t_s < 600) {
    std::printf("memory growth: %+.1f%% (run too short to judge)\n", total_growth);
  } else {
    std::printf("memory growth after minute 5: %+.1f%% (goal: at most 5%%) %s\n", total_growth,
                total_growth <= 5 ? "MET" : "MISSED");
  }
  // The trend over the last hour (or the second half of a shorter run).
  const double trend_from = std::max(settled_s, last.t_s - std::min(3600.0, last.t_s / 2));
  const double slope = slope_kb_per_hour(samples, trend_from, all_pss_kb);
  std::printf(
      "memory trend from minute %.0f to the end: %+.1f MB an hour (%+.2f%% of the end an hour)\n",
      trend_from / 60, slope / 1024,
      all_end > 0 ? 100 * slope / static_cast<double>(all_end) : 0.0);
  // The same for the memory that only this run's processes hold.
  const int64_t anon_settled = at_or_before(samples, settled_s, &Sample::all_anon_kb);
  const double anon_slope = slope_kb_per_hour(samples, trend_from, all_anon_kb);
  std::printf(
      "anonymous memory, all processes, kB: %lld at minute %.0f, %lld at the end (%+.1f%%); "
      "trend from minute %.0f: %+.1f MB an hour\n",
      static_cast<long long>(anon_settled), settled_s / 60,
      static_cast<long long>(last.all_anon_kb), growth_percent(anon_settled, last.all_anon_kb),
      trend_from / 60, anon_slope / 1024);
  {
    std::lock_guard<std::mutex> hold(watch.lock);
    if (!watch.error.empty()) {
      std::printf("FAIL: frame stream: %s\n", watch.error.c_str());
      ok = false;
    }
    std::printf("records in all: %llu\n", static_cast<unsigned long long>(watch.records));
  }
  if (ended_early) {
    std::printf("FAIL: the frame stream ended before the run did\n");
    ok = false;
  }
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::printf("FAIL: the host did not end in order after its input closed\n");
    ok = false;
  }
  // Reparented to init, a browser process that is gone is reaped within moments.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool browser_left = std::any_of(browser_pids.begin(), browser_pids.end(), [](pid_t pid) {
    const ProcInfo p = proc_info(pid);
    return p.pid != 0 && p.state != 'Z';
  });
  if (browser_left || !processes_naming(profile).empty() || access(profile.c_str(), F_OK) == 0) {
    std::printf("FAIL: browser processes or the profile directory are left\n");
    ok = false;
  }
  if (ok) std::printf("ended in order, nothing left behind\n");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
  qv::bench::Options options;
  // The text options are taken out first; the rest are whole numbers.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--csv=", 0) == 0) {
      options.csv = arg.substr(6);
    } else if (arg.rfind("--page=", 0) == 0) {
      options.page = arg.substr(7);
    } else if (arg == "--engine=chromium" || arg == "--engine=webkit") {
      options.engine = arg.substr(9);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (const auto error =
          qv::bench::read_int_options(static_cast<int>(rest.size()), rest.data(), options.ints)) {
    std::fprintf(stderr,
                 "%s\nusage: endurance [--minutes=30 | --seconds=N] [--interval=10] "
                 "[--width=1280] [--height=720] [--fps=25] [--csv=endurance.csv] "
                 "[--page=/absolute/page.html] [--engine=chromium|webkit]\n",
                 error->c_str());
    return 2;
  }
  return qv::bench::run(options);
}
