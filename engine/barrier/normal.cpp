// Assembly of the normal matrix M = A·Θ·Aᵀ + diag(θ of the row logicals), one
// column of its lower triangle at a time, for the factorization's supernode
// assembly; and the two planning counts of its formation.
//
// Split dense columns (kind 1) add one row and column each: -1/θ_c on the
// diagonal and the column's entries as the coupling with the rows of A.
#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// Rows renumbered to factor positions (modes 1 and 3): row p of A is position p.
void assemble_in_place(const BarrierWorkspace *ws, int32_t p, double *v, WorkCounter *counter) {
  const BarrierProblemData *d = ws->data;
  const DenseColumnSet *dn = ws->dense;
  const double *theta = ws->state->normal_weights;
  const int32_t dim = ws->factor->dim, n = d->num_cols;
  const int32_t k = dn && dn->dense_kind == 1 ? dn->num_split : 0;
  if (p >= dim - k) {
    v[p] += -1.0 / theta[dn->split_cols[p - (dim - k)]];
    return;
  }
  v[p] += theta[n + p];
  const BarrierRowCopy *rc = d->row_copy;
  uint64_t units = 0;
  // Rows at positions dim - k and beyond (dependent rows kept behind the
  // factor) are not part of the matrix; a column's entries ascend by position.
  const int32_t last = dim - k;
  const int64_t rb = rc->row_beg[p], re = rc->row_beg[p + 1];
  for (int64_t e = rb; e < re; ++e) {
    const int32_t j = rc->row_col[e];
    if (dn && dn->col_mark[j] != 0) continue;
    const int64_t q = rc->row_pos[e];
    int64_t end = d->matend[j];
    while (end > q + 1 && d->matind[end - 1] >= last) --end;
    const double w = theta[j];
    if (d->col_is_ones[j]) {
      v[p] += w;
      for (int64_t q2 = q + 1; q2 < end; ++q2) v[d->matind[q2]] += w;
      units += 3 * u64(end - q - 1) + 4;
    } else {
      const double a = d->matval[q], wa = w * a;
      v[p] += a * wa;
      for (int64_t q2 = q + 1; q2 < end; ++q2) v[d->matind[q2]] += d->matval[q2] * wa;
      units += 4 * u64(end - q - 1) + 5;
    }
  }
  units += 3 * u64(re - rb);
  if (k > 0) {
    for (int64_t e = dn->split_beg[p]; e < dn->split_beg[p + 1]; ++e) v[dim - k + dn->split_ind[e]] += dn->split_val[e];
    units += 4 * u64(dn->split_beg[p + 1] - dn->split_beg[p]);
  }
  clk_charge(counter, units);
}

// Rows in problem order (mode 2): positions through the factor's perm and iperm.
void assemble_mapped(const BarrierWorkspace *ws, int32_t p, double *v, WorkCounter *counter) {
  const BarrierProblemData *d = ws->data;
  const DenseColumnSet *dn = ws->dense;
  const SupernodalFactor *f = ws->factor;
  const double *theta = ws->state->normal_weights;
  const int32_t dim = f->dim, n = d->num_cols;
  const int32_t k = dn && dn->dense_kind == 1 ? dn->num_split : 0;
  const int32_t *iperm = f->iperm;
  const int32_t r = f->perm[p];
  uint64_t units = 0;
  if (r >= dim - k) {
    const int32_t c = dn->split_cols[r - (dim - k)];
    v[p] += -1.0 / theta[c];
    for (int64_t q = d->matbeg[c]; q < d->matend[c]; ++q) {
      const int32_t s = iperm[d->matind[q]];
      if (s > p) v[s] += d->matval[q];
    }
    clk_charge(counter, 3 * u64(d->matend[c] - d->matbeg[c]) + 1);
    return;
  }
  v[p] += theta[n + r];
  const BarrierRowCopy *rc = d->row_copy;
  const int64_t rb = rc->row_beg[r], re = rc->row_beg[r + 1];
  for (int64_t e = rb; e < re; ++e) {
    const int32_t j = rc->row_col[e];
    if (dn && dn->col_mark[j] != 0) continue;
    const double w = theta[j];
    const int64_t b = d->matbeg[j], end = d->matend[j];
    if (d->col_is_ones[j]) {
      v[p] += w;
      for (int64_t q2 = b; q2 < end; ++q2) {
        const int32_t s = iperm[d->matind[q2]];
        if (s > p) v[s] += w;
      }
      units += 3 * u64(end - b) + 4;
    } else {
      const double a = d->matval[rc->row_pos[e]], wa = w * a;
      v[p] += a * wa;
      for (int64_t q2 = b; q2 < end; ++q2) {
        const int32_t s = iperm[d->matind[q2]];
        if (s > p) v[s] += d->matval[q2] * wa;
      }
      units += 4 * u64(end - b) + 5;
    }
  }
  units += 3 * u64(re - rb);
  if (k > 0) {
    for (int64_t e = dn->split_beg[p]; e < dn->split_beg[p + 1]; ++e) {
      const int32_t s = iperm[dim - k + dn->split_ind[e]];
      if (s > p) v[s] += dn->split_val[e];
    }
    units += 4 * u64(dn->split_beg[p + 1] - dn->split_beg[p]);
  }
  clk_charge(counter, units);
}

}  // namespace

void bar_assemble_normal_column(const FactorSource *src, int32_t p, double *v, WorkCounter *counter) {
  const auto *ws = static_cast<const BarrierWorkspace *>(src->workspace);
  if (ws->dense && ws->dense->dense_mode == 2)
    assemble_mapped(ws, p, v, counter);
  else
    assemble_in_place(ws, p, v, counter);
}

void bar_estimate_row_work(const BarrierProblemData *d, double *estimate, const int32_t *marks,
                           WorkCounter *counter) {
  uint64_t units = 0;
  for (int32_t j = 0; j < d->num_cols; ++j) {
    units += 2;
    if (marks && marks[j] != 0) continue;
    const int64_t b = d->matbeg[j], len = d->matend[j] - b;
    for (int64_t t = 0; t < len; ++t) estimate[d->matind[b + t]] += 2.0 * static_cast<double>(len - t);
    units += 3 * u64(len);
  }
  clk_charge(counter, units);
}

double bar_count_normal_flops(const BarrierProblemData *d, const int32_t *marks, WorkCounter *counter) {
  double sum = 0.0;
  for (int32_t j = 0; j < d->num_cols; ++j) {
    if (marks && marks[j] != 0) continue;
    const double len = static_cast<double>(d->matend[j] - d->matbeg[j]);
    sum += len * (len + 1.0);
  }
  clk_charge(counter, 2 * u64(d->num_cols));
  return sum;
}
