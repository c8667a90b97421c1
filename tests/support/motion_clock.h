// What a frame of the motion page (tests/fixtures/pages/motion.html) says about the moment of
// the page it shows: the page writes its clocks into pixels and moves two bars, so a frame tells
// its own time whatever the machine's load did to the moment it arrived. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::support {

struct MotionReading {
  double frame_ms = 0;       // the time the page's last animation-frame callback was given
  int64_t callbacks = 0;     // how many animation-frame callbacks the page has run
  double play_ms = 0;        // the page's time when `play` ran; 0 before it
  double take_start_ms = 0;  // the frame time of the first callback after `play`; 0 before it
  // How far each bar is from its start, in pixels (the centre of its coverage); none when the
  // bar is not in its row.
  std::optional<double> slide_px;
  std::optional<double> take_px;
};

// Reads a frame of premultiplied BGRA pixels, rows of width*4 bytes; none when the frame is
// too small to hold the page's marks.
std::optional<MotionReading> read_motion(const uint8_t* bgra, int width, int height);

// How much time of a bar's motion lies between two positions, in milliseconds, for a bar that
// crosses `travel_px` in a second; one that `wraps` round starts again at 0 after the far end, so
// a step backwards is a step across the wrap.
double bar_moved_ms(double from_px, double to_px, double travel_px, bool wraps);

// How a sequence of readings moved, in periods of `period_ms`: every step between consecutive
// frames, by the page's frame time and by the sliding bar (which crosses `travel_px` in a
// second, wrapping round; judged within a pixel where that is more than the tolerance).
struct MotionSteps {
  int64_t steps = 0;             // pairs of consecutive frames
  int64_t one_period = 0;        // ... whose frame time stepped one period (within tolerance)
  int64_t slide_one_period = 0;  // ... whose sliding bar moved one period's worth
  int64_t repeats = 0;           // ... where the later frame shows the same frame time
  int64_t double_steps = 0;      // ... where the frame time stepped two periods or more
  int64_t uneven = 0;            // ... a step that is no whole number of periods
};
MotionSteps measure_steps(const std::vector<MotionReading>& frames, double period_ms,
                          double travel_px, double tolerance_ms);

}  // namespace qv::support
