// The test engine's facade under the shell: the script played as an engine plays a page, in the
// shell's terms (frames, console entries, a renderer's end, a finished close). What the shell
// then does with them (delivery, loans, closes, shutdown) is the shell every engine ships.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/engine_shell.h"
#include "test_engine_log.h"
#include "test_engine_objects.h"
#include "test_engine_script.h"
#include "test_hooks.h"

namespace qv::test_engine {
namespace {

using engine_common::EngineFacade;
using engine_common::EnginePump;
using engine_common::PageFrame;
using engine_common::RendererEndReason;

constexpr int kPage = 1;

// The engine API's termination status as the script writes it, as an engine's reason.
RendererEndReason reason_of(int status) {
  switch (status) {
    case TS_PROCESS_WAS_KILLED:
      return RendererEndReason::killed;
    case TS_PROCESS_CRASHED:
      return RendererEndReason::crashed;
    case TS_PROCESS_OOM:
      return RendererEndReason::out_of_memory;
    case TS_LAUNCH_FAILED:
      return RendererEndReason::launch_failed;
    case TS_INTEGRITY_FAILURE:
      return RendererEndReason::integrity_failure;
    default:
      return RendererEndReason::abnormal;
  }
}

std::vector<unsigned char> make_pixels(const Paint& p) {
  const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  std::vector<unsigned char> pixels(count * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = p.pattern ? static_cast<unsigned char>((i * 7 + i / 4093) & 0xFF)
                          : static_cast<unsigned char>((p.bgra >> (8 * (i % 4))) & 0xFF);
  }
  return pixels;
}

// A frame of the script's. A lendable one owns (a share of) its pixels, so it may outlive the
// engine; a scripted paint's is recorded as "gave back WxH" when the host gives its loan back.
class ScriptedFrame final : public PageFrame {
 public:
  ScriptedFrame(std::shared_ptr<const std::vector<unsigned char>> pixels, int width, int height,
                bool lendable, std::string recorded, int64_t pump)
      : pixels_(std::move(pixels)),
        width_(width),
        height_(height),
        lendable_(lendable),
        recorded_(std::move(recorded)),
        pump_(pump) {}
  ~ScriptedFrame() override {
    // Given back after the engine shut down: the loan came back all the same.
    if (!back_ && state().engine_gone) gave_back();
  }
  const uint8_t* bgra() override { return pixels_ ? pixels_->data() : nullptr; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  bool lendable() const override { return lendable_; }

  // Back to the engine: inside the pump that handed it out when it was painted and not lent,
  // or later, when its loan came back.
  void back(int64_t current_pump, bool in_pump) {
    back_ = true;
    if (in_pump && current_pump == pump_) return;
    if (in_pump) record("error: loan given back inside a pump");
    gave_back();
  }

 private:
  void gave_back() {
    if (!recorded_.empty()) record("gave back " + recorded_);
  }

  std::shared_ptr<const std::vector<unsigned char>> pixels_;
  int width_;
  int height_;
  bool lendable_;
  std::string recorded_;  // empty: a flood paint, not recorded
  int64_t pump_;          // the pump that handed it out
  bool back_ = false;
};

// Like the real engines, fill the root cache directory, so that its removal can be seen.
void make_profile(const std::string& root) {
  if (root.empty()) return;
  for (size_t slash = root.find('/', 1); slash != std::string::npos;
       slash = root.find('/', slash + 1)) {
    mkdir(root.substr(0, slash).c_str(), 0700);
  }
  mkdir(root.c_str(), 0700);
  mkdir((root + "/Default").c_str(), 0700);
  const int fd = open((root + "/Default/Cookies").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  const int ignored = symlink("/etc/hostname", (root + "/SingletonLock").c_str());
  (void)ignored;
}

class ScriptedFacade final : public EngineFacade {
 public:
  std::optional<int> open_page(const engine_common::PageRequest& request) override {
    // The view the shell read from the host's render handler.
    record("view_rect 0 0 " + std::to_string(request.width) + " " + std::to_string(request.height));
    if (script().create_browser_fail) return std::nullopt;
    state().created = std::chrono::steady_clock::now();
    return kPage;
  }

  bool is_loading(int /*page_id*/) override {
    const int64_t now = elapsed_ms();
    for (const LoadingSpan& span : script().loading) {
      if (now >= span.from_ms && (span.to_ms < 0 || now < span.to_ms)) return true;
    }
    return false;
  }

  void execute_script(int /*page_id*/, std::string_view code, std::string_view script_url,
                      int start_line) override {
    record("execute_java_script at=" + std::to_string(elapsed_ms()) + " line=" +
           std::to_string(start_line) + " url=" + escape(script_url) + " code=" + escape(code));
  }

  void close_page(int page_id) override { closing_.push_back(page_id); }

  // While hidden the page paints nothing (CEF: on_paint stops); console and scripts go on.
  void set_hidden(int /*page_id*/, bool hidden) override {
    record("was_hidden " + std::to_string(hidden ? 1 : 0));
    state().hidden = hidden;
  }

  void end_renderer(int /*page_id*/) override { record("end_renderer"); }

  EnginePump& pump(Clock::time_point /*now*/) override {
    ++pumps_;
    out_.clear();
    out_.closed = std::exchange(closing_, {});
    EngineState& s = state();
    if (s.closed || !out_.closed.empty() || s.renderer_ended) return out_;
    const int64_t now = elapsed_ms();
    const Script& sc = script();
    if (sc.renderer_end && sc.renderer_end->at_ms <= now) {
      record("renderer_ended");
      s.renderer_ended = true;
      out_.renderer_ends.push_back(
          {kPage, reason_of(sc.renderer_end->status), sc.renderer_end->text});
      return out_;
    }
    // One scripted paint a pump, as the real engines paint a view at most once a pump: the host
    // sees its writer's room between two paints even when several are due at once (a slow
    // start, a loaded machine). Paints due while hidden come once the browser is shown again.
    if (!s.hidden && s.next_paint < sc.paints.size() && sc.paints[s.next_paint].at_ms <= now) {
      paint(sc.paints[s.next_paint++]);
    }
    while (s.next_console < sc.console.size() && sc.console[s.next_console].at_ms <= now) {
      const ConsoleMessage& m = sc.console[s.next_console++];
      out_.console.push_back({kPage,
                              {static_cast<engine_common::ConsoleLevel>(m.level), m.text,
                               "http://test/source.js", 12}});
      record("console_sent " + std::to_string(s.next_console));
    }
    flood();
    return out_;
  }

  void frame_done(int /*page_id*/, std::unique_ptr<PageFrame> frame) override {
    static_cast<ScriptedFrame&>(*frame).back(pumps_, engine_common::shell::pumping());
  }

  void shutdown(std::chrono::milliseconds /*grace*/) override {
    out_.clear();  // frames never handed out are not loans
    state().engine_gone = true;
  }

 private:
  void paint(const Paint& p) {
    const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
    std::shared_ptr<const std::vector<unsigned char>> pixels;
    if (!p.null_buffer) {
      pixels = std::make_shared<const std::vector<unsigned char>>(make_pixels(p));
    }
    out_.frames.push_back(
        {kPage, std::make_unique<ScriptedFrame>(std::move(pixels), p.width, p.height,
                                                !script().no_lending, size, pumps_)});
    record("painted " + size);
  }

  void flood() {
    const Script& s = script();
    EngineState& st = state();
    if (st.hidden || !out_.frames.empty()) return;
    if (s.flood_count < 0 || (s.flood_count > 0 && st.flood_painted >= s.flood_count)) return;
    if (!flood_pixels_) {
      Paint p;
      p.width = s.flood_width;
      p.height = s.flood_height;
      p.pattern = true;
      flood_pixels_ = std::make_shared<const std::vector<unsigned char>>(make_pixels(p));
    }
    ++st.flood_painted;
    out_.frames.push_back(
        {kPage, std::make_unique<ScriptedFrame>(flood_pixels_, s.flood_width, s.flood_height,
                                                !s.no_lending, std::string(), pumps_)});
  }

  EnginePump out_;
  std::vector<int> closing_;
  int64_t pumps_ = 0;
  std::shared_ptr<const std::vector<unsigned char>> flood_pixels_;
};

base::Result<std::unique_ptr<EngineFacade>> start(const cef_main_args_t* /*args*/,
                                                  const engine_common::EngineSettings& settings,
                                                  cef_app_t* app) {
  state().profile = settings.profile_dir;
  make_profile(settings.profile_dir);
  call_hook(app, std::string());
  if (script().initialize_result == 0) {
    return base::Status::failure("the test engine's script says initialize 0");
  }
  return std::unique_ptr<EngineFacade>(std::make_unique<ScriptedFacade>());
}

}  // namespace
}  // namespace qv::test_engine

const qv::engine_common::EngineProfile& qv::engine_common::engine_profile() {
  static const EngineProfile profile{.api_hash = "0000000000000000000000000000000000000000",
                                     .commit = "0000000000000000000000000000000000000000",
                                     .start = &qv::test_engine::start,
                                     .restartable = true};
  return profile;
}
