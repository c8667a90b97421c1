/*
 * Every query reads /proc afresh through read_proc_file and parses the text, so nothing is cached
 * between calls. Lists of processes start from the directory names in /proc and read the details
 * one process at a time afterwards. A process may end in between: its stat text is then empty,
 * proc_info gives a record with pid 0, and all_processes drops it. The tree walk in descendants_of
 * works on such a list, which is not one atomic snapshot.
 */
#include "proc_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace qv::support {
namespace {

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* e = readdir(proc)) {
    // Only process directories have names that begin with a digit; entries such as "self" or
    // "meminfo" are passed over.
    if (e->d_name[0] >= '1' && e->d_name[0] <= '9') pids.push_back(std::atoi(e->d_name));
  }
  closedir(proc);
  return pids;
}

}  // namespace

std::string read_proc_file(const std::string& path) {
  // Plain read(2): a /proc file of a process that ends while it is read fails with ESRCH, which
  // a file stream would turn into an exception.
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop, so what was read before an error is still
    // returned.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

long proc_status_field(pid_t pid, std::string_view name) {
  std::istringstream status(read_proc_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the name directly, so "Vm" does not match the line "VmRSS:".
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':') {
      // strtol skips the blanks after the colon and stops at a unit: "VmRSS:   1234 kB" gives
      // 1234.
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

ProcInfo proc_info(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = read_proc_file(dir + "/stat");
  // The command name sits in parentheses and may itself hold spaces and parentheses.
  const size_t open = stat.find('(');
  // The last parenthesis ends the name: in "7 (a) b) S 1" the name is "a) b", the state is at
  // close + 2 and the parent's pid at close + 4.
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
    return {};
  ProcInfo info;
  info.pid = pid;
  info.name = stat.substr(open + 1, close - open - 1);
  info.state = stat[close + 2];
  info.parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  // After the name: state, parent, ... utime and stime are the 12th and 13th fields from there.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  int64_t utime = 0;
  // Counted from the state as 0, the group is field 2, utime 11 and stime 12; cpu_ticks stays 0
  // unless both times are there.
  for (int i = 0; i < 13 && fields >> field; ++i) {
    if (i == 2) info.group = static_cast<pid_t>(std::atol(field.c_str()));
    if (i == 11) utime = std::atoll(field.c_str());
    if (i == 12) info.cpu_ticks = utime + std::atoll(field.c_str());
  }
  const std::string status = read_proc_file(dir + "/status");
  const size_t rss = status.find("VmRSS:");
  if (rss != std::string::npos) info.rss_kb = std::atoll(status.c_str() + rss + 6);
  return info;
}

std::vector<ProcInfo> all_processes() {
  std::vector<ProcInfo> found;
  for (pid_t pid : all_pids()) {
    ProcInfo info = proc_info(pid);
    if (info.pid != 0) found.push_back(std::move(info));
  }
  return found;
}

std::vector<ProcInfo> descendants_of(pid_t root) {
  std::multimap<pid_t, ProcInfo> children;
  for (ProcInfo& info : all_processes()) children.emplace(info.parent, std::move(info));
  std::vector<ProcInfo> found;
  // Pids whose children are still to be looked up, used as a stack. The root itself is not put
  // into the result.
  std::vector<pid_t> open = {root};
  while (!open.empty()) {
    const pid_t next = open.back();
    open.pop_back();
    auto [first, last] = children.equal_range(next);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      open.push_back(it->second.pid);
    }
  }
  return found;
}

std::string proc_cmdline(pid_t pid) {
  std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& ch : text) {
    if (ch == '\0') ch = ' ';
  }
  return text;
}

int64_t machine_busy_ticks() {
  std::istringstream in(read_proc_file("/proc/stat"));
  // The first line of /proc/stat sums all cores; its label is read off before the numbers.
  std::string cpu;
  in >> cpu;
  int64_t busy = 0;
  int64_t value = 0;
  // user nice system idle iowait irq softirq steal
  for (int i = 0; i < 8 && in >> value; ++i) {
    // Columns 3 and 4 are idle and iowait: "10 0 5 80 5 1 1 0" adds up to 17.
    if (i != 3 && i != 4) busy += value;
  }
  return busy;
}

// Arguments are separated by spaces here, so text may span several of them. The calling process is
// listed too if its own command line matches.
std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  for (pid_t pid : all_pids()) {
    if (proc_cmdline(pid).find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

}  // namespace qv::support
