/*
 * These tests pin the exact text that build_host_page, escape_script_data and quote_script_string
 * return. The page tests rebuild the whole page from a fixed list of lines and vary only the line
 * that carries the caller's values, so any other change to the template fails them too. The
 * escaping tests work at two levels: first against literal expected strings, then by having
 * Node.js evaluate the escaped text and compare it with the original. The Node.js tests skip
 * themselves when the program cannot be found.
 */
#include "ograf/host_page.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

// The page, line by line, as the browser must receive it, with line 5 left to the caller.
std::string expected_page(const std::string& line5) {
  // Adjacent string literals join into one element, and only a comma ends a page line. A comma
  // added or lost therefore changes the number of newlines expected.
  const std::vector<std::string> lines = {
      "<!doctype html>",
      "<html><head><meta charset=\"utf-8\">",
      "<style>html,body{margin:0;padding:0;background:transparent;overflow:hidden;width:100%;"
      "height:100%}</style>",
      "<script type=\"module\">",
      line5,
      "let ready, graphic = null;",
      "// Actions run one after another, and only once load() has resolved.",
      "let chain = new Promise(r => (ready = r));",
      "const run = (what, f) => {",
      "  chain = chain.then(() => (graphic ? f(graphic) : undefined)).then(",
      "    r => { if (r && r.statusCode >= 400) console.error(`ograf ${what}: ${r.statusCode} "
      "${r.statusMessage || ''}`); },",
      "    e => console.error(`ograf ${what}:`, e));",
      "  return chain;",
      "};",
      "window.play = () => run('play', g => g.playAction({ delta: 1, skipAnimation: false }));",
      "window.next = window.play;",
      "window.stop = () => run('stop', g => g.stopAction({ skipAnimation: false }));",
      "window.update = json => run('update', g => g.updateAction({ data: typeof json === "
      "'string' ? JSON.parse(json) : json, skipAnimation: false }));",
      "window.custom = (id, json) => run('custom ' + id, g => g.customAction({ id, payload: json "
      "? JSON.parse(json) : {}, skipAnimation: false }));",
      "try {",
      "  const mod = await import('/' + MAIN.split('/').map(encodeURIComponent).join('/'));",
      "  const Graphic = mod.default;",
      "  if (!customElements.get('qv-ograf-graphic')) customElements.define('qv-ograf-graphic', "
      "Graphic);",
      "  graphic = document.createElement('qv-ograf-graphic');",
      "  graphic.style.position = 'absolute';",
      "  graphic.style.inset = '0';",
      "  document.body.appendChild(graphic);",
      "  await graphic.load({ data: DATA, renderType: 'realtime', renderCharacteristics: { "
      "resolution: { width: W, height: H }, frameRate: FPS } });",
      "} catch (e) {",
      "  console.error('ograf load:', e);",
      "  graphic = null;",
      "}",
      "ready();",
      "</script></head><body></body></html>",
  };
  std::string page;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The newline goes between lines only: 34 elements give 33 newlines and none at the end.
    if (i > 0) page += '\n';
    page += lines[i];
  }
  return page;
}

TEST(HostPageTest, DefaultPageByteForByte) {
  const std::string page = build_host_page("", "{}", 1920, 1080, 50);
  EXPECT_EQ(page, expected_page("const MAIN = \"\", DATA = {}, W = 1920, H = 1080, FPS = 50;"));
  // Counted on the page itself, so these two checks hold independently of how expected_page joins
  // its lines.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 33);
  EXPECT_NE(page.back(), '\n');
}

