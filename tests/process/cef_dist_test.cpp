// Using a real CEF: the runtime files of a binary distribution land beside the executable, and an
// executable with libcef.so beside it loads that library as its engine.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

int copy_runtime(const std::string& dist, const std::string& dest) {
  const std::string command = cmake_command() + " -DCEF_DIST=" + dist + " -DDEST=" + dest + " -P " +
                              source_path("cmake/copy_cef_runtime.cmake") + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(CefDistribution, RuntimeFilesAreCopiedBesideTheExecutable) {
  TempDir tmp;
  const fs::path dist = fs::path(tmp.path()) / "cef_binary_15600_linux64";
  write_file(dist / "Release/libcef.so", "lib");
  write_file(dist / "Release/snapshot_blob.bin", "snapshot");
  write_file(dist / "Release/v8_context_snapshot.bin", "v8");
  write_file(dist / "Release/libEGL.so", "egl");
  write_file(dist / "Resources/icudtl.dat", "icu");
  write_file(dist / "Resources/resources.pak", "pak");
  write_file(dist / "Resources/chrome_100_percent.pak", "pak100");
  write_file(dist / "Resources/locales/en-US.pak", "en");
  write_file(dist / "Resources/locales/de.pak", "de");
  write_file(dist / "include/cef_app.h", "not a runtime file");
  const fs::path dest = fs::path(tmp.path()) / "bin";

  ASSERT_EQ(copy_runtime(dist.string(), dest.string()), 0);
  for (const char* name :
       {"libcef.so", "snapshot_blob.bin", "v8_context_snapshot.bin", "libEGL.so", "icudtl.dat",
        "resources.pak", "chrome_100_percent.pak", "locales/en-US.pak", "locales/de.pak"}) {
    EXPECT_TRUE(fs::is_regular_file(dest / name)) << name;
  }
  EXPECT_FALSE(fs::exists(dest / "cef_app.h"));
  EXPECT_FALSE(fs::exists(dest / "include"));
  std::ifstream lib(dest / "locales/de.pak");
  std::string text;
  lib >> text;
  EXPECT_EQ(text, "de");
}

TEST(CefDistribution, ADirectoryWithoutLibcefIsRefused) {
  TempDir tmp;
  write_file(fs::path(tmp.path()) / "dist/Resources/icudtl.dat", "icu");
  EXPECT_NE(copy_runtime(tmp.path() + "/dist", tmp.path() + "/bin"), 0);
  EXPECT_FALSE(fs::exists(fs::path(tmp.path()) / "bin/icudtl.dat"));
}

TEST(CefDistribution, LibcefBesideTheExecutableIsTheEngine) {
  // An installed layout: the executable with a "libcef.so" (our test engine under that name)
  // beside it, and no QV_HTML_ENGINE. The default engine sits there too, as it does in every
  // install; it is a stub that cannot be loaded, so choosing it would end the run at once.
  TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "lib/qv-html-host";
  fs::create_directories(dir);
  fs::copy_file(test_bin("qv-html-host"), dir / "qv-html-host");
  fs::copy_file(test_bin("libqv-engine-test.so"), dir / "libcef.so");
  write_file(dir / "libqv-engine-chromium.so", "not a library: the default engine's stub\n");
  fs::create_directories(fs::path(tmp.path()) / "bin");
  fs::create_symlink("../lib/qv-html-host/qv-html-host", fs::path(tmp.path()) / "bin/qv-html-host");

  const std::string log = tmp.path() + "/events.log";
  const std::string err = tmp.path() + "/stderr.txt";
  const auto run_with = [&](const std::string& engine_variable) {
    return "env " + engine_variable + " QV_TEST_ENGINE_LOG=" + log +
           " QV_TEST_ENGINE_SCRIPT=/dev/null " + tmp.path() +
           "/bin/qv-html-host </dev/null >/dev/null 2>" + err;
  };
  const std::string command = run_with("-u QV_HTML_ENGINE");
  // An empty QV_HTML_ENGINE counts as unset.
  for (const std::string& variable :
       {std::string("-u QV_HTML_ENGINE"), std::string("QV_HTML_ENGINE=")}) {
    fs::remove(log);
    const int status = std::system(run_with(variable).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << variable;
    EXPECT_EQ(WEXITSTATUS(status), 0) << variable;
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "api_hash 15600 0") << variable;
  }

  // Without libcef.so the same install falls back to the default engine: the stub, which fails.
  fs::remove(dir / "libcef.so");
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream err_in(err);
  std::string message;
  std::getline(err_in, message);
  EXPECT_THAT(message, ::testing::HasSubstr("could not load browser engine: "));
  EXPECT_THAT(message, ::testing::HasSubstr("libqv-engine-chromium.so"));
}

TEST(CefDistribution, ExecutableSearchesItsOwnDirectoryForLibraries) {
  const std::string command =
      "readelf -d " + test_bin("qv-html-host") + " | grep -q 'RUNPATH.*\\[\\$ORIGIN\\]'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace qv::testing
