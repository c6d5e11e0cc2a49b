// dense_kernels: the blocked products of a supernode-to-supernode update,
// C += A·Bᵀ on row-major blocks (A is M×K with leading dimension lda, B is N×K
// with ldb, C is M×N with ldc), in panels of 28 rows and 28 inner positions.
// The caller has already multiplied B by minus the source's pivots, so every
// kernel only adds.  Each C entry receives one addition per K-panel (the dot
// product over that panel, formed first), K-panels in ascending order.  Also the
// BLAS entries (dgemm, dtrsm), held to one thread.
#include <cblas.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "chol/cholint.h"
#include "chol/dot_lanes.h"

namespace {

constexpr int kPanel = 28;

using namespace chol_lanes;

inline double dot_value(const DotAcc &a, bool paired) { return paired ? a.paired() : a.plain(); }

// Dot products over k positions, four per step with one accumulator each;
// the two-lane form sums the even positions in lane 0, the odd ones in lane 1.
inline double dot(const double *x, const double *y, int32_t k, bool paired) {
  DotAcc a;
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) acc_step4(a, lane_load(x + l), lane_load(x + l + 2), lane_load(y + l), lane_load(y + l + 2));
  acc_tail_pair(a, x, y, l, k);
  return dot_value(a, paired);
}

// The four dot products of a 2x2 tile (rows a0, a1 of A against rows b0, b1
// of B) in one pass over the k positions; each has the accumulators of dot().
inline void dot_tile(const double *a0, const double *a1, const double *b0, const double *b1, int32_t k, bool paired,
                     double out[4]) {
  DotAcc c00, c01, c10, c11;
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) {
    const Lane x0 = lane_load(a0 + l), x1 = lane_load(a0 + l + 2);
    const Lane z0 = lane_load(a1 + l), z1 = lane_load(a1 + l + 2);
    const Lane y0 = lane_load(b0 + l), y1 = lane_load(b0 + l + 2);
    const Lane u0 = lane_load(b1 + l), u1 = lane_load(b1 + l + 2);
    acc_step4(c00, x0, x1, y0, y1);
    acc_step4(c01, x0, x1, u0, u1);
    acc_step4(c10, z0, z1, y0, y1);
    acc_step4(c11, z0, z1, u0, u1);
  }
  acc_tail_pair(c00, a0, b0, l, k);
  acc_tail_pair(c01, a0, b1, l, k);
  acc_tail_pair(c10, a1, b0, l, k);
  acc_tail_pair(c11, a1, b1, l, k);
  out[0] = dot_value(c00, paired);
  out[1] = dot_value(c01, paired);
  out[2] = dot_value(c10, paired);
  out[3] = dot_value(c11, paired);
}

// The products of the vector kernels in two-wide lanes.
struct NarrowProducts {
  static double dot(const double *x, const double *y, int32_t k, bool paired) { return ::dot(x, y, k, paired); }
  static void tile(const double *a0, const double *a1, const double *b0, const double *b1, int32_t k, bool paired,
                   double out[4]) {
    dot_tile(a0, a1, b0, b1, k, paired, out);
  }
};

// C += A·Bᵀ in 2x2 tiles of dot products (Products: the lanes that form them).
template <bool Paired, class Products>
inline void mult_abt(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c, int32_t lda,
                     int32_t ldb, int32_t ldc) {
  const int32_t n2 = n & ~1, m2 = m & ~1;
  for (int32_t i = 0; i < n2; i += 2) {
    const double *b0 = b + int64_t{i} * ldb, *b1 = b0 + ldb;
    for (int32_t j = 0; j < m2; j += 2) {
      const double *a0 = a + int64_t{j} * lda, *a1 = a0 + lda;
      double t[4];
      Products::tile(a0, a1, b0, b1, k, Paired, t);
      double *r0 = c + int64_t{j} * ldc, *r1 = r0 + ldc;
      r0[i] += t[0];
      r0[i + 1] += t[1];
      r1[i] += t[2];
      r1[i + 1] += t[3];
    }
    if (m2 < m) {   // the odd last row of A against the pair of rows of B
      const double *a0 = a + int64_t{m2} * lda;
      double *r0 = c + int64_t{m2} * ldc;
      const double c00 = Products::dot(a0, b0, k, Paired), c01 = Products::dot(a0, b1, k, Paired);
      r0[i] += c00;
      r0[i + 1] += c01;
    }
  }
  if (n2 < n) {   // the odd last row of B against every row of A
    const double *b0 = b + int64_t{n2} * ldb;
    for (int32_t j = 0; j < m; ++j) c[int64_t{j} * ldc + n2] += Products::dot(a + int64_t{j} * lda, b0, k, Paired);
  }
}

