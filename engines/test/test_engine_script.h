// The test engine's script, read once from the file named by QV_TEST_ENGINE_SCRIPT. One
// directive per line; times are milliseconds after browser creation:
//   execute_process N            result of cef_execute_process (default -1)
//   hook TYPE | hook_null        call the app's command-line hook in cef_execute_process
//   initialize N                 result of cef_initialize (default 1)
//   create_browser_fail          cef_browser_host_create_browser_sync returns null
//   loading FROM TO|forever      is_loading reports 1 inside [FROM, TO)
//   paint AT view W H FILL       FILL: BBGGRRAA hex (each pixel), pattern, or null (a frame
//                                without pixels); at most one scripted paint a pump, in order
//                                (what a host does with other paints, probe_slots shows)
//   paint_flood W H COUNT        one pattern frame of W x H per pump, COUNT times (0: forever);
//                                no paint while the browser is hidden (was_hidden)
//   console AT LEVEL TEXT        TEXT with \n \r \t \\ \xHH and \u{HEX} escapes; recorded as
//                                "console_sent N" (the Nth) as the pump hands it to the shell
//   renderer_ended AT STATUS [TEXT]  the page's renderer ends (STATUS: the engine API's
//                                termination status): the client's request handler hears of it
//                                (TEXT, escaped as above, as its error string), and nothing is
//                                painted or sent to the console afterwards
//   no_main_frame | no_host      get_main_frame / get_host return null
//   probe_slots                  call every handler slot once at browser creation
//   no_lending                   frames the host may not keep past the paint, so they go through
//                                on_paint even to a render handler that takes lent paints (by
//                                default they are lent; a scripted paint's loan is recorded as
//                                "gave back WxH" when it comes back)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::test_engine {

struct Paint {
  int64_t at_ms = 0;
  int width = 0;
  int height = 0;
  bool null_buffer = false;
  bool pattern = false;
  uint32_t bgra = 0;  // byte order in memory: B, G, R, A
};

struct ConsoleMessage {
  int64_t at_ms = 0;
  int level = 0;
  std::string text;
};

struct RendererEnd {
  int64_t at_ms = 0;
  int status = 0;
  std::string text;  // empty: a null error string
};

struct LoadingSpan {
  int64_t from_ms = 0;
  int64_t to_ms = 0;  // -1: forever
};

struct Script {
  int execute_process_result = -1;
  std::vector<std::optional<std::string>> hooks;  // nullopt: null command line
  int initialize_result = 1;
  bool create_browser_fail = false;
  std::vector<LoadingSpan> loading;
  std::vector<Paint> paints;
  int flood_width = 0;
  int flood_height = 0;
  int64_t flood_count = -1;  // -1: no flood; 0: forever
  std::vector<ConsoleMessage> console;
  std::optional<RendererEnd> renderer_end;
  bool no_main_frame = false;
  bool no_host = false;
  bool probe_slots = false;
  bool no_lending = false;  // paints go through on_paint even to a host that takes lent ones
};

const Script& script();

// Decodes the escapes of a console TEXT.
std::string unescape(const std::string& text);

}  // namespace qv::test_engine
