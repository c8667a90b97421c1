#include "engine/engine_api.h"

namespace qv::engine {
namespace {

// Written once before any thread exists, read-only afterwards.
EngineApi& table() {
  static EngineApi api;
  return api;
}

}  // namespace

void install_engine_api(const EngineApi& api) {
  table() = api;
}

const EngineApi& engine_api() {
  return table();
}

}  // namespace qv::engine
