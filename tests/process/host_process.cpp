/*
 * Starts the qv-html-host binary with the test engine as a child process and lets a test feed its
 * input, collect its output and read the engine's event log. The constructor writes the script,
 * builds the environment, forks, and starts reader threads that gather the child's streams into
 * strings guarded by one mutex. Events travel separately, through a log file that is read again on
 * each query. Call wait() before judging the collected output, since it joins the readers once the
 * child has ended by itself.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qv::testing {
namespace {

// Reads until end of file or an error other than EINTR. The lock covers only the append, so out()
// and err() are not held up while read() blocks.
void drain(int fd, std::mutex& mutex, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> hold(mutex);
    into.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string test_bin(const std::string& name) {
  return std::string(QV_TEST_BIN_DIR) + "/" + name;
}

// lstat does not follow links, so a dangling symlink still counts as present.
bool path_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string frame_record(int32_t width, int32_t height, const std::string& pixels) {
  std::string r = "QVF1";
  for (int32_t v : {width, height}) {
    const auto u = static_cast<uint32_t>(v);
    // Lowest byte first: a width of 256 becomes 00 01 00 00. With the four-byte tag the header is
    // 12 bytes.
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  return r + pixels;
}

HostProcess::HostProcess(HostOptions options) {
  log_path_ = work_.path() + "/events.log";
  const std::string script_path = work_.path() + "/script.txt";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the fork.
  std::ofstream(script_path) << options.script;

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Inherited settings are dropped so that the caller's own shell cannot change what the host
    // does.
    if (entry.rfind("QV_", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("QV_TEST_ENGINE_LOG=" + log_path_);
  env.push_back("QV_TEST_ENGINE_SCRIPT=" + script_path);
  env.push_back("QV_HTML_ENGINE=" + options.engine.value_or(test_bin("libqv-engine-test.so")));
  if (!options.env.count("TMPDIR")) env.push_back("TMPDIR=" + work_.path());
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);

  std::vector<std::string> argv_text = {test_bin("qv-html-host")};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  // These pointers borrow from argv_text and env, which must not change from here on. Building
  // them before the fork keeps allocation out of the child.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2];
  int out[2];
  int err[2];
  // Close-on-exec removes the original descriptors at execve, while the dup2 copies on 0, 1 and 2
  // stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    std::abort();
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // An ignored signal stays ignored across execve, so the default is restored here.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent kept a write end open, the readers would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  if (options.read_stdout) {
    out_reader_ = std::thread([this] { drain(stdout_fd_, mutex_, out_); });
  }
  err_reader_ = std::thread([this] { drain(stderr_fd_, mutex_, err_); });
}

HostProcess::~HostProcess() {
  if (!reaped_) {
    // wait() reaps the killed child. The readers are joined before their descriptors are closed,
    // so none reads from a closed number.
    kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  close_stdin();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

// Blocks while the pipe is full, and gives up silently on a write error.
void HostProcess::write_stdin(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(stdin_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void HostProcess::close_stdin() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void HostProcess::close_stdout() {
  if (stdout_fd_ >= 0) close(stdout_fd_);
  stdout_fd_ = -1;
}

bool HostProcess::running() const {
  // WNOWAIT leaves the exit status for wait() to collect; a si_pid still zero means the child has
  // not ended.
  siginfo_t info{};
  return !reaped_ &&
         waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Returns the raw waitpid status, to be decoded with WIFEXITED and the like, or nullopt if the
// child had to be killed at the deadline.
std::optional<int> HostProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // The streams end with the process; let the readers finish.
      if (out_reader_.joinable()) out_reader_.join();
      if (err_reader_.joinable()) err_reader_.join();
      return status;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string HostProcess::out() {
  std::lock_guard<std::mutex> hold(mutex_);
  return out_;
}

std::string HostProcess::err() {
  std::lock_guard<std::mutex> hold(mutex_);
  return err_;
}

// A log that does not exist yet gives an empty list.
std::vector<std::string> HostProcess::events() const {
  std::vector<std::string> lines;
  std::ifstream in(log_path_);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  }
  return out;
}

}  // namespace qv::testing
