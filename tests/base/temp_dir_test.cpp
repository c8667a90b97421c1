#include "base/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace qv::base {
namespace {

// Sets TMPDIR for one test and puts the old value back.
class TmpdirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(TmpdirTest, MakesAPrivateDirectoryWithTheGivenPrefix) {
  for (const char* tmpdir : {"/tmp", "", "/tmp/"}) {
    setenv("TMPDIR", tmpdir, 1);
    Result<std::string> first = make_temp_dir("qv-base-test-");
    Result<std::string> second = make_temp_dir("qv-base-test-");
    ASSERT_TRUE(first.ok()) << first.status().reason();
    ASSERT_TRUE(second.ok()) << second.status().reason();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->rfind("/tmp/", 0), 0u) << *first;
    EXPECT_NE(first->find("/qv-base-test-"), std::string::npos) << *first;
    struct stat st {};
    ASSERT_EQ(lstat(first->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    rmdir(first->c_str());
    rmdir(second->c_str());
  }
}

TEST_F(TmpdirTest, AMissingTemporaryDirectoryIsAFailureWithItsReason) {
  setenv("TMPDIR", "/nonexistent-qv-base-test", 1);
  Result<std::string> made = make_temp_dir("x-");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.status().error_number(), ENOENT);
  EXPECT_EQ(made.status().reason(),
            "cannot make a temporary directory in /nonexistent-qv-base-test: No such file or "
            "directory");
}

}  // namespace
}  // namespace qv::base
