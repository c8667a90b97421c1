/*
 * Runs the script through a shell with popen, reads its output to the end, then has pclose wait
 * for the exit status.
 */
#include "node_script.h"

#include <gtest/gtest.h>
#include <stdio.h>

namespace qv::webkit {

bool node_missing() {
  // CMake's find_program leaves a value ending in NOTFOUND when its search fails.
  return std::string(QV_NODE).find("NOTFOUND") != std::string::npos;
}

std::vector<std::string> run_node(const std::string& script_path) {
  const std::string command = std::string(QV_NODE) + " " + script_path;
  FILE* out = ::popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (out == nullptr) return lines;
  std::string line;
  char buffer[4096];
  while (::fgets(buffer, sizeof buffer, out) != nullptr) {
    // fgets returns at most 4095 characters, so a longer line is joined from pieces until its
    // newline comes.
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  // A nonzero status fails the calling test but does not stop it; the lines read are still
  // returned.
  EXPECT_EQ(::pclose(out), 0) << "node failed";
  return lines;
}

}  // namespace qv::webkit
