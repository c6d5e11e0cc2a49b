// sep_pair_cover: covers from the sum of two rows over signed linked columns
// (see sep_pair_cover.h for the derivation).
#include "mip/cuts/sep_pair_cover.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

struct PairCoverData {
  int32_t ncols;
  int32_t rows;         // pair rows
  int32_t linked;       // signed linked columns
  int32_t *partner;     // [ncols] binary z_j of a linked column, or -1
  double *up_m;         // [ncols] U_j of x_j <= U_j z_j
  double *lo_m;         // [ncols] L_j of -x_j <= L_j z_j
  int32_t *row_of;      // [rows] the problem row of each pair row
  double *rhs;          // [rows] b of the 'G' form a.x >= b
  int64_t *beg;         // [rows + 1] entries of each pair row (all its columns)
  int32_t *ind;         // [beg[rows]]
  double *val;          // [beg[rows]] coefficients of the 'G' form
  int64_t *col_beg;     // [ncols + 1] pair-row entries of each linked column
  int32_t *col_row;     // pair row of each entry
  double *col_val;      // its coefficient
};

namespace {

constexpr double kZero = 1e-12;
constexpr double kInf = 1e20;
constexpr double kViolation = 0.01;     // a cover is kept when it is violated by more
constexpr int kLightPartners = 2;       // lightest tight rows tried beside the best overlap
constexpr uint64_t kCallUnits = 1ull << 26;  // work of one separation call before it stops

bool is_binary(char t, double lb, double ub) { return (t == 'B' || t == 'I') && lb >= 0.0 && ub <= 1.0; }

template <class T> bool alloc(Environment *env, T **p, int64_t n) {
  *p = mem_alloc_n<T>(env, std::max<int64_t>(n, 1));
  return *p != nullptr;
}

}  // namespace

void cut_pair_cover_free(Environment *env, PairCoverData **data) {
  if (!data || !*data) return;
  PairCoverData *p = *data;
  Allocator *a = env->allocator;
  mem_free(a, &p->partner);
  mem_free(a, &p->up_m);
  mem_free(a, &p->lo_m);
  mem_free(a, &p->row_of);
  mem_free(a, &p->rhs);
  mem_free(a, &p->beg);
  mem_free(a, &p->ind);
  mem_free(a, &p->val);
  mem_free(a, &p->col_beg);
  mem_free(a, &p->col_row);
  mem_free(a, &p->col_val);
  mem_free(a, data);
}

int cut_pair_cover_row_count(const PairCoverData *data) { return data ? data->rows : 0; }
int cut_pair_cover_linked_count(const PairCoverData *data) { return data ? data->linked : 0; }

