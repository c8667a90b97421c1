// Node.js judges the generated script text: every quoted literal must evaluate to exactly
// the original text, and every built call script must parse and call the page function
// with exactly the intended arguments.
#include "control/command_script.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qv::control {
namespace {

namespace fs = std::filesystem;
using CodePoints = std::vector<char32_t>;

// Tries the fixed path first, then the PATH entries from left to right. Empty entries, which a
// shell would take as the current directory, are skipped.
std::optional<std::string> find_node() {
  if (::access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/node";
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs `program` with node on `input` (one item per line) and returns its output lines.
std::optional<std::vector<std::string>> run_node(const std::string& node,
                                                 const std::string& program,
                                                 const std::string& input) {
  const support::TempDir dir("qv-control-node-");
  if (!dir.ok()) return std::nullopt;
  const fs::path program_path = dir.file("check.js");
  const fs::path input_path = dir.file("input.txt");
  // The temporary stream closes at the end of the statement, which flushes it; both files must be
  // complete before node starts.
  std::ofstream(program_path, std::ios::binary) << program;
  std::ofstream(input_path, std::ios::binary) << input;
  // popen hands this to a shell, so the quotes keep a path with spaces in one piece.
  const std::string command =
      "'" + node + "' '" + program_path.string() + "' '" + input_path.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  // The output has been read to its end by now; closing earlier could break node's pipe while it
  // is still writing. A nonzero exit or a death by signal discards even the lines that did arrive.
  const int status = ::pclose(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::string> lines;
  // getline keeps empty lines but adds none after the final newline, so output line i still
  // belongs to input item i.
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// ICU's append macros mix its signed code points with unsigned arithmetic inside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
std::string to_utf8(const CodePoints& text) {
  std::string out;
  for (char32_t c : text) {
    // The macro checks neither the space left nor the value, so the buffer has the maximum length
    // and callers must pass no surrogates.
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  return out;
}
#pragma GCC diagnostic pop

// The UTF-16 code units of `text` as lowercase hex, four digits each: what the page's
// string holds, compared unit by unit.
std::string utf16_hex(const CodePoints& text) {
  // Code points above U+FFFF become a surrogate pair: U+1F600 gives "d83dde00", the same form that
  // hex16 builds from charCodeAt in the node programs.
  std::string out;
  char unit_hex[8];
  for (char32_t c : text) {
    UChar units[2];
    std::int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
    for (std::int32_t i = 0; i < length; ++i) {
      std::snprintf(unit_hex, sizeof unit_hex, "%04x", static_cast<unsigned>(units[i]));
      out += unit_hex;
    }
  }
  return out;
}

CodePoints operator+(CodePoints a, const CodePoints& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Widens char by char, which is right for ASCII only: a UTF-8 sequence would become several wrong
// code points.
CodePoints ascii(std::string_view text) {
  return CodePoints(text.begin(), text.end());
}

// Every choice comes from one engine with a fixed seed, so a failing index means the same text on
// the next run with the same standard library. An added or reordered draw changes all the texts
// after it.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest value.
  std::uint32_t below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
  }

  template <typename T, std::size_t N>
  T pick(const T (&items)[N]) {
    return items[below(N)];
  }

  // Draws again on a surrogate, which well-formed UTF-8 cannot hold. A range made up of surrogates
  // alone would never return.
  char32_t scalar(char32_t low, char32_t high) {
    for (;;) {
      const char32_t c = std::uniform_int_distribution<char32_t>(low, high)(random_);
      if (c < 0xD800 || c > 0xDFFF) return c;
    }
  }

  // A mix of everything a literal must survive.
  CodePoints text(std::uint32_t max_pieces) {
    static constexpr char32_t kSpecials[] = {
        U'"',   U'\\',  U'\'',  U'`',     U'$',   U'{',   U'}',   U'\n',   U'\r',
        U'\t',  0x2028, 0x2029, 0x0085,   0x00A0, 0xFEFF, 0x200B, 0x200D,  0x3000,
        0xFFFD, 0xFFFE, 0xFFFF, 0x10FFFF, 0x00AD, 0x061C, 0x180E, 0xE0001, 0x1680};
    // Text that already looks like an escape must come back as typed: "\\x41" has to evaluate to
    // four characters, not to the letter A.
    static constexpr std::string_view kEscapeLike[] = {
        "\\u{41}", "\\x41",  "\\0", "\\n",   "\\u0041", "${1}", "</script>",
        "\\",      "\\\\\"", "'",   "\"+\"", "*/",      "//"};
    static constexpr char32_t kCombiningRanges[][2] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x20D0, 0x20F0},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1AB0, 0x1ACE}, {0xE0100, 0xE01EF}};
    CodePoints out;
    // The count may be 0, which gives an empty text. Cases 7 and 8 can add several characters at
    // once, so a text can be longer than max_pieces.
    const std::uint32_t pieces = below(max_pieces + 1);
    for (std::uint32_t p = 0; p < pieces; ++p) {
      switch (below(11)) {
        case 0:
          out.push_back(scalar(0x20, 0x7E));
          break;
        case 1:
          // Two separate draws: one time in 33 this is U+007F, otherwise one of the 32 control
          // characters from NUL up, LF and CR among them.
          out.push_back(below(33) == 32 ? 0x7F : below(32));
          break;
        case 2:
          out.push_back(pick(kSpecials));
          break;
        case 3: {
          const auto& range = kCombiningRanges[below(std::size(kCombiningRanges))];
          out.push_back(scalar(range[0], range[1]));
          break;
        }
        case 4:
          out.push_back(scalar(0x80, 0xFFFF));
          break;
        case 5:
          out.push_back(scalar(0x10000, 0x10FFFF));
          break;
        case 6:
          out.push_back(scalar(0x80, 0x9F));
          break;
        case 7:
          out = out + ascii(pick(kEscapeLike));
          break;
        case 8:  // NUL before a digit, the octal-escape trap
          out.push_back(0);
          out.push_back(scalar(U'0', U'9'));
          break;
        case 9:
          out.push_back(below(2) == 0 ? scalar(0xE000, 0xF8FF) : scalar(0xF0000, 0x10FFFD));
          break;
        default:
          out.push_back(scalar(0x1F300, 0x1FAFF));  // emoji
          break;
      }
    }
    return out;
  }

  // Unicode White_Space characters; `with_space` admits U+0020.
  CodePoints white_space(std::uint32_t max_count, bool with_space = true) {
    static constexpr char32_t kWhite[] = {U' ',   U'\t',  U'\v',  U'\f',  U'\r',  0x0085,
                                          0x00A0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                                          0x2029, 0x202F, 0x205F, 0x3000};
    CodePoints out;
    const std::uint32_t count = below(max_count + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      char32_t c = pick(kWhite);
      if (!with_space && c == U' ') c = 0x3000;
      out.push_back(c);
    }
    return out;
  }

  // A character that is not white space, to fix where a trimmed part begins or ends.
  char32_t solid() {
    // U+FEFF, U+200B and NUL may look blank but are not White_Space, so trimming must stop at them
    // as it does at a letter.
    static constexpr char32_t kSolid[] = {U'x',   U'}',   U'"',   U'\\',  0x00E9, 0x1F600,
                                          0x0301, 0xFEFF, 0x200B, 0xE000, 0x0378, 0};
    return pick(kSolid);
  }

 private:
  std::mt19937 random_;
};

class NodeCheck : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, which is why the tests can dereference node_
  // without a check.
  void SetUp() override {
    node_ = find_node();
    if (!node_) GTEST_SKIP() << "Node.js is not installed";
  }
  std::optional<std::string> node_;
};

// The input ends in a newline, so split leaves an empty last item, and pop removes it to keep one
// result per item. argv[2] is the input path, after node and the program. Items are cut at LF
// alone, so none may contain a raw one.
constexpr const char* kHexHelper = R"js(
const hex16 = (s) => {
  let out = '';
  for (let i = 0; i < s.length; ++i) out += s.charCodeAt(i).toString(16).padStart(4, '0');
  return out;
};
const items = require('fs').readFileSync(process.argv[2], 'utf8').split('\n');
items.pop();
)js";

