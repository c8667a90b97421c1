// The one way a fuzz target reports a broken invariant: a message naming the check and its
// place on standard error, then abort(), which libFuzzer records as a crash with its input.
// Used by every target in this folder; header-only, no state.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QV_FUZZ_CHECK(condition)                                                             \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
