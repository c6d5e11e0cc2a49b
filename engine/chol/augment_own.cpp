// augment_own: the augmented factor's own numeric engine, a left-looking
// supernodal L·D·Lᵀ of the symmetric indefinite matrix
//
//   K = [ diag(d_x) − σ·Q   Aᵀ ; A   diag(d_r) ]   (kind 'b'),  or  σ·Q   (kind 'q'),
//
// over the supernodes of the record's symbolic analysis.  Supernode s owns a
// dense front of sn_rows(s) rows (its pivot indices, then its update rows, as
// system indices in sn_rowind) and sn_cols(s) columns, column j at j·sn_rows.
// Supernodes are factored in increasing order.  For s, the descendants whose
// update rows meet the pivots of s are found by a walk down the tree, their
// contributions −L·D·Lᵀ are added into the zeroed front, then the matrix
// columns are added and the front is eliminated position by position:
//   - a 1×1 pivot d keeps d at its position and l = a/d below it;
//   - a 2×2 pivot [D11 D21; D21 D22] keeps the block (its (1,2) entry set to
//     0) and, below it, the unscaled products L·D of its two columns;
//   - a zero pivot (a column below 1e-14 of the larger of the positive and
//     negative parts of its diagonal) keeps a zero column and solves to 0;
//   - a column that cannot be pivoted stably in a front with update rows is
//     delayed: it becomes the first update row of s and a pivot of the parent,
//     a change of structure that stays for every later factorization.
// The pivot block of a front is kept full (both triangles) while it is
// eliminated; only the rows from the current position on are read.
//
// Numeric state per index during a factorization (the record's inv_perm):
// −1 untouched, −2 pivot of the supernode being factored, 1 eliminated.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "chol/augfactor.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int32_t kUntouched = -1;
constexpr int32_t kCurrent = -2;
constexpr int32_t kEliminated = 1;
constexpr double kZeroScale = 1e-14;  // a column below this share of its diagonal's parts is zero

double sense_of(const vrnlp *lp) { return lp->data->objsen < 0 ? -1.0 : 1.0; }

// Column `c` of supernode s's front.
inline double *column(AugmentedFactor *f, int32_t s, int32_t c) {
  return f->sn_values[s] + int64_t{c} * f->sn_rows[s];
}

// The measure a column at position c is compared with to be numerically zero.
inline double zero_bound(const AugmentedFactor *f, int32_t index) {
  return kZeroScale * std::max(f->pos_diag[index], -f->neg_diag[index]);
}

// Largest magnitude of column c of the front over rows from..rows−1.
double column_max(const double *col, int32_t from, int32_t rows) {
  double g = 0.0;
  for (int32_t r = from; r < rows; ++r) g = std::max(g, std::fabs(col[r]));
  return g;
}

// Adds a diagonal change to the positive or the negative part of its index.
inline void note_change(AugmentedFactor *f, int32_t index, double delta) {
  if (delta > 0)
    f->pos_diag[index] += delta;
  else
    f->neg_diag[index] += delta;
}

// Puts the index that supernode s delays into its parent's pivots, right
// after the parent's own.
int delay_to_parent(Environment *env, AugmentedFactor *f, int32_t s, int32_t index) {
  const int32_t p = f->sn_parent[s];
  const int32_t rows = f->sn_rows[p], cols = f->sn_cols[p];
  int32_t *list = mem_alloc_n<int32_t>(env, int64_t{rows} + 1);
  if (!list) return VRNERR_NO_MEMORY;
  const int32_t *old = f->sn_rowind[p];
  std::memcpy(list, old, sizeof(int32_t) * static_cast<size_t>(cols));
  list[cols] = index;
  std::memcpy(list + cols + 1, old + cols, sizeof(int32_t) * static_cast<size_t>(rows - cols));
  mem_free(env->allocator, &f->sn_rowind[p]);
  f->sn_rowind[p] = list;
  f->sn_rows[p] = rows + 1;
  f->sn_cols[p] = cols + 1;
  f->node_supernode[index] = p;
  f->inv_perm[index] = kUntouched;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(rows) + 4);
  return 0;
}

