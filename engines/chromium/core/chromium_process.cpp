#include "core/chromium_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

extern char** environ;

namespace qv::chromium {
namespace {

// Everything below runs in forked children of a possibly multi-threaded host, so until exec it
// sticks to async-signal-safe system calls: no allocation, no locks, no stdio.

constexpr int kBrowserCommandFd = 3;
constexpr int kBrowserReplyFd = 4;

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void close_all_except(int a, int b, int c) {
  int keep[3] = {a, b, c};
  std::sort(keep, keep + 3);
  unsigned next = 0;
  for (int fd : keep) {
    if (fd < 0) continue;
    if (static_cast<unsigned>(fd) > next) ::close_range(next, static_cast<unsigned>(fd) - 1, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(next, ~0U, 0);
}

void default_signals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void stdio_to_dev_null() {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if (null_fd != fd) ::dup2(null_fd, fd);
  }
  if (null_fd > 2) ::close(null_fd);
}

[[noreturn]] void exec_browser(pid_t keeper, int command_read, int reply_write, char* const* argv,
                               char* const* envp) {
  ::setpgid(0, 0);
  // The kernel keeps the death signal across exec for an ordinary binary; the keeper is
  // single-threaded, so "the forking thread ended" means "the keeper ended".
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != keeper) ::_exit(126);
  ::dup2(command_read, kBrowserCommandFd);
  ::dup2(reply_write, kBrowserReplyFd);
  stdio_to_dev_null();
  ::close_range(kBrowserReplyFd + 1, ~0U, 0);
  default_signals();
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Reaps whatever of the group has died, kills the rest, and returns once nothing is left to
// reap (or after a bound, so that an escaped descendant cannot hold the host's shutdown).
void kill_and_reap(pid_t group) {
  ::kill(-group, SIGKILL);
  for (int round = 0; round < 300; ++round) {
    pid_t pid;
    while ((pid = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (pid < 0 && errno == ECHILD) return;
    if (round % 20 == 19) ::kill(-group, SIGKILL);
    sleep_ms(10);
  }
}

[[noreturn]] void run_keeper(pid_t host, int lifeline, int command_read, int reply_write,
                             char* const* argv, char* const* envp) {
  // Orphaned browser descendants come to the keeper, which is why it can reap them all.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  close_all_except(lifeline, command_read, reply_write);
  stdio_to_dev_null();
  const pid_t keeper = ::getpid();
  const pid_t browser = ::fork();
  if (browser == 0) exec_browser(keeper, command_read, reply_write, argv, envp);
  // The keeper must not hold the browser's reply end, or the host would never see its EOF.
  ::close(command_read);
  ::close(reply_write);
  if (browser < 0) ::_exit(1);
  ::setpgid(browser, browser);
  while (true) {
    pollfd p{lifeline, POLLIN, 0};
    const int ready = ::poll(&p, 1, 250);
    if (ready > 0) {
      char byte;
      const ssize_t n = ::read(lifeline, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    // A host that died while the lifeline leaked into another process still shows here.
    if (::getppid() != host) break;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  kill_and_reap(browser);
  ::_exit(0);
}

bool make_pipe(base::UniqueFd& read_end, base::UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

// Moves fd to a number above the standard streams and the browser's 3 and 4, so that the
// children's dup2 calls can never clobber one pipe end with another.
bool lift(base::UniqueFd& fd) {
  if (fd.get() > kBrowserReplyFd) return true;
  const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10);
  if (lifted < 0) return false;
  fd.reset(lifted);
  return true;
}

}  // namespace

ChromiumProcess::ChromiumProcess(ChromiumProcess&& other) noexcept
    : keeper_(std::exchange(other.keeper_, -1)),
      lifeline_(std::move(other.lifeline_)),
      to_browser_(std::move(other.to_browser_)),
      from_browser_(std::move(other.from_browser_)) {}

ChromiumProcess& ChromiumProcess::operator=(ChromiumProcess&& other) noexcept {
  if (this != &other) {
    terminate();
    keeper_ = std::exchange(other.keeper_, -1);
    lifeline_ = std::move(other.lifeline_);
    to_browser_ = std::move(other.to_browser_);
    from_browser_ = std::move(other.from_browser_);
  }
  return *this;
}

ChromiumProcess::~ChromiumProcess() {
  terminate();
}

base::Result<ChromiumProcess> ChromiumProcess::launch(const LaunchRequest& request) {
  auto fail = [](const char* what) { return base::Status::from_errno(what, errno); };
  // argv is built before fork: the children may not allocate.
  std::vector<std::string> storage;
  storage.reserve(request.args.size() + 1);
  storage.push_back(request.binary);
  storage.insert(storage.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  // GSettings stays in memory: on a GNOME desktop the browser reads its proxy settings through
  // dconf, whose file would land in the user's runtime directory and outlive the host.
  std::string memory_settings = "GSETTINGS_BACKEND=memory";
  const bool preload =
      !request.preload.empty() && request.preload.find_first_of(" :") == std::string::npos;
  std::string preload_setting = "LD_PRELOAD=" + request.preload;
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("GSETTINGS_BACKEND=")) continue;
    if (preload && entry.starts_with("LD_PRELOAD=")) {
      if (entry.size() > 11) preload_setting += ":" + std::string(entry.substr(11));
      continue;
    }
    envp.push_back(*e);
  }
  envp.push_back(memory_settings.data());
  if (preload) envp.push_back(preload_setting.data());
  envp.push_back(nullptr);

  base::UniqueFd command_read, command_write, reply_read, reply_write, life_read, life_write;
  if (!make_pipe(command_read, command_write) || !make_pipe(reply_read, reply_write) ||
      !make_pipe(life_read, life_write)) {
    return fail("pipe");
  }
  if (!lift(command_read) || !lift(reply_write) || !lift(life_read)) return fail("fcntl");

  const pid_t host = ::getpid();
  const pid_t keeper = ::fork();
  if (keeper < 0) return fail("fork");
  if (keeper == 0)
    run_keeper(host, life_read.get(), command_read.get(), reply_write.get(), argv.data(),
               envp.data());

  ChromiumProcess process;
  process.keeper_ = keeper;
  process.lifeline_ = std::move(life_write);
  process.to_browser_ = std::move(command_write);
  process.from_browser_ = std::move(reply_read);
  ::fcntl(process.to_browser_.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(process.from_browser_.get(), F_SETFL, O_NONBLOCK);
  // Screencast frames are large; a roomier pipe means fewer wake-ups per frame.
  ::fcntl(process.from_browser_.get(), F_SETPIPE_SZ, 1 << 20);
  return process;
}

void ChromiumProcess::reap_if_ended() {
  if (keeper_ <= 0) return;
  pid_t reaped;
  while ((reaped = ::waitpid(keeper_, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (reaped != keeper_) return;
  keeper_ = -1;
  lifeline_.reset();
}

void ChromiumProcess::terminate() {
  if (keeper_ <= 0) return;
  to_browser_.reset();
  from_browser_.reset();
  lifeline_.reset();  // the keeper now kills the group and reaps it
  while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
  }
  keeper_ = -1;
}

}  // namespace qv::chromium
