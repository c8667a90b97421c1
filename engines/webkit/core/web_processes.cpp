#include "core/web_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

namespace qv::webkit {
namespace {

constexpr std::chrono::milliseconds kPoll{10};
constexpr std::chrono::milliseconds kAfterKill{1000};

// The fields of /proc/<pid>/stat that matter here: the program name, the state, the parent.
struct StatLine {
  std::string name;
  char state = '?';
  pid_t parent = 0;
};

bool read_stat(const char* pid, StatLine* out) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buffer[512];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  const std::string_view text(buffer, static_cast<size_t>(n));
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so it ends at the
  // last ')'.
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close + 4 >= text.size())
    return false;
  out->name = std::string(text.substr(open + 1, close - open - 1));
  out->state = text[close + 2];
  out->parent = static_cast<pid_t>(std::strtol(text.data() + close + 4, nullptr, 10));
  return true;
}

bool is_webkit_process(const std::string& name) {
  // The kernel keeps 15 characters of a name: "WPENetworkProce".
  // In WebKit's sandbox the host's children are bubblewrap (around the web process and the bus
  // proxy); everything inside ends with it.
  return name.rfind("WPEWebProcess", 0) == 0 || name.rfind("WPENetworkProce", 0) == 0 ||
         name.rfind("WPEGPUProcess", 0) == 0 || name == "bwrap";
}

bool wait_for_none(std::chrono::steady_clock::time_point deadline) {
  while (!WebProcesses::running().empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace

std::vector<pid_t> WebProcesses::running() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    StatLine stat;
    if (!read_stat(entry->d_name, &stat)) continue;
    if (stat.parent != self || stat.state == 'Z' || stat.state == 'X') continue;
    if (is_webkit_process(stat.name)) {
      found.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
  }
  ::closedir(proc);
  return found;
}

void WebProcesses::end_all(std::chrono::milliseconds grace) {
  if (wait_for_none(std::chrono::steady_clock::now() + grace)) return;
  for (const pid_t pid : running()) ::kill(pid, SIGKILL);
  wait_for_none(std::chrono::steady_clock::now() + kAfterKill);
}

}  // namespace qv::webkit