// Pivot choice in a root front (no update rows): the first column that is
// zero or passes the 1×1 test, the first pair that passes the 2×2 test, else
// the best candidate seen, else a zero pivot at o.  gamma: sn_cols doubles of
// scratch for the columns' largest magnitudes.
void choose_root_pivot(Environment *env, AugmentedFactor *f, int32_t s, int32_t o, double u, int32_t *kind,
                       double *gamma) {
  const int32_t cols = f->sn_cols[s], rows = f->sn_rows[s];
  WorkCounter *counter = env_counter(env);
  const int32_t *idx = f->sn_rowind[s];
  double best = 0.0;
  int32_t best_k = -1, best_j = -1;  // best_k −1: a 1×1 candidate at best_j
  uint64_t units = 0;
  int decided = 0;
  for (int32_t j = o; j < cols && !decided; ++j) {
    const double *cj = column(f, s, j);
    gamma[j] = column_max(cj, o, rows);
    units += 2 * static_cast<uint64_t>(rows - o);
    const double ajj = std::fabs(cj[j]);
    if (gamma[j] < zero_bound(f, idx[j])) {
      chol_swap_augmented_positions(f, s, j, o, counter);
      kind[o] = AUG_PIVOT_ZERO;
      decided = 1;
      break;
    }
    if (ajj > u * gamma[j]) {
      chol_swap_augmented_positions(f, s, j, o, counter);
      kind[o] = AUG_PIVOT_1X1;
      decided = 1;
      break;
    }
    if (ajj > best * gamma[j]) {
      best = ajj / gamma[j];
      best_k = -1;
      best_j = j;
    }
    for (int32_t k = o; k < j; ++k) {
      const double *ck = column(f, s, k);
      const double akk = ck[k], ajk = cj[k], aj = cj[j];
      const double delta = std::fabs(akk * aj - ajk * ajk);
      const double bound = std::max(std::fabs(gamma[j] * akk) + std::fabs(ajk * gamma[k]),
                                    std::fabs(gamma[j] * ajk) + std::fabs(gamma[k] * aj));
      units += 2;
      if (delta > u * bound) {
        chol_swap_augmented_positions(f, s, k, o, counter);
        chol_swap_augmented_positions(f, s, j, o + 1, counter);
        kind[o] = AUG_PIVOT_2X2;
        kind[o + 1] = AUG_PIVOT_2X2_SECOND;
        decided = 1;
        break;
      }
      if (delta > best * bound) {
        best = delta / bound;
        best_k = k;
        best_j = j;
      }
    }
  }
  if (!decided) {
    if (best_j < 0) {
      kind[o] = AUG_PIVOT_ZERO;
    } else if (best_k < 0) {
      chol_swap_augmented_positions(f, s, best_j, o, counter);
      kind[o] = AUG_PIVOT_1X1;
    } else {
      chol_swap_augmented_positions(f, s, best_k, o, counter);
      chol_swap_augmented_positions(f, s, best_j, o + 1, counter);
      kind[o] = AUG_PIVOT_2X2;
      kind[o + 1] = AUG_PIVOT_2X2_SECOND;
    }
  }
  clk_charge(counter, units);
}

