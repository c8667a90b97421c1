// Removing a tree that another process changes meanwhile: a subtree moved out of it during the
// walk is left where it went, and the walk never climbs into the new place to go on there.
#include "base/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace qv::base {
namespace {

namespace fs = std::filesystem;

TEST(TreeRemoval, ASubtreeMovedAwayDuringTheWalkIsNotFollowed) {
  support::TempDir tmp;
  const std::string tree = tmp.path() + "/profile";
  const std::string elsewhere = tmp.path() + "/elsewhere";
  // Several directories with the same inner layout in the tree, and directories of the same
  // names elsewhere, with files that must stay.
  for (const char* name : {"a", "b", "c", "d"}) {
    fs::create_directories(tree + "/" + name + "/deep");
    std::ofstream(tree + "/" + name + "/deep/file") << "tree";
    fs::create_directories(elsewhere + "/" + name);
    std::ofstream(elsewhere + "/" + name + "/keep") << "elsewhere";
  }
  // The first time the walk is in a "deep", its parent moves under `elsewhere`: going up from
  // it leads there, not back into the tree.
  bool moved = false;
  std::string walking;  // the directory of the tree's top the walk is in
  remove_entry(AT_FDCWD, tree.c_str(), {.entered = [&](const std::string& name) {
                 if (name != "deep") {
                   walking = name;
                   return;
                 }
                 if (moved) return;
                 const std::string from = tree + "/" + walking;
                 moved = ::rename(from.c_str(), (elsewhere + "/moved").c_str()) == 0;
               }});
  ASSERT_TRUE(moved);
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_TRUE(fs::exists(elsewhere + "/" + name + "/keep"))
        << "the walk went on in the place the subtree was moved to: " << name;
  }
  EXPECT_TRUE(fs::exists(elsewhere + "/moved")) << "the moved subtree was removed where it went";
}

TEST(TreeRemoval, AnUndisturbedTreeGoesWholeAndALinkIsRemovedItself) {
  support::TempDir tmp;
  const std::string tree = tmp.path() + "/profile";
  const std::string target = tmp.path() + "/target";
  fs::create_directories(tree + "/x/y/z");
  std::ofstream(tree + "/x/y/z/file") << "1";
  std::ofstream(tree + "/top") << "2";
  fs::create_directories(target);
  std::ofstream(target + "/keep") << "3";
  fs::create_directory_symlink(target, tree + "/x/link");
  remove_entry(AT_FDCWD, tree.c_str());
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(target + "/keep"));
  fs::create_directory_symlink(target, tmp.path() + "/top-link");
  remove_entry(AT_FDCWD, (tmp.path() + "/top-link").c_str());
  EXPECT_FALSE(fs::exists(tmp.path() + "/top-link"));
  EXPECT_TRUE(fs::exists(target + "/keep"));
}

// Some file systems list every entry's type as unknown: each is then looked at itself, and the
// directories among them are entered as any other.
TEST(TreeRemoval, EntriesOfUnknownTypeAreLookedAtAndDirectoriesAmongThemEntered) {
  support::TempDir tmp;
  const std::string tree = tmp.path() + "/profile";
  const std::string target = tmp.path() + "/target";
  fs::create_directories(tree + "/Default/Cache/data");
  std::ofstream(tree + "/Default/Cache/data/blob") << "1";
  std::ofstream(tree + "/Local State") << "2";
  fs::create_directories(target);
  std::ofstream(target + "/keep") << "3";
  fs::create_directory_symlink(target, tree + "/Default/link");
  remove_entry(AT_FDCWD, tree.c_str(),
               {.listed_type = [](unsigned char) -> unsigned char { return DT_UNKNOWN; }});
  EXPECT_FALSE(fs::exists(tree)) << "a directory listed as of unknown type stayed behind";
  EXPECT_TRUE(fs::exists(target + "/keep")) << "a link listed as of unknown type was followed";
}

}  // namespace
}  // namespace qv::base
