/*
 * Pins down the text helpers with tables of inputs and expected results: strict validation,
 * trimming, lossy repair, stepping by code point, white-space tests, splitting and conversion to
 * and from UTF-16. Validation and trimming run as parameterized tests, one per row, while the
 * others loop over a local table and print the offending text on failure. Several functions are
 * checked against each other, so that repair agrees with validation and converted text comes back
 * unchanged.
 */
#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qv::base {
namespace {

// Names each table row after its `name` field.
struct CaseName {
  // A template, so that one functor serves both tables. GoogleTest accepts only letters, digits
  // and underscores in these names and wants them unique within a suite, which binds the name
  // field of each row.
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& row) const {
    return row.param.name;
  }
};

// The bytes are a std::string because a row may hold a zero byte, which needs an explicit length
// to survive.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of the object's bytes.
void PrintTo(const Utf8Case& row, std::ostream* out) {
  *out << row.name;
}

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, MatchesStrictUtf8) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

// The rows sit on both sides of each border: ED 9F BF is U+D7FF and passes, ED A0 80 would be
// U+D800 and fails; F4 8F BF BF is U+10FFFF and passes, F4 90 80 80 lies above it and fails.
// Noncharacters such as U+FFFE are well-formed and must pass.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Validity,
    testing::Values(
        Utf8Case{"empty", "", true}, Utf8Case{"ascii", "play now", true},
        Utf8Case{"nul_and_controls", std::string("a\0b\x7f", 4), true},
        Utf8Case{"two_byte_min", "\xC2\x80", true}, Utf8Case{"two_byte_max", "\xDF\xBF", true},
        Utf8Case{"three_byte", "\xE2\x82\xAC", true},
        Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", true},
        Utf8Case{"first_after_surrogates", "\xEE\x80\x80", true},
        Utf8Case{"noncharacter_fffe", "\xEF\xBF\xBE", true},
        Utf8Case{"four_byte_min", "\xF0\x90\x80\x80", true},
        Utf8Case{"max_code_point", "\xF4\x8F\xBF\xBF", true},
        Utf8Case{"emoji_mixed", "x\xF0\x9F\x98\x80y\xC3\xA9", true},
        Utf8Case{"lone_continuation", "\x80", false},
        Utf8Case{"continuation_after_ascii", "a\xBF", false},
        Utf8Case{"overlong_nul_c0", "\xC0\x80", false}, Utf8Case{"overlong_c1", "\xC1\xBF", false},
        Utf8Case{"overlong_three_byte", "\xE0\x80\xAF", false},
        Utf8Case{"overlong_four_byte", "\xF0\x8F\xBF\xBF", false},
        Utf8Case{"surrogate_high", "\xED\xA0\x80", false},
        Utf8Case{"surrogate_low", "\xED\xBF\xBF", false},
        Utf8Case{"above_max", "\xF4\x90\x80\x80", false},
        Utf8Case{"lead_f5", "\xF5\x80\x80\x80", false}, Utf8Case{"byte_ff", "\xFF", false},
        Utf8Case{"byte_fe", "ok\xFE", false},
        Utf8Case{"truncated_two_byte_at_end", "abc\xC3", false},
        Utf8Case{"truncated_three_byte_at_end", "\xE2\x82", false},
        Utf8Case{"truncated_four_byte_then_ascii", "\xF0\x9F\x98z", false},
        Utf8Case{"invalid_after_long_valid_text", std::string(1000, 'a') + "\xC3(", false}),
    CaseName());

struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;
};

void PrintTo(const TrimCase& row, std::ostream* out) {
  *out << row.name;
}

class WhiteSpaceTrim : public testing::TestWithParam<TrimCase> {};

TEST_P(WhiteSpaceTrim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(std::string(trim_white_space(GetParam().text)), GetParam().trimmed);
}

