// atomic: single-field reads and writes of records that other threads read
// without a lock (the incumbent's objective, cutoff, limit and stamps).  Each
// access is one atomic operation on the field, so a lock-free reader never sees
// a torn or half-written value; ordering beyond the field is given by the
// record's lock where it matters.
#pragma once

#include <atomic>

template <typename T>
inline T mip_atomic_load(const T &field) {
  return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_acquire);
}

template <typename T>
inline void mip_atomic_store(T &field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// The field's value before adding one, in one atomic step: counters that
// several threads draw numbers from (each number handed out once).
template <typename T>
inline T mip_atomic_next(T &field) {
  return std::atomic_ref<T>(field).fetch_add(T{1}, std::memory_order_relaxed);
}