// Pivot choice at column o of a front with update rows: a zero, 1×1 or 2×2
// pivot with the partner of largest magnitude among the remaining pivot rows,
// else column o is delayed to the parent and the next column is tried.
int choose_front_pivot(Environment *env, AugmentedFactor *f, int32_t n, int32_t s, int32_t o, double u,
                       int32_t *kind) {
  WorkCounter *counter = env_counter(env);
  const int32_t rows = f->sn_rows[s];
  uint64_t units = 0;
  int status = 0;
  while (o < f->sn_cols[s]) {
    const int32_t cols = f->sn_cols[s];
    const int32_t *idx = f->sn_rowind[s];
    const double *co = column(f, s, o);
    const double aoo = co[o];
    double gamma_o = std::fabs(aoo);
    int32_t partner = -1;
    double partner_val = std::fabs(aoo);
    for (int32_t r = o + 1; r < rows; ++r) {
      const double a = std::fabs(co[r]);
      gamma_o = std::max(gamma_o, a);
      if (r < cols && a > partner_val) {
        partner_val = a;
        partner = r;
      }
    }
    units += 2 * static_cast<uint64_t>(rows - o);
    if (gamma_o < zero_bound(f, idx[o])) {
      kind[o] = AUG_PIVOT_ZERO;
      break;
    }
    if (std::fabs(aoo) > u * gamma_o || (idx[o] < n && std::fabs(aoo) > u * u * gamma_o)) {
      kind[o] = AUG_PIVOT_1X1;
      break;
    }
    if (partner >= 0) {
      const double *ci = column(f, s, partner);
      const double gamma_i = column_max(ci, o, rows);
      units += 2 * static_cast<uint64_t>(rows - o);
      const double aii = ci[partner], aio = co[partner];
      if (gamma_i < zero_bound(f, idx[partner])) {
        chol_swap_augmented_positions(f, s, partner, o, counter);
        kind[o] = AUG_PIVOT_ZERO;
        break;
      }
      if (std::fabs(aii) > u * gamma_i) {
        chol_swap_augmented_positions(f, s, partner, o, counter);
        kind[o] = AUG_PIVOT_1X1;
        break;
      }
      const double delta = std::fabs(aoo * aii - aio * aio);
      const double bound = std::max(std::fabs(gamma_o * aio) + std::fabs(aoo * gamma_i),
                                    std::fabs(gamma_o * aii) + std::fabs(gamma_i * aio));
      if (delta > u * bound) {
        chol_swap_augmented_positions(f, s, partner, o + 1, counter);
        kind[o] = AUG_PIVOT_2X2;
        kind[o + 1] = AUG_PIVOT_2X2_SECOND;
        break;
      }
    }
    // Delay column o: it moves behind the pivots and out of them, once the
    // parent holds it (a failure leaves the structure whole).
    const int32_t last = cols - 1;
    chol_swap_augmented_positions(f, s, o, last, counter);
    status = delay_to_parent(env, f, s, f->sn_rowind[s][last]);
    if (status) break;
    f->sn_cols[s] = last;
  }
  clk_charge(counter, units);
  return status;
}

// Adds the contributions −L·D·Lᵀ of descendant t's pivots to the front of s,
// for the update rows of t that are pivots of s.
void apply_descendant(AugmentedFactor *f, int32_t t, int32_t s, const int32_t *posmap, uint64_t *units) {
  const int32_t rows_t = f->sn_rows[t], cols_t = f->sn_cols[t];
  const int32_t rows_s = f->sn_rows[s];
  const int32_t *idx = f->sn_rowind[t];
  const int32_t *kind = f->sn_pivot_kind[t];
  const double *block = f->sn_values[t];
  double *target = f->sn_values[s];
  const int32_t *state = f->inv_perm;
  for (int32_t k = 0; k < cols_t; ++k) {
    if (kind[k] == AUG_PIVOT_1X1) {
      const double *l = block + int64_t{k} * rows_t;
      const double d = l[k];
      for (int32_t L = cols_t; L < rows_t; ++L) {
        if (state[idx[L]] != kCurrent) continue;
        const double g = -d * l[L];
        if (g == 0.0) continue;
        double *tc = target + int64_t{posmap[idx[L]]} * rows_s;
        for (int32_t r = cols_t; r < rows_t; ++r) {
          const int32_t i = idx[r];
          if (state[i] == kEliminated || posmap[i] < 0) continue;
          tc[posmap[i]] += l[r] * g;
        }
        *units += 3 * static_cast<uint64_t>(rows_t - cols_t);
      }
    } else if (kind[k] == AUG_PIVOT_2X2) {
      const double *p1 = block + int64_t{k} * rows_t;
      const double *p2 = p1 + rows_t;
      const double d11 = p1[k], d21 = p1[k + 1], d22 = p2[k + 1];
      const double det = d11 * d22 - d21 * d21;
      for (int32_t L = cols_t; L < rows_t; ++L) {
        if (state[idx[L]] != kCurrent) continue;
        const double a1 = -(d22 * p1[L] - d21 * p2[L]) / det;
        const double a2 = -(d11 * p2[L] - d21 * p1[L]) / det;
        double *tc = target + int64_t{posmap[idx[L]]} * rows_s;
        for (int32_t r = cols_t; r < rows_t; ++r) {
          const int32_t i = idx[r];
          if (state[i] == kEliminated || posmap[i] < 0) continue;
          tc[posmap[i]] += p1[r] * a1 + p2[r] * a2;
        }
        *units += 5 * static_cast<uint64_t>(rows_t - cols_t);
      }
      ++k;  // the second position of the pair
    }
  }
}

