// Runs the built qv-html-host as a child process for a test: a fresh environment (the test's own
// minus every QV_ variable and TMPDIR, plus what the test sets), the test engine with a script and
// an event record in a private temporary directory, and real pipes on all three standard streams.
// Standard output and standard error are drained by background threads; one test thread drives.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace qv::testing {

using support::TempDir;

struct HostOptions {
  std::string script;                      // the test engine's script text
  std::map<std::string, std::string> env;  // extra variables (QV_HTML_*, TMPDIR, ...)
  std::vector<std::string> args;           // after the program name
  std::optional<std::string> engine;       // QV_HTML_ENGINE; default: the test engine
  bool read_stdout = true;                 // false: the test reads fd stdout_fd() itself
  bool read_stderr = true;                 // false: nobody reads standard error
  bool nonblocking_pipes = false;          // the host's ends of its three pipes non-blocking
  std::optional<support::RunAs> run_as;    // another user to run the host as (the test is root)
};

class HostProcess {
 public:
  explicit HostProcess(HostOptions options);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& work_dir() const { return work_.path(); }

  void write_stdin(const std::string& bytes);
  void close_stdin();
  // Closes the test's read end of the host's standard output (the "parent" stops reading).
  void close_stdout();
  int stdout_fd() const { return stdout_fd_; }
  // The host's standard error, for a test that reads it itself (read_stderr false).
  int stderr_fd() const { return stderr_fd_; }

  // True while the process has not ended (it is not reaped by this).
  bool running() const;

  // Waits for the exit; the status as from waitpid, or nullopt after the timeout (the host is
  // then killed).
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  std::string out();
  std::string err();
  // The test engine's event record so far.
  std::vector<std::string> events() const;
  // Waits until standard error holds `needle`.
  bool wait_for_err(const std::string& needle,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until what standard output has carried so far satisfies `done` (asked every 50 ms).
  bool wait_for_out(const std::function<bool(const std::string& out)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until an event that starts with `prefix` is recorded.
  bool wait_for_event(const std::string& prefix,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  TempDir work_;
  std::string log_path_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool reaped_ = false;
  std::mutex mutex_;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// The events that start with prefix, in order.
std::vector<std::string> events_with(const std::vector<std::string>& events,
                                     const std::string& prefix);

bool path_exists(const std::string& path);

// One frame record, built by the frame-record codec the host writes with.
std::string frame_record(int32_t width, int32_t height, std::string_view pixels);

}  // namespace qv::testing
