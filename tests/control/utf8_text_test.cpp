/*
 * Checks UTF-8 validation and Unicode white-space trimming against two tables of byte strings.
 * Each table row becomes its own test: the suite instantiation copies the row into the fixture's
 * parameter, and the single test body compares the function's result with the row's expected
 * value. The rows share no state and can run in any order. Adding a case means adding a row, not a
 * new test body.
 */
#include "control/utf8_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qv::control {
namespace {

// Names each table row after its `name` field.
struct CaseName {
  // A template so that one functor serves both tables: it compiles for any row type whose `name`
  // converts to std::string.
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& row) const {
    // GoogleTest accepts only letters, digits and underscores here, and names must be unique
    // within a table.
    return row.param.name;
  }
};

struct Utf8Case {
  const char* name;
  // A std::string built from a plain literal stops at the first NUL, so a row with an embedded NUL
  // must pass its length, as `std::string("a\0b\x7f", 4)` does.
  std::string bytes;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
// Without it, failures would print the row as raw bytes.
void PrintTo(const Utf8Case& row, std::ostream* out) {
  *out << row.name;
}

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, MatchesStrictUtf8) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

// Rows sit on both sides of each limit: ED 9F BF is U+D7FF and passes, while ED A0 80 would be
// U+D800, a surrogate, and fails. Likewise F4 8F BF BF is U+10FFFF, and F4 90 80 80 would be
// U+110000.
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
  // The explicit std::string makes this a comparison of contents, including length.
  EXPECT_EQ(std::string(trim_white_space(GetParam().text)), GetParam().trimmed);
}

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

}  // namespace
}  // namespace qv::control
