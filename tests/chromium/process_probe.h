// Looking at processes from a test, over the shared /proc reader: whether one still exists, its
// process group, the members of a group; and the lines a fake browser logged.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_tree.h"

namespace qv::chromium_test {

// Exists at all, zombies included.
inline bool process_exists(int pid) {
  return pid > 0 && support::proc_info(pid).pid != 0;
}

// The process group; -1 when the process is gone.
inline int process_group_of(int pid) {
  const support::ProcInfo info = support::proc_info(pid);
  return info.pid != 0 ? info.group : -1;
}

// Every process (zombies included) whose process group is pgid.
inline std::vector<int> group_members(int pgid) {
  std::vector<int> members;
  for (const support::ProcInfo& info : support::all_processes()) {
    if (info.group == pgid) members.push_back(info.pid);
  }
  return members;
}

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value after "key " on the first line that starts so, or "".
inline std::string logged(const std::vector<std::string>& lines, const std::string& key) {
  for (const auto& line : lines) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

inline std::vector<std::string> logged_all(const std::vector<std::string>& lines,
                                           const std::string& key) {
  std::vector<std::string> values;
  for (const auto& line : lines) {
    if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

}  // namespace qv::chromium_test
