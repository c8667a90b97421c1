// Which headless shell the engine launches: an explicit choice, the Debian location, or PATH.
#include "core/chromium_binary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "temp_dir.h"

namespace qv::chromium {
namespace {

// Checks the lookup with a table of inputs and a callback that plays the file system, so no row
// depends on what is installed on the machine, and then checks the real executable test on files
// in a temporary directory. In a row, a null pointer means the setting is absent, `executables`
// lists the paths the callback says can be run, and an empty `want` means no binary is found.
struct LookupCase {
  const char* what;
  const char* override_path;
  const char* path_env;
  std::set<std::string> executables;
  std::optional<std::string> want;
};

TEST(ChromiumBinary, LooksUpInOrder) {
  const std::string debian = kDebianHeadlessShell;
  const LookupCase cases[] = {
      {"override wins over everything",
       "/opt/other/chrome",
       "/usr/bin",
       {debian, "/usr/bin/chromium-headless-shell"},
       "/opt/other/chrome"},
      {"override is taken even if it does not exist",
       "/nowhere/chrome",
       "/usr/bin",
       {debian},
       "/nowhere/chrome"},
      {"empty override counts as unset", "", "/usr/bin", {debian}, debian},
      {"Debian location before PATH",
       nullptr,
       "/usr/bin",
       {debian, "/usr/bin/chromium-headless-shell"},
       debian},
      {"first PATH entry that has it",
       nullptr,
       "/a:/b:/c",
       {"/b/chromium-headless-shell", "/c/chromium-headless-shell"},
       "/b/chromium-headless-shell"},
      {"empty PATH entry is the current directory",
       nullptr,
       "/a::/c",
       {"./chromium-headless-shell"},
       "./chromium-headless-shell"},
      {"trailing colon too",
       nullptr,
       "/a:",
       {"./chromium-headless-shell"},
       "./chromium-headless-shell"},
      {"nowhere at all", nullptr, "/a:/b", {}, std::nullopt},
      {"no PATH", nullptr, nullptr, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::set<std::string> asked;
    // With PATH "/a:/b:/c" this answers no for /a and yes for both /b and /c, so only the order of
    // the search makes /b the result.
    auto is_executable = [&](const std::string& path) {
      asked.insert(path);
      return c.executables.count(path) > 0;
    };
    EXPECT_EQ(find_chromium_binary(c.override_path, c.path_env, is_executable), c.want) << c.what;
  }
}

TEST(ChromiumBinary, ExecutableTestWantsARegularFileWithExecutePermission) {
  const support::TempDir dir("qv-binary-test-");
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.file("shell");
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before its mode is changed.
  std::ofstream(file) << "#!/bin/sh\n";
  chmod(file.c_str(), 0644);
  EXPECT_FALSE(is_executable_file(file)) << "no execute permission";
  chmod(file.c_str(), 0755);
  EXPECT_TRUE(is_executable_file(file));
  // A directory normally carries execute bits too, where they mean search permission, so looking
  // at permissions alone would accept it.
  EXPECT_FALSE(is_executable_file(dir.path())) << "a directory";
  EXPECT_FALSE(is_executable_file(dir.file("missing")));
}

}  // namespace
}  // namespace qv::chromium
