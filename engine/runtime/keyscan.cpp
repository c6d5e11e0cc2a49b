// keyscan: the branch-free full scans for the smallest negative key (see
// keyscan.h).
//
// Product keys: a block's smallest key is taken on two-wide lanes, where a key
// replaces the lane's value only when it is below it (the rule of the plain
// loop, so a NaN key never enters); a block whose smallest key is below the
// running minimum holds the new minimum at the first of its entries with that
// key, which is the entry the plain loop ends on.
//
// Ratio keys: the test that lets an entry in (values[i] < 0 or !(w[i] > 0))
// needs no division, so a block first becomes a 64-bit mask of its entries
// that pass it, and only the set bits are visited, in index order, with the
// division and the comparison of the plain loop.
#include "runtime/keyscan.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kBlock = 64;

// The smallest of best and the keys values[i] * w[i], i in [b, t), each key
// replacing the running value only when it is below it.
inline double block_min_product(const double *values, const double *w, int b, int t, double best) {
  int i = b;
  double m = best;
#if defined(__SSE2__)
  __m128d m0 = _mm_set1_pd(best);
  __m128d m1 = m0;
  for (; i + 4 <= t; i += 4) {
    const __m128d k0 = _mm_mul_pd(_mm_loadu_pd(values + i), _mm_loadu_pd(w + i));
    const __m128d k1 = _mm_mul_pd(_mm_loadu_pd(values + i + 2), _mm_loadu_pd(w + i + 2));
    // min_pd(k, m) is k < m ? k : m lane by lane.
    m0 = _mm_min_pd(k0, m0);
    m1 = _mm_min_pd(k1, m1);
  }
  m0 = _mm_min_pd(m1, m0);
  const double lo = _mm_cvtsd_f64(m0);
  const double hi = _mm_cvtsd_f64(_mm_unpackhi_pd(m0, m0));
  m = hi < lo ? hi : lo;
#else
  double m1 = best, m2 = best, m3 = best;
  for (; i + 4 <= t; i += 4) {
    const double k0 = values[i] * w[i];
    const double k1 = values[i + 1] * w[i + 1];
    const double k2 = values[i + 2] * w[i + 2];
    const double k3 = values[i + 3] * w[i + 3];
    m = k0 < m ? k0 : m;
    m1 = k1 < m1 ? k1 : m1;
    m2 = k2 < m2 ? k2 : m2;
    m3 = k3 < m3 ? k3 : m3;
  }
  m = m1 < m ? m1 : m;
  m = m2 < m ? m2 : m;
  m = m3 < m ? m3 : m;
#endif
  for (; i < t; ++i) {
    const double k = values[i] * w[i];
    m = k < m ? k : m;
  }
  return m;
}

// Whether entry i passes the test of the ratio scan, as 0 or 1.
inline unsigned ratio_candidate(const double *values, const double *w, int i) {
  return static_cast<unsigned>(values[i] < 0.0) | static_cast<unsigned>(!(w[i] > 0.0));
}

// Bit k set for each entry i + k, k in [0, 8), that passes the test.
inline unsigned ratio_group(const double *values, const double *w, int i) {
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  unsigned group = 0;
  for (int k = 0; k < 8; k += 2) {
    // cmplt is false and cmpngt true on a NaN, as < and !(>) are.
    const __m128d in = _mm_or_pd(_mm_cmplt_pd(_mm_loadu_pd(values + i + k), zero),
                                 _mm_cmpngt_pd(_mm_loadu_pd(w + i + k), zero));
    group |= static_cast<unsigned>(_mm_movemask_pd(in)) << k;
  }
  return group;
#else
  unsigned group = 0;
  for (int k = 0; k < 8; ++k) group |= ratio_candidate(values, w, i + k) << k;
  return group;
#endif
}

// Bit i - b set for each i in [b, t) that passes the test.
inline uint64_t ratio_candidates(const double *values, const double *w, int b, int t) {
  uint64_t bits = 0;
  if (t - b == kBlock) {
    // Each group enters at the top; after the eighth the first sits at bits 0..7.
    for (int i = b; i < t; i += 8) bits = (bits >> 8) | static_cast<uint64_t>(ratio_group(values, w, i)) << 56;
    return bits;
  }
  int i = b;
  for (; i + 8 <= t; i += 8) bits |= static_cast<uint64_t>(ratio_group(values, w, i)) << (i - b);
  for (; i < t; ++i) bits |= static_cast<uint64_t>(ratio_candidate(values, w, i)) << (i - b);
  return bits;
}

}  // namespace

int util_scan_min_product(const double *values, const double *w, int n) {
  double best = 0.0;
  int result = -1;
  for (int b = 0, t = 0; b < n; b = t) {
    t = n - b < kBlock ? n : b + kBlock;
    const double m = block_min_product(values, w, b, t, best);
    if (m < best) {
      // m is the key of an entry of the block: the first such entry.
      int i = b;
      while (i + 1 < t && !(values[i] * w[i] == m)) ++i;
      best = m;
      result = i;
    }
  }
  return result;
}

int util_scan_min_ratio(const double *values, const double *r, const double *w, int n) {
  double best = 0.0;
  int result = -1;
  for (int b = 0, t = 0; b < n; b = t) {
    t = n - b < kBlock ? n : b + kBlock;
    for (uint64_t bits = ratio_candidates(values, w, b, t); bits != 0; bits &= bits - 1) {
      const int i = b + std::countr_zero(bits);
      const double key = values[i] / r[i] * w[i];
      if (key < best) {
        best = key;
        result = i;
      }
    }
  }
  return result;
}
