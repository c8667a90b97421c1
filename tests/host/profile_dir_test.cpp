/*
 * Exercises the host's profile directory through its life: choosing the path from TMPDIR and the
 * process id, making it, removing it, and sweeping up what dead processes left behind. The tests
 * work on a real file system under a fresh root, where TMPDIR points at one directory and a
 * sibling holds a file that must survive. Links planted in the swept or removed places lead to
 * that sibling, so a removal that follows one shows up as a lost file.
 */
#include "host/profile_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qv::host {
namespace {

bool exists_no_follow(const std::string& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a dangling link counts as present. With stat it would look
  // already removed.
  return lstat(path.c_str(), &st) == 0;
}

bool is_dir_no_follow(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void write_file(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // caller goes on.
  std::ofstream(path) << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  // A missing file reads as an empty string, so a deleted keep.txt fails the comparison in
  // outside_intact().
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directories with a few files in them: what an engine leaves in a profile.
void make_profile(const std::string& path) {
  // A failed assertion here leaves only this helper, not the calling test. It also fails if the
  // path already exists, so names within a test must differ.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(mkdir((path + "/Default").c_str(), 0700), 0);
  write_file(path + "/Local State", "{}");
  write_file(path + "/Default/Cookies", "c");
}

// Runs each test with TMPDIR set to a fresh directory, and gives the old value back after.
class ProfileDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the first assertion because TearDown runs even when SetUp fails, and would
    // otherwise unset the caller's value. The optional keeps an unset variable apart from an empty
    // one.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
    tmp_ = root_ + "/tmp";
    outside_ = root_ + "/outside";
    ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside_.c_str(), 0700), 0);
    write_file(outside_ + "/keep.txt", "keep");
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // An id with no process: pid_max and above are never handed out.
  static uint32_t dead_id(uint32_t offset) {
    std::ifstream in("/proc/sys/kernel/pid_max");
    // Stays in force if the file cannot be opened, as the read then leaves it untouched.
    uint32_t pid_max = 4194304;
    in >> pid_max;
    // Offsets give one test several distinct dead ids: with pid_max 32768, offset 2 gives 32770.
    const uint32_t id = pid_max + offset;
    EXPECT_FALSE(exists_no_follow("/proc/" + std::to_string(id)));
    return id;
  }
  bool outside_intact() { return read_file(outside_ + "/keep.txt") == "keep"; }

  std::optional<std::string> saved_tmpdir_;
  // Made before TMPDIR changes, so it lies under the caller's temporary directory.
  const support::TempDir dir_{"qv-profile-test-"};
  std::string root_;
  std::string tmp_;
  std::string outside_;
};

struct SweepCase {
  std::string name;
  bool removed;
};

