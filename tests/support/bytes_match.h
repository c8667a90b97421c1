// Comparing byte buffers of any size in a test without printing them: a mismatch reports the
// sizes, the first differing offset and a few bytes on each side of it, in hex. Header and one
// source file; no state.
//
//   EXPECT_TRUE(qv::support::same_bytes(got, want));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::support {

::testing::AssertionResult same_bytes(std::string_view got, std::string_view want);
::testing::AssertionResult same_bytes(const std::vector<uint8_t>& got,
                                      const std::vector<uint8_t>& want);

}  // namespace qv::support