// The hex helper, then the check. (Built by appending: GCC 12 warns falsely about
// string(const char*) + const char* at -O2.)
std::string node_program(const char* check) {
  std::string program = kHexHelper;
  program += check;
  return program;
}

// Each literal is evaluated twice, as sloppy and as strict code, and must give the same text.
constexpr const char* kEvaluateLiterals = R"js(
const out = items.map((literal) => {
  let sloppy, strict;
  try { sloppy = (0, eval)(literal); } catch (e) { return 'error sloppy: ' + e.message; }
  try { strict = new Function('"use strict"; return (' + literal + ');')(); }
  catch (e) { return 'error strict: ' + e.message; }
  if (typeof sloppy !== 'string') return 'error: not a string';
  if (sloppy !== strict) return 'error: sloppy and strict differ';
  return 'ok:' + hex16(sloppy);
});
process.stdout.write(out.join('\n') + '\n');
)js";

TEST_F(NodeCheck, QuotedLiteralsEvaluateToTheOriginalText) {
  TextGenerator generate(0x5eed'2024u);
  // These edge cases run whatever the generator yields, among them NUL before a digit, a lone
  // combining mark and text that reads like an escape.
  std::vector<CodePoints> texts = {
      {}, {0}, {0, U'1'}, {0x2028, 0x2029}, {0x0301}, ascii("\\u{41}")};
  // 3000 texts of up to 24 pieces, then 1000 of up to 400.
  for (int i = 0; i < 4000; ++i) texts.push_back(generate.text(i < 3000 ? 24 : 400));

  std::string input;
  // One literal per line works only because quote_literal escapes LF; a raw one would split an
  // item and shift every later result.
  for (const CodePoints& text : texts) input += quote_literal(to_utf8(text)) + "\n";
  const auto lines = run_node(*node_, node_program(kEvaluateLiterals), input);
  ASSERT_TRUE(lines.has_value()) << "node did not run";
  ASSERT_EQ(lines->size(), texts.size());
  int failures = 0;
  // Reporting stops at ten failures, as one broken escape can spoil thousands of texts.
  for (std::size_t i = 0; i < texts.size() && failures < 10; ++i) {
    // An empty text is expected as a bare "ok:", which the prefix keeps distinct from an error.
    const std::string expected = "ok:" + utf16_hex(texts[i]);
    if ((*lines)[i] != expected) {
      ++failures;
      ADD_FAILURE() << "text #" << i << " literal " << quote_literal(to_utf8(texts[i]))
                    << "\n node gave " << (*lines)[i] << "\n expected  " << expected;
    }
  }
}

// Each script runs with a window whose five functions record their calls, and once more
// with a window that has none of them, which must be harmless.
constexpr const char* kRunScripts = R"js(
const names = ['play', 'stop', 'next', 'update', 'custom'];
const out = items.map((script) => {
  let run;
  try { run = new Function('window', script); } catch (e) { return 'error parse: ' + e.message; }
  const calls = [];
  const window = {};
  for (const name of names) window[name] = (...args) => calls.push(name + ':' + args.map(hex16).join(','));
  try { run(window); run({}); } catch (e) { return 'error run: ' + e.message; }
  return calls.join(';');
});
process.stdout.write(out.join('\n') + '\n');
)js";

