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

// The data text is script in the host page: only one JSON object is used, exactly as given.
TEST(OgrafConfigTest, DataIsOneJsonObjectOrAnEmptyObject) {
  const std::vector<Case> cases = {
      {std::nullopt, "{}"},
      {"", "{}"},
      {"   ", "{}"},
      {" \t\r\n", "{}"},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "{}"},  // Unicode white space only
      {"{\"bad\":\"\xFF\"}", "{}"},                // not UTF-8
      {"{\"a\":1}", "{\"a\":1}"},
      {"  {\"a\":1}  ", "  {\"a\":1}  "},  // spaces around an object stay
      {"{ \"t\" : \"x \\u003c/script>\" ,\"n\":[1, {\"d\":null}]}",
       "{ \"t\" : \"x \\u003c/script>\" ,\"n\":[1, {\"d\":null}]}"},
      {"\xE2\x80\x8B", "{}"},  // ZERO WIDTH SPACE
      {"not json", "{}"},
      {"{\"a\":1", "{}"},                                  // cut short
      {"{}, X = console.log(\"qv-msg injected\")", "{}"},  // an expression after it
      {"{} {}", "{}"},
      {"{\"a\":1}//", "{}"},
      {"[1, 2]", "{}"},  // JSON, but no object
      {"\"text\"", "{}"},
      {"42", "{}"},
      {"null", "{}"},
      {"{'a': 1}", "{}"},  // JavaScript, not JSON
      {"{\"a\": undefined}", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(ograf_data_from(raw_of(c)), c.used) << c.used;
}

}  // namespace
}  // namespace qv::ograf