TEST_F(ProfileDirTest, SweepRemovesOnlyProfilesOfDeadProcesses) {
  const std::string dead = std::to_string(dead_id(0));
  const std::string own = std::to_string(getpid());
  // The text after the prefix must be a whole number that fits 32 bits, with an optional plus and
  // leading zeros; only then does it matter whether the process lives. So 4294967295 goes, having
  // no process, while 4294967296 is no id at all and stays. Different spellings of one id are
  // different directories, so they can stand side by side.
  std::vector<SweepCase> cases = {
      {"qv-html-" + dead, true},
      {"qv-html-00" + dead, true},
      {"qv-html-+" + dead, true},
      {"qv-html-0", true},
      {"qv-html-4294967295", true},
      {"qv-html-" + own, false},
      {"qv-html-+" + own, false},
      {"qv-html-1", false},
      {"qv-html-0001", false},
      {"qv-html-", false},
      {"qv-html-+", false},
      {"qv-html-++" + dead, false},
      {"qv-html--" + dead, false},
      {"qv-html--5", false},
      {"qv-html-abc", false},
      {"qv-html-" + dead + "a", false},
      {"qv-html- " + dead, false},
      {"qv-html-" + dead + " ", false},
      {"qv-html-4294967296", false},
      {"qv-html-99999999999999999999", false},
      {"qv-html-" + dead + "\xff", false},
      {"QV-HTML-" + dead, false},
      {"xqv-html-" + dead, false},
      {"qv-html" + dead, false},
      // Fallback names: the id, a dot and 16 lowercase hexadecimal digits.
      {"qv-html-" + dead + ".0123456789abcdef", true},
      {"qv-html-+" + dead + ".fedcba9876543210", true},
      {"qv-html-" + own + ".0123456789abcdef", false},
      {"qv-html-" + dead + ".0123456789ABCDEF", false},
      {"qv-html-" + dead + ".0123456789abcde", false},
      {"qv-html-" + dead + ".0123456789abcdef0", false},
      {"qv-html-" + dead + ".", false},
      {"qv-html-" + dead + ".0123456789abcdef.0123456789abcdef", false},
      {"qv-html-." + std::string("0123456789abcdef"), false},
  };
  // With no process 42 the classic spellings of its id go too.
  if (!exists_no_follow("/proc/42")) {
    // Added only when 42 is free, since on a running system that id may belong to a live process.
    cases.push_back({"qv-html-42", true});
    cases.push_back({"qv-html-0042", true});
    cases.push_back({"qv-html-+42", true});
  }
  // Everything exists before the single sweep, so it has to pick the stale profiles out from among
  // their neighbours.
  for (const SweepCase& c : cases) make_profile(tmp_ + "/" + c.name);

  sweep_stale_profiles();

  for (const SweepCase& c : cases) {
    EXPECT_EQ(exists_no_follow(tmp_ + "/" + c.name), !c.removed) << c.name;
  }
}

