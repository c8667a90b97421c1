/*
 * Turns the engine list from the environment, or a built-in pair when it is unset or empty, into
 * names and libraries, and a library into a path to load.
 */
#include "bench_engines.h"

#include <cstdlib>
#include <string_view>

#include "host_child.h"

namespace qv::bench {

std::vector<BenchEngine> bench_engines() {
  const char* listed = std::getenv("QV_BENCH_ENGINES");
  if (listed == nullptr || *listed == '\0') {
    return {{"chromium", "libqv-engine-chromium.so"}, {"webkit", "libqv-engine-webkit.so"}};
  }
  std::vector<BenchEngine> engines;
  std::string_view rest(listed);
  while (!rest.empty()) {
    const std::string_view item = rest.substr(0, rest.find(','));
    // The extra 1 drops the comma; min covers the last item, which has none.
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    const size_t eq = item.find('=');
    // An item without "=" is skipped: "a=x.so,b" yields only a.
    if (eq == std::string_view::npos) continue;
    engines.push_back({std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))});
  }
  return engines;
}

std::string engine_library_path(const BenchEngine& engine) {
  return engine.library.starts_with('/') ? engine.library : output_file(engine.library);
}

}  // namespace qv::bench
