/*
 * Turns the script file into a Script value, one directive per line, and decodes the escapes in
 * its texts. script() runs load() on first use and then hands out the same constant object, so
 * later edits to the file or the variable are not seen. A bad directive or paint type is recorded
 * as "script_error" and skipped, and reading goes on with the next line. Directives that fill a
 * list add to it in file order; for the others the last one wins.
 */
#include "test_engine_script.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_engine_log.h"

namespace qv::test_engine {
namespace {

// Each branch puts the high bits in the lead byte and six bits in each byte after it: U+00E9
// becomes 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string rest_of(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  // Drops just the one space that separates the directive from its text, so further leading spaces
  // belong to the text.
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

Script load() {
  Script s;
  const char* path = std::getenv("QV_TEST_ENGINE_SCRIPT");
  // Without a script the defaults of Script apply. A file that cannot be opened ends the same way,
  // because the first getline fails.
  if (path == nullptr) return s;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string word;
    // Skips blank lines and lines whose first word starts with '#'; a '#' later in a line is
    // ordinary text.
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "execute_process") {
      in >> s.execute_process_result;
    } else if (word == "hook") {
      s.hooks.emplace_back(rest_of(in));
    } else if (word == "hook_null") {
      s.hooks.emplace_back(std::nullopt);
    } else if (word == "initialize") {
      in >> s.initialize_result;
    } else if (word == "create_browser_fail") {
      s.create_browser_fail = true;
    } else if (word == "loading") {
      LoadingSpan span;
      std::string to;
      in >> span.from_ms >> to;
      span.to_ms = to == "forever" ? -1 : std::strtoll(to.c_str(), nullptr, 10);
      s.loading.push_back(span);
    } else if (word == "paint") {
      Paint p;
      std::string type;
      std::string fill;
      in >> p.at_ms >> type >> p.width >> p.height >> fill;
      if (type != "view") {
        record("script_error only the view is painted, not " + escape(type));
        continue;
      }
      p.null_buffer = fill == "null";
      p.pattern = fill == "pattern";
      if (!p.null_buffer && !p.pattern) {
        // Read as one number, 11223344 is 0x11223344; the shifts reverse it to 0x44332211, which a
        // little-endian machine stores as the bytes 11 22 33 44.
        const uint32_t v = static_cast<uint32_t>(std::strtoul(fill.c_str(), nullptr, 16));
        // BBGGRRAA as written: first byte in memory is BB.
        p.bgra = ((v >> 24) & 0xFF) | (((v >> 16) & 0xFF) << 8) | (((v >> 8) & 0xFF) << 16) |
                 ((v & 0xFF) << 24);
      }
      s.paints.push_back(p);
    } else if (word == "paint_flood") {
      in >> s.flood_width >> s.flood_height >> s.flood_count;
    } else if (word == "console") {
      ConsoleMessage m;
      in >> m.at_ms >> m.level;
      m.text = unescape(rest_of(in));
      s.console.push_back(m);
    } else if (word == "renderer_ended") {
      RendererEnd end;
      in >> end.at_ms >> end.status;
      end.text = unescape(rest_of(in));
      s.renderer_end = end;
    } else if (word == "no_main_frame") {
      s.no_main_frame = true;
    } else if (word == "no_host") {
      s.no_host = true;
    } else if (word == "probe_slots") {
      s.probe_slots = true;
    } else if (word == "no_lending") {
      s.no_lending = true;
    } else {
      record("script_error unknown directive " + escape(word));
    }
  }
  return s;
}

}  // namespace

const Script& script() {
  // load() may call record(), which never asks for the script, so this initialisation cannot
  // re-enter itself.
  static const Script s = load();
  return s;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'x':
        // Takes two hex digits after the x. The index then rests on the second digit and the
        // loop's own increment steps past it.
        out.push_back(static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16)));
        i += 2;
        break;
      case 'u': {
        const size_t close = text.find('}', i);
        append_utf8(out, static_cast<uint32_t>(
                             std::strtoul(text.substr(i + 2, close - i - 2).c_str(), nullptr, 16)));
        i = close;
        break;
      }
      default:
        // An unknown escape loses its backslash and keeps the character, so \q gives q.
        out.push_back(e);
    }
  }
  return out;
}

}  // namespace qv::test_engine
