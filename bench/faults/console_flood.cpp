// console_flood: a page that logs "qv-msg" lines as fast as it can, against the frame rate and the
// memory of the whole run, per engine. Three stretches, each on an animated page at the given
// size and rate: the page without the flood (standard error read at once); the flooding page with
// standard error read at once; the same host then with standard error not read for --unread
// seconds, and read again. Prints the frame rates, their ratio to the page without the flood, the
// lines read and whether any was lost while the parent kept up, the memory of the host and every
// process below it before and at most during the unread stretch, and the line that counts the
// dropped messages once reading resumes. No pass or fail.
//   console_flood [--width=1280 --height=720 --fps=25] [--seconds=10] [--unread=20]
// QV_BENCH_ENGINES="name=library,..." replaces the two engines.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bench_engines.h"
#include "host_child.h"
#include "host_stream.h"
#include "int_options.h"
#include "proc_tree.h"

namespace qv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the host's standard error while `reading` is set, counting the flood's lines: how many,
// whether their numbers ran on without a gap, and the drop notices.
class StderrCounter {
 public:
  explicit StderrCounter(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~StderrCounter() {
    stop_ = true;
    thread_.join();
  }
  void set_reading(bool on) { reading_ = on; }
  long lines() const { return lines_; }
  long gaps() const { return gaps_; }
  std::string last_notice() {
    std::lock_guard lock(mutex_);
    return notice_;
  }
  long notices() const { return notices_; }

 private:
  void run() {
    std::string pending;
    char buf[1 << 16];
    while (!stop_) {
      if (!reading_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      pending.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        line(std::string_view(pending).substr(start, nl - start));
      }
      pending.erase(0, start);
    }
  }
  void line(std::string_view text) {
    constexpr std::string_view kFlood = "qv-msg flood ";
    if (text.substr(0, kFlood.size()) == kFlood) {
      const long n = std::strtol(std::string(text.substr(kFlood.size())).c_str(), nullptr, 10);
      if (last_ >= 0 && n != last_ + 1) ++gaps_;
      last_ = n;
      ++lines_;
    } else if (text.find("console messages dropped") != std::string_view::npos) {
      ++notices_;
      std::lock_guard lock(mutex_);
      notice_ = std::string(text);
    }
  }

  int fd_;
  std::atomic<bool> reading_{true};
  std::atomic<bool> stop_{false};
  std::atomic<long> lines_{0};
  std::atomic<long> gaps_{0};
  std::atomic<long> notices_{0};
  long last_ = -1;
  std::mutex mutex_;
  std::string notice_;
  std::thread thread_;
};

int64_t tree_rss_kb(pid_t host) {
  int64_t sum = support::proc_info(host).rss_kb;
  for (const support::ProcInfo& p : support::descendants_of(host)) sum += p.rss_kb;
  return sum;
}

struct Host {
  std::unique_ptr<HostChild> child;
  FrameCounter frames;
  std::thread reader;
  std::unique_ptr<StderrCounter> stderr_counter;