int cut_pair_cover_detect(Environment *env, vrnlp *problem, const MipObject *mip, PairCoverData **out) {
  *out = nullptr;
  if (!problem || !problem->data || !problem->data->ctype || !mip) return 0;
  const ProblemData *d = problem->data;
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  if (!rb || !re || !ri || !rv) return 0;
  const int n = d->ncols, m = std::min(d->nrows, mip->row_count);
  const char *ct = d->ctype;
  // The gate: without signed integer columns nothing is read.
  bool any = false;
  for (int j = 0; j < n && !any; ++j) any = cut_pair_cover_signed_column(ct[j], d->lb[j], d->ub[j]);
  if (!any || m < 2) return 0;
  WorkCounter *wc = env_counter(env);

  // Links, column by column over the signed integer columns: rows of two
  // entries with right-hand side 0 on the column and a binary z, read as the
  // 'L' row a x + b z <= 0 with b < 0 (x <= U z for a > 0, -x <= L z for
  // a < 0).  Only this pass is made (and charged) on a problem without them.
  auto link_of = [&](int x, int *z_out, double *up, double *lo) {
    uint64_t u = 1;
    int z0 = -1;
    double U = 0.0, L = 0.0;
    for (int64_t q = d->matbeg[x], e = q + d->matcnt[x]; q < e; ++q) {
      const int i = d->matind[q];
      u += 2;
      if (i >= m || re[i] - rb[i] != 2 || std::fabs(d->rhs[i]) > kZero) continue;
      if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
      u += 4;
      const int64_t t = rb[i];
      const int side = ri[t] == x ? 0 : 1;
      const int z = ri[t + 1 - side];
      const double sign = d->sense[i] == 'G' ? -1.0 : 1.0;
      const double a = sign * rv[t + side], b = sign * rv[t + 1 - side];
      if (ri[t + side] != x || !is_binary(ct[z], d->lb[z], d->ub[z])) continue;
      if (!(b < 0.0) || std::fabs(a) <= kZero || (z0 >= 0 && z != z0)) continue;
      z0 = z;
      double &mm = a > 0.0 ? U : L;
      const double big = a > 0.0 ? -b / a : b / a;
      mm = mm > 0.0 ? std::min(mm, big) : big;
    }
    *z_out = U > 0.0 && L > 0.0 ? z0 : -1;
    *up = U;
    *lo = L;
    return u;
  };
  uint64_t units = 0;
  int linked = 0;
  for (int j = 0; j < n; ++j) {
    if (!cut_pair_cover_signed_column(ct[j], d->lb[j], d->ub[j])) continue;
    int z;
    double U, L;
    units += link_of(j, &z, &U, &L);
    linked += z >= 0;
  }
  if (linked == 0) {
    clk_charge(wc, units);
    return 0;
  }

  auto *data = static_cast<PairCoverData *>(mem_calloc(env->allocator, 1, sizeof(PairCoverData)));
  if (!data) return VRNERR_NO_MEMORY;
  data->ncols = n;
  data->linked = linked;
  if (!alloc(env, &data->partner, n) || !alloc(env, &data->up_m, n) || !alloc(env, &data->lo_m, n)) {
    cut_pair_cover_free(env, &data);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) {
    data->partner[j] = -1;
    data->up_m[j] = data->lo_m[j] = 0.0;
    if (cut_pair_cover_signed_column(ct[j], d->lb[j], d->ub[j])) units += link_of(j, &data->partner[j], &data->up_m[j], &data->lo_m[j]);
  }
  units += 3 * static_cast<uint64_t>(n);

  // Pair rows: inequality rows other than rows of two entries with
  // right-hand side 0 (links of some kind), whose entries on linked columns
  // (none, for a sample without features) are all of one magnitude.
  MemBlock<int32_t> keep(env, m);
  if (!keep.p) {
    cut_pair_cover_free(env, &data);
    return VRNERR_NO_MEMORY;
  }
  int rows = 0;
  int64_t kept_nnz = 0;
  for (int i = 0; i < m; ++i) {
    units += 1;
    if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
    if (re[i] - rb[i] == 2 && std::fabs(d->rhs[i]) <= kZero) continue;
    double mag = 0.0;
    bool one_magnitude = true, first = true;
    for (int64_t q = rb[i]; q < re[i] && one_magnitude; ++q) {
      if (data->partner[ri[q]] < 0) continue;
      const double v = std::fabs(rv[q]);
      if (first) mag = v;
      else one_magnitude = std::fabs(v - mag) <= 1e-9 * std::max(1.0, mag);
      first = false;
    }
    units += static_cast<uint64_t>(re[i] - rb[i]);
    if (!one_magnitude) continue;
    keep.p[rows++] = i;
    kept_nnz += re[i] - rb[i];
  }
  data->rows = rows;
  int status = 0;
  if (rows < 2 || !alloc(env, &data->row_of, rows) || !alloc(env, &data->rhs, rows) ||
      !alloc(env, &data->beg, static_cast<int64_t>(rows) + 1) || !alloc(env, &data->ind, kept_nnz) ||
      !alloc(env, &data->val, kept_nnz) || !alloc(env, &data->col_beg, static_cast<int64_t>(n) + 1)) {
    status = rows < 2 ? 0 : VRNERR_NO_MEMORY;
    clk_charge(wc, units);
    cut_pair_cover_free(env, &data);
    return status;
  }
  std::fill(data->col_beg, data->col_beg + n + 1, 0);
  int64_t at = 0;
  for (int r = 0; r < rows; ++r) {
    const int i = keep.p[r];
    const double sign = d->sense[i] == 'L' ? -1.0 : 1.0;
    data->row_of[r] = i;
    data->rhs[r] = sign * d->rhs[i];
    data->beg[r] = at;
    for (int64_t q = rb[i]; q < re[i]; ++q) {
      data->ind[at] = ri[q];
      data->val[at] = sign * rv[q];
      if (data->partner[ri[q]] >= 0) ++data->col_beg[ri[q] + 1];
      ++at;
    }
  }
  data->beg[rows] = at;
  for (int j = 0; j < n; ++j) data->col_beg[j + 1] += data->col_beg[j];
  const int64_t col_nnz = data->col_beg[n];
  MemBlock<int64_t> cfill(env, n);
  MemBlock<char> sign_seen(env, n);
  if (!cfill.p || !sign_seen.p || !alloc(env, &data->col_row, col_nnz) || !alloc(env, &data->col_val, col_nnz)) {
    clk_charge(wc, units);
    cut_pair_cover_free(env, &data);
    return VRNERR_NO_MEMORY;
  }
  // Filled in row order, so that each column's list is sorted by pair row.
  std::copy(data->col_beg, data->col_beg + n, cfill.p);
  std::fill(sign_seen.p, sign_seen.p + n, 0);
  bool both_signs = false;
  for (int r = 0; r < rows; ++r) {
    for (int64_t q = data->beg[r]; q < data->beg[r + 1]; ++q) {
      const int j = data->ind[q];
      if (data->partner[j] < 0) continue;
      const int64_t c = cfill.p[j]++;
      data->col_row[c] = r;
      data->col_val[c] = data->val[q];
      sign_seen.p[j] |= data->val[q] > 0.0 ? 1 : 2;
      both_signs = both_signs || sign_seen.p[j] == 3;
    }
  }
  units += 4 * static_cast<uint64_t>(kept_nnz) + 3 * static_cast<uint64_t>(n);
  clk_charge(wc, units);
  // Without a linked column of both signs no two rows cancel on it.
  if (!both_signs) {
    cut_pair_cover_free(env, &data);
    return 0;
  }
  *out = data;
  return 0;
}

