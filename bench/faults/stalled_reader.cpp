// stalled_reader: a parent that stops reading the host's frame stream for a long while and then
// reads on. The host runs with the Chromium engine on an animated page; this program reads its
// standard output for a while, stops reading (the host must wait inside its write: back-pressure),
// then reads again and checks that every record is whole, that frames flow again, and that the
// host still ends in order when its input closes, leaving no process or profile directory.
// Prints the figures and exits 1 when a check fails.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_child.h"
#include "int_options.h"
#include "proc_tree.h"
#include "record_stream.h"

namespace qv::bench {

using support::descendants_of;
using support::proc_info;
using support::processes_naming;
using support::ProcInfo;
using support::read_proc_file;
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// read_phase adds to a Phase and does not reset it, so one Phase can span several calls, as
// startup and tail do. Gaps are timed from the start of each call, so a silence that crosses two
// calls is counted as two shorter ones.
struct Phase {
  uint64_t records = 0;
  double longest_gap_s = 0;  // between two completed records (or the phase start and the first)
  // Measured from the start of the read_phase call that completed the first record; stays -1 while
  // none has arrived.
  double first_record_s = -1;
};

// Reads for the given time, or until the stream ends; false when it ended.
bool read_phase(int fd, RecordStream& stream, Clock::duration length, Phase& phase) {
  // Static keeps the 1 MiB buffer off the stack; calls share it, so read_phase must stay on one
  // thread.
  static char buf[1 << 20];
  const auto start = Clock::now();
  const auto end = start + length;
  auto last = start;
  for (;;) {
    const auto now = Clock::now();
    if (now >= end) break;
    // The cast drops fractions of a millisecond, hence the added 1: with 0.4 ms left poll gets 1,
    // not 0, and does not spin until the end.
    const int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1);
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait_ms);
    // A timeout or an interrupted poll goes back to the clock check, which decides whether the
    // phase is over.
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both count as the end of the stream; the silence since the last
    // record is then not added to the gaps.
    if (n <= 0) return false;
    // One read may complete several records, which then share one arrival time: three at once add
    // 3 to the count but only one gap.
    if (const uint64_t completed = stream.feed(buf, static_cast<size_t>(n)); completed > 0) {
      const auto at = Clock::now();
      if (phase.records == 0) phase.first_record_s = seconds(at - start);
      phase.longest_gap_s = std::max(phase.longest_gap_s, seconds(at - last));
      last = at;
      phase.records += completed;
    }
    // A broken stream has not ended, so the result is true and callers have to ask broken()
    // themselves.
    if (stream.broken()) return true;
  }
  // Counts the silence up to the end of the phase: if the last record of a 10 s phase came at 4 s,
  // the gap is at least 6 s; with no record at all it is the full 10 s.
  phase.longest_gap_s = std::max(phase.longest_gap_s, seconds(end - last));
  return true;
}

std::string wchan_of(pid_t pid) {
  return read_proc_file("/proc/" + std::to_string(pid) + "/wchan");
}

int64_t browser_rss_kb(pid_t host) {
  int64_t sum = 0;
  for (const ProcInfo& p : descendants_of(host)) {
    // rfind from position 0 tests only the start of the name, so the host's own processes stay out
    // of the sum.
    if (p.name.rfind("qv-html-host", 0) != 0) sum += p.rss_kb;
  }
  return sum;
}

