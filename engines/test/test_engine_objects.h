// The test engine's own reference-counted objects (browser, browser host, frame, command line,
// and the stand-ins it passes to handler slots) and its process-wide state. Objects count their
// references like the real engine's; outstanding ones are recorded so tests can see leaks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "capi/cef_capi.h"

namespace qv::test_engine {

struct EngineState {
  bool api_hash_called = false;
  cef_app_t* app = nullptr;  // the reference cef_initialize received
  std::string profile;       // the settings' root_cache_path, as cef_initialize received it
  cef_client_t* client = nullptr;
  cef_render_handler_t* render_handler = nullptr;
  cef_display_handler_t* display_handler = nullptr;
  cef_browser_t* browser = nullptr;  // the engine's own reference
  std::chrono::steady_clock::time_point created{};
  bool closed = false;
  int64_t pumps = 0;
  int64_t pumps_after_close = 0;
  int64_t flood_painted = 0;
  size_t next_paint = 0;
  size_t next_console = 0;
  bool renderer_ended = false;  // the page paints and logs nothing more
  bool hidden = false;          // was_hidden(1): paints wait until it is shown again
  bool in_pump = false;         // inside cef_do_message_loop_work
};

EngineState& state();

// Every live object the engine handed out, by kind.
struct Outstanding {
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> hosts{0};
  std::atomic<int64_t> browsers{0};
  std::atomic<int64_t> others{0};
};
Outstanding& outstanding();

// Milliseconds since the browser was created.
int64_t elapsed_ms();

cef_browser_t* new_browser();
cef_command_line_t* new_command_line();
// A counted object of any engine structure size, for slots that take one (messages, drag data).
cef_base_ref_counted_t* new_plain_object(size_t size);

// The current reference count of one of the engine's own objects.
int64_t ref_count(const void* object);

}  // namespace qv::test_engine
