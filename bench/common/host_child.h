// The built qv-html-host as a child process of a benchmark: a clean environment (the bench's own
// minus every QV_ variable and TMPDIR, plus what the caller sets), pipes on all three standard
// streams, standard error drained and dropped by a background thread. The bench's main thread
// owns it and reads standard output itself. The destructor kills a host that is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "child_process.h"
#include "temp_dir.h"

namespace qv::bench {

// A private temporary directory, removed with everything in it when the object goes.
class TempDir : public support::TempDir {
 public:
  TempDir() : support::TempDir("qv-bench-") {}
};

// A file from the build's output directory (the host and its engines).
std::string output_file(const std::string& name);

struct HostChildOptions {
  std::map<std::string, std::string> env;  // QV_HTML_ENGINE, QV_TEST_ENGINE_*, TMPDIR, ...
  bool keep_stderr = false;                // true: the caller reads stderr_fd() itself
};

class HostChild;

struct HostChildStart {
  std::unique_ptr<HostChild> child;  // null when starting failed
  std::string error;
};

class HostChild {
 public:
  static HostChildStart start(const HostChildOptions& options);
  ~HostChild();
  HostChild(const HostChild&) = delete;
  HostChild& operator=(const HostChild&) = delete;

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }

  // Writes all of `bytes` to the host's standard input; false on a write error.
  bool write_stdin(std::string_view bytes);
  // The end of the command input: the host shuts down in order.
  void close_stdin();
  // Waits for the exit: the status as from waitpid, or nullopt after the timeout (the host is
  // then killed and reaped).
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  HostChild() = default;

  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::thread stderr_drain_;
};

}  // namespace qv::bench