int run(const std::map<std::string, long>& o) {
  const long width = o.at("width");
  const long height = o.at("height");
  // Locals are destroyed in reverse order, so the directory object outlives the host handle
  // declared below it.
  TempDir tmp;
  if (!tmp.ok()) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  HostChildStart started = HostChild::start(
      {.env = {{"QV_HTML_ENGINE", output_file("libqv-engine-chromium.so")},
               {"QV_HTML_URL", std::string("file://") + QV_ANIMATED_PAGE},
               {"QV_HTML_SIZE", std::to_string(width) + "x" + std::to_string(height)},
               {"QV_HTML_FPS", std::to_string(o.at("fps"))},
               {"TMPDIR", tmp.path()}}});
  if (!started.child) {
    std::fprintf(stderr, "cannot start the host: %s\n", started.error.c_str());
    return 1;
  }
  HostChild& host = *started.child;
  // The last checks look for this path, so it has to match the directory the host makes under
  // TMPDIR.
  const std::string profile = tmp.path() + "/qv-html-" + std::to_string(host.pid());
  const int fd = host.stdout_fd();
  RecordStream stream(static_cast<int32_t>(width), static_cast<int32_t>(height));
  std::vector<std::string> failures;

  Phase startup;
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  // Reading in slices of 1 s lets the 60 s limit be checked between them. The loop ends with the
  // first record, which keeps the start-up time out of the figures for the phase before the stall.
  while (startup.records == 0 && !stream.broken() && Clock::now() < give_up) {
    if (!read_phase(fd, stream, std::chrono::seconds(1), startup)) break;
  }
  if (stream.records() == 0) {
    std::fprintf(stderr, "no frame arrived: %s\n", stream.error().c_str());
    return 1;
  }
  Phase before;
  read_phase(fd, stream, std::chrono::seconds(o.at("before")), before);

  std::printf("stall: %ld s without reading\n", o.at("stall"));
  // Shows the line before the long sleep even when the output is a file or a pipe.
  std::fflush(stdout);
  const int64_t browser_before = browser_rss_kb(host.pid());
  std::this_thread::sleep_for(std::chrono::seconds(o.at("stall")));
  // The samples are taken before reading resumes, because the first read makes room in the pipe
  // and can release the waiting write.
  const std::string wchan = wchan_of(host.pid());
  const ProcInfo in_stall = proc_info(host.pid());
  // A child that died but has not been waited for keeps its /proc entry in state Z, so finding the
  // pid does not prove that the host is alive.
  const bool alive_in_stall = in_stall.pid != 0 && in_stall.state != 'Z';
  const int64_t browser_stalled = browser_rss_kb(host.pid());

  Phase after;
  read_phase(fd, stream, std::chrono::seconds(o.at("after")), after);

  const auto close_at = Clock::now();
  host.close_stdin();
  Phase tail;
  // The host may be blocked in a write when its input closes, so the pipe is drained until it
  // ends; without that it might never get to its exit. A broken stream is drained too, since
  // read_phase returns true for it. The loop gives up after about 60 s.
  while (read_phase(fd, stream, std::chrono::seconds(1), tail)) {
    if (seconds(Clock::now() - close_at) > 60) break;
  }
  const std::optional<int> status = host.wait(std::chrono::seconds(30));
  const double end_s = seconds(Clock::now() - close_at);

  std::printf("frames before the stall: %llu in %ld s (%.1f fps)\n",
              static_cast<unsigned long long>(before.records), o.at("before"),
              static_cast<double>(before.records) / static_cast<double>(o.at("before")));
  std::printf("during the stall: host %s, main thread waiting in \"%s\"\n",
              alive_in_stall ? "alive" : "GONE", wchan.c_str());
  std::printf("browser memory: %lld kB before, %lld kB at the end of the stall\n",
              static_cast<long long>(browser_before), static_cast<long long>(browser_stalled));
  std::printf(
      "frames after the stall: %llu in %ld s (%.1f fps); first after %.3f s; "
      "longest gap %.3f s\n",
      static_cast<unsigned long long>(after.records), o.at("after"),
      static_cast<double>(after.records) / static_cast<double>(o.at("after")), after.first_record_s,
      after.longest_gap_s);
  std::printf("records in all: %llu (%llu bytes), stream %s\n",
              static_cast<unsigned long long>(stream.records()),
              static_cast<unsigned long long>(stream.bytes()),
              stream.broken()        ? stream.error().c_str()
              : stream.at_boundary() ? "whole"
                                     : "ends inside a record");

  if (stream.broken() || !stream.at_boundary()) failures.push_back("a torn or foreign record");
  if (!alive_in_stall) failures.push_back("the host did not live through the stall");
  // One frame was waiting in the write; a resumed host delivers fresh ones on top of it.
  if (after.records < 2) failures.push_back("frames did not flow again");
  // No status means that the wait ran out. A host killed by a signal fails WIFEXITED and so counts
  // as a failure, like a nonzero exit code.
  if (!status) {
    failures.push_back("the host did not end within 30 s of its input closing");
  } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    failures.push_back("the host ended with status " + std::to_string(*status));
  } else {
    std::printf("ended in order %.2f s after its input closed, status 0\n", end_s);
  }
  // Processes left behind get a new parent once the host has exited, so they are looked for by the
  // profile path and not by descent from the host.
  if (!processes_naming(profile).empty()) failures.push_back("browser processes are left");
  if (access(profile.c_str(), F_OK) == 0) failures.push_back("the profile directory is left");
  for (const std::string& f : failures) std::printf("FAIL: %s\n", f.c_str());
  if (failures.empty()) std::printf("PASS: no torn record, frames resumed, clean end\n");
  return failures.empty() ? 0 : 1;
}

}  // namespace
}  // namespace qv::bench

// The keys are those that run() looks up with at(), which throws when one is missing. Exit status
// 2 means bad options, 1 a failed start or check, 0 a pass.
int main(int argc, char** argv) {
  std::map<std::string, long> options = {{"width", 1280}, {"height", 720}, {"fps", 25},
                                         {"before", 5},   {"stall", 30},   {"after", 10}};
  if (const auto error = qv::bench::read_int_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "%s\nusage: stalled_reader [--width=1280] [--height=720] [--fps=25] "
                 "[--before=5] [--stall=30] [--after=10]\n",
                 error->c_str());
    return 2;
  }
  return qv::bench::run(options);
}
