// Drives an engine library of ours through its C API as an embedder would: the library the
// program was built for (QV_ENGINE_LIBRARY; QV_ENGINE_NAME names it) loaded with dlopen, and tiny
// app, client, render and display handler objects that record what the engine hands them
// (paints, console messages, references). One test thread does everything; the handlers' counts
// are atomic like the host's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capi/cef_capi.h"

namespace qv::engine_capi_test {

struct EngineLib {
  void* handle = nullptr;
  cef_api_hash_fn api_hash = nullptr;
  int (*api_version)() = nullptr;
  cef_execute_process_fn execute_process = nullptr;
  cef_initialize_fn initialize = nullptr;
  cef_shutdown_fn shutdown = nullptr;
  cef_do_message_loop_work_fn pump = nullptr;
  cef_browser_host_create_browser_sync_fn create_browser = nullptr;
  cef_string_utf8_to_utf16_fn utf8_to_utf16 = nullptr;
  cef_string_utf16_to_utf8_fn utf16_to_utf8 = nullptr;
  cef_string_utf16_clear_fn utf16_clear = nullptr;
  cef_string_utf8_clear_fn utf8_clear = nullptr;
  int (*utf16_set)(const char16_t*, size_t, cef_string_utf16_t*, int) = nullptr;
  int (*utf8_set)(const char*, size_t, cef_string_utf8_t*, int) = nullptr;
  void (*userfree_free)(cef_string_userfree_utf16_t) = nullptr;
  cef_string_list_t (*list_alloc)() = nullptr;
  size_t (*list_size)(cef_string_list_t) = nullptr;
  int (*list_value)(cef_string_list_t, size_t, cef_string_t*) = nullptr;
  void (*list_append)(cef_string_list_t, const cef_string_t*) = nullptr;
  void (*list_clear)(cef_string_list_t) = nullptr;
  void (*list_free)(cef_string_list_t) = nullptr;
};

// The library, loaded once per test program (and never unloaded: the engine is per process).
const EngineLib& engine_lib();
// Its engine's name: "chromium" or "webkit".
std::string engine_name();

std::u16string u16(const std::string& utf8);
std::string utf8(const cef_string_t* text);

// A counted object of ours: its count, and whether it is still alive.
struct RefCount {
  std::atomic<int64_t> count{1};
};

struct Paint {
  cef_paint_element_type_t type = PET_VIEW;
  std::vector<cef_rect_t> dirty;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
  std::chrono::steady_clock::time_point at;
};

struct ConsoleLine {
  cef_log_severity_t level = LOGSEVERITY_DEFAULT;
  std::string text;
  std::string source;
  int line = 0;
};

// What the handlers saw. Written only on the pumping (test) thread.
struct Recorder {
  int64_t paints = 0;
  std::optional<Paint> last_paint;
  std::vector<std::chrono::steady_clock::time_point> paint_times;
  std::vector<ConsoleLine> console;
  int64_t view_rect_calls = 0;
  int64_t browser_refs_received = 0;  // browsers passed into callbacks
  int64_t browser_refs_released = 0;  // ... and released by them
  bool keep_pixels = true;
  std::function<void(cef_browser_t*)> on_paint_hook;
  // The request handler's news of the page's renderer.
  int unresponsive = 0;
  int responsive = 0;
  // The callback of the latest unresponsive call, with its reference (the test releases it).
  cef_unresponsive_process_callback_t* unresponsive_callback = nullptr;
  std::optional<cef_termination_status_t> terminated;
};

class TestHandlers {
 public:
  TestHandlers(int width, int height);
  ~TestHandlers();
  TestHandlers(const TestHandlers&) = delete;
  TestHandlers& operator=(const TestHandlers&) = delete;

  cef_client_t* client();  // with a reference added for the receiver
  Recorder& recorder() { return recorder_; }

  // References held on each of our objects right now (ours included).
  int64_t client_refs() const;
  int64_t render_refs() const;
  int64_t display_refs() const;

  struct Client;
  struct Render;
  struct Display;
  struct Request;

 private:
  Recorder recorder_;
  Client* client_;
  Render* render_;
  Display* display_;
  Request* request_;
};

// An app whose hook appends the given switches and counts the engine's calls and references.
class TestApp {
 public:
  explicit TestApp(std::vector<std::pair<std::string, std::string>> switches);
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;
  cef_app_t* app();  // with a reference added for the receiver
  int64_t refs() const;
  int hook_calls() const;
  std::string process_type() const;

  struct App;

 private:
  App* app_;
};

// Everything the embedder owns for one engine run: strings stay alive for the calls.
struct EngineRun {
  std::string profile_dir;
  bool no_sandbox = true;
  std::vector<std::string> args;  // after the program name
};

// cef_initialize with settings like the host's; returns the engine's result.
int initialize_engine(const EngineRun& run, TestApp& app);

// cef_browser_host_create_browser_sync with browser settings like the host's.
cef_browser_t* create_browser(TestHandlers& handlers, const std::string& url, int frame_rate,
                              cef_color_t background = 0);

// Pumps every 2 ms, as the host does, until done() or the time is up; returns done().
// Pumps the engine every `pause` (2 ms, as the host's main loop does) until done() holds.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds pause = std::chrono::milliseconds(2));
void pump_for(std::chrono::milliseconds duration);

bool browser_is_loading(cef_browser_t* browser);
void execute_script(cef_browser_t* browser, const std::string& code);
void close_browser(cef_browser_t* browser);
void release(void* object);

// Process ids whose command line mentions text (to find a browser by its profile path).
std::vector<int> processes_mentioning(const std::string& text);

}  // namespace qv::engine_capi_test
