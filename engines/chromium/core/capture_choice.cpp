#include "core/capture_choice.h"

namespace qv::chromium {

bool CaptureChoice::on_screenshot(bool changed, Clock::time_point now) {
  if (state_ == State::kConfirming) {
    // The page changed while the screencast started: that picture goes out, and it moves on.
    state_ = changed ? State::kScreenshots : State::kWatching;
    unchanged_ = 0;
    if (changed) last_out_screencast_ = false;
    return changed;
  }
  if (state_ != State::kScreenshots) return false;
  if (changed) {
    unchanged_ = 0;
    last_out_screencast_ = false;
    return true;
  }
  if (++unchanged_ >= kUnchangedBeforeWatching) {
    state_ = State::kStartingScreencast;
    since_ = now;
  }
  return false;
}

void CaptureChoice::on_answer(bool damaged, Clock::time_point now) {
  // Starting a screencast damages the frame it first captures; only the frames after its first
  // one say whether the page changed.
  if (state_ != State::kWatching || !damaged) return;
  state_ = State::kAwaitingScreencast;
  since_ = now;
}

bool CaptureChoice::on_screencast_frame(bool changed) {
  switch (state_) {
    case State::kScreenshots:
      return false;  // sent before the screencast stopped
    case State::kStartingScreencast:
      state_ = State::kConfirming;
      return false;  // the picture the page stands on, in the screencast's bytes
    case State::kConfirming:
      return false;  // judged by the screenshot that confirms
    case State::kWatching:
    case State::kAwaitingScreencast:
      if (!changed) {
        state_ = State::kWatching;
        return false;
      }
      // Possibly before the answer to the frame it shows has been taken in.
      state_ = State::kScreenshots;
      unchanged_ = 0;
      last_out_screencast_ = true;
      return true;
  }
  return false;
}

void CaptureChoice::on_time(Clock::time_point now) {
  if ((state_ == State::kAwaitingScreencast || state_ == State::kStartingScreencast) &&
      now - since_ >= kScreencastWait) {
    state_ = State::kScreenshots;
    unchanged_ = 0;
  }
}

}  // namespace qv::chromium
