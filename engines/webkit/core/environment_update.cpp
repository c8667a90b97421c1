#include "core/environment_update.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

namespace qv::webkit {
namespace {

// The environments put in place so far, with their strings. Kept for the life of the process:
// a reader on another thread may still be walking one that has since been replaced.
struct Installed {
  std::mutex lock;
  std::deque<std::string> strings;
  std::deque<std::unique_ptr<char*[]>> arrays;
};

Installed& installed() {
  static Installed* kept = new Installed;  // never destroyed: environ may point into it at exit
  return *kept;
}

std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

void set_environment_at_once(const std::vector<EnvironmentSetting>& settings,
                             bool (*drop)(std::string_view name)) {
  Installed& kept = installed();
  const std::lock_guard<std::mutex> hold(kept.lock);
  const auto is_set_here = [&](std::string_view name) {
    return std::any_of(settings.begin(), settings.end(),
                       [&](const EnvironmentSetting& s) { return s.name == name; });
  };
  std::vector<char*> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view name = name_of(*e);
    if (!is_set_here(name) && (drop == nullptr || !drop(name))) entries.push_back(*e);
  }
  for (const EnvironmentSetting& s : settings) {
    kept.strings.push_back(s.name + "=" + s.value);
    entries.push_back(kept.strings.back().data());
  }
  entries.push_back(nullptr);
  auto array = std::make_unique<char*[]>(entries.size());
  std::copy(entries.begin(), entries.end(), array.get());
  // One store: getenv() reads `environ` once and then walks whichever array it found, whole.
  __atomic_store_n(&environ, array.get(), __ATOMIC_RELEASE);
  kept.arrays.push_back(std::move(array));
}

}  // namespace qv::webkit
