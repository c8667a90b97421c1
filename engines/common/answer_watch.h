// AnswerWatch: whether a page's renderer still answers, judged from small questions the engine
// puts to the page's main thread (one a second) and the answers they get. A renderer caught in a
// script that never returns answers none of them; once the oldest question asked since the last
// answer has waited kPatience, the renderer has stopped answering, and the first answer after
// that says it answers again. Each change is handed out once. A question that is lost (a
// navigation swapping the renderer) costs nothing: any later answer counts. While the page is
// between two documents (a navigation waiting for its server, its old document still shown) the
// browser holds the questions until the new one commits: the engine holds the watch, and the
// patience counts from then. Pure logic on given time points; used on the pumping thread.
#pragma once

#include <chrono>
#include <optional>

namespace qv::engine_common {

class AnswerWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kAskEvery = std::chrono::seconds(1);
  static constexpr Clock::duration kPatience = std::chrono::seconds(5);

  // Whether to ask now; the engine then asks and calls asked().
  bool ask_due(Clock::time_point now) const {
    return !asked_once_ || now - last_asked_ >= kAskEvery;
  }

  void asked(Clock::time_point now) {
    asked_once_ = true;
    last_asked_ = now;
    if (!waiting_) waiting_since_ = now;
    waiting_ = true;
  }

  // The page is between two documents at `now`: an unanswered question has waited from now on.
  void hold(Clock::time_point now) {
    if (waiting_) waiting_since_ = now;
  }

  // An answer to any question asked so far.
  void answered() {
    waiting_ = false;
    answered_ = true;
  }

  // false: the renderer has stopped answering; true: it answers again. Each once, in turn.
  std::optional<bool> take_change(Clock::time_point now) {
    if (answering_) {
      if (!waiting_ || now - waiting_since_ < kPatience) return std::nullopt;
      answering_ = false;
      answered_ = false;
      return false;
    }
    if (!answered_) return std::nullopt;
    answering_ = true;
    return true;
  }

 private:
  bool asked_once_ = false;
  Clock::time_point last_asked_;
  bool waiting_ = false;  // a question is unanswered, the first of them asked at waiting_since_
  Clock::time_point waiting_since_;
  bool answering_ = true;  // as last handed out
  bool answered_ = false;  // an answer came since the renderer was found silent
};

// A change of one page's renderer, as a pump hands it out.
struct PageAnswering {
  int page_id = 0;
  bool answering = false;  // false: the renderer stopped answering; true: it answers again
};

}  // namespace qv::engine_common
