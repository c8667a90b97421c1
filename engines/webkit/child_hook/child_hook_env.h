// The environment contract between the engine and its child hook (child_hook.cpp): the engine
// sets kChildHookHostVariable to its own process id and preloads the hook into the processes
// WebKit starts, and tells it the frame rate in kChildHookFrameRateVariable. Constants only.
#pragma once

namespace qv::webkit {

inline constexpr const char* kChildHookHostVariable = "QV_WEBKIT_HOST_PID";
inline constexpr const char* kChildHookLibrary = "libqv-webkit-child-hook.so";
// The frame rate the engine begins the view's frames at, for the compositor's clock
// (compositor_timing.cpp); set before WebKit starts the view's web process.
inline constexpr const char* kChildHookFrameRateVariable = "QV_WEBKIT_FRAME_RATE";
// How long after the grid point of its period the page's frame work starts at the earliest: the
// hook never wakes the page's main thread for a frame in a period's first this many ms
// (compositor_timing.cpp), which is how the frame clock script finds the grid
// (core/frame_clock.js).
inline constexpr int kFrameWorkStartMs = 6;
// The host variable's value inside WebKit's sandbox, set by the hook in bubblewrap.
inline constexpr const char* kChildHookSandboxed = "sandboxed";

}  // namespace qv::webkit
