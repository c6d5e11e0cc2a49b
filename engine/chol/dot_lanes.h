// dot_lanes: dot products of the dense kernels on two-wide lanes.  Each dot
// product keeps four accumulators s0..s3 (the terms at positions 4t, 4t+1,
// 4t+2, 4t+3), held as two lanes p = (s0, s1) and q = (s2, s3), so that the
// several dot products of a tile share their loads while each one is summed
// exactly as the one-at-a-time loop sums it.  A lane operation is the same
// IEEE multiply or add as the scalar one, with SSE2 or without.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace chol_lanes
