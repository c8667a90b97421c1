/*
 * Builds JSON string literals and base64 text by appending to a std::string. append_json_string
 * goes through its input by byte class, stepping one byte for ASCII and a whole sequence for the
 * rest; json_string wraps it for a fresh string.
 */
#include "core/json_text.h"

#include <cstdint>

#include "base/utf8_text.h"

namespace qv::chromium {
void append_json_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the text and its two quotes; escapes may still make the string grow.
  out.reserve(out.size() + utf8.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      // Each maximal ill-formed subsequence becomes one U+FFFD, as a browser decodes it.
      const base::CodePoint point = base::code_point_at(utf8, i);
      // A negative value marks an ill-formed sequence; point.length is still the number of bytes
      // to step over.
      if (point.value < 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(utf8.substr(i, point.length));
      }
      i += point.length;
    }
  }
  out.push_back('"');
}

std::string json_string(std::string_view utf8) {
  std::string out;
  append_json_string(out, utf8);
  return out;
}

std::string base64_text(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Going through uint8_t stops a byte of 0x80 or more from being sign-extended into the other
  // bits of v.
  const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    // Absent bytes count as zero bits, and '=' fills the group to four characters: the single byte
    // 0x4D gives digits 19 and 16, so "TQ==".
    const uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace qv::chromium
