#include "base/temp_dir.h"

#include <fcntl.h>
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

// A directory kept from process to process is used only when it is this user's alone: made
// private when missing, taken as it is when it already is, refused when it is a link, a file, or
// open to others (someone else may have made it first).
TEST_F(TmpdirTest, ALastingDirectoryIsUsedOnlyWhenItIsThisUsersAlone) {
  char root_template[] = "/tmp/qv-lasting-XXXXXX";
  ASSERT_NE(::mkdtemp(root_template), nullptr);
  const std::string root = root_template;
  setenv("TMPDIR", root.c_str(), 1);

  const Result<std::string> made = own_lasting_temp_dir("made");
  ASSERT_TRUE(made.ok()) << made.status().reason();
  EXPECT_EQ(*made, root + "/made");
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(own_lasting_temp_dir("made").ok()) << "a second process takes it as it is";

  ASSERT_EQ(::mkdir((root + "/open").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((root + "/open").c_str(), 0770), 0);
  ASSERT_EQ(::mkdir((root + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(::close(::open((root + "/file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  for (const char* refused : {"open", "link", "file"}) {
    EXPECT_FALSE(own_lasting_temp_dir(refused).ok()) << refused;
  }
  std::system(("rm -rf " + root).c_str());
}

}  // namespace
}  // namespace qv::base
