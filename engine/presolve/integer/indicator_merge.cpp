// indicator_merge: indicator columns identified with another binary column.  A row
// with two entries that says z = w or z = 1 - w (an equality, or an
// inequality that lets z always move to that value without triggering more
// than before, when z is used nowhere else) moves the indicator entries of z
// onto w (its representative), with the trigger value flipped for a
// complement; the identity itself is written into the problem as an
// equality row.  The merges are done on a scratch row-wise copy so that
// later rows see the representative.
#include <algorithm>
#include <climits>
#include <cmath>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kZero = 1e-13;

// Scratch state of one pass: the row-wise copy of the matrix (edited as
// merges happen), its right-hand sides, and per column its use count and link.
// Row i holds len[i] entries from beg[i] on; a merge never lengthens a row
// (the representative takes the merged column's place), so each row keeps
// the room it was loaded with.
struct AggScratch {
  int64_t *beg;   // per row: first entry
  int *len;       // per row: entries
  int *cols;      // per entry: column
  double *vals;   // per entry: coefficient
  double *rhs;    // per row
  int64_t *uses;  // per column; INT64_MAX for an SOS member
  int *link;      // per column: 0 own representative, k+1 equals k, -(k+1) equals 1-k
  int rows;       // rows of the copy (rows added since are not in it)
  int *row_cols(int row) const { return cols + beg[row]; }
  double *row_vals(int row) const { return vals + beg[row]; }
  // Removes the entry at position p of row, keeping the order of the others.
  void erase(int row, int p) {
    int *c = row_cols(row);
    double *v = row_vals(row);
    for (int k = p + 1; k < len[row]; ++k) {
      c[k - 1] = c[k];
      v[k - 1] = v[k];
    }
    --len[row];
  }
};

bool near(double a, double b) { return std::fabs(a - b) <= kZero; }

int position_in_row(const AggScratch &s, int row, int col) {
  const int *c = s.row_cols(row);
  for (int k = 0; k < s.len[row]; ++k)
    if (c[k] == col) return k;
  return -1;
}

// Follows the links from column c; *flip toggles on every negative link.
int representative(const AggScratch &s, int c, bool *flip, WorkCounter *counter) {
  while (s.link[c] != 0) {
    clk_charge(counter, 3);
    if (s.link[c] < 0) {
      *flip = !*flip;
      c = -s.link[c] - 1;
    } else {
      c = s.link[c] - 1;
    }
  }
  return c;
}

}  // namespace

int agg_indicator_merge(Environment *env, vrnlp *lp, void *scratch, int entry, int other, int complement,
                        int *merged) {
  auto &s = *static_cast<AggScratch *>(scratch);
  auto *set = static_cast<IndicatorSet *>(lp->data->indicators);
  WorkCounter *counter = env_counter(env);
  *merged = 0;
  const int z = set->indicator_column[entry];
  bool f = complement != 0;
  const int c = representative(s, other, &f, counter);
  if (c == z) return 0;
  if (lp->data->ctype[c] != 'B') {
    const char b = 'B';
    if (int st = mip_change_ctypes(env, lp, 1, &c, &b)) return st;
  }
  // The rows of z in the scratch copy take z's coefficient into c's.
  const ProblemData *d = lp->data;
  for (int64_t k = d->matbeg[z]; k < d->matbeg[z] + d->matcnt[z]; ++k) {
    const int row = d->matind[k];
    if (row >= s.rows) continue;
    const int pz = position_in_row(s, row, z);
    if (pz < 0) continue;
    const double az = s.row_vals(row)[pz];
    const int pc = position_in_row(s, row, c);
    if (pc >= 0) {
      // z = 1 - c: az z = az - az c; z = c: az z = az c.
      double &ac = s.row_vals(row)[pc];
      if (f) {
        ac -= az;
        s.rhs[row] -= az;
      } else {
        ac += az;
      }
      if (ac == 0.0) {
        s.erase(row, pc);
        if (s.uses[c] != INT64_MAX) --s.uses[c];
      }
      s.erase(row, position_in_row(s, row, z));
    } else {
      // The row without c takes c in z's place, so that the scratch rows
      // stay equivalent to the problem's (a row of three entries must not
      // turn into a two-entry row that later merges would read as an identity).
      // z leaves first and c comes last, in the room z left.
      s.erase(row, pz);
      s.row_cols(row)[s.len[row]] = c;
      s.row_vals(row)[s.len[row]++] = f ? -az : az;
      if (f) s.rhs[row] -= az;
      if (s.uses[c] != INT64_MAX) ++s.uses[c];
    }
    if (s.uses[z] != INT64_MAX) --s.uses[z];
  }
  set->indicator_column[entry] = c;
  s.link[z] = f ? -(c + 1) : c + 1;
  if (f) set->state[entry] = -set->state[entry];
  const int ind[2] = {c, z};
  const double val[2] = {1.0, f ? 1.0 : -1.0};
  const double rhs = f ? 1.0 : 0.0;
  const char sense = 'E';
  const int64_t beg = 0;
  // A failed row leaves the entry on its representative (reported as merged).
  if (gc_add_rows(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr) == 0 && s.uses[z] != INT64_MAX) --s.uses[z];
  *merged = 1;
  return 0;
}

