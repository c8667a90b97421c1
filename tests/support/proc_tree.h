// What /proc says about a host and the processes below it: the descendants (the engine's keeper
// and the browser's processes, which the keeper adopts), their resident memory, state, process
// group and command line. Pure reads of /proc, no state of its own; any thread may call it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::support {

struct ProcInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;        // process group
  char state = 0;         // as in /proc/<pid>/stat: 'R', 'S', 'Z', ...
  std::string name;       // the command name (comm)
  int64_t rss_kb = 0;     // VmRSS; 0 for a zombie
  int64_t cpu_ticks = 0;  // user and system time so far, in clock ticks (sysconf(_SC_CLK_TCK))
};

// The whole text of a /proc file; empty when it cannot be read (the process has gone).
std::string read_proc_file(const std::string& path);

// A numeric field of /proc/<pid>/status ("Threads", "VmRSS", "VmHWM"); -1 when absent.
long proc_status_field(pid_t pid, std::string_view name);

// One process, or a record with pid 0 when there is none.
ProcInfo proc_info(pid_t pid);

// Every process of the machine, zombies included, in no particular order.
std::vector<ProcInfo> all_processes();

// Every process below root (children, their children, ...), zombies included, in no particular
// order.
std::vector<ProcInfo> descendants_of(pid_t root);

// The command line with its NUL separators turned into spaces; empty for a zombie.
std::string proc_cmdline(pid_t pid);

// CPU time the whole machine has spent busy (all cores, anything but idle and I/O wait), in
// clock ticks, from /proc/stat.
int64_t machine_busy_ticks();

// Live processes whose command line contains text. Zombies have no command line and are not
// listed.
std::vector<pid_t> processes_naming(const std::string& text);

}  // namespace qv::support