// Adds column `index` of the matrix being factored into column h of the front
// (rows through posmap; indices without a position are skipped).
void assemble_column(const vrnlp *lp, const AugmentedStateView *state, const int32_t *posmap, int32_t index,
                     double *col, int include_q, int kind, uint64_t *units) {
  const ProblemData *d = lp->data;
  const QMatrix *q = lp->qp ? lp->qp->q : nullptr;
  const double sigma = sense_of(lp);
  if (kind == AUG_KIND_Q) {
    if (!q) return;
    const int32_t c = q->list[index];
    if (q->separable) {
      if (posmap[index] >= 0) col[posmap[index]] += sigma * q->diag[c];
      *units += 3;
      return;
    }
    const int64_t b = q->beg[c];
    for (int32_t k = 0; k < q->cnt[c]; ++k) {
      const int32_t at = q->pos[q->ind[b + k]];
      if (at >= 0 && posmap[at] >= 0) col[posmap[at]] += sigma * q->val[b + k];
    }
    *units += 3 * static_cast<uint64_t>(q->cnt[c]) + 1;
    return;
  }
  const int32_t n = d->ncols_ext;
  if (state && state->diag && posmap[index] >= 0) col[posmap[index]] += state->diag[index];
  *units += 1;
  if (index < n) {
    if (include_q && q) {
      if (q->separable) {
        if (posmap[index] >= 0) col[posmap[index]] -= sigma * q->diag[index];
        *units += 3;
      } else if (index < d->ncols) {
        const int64_t b = q->beg[index];
        for (int32_t k = 0; k < q->cnt[index]; ++k) {
          const int32_t r = q->ind[b + k];
          if (posmap[r] >= 0) col[posmap[r]] -= sigma * q->val[b + k];
        }
        *units += 3 * static_cast<uint64_t>(q->cnt[index]);
      }
    }
    const int64_t b = d->matbeg[index];
    for (int32_t k = 0; k < d->matcnt[index]; ++k) {
      const int32_t at = posmap[n + d->matind[b + k]];
      if (at >= 0) col[at] += d->matval[b + k];
    }
    *units += 3 * static_cast<uint64_t>(d->matcnt[index]);
  } else if (state && state->row_beg) {
    const int32_t r = index - n;
    for (int64_t k = state->row_beg[r]; k < state->row_beg[r + 1]; ++k) {
      const int32_t at = posmap[state->row_col[k]];
      if (at >= 0) col[at] += state->row_val[k];
    }
    *units += 3 * static_cast<uint64_t>(state->row_beg[r + 1] - state->row_beg[r]);
  }
}

// Eliminates the 1×1 pivot at position i of supernode s.
void eliminate_one(AugmentedFactor *f, int32_t s, int32_t i, uint64_t *units) {
  const int32_t rows = f->sn_rows[s], cols = f->sn_cols[s];
  const int32_t *idx = f->sn_rowind[s];
  double *ci = column(f, s, i);
  const double d = ci[i];
  for (int32_t r = 0; r < i; ++r) ci[r] = 0.0;
  for (int32_t r = i + 1; r < rows; ++r) ci[r] /= d;
  for (int32_t j = i + 1; j < cols; ++j) {
    const double g = -d * ci[j];
    note_change(f, idx[j], ci[j] * g);
    if (g == 0.0) continue;
    double *cj = column(f, s, j);
    for (int32_t r = 0; r < rows; ++r) cj[r] += ci[r] * g;
    *units += 3 * static_cast<uint64_t>(rows);
  }
  *units += 3 * static_cast<uint64_t>(rows);
}

// Eliminates the 2×2 pivot at positions i, i+1 of supernode s.
void eliminate_two(AugmentedFactor *f, int32_t s, int32_t i, uint64_t *units) {
  const int32_t rows = f->sn_rows[s], cols = f->sn_cols[s];
  const int32_t *idx = f->sn_rowind[s];
  double *c1 = column(f, s, i);
  double *c2 = column(f, s, i + 1);
  for (int32_t r = 0; r < i; ++r) c1[r] = c2[r] = 0.0;
  c2[i] = 0.0;
  const double d11 = c1[i], d21 = c1[i + 1], d22 = c2[i + 1];
  const double det = d11 * d22 - d21 * d21;
  for (int32_t j = i + 2; j < cols; ++j) {
    const double a1 = -(d22 * c1[j] - d21 * c2[j]) / det;
    const double a2 = -(d11 * c2[j] - d21 * c1[j]) / det;
    note_change(f, idx[j], c1[j] * a1 + c2[j] * a2);
    double *cj = column(f, s, j);
    for (int32_t r = 0; r < rows; ++r) cj[r] += c1[r] * a1 + c2[r] * a2;
    *units += 5 * static_cast<uint64_t>(rows);
  }
  *units += 4 * static_cast<uint64_t>(rows);
}

}  // namespace