#if defined(CHOL_WIDE_LANES)
// dot() and dot_tile() with the four accumulators of a dot product in one
// 256-bit register: the same terms summed in the same order, so the same bits.
CHOL_WIDE_INLINE inline double wide_value(__m256d acc, const double *x, const double *y, int32_t l, int32_t k,
                                   bool paired) {
  double s[4];
  wide_spill(acc, s);
  if (l + 2 <= k) {
    s[0] += x[l] * y[l];
    s[1] += x[l + 1] * y[l + 1];
    l += 2;
  }
  if (l < k) s[2] += x[l] * y[l];
  return paired ? (s[0] + s[2]) + (s[1] + s[3]) : (s[0] + s[1]) + (s[2] + s[3]);
}

CHOL_WIDE_INLINE inline double dot_wide(const double *x, const double *y, int32_t k, bool paired) {
  __m256d a = _mm256_setzero_pd();
  int32_t l = 0;
  for (; l + 4 <= k; l += 4) a = wide_step(a, x + l, y + l);
  return wide_value(a, x, y, l, k, paired);
}

CHOL_WIDE_INLINE inline void dot_tile_wide(const double *a0, const double *a1, const double *b0, const double *b1,
                                           int32_t k, bool paired, double out[4]) {
  __m256d acc[4];
  const int32_t l = wide_tile_sums(a0, a1, b0, b1, k, acc);
  out[0] = wide_value(acc[0], a0, b0, l, k, paired);
  out[1] = wide_value(acc[1], a0, b1, l, k, paired);
  out[2] = wide_value(acc[2], a1, b0, l, k, paired);
  out[3] = wide_value(acc[3], a1, b1, l, k, paired);
}

struct WideProducts {
  CHOL_WIDE static double dot(const double *x, const double *y, int32_t k, bool paired) {
    return dot_wide(x, y, k, paired);
  }
  CHOL_WIDE static void tile(const double *a0, const double *a1, const double *b0, const double *b1, int32_t k,
                             bool paired, double out[4]) {
    dot_tile_wide(a0, a1, b0, b1, k, paired, out);
  }
};

template <bool Paired>
CHOL_WIDE_FLAT void mult_abt_wide(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c,
                                  int32_t lda, int32_t ldb, int32_t ldc) {
  mult_abt<Paired, WideProducts>(m, n, k, a, b, c, lda, ldb, ldc);
}
#endif

// The product of one 28-row panel of A (rows r0.., m rows) with rows 0..nb-1 of B
// into out (leading dimension ldo), K in panels: packed copies of A for K > 28.
void panel_product(int32_t m, int32_t nb, int32_t k, const double *a, const double *b, int32_t ldb, double *out,
                   int32_t ldo, double *pack, int32_t aligned, bool pack_always) {
  if (k <= kPanel && !pack_always) {
    chol_kernel_mult_abt(m, nb, k, a, b, out, k, ldb, ldo);
    return;
  }
  for (int32_t k0 = 0; k0 < k; k0 += kPanel) {
    const int32_t w = k - k0 < kPanel ? k - k0 : kPanel;
    for (int32_t r = 0; r < m; ++r)
      for (int32_t l = 0; l < w; ++l) pack[r * w + l] = a[int64_t{r} * k + k0 + l];
    if (aligned && (w % 2) == 0 && (ldb % 2) == 0)
      chol_kernel_mult_abt_paired(m, nb, w, pack, b + k0, out, w, ldb, ldo);
    else
      chol_kernel_mult_abt(m, nb, w, pack, b + k0, out, w, ldb, ldo);
  }
}

// Whether the processor has the 256-bit registers of the wide lanes (and the
// system saves them).
bool wide_lanes_present() {
#if defined(CHOL_WIDE_LANES)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
#else
  return false;
#endif
}

std::atomic<bool> wide_lanes_off{false};

}  // namespace

bool chol_lanes::wide_lanes() {
  static const bool present = wide_lanes_present();
  return present && !wide_lanes_off.load(std::memory_order_relaxed);
}

int chol_set_wide_lanes(int on) {
  wide_lanes_off.store(on == 0, std::memory_order_relaxed);
  return chol_lanes::wide_lanes() ? 1 : 0;
}