namespace {

// The scratch of one separation call.
struct PairScratch {
  double *g;          // [ncols] sum of the two rows, kept zero between uses
  double *w;          // [ncols] weights of the binaries, kept zero between uses
  int32_t *cols;      // [ncols] columns g touches
  int32_t *bins;      // [ncols] binaries w touches
  double *sorted;     // [ncols] weights in decreasing order
  char *in_g;         // [ncols] 1 for a column in cols
};

// The cover of rows p and n: its binaries in ind (nnz of them) and its
// right-hand side k; false when the sum gives no cover.
bool pair_cover(const PairCoverData *D, const char *ct, const double *lb, const double *ub, int p, int n,
                PairScratch *s, int32_t *ind, int *nnz, double *k, uint64_t *units) {
  int nc = 0;
  double beta = D->rhs[p] + D->rhs[n];
  for (const int r : {p, n})
    for (int64_t q = D->beg[r]; q < D->beg[r + 1]; ++q) {
      const int j = D->ind[q];
      if (!s->in_g[j]) {
        s->in_g[j] = 1;
        s->cols[nc++] = j;
      }
      s->g[j] += D->val[q];
    }
  *units += static_cast<uint64_t>(D->beg[p + 1] - D->beg[p] + D->beg[n + 1] - D->beg[n]);
  int nb = 0;
  bool ok = true;
  for (int c = 0; c < nc; ++c) {
    const int j = s->cols[c];
    const double gj = s->g[j];
    s->g[j] = 0.0;
    s->in_g[j] = 0;
    if (!ok || std::fabs(gj) <= 1e-9) continue;
    int y = -1;
    double wy = 0.0;
    if (D->partner[j] >= 0) {
      y = D->partner[j];
      wy = gj > 0.0 ? gj * D->up_m[j] : -gj * D->lo_m[j];
    } else if (is_binary(ct[j], lb[j], ub[j]) && lb[j] == 0.0) {
      if (gj > 0.0) {
        y = j;
        wy = gj;
      }
    } else {
      const double bound = gj > 0.0 ? ub[j] : lb[j];
      if (std::fabs(bound) >= kInf) {
        ok = false;
        continue;
      }
      beta -= gj * bound;
    }
    if (y < 0) continue;
    if (s->w[y] == 0.0) s->bins[nb++] = y;
    s->w[y] += wy;
  }
  *units += 3 * static_cast<uint64_t>(nc);
  int count = 0;
  for (int b = 0; b < nb; ++b) {
    const int y = s->bins[b];
    if (ok && s->w[y] > kZero) {
      s->sorted[count] = s->w[y];
      ind[count++] = y;
    }
    s->w[y] = 0.0;
  }
  const double tol = 1e-9 * std::max(1.0, std::fabs(beta));
  if (!ok || count == 0 || beta <= 1e-6) return false;
  std::sort(s->sorted, s->sorted + count, [](double a, double b) { return a > b; });
  *units += static_cast<uint64_t>(count) * 4;
  double sum = 0.0;
  int t = 0;
  while (t < count && sum < beta - tol) sum += s->sorted[t++];
  if (sum < beta - tol) return false;   // the two rows admit no point; left to the LP
  *nnz = count;
  *k = t;
  return true;
}

}  // namespace

