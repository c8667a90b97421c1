// Opening the file a request resolved to: only a regular file inside the package, whatever has
// been put at its path since it was resolved.
#include "ograf/package_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

// Every refused path except the missing one names something that exists, so those refusals come
// from the kind of file or its place, not from absence.
TEST(PackageFile, OnlyARegularFileInsideThePackageOpens) {
  testing::TempTree tree;
  tree.dir("pkg");
  tree.dir("pkg/sub");
  tree.file("pkg/file.txt", "served");
  tree.file("outside.txt", "not served");
  // Opening a pipe for reading normally blocks until a writer appears, so an open that waited
  // would hang this test.
  ASSERT_EQ(::mkfifo(tree.path("pkg/pipe").c_str(), 0644), 0);
  // The link points to the very file that opens below, so its refusal is due to being a link.
  ASSERT_EQ(::symlink(tree.path("pkg/file.txt").c_str(), tree.path("pkg/link").c_str()), 0);
  const std::string package = tree.path("pkg");
  // O_PATH gives a handle that only locates the directory and cannot read it.
  const base::UniqueFd package_fd(::open(package.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(package_fd.valid());

  const auto opens = [&](const std::string& path) {
    return open_package_file(package_fd.get(), package, path).has_value();
  };
  EXPECT_TRUE(opens(package + "/file.txt"));
  const struct {
    const char* what;
    std::string path;
  } refused[] = {
      {"a pipe (a swapped-in one would be waited on)", package + "/pipe"},
      {"a directory", package + "/sub"},
      {"a link", package + "/link"},
      {"the package itself", package},
      {"outside the package", tree.path("outside.txt")},
      {"climbing out", package + "/../outside.txt"},
      {"missing", package + "/missing.txt"},
  };
  for (const auto& c : refused) EXPECT_FALSE(opens(c.path)) << c.what;
}

}  // namespace
}  // namespace qv::ograf
