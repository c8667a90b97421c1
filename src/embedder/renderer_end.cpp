/*
 * Turns the end of a renderer process into one line of text and remembers the first such report.
 * The status gives the reason in words, and the engine's detail is flattened and trimmed before it
 * is added.
 */
#include "embedder/renderer_end.h"

#include "capi/cef_capi.h"
#include "embedder/stderr_writer.h"

namespace qv::embedder {
namespace {

std::string_view status_text(int status) {
  switch (status) {
    case TS_ABNORMAL_TERMINATION:
      return "abnormal termination";
    case TS_PROCESS_WAS_KILLED:
      return "killed";
    case TS_PROCESS_CRASHED:
      return "crashed";
    case TS_PROCESS_OOM:
      return "out of memory";
    case TS_LAUNCH_FAILED:
      return "launch failed";
    case TS_INTEGRITY_FAILURE:
      return "integrity failure";
    default:
      return {};
  }
}

// The engine's text on one line, without space at its ends.
std::string one_line(std::string_view text) {
  // Line ends have already become spaces here, so trimming spaces also removes them: " bad\nread "
  // gives " bad read ", then substr(1, 8), "bad read".
  const std::string out = on_one_line(text);
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string renderer_end_line(int status, std::string_view detail) {
  const std::string_view words = status_text(status);
  const std::string text = one_line(detail);
  std::string line = "qv-html-host: page renderer ended";
  // A crash with that detail ends in ": crashed (bad read)"; an unknown status gives ": bad read",
  // and with no detail either, nothing is added.
  if (!words.empty()) {
    line += ": ";
    line += words;
    if (!text.empty()) line += " (" + text + ")";
  } else if (!text.empty()) {
    line += ": " + text;
  }
  return line + "\n";
}

void RendererEnd::report(int status, std::string_view detail) {
  if (ended_) return;
  ended_ = true;
  line_ = renderer_end_line(status, detail);
}

}  // namespace qv::embedder
