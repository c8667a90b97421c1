// The user script that hands WebKit's compositor the timing function of every CSS keyframe
// animation (keyframe_easing.js, embedded at configure time): injected at document start in
// every frame. Constant text; any thread.
#pragma once

namespace qv::webkit {

// JavaScript source.
const char* keyframe_easing_script();

}  // namespace qv::webkit
