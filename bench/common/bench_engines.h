// The engines a benchmark runs side by side: the Chromium and WebKit engines built beside the
// host, or the list in QV_BENCH_ENGINES ("name=library,..."; a library is a name in the build's
// output directory or a path), for example to set an older build's library beside today's.
// Read once from main; pure otherwise.
#pragma once

#include <string>
#include <vector>

namespace qv::bench {

struct BenchEngine {
  std::string name;
  std::string library;  // a name beside the host, or a path
};

std::vector<BenchEngine> bench_engines();

// The value of QV_HTML_ENGINE that loads it.
std::string engine_library_path(const BenchEngine& engine);

}  // namespace qv::bench
