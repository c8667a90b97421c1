/*
 * Checks that an ApiVersion reports -1 until its first hash call fixes the version, and that
 * afterwards only calls with that same version and a known entry get an answer.
 */
#include "common/api_version.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::engine_common {
namespace {

TEST(ApiVersion, TheFirstCallPinsTheVersionAndLaterOnesMustMatch) {
  ApiVersion api;
  EXPECT_EQ(api.version(), -1);
  struct Call {
    int version;
    int entry;
    const char* answer;  // null: no answer
  };
  // The rows share one object, so their order matters: the first fixes 15600, and the last shows
  // that the refused 13300 calls did not replace it.
  const Call calls[] = {
      {15600, 0, "api"},
      {15600, 1, "api"},
      {15600, 2, "commit"},
      {15600, 3, nullptr},
      {15600, -1, nullptr},
      // Another version than the pinned one gets nothing, for any entry.
      {13300, 0, nullptr},
      {13300, 2, nullptr},
      {15600, 0, "api"},
  };
  for (const Call& c : calls) {
    const char* answer = api.hash(c.version, c.entry, "api", "commit");
    EXPECT_EQ(answer == nullptr ? std::string("(null)") : std::string(answer),
              c.answer == nullptr ? std::string("(null)") : std::string(c.answer))
        << c.version << " entry " << c.entry;
  }
  EXPECT_EQ(api.version(), 15600);
}

}  // namespace
}  // namespace qv::engine_common
