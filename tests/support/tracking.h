// An allocator that records every block it hands out (and may fail after a
// budget), put in front of an environment's own for the span of a test step:
// what a step allocates and does not free is left in `live`.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>

#include "runtime/env.h"
#include "runtime/mem.h"

namespace vtest {

struct TrackingAllocator {
  Allocator base;
  Allocator *inner;
  std::mutex mutex;
  std::set<void *> live;
  int budget = -1;  // allocations left before every further one fails; -1 unlimited

  explicit TrackingAllocator(Allocator *in) : inner(in) {
    base = Allocator{&base, alloc, calloc, aligned, realloc, release, {0}};
  }
  static TrackingAllocator *of(Allocator *a) { return reinterpret_cast<TrackingAllocator *>(a); }
  bool take() {
    std::lock_guard<std::mutex> g(mutex);
    if (budget == 0) return false;
    if (budget > 0) --budget;
    return true;
  }
  void *keep(void *p) {
    if (p) {
      std::lock_guard<std::mutex> g(mutex);
      live.insert(p);
    }
    return p;
  }
  static void *alloc(Allocator *a, size_t n) {
    auto *t = of(a);
    return t->take() ? t->keep(t->inner->alloc(t->inner->self, n)) : nullptr;
  }
  static void *calloc(Allocator *a, size_t c, size_t s) {
    auto *t = of(a);
    return t->take() ? t->keep(t->inner->calloc(t->inner->self, c, s)) : nullptr;
  }
  static void *aligned(Allocator *a, size_t al, size_t n) {
    auto *t = of(a);
    return t->take() ? t->keep(t->inner->aligned_alloc(t->inner->self, al, n)) : nullptr;
  }
  static void *realloc(Allocator *a, void *b, size_t n) {
    auto *t = of(a);
    if (!t->take()) return nullptr;
    void *q = t->inner->realloc(t->inner->self, b, n);
    if (q) {
      std::lock_guard<std::mutex> g(t->mutex);
      // Only a block handed out here stays tracked under its new address.
      if (t->live.erase(b)) t->live.insert(q);
    }
    return q;
  }
  static void release(Allocator *a, void *b) {
    auto *t = of(a);
    {
      std::lock_guard<std::mutex> g(t->mutex);
      t->live.erase(b);
    }
    t->inner->free(t->inner->self, b);
  }
  size_t outstanding() {
    std::lock_guard<std::mutex> g(mutex);
    return live.size();
  }
};

// Puts a tracking allocator in front of the environment's for its lifetime.
struct Tracked {
  Environment *env;
  Allocator *saved;
  TrackingAllocator tracker;
  explicit Tracked(Environment *e) : env(e), saved(e->allocator), tracker(e->allocator) {
    env->allocator = &tracker.base;
  }
  ~Tracked() { env->allocator = saved; }
};

}  // namespace vtest
