// How the engine reads the browser settings' windowless_frame_rate: at most 60 frames per
// second, and 30 when the value is not positive. One rule for the host (which tells an OGraf
// graphic the rate it is really rendered at) and for every engine library (which paints no
// faster). Pure; any thread.
#pragma once

namespace qv::capi {

constexpr int windowless_frame_rate_in_use(int requested) {
  if (requested <= 0) return 30;
  return requested > 60 ? 60 : requested;
}

}  // namespace qv::capi
