// Reading what the console script posts: the arguments' string forms joined by single spaces,
// the level of each console method, the location, and nothing at all from anything malformed.
#include <gtest/gtest.h>

#include "case_names.h"
#include "core/console_message.h"

namespace qv::webkit {
namespace {

// Where the JSON gives no source or line, the expected values are an empty string and 0.
struct Good {
  const char* name;
  const char* json;
  ConsoleLevel level;
  const char* text;
  const char* source;
  int line;
};

const Good kGood[] = {
    {"log with several arguments",
     R"({"level":"log","args":["qv-msg two","2","[object Object]"],"source":"file:///p.html","line":0})",
     ConsoleLevel::kInfo, "qv-msg two 2 [object Object]", "file:///p.html", 0},
    {"info", R"({"level":"info","args":["a"]})", ConsoleLevel::kInfo, "a", "", 0},
    {"warn", R"({"level":"warn","args":["a"]})", ConsoleLevel::kWarning, "a", "", 0},
    {"error with line", R"({"level":"error","args":["Uncaught Error: x"],"line":12})",
     ConsoleLevel::kError, "Uncaught Error: x", "", 12},
    {"debug", R"({"level":"debug","args":["a"]})", ConsoleLevel::kDebug, "a", "", 0},
    {"unknown level reads as info", R"({"level":"table","args":["a"]})", ConsoleLevel::kInfo, "a",
     "", 0},
    {"no arguments", R"({"level":"log","args":[]})", ConsoleLevel::kInfo, "", "", 0},
    {"empty strings keep their spaces", R"({"level":"log","args":["","x",""]})",
     ConsoleLevel::kInfo, " x ", "", 0},
    {"escapes and line breaks", R"({"level":"log","args":["qv-msg multi\nline\r\n end \"q\""]})",
     ConsoleLevel::kInfo, "qv-msg multi\nline\r\n end \"q\"", "", 0},
    {"non-ASCII text and a surrogate pair",
     R"({"level":"log","args":["caf\u00e9 \ud83d\ude00", "\u00e9"]})", ConsoleLevel::kInfo,
     "caf\xc3\xa9 \xf0\x9f\x98\x80 \xc3\xa9", "", 0},
    {"negative or huge line reads as unknown", R"({"level":"log","args":["a"],"line":-3})",
     ConsoleLevel::kInfo, "a", "", 0},
    {"line beyond 32 bits reads as unknown", R"({"level":"log","args":["a"],"line":4294967297})",
     ConsoleLevel::kInfo, "a", "", 0},
};

class ConsoleMessageGood : public ::testing::TestWithParam<Good> {};

TEST_P(ConsoleMessageGood, Decodes) {
  const Good& c = GetParam();
  const auto entry = decode_console_message(c.json);
  // Fatal, because the checks below dereference the entry.
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->level, c.level);
  EXPECT_EQ(entry->text, c.text);
  EXPECT_EQ(entry->source, c.source);
  EXPECT_EQ(entry->line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Messages, ConsoleMessageGood, ::testing::ValuesIn(kGood),
                         qv::support::NameField());

struct Bad {
  const char* name;
  const char* json;
};

// One bad part rejects the whole message: ["a",2] does not yield "a" alone. This is stricter than
// the treatment of an unknown level or an out-of-range line, which fall back to info and 0. A lone
// surrogate is refused because it has no valid UTF-8 form.
const Bad kBad[] = {
    {"not JSON", "console.log"},
    {"truncated", R"({"level":"log","args":["a")"},
    {"no args", R"({"level":"log"})"},
    {"args not an array", R"({"level":"log","args":"a"})"},
    {"an argument that is not a string", R"({"level":"log","args":["a",2]})"},
    {"a lone surrogate", R"({"level":"log","args":["\ud800"]})"},
    {"not an object", R"(["a"])"},
    {"empty", ""},
};

class ConsoleMessageBad : public ::testing::TestWithParam<Bad> {};

TEST_P(ConsoleMessageBad, GivesNothing) {
  EXPECT_FALSE(decode_console_message(GetParam().json).has_value());
}

INSTANTIATE_TEST_SUITE_P(Messages, ConsoleMessageBad, ::testing::ValuesIn(kBad),
                         qv::support::NameField());

// The numbers themselves are pinned, so reordering the enumerators fails here even though the
// names would still match. The methods log and info share 2, and error and assert share 4.
TEST(ConsoleLevel, MethodsMapToTheEngineSeverities) {
  EXPECT_EQ(static_cast<int>(console_level("debug")), 1);
  EXPECT_EQ(static_cast<int>(console_level("log")), 2);
  EXPECT_EQ(static_cast<int>(console_level("info")), 2);
  EXPECT_EQ(static_cast<int>(console_level("warn")), 3);
  EXPECT_EQ(static_cast<int>(console_level("error")), 4);
  EXPECT_EQ(static_cast<int>(console_level("assert")), 4);
}

}  // namespace
}  // namespace qv::webkit