TEST_F(ProfileDirTest, SweepKeepsPlainFileAndRemovesLinkButNotItsTarget) {
  const std::string file = tmp_ + "/qv-html-" + std::to_string(dead_id(1));
  const std::string link = tmp_ + "/qv-html-" + std::to_string(dead_id(2));
  const std::string dangling = tmp_ + "/qv-html-" + std::to_string(dead_id(3));
  // The name alone is not enough: a plain file with a dead id stays, while a link with one goes,
  // whether or not its target exists.
  write_file(file, "plain");
  ASSERT_EQ(symlink(outside_.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/nowhere").c_str(), dangling.c_str()), 0);

  sweep_stale_profiles();

  EXPECT_EQ(read_file(file), "plain");
  EXPECT_FALSE(exists_no_follow(link));
  EXPECT_FALSE(exists_no_follow(dangling));
  EXPECT_TRUE(outside_intact());
}

TEST_F(ProfileDirTest, SweepRemovesLinksInsideWithoutFollowingThem) {
  const std::string profile = tmp_ + "/qv-html-" + std::to_string(dead_id(4));
  make_profile(profile);
  // One link leads to a directory and one to a file, at different depths, so both kinds are met
  // during the descent.
  ASSERT_EQ(symlink(outside_.c_str(), (profile + "/to-dir").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/keep.txt").c_str(), (profile + "/Default/to-file").c_str()), 0);

  sweep_stale_profiles();

  EXPECT_FALSE(exists_no_follow(profile));
  EXPECT_TRUE(outside_intact());
}

TEST_F(ProfileDirTest, SweepRemovesATreeDeeperThanTheDescriptorLimit) {
  // A stale profile far deeper than the descriptors this process may hold: a removal that
  // keeps one open per level gives up on it and leaves it for every later start to trip over.
  const std::string profile = tmp_ + "/qv-html-" + std::to_string(dead_id(5));
  ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
  // 2000 levels of "/d" add 4000 bytes to the path, close to the 4096 Linux accepts in one call.
  // The tree is therefore built relative to an open directory, not by full path.
  constexpr int kDepth = 2000;
  {
    int dir = open(profile.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int level = 0; level < kDepth; ++level) {
      ASSERT_EQ(mkdirat(dir, "d", 0700), 0);
      // Puts a file at levels 0, 100 and so on up to 1900, so the removal has files to unlink on
      // its way as well as directories.
      if (level % 100 == 0) {
        const int file = openat(dir, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        close(file);
      }
      const int next = openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // The parent can go once the child is open, so building holds no more than two descriptors
      // at a time. Closing before the assertion keeps a failed open from leaking it.
      close(dir);
      ASSERT_GE(next, 0);
      dir = next;
    }
    close(dir);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit drops. The hard limit stays, which lets an unprivileged process raise the
  // soft one again afterwards.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  sweep_stale_profiles();
  // Restored before the checks, so that they and later tests run with the usual limit.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(exists_no_follow(profile));
  EXPECT_TRUE(outside_intact());
}

TEST_F(ProfileDirTest, SweepWithUnlistableTempDirDoesNothing) {
  // Two ways for listing to fail: a directory that does not exist, then a path that is a plain
  // file.
  setenv("TMPDIR", (root_ + "/missing").c_str(), 1);
  sweep_stale_profiles();
  setenv("TMPDIR", (outside_ + "/keep.txt").c_str(), 1);
  sweep_stale_profiles();
  EXPECT_TRUE(outside_intact());
}

// An empty TMPDIR names profiles relative to the working directory, but an empty name cannot be
// listed: the sweep leaves the working directory alone.
TEST_F(ProfileDirTest, SweepWithEmptyTmpdirLeavesWorkingDirectoryAlone) {
  const std::string profile = tmp_ + "/qv-html-" + std::to_string(dead_id(5));
  make_profile(profile);
  char saved_cwd[4096];
  ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  // Puts the stale profile in the working directory, where a sweep that took the empty name for
  // "." would find and delete it.
  ASSERT_EQ(chdir(tmp_.c_str()), 0);
  setenv("TMPDIR", "", 1);
  sweep_stale_profiles();
  ASSERT_EQ(chdir(saved_cwd), 0);
  EXPECT_TRUE(is_dir_no_follow(profile));
}

TEST_F(ProfileDirTest, RemoveTakesDeepTreeWithEveryKindOfEntry) {
  // The id is that of this running process: unlike the sweep, remove_profile_dir() does not spare
  // a live owner.
  const std::string profile = tmp_ + "/qv-html-" + std::to_string(getpid());
  make_profile(profile);
  std::string dir = profile;
  for (int depth = 0; depth < 60; ++depth) {
    dir += "/d" + std::to_string(depth);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write_file(dir + "/file", "x");
    ASSERT_EQ(symlink(outside_.c_str(), (dir + "/up").c_str()), 0);
    // A FIFO has to be unlinked without a plain open for reading, which would block until a writer
    // came.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  }
  // At the deepest level, a dot file and an empty directory check that neither is passed over;
  // either one left behind would keep its parent from being removed.
  write_file(dir + "/.hidden", "h");
  ASSERT_EQ(mkdir((dir + "/empty").c_str(), 0700), 0);

  remove_profile_dir(profile);

  EXPECT_FALSE(exists_no_follow(profile));
  EXPECT_TRUE(is_dir_no_follow(tmp_));
  EXPECT_TRUE(outside_intact());
}

TEST_F(ProfileDirTest, RemoveFollowsTheTopRule) {
  // These names carry no id, so what happens depends on the kind of entry: a link goes without its
  // target, a plain file stays.
  const std::string link = tmp_ + "/qv-html-link";
  ASSERT_EQ(symlink(outside_.c_str(), link.c_str()), 0);
  remove_profile_dir(link);
  EXPECT_FALSE(exists_no_follow(link));
  EXPECT_TRUE(outside_intact());

  const std::string file = tmp_ + "/qv-html-file";
  write_file(file, "plain");
  remove_profile_dir(file);
  EXPECT_EQ(read_file(file), "plain");

  // Nothing there: nothing happens, nothing is reported.
  remove_profile_dir(tmp_ + "/qv-html-missing");
  remove_profile_dir("");
  EXPECT_TRUE(is_dir_no_follow(tmp_));
}

TEST_F(ProfileDirTest, PathJoinsTempDirAndOwnId) {
  const std::string name = "qv-html-" + std::to_string(getpid());
  struct Case {
    std::optional<std::string> tmpdir;
    std::string path;
  };
  // A slash is added only when the value does not already end in one, and repeated slashes are
  // kept. An empty value gives the bare name, relative to the working directory, while an unset
  // one gives /tmp. Only text is compared, so the directories need not exist.
  const Case cases[] = {
      {std::nullopt, "/tmp/" + name},
      {"/var/tmp", "/var/tmp/" + name},
      {"/var/tmp/", "/var/tmp/" + name},
      {"/", "/" + name},
      {"//", "//" + name},
      {"", name},
      {"relative/dir", "relative/dir/" + name},
      // The engine takes the path as UTF-8: one that is not counts as unset.
      {"/a b/\xff", "/tmp/" + name},
  };
  for (const Case& c : cases) {
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(profile_dir_path(), c.path) << c.tmpdir.value_or("(unset)");
  }
}

// The engine writes into the directory whatever umask the parent gave the host: it is made
// mode 0700 exactly, neither narrower (a strict umask) nor wider.
TEST_F(ProfileDirTest, TheDirectoryIsTheUsersAloneWhateverTheUmask) {
  // Under 0277 a plain mkdir with mode 0700 would give 0500, which its owner cannot write to.
  // Under 0 nothing is masked, so a wider requested mode would show.
  for (const mode_t mask : {mode_t{0277}, mode_t{0077}, mode_t{0}}) {
    const std::string path = tmp_ + "/qv-html-umask";
    // The umask belongs to the whole process, so it is put back right after the call, before an
    // assertion can leave the test.
    const mode_t old = ::umask(mask);
    const base::Result<std::string> made = make_profile_dir(path);
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.status().reason();
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    // The 07777 mask takes in the setuid, setgid and sticky bits, so a stray one of those fails
    // too.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << std::oct << mask;
    // Frees the name, so the next mask starts again from a missing directory.
    remove_profile_dir(*made);
  }
}

// In a shared temporary directory (sticky, as /tmp is) another user can plant the host's own
// name, and this user cannot remove it: the host makes a directory under a name nobody can know
// in advance instead of failing to start.
TEST_F(ProfileDirTest, AnOwnNameHeldByAnotherUserGivesAnUnpredictableOne) {
  // Giving a directory to another user and then becoming a third one both need root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  constexpr uid_t kPlanter = 65534;
  constexpr uid_t kHostUser = 65533;
  // The host user owns neither directory: it needs search permission on the root and write
  // permission on the one below. The sticky bit in 01777 then stops it from removing or renaming
  // an entry that belongs to someone else.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tmp_.c_str(), 01777), 0);
  const std::string own = tmp_ + "/qv-html-12345";
  ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(::chown(own.c_str(), kPlanter, kPlanter), 0);

  // The child has its own copy of memory, so the path it made comes back through a pipe.
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  // Dropping root cannot be undone, so a child does it and the test process keeps the rights it
  // needs to clean up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer[0]);
    // The group goes first, because after setuid the process no longer has the right to change it.
    // _exit ends the child without running the parent's exit handlers or returning into the test
    // runner.
    if (::setgid(kHostUser) != 0 || ::setuid(kHostUser) != 0) ::_exit(2);
    const base::Result<std::string> made = make_profile_dir(own);
    const std::string text = made.ok() ? *made : "failed: " + made.status().reason();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string made;
  char chunk[512];
  // read() returns 0 only once every write end is closed, which is why the parent closes its own
  // copy first. Reading before waitpid() also means the child cannot get stuck on a full pipe.
  for (ssize_t n; (n = ::read(answer[0], chunk, sizeof chunk)) > 0;)
    made.append(chunk, static_cast<size_t>(n));
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child exits with 0 even when no directory was made; the reason then arrives as text and
  // shows in the next assertion.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(made.starts_with(own + ".")) << made;
  // Skips the dot as well, leaving the 16 digits. This is the fallback form the sweep recognises,
  // so such a directory can be swept once its process is dead.
  const std::string random = made.substr(own.size() + 1);
  EXPECT_EQ(random.size(), 16u) << made;
  EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos) << made;
  struct stat st {};
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Ownership shows that the child made this directory after it had dropped root.
  EXPECT_EQ(st.st_uid, kHostUser);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kPlanter) << "the planted directory is not this user's to touch";
}

}  // namespace
}  // namespace qv::host
