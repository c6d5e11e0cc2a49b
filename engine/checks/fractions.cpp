// fractions: the model check of rows whose fractional coefficients are
// all simple fractions, so that one small factor would make them integral.
//
// Each coefficient of a row (over the columns that are not fixed) with integer
// part w < 1000 is matched against fractions p/q: first the denominators 3 to
// 79 of a list of primes and 1 (the numerator found by bisection), then, when
// none is within 1e-10, the composite denominators of a second list with the
// numerators of the first.  A match gives the coefficient as N/q with
// N = q w + p.  The row's scaling factor is built from least common multiples
// of the numerators and denominators (any one above 1000 ends the row) and
// reported with code 1047.
#include <cmath>
#include <numeric>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kFirst[19] = {1, 3, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 61, 67, 71, 79};
constexpr int kSecond[48] = {6,  9,  12, 14, 15, 18, 21, 22, 24, 26, 28, 30, 31, 33, 34, 35,
                             36, 38, 39, 42, 44, 45, 46, 48, 49, 51, 52, 54, 55, 56, 57, 58,
                             59, 60, 62, 63, 65, 66, 68, 69, 70, 72, 73, 74, 75, 76, 77, 78};
constexpr int64_t kLcmLimit = 1000;

// Least common multiple, -1 (failure) above the limit or after a failure.
int64_t lcm_limited(int64_t x, int64_t y) {
  if (x < 0 || y <= 0) return -1;
  const int64_t r = x * (y / std::gcd(x, y));
  return r > kLcmLimit ? -1 : r;
}

// The bisection of one denominator q over numerators numerator(0..hi0) (an
// index for the second search): remembers the closest p/q within *best.
template <typename Numerator>
void bisect(double f, double w, int q, int hi0, Numerator numerator, bool coprime, double *best, int64_t *N,
            int64_t *D) {
  int lo = 0, hi = hi0, range = hi0;
  do {
    const int mid = lo + range / 2;
    const int p = numerator(mid);
    if (p > q) {
      hi = mid;
    } else {
      const double pq = static_cast<double>(p) / static_cast<double>(q);
      if ((!coprime || std::gcd(p, q) == 1) && std::fabs(pq - f) < *best) {
        *best = std::fabs(pq - f);
        *N = static_cast<int64_t>(static_cast<double>(q) * w) + p;
        *D = q;
      }
      if (f <= pq) {
        if (hi == mid) break;
        hi = mid;
      }
      if (pq <= f) {
        if (lo == mid) break;
        lo = mid;
      }
    }
    range = hi - lo;
  } while (range > 0);
}

// The fraction of one value: 0 integral, 1 matched (N, D), 2 ignored.
int classify_value(double v, int64_t *N, int64_t *D) {
  const double a = std::fabs(v);
  const double w = std::floor(a), f = a - w;
  if (f < 1e-10) return 0;
  if (!(f < 1 - 1e-10 && w < 1000)) return 2;
  double best = 1e-10;
  *D = 0;
  for (int k = 1; k < 19; ++k) bisect(f, w, kFirst[k], 78, [](int mid) { return mid; }, false, &best, N, D);
  if (*D == 0)
    for (int q : kSecond) bisect(f, w, q, 19, [](int mid) { return kFirst[mid]; }, true, &best, N, D);
  return *D ? 1 : 2;
}

}  // namespace

int chk_check_fractions(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (m <= 0 || n <= 0) return 0;
  const ChkUnscaled u = chk_unscaled(lp);
  int64_t *num = mem_alloc_n<int64_t>(env, n);
  int64_t *den = mem_alloc_n<int64_t>(env, n);
  int64_t *start = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int64_t)));
  auto fixed = [&](int j) { return std::fabs(u.bound(d->ub[j], j) - u.bound(d->lb[j], j)) < 1e-10; };
  int64_t total = 0;
  for (int j = 0; j < n; ++j)
    if (!fixed(j)) total += d->matcnt[j];
  double *values = mem_alloc_n<double>(env, total);
  int64_t *fill = mem_alloc_n<int64_t>(env, m);
  int st = 0;
  if (!num || !den || !start || !values || !fill) st = VRNERR_NO_MEMORY;
  if (!st) {
    // Row-wise copy of the values over the columns that are not fixed.
    for (int j = 0; j < n; ++j)
      if (!fixed(j))
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) start[d->matind[q] + 1] += 1;
    for (int i = 0; i < m; ++i) start[i + 1] += start[i];
    for (int i = 0; i < m; ++i) fill[i] = start[i];
    for (int j = 0; j < n; ++j)
      if (!fixed(j))
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
          const int i = d->matind[q];
          values[fill[i]++] = u.coef(d->matval[q], i, j);
        }
    for (int r = 0; r < m; ++r) {
      if (start[r] == start[r + 1]) continue;
      int K = 0, I = 0;
      for (int64_t q = start[r]; q < start[r + 1]; ++q) {
        int64_t N = 0, D = 0;
        const int kind = classify_value(values[q], &N, &D);
        if (kind == 0) ++I;
        if (kind == 1) {
          num[K] = N;
          den[K] = D;
          ++K;
        }
      }
      if (K == 0) continue;
      int64_t L = 1;
      for (int k = 0; k < K && L > 0; ++k) L = lcm_limited(L, num[k]);
      if (L < 0) {
        int64_t Dl = 1;
        for (int k = 0; k < K && Dl > 0; ++k) Dl = lcm_limited(Dl, den[k]);
        if (Dl > 0 && Dl < 1000) {
          FractionIssueData data{0, static_cast<int32_t>(Dl), 1, r};
          chk_report(env, VRNMI_FRACTION_SCALING, &data);
        }
        continue;
      }
      int64_t M = 1;
      for (int k = 0; k < K && M > 0; ++k) M = lcm_limited(M, (L / num[k]) * den[k]);
      if (M < 0) continue;
      if (I == 0) {
        if (M % L == 0) {
          FractionIssueData data{static_cast<int32_t>(M / L), 0, 0, r};
          chk_report(env, VRNMI_FRACTION_SCALING, &data);
        } else {
          const int64_t g = std::gcd(M % L, L);
          FractionIssueData data{static_cast<int32_t>(M / L), static_cast<int32_t>((M % L) / g),
                                 static_cast<int32_t>(L / g), r};
          chk_report(env, VRNMI_FRACTION_SCALING, &data);
        }
      } else if (M < 1000) {
        FractionIssueData data{0, static_cast<int32_t>(M), 1, r};
        chk_report(env, VRNMI_FRACTION_SCALING, &data);
      }
    }
  }
  mem_free(env->allocator, &num);
  mem_free(env->allocator, &den);
  mem_free(env->allocator, &start);
  mem_free(env->allocator, &values);
  mem_free(env->allocator, &fill);
  return st;
}
