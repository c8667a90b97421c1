/*
 * Builds the page by putting five values into a fixed HTML text whose module script reads them as
 * constants. MAIN goes in as a quoted string, DATA as script source and the numbers as bare
 * digits. In the page, the window functions only append to one promise chain, and ready() starts
 * that chain after the load attempt, whether it succeeded or not. After a failed load graphic is
 * null, so queued actions pass through without calling anything.
 */
#include "ograf/host_page.h"

#include <vector>

namespace qv::ograf {
namespace {

// 34 lines joined by LF, no LF after the last one.
constexpr std::string_view kTemplate = R"HTML(<!doctype html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;padding:0;background:transparent;overflow:hidden;width:100%;height:100%}</style>
<script type="module">
const MAIN = __MAIN__, DATA = __DATA__, W = __W__, H = __H__, FPS = __FPS__;
let ready, graphic = null;
// Actions run one after another, and only once load() has resolved.
let chain = new Promise(r => (ready = r));
const run = (what, f) => {
  chain = chain.then(() => (graphic ? f(graphic) : undefined)).then(
    r => { if (r && r.statusCode >= 400) console.error(`ograf ${what}: ${r.statusCode} ${r.statusMessage || ''}`); },
    e => console.error(`ograf ${what}:`, e));
  return chain;
};
window.play = () => run('play', g => g.playAction({ delta: 1, skipAnimation: false }));
window.next = window.play;
window.stop = () => run('stop', g => g.stopAction({ skipAnimation: false }));
window.update = json => run('update', g => g.updateAction({ data: typeof json === 'string' ? JSON.parse(json) : json, skipAnimation: false }));
window.custom = (id, json) => run('custom ' + id, g => g.customAction({ id, payload: json ? JSON.parse(json) : {}, skipAnimation: false }));
try {
  const mod = await import('/' + MAIN.split('/').map(encodeURIComponent).join('/'));
  const Graphic = mod.default;
  if (!customElements.get('qv-ograf-graphic')) customElements.define('qv-ograf-graphic', Graphic);
  graphic = document.createElement('qv-ograf-graphic');
  graphic.style.position = 'absolute';
  graphic.style.inset = '0';
  document.body.appendChild(graphic);
  await graphic.load({ data: DATA, renderType: 'realtime', renderCharacteristics: { resolution: { width: W, height: H }, frameRate: FPS } });
} catch (e) {
  console.error('ograf load:', e);
  graphic = null;
}
ready();
</script></head><body></body></html>)HTML";

struct Placeholder {
  std::string_view name;
  std::string value;
};

// The template with each placeholder replaced by its value in one pass, left to right: what a
// value brings in is never scanned again, so a DATA or MAIN that happens to contain a
// placeholder's name reaches the page as it was given.
std::string fill_template(std::string_view text, const std::vector<Placeholder>& placeholders) {
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Every placeholder begins with two underscores, so the text before the next such pair is
    // copied in bulk without comparing names.
    const std::size_t hit = text.find("__", pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    pos = hit;
    const Placeholder* found = nullptr;
    for (const Placeholder& p : placeholders) {
      // No name is a prefix of another, so at most one matches here; with overlapping names the
      // later entry would win.
      if (text.substr(pos).starts_with(p.name)) found = &p;
    }
    if (found != nullptr) {
      out.append(found->value);
      pos += found->name.size();
    } else {
      // Stepping one character, not two, lets a placeholder start at the second underscore: in
      // "___W__" the first underscore is copied and "__W__" is then found.
      out.push_back(text[pos]);
      ++pos;
    }
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string quote_script_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (const char ch : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would otherwise be negative
    // and count as a control character below.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '<' || byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      // Bytes of multi-byte UTF-8 sequences are all 0x80 or above: copied as they come.
      out += ch;
    }
  }
  out += '"';
  return out;
}

// Quotes and backslashes stay untouched because `data` goes into the page as script source, such
// as a JSON object; quoting it would turn it into a string.
std::string escape_script_data(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (const char ch : data) {
    if (ch == '<') {
      out += "\\u003c";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string build_host_page(std::string_view main, std::string_view data, int32_t width,
                            int32_t height, int32_t fps) {
  return fill_template(kTemplate, {{"__MAIN__", quote_script_string(main)},
                                   {"__DATA__", escape_script_data(data)},
                                   {"__W__", std::to_string(width)},
                                   {"__H__", std::to_string(height)},
                                   {"__FPS__", std::to_string(fps)}});
}

}  // namespace qv::ograf
