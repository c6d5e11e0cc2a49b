// waitword: waiting on a memory word without burning a processor.
//
// A waiter reads the word a short while with the processor's pause hint (the
// awaited change normally comes within microseconds) and then blocks on the
// word itself (std::atomic_ref wait: a futex wait on Linux) until a writer
// wakes it.  A writer that may have waiters stores its new value and then
// calls rt_word_wake_one or rt_word_wake_all on the word; when nobody waits, a
// wake costs one load.  A writer that changes the word without waking leaves
// its blocked waiters asleep: every store that a waiter may wait for must wake.
//
// The word lock: 0 free, 1 held.  A taker tries a compare-and-exchange from 0
// to 1 a bounded number of times, pause-spaced, and then blocks on the word
// while it reads 1; every release stores 0 and wakes one blocked taker, which
// then competes for the word again (no order among the takers).
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

constexpr int kRtWordSpins = 256;   // pause-spaced reads before a waiter blocks

inline void rt_cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits while *word == seen: `spins` pause-spaced reads, then blocks.  Returns
// the first other value read (acquire).  `blocks` (when given) is raised by 1
// just before the waiter first blocks.
template <class T>
T rt_word_wait_change(T *word, T seen, int spins, std::atomic<int64_t> *blocks = nullptr) {
  std::atomic_ref<T> w(*word);
  T v = w.load(std::memory_order_acquire);
  for (int i = 0; v == seen && i < spins; ++i) {
    rt_cpu_pause();
    v = w.load(std::memory_order_acquire);
  }
  if (v == seen && blocks) blocks->fetch_add(1, std::memory_order_relaxed);
  while (v == seen) {
    w.wait(seen, std::memory_order_acquire);
    v = w.load(std::memory_order_acquire);
  }
  return v;
}

// Waits until *word is nonzero; returns the value read.
template <class T>
T rt_word_wait_nonzero(T *word, int spins, std::atomic<int64_t> *blocks = nullptr) {
  return rt_word_wait_change(word, T{0}, spins, blocks);
}

// Wakes the threads blocked on the word (after the store they wait for).
template <class T>
void rt_word_wake_all(T *word) {
  std::atomic_ref<T>(*word).notify_all();
}
template <class T>
void rt_word_wake_one(T *word) {
  std::atomic_ref<T>(*word).notify_one();
}

// Takes the word lock once, without waiting; true when taken.
inline bool rt_word_try_lock(int32_t *word) {
  int32_t expected = 0;
  return std::atomic_ref<int32_t>(*word).compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                                 std::memory_order_relaxed);
}

// Takes the word lock: `tries` pause-spaced tries, then blocks while the word
// is held.  `blocks` (when given) is raised by 1 just before each block.
inline void rt_word_lock(int32_t *word, int tries, std::atomic<int64_t> *blocks = nullptr) {
  std::atomic_ref<int32_t> w(*word);
  for (int t = 0;; ++t) {
    int32_t expected = 0;
    if (w.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    if (t < tries) {
      rt_cpu_pause();
    } else if (expected != 0) {
      if (blocks) blocks->fetch_add(1, std::memory_order_relaxed);
      w.wait(expected, std::memory_order_relaxed);
    }
  }
}

// Releases the word lock and wakes one blocked taker.
inline void rt_word_unlock(int32_t *word) {
  std::atomic_ref<int32_t> w(*word);
  w.store(0, std::memory_order_release);
  w.notify_one();
}