void agg_indicator_columns(Environment *env, vrnlp *lp) {
  if (env->lp_params->aggind == 0) return;
  if (lp_flush_change_cache(env, lp, 0) || lp_prepare_query(env, lp)) return;
  auto *set = static_cast<IndicatorSet *>(lp->data->indicators);
  const ProblemData *d = lp->data;
  if (!set || set->count == 0 || !d->ctype) return;
  const int n = d->ncols, m = d->nrows;
  WorkCounter *counter = env_counter(env);
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  MemBlock<int64_t> beg_b(env, static_cast<int64_t>(m) + 1), uses_b(env, n);
  MemBlock<int> len_b(env, m), cols_b(env, nz), link_b(env, n);
  MemBlock<double> vals_b(env, nz), rhs_b(env, m);
  if (!beg_b.p || !uses_b.p || !len_b.p || !cols_b.p || !link_b.p || !vals_b.p || !rhs_b.p) return;
  AggScratch s{beg_b.p, len_b.p, cols_b.p, vals_b.p, rhs_b.p, uses_b.p, link_b.p, m};
  // The row-wise copy, each row's entries in column order.
  for (int i = 0; i < m; ++i) {
    s.len[i] = 0;
    s.rhs[i] = d->rhs[i];
  }
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++s.len[d->matind[k]];
  s.beg[0] = 0;
  for (int i = 0; i < m; ++i) {
    s.beg[i + 1] = s.beg[i] + s.len[i];
    s.len[i] = 0;
  }
  for (int j = 0; j < n; ++j) {
    s.uses[j] = d->matcnt[j];
    s.link[j] = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int row = d->matind[k];
      s.row_cols(row)[s.len[row]] = j;
      s.row_vals(row)[s.len[row]++] = d->matval[k];
    }
  }
  for (int i = 0; i < set->count; ++i) {
    ++s.uses[set->indicator_column[i]];
    ++s.uses[set->constrained_column[i]];
  }
  // A quadratic objective keeps its columns where they are.
  if (lp->qp) return;
  if (d->sos)
    for (int64_t k = 0; k < d->sos->begins[d->sos->count]; ++k) s.uses[d->sos->members[k]] = INT64_MAX;
  for (int i = 0; i < set->count; ++i) {
    bool flip = false;
    const int z = representative(s, set->indicator_column[i], &flip, counter);
    set->indicator_column[i] = z;
    if (flip) set->state[i] = -set->state[i];
    const ProblemData *cur = lp->data;
    for (int64_t k = cur->matbeg[z]; k < cur->matbeg[z] + cur->matcnt[z] && z < n; ++k) {
      clk_charge(counter, 6);
      const int row = cur->matind[k];
      if (row >= m || s.len[row] != 2) continue;
      const int pz = position_in_row(s, row, z);
      if (pz < 0) continue;
      const int w = s.row_cols(row)[1 - pz];
      if (s.uses[z] == INT64_MAX && s.uses[w] == INT64_MAX) break;
      const double alpha = s.row_vals(row)[pz], beta = s.row_vals(row)[1 - pz];
      if (std::fabs(alpha) < kZero || std::fabs(beta) < kZero) continue;
      const double q = beta / alpha, t = s.rhs[row] / alpha;
      char sense = cur->sense[row];
      if (sense == 'L' || sense == 'G') {
        const char wt = cur->ctype[w];
        const bool binary = wt == 'B' || (wt == 'I' && cur->lb[w] >= 0 && cur->ub[w] <= 1);
        if (!binary || s.uses[z] != 2) continue;
        if (alpha < 0) sense = sense == 'L' ? 'G' : 'L';
        if (sense != (set->state[i] > 0 ? 'G' : 'L')) continue;
      } else if (sense != 'E') {
        continue;
      }
      int complement = -1;
      if (near(q, 1) && near(t, 1)) complement = 1;
      else if (near(q, -1) && near(t, 0)) complement = 0;
      if (complement < 0) continue;
      int merged = 0;
      if (agg_indicator_merge(env, lp, &s, i, w, complement, &merged) != 0) return;
      if (merged) break;
    }
  }
  // Every entry onto its final representative.
  for (int i = 0; i < set->count; ++i) {
    bool flip = false;
    set->indicator_column[i] = representative(s, set->indicator_column[i], &flip, counter);
    if (flip) set->state[i] = -set->state[i];
  }
  lp_flush_change_cache(env, lp, 0);
}
