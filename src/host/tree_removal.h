// Removing a directory tree that others may change while it goes (a profile directory in a
// shared temporary directory): no symbolic link is ever followed, a bounded number of
// descriptors is held however deep the tree, and the way back up is checked against each
// directory's identity on the way down, so a subtree moved elsewhere meanwhile is left alone
// there, and nothing beside it is touched. Errors are ignored: what cannot go stays.
#pragma once

#include <functional>
#include <string>

namespace qv::host {

// Called with a directory's name as the walk enters it, below the top (tests change the tree
// there, as another process might).
using DirectoryEntered = std::function<void(const std::string& name)>;

// The entry `name` of the directory parent_fd (or a path and AT_FDCWD): a symbolic link is
// removed itself, a directory with everything below it; anything else is left in place.
void remove_entry(int parent_fd, const char* name, const DirectoryEntered& entered = {});

}  // namespace qv::host
