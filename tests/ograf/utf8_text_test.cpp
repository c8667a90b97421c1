#include "ograf/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::ograf {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8TextTest, ValidationAndLossyDecodingAgree) {
  const std::vector<Utf8Case> cases = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("nul\0inside", 10), true, std::string("nul\0inside", 10)},
      // A lone continuation byte, a stray lead byte, bytes that never occur.
      {"a\x80z", false, "a" + kFffd + "z"},
      {"a\xC3z", false, "a" + kFffd + "z"},
      {"\xFF\xFE", false, kFffd + kFffd},
      // Overlong forms: each byte is its own ill-formed subsequence.
      {"\xC0\xAF", false, kFffd + kFffd},
      {"\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
      // A surrogate and a code point above U+10FFFF.
      {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},
      {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
      // A truncated sequence is one maximal subpart: one replacement.
      {"\xE2\x82", false, kFffd},
      {"\xF0\x9F\x98z", false, kFffd + "z"},
      {"x\xE2\x82\xE2\x82\xAC", false, "x" + kFffd + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8TextTest, WhiteSpaceIsTheUnicodeProperty) {
  struct Case {
    std::string text;
    bool all_white;
  };
  const std::vector<Case> cases = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\xC2\x85\xC2\xA0", true},                      // NEL, NO-BREAK SPACE
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A", true},  // OGHAM SPACE MARK, EN QUAD, HAIR SPACE
      {"\xE2\x80\xA8\xE2\x80\xA9\xE3\x80\x80", true},  // LINE/PARAGRAPH SEPARATOR, IDEOGRAPHIC
      {"\xE2\x80\x8B", false},                         // ZERO WIDTH SPACE is not White_Space
      {"\xEF\xBB\xBF", false},                         // BYTE ORDER MARK neither
      {"  x  ", false},
      {" \xFF ", false},    // an ill-formed byte is not white space
      {"\x1C\x1F", false},  // information separators are not, unlike in some libraries
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_all_white_space(c.text), c.all_white) << testing::PrintToString(c.text);
  }
}

TEST(Utf8TextTest, SplitsAtRunsOfWhiteSpace) {
  using Fields = std::vector<std::string_view>;
  struct Case {
    std::string text;
    Fields fields;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \r\n", {}},
      {"GET / HTTP/1.1\r\n", {"GET", "/", "HTTP/1.1"}},
      {"  GET\t\t/x  \n", {"GET", "/x"}},
      {"GET\xC2\xA0/a\xE3\x80\x80z", {"GET", "/a", "z"}},
      {"GET\xE2\x80\x8B/", {"GET\xE2\x80\x8B/"}},
      {"one", {"one"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_white_space(c.text), c.fields) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace qv::ograf