  ~Host() {
    if (child) {
      child->close_stdin();
      child->wait(std::chrono::seconds(30));
    }
    if (reader.joinable()) reader.join();
    stderr_counter.reset();
    child.reset();
  }
};

bool start(Host& host, const BenchEngine& engine, const std::map<std::string, long>& o, bool flood,
           const std::string& tmp) {
  HostChildStart started =
      HostChild::start({.env = {{"QV_HTML_ENGINE", engine_library_path(engine)},
                                {"QV_HTML_URL", std::string("file://") + QV_FLOOD_PAGE +
                                                    (flood ? "?flood=1" : "?flood=0")},
                                {"QV_HTML_SIZE", std::to_string(o.at("width")) + "x" +
                                                     std::to_string(o.at("height"))},
                                {"QV_HTML_FPS", std::to_string(o.at("fps"))},
                                {"TMPDIR", tmp}},
                        .keep_stderr = true});
  if (!started.child) {
    std::fprintf(stderr, "cannot start the host: %s\n", started.error.c_str());
    return false;
  }
  host.child = std::move(started.child);
  host.stderr_counter = std::make_unique<StderrCounter>(host.child->stderr_fd());
  host.reader = std::thread([&host] { host.frames.run(host.child->stdout_fd(), Clock::now()); });
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (host.frames.frames == 0 && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (host.frames.frames == 0) {
    std::fprintf(stderr, "no frame came from %s\n", engine.name.c_str());
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the load
  return true;
}

// Frames per second over `seconds`; the peak memory of the run meanwhile in *peak_kb.
double measure(Host& host, long seconds, int64_t* peak_kb = nullptr) {
  const long before = host.frames.frames;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (peak_kb) *peak_kb = std::max(*peak_kb, tree_rss_kb(host.child->pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(host.frames.frames - before) / elapsed;
}

void run_engine(const BenchEngine& engine, const std::map<std::string, long>& o) {
  TempDir tmp;
  const long seconds = o.at("seconds");
  double plain_fps = 0;
  {
    Host host;
    if (!start(host, engine, o, false, tmp.path())) return;
    plain_fps = measure(host, seconds);
  }
  Host host;
  if (!start(host, engine, o, true, tmp.path())) return;
  const long lines_before = host.stderr_counter->lines();
  const auto read_start = Clock::now();
  const double read_fps = measure(host, seconds);
  const double line_rate = static_cast<double>(host.stderr_counter->lines() - lines_before) /
                           std::chrono::duration<double>(Clock::now() - read_start).count();
  const long gaps_read = host.stderr_counter->gaps();
  const long notices_read = host.stderr_counter->notices();

  const int64_t rss_before = tree_rss_kb(host.child->pid());
  host.stderr_counter->set_reading(false);
  int64_t rss_peak = rss_before;
  const double unread_fps = measure(host, o.at("unread"), &rss_peak);
  host.stderr_counter->set_reading(true);
  const double resumed_fps = measure(host, 5);

  const auto close_at = Clock::now();
  host.child->close_stdin();
  const std::optional<int> status = host.child->wait(std::chrono::seconds(30));
  const double end_s = std::chrono::duration<double>(Clock::now() - close_at).count();

  std::printf("%s %ldx%ld@%ld\n", engine.name.c_str(), o.at("width"), o.at("height"), o.at("fps"));
  std::printf("  no flood:              %.1f fps\n", plain_fps);
  std::printf("  flood, read at once:   %.1f fps (%.2fx), %.0f lines/s, %ld gaps, %ld notices\n",
              read_fps, read_fps / plain_fps, line_rate, gaps_read, notices_read);
  std::printf("  flood, unread %3ld s:   %.1f fps (%.2fx), memory %lld -> peak %lld MB (+%lld)\n",
              o.at("unread"), unread_fps, unread_fps / plain_fps,
              static_cast<long long>(rss_before / 1024), static_cast<long long>(rss_peak / 1024),
              static_cast<long long>((rss_peak - rss_before) / 1024));
  std::printf("  read again:            %.1f fps, notice \"%s\"\n", resumed_fps,
              host.stderr_counter->last_notice().c_str());
  std::printf(
      "  end: %s %.2f s after the input closed\n",
      status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? "status 0" : "NOT IN ORDER",
      end_s);
  std::fflush(stdout);
}

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
  std::map<std::string, long> options = {
      {"width", 1280}, {"height", 720}, {"fps", 25}, {"seconds", 10}, {"unread", 20}};
  if (const auto error = qv::bench::read_int_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "%s\nusage: console_flood [--width=1280] [--height=720] [--fps=25] "
                 "[--seconds=10] [--unread=20]\n",
                 error->c_str());
    return 2;
  }
  for (const qv::bench::BenchEngine& engine : qv::bench::bench_engines()) {
    qv::bench::run_engine(engine, options);
  }
  return 0;
}