int cut_separate_pair_covers(Environment *env, vrnlp *problem, MipObject *mip, const PairCoverData *data,
                             const double *x, CutPool *pool, int slot, int cut_limit, int64_t nonzero_limit,
                             int *cuts_added, int64_t *nonzeros_added) {
  *cuts_added = 0;
  *nonzeros_added = 0;
  if (!data || data->rows < 2 || !x || !pool || cut_limit < 1 || nonzero_limit < 1 || !problem || !problem->data)
    return 0;
  const ProblemData *d = problem->data;
  const int n = data->ncols, rows = data->rows;
  if (d->ncols != n) return 0;
  const double *lb = mip && mip->lower_bounds ? mip->lower_bounds : d->lb;
  const double *ub = mip && mip->upper_bounds ? mip->upper_bounds : d->ub;
  const char *ct = d->ctype;
  WorkCounter *wc = env_counter(env);
  MemBlock<double> mass(env, rows), overlap(env, rows), g(env, n), w(env, n), sorted(env, n), val(env, n);
  MemBlock<int32_t> order(env, rows), touched(env, rows), cols(env, n), bins(env, n), ind(env, n);
  MemBlock<char> tight(env, rows), in_g(env, n);
  if (!mass.p || !overlap.p || !g.p || !w.p || !sorted.p || !val.p || !order.p || !touched.p || !cols.p || !bins.p ||
      !ind.p || !tight.p || !in_g.p)
    return VRNERR_NO_MEMORY;
  std::fill(g.p, g.p + n, 0.0);
  std::fill(w.p, w.p + n, 0.0);
  std::fill(in_g.p, in_g.p + n, 0);
  std::fill(overlap.p, overlap.p + rows, 0.0);
  uint64_t units = 6 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(rows);

  // Tight rows and the LP mass of their linked columns' binaries.
  int T = 0;
  for (int r = 0; r < rows; ++r) {
    double act = 0.0, ms = 0.0;
    for (int64_t q = data->beg[r]; q < data->beg[r + 1]; ++q) {
      const int j = data->ind[q];
      act += data->val[q] * x[j];
      if (data->partner[j] >= 0) ms += x[data->partner[j]];
    }
    mass.p[r] = ms;
    const double b = data->rhs[r];
    tight.p[r] = act - b <= 1e-6 * (1.0 + std::fabs(b));
    if (tight.p[r]) order.p[T++] = r;
  }
  units += 3 * static_cast<uint64_t>(data->beg[rows]);
  std::sort(order.p, order.p + T,
            [&](int a, int b) { return mass.p[a] < mass.p[b] || (mass.p[a] == mass.p[b] && a < b); });
  units += static_cast<uint64_t>(T) * (1 + static_cast<uint64_t>(std::log2(T + 2.0)));

  PairScratch s{g.p, w.p, cols.p, bins.p, sorted.p, in_g.p};
  int status = 0;
  for (int t = 0; t < T && *cuts_added < cut_limit && *nonzeros_added < nonzero_limit && units < kCallUnits; ++t) {
    const int p = order.p[t];
    // The partner that cancels the most mass: the opposite entries of p's
    // linked columns with LP mass, over the tight rows.
    int nt = 0;
    for (int64_t q = data->beg[p]; q < data->beg[p + 1]; ++q) {
      const int j = data->ind[q];
      if (data->partner[j] < 0) continue;
      const double xz = x[data->partner[j]];
      if (xz <= 1e-9) continue;
      const double a = data->val[q];
      for (int64_t c = data->col_beg[j]; c < data->col_beg[j + 1]; ++c) {
        const int r = data->col_row[c];
        if (!tight.p[r] || r == p || data->col_val[c] * a > 0.0) continue;
        if (overlap.p[r] == 0.0) touched.p[nt++] = r;
        overlap.p[r] += xz;
      }
      units += static_cast<uint64_t>(data->col_beg[j + 1] - data->col_beg[j]);
    }
    int best = -1;
    double best_score = 0.0;
    for (int e = 0; e < nt; ++e) {
      const int r = touched.p[e];
      const double score = mass.p[r] - 2.0 * overlap.p[r];
      if (best < 0 || score < best_score || (score == best_score && r < best)) {
        best = r;
        best_score = score;
      }
      overlap.p[r] = 0.0;
    }
    units += 2 * static_cast<uint64_t>(nt);
    int partners[1 + kLightPartners];
    int np = 0;
    if (best >= 0) partners[np++] = best;
    for (int e = 0; e < T && np < 1 + kLightPartners; ++e) {
      const int r = order.p[e];
      if (r != p && r != best) partners[np++] = r;
    }
    for (int e = 0; e < np && *cuts_added < cut_limit && *nonzeros_added < nonzero_limit; ++e) {
      int nnz = 0;
      double k = 0.0;
      if (!pair_cover(data, ct, lb, ub, p, partners[e], &s, ind.p, &nnz, &k, &units)) continue;
      double lhs = 0.0;
      for (int q = 0; q < nnz; ++q) lhs += x[ind.p[q]];
      units += static_cast<uint64_t>(nnz);
      if (lhs > k - kViolation) continue;
      std::fill(val.p, val.p + nnz, 1.0);   // the pool may scale the entries it is given
      int duplicate = 0, rejected = 0;
      status = cut_add_to_slot(env, pool, slot, CUT_MIR, 1, nnz, 'G', k, 1e75, ind.p, val.p, &duplicate, nullptr,
                               &rejected);
      if (status) break;
      if (!duplicate && !rejected) {
        ++*cuts_added;
        *nonzeros_added += nnz;
      }
    }
    if (status) break;
  }
  clk_charge(wc, units);
  return status;
}
