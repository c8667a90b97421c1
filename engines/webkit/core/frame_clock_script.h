// The user script that gives a page's requestAnimationFrame callbacks the time of the frame they
// draw. WebKit hands a callback the moment its main thread happened to start the page's update,
// a few milliseconds after the frame began and never the same few twice, so an animation driven
// by it judders. The engine begins its frames on a fixed grid of the rate (common/frame_grid.h),
// and an update starts at its frame's grid point or a little after: the script finds the grid
// from the earliest starts it sees and gives each callback the grid point that ends its frame's
// period instead, so the time steps by whole periods. (WebKit's compositor shows the animations
// it runs itself, CSS transforms and opacity, at the end of the period it composites in
// (child_hook/compositor_timing.cpp); while those run, what the page draws reaches the frame
// after, one period behind them.) Injected at document start in every frame, before the page's
// own scripts. The program is frame_clock.js, a function of the period embedded at configure
// time; this calls it with the period. Pure; any thread.
#pragma once

#include <string>

namespace qv::webkit {

// JavaScript source for frames begun at `rate` frames per second (as the engine reads
// windowless_frame_rate).
std::string frame_clock_script(int rate);

}  // namespace qv::webkit
