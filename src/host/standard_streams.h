// Keeps descriptors 0, 1 and 2 from being reused. A parent may start the host with one of them
// closed; the first file the process (or its engine) opened would then take that number, and
// frames would land in it. Called first thing in main, before any descriptor is opened.
#pragma once

namespace qv::host {

// Puts /dev/null, opened read-only, in the place of each closed standard descriptor: reading
// it gives end of input and writing it fails with EBADF, just as with the closed descriptor.
void hold_closed_standard_descriptors();

}  // namespace qv::host
