#include "host/main_loop.h"

#include <deque>
#include <optional>
#include <thread>

#include "capi/ref_counting.h"
#include "control/run_command.h"
#include "embedder/engine_api.h"
#include "host/profile_dir.h"

namespace qv::host {
namespace {

constexpr int kShutdownPumps = 50;
constexpr int kLinesPerPass = 1024;
constexpr std::chrono::milliseconds kShutdownPumpPause{5};

// Hides or shows the browser through its host; false when it has no host to do it with.
bool set_hidden(cef_browser_t* browser, bool hidden) {
  cef_browser_host_t* host = browser->get_host != nullptr ? browser->get_host(browser) : nullptr;
  if (host == nullptr) return false;
  const bool done = host->was_hidden != nullptr;
  if (done) host->was_hidden(host, hidden ? 1 : 0);
  capi::release(host);
  return done;
}

}  // namespace

void give_back_finished_loans(embedder::FrameWriter& writer) {
  for (embedder::FrameWriter::GiveBack& give_back : writer.take_finished_loans()) give_back();
}

LoopEnd run_main_loop(const embedder::EngineApi& api, cef_browser_t* browser,
                      control::CommandReceiver& commands, embedder::FrameWriter& writer,
                      const embedder::RendererEnd& renderer, const LoopTiming& timing) {
  std::deque<std::string> pending;
  std::optional<std::chrono::steady_clock::time_point> input_ended_at;
  bool hidden = false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto pass_start = std::chrono::steady_clock::now();
    if (timing.stop_requested != nullptr && timing.stop_requested()) return LoopEnd::stopped;
    give_back_finished_loans(writer);
    // Back-pressure: while both record slots wait for a slow parent, the browser is hidden, which
    // stops its paints, and the engine is pumped on for console lines and commands. An engine
    // that cannot hide its browser is not pumped until a slot is free.
    const bool room = writer.has_room();
    if (room == hidden && set_hidden(browser, !room)) hidden = !room;
    if (room || hidden) api.do_message_loop_work();
    // A page without its renderer runs no command and paints nothing again.
    if (renderer.ended()) return LoopEnd::renderer_ended;

    // Every line waiting is taken, up to a bound that keeps a pass short, so that a backlog of
    // commands runs in a few passes (it used to take a pass a line: 20,000 lines held the end of
    // the host for 40 s) while frames and console lines keep moving between them.
    bool input_over = input_ended_at.has_value();
    for (int taken = 0; !input_over && taken < kLinesPerPass; ++taken) {
      control::ReceiveResult received = commands.try_receive();
      if (received.status == control::ReceiveStatus::disconnected) {
        input_over = true;
        input_ended_at = std::chrono::steady_clock::now();
        break;
      }
      if (received.status != control::ReceiveStatus::line) break;
      pending.push_back(std::move(received.line));
    }

    // Exactly the limit still counts as within it.
    const auto now = std::chrono::steady_clock::now();
    const bool held = !pending.empty() && browser->is_loading(browser) != 0 &&
                      now - start <= timing.load_hold_limit &&
                      (!input_ended_at || now - *input_ended_at <= timing.end_hold_limit);
    if (!held) {
      while (!pending.empty()) {
        control::run_command(api, browser, pending.front());
        pending.pop_front();
      }
    }
    // Lines read before the input ended still run: while the page loads they wait for it, as
    // any line does (at most until the hold's limit), and the loop ends once they have run.
    if (input_over && pending.empty()) return LoopEnd::input_closed;

    if (!writer.is_open()) return LoopEnd::output_closed;
    // The pause ends 2 ms after the pass began: an idle pass still sleeps its 2 ms and passes
    // stay at most 500 a second, but a pass that spent that long in the engine does not wait
    // another 2 ms on top.
    std::this_thread::sleep_until(pass_start + timing.pass_pause);
  }
}

void shut_down(const embedder::EngineApi& api, cef_browser_t* browser,
               const std::string& profile_dir) {
  if (cef_browser_host_t* host = browser->get_host(browser)) {
    host->close_browser(host, 1);
    capi::release(host);
  }
  for (int i = 0; i < kShutdownPumps; ++i) {
    api.do_message_loop_work();
    std::this_thread::sleep_for(kShutdownPumpPause);
  }
  api.shutdown();
  remove_profile_dir(profile_dir);
}

}  // namespace qv::host
