#include "ograf/ograf_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::ograf {
namespace {

struct Case {
  std::optional<std::string> raw;  // nothing: the variable is unset
  std::string used;
};

const char* raw_of(const Case& c) {
  return c.raw ? c.raw->c_str() : nullptr;
}

TEST(OgrafConfigTest, MainIsUsedUnchangedOrEmpty) {
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"graphic.mjs", "graphic.mjs"},
      {"  sub dir/g.mjs \t", "  sub dir/g.mjs \t"},  // not trimmed
      {"d/\xC3\xA9.mjs", "d/\xC3\xA9.mjs"},
      {"bad\xFF.mjs", ""},  // not UTF-8
      {"\xED\xA0\x80.mjs", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ograf_main_from(raw_of(c)), c.used) << c.used;
}

TEST(OgrafConfigTest, DataFallsBackToAnEmptyObject) {
  const std::vector<Case> cases = {
      {std::nullopt, "{}"},
      {"", "{}"},
      {"   ", "{}"},
      {" \t\r\n", "{}"},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "{}"},  // Unicode white space only
      {"{\"bad\":\"\xFF\"}", "{}"},                // not UTF-8
      {"{\"a\":1}", "{\"a\":1}"},
      {"  {\"a\":1}  ", "  {\"a\":1}  "},  // spaces around an object stay
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},    // ZERO WIDTH SPACE is not white space
      {"not json", "not json"},            // inserted verbatim, never parsed
  };
  for (const auto& c : cases) EXPECT_EQ(ograf_data_from(raw_of(c)), c.used) << c.used;
}

}  // namespace
}  // namespace qv::ograf
