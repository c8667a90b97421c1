// Console lines from DevTools Runtime events: each argument's string form as the page's own
// String() would give it, joined by single spaces; levels by console method; uncaught
// exceptions as "Uncaught ..." lines. Inputs are the protocol's JSON as Chromium sends it.
#include "core/console_text.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace qv::chromium {
namespace {

// Feeds protocol JSON to the functions that make console text and compares the text, level, source
// and line they return. The tests get their JSON through this helper, and the element it returns
// points into the parser's own storage. It is therefore valid only while that parser lives and
// until its next parse, so each case is finished with before the next one is parsed. A parse error
// is recorded with EXPECT, since a function that returns a value cannot use ASSERT.
simdjson::dom::element parse(simdjson::dom::parser& parser, const std::string& json) {
  simdjson::dom::element element;
  EXPECT_EQ(parser.parse(json).get(element), simdjson::SUCCESS) << json;
  return element;
}

// `json` is one remote object as the protocol describes it, `text` is the exact string expected
// for it, and `what` only labels a failure.
struct ObjectCase {
  const char* what;
  std::string json;
  std::string text;
};

// Which JSON field supplies the text depends on the type. Plain values come from "value"; NaN, the
// infinities, -0 and bigints have no JSON number form and come in "unserializableValue"; symbols,
// functions, dates and regular expressions use "description". Other objects are built from
// "className", except that a class instance such as Point reads as "[object Object]", as String()
// gives it in a page.
TEST(ConsoleText, RemoteObjectsReadAsTheirStringForms) {
  // The raw strings use the delimiter j because some of the JSON contains a parenthesis followed
  // by a quote, as in "Symbol(s)", which would end a plain raw string early. Inside them \n stays
  // two characters until the JSON parser turns it into a line break. The array case has five
  // preview entries that read as 1, nothing, x, nothing and [object Object], hence "1,,x,,[object
  // Object]". When the preview says it overflowed, the elements are incomplete and the description
  // is used instead.
  const ObjectCase cases[] = {
      {"string", R"j({"type":"string","value":"qv-msg hi"})j", "qv-msg hi"},
      {"string with line break", R"j({"type":"string","value":"a\nb"})j", "a\nb"},
      {"integer", R"j({"type":"number","value":42,"description":"42"})j", "42"},
      {"fraction", R"j({"type":"number","value":1.5,"description":"1.5"})j", "1.5"},
      {"NaN", R"j({"type":"number","unserializableValue":"NaN","description":"NaN"})j", "NaN"},
      {"minus infinity",
       R"j({"type":"number","unserializableValue":"-Infinity","description":"-Infinity"})j",
       "-Infinity"},
      {"negative zero strings as 0",
       R"j({"type":"number","unserializableValue":"-0","description":"-0"})j", "0"},
      {"true", R"j({"type":"boolean","value":true})j", "true"},
      {"false", R"j({"type":"boolean","value":false})j", "false"},
      {"undefined", R"j({"type":"undefined"})j", "undefined"},
      {"null", R"j({"type":"object","subtype":"null","value":null})j", "null"},
      {"bigint", R"j({"type":"bigint","unserializableValue":"10n","description":"10n"})j", "10n"},
      {"symbol", R"j({"type":"symbol","description":"Symbol(s)"})j", "Symbol(s)"},
      {"function", R"j({"type":"function","className":"Function","description":"() => 1"})j",
       "() => 1"},
      {"plain object", R"j({"type":"object","className":"Object","description":"Object"})j",
       "[object Object]"},
      {"class instance", R"j({"type":"object","className":"Point","description":"Point"})j",
       "[object Object]"},
      {"element",
       R"j({"type":"object","subtype":"node","className":"HTMLBodyElement","description":"body"})j",
       "[object HTMLBodyElement]"},
      {"map", R"j({"type":"object","subtype":"map","className":"Map","description":"Map(1)"})j",
       "[object Map]"},
      {"error without its stack",
       R"j({"type":"object","subtype":"error","className":"TypeError","description":"TypeError: bad\n    at f (x.js:1:2)"})j",
       "TypeError: bad"},
      {"date",
       R"j({"type":"object","subtype":"date","className":"Date","description":"Thu Jan 01 1970"})j",
       "Thu Jan 01 1970"},
      {"regexp",
       R"j({"type":"object","subtype":"regexp","className":"RegExp","description":"/a+/g"})j",
       "/a+/g"},
      {"array joined by commas, null and undefined empty",
       R"j({"type":"object","subtype":"array","className":"Array","description":"Array(5)","preview":{"type":"object","subtype":"array","description":"Array(5)","overflow":false,"properties":[{"name":"0","type":"number","value":"1"},{"name":"1","type":"object","subtype":"null","value":"null"},{"name":"2","type":"string","value":"x"},{"name":"3","type":"undefined","value":"undefined"},{"name":"4","type":"object","value":"Object"}]}})j",
       "1,,x,,[object Object]"},
      {"array too long for its preview",
       R"j({"type":"object","subtype":"array","className":"Array","description":"Array(500)","preview":{"overflow":true,"properties":[]}})j",
       "Array(500)"},
  };
  simdjson::dom::parser parser;
  for (const auto& c : cases)
    EXPECT_EQ(remote_object_text(parse(parser, c.json)), c.text) << c.what;
}

// Methods without a severity of their own, such as "table" or "timeEnd", count as info, and
// "assert" counts as an error. The protocol's word is "warning", not the "warn" that a page calls.
TEST(ConsoleText, LevelsFollowTheConsoleMethod) {
  const std::pair<const char*, ConsoleLevel> cases[] = {
      {"log", ConsoleLevel::kInfo},    {"info", ConsoleLevel::kInfo},
      {"debug", ConsoleLevel::kDebug}, {"warning", ConsoleLevel::kWarning},
      {"error", ConsoleLevel::kError}, {"assert", ConsoleLevel::kError},
      {"trace", ConsoleLevel::kInfo},  {"table", ConsoleLevel::kInfo},
      {"dir", ConsoleLevel::kInfo},    {"timeEnd", ConsoleLevel::kInfo},
  };
  for (auto [type, level] : cases) EXPECT_EQ(console_level(type), level) << type;
  // The numbers are the engine API's log severities.
  EXPECT_EQ(static_cast<int>(ConsoleLevel::kDebug), 1);
  // The table above compares enumerators by name and would still pass if they were renumbered;
  // these casts to int would not.
  EXPECT_EQ(static_cast<int>(ConsoleLevel::kInfo), 2);
  EXPECT_EQ(static_cast<int>(ConsoleLevel::kWarning), 3);
  EXPECT_EQ(static_cast<int>(ConsoleLevel::kError), 4);
}

TEST(ConsoleText, ConsoleCallJoinsArgumentsWithSingleSpaces) {
  simdjson::dom::parser parser;
  const auto entry = console_api_entry(parse(parser, R"j({
    "type":"warning",
    "args":[{"type":"string","value":"qv-msg a  b"},{"type":"number","value":7,"description":"7"},
            {"type":"string","value":""},{"type":"boolean","value":true}],
    "executionContextId":2,
    "stackTrace":{"callFrames":[{"functionName":"","url":"http://127.0.0.1/p.html","lineNumber":11,"columnNumber":3}]}
  })j"));
  // The two spaces inside the first argument are kept as they are. The empty third argument still
  // gets a separator on each side, which gives the two spaces between 7 and true.
  EXPECT_EQ(entry.text, "qv-msg a  b 7  true");
  EXPECT_EQ(entry.level, ConsoleLevel::kWarning);
  EXPECT_EQ(entry.source, "http://127.0.0.1/p.html");
  EXPECT_EQ(entry.line, 12) << "DevTools counts lines from 0, the console from 1";
}

TEST(ConsoleText, ConsoleCallWithoutArgumentsOrStackIsEmpty) {
  simdjson::dom::parser parser;
  const auto entry = console_api_entry(parse(parser, R"j({"type":"log","args":[]})j"));
  EXPECT_EQ(entry.text, "");
  EXPECT_EQ(entry.source, "");
  // Real lines are reported from 1 upwards, so 0 is free to mean that the place is unknown.
  EXPECT_EQ(entry.line, 0);
}

// `text` is the whole console line, headline included, not just the thrown value.
struct ExceptionCase {
  const char* what;
  std::string json;
  std::string text;
};

// The line is the event's headline followed by the string form of the thrown value, with an
// error's stack cut off: "Uncaught" and "Error: boom\n    at ..." give "Uncaught Error: boom". If
// the headline already contains the error, as with the SyntaxError, it is not added a second time.
// Without an exception object the headline stands alone.
TEST(ConsoleText, UncaughtExceptionsNameWhatWasThrown) {
  const ExceptionCase cases[] = {
      {"error object",
       R"j({"text":"Uncaught","lineNumber":4,"url":"http://h/p.html","exception":{"type":"object","subtype":"error","className":"Error","description":"Error: boom\n    at http://h/p.html:5:9"}})j",
       "Uncaught Error: boom"},
      {"rejected promise",
       R"j({"text":"Uncaught (in promise)","lineNumber":0,"exception":{"type":"object","subtype":"error","className":"TypeError","description":"TypeError: rej\n    at x"}})j",
       "Uncaught (in promise) TypeError: rej"},
      {"thrown string",
       R"j({"text":"Uncaught","lineNumber":0,"exception":{"type":"string","value":"plain"}})j",
       "Uncaught plain"},
      {"headline already names it",
       R"j({"text":"Uncaught SyntaxError: Unexpected token","lineNumber":0,"exception":{"type":"object","subtype":"error","description":"SyntaxError: Unexpected token"}})j",
       "Uncaught SyntaxError: Unexpected token"},
      {"no exception object", R"j({"text":"Script error.","lineNumber":0})j", "Script error."},
  };
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    const auto entry = exception_entry(parse(parser, c.json));
    EXPECT_EQ(entry.text, c.text) << c.what;
    EXPECT_EQ(entry.level, ConsoleLevel::kError) << c.what;
  }
  const auto located = exception_entry(parse(parser, cases[0].json));
  EXPECT_EQ(located.source, "http://h/p.html");
  EXPECT_EQ(located.line, 5);
}

}  // namespace
}  // namespace qv::chromium
