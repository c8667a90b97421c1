// PageTarget: one browser page driven over DevTools -- its size, background, navigation,
// begun and captured frames, console messages and loading state. Owned by the engine; used only on
// the pumping thread (its frame beginner sends the begun frames from a thread of its own). It
// never calls the engine's embedder: what it learns waits in its outbox (console entries,
// decoded frames) until the engine hands it on inside a pump.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "common/answer_watch.h"
#include "common/frame_grid.h"
#include "core/capture_choice.h"
#include "core/console_text.h"
#include "core/devtools_client.h"
#include "core/frame_beginner.h"
#include "core/frame_pipeline.h"

namespace qv::chromium {

struct PageOptions {
  int width = 0;
  int height = 0;
  int frame_rate = 30;           // windowless_frame_rate as given
  uint32_t background_argb = 0;  // alpha 0: transparent; otherwise an opaque colour
  std::string url;
};

class PageTarget {
 public:
  using Clock = std::chrono::steady_clock;

  // The smallest question the page's main thread must answer itself (Runtime.evaluate's
  // parameters): a renderer caught in a script that never returns leaves it waiting.
  static constexpr std::string_view kAnswerQuestion = R"({"expression":"0","silent":true})";
  // The binding through which the page's plain console calls arrive in batches
  // (core/console_batch.js).
  static constexpr std::string_view kConsoleBinding = "__qvConsoleBatch";

  // Creates the target at the view size, sets it up and starts navigating; waits for the
  // browser's answers to the set-up (not for the page to load).
  static base::Result<std::unique_ptr<PageTarget>> open(DevToolsClient& client,
                                                        const PageOptions& options,
                                                        std::chrono::milliseconds timeout);
  ~PageTarget();
  PageTarget(const PageTarget&) = delete;
  PageTarget& operator=(const PageTarget&) = delete;

  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }

  // Events for this page's session, and browser-level events naming its target.
  void on_session_event(std::string_view method, const simdjson::dom::element& params);
  void on_target_gone();
  void on_dialog(const simdjson::dom::element& params);
  // The page's renderer process ended while the page was open: `status` is the browser's word
  // for it ("killed", "crashed", "oom", ...; empty when it gave none), `detail` any more it knows.
  // The page is gone from then on.
  void on_renderer_gone(std::string_view status, std::string_view detail = {});

  // How the renderer ended, once: the first call after it ended says so.
  struct RendererEnd {
    std::string status;
    std::string detail;
  };
  std::optional<RendererEnd> take_renderer_end();

  // Takes in the last begun frame's answer, arms the next one for its grid point, acknowledges
  // the screencast frames that arrived, and asks again for a screencast the browser refused.
  void pump(Clock::time_point now);

  // Whether the page's renderer stopped answering (false) or answers again (true), once each;
  // nothing while the page is gone. Its questions go out in pump().
  std::optional<bool> take_answering(Clock::time_point now);

  // Ends the renderer as a crash would; the page hears of it as of any crash.
  void end_renderer();

  // Console messages since the last call, oldest first.
  std::vector<ConsoleEntry> take_console();

  // A decoded frame, when one is ready. Hand it back with recycle_frame() once painted.
  std::unique_ptr<DecodedFrame> take_frame();
  void recycle_frame(std::unique_ptr<DecodedFrame> frame);

  bool is_loading() const { return state_->loading; }

  // While hidden the page hands out no frame and begins none, so the browser renders no further
  // and the page's animations wait; console, loading and scripts go on.
  void set_hidden(bool hidden) { hidden_ = hidden; }

  // Evaluates script in the main frame without waiting for it; an exception it throws
  // arrives later as a console error, as an uncaught one would.
  void execute_script(std::string_view code, std::string_view script_url, int start_line);

  // Asks the browser to close the target. No frame or message is handed out after this.
  void close();

 private:
  PageTarget(DevToolsClient& client, PageOptions options);
  base::Status set_up(std::chrono::milliseconds timeout);
  void navigate(std::string_view url);
  void on_screencast_frame(const simdjson::dom::element& params);
  void on_console_batch(std::string_view payload);
  // A document's response, paused before the page reads it (Fetch.requestPaused).
  void on_document_response(const simdjson::dom::element& params);
  void start_screencast();
  void stop_screencast();
  // What the last begun frame's answer says: its picture, or that the page changed.
  void on_begun_frame(Clock::time_point now);
  // Arms the next frame, with a screenshot or without, for the grid point after the last one.
  void arm_next_frame();
  void send_session(std::string_view method, std::string params, ReplyHandler on_reply = {});

  DevToolsClient& client_;
  PageOptions options_;
  std::string target_id_;
  std::string session_id_;
  bool open_ = false;
  // What replies may still change after the page itself has gone.
  struct State {
    bool loading = false;
    bool navigation_started = false;  // a main-frame frameStartedLoading since our navigate
    // A main-frame navigation has started and its new document has not committed yet.
    bool between_documents = false;
    // When to ask again for a screencast the browser refused; empty while none is refused.
    std::optional<std::chrono::steady_clock::time_point> screencast_retry_at;
    // A begun frame not yet answered: the browser takes one at a time.
    bool frame_in_flight = false;
    // The answer to the last begun frame, until pump() takes it in.
    bool frame_answered = false;
    bool frame_damaged = false;
    std::string screenshot;  // base64 PNG, straight alpha; empty when none came
    std::vector<ConsoleEntry> console;
    engine_common::AnswerWatch answers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // The browser begins a frame only when asked, and the page's animations step by the frame
  // time it is given: one grid point of the rate per frame, as a CEF browser begins its frames.
  engine_common::FrameGrid grid_;
  CaptureChoice capture_;
  bool begun_with_screenshot_ = false;  // whether the frame armed last asks for one
  int64_t in_flight_id_ = 0;            // the command id of the frame armed last
  bool screencast_on_ = false;
  FramePipeline pipeline_{PngAlpha::kPremultiplied};
  std::string last_screenshot_data_;
  std::string last_screencast_data_;
  // The screencast's time of the newest frame submitted: its encoder may finish a frame after the
  // one begun next, and an older picture must not follow a newer one.
  double last_frame_timestamp_ = 0;
  std::deque<int64_t> unacked_;
  std::optional<RendererEnd> renderer_end_;
  std::unique_ptr<simdjson::dom::parser> batch_parser_;  // the client's parser is busy then
  bool hidden_ = false;
  bool renderer_end_taken_ = false;
  // Last: its thread sends through client_ and stops before anything it uses goes.
  FrameBeginner beginner_{grid_};
};

}  // namespace qv::chromium