struct CommandSample {
  std::string line;
  // The function name, a colon, then the arguments in UTF-16 hex, joined by commas: "custom a"
  // must report "custom:0061,". Calls are joined by semicolons, so a second call would show as a
  // mismatch.
  std::string expected_call;  // what the recording window must report
};

TEST_F(NodeCheck, BuiltScriptsParseAndCallWithTheIntendedArguments) {
  TextGenerator generate(0xc0ffeeu);
  std::vector<CommandSample> samples;
  // Adds up to three white space characters at each end, which build_script has to trim away
  // again.
  auto around = [&](const CodePoints& body) {
    return to_utf8(generate.white_space(3) + body + generate.white_space(3));
  };
  for (int i = 0; i < 3000; ++i) {
    switch (i % 4) {
      case 0: {
        static constexpr std::string_view kWords[] = {"play", "stop", "next"};
        const std::string_view word = generate.pick(kWords);
        CodePoints body = ascii(word);
        // Half of these lines carry random text after the word. The expected report stays without
        // arguments, since that text must be ignored.
        if (generate.below(2) == 0) body = body + ascii(" ") + generate.text(8);
        samples.push_back({around(body), std::string(word) + ":"});
        break;
      }
      case 1: {
        // Leading spaces of the text stay; the text ends on a solid character so that the
        // trimming of the line cannot reach into it.
        CodePoints text = generate.white_space(2) + generate.text(30);
        text.push_back(generate.solid());
        samples.push_back({around(ascii("update ") + text), "update:" + utf16_hex(text)});
        break;
      }
      case 2: {
        // Solid characters at both ends and no U+0020 inside make the split fall exactly after
        // this name. Tabs and other white space within it stay part of the name.
        CodePoints name = {generate.solid()};
        for (char32_t c : generate.text(6)) {
          if (c != U' ') name.push_back(c);
        }
        name.push_back(generate.solid());
        CodePoints arguments;
        CodePoints body = ascii("custom ") + generate.white_space(2) + name;
        // Two times in three, arguments follow, again with solid ends so that trimming cannot
        // shorten them. Otherwise they stay empty and the expected report ends at the comma.
        if (generate.below(3) != 0) {
          arguments = CodePoints{generate.solid()} + generate.text(20);
          arguments.push_back(generate.solid());
          body = body + ascii(" ") + generate.white_space(3) + arguments;
        }
        samples.push_back({around(body), "custom:" + utf16_hex(name) + "," + utf16_hex(arguments)});
        break;
      }
      default:
        // With or without a space after the word, both arguments are empty, so nothing stands on
        // either side of the comma.
        samples.push_back(
            {around(ascii(generate.below(2) == 0 ? "custom" : "custom ")), "custom:,"});
        break;
    }
  }

  std::string input;
  for (const CommandSample& sample : samples) {
    // Every sample begins with a known word once trimmed, so a missing script is a failure here.
    const std::optional<std::string> script = build_script(sample.line);
    ASSERT_TRUE(script.has_value()) << "no script for " << sample.line;
    input += *script + "\n";
  }
  const auto lines = run_node(*node_, node_program(kRunScripts), input);
  ASSERT_TRUE(lines.has_value()) << "node did not run";
  ASSERT_EQ(lines->size(), samples.size());
  int failures = 0;
  for (std::size_t i = 0; i < samples.size() && failures < 10; ++i) {
    if ((*lines)[i] != samples[i].expected_call) {
      ++failures;
      ADD_FAILURE() << "line #" << i << ": " << samples[i].line << "\n node gave " << (*lines)[i]
                    << "\n expected  " << samples[i].expected_call;
    }
  }
}

}  // namespace
}  // namespace qv::control
