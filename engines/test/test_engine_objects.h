// The test engine's state, shared by its scripted facade and the recording layer around the shell,
// and the objects of its own: the command line its hooks fill and the stand-ins it passes to the
// host's handler slots. The browser, its hosts and frames are the shell's; watch_browser() counts
// them while they live and notes the calls the record needs before they go on to the shell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "capi/cef_capi.h"

namespace qv::test_engine {

struct EngineState {
  bool api_hash_called = false;
  std::string profile;  // the settings' root_cache_path, as cef_initialize received it
  // The host's app, client and handlers, each with a reference of the recording's own until
  // shutdown, as an engine holds them.
  cef_app_t* app = nullptr;
  cef_client_t* client = nullptr;
  cef_render_handler_t* render_handler = nullptr;
  cef_display_handler_t* display_handler = nullptr;
  std::chrono::steady_clock::time_point created{};
  bool closed = false;  // the host asked for the browser's close
  int64_t pumps_after_close = 0;
  int64_t flood_painted = 0;
  size_t next_paint = 0;
  size_t next_console = 0;
  bool renderer_ended = false;  // the page paints and logs nothing more
  bool hidden = false;          // was_hidden(1): paints wait until it is shown again
  bool engine_gone = false;     // the facade has shut down: a frame given back now just goes
};

EngineState& state();

// Every live object the host can hold, by kind.
struct Outstanding {
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> hosts{0};
  std::atomic<int64_t> browsers{0};
  std::atomic<int64_t> others{0};
};
Outstanding& outstanding();

// Milliseconds since the browser was created.
int64_t elapsed_ms();

// The shell's new browser, watched: counted until it is freed ("browser freed"), its hosts and
// main frames counted too, a host's close recorded ("close_browser force=N"), and the script's
// no_host / no_main_frame answered in the shell's place.
void watch_browser(cef_browser_t* browser);

cef_command_line_t* new_command_line();
// A counted object of any engine structure size, for slots that take one (messages, drag data).
cef_base_ref_counted_t* new_plain_object(size_t size);

// The current reference count of one of the engine's own objects (not the shell's).
int64_t ref_count(const void* object);

}  // namespace qv::test_engine
