// The host started the way a faulty parent or a hostile local user would leave things: its
// frame output unwritable or closed, and its profile path already taken by something it did not
// make. The host is started by hand here, so that the path can be taken at the host's own
// process id before it runs and its standard output can be anything.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

enum class Output { kPipe, kPipeClosedByReader, kDevFull, kClosed };

struct Start {
  Output output = Output::kPipe;
  std::string tmpdir;
  // Runs in the child before the host replaces it: the profile path is then the host's own.
  std::function<void(const std::string& profile)> plant;
  std::string script = "paint 0 view 4 2 ff0000ff\n";
  std::chrono::milliseconds input_open_for{400};
};

struct Ended {
  int status = -1;
  std::string err;
  std::string profile;
  std::vector<std::string> events;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs the host with the test engine until its input closes and it ends.
Ended run_host(const Start& start, const support::TempDir& work) {
  const std::string script = work.file("script");
  const std::string log = work.file("events");
  std::ofstream(script) << start.script;
  const std::vector<std::string> env = support::clean_environment({
      {"QV_HTML_ENGINE", test_bin("libqv-engine-test.so")},
      {"QV_TEST_ENGINE_SCRIPT", script},
      {"QV_TEST_ENGINE_LOG", log},
      {"TMPDIR", start.tmpdir},
  });
  int input[2], output[2], errors[2];
  EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  if (start.output == Output::kPipeClosedByReader) ::close(output[0]);
  const std::string host = test_bin("qv-html-host");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string profile = start.tmpdir + "/qv-html-" + std::to_string(::getpid());
    if (start.plant) start.plant(profile);
    ::dup2(input[0], 0);
    switch (start.output) {
      case Output::kPipe:
      case Output::kPipeClosedByReader:
        ::dup2(output[1], 1);
        break;
      case Output::kDevFull: {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, 1);
        break;
      }
      case Output::kClosed:
        ::close(1);
        break;
    }
    ::dup2(errors[1], 2);
    std::vector<char*> argv = {const_cast<char*>(host.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(host.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  Ended ended;
  ended.profile = start.tmpdir + "/qv-html-" + std::to_string(pid);
  // The output is drained while the host runs, as a parent would.
  std::thread drain([fd = start.output == Output::kPipeClosedByReader ? -1 : output[0]] {
    if (fd >= 0) read_all(fd);
  });
  std::this_thread::sleep_for(start.input_open_for);
  ::close(input[1]);
  const std::optional<int> status = support::wait_or_kill(pid, 30s);
  drain.join();
  if (start.output != Output::kPipeClosedByReader) ::close(output[0]);
  ended.err = read_all(errors[0]);
  ::close(errors[0]);
  ended.status = status.value_or(-1);
  std::ifstream events(log);
  for (std::string line; std::getline(events, line);) ended.events.push_back(line);
  return ended;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(FrameOutputFailure, OnlyAGoneReaderIsANormalEnd) {
  struct Case {
    const char* name;
    Output output;
    int exit_status;
    std::string err;
  };
  const Case cases[] = {
      {"pipe", Output::kPipe, 0, ""},
      {"reader gone", Output::kPipeClosedByReader, 0, ""},
      {"device full", Output::kDevFull, 1,
       "qv-html-host: frame output failed: No space left on device\n"},
      {"descriptor closed", Output::kClosed, 1,
       "qv-html-host: frame output failed: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    support::TempDir work;
    const Ended ended = run_host({.output = c.output, .tmpdir = work.path()}, work);
    ASSERT_TRUE(WIFEXITED(ended.status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(ended.status), c.exit_status) << c.name;
    EXPECT_EQ(ended.err, c.err) << c.name;
    // Ended in order all the same: the engine shut down, the profile removed.
    EXPECT_FALSE(exists(ended.profile)) << c.name;
    EXPECT_TRUE(std::any_of(ended.events.begin(), ended.events.end(), [](const std::string& e) {
      return e.starts_with("shutdown ");
    })) << c.name;
  }
}

// What the profile path holds when the engine starts: the host's own fresh directory.
struct ProfileSeen {
  bool directory = false;
  uid_t owner = 0;
  mode_t mode = 0;
  bool only_engine_data = false;  // nothing in it but what the engine made itself
};

ProfileSeen look_at(const std::string& path) {
  ProfileSeen seen;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return seen;
  seen.directory = S_ISDIR(st.st_mode);
  seen.owner = st.st_uid;
  seen.mode = st.st_mode & 07777;
  // The test engine makes its own entries in its profile, as a browser would; nothing that was
  // planted may be there beside them.
  std::error_code error;
  seen.only_engine_data = true;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    const std::string name = entry.path().filename();
    if (name == "planted" || name == "Cookies") seen.only_engine_data = false;
  }
  if (error) seen.only_engine_data = false;
  return seen;
}

TEST(ProfileDirectory, WhatHoldsThePathIsReplacedNeverAdopted) {
  const passwd* nobody = ::getpwnam("nobody");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"plain file", [](const std::string& p) { std::ofstream(p) << "planted"; }},
      {"link to elsewhere", [](const std::string& p) { (void)::symlink("/", p.c_str()); }},
      {"own directory with old contents",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0755);
         std::ofstream(p + "/Cookies") << "old";
       }},
      {"another user's open directory",
       [nobody](const std::string& p) {
         ::mkdir(p.c_str(), 0777);
         ::chmod(p.c_str(), 0777);
         std::ofstream(p + "/planted") << "read me";
         if (nobody != nullptr) {
           (void)::chown((p + "/planted").c_str(), nobody->pw_uid, nobody->pw_gid);
           (void)::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid);
         }
       }},
  };
  for (const Case& c : cases) {
    support::TempDir work;
    ProfileSeen seen;
    Start start{.tmpdir = work.path(), .plant = c.plant, .input_open_for = 1500ms};
    std::thread watcher([&] {
      // The engine has the path once the browser exists.
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream events(work.file("events"));
        std::string all((std::istreambuf_iterator<char>(events)), {});
        if (all.find("view_rect") == std::string::npos) continue;
        const std::size_t at = all.find("root_cache_path \"");
        if (at == std::string::npos) return;
        const std::size_t from = at + 17;
        seen = look_at(all.substr(from, all.find('"', from) - from));
        return;
      }
    });
    const Ended ended = run_host(start, work);
    watcher.join();
    ASSERT_TRUE(WIFEXITED(ended.status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(ended.status), 0) << c.name << ": " << ended.err;
    EXPECT_TRUE(seen.directory) << c.name;
    EXPECT_EQ(seen.owner, ::geteuid()) << c.name;
    EXPECT_EQ(seen.mode, 0700u) << c.name;
    EXPECT_TRUE(seen.only_engine_data) << c.name;
    EXPECT_FALSE(exists(ended.profile)) << c.name;
  }
}

TEST(ProfileDirectory, APathThatCannotBeMadeStopsBeforeTheEngine) {
  support::TempDir work;
  std::ofstream(work.file("not-a-directory")) << "x";
  struct Case {
    std::string tmpdir;
    std::string reason;
  };
  const Case cases[] = {
      {work.file("missing"), "No such file or directory"},
      {work.file("not-a-directory"), "Not a directory"},
  };
  for (const Case& c : cases) {
    const Ended ended = run_host({.tmpdir = c.tmpdir}, work);
    ASSERT_TRUE(WIFEXITED(ended.status)) << c.tmpdir;
    EXPECT_EQ(WEXITSTATUS(ended.status), 1) << c.tmpdir;
    EXPECT_EQ(ended.err, "qv-html-host: profile directory unavailable: " + ended.profile + ": " +
                             c.reason + "\n");
    // Nothing of the engine was started.
    for (const std::string& event : ended.events) {
      EXPECT_EQ(event.rfind("initialize", 0), std::string::npos) << event;
    }
  }
}

}  // namespace
}  // namespace qv::testing
