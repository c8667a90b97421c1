/*
 * Hands out the embedded script by pointer, without copying it.
 */
#include "core/keyframe_easing_script.h"

#include "core/keyframe_easing_text.h"

namespace qv::webkit {

const char* keyframe_easing_script() {
  return kKeyframeEasingText;
}

}  // namespace qv::webkit