void chol_swap_augmented_positions(AugmentedFactor *factor, int32_t s, int32_t a, int32_t b, WorkCounter *counter) {
  if (a == b) return;
  const int32_t rows = factor->sn_rows[s], cols = factor->sn_cols[s];
  int32_t *idx = factor->sn_rowind[s];
  std::swap(idx[a], idx[b]);
  double *ca = column(factor, s, a);
  double *cb = column(factor, s, b);
  for (int32_t r = 0; r < rows; ++r) std::swap(ca[r], cb[r]);
  for (int32_t c = 0; c < cols; ++c) {
    double *cc = column(factor, s, c);
    std::swap(cc[a], cc[b]);
  }
  clk_charge(counter, 2 * (static_cast<uint64_t>(rows) + static_cast<uint64_t>(cols)));
}

namespace {

// A front without update rows (or without a parent to delay to) always pivots.
bool is_root_front(const AugmentedFactor *f, int32_t s) {
  return f->sn_cols[s] == f->sn_rows[s] || f->sn_parent[s] >= f->num_supernodes;
}

// The pivot choice at position pos with the front's scratch (gamma, sn_cols
// doubles, used by a root front).
int choose_pivot(Environment *env, AugmentedFactor *f, int32_t n, int32_t s, int32_t pos, double u, double *gamma) {
  int32_t *kind = f->sn_pivot_kind[s];
  kind[pos] = AUG_PIVOT_OPEN;
  if (!is_root_front(f, s)) return choose_front_pivot(env, f, n, s, pos, u, kind);
  choose_root_pivot(env, f, s, pos, u, kind, gamma);
  return 0;
}

}  // namespace

int chol_choose_augmented_pivot(Environment *env, AugmentedFactor *factor, int32_t n, int32_t s, int32_t pos,
                               double u) {
  double *gamma = nullptr;
  if (is_root_front(factor, s)) {
    gamma = mem_alloc_n<double>(env, factor->sn_cols[s]);
    if (!gamma) return VRNERR_NO_MEMORY;
  }
  const int st = choose_pivot(env, factor, n, s, pos, u, gamma);
  mem_free(env->allocator, &gamma);
  return st;
}

int chol_factor_augmented_front(Environment *env, vrnlp *lp, const AugmentedStateView *state,
                               AugmentedFactor *factor, int32_t s, int32_t *posmap, double u, int include_q,
                               int kind) {
  WorkCounter *counter = env_counter(env);
  const int32_t cols0 = factor->sn_cols[s], rows = factor->sn_rows[s];
  mem_free(env->allocator, &factor->sn_pivot_kind[s]);
  int32_t *pk = mem_alloc_n<int32_t>(env, cols0 > 0 ? cols0 : 1);
  if (!pk) return VRNERR_NO_MEMORY;
  factor->sn_pivot_kind[s] = pk;
  for (int32_t j = 0; j < cols0; ++j) pk[j] = AUG_PIVOT_OPEN;
  uint64_t units = 0;
  const int32_t *idx = factor->sn_rowind[s];
  for (int32_t h = 0; h < cols0; ++h) {
    const int32_t i = idx[h];
    double *col = column(factor, s, h);
    assemble_column(lp, state, posmap, i, col, include_q, kind, &units);
    const double e = col[h];
    factor->pos_diag[i] = std::max(e, 0.0);
    factor->neg_diag[i] = std::min(e, 0.0);
  }
  // The problem's column count: an index below it is a column of K (kind 'b'),
  // or a quadratic column (kind 'q').
  const int32_t n = kind == AUG_KIND_Q ? factor->dim : lp->data->ncols_ext;
  // The scratch of the root front's pivot choice, once for the front.
  double *gamma = nullptr;
  if (is_root_front(factor, s)) {
    gamma = mem_alloc_n<double>(env, cols0);
    if (!gamma) return VRNERR_NO_MEMORY;
  }
  int status = 0;
  int32_t i = 0;
  while (i < factor->sn_cols[s]) {
    status = choose_pivot(env, factor, n, s, i, u, gamma);
    if (status) break;
    const int32_t k = pk[i];
    if (k == AUG_PIVOT_OPEN) break;
    if (k == AUG_PIVOT_2X2) {
      eliminate_two(factor, s, i, &units);
      i += 2;
      continue;
    }
    double *ci = column(factor, s, i);
    if (k == AUG_PIVOT_ZERO || ci[i] == 0.0) {
      // A 1×1 pivot of exactly 0 cannot be divided by: it is a zero pivot.
      std::fill(ci, ci + rows, 0.0);
      pk[i] = AUG_PIVOT_ZERO;
      units += 2 * static_cast<uint64_t>(rows);
      ++i;
      continue;
    }
    eliminate_one(factor, s, i, &units);
    ++i;
  }
  mem_free(env->allocator, &gamma);
  for (int32_t j = 0; j < factor->sn_cols[s]; ++j) factor->inv_perm[factor->sn_rowind[s][j]] = kEliminated;
  clk_charge(counter, units + static_cast<uint64_t>(factor->sn_cols[s]));
  return status;
}

