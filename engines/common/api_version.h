// The API version an embedder pins with its first cef_api_hash call, and the hashes an engine
// library answers with. One per engine library, used by its exported functions on the thread
// that initialises the engine.
#pragma once

namespace qv::engine_common {

class ApiVersion {
 public:
  // cef_api_hash: the first call pins `version`, and a later call with another version gets
  // null. Entries 0 and 1 (the platform and universal API hashes) answer `api_hash`, entry 2
  // (the commit) `commit`, any other null.
  const char* hash(int version, int entry, const char* api_hash, const char* commit);
  // The pinned version, or -1 before the first call.
  int version() const { return version_; }

 private:
  int version_ = -1;
};

}  // namespace qv::engine_common
