// RendererEnd: whether the engine has said that the page's renderer process ended, and why.
// The request handler reports it (main thread, inside the engine's pump); the main loop asks
// after every pump and ends the host in order, which then says so in one line. Only the first
// report counts: a renderer ends once, and whatever the engine says after that adds nothing.
#pragma once

#include <string>
#include <string_view>

namespace qv::embedder {

// "qv-html-host: page renderer ended", then ": " and the reason when one is known, and "\n".
// The reason is the termination status in words (an unknown status has none), with the engine's
// own text in parentheses when it gave one; that text is put on one line.
std::string renderer_end_line(int status, std::string_view detail);

class RendererEnd {
 public:
  void report(int status, std::string_view detail);
  bool ended() const { return ended_; }
  // The line for the first report; empty while none came.
  const std::string& line() const { return line_; }

 private:
  bool ended_ = false;
  std::string line_;
};

}  // namespace qv::embedder
