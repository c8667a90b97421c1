// The hook preloaded into WebKit's auxiliary processes, in real processes: their standard
// streams go to /dev/null, they die with the process that started them, a process whose starter
// is already gone does not run at all, and the hook takes only itself out of the environment
// their own children inherit.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_hook/child_hook_env.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace qv::webkit {
namespace {

struct HookedRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs `sh -c script` with the hook preloaded (after `preload_before`, if any) and the host
// variable set to `host_pid`, and collects what reaches its standard streams.
// `whole_preload`, when given, is LD_PRELOAD exactly.
HookedRun run_hooked(const std::string& script, long host_pid,
                     const std::string& preload_before = "",
                     const std::string& whole_preload = "") {
  const std::string hook = qv::testing::test_bin(kChildHookLibrary);
  const std::string preload = !whole_preload.empty()   ? whole_preload
                              : preload_before.empty() ? hook
                                                       : hook + ":" + preload_before;
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv(kChildHookHostVariable, std::to_string(host_pid).c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  HookedRun run;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ChildHook, StandardStreamsGoToDevNull) {
  // The shell writes on both streams, then becomes a sleep whose descriptors can be looked at
  // from here.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string hook = qv::testing::test_bin(kChildHookLibrary);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("LD_PRELOAD", hook.c_str(), 1);
    ::setenv(kChildHookHostVariable, std::to_string(::getppid()).c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", "echo on stdout; echo on stderr >&2; exec sleep 30",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::vector<std::string> streams;
  for (int attempt = 0; attempt < 200 && streams.size() < 3; ++attempt) {
    streams.clear();
    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() ==
        "sleep") {
      for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(
            "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
        if (!error) streams.push_back(target.string());
      }
    }
    if (streams.size() < 3) ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::string output;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  EXPECT_EQ(output, "");
  EXPECT_EQ(streams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
}

TEST(ChildHook, TheirChildrenInheritNeitherTheHookNorTheHostVariable) {
  support::TempDir dir;
  const std::string mark = dir.file("env");
  run_hooked("echo \"[$LD_PRELOAD][$" + std::string(kChildHookHostVariable) + "]\" > " + mark,
             static_cast<long>(::getpid()));
  EXPECT_EQ(read_file(mark), "[][]\n");
  // What the embedder preloaded itself stays, whichever separator the loader was given.
  const std::pair<std::string, std::string> kept[] = {
      {"libm.so.6", "[libm.so.6]\n"},
      {"libm.so.6 libdl.so.2", "[libm.so.6:libdl.so.2]\n"},
      {"libm.so.6: libdl.so.2", "[libm.so.6:libdl.so.2]\n"},
  };
  for (const auto& [before, expected] : kept) {
    run_hooked("echo \"[$LD_PRELOAD]\" > " + mark, static_cast<long>(::getpid()), before);
    EXPECT_EQ(read_file(mark), expected) << before;
  }
  // The hook itself after a space is taken out too.
  run_hooked("echo \"[$LD_PRELOAD]\" > " + mark, static_cast<long>(::getpid()), "",
             "libm.so.6 " + qv::testing::test_bin(kChildHookLibrary));
  EXPECT_EQ(read_file(mark), "[libm.so.6]\n");
}

TEST(ChildHook, AProcessWhoseHostIsNotItsParentDoesNotRun) {
  support::TempDir dir;
  const std::string mark = dir.file("ran");
  const HookedRun run = run_hooked("touch " + mark, static_cast<long>(::getpid()) + 1);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_NE(WEXITSTATUS(run.status), 0);
  EXPECT_FALSE(std::ifstream(mark).good());
}

TEST(ChildHook, AProcessDiesWithItsHost) {
  // This process adopts what the stand-in host leaves behind, so that it can see how it ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t host = ::fork();
  if (host == 0) {
    // The stand-in host: starts a hooked process, says which, and ends abruptly.
    const std::string hook = qv::testing::test_bin(kChildHookLibrary);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("LD_PRELOAD", hook.c_str(), 1);
      ::setenv(kChildHookHostVariable, std::to_string(::getppid()).c_str(), 1);
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    (void)!::write(report[1], &child, sizeof child);
    ::usleep(300'000);  // the hooked process is past its start-up by now
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  const auto killed_by = std::chrono::steady_clock::now();
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_LT(std::chrono::steady_clock::now() - killed_by, std::chrono::seconds(2));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// What the text probe prints, run with `preload` (empty: nothing preloaded).
std::string probe_text(const std::string& preload, long draws) {
  const std::string command = (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ") +
                              std::string(QV_CAIRO_PROBE) + " " + std::to_string(draws);
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "";
  std::string text;
  char buffer[256];
  while (::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  EXPECT_EQ(::pclose(out), 0) << command;
  return text;
}

// Cairo 1.16 leaks the variation settings of a scaled font on every draw; WebKit gives every
// font settings, and a page whose text changes every frame draws text every frame. With the
// hook, a font without variation axes is created without them and draws leak nothing; without
// it, the same draws leak (which shows the probe sees the leak at all).
// The heap bytes the probe's draws left in use, or -1 when it did not say.
long grown_bytes(const std::string& probe_output) {
  const size_t at = probe_output.find("grown ");
  if (at == std::string::npos) return -1;
  return std::strtol(probe_output.c_str() + at + 6, nullptr, 10);
}

TEST(ChildHook, TextDrawnWithAFontWithoutAxesLeaksNothing) {
  constexpr long kDraws = 5000;
  const std::string hooked = probe_text(qv::testing::test_bin(kChildHookLibrary), kDraws);
  ASSERT_NE(hooked.find("axes 0\n"), std::string::npos) << "the machine's sans-serif is variable";
  EXPECT_NE(hooked.find("variations (none)\n"), std::string::npos) << hooked;
  // Nothing per draw. A run slowed by other load now and then keeps one small allocation of the
  // font libraries' own (272 bytes seen, once per run), so the bound is a byte a draw: the leak
  // costs 96.
  const long hooked_grown = grown_bytes(hooked);
  EXPECT_GE(hooked_grown, 0) << hooked;
  EXPECT_LT(hooked_grown, kDraws) << hooked;

  const std::string plain = probe_text("", kDraws);
  EXPECT_NE(plain.find("variations slnt=0,wght=700,wdth=100\n"), std::string::npos) << plain;
  EXPECT_GE(grown_bytes(plain), kDraws * 25) << "cairo no longer leaks here: the workaround may go"
                                             << "\n"
                                             << plain;
}

}  // namespace
}  // namespace qv::webkit
