// Removing a directory tree that others may change while it goes (a profile directory in a
// shared temporary directory): no symbolic link is ever followed, a bounded number of
// descriptors is held however deep the tree, and the way back up is checked against each
// directory's identity on the way down, so a subtree moved elsewhere meanwhile is left alone
// there, and nothing beside it is touched. Errors are ignored: what cannot go stays. The host
// removes its profile directories with it, and the engines their temporary ones.
#pragma once

#include <functional>
#include <string>

namespace qv::base {

// Where tests stand in for the world around the walk.
struct RemovalHooks {
  // Called with a directory's name as the walk enters it, below the top (tests change the tree
  // there, as another process might).
  std::function<void(const std::string& name)> entered;
  // The type a directory listing reports for an entry, given the one it read (tests report
  // DT_UNKNOWN, as some file systems do for every entry).
  std::function<unsigned char(unsigned char type)> listed_type;
};

// The entry `name` of the directory parent_fd (or a path and AT_FDCWD): a symbolic link is
// removed itself, a directory with everything below it; anything else is left in place.
void remove_entry(int parent_fd, const char* name, const RemovalHooks& hooks = {});

// The tree at `path`, as remove_entry removes it.
void remove_tree(const std::string& path);

}  // namespace qv::base
