/*
 * Creates the shared state on first use; page lookups give null from the close request on, even
 * while the page still exists.
 */
#include "engine_state.h"

namespace qv::chromium {

EngineState& engine_state() {
  static EngineState state;
  return state;
}

PageTarget* page_of(const BrowserCore& core) {
  if (core.close_requested) return nullptr;
  auto& engine = engine_state().engine;
  return engine ? engine->page(core.page_id) : nullptr;
}

}  // namespace qv::chromium
