// Reference counting for the engine API objects: the engine's own objects (one allocation, the
// API structure first, then an atomic count starting at 1) and the embedder's objects it holds.
// Any thread may add or drop a reference; the count is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/cef_capi.h"

namespace qv::chromium {

inline cef_base_ref_counted_t* base_of(void* object) {
  return static_cast<cef_base_ref_counted_t*>(object);
}

// For the embedder's objects (and ours): null-safe add_ref and release.
inline void add_ref(void* object) {
  if (auto* base = base_of(object); base != nullptr && base->add_ref != nullptr)
    base->add_ref(base);
}
inline void release(void* object) {
  if (auto* base = base_of(object); base != nullptr && base->release != nullptr)
    base->release(base);
}

// T is a struct whose first member `api` is an engine structure (itself starting with the
// base) and which has a member `std::atomic<uint64_t> refs{1}`.
template <typename T>
struct Counted {
  static T* self(cef_base_ref_counted_t* base) { return reinterpret_cast<T*>(base); }
  static void add_ref(cef_base_ref_counted_t* base) { self(base)->refs.fetch_add(1); }
  static int release(cef_base_ref_counted_t* base) {
    T* object = self(base);
    if (object->refs.fetch_sub(1) == 1) {
      delete object;
      return 1;
    }
    return 0;
  }
  static int has_one_ref(cef_base_ref_counted_t* base) { return self(base)->refs.load() == 1; }
  static int has_at_least_one_ref(cef_base_ref_counted_t* base) {
    return self(base)->refs.load() != 0;
  }
  static void init(cef_base_ref_counted_t& base, size_t size) {
    base.size = size;
    base.add_ref = &Counted::add_ref;
    base.release = &Counted::release;
    base.has_one_ref = &Counted::has_one_ref;
    base.has_at_least_one_ref = &Counted::has_at_least_one_ref;
  }
};

}  // namespace qv::chromium