// Trimming has to step back over whole characters: U+3000 after the x is the three bytes E3 80 80,
// and all of them must go. In the row with invalid bytes only the leading space goes, because the
// ill-formed C3 at the end is not white space and shields the space before it.
INSTANTIATE_TEST_SUITE_P(
    Table, WhiteSpaceTrim,
    testing::Values(TrimCase{"empty", "", ""}, TrimCase{"only_ascii_space", " \t\n\v\f\r ", ""},
                    TrimCase{"only_unicode_space", "\u00A0\u3000\u2028\u2029\u0085", ""},
                    TrimCase{"nothing_to_trim", "a b", "a b"},
                    TrimCase{"inner_space_kept", "  a \t b  ", "a \t b"},
                    TrimCase{"nbsp_both_ends", "\u00A0x\u00A0", "x"},
                    TrimCase{"ideographic_space_both_ends", "\u3000x\u3000", "x"},
                    TrimCase{"line_separator_both_ends", "\u2028x\u2029", "x"},
                    TrimCase{"next_line_both_ends", "\u0085x\u0085", "x"},
                    TrimCase{"ogham_and_en_quad", "\u1680\u2000x\u200A\u202F\u205F", "x"},
                    TrimCase{"zero_width_space_is_not_white_space", "\u200Bx\u200B",
                             "\u200Bx\u200B"},
                    TrimCase{"bom_is_not_white_space", "\uFEFFx", "\uFEFFx"},
                    TrimCase{"mongolian_vowel_separator_is_not_white_space", "\u180Ex", "\u180Ex"},
                    TrimCase{"invalid_bytes_are_kept", " \xFF \xC3", "\xFF \xC3"},
                    TrimCase{"multibyte_content_kept", "\t\xF0\x9F\x98\x80 \u00E9\r",
                             "\xF0\x9F\x98\x80 \u00E9"}),
    CaseName());

// U+FFFD in UTF-8. Being a std::string, it can be joined to the literals around it with a plus
// sign.
const std::string kFffd = "\xEF\xBF\xBD";

