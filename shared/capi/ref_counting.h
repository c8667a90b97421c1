// Reference counting for the program's own engine objects, and reference helpers for any engine
// object. An object type T is one allocation whose first member `cef` is the engine structure
// (so the engine's `self` pointer is the object's address) and which has a member
// `std::atomic<uint64_t> ref_count` starting at 1 and a static `destroy(T*)`. Counts change only
// by sequentially consistent atomic operations, so references may move between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "capi/cef_capi.h"

namespace qv::capi {

template <typename T>
struct RefCounting {
  static T* object(cef_base_ref_counted_t* base) { return reinterpret_cast<T*>(base); }

  static void add_ref(cef_base_ref_counted_t* base) { object(base)->ref_count.fetch_add(1); }

  static int release(cef_base_ref_counted_t* base) {
    T* self = object(base);
    if (self->ref_count.fetch_sub(1) == 1) {
      T::destroy(self);
      return 1;
    }
    return 0;
  }

  static int has_one_ref(cef_base_ref_counted_t* base) {
    return object(base)->ref_count.load() == 1 ? 1 : 0;
  }

  static int has_at_least_one_ref(cef_base_ref_counted_t* base) {
    return object(base)->ref_count.load() != 0 ? 1 : 0;
  }

  // Fills the counting slots of a fresh object's table; `size` is the engine structure's size.
  static void install(cef_base_ref_counted_t& base, size_t size) {
    static_assert(std::is_standard_layout_v<T>, "the engine structure must sit at offset 0");
    base.size = size;
    base.add_ref = &add_ref;
    base.release = &release;
    base.has_one_ref = &has_one_ref;
    base.has_at_least_one_ref = &has_at_least_one_ref;
  }
};

// Adds one reference to any engine object (one whose first member is the counting base).
template <typename Cef>
Cef* add_ref(Cef* object) {
  if (object != nullptr) {
    auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
    base->add_ref(base);
  }
  return object;
}

// Drops one reference; null is skipped. Returns the engine's answer (1 when it freed the object).
template <typename Cef>
int release(Cef* object) {
  if (object == nullptr) return 0;
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
  return base->release(base);
}

}  // namespace qv::capi
