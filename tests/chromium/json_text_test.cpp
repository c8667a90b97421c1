// JSON string literals for DevTools commands: every text, valid UTF-8 or not, gives valid JSON
// that a real JSON parser (simdjson) reads back as the text, with one U+FFFD for each maximal
// ill-formed subsequence.
#include "core/json_text.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace qv::chromium {
namespace {

// The text and read_back fields differ only where the input is not valid UTF-8, as replaced bytes
// cannot be recovered; literal includes the surrounding quotes.
struct JsonCase {
  const char* what;
  std::string text;
  std::string literal;
  std::string read_back;
};

TEST(JsonText, WritesLiteralsThatParseBackToTheText) {
  // E2 82 is a proper start of a sequence, so together they become one U+FFFD. In ED A0 80, A0 may
  // not follow ED, so no two bytes belong together and each is replaced, giving three; F0 8F and
  // F4 90 fail the same way and give four. Texts with a NUL inside pass their length, since a
  // plain C string would end there.
  const JsonCase cases[] = {
      {"plain", "hello", R"("hello")", "hello"},
      {"empty", "", R"("")", ""},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)"},
      {"line ends and tab", "a\nb\rc\td", R"("a\nb\rc\td")", "a\nb\rc\td"},
      {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")",
       std::string("\x01\x1f", 2)},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")", std::string("a\0b", 3)},
      {"non-ASCII kept as UTF-8", "grüße €𝄞", "\"grüße €𝄞\"", "grüße €𝄞"},
      {"slash and DEL pass", "</script>\x7f", "\"</script>\x7f\"", "</script>\x7f"},
      {"lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\"", "a\xEF\xBF\xBDz"},
      {"truncated sequence is one replacement", "a\xE2\x82z", "\"a\xEF\xBF\xBDz\"",
       "a\xEF\xBF\xBDz"},
      {"truncated four-byte sequence at the end", "a\xF0\x9F\x98", "\"a\xEF\xBF\xBD\"",
       "a\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong four-byte U+FFFF", "\xF0\x8F\xBF\xBF",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    const std::string literal = json_string(c.text);
    // The exact text is compared as well as the parsed value, because JSON allows several
    // spellings of one string.
    EXPECT_EQ(literal, c.literal) << c.what;
    std::string_view back;
    ASSERT_EQ(parser.parse(literal).get(back), simdjson::SUCCESS) << c.what;
    // The view points into memory owned by the parser, which the next parse reuses, so it is read
    // within the same round.
    EXPECT_EQ(std::string(back), c.read_back) << c.what;
  }
}

TEST(JsonText, AppendsAfterExistingText) {
  // The function adds the quotes and keeps what is already in the string; the colon before and the
  // brace after are the caller's.
  std::string out = "{\"url\":";
  append_json_string(out, "about:blank");
  out += '}';
  EXPECT_EQ(out, R"({"url":"about:blank"})");
}

// A body handed to DevTools as base64, with its padding.
TEST(Base64Text, EncodesEveryLengthWithPadding) {
  // One, two and three bytes need two, one and no padding characters. FF FE 00 regroups into the
  // values 63, 63, 56, 0, which is //4A; its explicit length keeps the final zero byte.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"M", "TQ=="},
                                                       {"Ma", "TWE="},
                                                       {"Man", "TWFu"},
                                                       {std::string("\xFF\xFE\x00", 3), "//4A"},
                                                       {"Jane M\xC3\xBCller", "SmFuZSBNw7xsbGVy"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_text(bytes), text) << text;
}

}  // namespace
}  // namespace qv::chromium
