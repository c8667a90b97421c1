// The main thread's loop in the host role, and the orderly shutdown after it. The loop pumps the
// engine (every engine callback runs inside that pump) whenever the frame writer has room for a
// record, moves every waiting command line (up to 1,024 a pass) into its pending queue, holds
// commands while the page loads during the first ten seconds, and ends when the command input is
// over, the frame output has broken, the page's renderer has ended, or the host was told to stop.
#pragma once

#include <chrono>
#include <string>

#include "capi/cef_capi.h"
#include "control/command_channel.h"
#include "embedder/engine_api.h"
#include "embedder/frame_writer.h"
#include "embedder/renderer_end.h"

namespace qv::host {

struct LoopTiming {
  std::chrono::milliseconds load_hold_limit{10'000};
  // How long lines read before the end of the input may still wait for the page's load.
  std::chrono::milliseconds end_hold_limit{3'000};
  std::chrono::milliseconds pass_pause{2};
  // Asked at every pass: true ends the loop as the end of the input does (a stop signal).
  bool (*stop_requested)() = nullptr;
};

enum class LoopEnd { input_closed, output_closed, renderer_ended, stopped };

// Returns when the channel reports disconnected and every line that came before has run (held
// lines wait for the page's load at most end_hold_limit past the input's end, and no longer than
// the hold's own limit), the writer has closed, the renderer has ended (seen right after the pump
// that reported it; that pass moves no command), or a stop was requested (before the pass's
// pump). Lines still held then are dropped unexecuted.
LoopEnd run_main_loop(const embedder::EngineApi& api, cef_browser_t* browser,
                      control::CommandReceiver& commands, embedder::FrameWriter& writer,
                      const embedder::RendererEnd& renderer, const LoopTiming& timing = {});

// Gives the engine back the pixels it lent for records the writer is done with. Outside a pump.
void give_back_finished_loans(embedder::FrameWriter& writer);

// Force-closes the browser, gives the engine 50 pumps 5 ms apart, shuts it down and removes the
// profile directory. The caller releases its own references afterwards.
void shut_down(const embedder::EngineApi& api, cef_browser_t* browser,
               const std::string& profile_dir);

}  // namespace qv::host
