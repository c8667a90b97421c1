/*
 * Numbers the loads, so late readyState answers can be told apart.
 */
#include "core/load_state.h"

namespace qv::webkit {

void LoadState::started() {
  loading_ = true;
  load_event_ = false;
  ++navigation_;
}

std::optional<uint64_t> LoadState::finished() {
  loading_ = false;
  if (load_event_) return std::nullopt;
  return navigation_;
}

void LoadState::answered(uint64_t navigation, bool complete) {
  // After a second started(), an answer asked for navigation 1 is dropped.
  if (complete && navigation == navigation_ && !loading_) load_event_ = true;
}

}  // namespace qv::webkit
