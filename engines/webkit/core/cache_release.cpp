#include "core/cache_release.h"

#include <unistd.h>
#include <wpe/webkit.h>

#include <algorithm>

namespace qv::webkit {
namespace {

// WebKit's own default limit, also taken for a machine whose size cannot be read.
constexpr std::uint64_t kDefaultLimitMb = 3 * 1024;
// Below any real machine: the conservative line stays a small fraction of the limit.
constexpr std::uint64_t kSmallestLimitMb = 64;
constexpr double kConservativeMb = 1.0;
constexpr double kStrictFraction = 0.5;
// Word widths build up at about half a megabyte a minute on a page whose clock changes every
// frame at 50 fps: a release every 30 s keeps that below a quarter of a megabyte.
constexpr unsigned kPollSeconds = 30;

}  // namespace

CacheReleasePolicy cache_release_policy(std::uint64_t physical_mb) {
  const std::uint64_t machine = physical_mb == 0 ? kDefaultLimitMb : physical_mb;
  const std::uint64_t limit = std::max(kSmallestLimitMb, std::min(kDefaultLimitMb, machine));
  CacheReleasePolicy policy;
  policy.memory_limit_mb = static_cast<unsigned>(limit);
  policy.conservative = kConservativeMb / static_cast<double>(limit);
  policy.strict = kStrictFraction;
  policy.poll_seconds = kPollSeconds;
  return policy;
}

std::uint64_t physical_memory_mb() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / (1024 * 1024);
}

WebKitMemoryPressureSettings* make_memory_pressure_settings(const CacheReleasePolicy& policy) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, policy.memory_limit_mb);
  // The strict line first: WebKit refuses a conservative line at or above the strict one, and
  // the default strict line is where it stays.
  webkit_memory_pressure_settings_set_strict_threshold(settings, policy.strict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, policy.conservative);
  webkit_memory_pressure_settings_set_poll_interval(settings, policy.poll_seconds);
  return settings;
}

}  // namespace qv::webkit
