/*
 * Gives the fault tests their view of a running host: snapshots of the process tree filtered by
 * parent, group or state, and timed reads of its output. The process queries look afresh at each
 * call, so a pid list is only as current as its call, and tests repeat the queries through the
 * polling helper until a condition holds. Both stream readers share one loop, which reports
 * whether the byte limit, the deadline or the stream's end stopped it.
 */
#include "fault_support.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qv::testing {
namespace {

std::vector<pid_t> pids_of(const std::vector<support::ProcInfo>& processes) {
  std::vector<pid_t> pids;
  for (const auto& p : processes) pids.push_back(p.pid);
  return pids;
}

}  // namespace

HostOptions chromium_host(const std::string& url, const std::string& size, int fps,
                          const std::string& tmpdir) {
  return {.env = {{"QV_HTML_URL", url},
                  {"QV_HTML_SIZE", size},
                  {"QV_HTML_FPS", std::to_string(fps)},
                  {"TMPDIR", tmpdir}},
          .engine = test_bin("libqv-engine-chromium.so")};
}

std::string profile_of(const std::string& tmpdir, pid_t host) {
  return tmpdir + "/qv-html-" + std::to_string(host);
}

std::vector<pid_t> descendants_of(pid_t root) {
  return pids_of(support::descendants_of(root));
}

char process_state(pid_t pid) {
  return support::proc_info(pid).state;
}

std::vector<pid_t> browser_processes(pid_t host) {
  std::vector<pid_t> found;
  // Direct children of the host are left out; only processes at least one level further down
  // count.
  for (const auto& p : support::descendants_of(host)) {
    if (p.parent != host) found.push_back(p.pid);
  }
  return found;
}

std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> found;
  for (const auto& p : support::all_processes()) {
    if (p.group == group) found.push_back(p.pid);
  }
  return found;
}

std::vector<pid_t> still_running(const std::vector<pid_t>& pids) {
  std::vector<pid_t> left;
  for (pid_t pid : pids) {
    const char state = process_state(pid);
    if (state != 0 && state != 'Z') left.push_back(pid);
  }
  return left;
}

bool blocked_writing_stdout(pid_t pid) {
  // "1 0x1 ..." is write (number 1) on descriptor 1, still in progress, in any of its threads.
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // If the process is gone, the error_code overload yields an empty range instead of throwing, and
  // the answer is false.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string dir = task.path().string();
    const std::string stat = read_proc_file(dir + "/stat");
    // A thread name may itself hold spaces and parentheses, so the state is found from the last
    // ')': in "7 (a) b) S 1" it is two characters further on.
    const size_t close = stat.rfind(')');
    const bool sleeping =
        close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    if (sleeping && read_proc_file(dir + "/syscall").rfind("1 0x1 ", 0) == 0) return true;
  }
  return false;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  // One last check, so a condition met during the final sleep still counts, and a zero timeout
  // still tests once.
  return done();
}

namespace {

enum class ReadEnd { kLimit, kDeadline, kStreamEnd };

// Feeds reader from fd until `limit` bytes have come, the deadline passes or the stream ends.
ReadEnd read_until(int fd, RecordReader& reader, uint64_t limit,
                   std::chrono::steady_clock::time_point deadline) {
  std::string buf(1 << 20, '\0');
  while (limit > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without end.
    if (left.count() <= 0) return ReadEnd::kDeadline;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // interrupted, or the time is up: the loop's test decides
    // Capped at limit, so bytes beyond it stay in the pipe: with 100 left, at most 100 are asked
    // for.
    const ssize_t n = read(fd, buf.data(), std::min<uint64_t>(limit, buf.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadEnd::kStreamEnd;
    reader.feed(buf.data(), static_cast<size_t>(n));
    limit -= static_cast<uint64_t>(n);
  }
  return ReadEnd::kLimit;
}

}  // namespace

bool read_for(int fd, RecordReader& reader, std::chrono::milliseconds duration) {
  // The limit is out of practical reach, so only time or the stream's end stops the read.
  return read_until(fd, reader, UINT64_MAX, std::chrono::steady_clock::now() + duration) !=
         ReadEnd::kStreamEnd;
}

bool read_exactly(int fd, RecordReader& reader, uint64_t bytes, std::chrono::milliseconds timeout) {
  return read_until(fd, reader, bytes, std::chrono::steady_clock::now() + timeout) ==
         ReadEnd::kLimit;
}

}  // namespace qv::testing
