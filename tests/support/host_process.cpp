/*
 * Launches the host with a script and an event log in a temporary directory, and lets a test drive
 * and watch it. The constructor writes the script, builds the environment, spawns the child and
 * starts up to two threads that append its output to strings under one mutex. out() and err() copy
 * those strings under the same lock, events() rereads the log file, and the wait_for_ methods poll
 * one of the three until a deadline.
 */
#include "host_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "base/frame_record.h"

namespace qv::testing {
namespace {

void drain(int fd, std::mutex& mutex, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Locked only for the append, not during the read, so out() and err() are not held up while
    // the stream is silent.
    std::lock_guard<std::mutex> hold(mutex);
    into.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so a symbolic link whose target is gone still counts as
  // existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string frame_record(int32_t width, int32_t height, std::string_view pixels) {
  std::string record;
  base::append_frame_record(record, width, height, pixels);
  return record;
}

HostProcess::HostProcess(HostOptions options) {
  log_path_ = work_.path() + "/events.log";
  const std::string script_path = work_.path() + "/script.txt";
  // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
  // closed before the host starts.
  std::ofstream(script_path) << options.script;

  std::map<std::string, std::string> set = {
      {"QV_TEST_ENGINE_LOG", log_path_},
      {"QV_TEST_ENGINE_SCRIPT", script_path},
      {"QV_HTML_ENGINE", options.engine.value_or(test_bin("libqv-engine-test.so"))},
      {"TMPDIR", work_.path()}};
  // Applied after the defaults, so a test can replace any of them. events() still reads log_path_,
  // even if the log variable is pointed elsewhere.
  for (const auto& [key, value] : options.env) set[key] = value;
  std::vector<std::string> argv = {test_bin("qv-html-host")};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  auto spawned = support::spawn_with_pipes(std::move(argv), support::clean_environment(set),
                                           options.nonblocking_pipes, options.run_as);
  if (!spawned.child) {
    std::fprintf(stderr, "cannot start the host: %s\n", spawned.error.c_str());
    std::abort();
  }
  pid_ = spawned.child->pid;
  stdin_fd_ = spawned.child->stdin_fd;
  stdout_fd_ = spawned.child->stdout_fd;
  stderr_fd_ = spawned.child->stderr_fd;
  if (options.read_stdout) {
    // The thread keeps this object's address, so the object has to stay in place until the thread
    // is joined.
    out_reader_ = std::thread([this] { drain(stdout_fd_, mutex_, out_); });
  }
  if (options.read_stderr) err_reader_ = std::thread([this] { drain(stderr_fd_, mutex_, err_); });
}

HostProcess::~HostProcess() {
  // A host still running could keep its output pipes open, and the joins below would then not
  // return.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  close_stdin();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  // Closed only after the joins: a reader still at work could otherwise read from a descriptor
  // number that has been reused.
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

void HostProcess::write_stdin(const std::string& bytes) {
  support::write_all(stdin_fd_, bytes);
}

void HostProcess::close_stdin() {
  support::close_fd(stdin_fd_);
}

void HostProcess::close_stdout() {
  support::close_fd(stdout_fd_);
}

bool HostProcess::running() const {
  siginfo_t info{};
  // WNOWAIT leaves the exit status for wait() to collect. With `info` zeroed beforehand, si_pid
  // still 0 means that the child has not ended.
  return !reaped_ &&
         waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

std::optional<int> HostProcess::wait(std::chrono::milliseconds timeout) {
  const std::optional<int> status = support::wait_or_kill(pid_, timeout);
  // Set on both outcomes, since wait_or_kill reaps the child even after a timeout; the destructor
  // must not signal a pid that may by then belong to another process.
  reaped_ = true;
  // After a timeout the readers are left for the destructor to join, so out() and err() may still
  // lack the last bytes.
  if (status) {
    // The streams end with the process; let the readers finish.
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
  }
  return status;
}

std::string HostProcess::out() {
  std::lock_guard<std::mutex> hold(mutex_);
  return out_;
}

std::string HostProcess::err() {
  std::lock_guard<std::mutex> hold(mutex_);
  return err_;
}

std::vector<std::string> HostProcess::events() const {
  std::vector<std::string> lines;
  std::ifstream in(log_path_);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool HostProcess::wait_for_err(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (err().find(needle) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool HostProcess::wait_for_out(const std::function<bool(const std::string& out)>& done,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // `done` gets a copy and runs without the lock. With read_stdout false nothing fills out_, so
    // it sees an empty string each time.
    if (done(out())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool HostProcess::wait_for_event(const std::string& prefix,
                                 std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!events_with(events(), prefix).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<std::string> events_with(const std::vector<std::string>& events,
                                     const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // rfind from position 0 can match only at the start: "load" picks "loaded" but not "reload".
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  }
  return out;
}

}  // namespace qv::testing
