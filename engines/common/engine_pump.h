// What one pump of an engine produced, in the one shape the engines' cores fill and the C API
// shell hands out: console entries, frames, the renderers that stopped or went on answering,
// the renderers that ended, the pages whose close finished. Below the C API (no engine-API
// types), so a core fills it without knowing the shell. A page is named by its page id
// everywhere: the id the engine gave it when it opened, never used for another page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/answer_watch.h"
#include "common/console_entry.h"

namespace qv::engine_common {

// A frame a pump handed out; its pixels (premultiplied BGRA, rows packed) stay valid while it
// lives. Null pixels: nothing to paint (a buffer its owner took away meanwhile).
class PageFrame {
 public:
  virtual ~PageFrame() = default;
  // Not const: an engine may reach its pixels only when they are first asked for.
  virtual const uint8_t* bgra() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Whether it may outlive its engine (owning its pixels, freed on its own): only such a frame is
  // lent to the embedder, who may give it back after shutdown.
  virtual bool lendable() const { return false; }
};

// How a page's renderer ended, as far as its engine can tell.
enum class RendererEndReason {
  killed,
  crashed,
  out_of_memory,
  launch_failed,
  integrity_failure,
  abnormal
};

struct EnginePump {
  struct Frame {
    int page_id = 0;
    std::unique_ptr<PageFrame> frame;
  };
  struct RendererEnd {
    int page_id = 0;
    RendererEndReason reason = RendererEndReason::abnormal;
    std::string detail;  // empty: no error text
  };

  // Empties every list and keeps their storage, for the next pump.
  void clear() {
    console.clear();
    frames.clear();
    answering.clear();
    renderer_ends.clear();
    closed.clear();
  }

  std::vector<PageConsole> console;        // for each page, before its frame
  std::vector<Frame> frames;               // at most one per page
  std::vector<PageAnswering> answering;    // each change of a page's once, in turn
  std::vector<RendererEnd> renderer_ends;  // each page's once
  std::vector<int> closed;  // pages whose close finished; their ids are not used again
};

}  // namespace qv::engine_common
