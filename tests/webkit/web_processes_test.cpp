// Finding and ending WebKit's auxiliary processes at shutdown: only our own children with
// WebKit's program names count, zombies do not, and what does not end within the grace is
// killed. Real processes: copies of sleep(1) under WebKit's names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/web_processes.h"
#include "temp_dir.h"

namespace qv::webkit {
namespace {

using namespace std::chrono_literals;

// A child running sleep under the given program name; reaped by the test.
pid_t start_named(const std::string& dir, const std::string& name) {
  const std::string program = dir + "/" + name;
  std::filesystem::copy_file("/bin/sleep", program,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool listed(pid_t pid) {
  const std::vector<pid_t> found = WebProcesses::running();
  return std::find(found.begin(), found.end(), pid) != found.end();
}

bool wait_listed(pid_t pid, bool want) {
  for (int i = 0; i < 200; ++i) {
    if (listed(pid) == want) return true;
    ::usleep(10'000);
  }
  return false;
}

TEST(WebProcesses, OnlyOurChildrenUnderWebKitsNamesAreListed) {
  support::TempDir dir;
  const pid_t web = start_named(dir.path(), "WPEWebProcess");
  const pid_t network = start_named(dir.path(), "WPENetworkProcess");
  const pid_t other = start_named(dir.path(), "sleep");
  ASSERT_GT(web, 0);
  ASSERT_GT(network, 0);
  ASSERT_GT(other, 0);
  // The names show once each child has exec'd.
  EXPECT_TRUE(wait_listed(web, true));
  EXPECT_TRUE(wait_listed(network, true));
  EXPECT_FALSE(listed(other));

  // A child that has ended but is not reaped yet is no longer running.
  ::kill(web, SIGKILL);
  EXPECT_TRUE(wait_listed(web, false));

  for (const pid_t pid : {web, network, other}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// A process under WebKit's name that another process started (another host's WebKit, here a
// child of a child) is never ours to list or to end.
TEST(WebProcesses, AProcessUnderWebKitsNameThatIsNotOurChildIsNotListed) {
  support::TempDir dir;
  const std::string program = dir.path() + "/WPEWebProcess";
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string pid_file = dir.file("grandchild");
  // The shell starts it and stays, so that it remains the grandchild's parent.
  const pid_t shell = ::fork();
  if (shell == 0) {
    const std::string script =
        "exec -a WPEWebProcess '" + program + "' 30 & echo $! > '" + pid_file + "'; wait";
    ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(shell, 0);
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> grandchild)) grandchild = 0;
    if (grandchild == 0) ::usleep(10'000);
  }
  ASSERT_GT(grandchild, 0);
  // Its name shows once it has exec'd; from then on it would be listed if the parent were not
  // checked.
  for (int i = 0; i < 200; ++i) {
    std::ifstream comm("/proc/" + std::to_string(grandchild) + "/comm");
    std::string name;
    if (comm >> name && name == "WPEWebProcess") break;
    ::usleep(10'000);
  }
  EXPECT_FALSE(listed(grandchild));
  WebProcesses::end_all(0ms);
  EXPECT_EQ(::kill(grandchild, 0), 0) << "another process's WebKit was ended";
  ::kill(grandchild, SIGKILL);
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
}

TEST(WebProcesses, WhatOutlivesTheGraceIsKilled) {
  support::TempDir dir;
  const pid_t web = start_named(dir.path(), "WPEWebProcess");
  ASSERT_GT(web, 0);
  ASSERT_TRUE(wait_listed(web, true));
  const auto start = std::chrono::steady_clock::now();
  WebProcesses::end_all(200ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(listed(web));
  EXPECT_GE(took, 200ms);
  int status = 0;
  ASSERT_EQ(::waitpid(web, &status, 0), web);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(WebProcesses, NothingToEndReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  WebProcesses::end_all(2s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace qv::webkit
