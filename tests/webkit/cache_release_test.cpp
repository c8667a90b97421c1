// The web process's cache release: WebKit takes the settings the policy asks for on every size of
// machine (it silently keeps its defaults for a value it refuses), the conservative line sits at
// 1 MB so that every poll releases the caches, and the strict line stays where WebKit puts it.
#include <gtest/gtest.h>
#include <wpe/webkit.h>

#include <cstdint>

#include "core/cache_release.h"

namespace qv::webkit {
namespace {

TEST(CacheRelease, WebKitTakesThePolicyOnEveryMachineSize) {
  struct Case {
    std::uint64_t physical_mb;
    unsigned limit_mb;
  };
  const Case cases[] = {
      {0, 3072},          // unknown: WebKit's default limit
      {48, 64},           // tinier than any real machine: the smallest limit
      {1024, 1024},       // smaller than WebKit's default: the machine
      {24 * 1024, 3072},  // larger: WebKit's default
      {1u << 30, 3072},   // a petabyte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical_mb);
    const CacheReleasePolicy policy = cache_release_policy(c.physical_mb);
    EXPECT_EQ(policy.memory_limit_mb, c.limit_mb);
    EXPECT_NEAR(policy.conservative * policy.memory_limit_mb, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(policy.strict, 0.5);

    WebKitMemoryPressureSettings* settings = make_memory_pressure_settings(policy);
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(settings), c.limit_mb);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(settings),
                     policy.conservative);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(settings), 0.5);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings), 30.0);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings), 0.0)
        << "a web process is never killed for its size";
    webkit_memory_pressure_settings_free(settings);
  }
}

}  // namespace
}  // namespace qv::webkit
