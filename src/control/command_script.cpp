/*
 * Turns one command line into script text. build_script trims the line, splits off the command
 * word and either wraps the rest in a guarded call to a page function or, for exec, hands it back
 * unquoted. Arguments pass through quote_literal first, so a quote or backslash in them stays
 * data; call_script inserts its arguments as given and relies on that.
 */
#include "control/command_script.h"

#include "base/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace qv::control {

namespace {

struct Split {
  std::string_view head;
  std::string_view rest;
};

// Splits at the first U+0020 only; other white space stays inside the head.
Split split_at_first_space(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return {text, {}};
  return {text.substr(0, space), text.substr(space + 1)};
}

// The typeof guard makes the command a no-op on a page that does not define the function, instead
// of raising a script error.
std::string call_script(std::string_view function, std::string_view arguments) {
  std::string script;
  script.reserve(2 * function.size() + arguments.size() + 48);
  script += "if (typeof window.";
  script += function;
  script += " === 'function') window.";
  script += function;
  script += '(';
  script += arguments;
  script += ");";
  return script;
}

// Characters a reader could not see or tell apart in a literal: they are written as escapes.
bool needs_escape(UChar32 c) {
  // A combining mark such as U+0301 would merge with the character before it, even the opening
  // quote, and its category is not among those below.
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
    return true;
  }
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_SURROGATE:
      return true;
    default:
      return false;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 8> hex{};
  std::size_t n = 0;
  auto value = static_cast<std::uint32_t>(c);
  do {
    hex[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  out += "\\u{";
  while (n > 0) out += hex[--n];
  out += '}';
}

bool is_ascii_digit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

}  // namespace

std::string quote_literal(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::string out;
  out.reserve(length + 2);
  out += '"';
  std::size_t i = 0;
  while (i < length) {
    const std::size_t begin = i;
    const base::CodePoint step = base::code_point_at(text, i);
    i += step.length;
    const UChar32 c = step.value < 0 ? 0xFFFD : step.value;
    switch (c) {
      case 0x00:
        // "\0" directly before a digit would read as a legacy octal escape (and is a
        // syntax error in strict code), so there the long form keeps the NUL a NUL.
        if (i < length && is_ascii_digit(s[i])) {
          append_code_point_escape(out, c);
        } else {
          out += "\\0";
        }
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c <= 0x7e) {
      out += static_cast<char>(c);
    } else if (needs_escape(c)) {
      append_code_point_escape(out, c);
    } else if (step.value < 0) {
      // Copying the source bytes here would put ill-formed UTF-8 into the script, so the encoding
      // of U+FFFD replaces them.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(begin, step.length));
    }
  }
  out += '"';
  return out;
}

std::optional<std::string> build_script(std::string_view line) {
  // Only one space is consumed after the word, so "update  x" passes " x", while white space at
  // the line's end is already gone.
  const Split command = split_at_first_space(base::trim_white_space(line));
  const std::string_view word = command.head;
  if (word == "play" || word == "stop" || word == "next") return call_script(word, {});
  if (word == "update") return call_script(word, quote_literal(command.rest));
  if (word == "custom") {
    // Both parts are trimmed again, so "custom  foo  bar baz" calls custom("foo", "bar baz"); a
    // missing part becomes an empty literal.
    const Split custom = split_at_first_space(base::trim_white_space(command.rest));
    const std::string arguments =
        quote_literal(custom.head) + ", " + quote_literal(base::trim_white_space(custom.rest));
    return call_script(word, arguments);
  }
  if (word == "exec") return std::string(command.rest);
  return std::nullopt;
}

}  // namespace qv::control
