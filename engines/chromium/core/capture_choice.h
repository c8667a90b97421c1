// CaptureChoice: how each begun frame's picture is had. Chromium's screencast picks the
// compositor frames it captures by their damage: once it takes a region repainted frame after
// frame for an animation, it drops every frame whose damage differs (a CSS animation crossing
// into another part of the view, a second thing moving), for a quarter of a second at a time, so
// a page whose motion changes shape loses 7 to 13 frames in a row. A begun frame that asks for
// a screenshot always gets its own picture; but a screenshot is taken whether the page changed
// or not, which on a page standing still would cost a capture and an encoding every period for
// nothing. So:
//   - while the page moves, each begun frame asks for its screenshot;
//   - after two alike in a row the page stands still: the screencast is started, its first frame
//     (the picture the page stands on) kept as its reference, one more screenshot taken to make
//     sure the page did not change while the screencast started (else that change would never
//     be painted), and frames are begun without a screenshot, which costs nothing while nothing
//     changes;
//   - a frame that changes the page is captured by the screencast, whose sampler has had nothing
//     to lock onto; that picture goes out, the screencast stops, and screenshots take over again.
// The engine compares the bytes of pictures of the same source ("changed") and does the rest as
// told. Pure logic on given time points; used on the pumping thread.
#pragma once

#include <chrono>

namespace qv::chromium {

class CaptureChoice {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the screencast may take to send a frame it owes (a capture and an encoding of the
  // whole view) before the engine stops waiting for it and goes on with screenshots.
  static constexpr auto kScreencastWait = std::chrono::milliseconds(250);
  // Screenshots alike in a row before the page counts as standing still.
  static constexpr int kUnchangedBeforeWatching = 2;

  // Whether the next begun frame asks for a screenshot.
  bool screenshots() const { return state_ == State::kScreenshots || state_ == State::kConfirming; }
  // Whether a frame may be begun now: not while a changed frame's picture is owed.
  bool may_begin() const { return state_ != State::kAwaitingScreencast; }
  // Whether the screencast should be running.
  bool wants_screencast() const { return state_ != State::kScreenshots; }

  // A begun frame's screenshot, changed or alike the last one; whether it goes out.
  bool on_screenshot(bool changed, Clock::time_point now);
  // The answer to a frame begun without a screenshot: whether it changed the page.
  void on_answer(bool damaged, Clock::time_point now);
  // A screencast frame, changed or alike the screencast's last one; whether it goes out.
  bool on_screencast_frame(bool changed);
  // Gives up on a screencast frame that has not come in time.
  void on_time(Clock::time_point now);

  // Whether the last picture let out came from the screencast: the next screenshot may then show
  // the same picture in other bytes, and only its pixels can tell.
  bool last_out_was_screencast() const { return last_out_screencast_; }

 private:
  enum class State {
    kScreenshots,
    kStartingScreencast,
    kConfirming,  // the screencast's first frame is in: one screenshot says nothing changed
    kWatching,
    kAwaitingScreencast
  };

  State state_ = State::kScreenshots;
  int unchanged_ = 0;
  Clock::time_point since_{};
  bool last_out_screencast_ = false;
};

}  // namespace qv::chromium