void chol_kernel_mult_abt(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c, int32_t lda,
                         int32_t ldb, int32_t ldc) {
#if defined(CHOL_WIDE_LANES)
  if (chol_lanes::wide_lanes()) return mult_abt_wide<false>(m, n, k, a, b, c, lda, ldb, ldc);
#endif
  mult_abt<false, NarrowProducts>(m, n, k, a, b, c, lda, ldb, ldc);
}

void chol_kernel_mult_abt_paired(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c,
                                int32_t lda, int32_t ldb, int32_t ldc) {
#if defined(CHOL_WIDE_LANES)
  if (chol_lanes::wide_lanes()) return mult_abt_wide<true>(m, n, k, a, b, c, lda, ldb, ldc);
#endif
  mult_abt<true, NarrowProducts>(m, n, k, a, b, c, lda, ldb, ldc);
}

void chol_kernel_update_offdiag(int32_t m, int32_t n, int32_t k, const double *a, const double *b, double *c,
                               int32_t ldb, int32_t ldc, const int32_t *rowmap, const int32_t *colmap,
                               double *pack, double *result, int32_t aligned) {
  if (m <= 0 || n <= 0) return;
  const bool cols_contiguous = colmap[n - 1] - colmap[0] + 1 == n;
  for (int32_t r0 = 0; r0 < m; r0 += kPanel) {
    const int32_t mp = m - r0 < kPanel ? m - r0 : kPanel;
    const double *ap = a + int64_t{r0} * k;
    if (cols_contiguous && rowmap[r0 + mp - 1] - rowmap[r0] == mp - 1) {
      double *origin = c + int64_t{rowmap[r0]} * ldc + colmap[0];
      panel_product(mp, n, k, ap, b, ldb, origin, ldc, pack, aligned, false);
      continue;
    }
    for (int32_t i = 0; i < mp * n; ++i) result[i] = 0.0;
    panel_product(mp, n, k, ap, b, ldb, result, n, pack, aligned, false);
    for (int32_t r = 0; r < mp; ++r) {
      double *row = c + int64_t{rowmap[r0 + r]} * ldc;
      const double *src = result + int64_t{r} * n;
      for (int32_t cc = 0; cc < n; ++cc) row[colmap[cc]] += src[cc];
    }
  }
}

void chol_kernel_update_diag(int32_t n, int32_t k, const double *a, const double *b, double *t, int32_t ldb,
                            const int32_t *map, double *pack, double *result, int32_t aligned,
                            WorkCounter *counter) {
  uint64_t total = 0;
  const uint64_t panels_k = k > 0 ? static_cast<uint64_t>((k + kPanel - 1) / kPanel) : 0;
  for (int32_t r0 = 0; r0 < n; r0 += kPanel) {
    const int32_t mp = n - r0 < kPanel ? n - r0 : kPanel;
    const int32_t c_end = r0 + mp;
    for (int32_t i = 0; i < mp * n; ++i) result[i] = 0.0;
    panel_product(mp, c_end, k, a + int64_t{r0} * k, b, ldb, result, n, pack, aligned, true);
    uint64_t moved = 0;
    for (int32_t r = 0; r < mp; ++r) {
      const int32_t g = r0 + r, tg = map[g];
      double *row = t + int64_t{tg} * (tg + 1) / 2;
      const double *src = result + int64_t{r} * n;
      if (tg != g) {
        ++moved;
        for (int32_t l = 0; l <= g; ++l) row[map[l]] += src[l];
      } else {
        for (int32_t l = 0; l <= g; ++l) row[l] += src[l];
      }
    }
    total += static_cast<uint64_t>(mp) * n + 2 * static_cast<uint64_t>(mp) * static_cast<uint64_t>(k) +
             static_cast<uint64_t>(r0 + 1) * moved + 2 * static_cast<uint64_t>(r0) + 3 * static_cast<uint64_t>(mp) +
             (static_cast<uint64_t>(c_end / 2) + 1) * (31 * static_cast<uint64_t>(mp / 2) + 31) * (panels_k + 1);
  }
  if (counter) clk_charge(counter, total);
}

// ---------------------------------------------------------------------------
// BLAS, one thread: the factorization's own threads are the parallelism.
//
// OpenBLAS is loaded at the first factorization that wants it, not with the
// library: its threaded build starts a pool of threads as it loads (one per
// core, each taking a large buffer), which every process using the library
// would carry, and which hangs at exit in a process whose address space is
// limited.  Loaded with OPENBLAS_NUM_THREADS at 1 (unless the user set it),
// it starts none.  Without the library the blocked kernels stay with the
// factorization's own code (chol_blas_available answers false).