TEST(HostPageTest, LineFiveCarriesTheValues) {
  // main is expected back as a quoted string literal, while data goes in as raw script text,
  // changed only where it holds "<".
  struct Case {
    std::string main, data;
    int32_t w, h, fps;
    std::string line5;
  };
  // The rows cover quoting, spaces kept around DATA, and both ends of the int32_t range. The
  // lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
  const std::vector<Case> cases = {
      {"graphic.mjs", "{\"a\":1}", 1280, 720, 25,
       "const MAIN = \"graphic.mjs\", DATA = {\"a\":1}, W = 1280, H = 720, FPS = 25;"},
      {"q\"b\\l<t\t", "{}", 1920, 1080, 50,
       "const MAIN = \"q\\\"b\\\\l\\u003ct\\u0009\", DATA = {}, W = 1920, H = 1080, FPS = 50;"},
      {"dir/\xC3\xA9 x.js", "  { }  ", -1, 0, 2147483647,
       "const MAIN = \"dir/\xC3\xA9 x.js\", DATA =   { }  , W = -1, H = 0, FPS = 2147483647;"},
      {"m", "{}", -2147483647 - 1, 7, -50,
       "const MAIN = \"m\", DATA = {}, W = -2147483648, H = 7, FPS = -50;"},
      // DATA's "<" is written as \u003c so that it cannot end the script element.
      {"m", "{\"t\":\"</script><b>\"}", 1, 2, 3,
       "const MAIN = \"m\", DATA = {\"t\":\"\\u003c/script>\\u003cb>\"}, W = 1, H = 2, FPS = 3;"},
      // Placeholder names inside MAIN and DATA are text like any other: what a value brings in
      // is never replaced, whatever the placeholder's place in the template.
      {"__W__", "[\"__H__\",\"__MAIN__\"]", 10, 20, 30,
       "const MAIN = \"__W__\", DATA = [\"__H__\",\"__MAIN__\"], W = 10, H = 20, FPS = 30;"},
      {"__DATA__", "__FPS__", 1, 2, 3,
       "const MAIN = \"__DATA__\", DATA = __FPS__, W = 1, H = 2, FPS = 3;"},
      {"m", "{\"title\":\"Budget __W__\"}", 1920, 1080, 50,
       "const MAIN = \"m\", DATA = {\"title\":\"Budget __W__\"}, W = 1920, H = 1080, FPS = 50;"},
      {"a__b_", "{\"x\":\"__\"}", 1, 2, 3,
       "const MAIN = \"a__b_\", DATA = {\"x\":\"__\"}, W = 1, H = 2, FPS = 3;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_host_page(c.main, c.data, c.w, c.h, c.fps), expected_page(c.line5)) << c.line5;
  }
}

TEST(HostPageTest, ScriptDataCannotCloseTheScript) {
  const std::string page =
      build_host_page("m", "{\"x\":\"</script><script>alert(1)</script>\"}", 1, 1, 1);
  // The data brings in two closing tags of its own, so a count of 1 means that only the page's
  // final one is left.
  std::size_t closings = 0;
  for (auto at = page.find("</script>"); at != std::string::npos;
       at = page.find("</script>", at + 1)) {
    ++closings;
  }
  EXPECT_EQ(closings, 1u);
  // Neighbouring "<" characters are each replaced, so "<<" becomes two escapes in a row.
  EXPECT_EQ(escape_script_data("a<b<<c"), "a\\u003cb\\u003c\\u003cc");
  EXPECT_EQ(escape_script_data("no angle"), "no angle");
}

TEST(QuoteScriptStringTest, EscapesOnlyWhatMustBe) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain/path.mjs", "\"plain/path.mjs\""},
      {"\"", "\"\\\"\""},
      {"\\", "\"\\\\\""},
      {"<", "\"\\u003c\""},
      {"</script>", "\"\\u003c/script>\""},
      {"\t", "\"\\u0009\""},
      {"\n", "\"\\u000a\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x1f", "\"\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {">&'`/", "\">&'`/\""},
      {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_script_string(in), out) << in;
}

// Runs `script` with the machine's Node.js and returns its standard output, or nothing when
// Node.js is not there.
std::optional<std::string> run_node(const std::string& script) {
  testing::TempTree tree;
  const std::string path = tree.path("check.mjs");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before node opens it.
  std::ofstream(path) << script;
  // Standard error is merged in, so a script error shows up in the compared output.
  const std::string command = "node " + path + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // The shell exits with 127 when it cannot find a command. Any other failure still returns the
  // output, so a broken script fails the test instead of skipping it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
  return out;
}

// A real script engine and JSON parser must read the quoted text back as the original.
TEST(QuoteScriptStringTest, NodeReadsTheOriginalTextBack) {
  const std::vector<std::string> texts = {
      "",
      "graphic.mjs",
      "q\"b\\l<t\t",
      std::string("nul\0x", 5),
      "\x01\x1f\x7f",
      "\xC3\xA9 \xE2\x80\xA8 \xE2\x80\xA9 \xF0\x9F\x98\x80",
      "</script><!--",
      "${x}`",
  };
  std::string script = "const texts = [\n";
  std::string expected;
  for (const auto& text : texts) {
    script += "  [" + quote_script_string(text) + ", JSON.parse(" +
              quote_script_string(quote_script_string(text)) + ")],\n";
    std::string hex;
    for (const char ch : text) {
      char digits[3];
      // Without the cast, a signed char such as 0xC3 would widen to ffffffc3 and be cut to "ff" by
      // the three-byte buffer.
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(ch));
      hex += digits;
    }
    // One column for the literal and one for the parsed text, in hex so that NULs and line
    // separators stay visible. The empty text gives "||".
    expected += hex + "|" + hex + "|\n";
  }
  script +=
      "];\nfor (const [literal, parsed] of texts) {\n"
      "  const hex = s => Buffer.from(s, 'utf8').toString('hex');\n"
      "  console.log(hex(literal) + '|' + hex(parsed) + '|');\n}\n";
  const auto out = run_node(script);
  if (!out) GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(*out, expected);
}

// The escaped DATA is the same value to the page as the JSON text it came from.
TEST(HostPageTest, EscapedDataKeepsItsValueInNode) {
  const std::string data = "{\"a\":\"</script>\",\"b\":[\"<\\u003c<\",1,{\"c<\":null}]}";
  // The left side is the escaped data evaluated as script, the right side the original parsed as
  // JSON. Both keep the same key order, so equal stringified forms mean equal values.
  const std::string script = "const DATA = " + escape_script_data(data) +
                             ";\nconsole.log(JSON.stringify(DATA) === JSON.stringify(JSON.parse(" +
                             quote_script_string(data) + ")));\n";
  const auto out = run_node(script);
  if (!out) GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(*out, "true\n");
}

}  // namespace
}  // namespace qv::ograf