int chol_factor_augmented_own(Environment *env, vrnlp *lp, const AugmentedStateView *state, AugmentedFactor *factor,
                             int include_q, int kind) {
  chol_free_augmented_numeric(env, factor);
  const int32_t dim = factor->dim, ns = factor->num_supernodes;
  if (dim <= 0 || ns <= 0) return 0;
  double u = 0.001;
  if (prm_get_double(env, 3028, &u)) u = 0.001;
  Allocator *a = env->allocator;
  int32_t *posmap = mem_alloc_n<int32_t>(env, dim);
  int32_t *queue = mem_alloc_n<int32_t>(env, ns);
  if (!posmap || !queue) {
    mem_free(a, &posmap);
    mem_free(a, &queue);
    return VRNERR_NO_MEMORY;
  }
  std::fill(posmap, posmap + dim, -1);
  std::fill(factor->inv_perm, factor->inv_perm + dim, kUntouched);
  WorkCounter *counter = env_counter(env);
  uint64_t units = 2 * static_cast<uint64_t>(dim) + static_cast<uint64_t>(ns);
  int status = 0;
  for (int32_t s = 0; s < ns && !status; ++s) {
    const int32_t rows = factor->sn_rows[s], cols = factor->sn_cols[s];
    const int32_t *idx = factor->sn_rowind[s];
    for (int32_t h = 0; h < cols; ++h) factor->inv_perm[idx[h]] = kCurrent;
    for (int32_t r = 0; r < rows; ++r) posmap[idx[r]] = r;
    const int64_t size = int64_t{rows} * cols;
    if (size > INT_MAX) {
      status = VRNERR_NO_MEMORY;
      break;
    }
    factor->sn_values[s] = static_cast<double *>(mem_calloc(a, static_cast<size_t>(size > 0 ? size : 1), sizeof(double)));
    if (!factor->sn_values[s]) {
      status = VRNERR_NO_MEMORY;
      break;
    }
    // The descendants whose update rows meet the pivots of s, in the order of
    // a walk down the tree from s.
    int32_t head = 0, tail = 0;
    queue[tail++] = s;
    while (head < tail) {
      const int32_t v = queue[head++];
      for (int32_t c = factor->sn_first_child[v]; c >= 0; c = factor->sn_next_sibling[c]) {
        const int32_t *ci = factor->sn_rowind[c];
        const int32_t cr = factor->sn_rows[c];
        units += 1;
        for (int32_t r = factor->sn_cols[c]; r < cr; ++r) {
          ++units;
          if (factor->inv_perm[ci[r]] == kCurrent) {
            queue[tail++] = c;
            break;
          }
        }
      }
    }
    for (int32_t q = 1; q < tail; ++q) apply_descendant(factor, queue[q], s, posmap, &units);
    status = chol_factor_augmented_front(env, lp, state, factor, s, posmap, u, include_q, kind);
    const int32_t *fin = factor->sn_rowind[s];
    for (int32_t r = 0; r < factor->sn_rows[s]; ++r) posmap[fin[r]] = -1;
    units += static_cast<uint64_t>(rows) + 2;
  }
  mem_free(a, &posmap);
  mem_free(a, &queue);
  clk_charge(counter, units);
  return status;
}