namespace {

using DgemmFn = void (*)(CBLAS_ORDER, CBLAS_TRANSPOSE, CBLAS_TRANSPOSE, blasint, blasint, blasint, double,
                         const double *, blasint, const double *, blasint, double, double *, blasint);
using DtrsmFn = void (*)(CBLAS_ORDER, CBLAS_SIDE, CBLAS_UPLO, CBLAS_TRANSPOSE, CBLAS_DIAG, blasint, blasint,
                         double, const double *, blasint, double *, blasint);
using ThreadsFn = void (*)(int);

struct BlasEntries {
  DgemmFn dgemm = nullptr;
  DtrsmFn dtrsm = nullptr;
};

std::once_flag blas_once;
BlasEntries blas_entries;

void load_blas() {
  const bool set_here = std::getenv("OPENBLAS_NUM_THREADS") == nullptr;
  if (set_here) setenv("OPENBLAS_NUM_THREADS", "1", 0);
  void *h = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  if (set_here) unsetenv("OPENBLAS_NUM_THREADS");
  if (!h) return;
  auto dgemm = reinterpret_cast<DgemmFn>(dlsym(h, "cblas_dgemm"));
  auto dtrsm = reinterpret_cast<DtrsmFn>(dlsym(h, "cblas_dtrsm"));
  auto threads = reinterpret_cast<ThreadsFn>(dlsym(h, "openblas_set_num_threads"));
  if (!dgemm || !dtrsm) {
    dlclose(h);
    return;
  }
  if (threads) threads(1);
  blas_entries.dgemm = dgemm;
  blas_entries.dtrsm = dtrsm;
}

const BlasEntries &blas() {
  std::call_once(blas_once, load_blas);
  return blas_entries;
}

}  // namespace

bool chol_blas_available() { return blas().dgemm != nullptr; }

void chol_blas_dgemm_tn(int32_t m, int32_t n, int32_t k, const double *a, int32_t lda, const double *b,
                        int32_t ldb, double *c, int32_t ldc) {
  if (const DgemmFn f = blas().dgemm) {
    f(CblasColMajor, CblasTrans, CblasNoTrans, m, n, k, 1.0, a, lda, b, ldb, 1.0, c, ldc);
    return;
  }
  // Column-major C (m x n) += A^T B, A k x m and B k x n.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < m; ++i) {
      const double *x = a + int64_t{i} * lda, *y = b + int64_t{j} * ldb;
      double s = 0;
      for (int32_t l = 0; l < k; ++l) s += x[l] * y[l];
      c[i + int64_t{j} * ldc] += s;
    }
}

void chol_blas_dgemm_nt(int32_t m, int32_t n, int32_t k, double alpha, const double *a, int32_t lda,
                        const double *b, int32_t ldb, double beta, double *c, int32_t ldc) {
  if (m <= 0 || n <= 0) return;
  if (const DgemmFn f = blas().dgemm) {
    f(CblasColMajor, CblasNoTrans, CblasTrans, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return;
  }
  // Column-major C (m x n) = alpha A B^T + beta C, A m x k and B n x k.
  for (int32_t j = 0; j < n; ++j) {
    double *cj = c + int64_t{j} * ldc;
    if (beta == 0)
      for (int32_t i = 0; i < m; ++i) cj[i] = 0;
    else if (beta != 1)
      for (int32_t i = 0; i < m; ++i) cj[i] *= beta;
    for (int32_t l = 0; l < k; ++l) {
      const double s = alpha * b[j + int64_t{l} * ldb];
      const double *al = a + int64_t{l} * lda;
      for (int32_t i = 0; i < m; ++i) cj[i] += s * al[i];
    }
  }
}

void chol_blas_dtrsm_llnu(int32_t m, int32_t n, const double *a, int32_t lda, double *b, int32_t ldb) {
  if (const DtrsmFn f = blas().dtrsm) {
    f(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, m, n, 1.0, a, lda, b, ldb);
    return;
  }
  // Column-major L X = B with L unit lower triangular (m x m), X over B.
  for (int32_t j = 0; j < n; ++j) {
    double *x = b + int64_t{j} * ldb;
    for (int32_t i = 0; i < m; ++i) {
      const double v = x[i];
      if (v == 0) continue;
      for (int32_t r = i + 1; r < m; ++r) x[r] -= a[r + int64_t{i} * lda] * v;
    }
  }
}

int chol_default_paired_kernel() { return 1; }
