// dot_lanes: dot products of the dense kernels on two-wide lanes.  Each dot
// product keeps four accumulators s0..s3 (the terms at positions 4t, 4t+1,
// 4t+2, 4t+3), held as two lanes p = (s0, s1) and q = (s2, s3), so that the
// several dot products of a tile share their loads while each one is summed
// exactly as the one-at-a-time loop sums it.  A lane operation is the same
// IEEE multiply or add as the scalar one, with SSE2 or without.
//
// Where the processor has 256-bit registers (AVX), the wide forms below hold
// the four accumulators of a dot product in one register: the same multiplies
// and adds on the same terms in the same order, so they give the same bits as
// the two-lane forms, with half the instructions.  wide_lanes() says whether
// they are used; chol_set_wide_lanes switches them off (tests compare both).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CHOL_WIDE_LANES 1
#define CHOL_WIDE __attribute__((target("avx")))
// The wide helpers, always inlined into the wide kernels that call them.
#define CHOL_WIDE_INLINE __attribute__((target("avx"), always_inline))
// A wide kernel written once for both forms: every call in it inlined, the
// wide dot products included.
#define CHOL_WIDE_FLAT __attribute__((target("avx"), flatten))
#endif

namespace chol_lanes {

#if defined(__SSE2__)
using Lane = __m128d;
inline Lane lane_zero() { return _mm_setzero_pd(); }
inline Lane lane_load(const double *x) { return _mm_loadu_pd(x); }
inline Lane lane_mul(Lane a, Lane b) { return _mm_mul_pd(a, b); }
inline Lane lane_add(Lane a, Lane b) { return _mm_add_pd(a, b); }
inline double lane_lo(Lane a) { return _mm_cvtsd_f64(a); }
inline double lane_hi(Lane a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)); }
#else
struct Lane {
  double lo, hi;
};
inline Lane lane_zero() { return {0.0, 0.0}; }
inline Lane lane_load(const double *x) { return {x[0], x[1]}; }
inline Lane lane_mul(Lane a, Lane b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Lane lane_add(Lane a, Lane b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline double lane_lo(Lane a) { return a.lo; }
inline double lane_hi(Lane a) { return a.hi; }
#endif

struct DotAcc {
  Lane p = lane_zero(), q = lane_zero();
  // (s0 + s1) + (s2 + s3).
  double plain() const { return (lane_lo(p) + lane_hi(p)) + (lane_lo(q) + lane_hi(q)); }
  // The two-lane form: the even positions (s0 + s2) plus the odd ones (s1 + s3).
  double paired() const { return (lane_lo(p) + lane_lo(q)) + (lane_hi(p) + lane_hi(q)); }
};

// Positions l..l+3 of x against y.
inline void acc_step4(DotAcc &a, Lane x0, Lane x1, Lane y0, Lane y1) {
  a.p = lane_add(a.p, lane_mul(x0, y0));
  a.q = lane_add(a.q, lane_mul(x1, y1));
}

// The remainder (below four positions) as the vector kernels take it: a pair
// into s0, s1, then an odd last term into s2.
inline void acc_tail_pair(DotAcc &a, const double *x, const double *y, int32_t l, int32_t k) {
  if (l + 2 <= k) {
    a.p = lane_add(a.p, lane_mul(lane_load(x + l), lane_load(y + l)));
    l += 2;
  }
  if (l < k) {
#if defined(__SSE2__)
    a.q = _mm_add_sd(a.q, _mm_mul_sd(_mm_load_sd(x + l), _mm_load_sd(y + l)));
#else
    a.q.lo += x[l] * y[l];
#endif
  }
}

// The remainder as the own loops take it: every term into s0, in order; the
// value (s0 + s1) + (s2 + s3).
inline double finish_tail_s0(const DotAcc &a, const double *x, const double *y, int32_t l, int32_t k) {
  double s0 = lane_lo(a.p);
  for (; l < k; ++l) s0 += x[l] * y[l];
  return (s0 + lane_hi(a.p)) + (lane_lo(a.q) + lane_hi(a.q));
}

// The own loops' dot product over k positions.
inline double dot_s0(const double *x, const double *y, int32_t k) {
  DotAcc a;
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) acc_step4(a, lane_load(x + l), lane_load(x + l + 2), lane_load(y + l), lane_load(y + l + 2));
  return finish_tail_s0(a, x, y, l, k);
}

// The own loops' four dot products of rows x0, x1 against rows y0, y1:
// out = {x0·y0, x0·y1, x1·y0, x1·y1}.
inline void dot_s0_tile(const double *x0, const double *x1, const double *y0, const double *y1, int32_t k,
                        double out[4]) {
  DotAcc c00, c01, c10, c11;
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) {
    const Lane a0 = lane_load(x0 + l), a1 = lane_load(x0 + l + 2);
    const Lane b0 = lane_load(x1 + l), b1 = lane_load(x1 + l + 2);
    const Lane u0 = lane_load(y0 + l), u1 = lane_load(y0 + l + 2);
    const Lane w0 = lane_load(y1 + l), w1 = lane_load(y1 + l + 2);
    acc_step4(c00, a0, a1, u0, u1);
    acc_step4(c01, a0, a1, w0, w1);
    acc_step4(c10, b0, b1, u0, u1);
    acc_step4(c11, b0, b1, w0, w1);
  }
  out[0] = finish_tail_s0(c00, x0, y0, l, k);
  out[1] = finish_tail_s0(c01, x0, y1, l, k);
  out[2] = finish_tail_s0(c10, x1, y0, l, k);
  out[3] = finish_tail_s0(c11, x1, y1, l, k);
}

