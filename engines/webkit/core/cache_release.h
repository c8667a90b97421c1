// How the web process lets go of the caches a long show fills. WebKit keeps some caches until
// they reach a size of their own: the width of every word it has laid out is one, cleared only
// at 500,000 words, so a page whose text changes every frame (a clock, a ticker) climbs by tens
// of megabytes over an hour and a half before it falls back. WebKit's memory-pressure handler
// measures the web process on a steady poll and, above its "conservative" line, releases exactly
// such non-critical memory: caches that refill from what is on screen (word widths, inactive
// fonts, glyph lists, selector caches, resources no document holds), never the page's state or
// the images it shows. The host puts that line below any web process, so the release runs at
// every poll, and keeps WebKit's own "strict" line, where it starts to drop critical memory.
#pragma once

#include <cstdint>

typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

namespace qv::webkit {

struct CacheReleasePolicy {
  unsigned memory_limit_mb = 0;  // what WebKit measures its lines against
  double conservative = 0;       // the line above which non-critical caches go, of the limit
  double strict = 0;             // the line above which critical memory goes, of the limit
  unsigned poll_seconds = 0;     // how often the web process measures itself
};

// The policy for a machine with `physical_mb` of memory: the limit and the strict line where
// WebKit puts them by default (3 GB or the machine if smaller; half of it), the conservative line
// at 1 MB.
CacheReleasePolicy cache_release_policy(std::uint64_t physical_mb);

// The machine's physical memory in MB (0 when it cannot be read).
std::uint64_t physical_memory_mb();

// WebKit's settings for `policy`; the caller frees them (webkit_memory_pressure_settings_free).
WebKitMemoryPressureSettings* make_memory_pressure_settings(const CacheReleasePolicy& policy);

}  // namespace qv::webkit
