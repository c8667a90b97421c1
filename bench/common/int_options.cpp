/*
 * Checks each argument against the names already in the map and overwrites its default. The first
 * bad argument ends the parse, with earlier values already stored.
 */
#include "int_options.h"

#include <charconv>
#include <string_view>

namespace qv::bench {

std::optional<std::string> read_int_options(int argc, char** argv,
                                            std::map<std::string, long>& values) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string_view::npos) {
      return "expected --NAME=N, got " + std::string(arg);
    }
    // In "--fps=50" the equals sign is at index 5, so the name is the 3 characters from index 2.
    const std::string name(arg.substr(2, equals - 2));
    const auto known = values.find(name);
    if (known == values.end()) return "unknown option --" + name;
    const std::string_view text = arg.substr(equals + 1);
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "50x", an empty value, 0 and -5 are all refused.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
      return "--" + name + " needs a positive integer, got " + std::string(text);
    }
    known->second = value;
  }
  return std::nullopt;
}

}  // namespace qv::bench