// Whether the wide forms run: the processor has them and they are not
// switched off.
bool wide_lanes();

#if defined(CHOL_WIDE_LANES)
// The four accumulators (s0, s1, s2, s3) of one dot product.
CHOL_WIDE_INLINE inline void wide_spill(__m256d a, double s[4]) { _mm256_storeu_pd(s, a); }

CHOL_WIDE_INLINE inline __m256d wide_step(__m256d a, const double *x, const double *y) {
  return _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x), _mm256_loadu_pd(y)));
}

// finish_tail_s0 on the wide accumulators.
CHOL_WIDE_INLINE inline double wide_finish_tail_s0(__m256d a, const double *x, const double *y, int32_t l,
                                                   int32_t k) {
  double s[4];
  wide_spill(a, s);
  double s0 = s[0];
  for (; l < k; ++l) s0 += x[l] * y[l];
  return (s0 + s[1]) + (s[2] + s[3]);
}

// dot_s0 in wide lanes.
CHOL_WIDE_INLINE inline double dot_s0_wide(const double *x, const double *y, int32_t k) {
  __m256d a = _mm256_setzero_pd();
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) a = wide_step(a, x + l, y + l);
  return wide_finish_tail_s0(a, x, y, l, k);
}

// The sums of the four dot products of rows x0, x1 against rows y0, y1 over
// the full steps of four positions: acc = {x0·y0, x0·y1, x1·y0, x1·y1}.
// Returns the first position not summed.
CHOL_WIDE_INLINE inline int32_t wide_tile_sums(const double *x0, const double *x1, const double *y0,
                                               const double *y1, int32_t k, __m256d acc[4]) {
  __m256d c00 = _mm256_setzero_pd(), c01 = c00, c10 = c00, c11 = c00;
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) {
    const __m256d a = _mm256_loadu_pd(x0 + l), b = _mm256_loadu_pd(x1 + l);
    const __m256d u = _mm256_loadu_pd(y0 + l), w = _mm256_loadu_pd(y1 + l);
    c00 = _mm256_add_pd(c00, _mm256_mul_pd(a, u));
    c01 = _mm256_add_pd(c01, _mm256_mul_pd(a, w));
    c10 = _mm256_add_pd(c10, _mm256_mul_pd(b, u));
    c11 = _mm256_add_pd(c11, _mm256_mul_pd(b, w));
  }
  acc[0] = c00;
  acc[1] = c01;
  acc[2] = c10;
  acc[3] = c11;
  return l;
}

// dot_s0_tile in wide lanes.
CHOL_WIDE_INLINE inline void dot_s0_tile_wide(const double *x0, const double *x1, const double *y0,
                                              const double *y1, int32_t k, double out[4]) {
  __m256d acc[4];
  const int32_t l = wide_tile_sums(x0, x1, y0, y1, k, acc);
  out[0] = wide_finish_tail_s0(acc[0], x0, y0, l, k);
  out[1] = wide_finish_tail_s0(acc[1], x0, y1, l, k);
  out[2] = wide_finish_tail_s0(acc[2], x1, y0, l, k);
  out[3] = wide_finish_tail_s0(acc[3], x1, y1, l, k);
}
#endif

// The own loops' dot products in the two-lane or the wide form, for kernels
// written once for both.
struct NarrowDots {
  static double dot(const double *x, const double *y, int32_t k) { return dot_s0(x, y, k); }
  static void tile(const double *x0, const double *x1, const double *y0, const double *y1, int32_t k,
                   double out[4]) {
    dot_s0_tile(x0, x1, y0, y1, k, out);
  }
};
#if defined(CHOL_WIDE_LANES)
struct WideDots {
  CHOL_WIDE static double dot(const double *x, const double *y, int32_t k) { return dot_s0_wide(x, y, k); }
  CHOL_WIDE static void tile(const double *x0, const double *x1, const double *y0, const double *y1, int32_t k,
                             double out[4]) {
    dot_s0_tile_wide(x0, x1, y0, y1, k, out);
  }
};
#endif

}  // namespace chol_lanes
