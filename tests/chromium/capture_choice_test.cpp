// How each begun frame's picture is had: screenshots while the page changes, the screencast
// watching while it stands still, and the way back; played as sequences of what the browser
// answers, each step with what the engine must then do.
#include "core/capture_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::chromium {
namespace {

using namespace std::chrono_literals;
using Clock = CaptureChoice::Clock;

enum class Event { kShot, kSameShot, kAnswer, kDamagedAnswer, kCast, kSameCast, kWait };

struct Step {
  Event event;
  bool goes_out;          // whether the picture is let out (pictures only)
  bool screenshots;       // then: whether the next frame asks for a screenshot
  bool may_begin;         // then: whether a frame may be begun
  bool wants_screencast;  // then: whether the screencast should run
};

struct Sequence {
  const char* what;
  std::vector<Step> steps;
};

void play(const Sequence& sequence) {
  CaptureChoice choice;
  Clock::time_point now{};
  for (size_t i = 0; i < sequence.steps.size(); ++i) {
    const Step& step = sequence.steps[i];
    now += 20ms;
    bool out = false;
    switch (step.event) {
      case Event::kShot:
        out = choice.on_screenshot(true, now);
        break;
      case Event::kSameShot:
        out = choice.on_screenshot(false, now);
        break;
      case Event::kAnswer:
        choice.on_answer(false, now);
        break;
      case Event::kDamagedAnswer:
        choice.on_answer(true, now);
        break;
      case Event::kCast:
        out = choice.on_screencast_frame(true);
        break;
      case Event::kSameCast:
        out = choice.on_screencast_frame(false);
        break;
      case Event::kWait:
        now += CaptureChoice::kScreencastWait;
        choice.on_time(now);
        break;
    }
    const std::string where = std::string(sequence.what) + ", step " + std::to_string(i);
    EXPECT_EQ(out, step.goes_out) << where;
    EXPECT_EQ(choice.screenshots(), step.screenshots) << where;
    EXPECT_EQ(choice.may_begin(), step.may_begin) << where;
    EXPECT_EQ(choice.wants_screencast(), step.wants_screencast) << where;
  }
}

TEST(CaptureChoice, SequencesOfAnswers) {
  using E = Event;
  const Sequence sequences[] = {
      {"a moving page has a screenshot of every frame, the screencast never starts",
       {{E::kShot, true, true, true, false},
        {E::kShot, true, true, true, false},
        {E::kSameShot, false, true, true, false},
        {E::kShot, true, true, true, false},
        {E::kSameShot, false, true, true, false},
        {E::kShot, true, true, true, false}}},
      {"two alike in a row: watched, and the screencast's first frame is not painted again",
       {{E::kShot, true, true, true, false},
        {E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        // The frame that first captures damages: no change of the page.
        {E::kDamagedAnswer, false, false, true, true},
        {E::kCast, false, true, true, true},  // one screenshot confirms
        {E::kSameShot, false, false, true, true},
        {E::kAnswer, false, false, true, true},
        {E::kAnswer, false, false, true, true}}},
      {"a change while watched: its screencast picture goes out, then screenshots again",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kSameCast, false, true, true, true},  // one screenshot confirms
        {E::kSameShot, false, false, true, true},
        {E::kDamagedAnswer, false, false, false, true},
        {E::kCast, true, true, true, false},
        {E::kShot, true, true, true, false}}},
      {"the screencast's picture before the answer to its frame is taken in",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kCast, false, true, true, true},  // one screenshot confirms
        {E::kSameShot, false, false, true, true},
        {E::kCast, true, true, true, false},
        {E::kDamagedAnswer, false, true, true, false}}},
      {"damage that changes no pixel: watched on",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kCast, false, true, true, true},  // one screenshot confirms
        {E::kSameShot, false, false, true, true},
        {E::kDamagedAnswer, false, false, false, true},
        {E::kSameCast, false, false, true, true}}},
      {"a screencast frame that never comes: screenshots after the wait",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kCast, false, true, true, true},  // one screenshot confirms
        {E::kSameShot, false, false, true, true},
        {E::kDamagedAnswer, false, false, false, true},
        {E::kWait, false, true, true, false},
        {E::kShot, true, true, true, false}}},
      {"a screencast that never starts: screenshots after the wait",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kWait, false, true, true, false}}},
      {"a change while the screencast starts: the confirming screenshot paints it",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kCast, false, true, true, true},
        {E::kShot, true, true, true, false},
        {E::kSameShot, false, true, true, false}}},
      {"a screencast frame sent before it stopped is not the page's",
       {{E::kSameShot, false, true, true, false},
        {E::kSameShot, false, false, true, true},
        {E::kCast, false, true, true, true},  // one screenshot confirms
        {E::kSameShot, false, false, true, true},
        {E::kCast, true, true, true, false},
        {E::kCast, false, true, true, false}}},
  };
  for (const Sequence& sequence : sequences) play(sequence);
}

// After a screencast picture the next screenshot shows the page in other bytes: only its pixels
// can say whether it is new.
TEST(CaptureChoice, TheScreenshotAfterAScreencastPictureIsHeldAgainstIt) {
  CaptureChoice choice;
  const Clock::time_point now{};
  choice.on_screenshot(false, now);
  choice.on_screenshot(false, now);
  choice.on_screencast_frame(true);
  EXPECT_FALSE(choice.last_out_was_screencast()) << "the screencast's first frame is not let out";
  choice.on_screenshot(false, now);  // nothing changed while it started
  choice.on_answer(true, now);
  ASSERT_TRUE(choice.on_screencast_frame(true));
  EXPECT_TRUE(choice.last_out_was_screencast());
  ASSERT_TRUE(choice.on_screenshot(true, now));
  EXPECT_FALSE(choice.last_out_was_screencast());
}

}  // namespace
}  // namespace qv::chromium
