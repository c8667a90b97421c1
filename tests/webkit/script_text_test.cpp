// A command's script keeps its meaning without its NUL bytes: each case runs in JavaScriptCore
// as written (with its length, NULs included) and as rewritten, and both must give the same.
#include "core/script_text.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace qv::webkit {
namespace {

using namespace std::string_literals;

// The script's value as text, or "throws <error name>".
std::string evaluate(const std::string& script) {
  JSCContext* context = jsc_context_new();
  JSCValue* value =
      jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
  std::string out;
  if (JSCException* thrown = jsc_context_get_exception(context)) {
    out = "throws "s + jsc_exception_get_name(thrown);
  } else {
    gchar* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  g_object_unref(context);
  return out;
}

TEST(ScriptText, ScriptsWithoutNulPassUnchanged) {
  for (const std::string& script : {""s, "1 + 1"s, "'a\\\\b'"s, "console.log('\\x00')"s}) {
    EXPECT_EQ(without_nul(script), script);
  }
}

struct NulCase {
  const char* what;
  std::string script;
  std::string value;  // what both forms give
};

TEST(ScriptText, NulBytesKeepTheirMeaningWhereverTheyStand) {
  const NulCase cases[] = {
      {"in a string", "'a\0b'.length + ':' + 'a\0b'.charCodeAt(1)"s, "3:0"},
      {"escaped by a backslash", "'a\\\0b'.length + ':' + 'a\\\0b'.charCodeAt(1)"s, "3:0"},
      {"after an escaped backslash", "'\\\\\0'.length + ':' + '\\\\\0'.charCodeAt(1)"s, "2:0"},
      {"in a template", "`x\0y`.length"s, "3"},
      {"in a regular expression", "/a\0b/.test('a\0b') + ',' + /a\0b/.test('ab')"s, "true,false"},
      {"in a comment", "1 /* \0 */ + 2 // \0"s, "3"},
      {"after the script", "6 * 7\0"s, "throws SyntaxError"},
      {"between tokens", "1 +\0 2"s, "throws SyntaxError"},
      {"several", "'\0\0\0'.length"s, "3"},
      {"two after a backslash", "'a\\\0\0b'.length + ':' + 'a\\\0\0b'.charCodeAt(2)"s, "4:0"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.script.find('\0'), std::string::npos) << c.what;
    const std::string rewritten = without_nul(c.script);
    EXPECT_EQ(rewritten.find('\0'), std::string::npos) << c.what;
    EXPECT_EQ(evaluate(c.script), c.value) << c.what << ": as written";
    EXPECT_EQ(evaluate(rewritten), c.value) << c.what << ": " << rewritten;
  }
}

}  // namespace
}  // namespace qv::webkit
