// Fuzz target for the command language: every input is one command line for build_script and
// one text for quote_literal. A literal must be closed, must keep every quote, backslash, line
// break and line separator escaped, and must read back to the text (ill-formed UTF-8 as U+FFFD);
// a script must be exactly what the command word's rule builds, and nothing for another word.
#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/command_script.h"
#include "fuzz_check.h"
#include "reference_utf8.h"
#include "white_space_reference.h"

namespace qv::fuzz {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A character the literal may never carry raw: a reader could not see it, could not tell it
// apart, or (line breaks, U+2028, U+2029) it would end or break the literal.
bool must_be_escaped(std::uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x20) return false;
  if (is_listed_white_space(c)) return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Reads `literal` as a script string literal with only the escapes the quoting rule writes.
// Checks the form on the way; returns the UTF-8 text it evaluates to.
std::string read_literal(std::string_view literal) {
  QV_FUZZ_CHECK(literal.size() >= 2);
  QV_FUZZ_CHECK(literal.front() == '"');
  QV_FUZZ_CHECK(literal.back() == '"');
  QV_FUZZ_CHECK(reference_valid_utf8(literal));
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  std::string value;
  std::size_t pos = 0;
  while (pos < inner.size()) {
    const char ch = inner[pos];
    QV_FUZZ_CHECK(ch != '"');  // an unescaped quote would end the literal early
    if (ch != '\\') {
      std::uint32_t c = 0;
      std::size_t length = 0;
      QV_FUZZ_CHECK(utf8_character_at(inner, pos, c, length));
      QV_FUZZ_CHECK(!must_be_escaped(c));
      value.append(inner.substr(pos, length));
      pos += length;
      continue;
    }
    // A backslash as the last inner byte would escape the closing quote.
    QV_FUZZ_CHECK(pos + 1 < inner.size());
    const char escape = inner[pos + 1];
    pos += 2;
    switch (escape) {
      case '0':
        // "\0" before a digit is a legacy octal escape, a syntax error in strict code.
        QV_FUZZ_CHECK(pos >= inner.size() || !is_ascii_digit(inner[pos]));
        value += '\0';
        break;
      case 't':
        value += '\t';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case '"':
      case '\\':
        value += escape;
        break;
      case 'u': {
        QV_FUZZ_CHECK(pos < inner.size() && inner[pos] == '{');
        ++pos;
        const std::size_t digits_start = pos;
        std::uint32_t c = 0;
        while (pos < inner.size() && is_hex_digit(inner[pos])) {
          QV_FUZZ_CHECK(pos - digits_start < 6);
          const char d = inner[pos];
          QV_FUZZ_CHECK(!(d >= 'A' && d <= 'F'));  // lower-case hex only
          c = c * 16 + static_cast<std::uint32_t>(d <= '9' ? d - '0' : d - 'a' + 10);
          ++pos;
        }
        QV_FUZZ_CHECK(pos > digits_start);
        QV_FUZZ_CHECK(inner[digits_start] != '0' || pos == digits_start + 1);  // no leading 0
        QV_FUZZ_CHECK(pos < inner.size() && inner[pos] == '}');
        ++pos;
        QV_FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
        QV_FUZZ_CHECK(must_be_escaped(c));  // nothing printable is escaped needlessly
        append_utf8(value, c);
        break;
      }
      default:
        QV_FUZZ_CHECK(false && "an escape the quoting rule never writes");
    }
  }
  return value;
}

std::string call_script(std::string_view function, std::string_view arguments) {
  std::string script = "if (typeof window.";
  script += function;
  script += " === 'function') window.";
  script += function;
  script += '(';
  script += arguments;
  script += ");";
  return script;
}

struct Split {
  std::string_view head;
  std::string_view rest;
};

Split split_at_space(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return {text, {}};
  return {text.substr(0, space), text.substr(space + 1)};
}

// The script the command rules give for `line`, built from this file's own trimming.
std::optional<std::string> expected_script(std::string_view line) {
  const Split command = split_at_space(reference_trim(line));
  const std::string_view word = command.head;
  if (word == "play" || word == "stop" || word == "next") return call_script(word, "");
  if (word == "update") return call_script(word, control::quote_literal(command.rest));
  if (word == "custom") {
    const Split custom = split_at_space(reference_trim(command.rest));
    return call_script(word, control::quote_literal(custom.head) + ", " +
                                 control::quote_literal(reference_trim(custom.rest)));
  }
  if (word == "exec") return std::string(command.rest);
  return std::nullopt;
}

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string literal = qv::control::quote_literal(input);
  QV_FUZZ_CHECK(literal.find('\n') == std::string::npos);
  QV_FUZZ_CHECK(literal.find('\r') == std::string::npos);
  QV_FUZZ_CHECK(literal.find("\xE2\x80\xA8") == std::string::npos);
  QV_FUZZ_CHECK(literal.find("\xE2\x80\xA9") == std::string::npos);
  QV_FUZZ_CHECK(read_literal(literal) == reference_lossy_utf8(input));

  const std::optional<std::string> script = qv::control::build_script(input);
  const std::optional<std::string> expected = expected_script(input);
  QV_FUZZ_CHECK(script.has_value() == expected.has_value());
  if (script) QV_FUZZ_CHECK(*script == *expected);
  return 0;
}
