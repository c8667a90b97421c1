/*
 * Pins down, character for character, what build_script makes of a command line and quote_literal
 * of a text. Each table row pairs an input with its expected output, and one parameterised test
 * per row type compares the two. The update and custom rows spell out their quoted arguments by
 * hand instead of calling quote_literal, so a change in the escaping shows up in the script tables
 * as well as in the literal tables.
 */
#include "control/command_script.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "case_names.h"

namespace qv::control {
namespace {

// Names each table row after its `name` field.
using CaseName = qv::support::NameField;

// Builds the expected text of a guarded call, which does nothing on a page without the function.
// `arguments` goes in as it stands, so callers pass finished literals: call("update", "\"a\"")
// ends in window.update("a"); after the typeof check.
std::string call(const std::string& function, const std::string& arguments) {
  return "if (typeof window." + function + " === 'function') window." + function + "(" + arguments +
         ");";
}

struct ScriptCase {
  const char* name;
  std::string line;
  // nullopt means that the line is no command; an empty string is a script that is still to be
  // run.
  std::optional<std::string> script;
};

void PrintTo(const ScriptCase& row, std::ostream* out) {
  *out << row.name;
}

class BuildScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(BuildScript, GivesTheExactScript) {
  EXPECT_EQ(build_script(GetParam().line), GetParam().script);
}

const std::string kPlay = call("play", "");
const std::string kStop = call("stop", "");
const std::string kNext = call("next", "");

// The word ends at the first U+0020 and nowhere else: "play at once" is play, but "play\tnow" is a
// single unknown word. Matching is exact, with no prefixes and no change of case. U+200B and
// U+FEFF do not have the Unicode White_Space property, so they are not trimmed and spoil the word;
// JavaScript's own trim would remove U+FEFF.
INSTANTIATE_TEST_SUITE_P(
    Words, BuildScript,
    testing::Values(ScriptCase{"play", "play", kPlay}, ScriptCase{"stop", "stop", kStop},
                    ScriptCase{"next", "next", kNext},
                    ScriptCase{"play_ignores_rest", "play at once \"now\"", kPlay},
                    ScriptCase{"stop_ignores_rest", "stop 1", kStop},
                    ScriptCase{"next_ignores_rest", "next  page", kNext},
                    ScriptCase{"empty_line", "", std::nullopt},
                    ScriptCase{"spaces_and_tabs_only", "  \t \t ", std::nullopt},
                    ScriptCase{"unicode_space_only", "\u00A0\u3000\u2028", std::nullopt},
                    ScriptCase{"capitals", "PLAY", std::nullopt},
                    ScriptCase{"mixed_case", "Stop", std::nullopt},
                    ScriptCase{"unknown_word", "pause", std::nullopt},
                    ScriptCase{"word_prefix", "pla", std::nullopt},
                    ScriptCase{"word_longer", "plays", std::nullopt},
                    ScriptCase{"tab_inside_word", "play\tnow", std::nullopt},
                    ScriptCase{"tab_instead_of_space_for_update", "update\t{}", std::nullopt},
                    ScriptCase{"nbsp_instead_of_space", "play\u00A0now", std::nullopt},
                    ScriptCase{"zero_width_space_prefix_is_not_trimmed", "\u200Bplay",
                               std::nullopt},
                    ScriptCase{"bom_prefix_is_not_trimmed", "\uFEFFplay", std::nullopt},
                    ScriptCase{"exec_prefix_word", "execute x", std::nullopt}),
    CaseName());

// Trimming follows the White_Space property at both ends of the line. That includes U+0085, which
// JavaScript's trim would leave in place.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, BuildScript,
    testing::Values(ScriptCase{"trailing_tab", "play\t", kPlay},
                    ScriptCase{"spaces_then_carriage_return", "  stop\r", kStop},
                    ScriptCase{"nbsp_both_ends", "\u00A0next\u00A0", kNext},
                    ScriptCase{"ideographic_space_both_ends", "\u3000play\u3000", kPlay},
                    ScriptCase{"line_separator_both_ends", "\u2028stop\u2028", kStop},
                    ScriptCase{"paragraph_separator_and_next_line", "\u2029next\u0085", kNext},
                    ScriptCase{"vertical_tab_form_feed", "\v\fplay\f\v", kPlay},
                    ScriptCase{"ogham_en_quad_narrow_nbsp", "\u1680\u2000play\u202F\u205F", kPlay},
                    ScriptCase{"lf_inside_line_is_trimmed_at_end", "stop\n", kStop}),
    CaseName());

// Just one space after the word is dropped and the rest becomes one literal: "update   x y" has
// three spaces and passes "  x y". White space at the end of the line is trimmed, so "update   "
// passes an empty text. Quotes and backslashes must be escaped, or the text could close the
// literal and run as code.
INSTANTIATE_TEST_SUITE_P(
    Update, BuildScript,
    testing::Values(
        ScriptCase{"json", "update {\"title\":\"Hi\"}",
                   call("update", "\"{\\\"title\\\":\\\"Hi\\\"}\"")},
        ScriptCase{"no_rest", "update", call("update", "\"\"")},
        ScriptCase{"space_only_rest_is_trimmed", "update   ", call("update", "\"\"")},
        ScriptCase{"leading_spaces_of_rest_kept", "update   x y", call("update", "\"  x y\"")},
        ScriptCase{"leading_tab_of_rest_kept", "update \tx", call("update", "\"\\tx\"")},
        ScriptCase{"trailing_white_space_trimmed", "update x \t\u3000\r", call("update", "\"x\"")},
        ScriptCase{"leading_white_space_of_line", "\u00A0 update a", call("update", "\"a\"")},
        ScriptCase{"quote_backslash_cr_escaped", "update a\"b\\c\rd'e",
                   call("update", "\"a\\\"b\\\\c\\rd'e\"")},
        ScriptCase{"script_breakout_attempt", "update \"); alert(1); (\"",
                   call("update", "\"\\\"); alert(1); (\\\"\"")},
        ScriptCase{"unicode_kept_and_escaped", "update \u00E9\u00A0\xF0\x9F\x98\x80",
                   call("update", "\"\u00E9\\u{a0}\xF0\x9F\x98\x80\"")}),
    CaseName());

// The rest of the line is trimmed and split at its first U+0020 into a name and arguments, which
// are trimmed again: "custom    flash     3   times  " gives "flash" and "3   times". A tab does
// not split, so "flash\t3" is all name. A missing part is passed as an empty literal, which keeps
// the page function at two arguments.
INSTANTIATE_TEST_SUITE_P(
    Custom, BuildScript,
    testing::Values(
        ScriptCase{"neither_name_nor_arguments", "custom", call("custom", "\"\", \"\"")},
        ScriptCase{"only_spaces_after_word", "custom    ", call("custom", "\"\", \"\"")},
        ScriptCase{"name_only", "custom flash", call("custom", "\"flash\", \"\"")},
        ScriptCase{"name_and_arguments", "custom flash 3 times",
                   call("custom", "\"flash\", \"3 times\"")},
        ScriptCase{"several_spaces_everywhere", "custom    flash     3   times  ",
                   call("custom", "\"flash\", \"3   times\"")},
        ScriptCase{"unicode_white_space_around_arguments", "custom flash \u00A0\t3\u3000",
                   call("custom", "\"flash\", \"3\"")},
        ScriptCase{"white_space_before_name_trimmed", "custom \t\u2028flash x",
                   call("custom", "\"flash\", \"x\"")},
        ScriptCase{"tab_does_not_split_name", "custom flash\t3",
                   call("custom", "\"flash\\t3\", \"\"")},
        ScriptCase{"name_with_trailing_space_only", "custom flash ",
                   call("custom", "\"flash\", \"\"")},
        ScriptCase{"escapes_in_both", "custom a\"b c\\d\re",
                   call("custom", "\"a\\\"b\", \"c\\\\d\\re\"")},
        ScriptCase{"json_arguments", "custom set {\"k\": [1, 2]}",
                   call("custom", "\"set\", \"{\\\"k\\\": [1, 2]}\"")}),
    CaseName());

// The text after the first space is the script itself, neither quoted nor escaped. "exec   f( 1 )"
// therefore keeps two of its three spaces, and only the trimming of the whole line touches the
// end.
INSTANTIATE_TEST_SUITE_P(
    Exec, BuildScript,
    testing::Values(ScriptCase{"no_text_runs_empty_script", "exec", std::string()},
                    ScriptCase{"space_only_runs_empty_script", "exec   ", std::string()},
                    ScriptCase{"text_unchanged", "exec document.title = \"a\\b\";",
                               std::string("document.title = \"a\\b\";")},
                    ScriptCase{"leading_spaces_after_first_space_kept", "exec   f( 1 )",
                               std::string("  f( 1 )")},
                    ScriptCase{"inner_tabs_and_unicode_kept", "exec a\tb\u00A0c\u3000d",
                               std::string("a\tb\u00A0c\u3000d")},
                    ScriptCase{"line_white_space_trimmed", "\t exec x()\u00A0\r",
                               std::string("x()")},
                    ScriptCase{"tab_after_word", "exec\tx()", std::nullopt}),
    CaseName());

struct QuoteCase {
  const char* name;
  // Rows with a NUL give the length, since a plain char pointer would end the text there. "\0" and
  // "1" are separate pieces because C++ would read "\01" as one character.
  std::string text;
  std::string literal;
};

void PrintTo(const QuoteCase& row, std::ostream* out) {
  *out << row.name;
}

class QuoteLiteral : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteLiteral, GivesTheExactLiteral) {
  EXPECT_EQ(quote_literal(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Ascii, QuoteLiteral,
    testing::Values(QuoteCase{"empty", "", "\"\""},
                    QuoteCase{"printable_ascii", " !#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~",
                              "\" !#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~\""},
                    QuoteCase{"apostrophe_not_escaped", "it's", "\"it's\""},
                    QuoteCase{"double_quote", "a\"b", "\"a\\\"b\""},
                    QuoteCase{"backslash", "a\\b", "\"a\\\\b\""},
                    QuoteCase{"two_backslashes", "\\\\", "\"\\\\\\\\\""},
                    QuoteCase{"tab_lf_cr", "\t\n\r", "\"\\t\\n\\r\""},
                    QuoteCase{"crlf_inside", "a\r\nb", "\"a\\r\\nb\""},
                    QuoteCase{"nul", std::string("\0", 1), "\"\\0\""},
                    QuoteCase{"nul_before_letter", std::string("\0x", 2), "\"\\0x\""},
                    // "\01" would be the octal escape for U+0001 in a script.
                    QuoteCase{"nul_before_digit",
                              std::string("\0"
                                          "1",
                                          2),
                              "\"\\u{0}1\""},
                    QuoteCase{"nul_before_nine",
                              std::string("\0"
                                          "9",
                                          2),
                              "\"\\u{0}9\""},
                    QuoteCase{"nul_nul", std::string("\0\0", 2), "\"\\0\\0\""},
                    QuoteCase{"bell", "\x07", "\"\\u{7}\""}, QuoteCase{"soh", "\x01", "\"\\u{1}\""},
                    QuoteCase{"backspace", "\b", "\"\\u{8}\""},
                    QuoteCase{"vertical_tab", "\v", "\"\\u{b}\""},
                    QuoteCase{"form_feed", "\f", "\"\\u{c}\""},
                    QuoteCase{"escape", "\x1b[0m", "\"\\u{1b}[0m\""},
                    QuoteCase{"unit_separator", "\x1f", "\"\\u{1f}\""},
                    QuoteCase{"delete", "\x7f", "\"\\u{7f}\""}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Unicode, QuoteLiteral,
    testing::Values(QuoteCase{"c1_padding_80", "\u0080", "\"\\u{80}\""},
                    QuoteCase{"next_line_85", "\u0085", "\"\\u{85}\""},
                    QuoteCase{"c1_last_9f", "\u009F", "\"\\u{9f}\""},
                    QuoteCase{"nbsp", "a\u00A0b", "\"a\\u{a0}b\""},
                    QuoteCase{"soft_hyphen_cf", "\u00AD", "\"\\u{ad}\""},
                    QuoteCase{"ogham_space", "\u1680", "\"\\u{1680}\""},
                    QuoteCase{"en_quad_to_hair_space", "\u2000\u200A", "\"\\u{2000}\\u{200a}\""},
                    QuoteCase{"zero_width_space_cf", "\u200B", "\"\\u{200b}\""},
                    QuoteCase{"zwnj_zwj", "\u200C\u200D", "\"\\u{200c}\\u{200d}\""},
                    QuoteCase{"line_separator", "\u2028", "\"\\u{2028}\""},
                    QuoteCase{"paragraph_separator", "\u2029", "\"\\u{2029}\""},
                    QuoteCase{"narrow_nbsp", "\u202F", "\"\\u{202f}\""},
                    QuoteCase{"medium_math_space", "\u205F", "\"\\u{205f}\""},
                    QuoteCase{"ideographic_space", "\u3000", "\"\\u{3000}\""},
                    QuoteCase{"bom_cf", "\uFEFF", "\"\\u{feff}\""},
                    QuoteCase{"combining_acute", "e\u0301", "\"e\\u{301}\""},
                    QuoteCase{"lone_combining_mark", "\u0301", "\"\\u{301}\""},
                    QuoteCase{"enclosing_circle_me", "\u20DD", "\"\\u{20dd}\""},
                    QuoteCase{"variation_selector", "\u2764\uFE0F", "\"\u2764\\u{fe0f}\""},
                    QuoteCase{"spacing_mark_not_extend", "\u0915\u0903", "\"\u0915\u0903\""},
                    QuoteCase{"private_use", "\uE000", "\"\\u{e000}\""},
                    QuoteCase{"private_use_plane_15", "\U000F0000", "\"\\u{f0000}\""},
                    QuoteCase{"unassigned_bmp", "\u0378", "\"\\u{378}\""},
                    QuoteCase{"unassigned_plane_3_end", "\U0003FFFD", "\"\\u{3fffd}\""},
                    QuoteCase{"noncharacter_ffff", "\uFFFF", "\"\\u{ffff}\""},
                    QuoteCase{"max_code_point", "\U0010FFFF", "\"\\u{10ffff}\""},
                    QuoteCase{"tag_character_cf", "\U000E0041", "\"\\u{e0041}\""},
                    QuoteCase{"latin_passes", "\u00E9\u00DF", "\"\u00E9\u00DF\""},
                    QuoteCase{"cjk_passes", "\u65E5\u672C", "\"\u65E5\u672C\""},
                    QuoteCase{"emoji_passes", "\U0001F600\U0001F680", "\"\U0001F600\U0001F680\""},
                    QuoteCase{"replacement_character_passes", "\uFFFD", "\"\uFFFD\""},
                    QuoteCase{"mixed", "\"x\"\u00A0\t\u00E9\\",
                              "\"\\\"x\\\"\\u{a0}\\t\u00E9\\\\\""}),
    CaseName());

// Bad UTF-8 is replaced, not refused, with one U+FFFD for each broken part. E2 82 is a valid
// beginning cut short and gives one; in ED A0 80 no byte can go with the next, so it gives three.
// C0 A2 must give two, never the quote 0x22 that a lax decoder would compute. "a\xFF" stands apart
// from "b" because a hex escape would swallow the b.
INSTANTIATE_TEST_SUITE_P(IllFormed, QuoteLiteral,
                         testing::Values(QuoteCase{"byte_ff",
                                                   "a\xFF"
                                                   "b",
                                                   "\"a\uFFFDb\""},
                                         QuoteCase{"truncated_at_end", "a\xE2\x82", "\"a\uFFFD\""},
                                         QuoteCase{"surrogate_bytes", "\xED\xA0\x80",
                                                   "\"\uFFFD\uFFFD\uFFFD\""},
                                         QuoteCase{"overlong_quote_does_not_become_quote",
                                                   "\xC0\xA2", "\"\uFFFD\uFFFD\""}),
                         CaseName());

}  // namespace
}  // namespace qv::control