// Validation and lossy repair must agree on every input: what validation rejects is exactly
// what repair changes, one U+FFFD per maximal ill-formed subsequence.
TEST(Utf8Lossy, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
  struct Case {
    std::string bytes;
    std::string lossy;
  };
  // In the last row, E2 82 still wants a third byte, but the next E2 cannot continue it. The pair
  // becomes one replacement, and decoding resumes at that E2, so the euro sign after it survives.
  const std::vector<Case> cases = {
      {"", ""},
      {"/tmp/qv-html-42", "/tmp/qv-html-42"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      // A lone continuation byte, a stray lead byte, bytes that never occur.
      {"a\x80z", "a" + kFffd + "z"},
      {"\x80\x80", kFffd + kFffd},
      {"a\xC3z", "a" + kFffd + "z"},
      {"\xC3", kFffd},
      {"\xFF\xFE", kFffd + kFffd},
      {"\xF5", kFffd},
      // Overlong forms, surrogates and code points above U+10FFFF are ill-formed from their
      // first byte: each byte is its own subsequence.
      {"\xC0\xAF", kFffd + kFffd},
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      // A truncated sequence is one maximal subpart: one replacement.
      {"\xE2\x82", kFffd},
      {"/x\xE2\x9C/", "/x" + kFffd + "/"},
      {"\xF0\x9F\x98z", kFffd + "z"},
      {"x\xE2\x82\xE2\x82\xAC", "x" + kFffd + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
    // The expected verdict is derived from the table: a row counts as valid exactly when its
    // repaired text equals its input.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.lossy == c.bytes) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8CodePoint, StepsByCodePointOrIllFormedSubsequence) {
  struct Case {
    std::string text;
    std::vector<int32_t> values;  // negative: ill-formed
    std::vector<std::size_t> lengths;
  };
  const std::vector<Case> cases = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x61, 0xE9, 0x20AC, 0x1F600}, {1, 2, 3, 4}},
      {"\xE2\x82z", {-1, 'z'}, {2, 1}},
      {"\xF0\x8F\xBF\xBF", {-1, -1, -1, -1}, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> values;
    std::vector<std::size_t> lengths;
    // The step's own length moves i, so a length of zero would never end the loop. In the first
    // row i goes 0, 1, 3, 6 and then 10, the size of the text.
    for (std::size_t i = 0; i < c.text.size();) {
      const CodePoint step = code_point_at(c.text, i);
      // Any negative value is folded into -1, so the test asks only that ill-formed input is
      // negative, not which number it gives.
      values.push_back(step.value < 0 ? -1 : step.value);
      lengths.push_back(step.length);
      i += step.length;
    }
    EXPECT_EQ(values, c.values) << testing::PrintToString(c.text);
    EXPECT_EQ(lengths, c.lengths) << testing::PrintToString(c.text);
  }
}

// A single character without the property decides against the whole text, as the x between spaces
// does; empty text has none and passes.
TEST(Utf8WhiteSpace, AllWhiteSpaceIsTheUnicodeProperty) {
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

// The expected views point at string literals and the returned ones may point into c.text, which
// lives through the comparison; string views compare by content, not by address.
TEST(Utf8WhiteSpace, SplitsAtRunsOfWhiteSpace) {
  using Fields = std::vector<std::string_view>;
  struct Case {
    std::string text;
    Fields fields;
  };
  // A run counts as one separator: the two tabs in the fourth row give no empty field between GET
  // and /x. The two-byte U+00A0 and the three-byte U+3000 separate as well, while U+200B stays
  // inside its field.
  const std::vector<Case> cases = {
      {"", {}},
      {" \r\n", {}},
      {"GET / HTTP/1.1\r\n", {"GET", "/", "HTTP/1.1"}},
      {"  GET\t\t/x  \n", {"GET", "/x"}},
      {"GET\xC2\xA0/a\xE3\x80\x80z", {"GET", "/a", "z"}},
      {"GET\xE2\x80\x8B/", {"GET\xE2\x80\x8B/"}},
      {"a\xFF b", {"a\xFF", "b"}},
      {"one", {"one"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_white_space(c.text), c.fields) << testing::PrintToString(c.text);
  }
}

TEST(Utf16Conversion, RoundTripsWellFormedTextAndReplacesTheRest) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
    // What the conversion returns; on false the output is still filled, with replacements.
    bool valid;
  };
  // The literal with FF is split in two because the b after it would otherwise be read as a
  // further hex digit of the escape.
  const std::vector<Case> cases = {
      {"", u"", true},
      {"play", u"play", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600", true},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
      {"a\xFF"
       "b",
       u"a\uFFFDb", false},
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"\xE2\x82", u"\uFFFD", false},
  };
  for (const auto& c : cases) {
    // Old content that must be gone afterwards, which shows that the output is replaced and not
    // appended to.
    std::u16string utf16 = u"stale";
    EXPECT_EQ(utf8_to_utf16(c.utf8, utf16), c.valid) << testing::PrintToString(c.utf8);
    EXPECT_EQ(utf16, c.utf16) << testing::PrintToString(c.utf8);
    // Only well-formed rows can return to their bytes: in the others U+FFFD has taken the place of
    // the bad input, and would come back as EF BF BD.
    if (c.valid) {
      std::string back = "stale";
      EXPECT_TRUE(utf16_to_utf8(utf16, back));
      EXPECT_EQ(back, c.utf8);
    }
  }
}

TEST(Utf16Conversion, UnpairedSurrogatesBecomeReplacements) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  // The surrogates are built from numbers because a universal character name in a literal may not
  // denote one.
  const std::vector<Case> cases = {
      {std::u16string(1, char16_t{0xD800}), kFffd},
      {std::u16string(1, char16_t{0xDC00}) + u"x", kFffd + "x"},
      // A low surrogate before a high one is two unpaired halves.
      {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, kFffd + kFffd},
      {u"x" + std::u16string(1, char16_t{0xDBFF}), "x" + kFffd},
  };
  for (const auto& c : cases) {
    std::string utf8;
    // False reports that something was replaced, yet the converted text must be complete,
    // including the x beside a lone half.
    EXPECT_FALSE(utf16_to_utf8(c.utf16, utf8));
    EXPECT_EQ(utf8, c.utf8);
  }
}

}  // namespace
}  // namespace qv::base
