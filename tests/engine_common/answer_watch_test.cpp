// The watch on a renderer's answers, over a simulated renderer that answers each question after
// a short delay, except while it is hung (its questions then wait and are answered together when
// the hang ends) or while it loses them (a navigation swapping renderers): said silent once,
// only after the oldest unanswered question has waited its patience, and answering again at the
// first answer after.
#include "common/answer_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::engine_common {
namespace {

using std::chrono::milliseconds;
using Clock = AnswerWatch::Clock;

struct Renderer {
  int hung_from_ms = -1;  // questions that arrive in [from, until) are answered at until
  int hung_until_ms = -1;
  int lost_from_ms = -1;  // questions asked in [from, until) are never answered
  int lost_until_ms = -1;
  int between_from_ms = -1;   // between two documents: questions asked in [from, until) are
  int between_until_ms = -1;  // held until the new one commits at until, and the engine holds
};

struct Change {
  int at_ms;
  bool answering;
  bool operator==(const Change&) const = default;
};

// Pumps every 100 ms for `run_ms`, as an engine does, and lists the changes handed out.
std::vector<Change> simulate(const Renderer& r, int run_ms) {
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  AnswerWatch watch;
  std::vector<int> answers_at;  // when each question's answer arrives
  std::vector<Change> changes;
  for (int t = 0; t <= run_ms; t += 100) {
    const Clock::time_point now = start + milliseconds(t);
    for (auto it = answers_at.begin(); it != answers_at.end();) {
      if (*it <= t) {
        watch.answered();
        it = answers_at.erase(it);
      } else {
        ++it;
      }
    }
    const bool between = t >= r.between_from_ms && t < r.between_until_ms;
    if (between) watch.hold(now);
    if (watch.ask_due(now)) {
      watch.asked(now);
      if (between) {
        answers_at.push_back(r.between_until_ms);
      } else if (t >= r.lost_from_ms && t < r.lost_until_ms) {
        // lost
      } else if (t >= r.hung_from_ms && t < r.hung_until_ms) {
        answers_at.push_back(r.hung_until_ms);
      } else {
        answers_at.push_back(t + 50);
      }
    }
    if (const std::optional<bool> change = watch.take_change(now)) changes.push_back({t, *change});
  }
  return changes;
}

TEST(AnswerWatch, SaysSilenceOnceAfterItsPatienceAndTheFirstAnswerAfter) {
  struct Case {
    std::string name;
    Renderer renderer;
    int run_ms;
    std::vector<Change> expected;
  };
  const std::vector<Case> cases = {
      {"always answers", {}, 30000, {}},
      {"a hang shorter than the patience",
       {.hung_from_ms = 2000, .hung_until_ms = 6500},
       20000,
       {}},
      // The first question of the hang is asked at 2 s: silent at 7 s, answering at 12 s.
      {"a hang of ten seconds",
       {.hung_from_ms = 2000, .hung_until_ms = 12000},
       20000,
       {{7000, false}, {12000, true}}},
      {"a hang that never ends",
       {.hung_from_ms = 2000, .hung_until_ms = 1 << 30},
       60000,
       {{7000, false}}},
      {"questions lost while later ones are answered",
       {.lost_from_ms = 2000, .lost_until_ms = 6000},
       20000,
       {}},
      {"lost questions, then a hang: the wait counts from the first lost one",
       {.hung_from_ms = 4000, .hung_until_ms = 15000, .lost_from_ms = 2000, .lost_until_ms = 4000},
       20000,
       {{7000, false}, {15000, true}}},
      {"a navigation waiting eight seconds for its server",
       {.between_from_ms = 2000, .between_until_ms = 10000},
       20000,
       {}},
      // The new document's script hangs from its commit on: judged from there.
      {"a navigation, then a hang in the new document",
       {.hung_from_ms = 10000,
        .hung_until_ms = 1 << 30,
        .between_from_ms = 2000,
        .between_until_ms = 10000},
       30000,
       {{15000, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simulate(c.renderer, c.run_ms), c.expected) << c.name;
  }
}

TEST(AnswerWatch, EachSilenceAndEachRecoveryIsToldInTurn) {
  AnswerWatch watch;
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  watch.asked(t0);
  EXPECT_EQ(watch.take_change(t0 + milliseconds(4999)), std::nullopt);
  EXPECT_EQ(watch.take_change(t0 + milliseconds(5000)), false);
  EXPECT_EQ(watch.take_change(t0 + milliseconds(9000)), std::nullopt) << "silence is told once";
  watch.answered();
  // Asked again at once, before the recovery is taken: it still answered.
  watch.asked(t0 + milliseconds(9100));
  EXPECT_EQ(watch.take_change(t0 + milliseconds(9100)), true);
  EXPECT_EQ(watch.take_change(t0 + milliseconds(9200)), std::nullopt);
  EXPECT_EQ(watch.take_change(t0 + milliseconds(14100)), false) << "a second silence is told too";
}

}  // namespace
}  // namespace qv::engine_common
