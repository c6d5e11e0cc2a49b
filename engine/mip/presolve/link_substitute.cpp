// link_substitute: affine links x_l = scale x_root + offset substituted out of the
// presolve record.
//
// The links found by probing (and those the MIP data already holds) are kept
// in the record's AffineLinkForest while a reduction collects them.  Applying
// the forest resolves every chain to its root (a link to a column already
// fixed becomes a fixing, a link to a column removed without a known value is
// dropped), rewrites every row holding a linked column onto the roots (a
// dense accumulator per row, cleared entry by entry), moves the linked
// columns' costs onto their roots and removes the linked columns, each with a
// definition record x_l = offset + scale x_root that the uncrush evaluates.
// Terms of a column that cancel to rounding noise leave no entry.
// Rows whose entries cancel become empty: removed when their sides hold
// within 100 times the feasibility tolerance, else the presolve is
// infeasible (1117).  Both matrix copies are rebuilt afterwards, rows sorted
// by column index.
//
// The forest lives in the record only during the reductions that fill and
// apply it: every application empties it and pre_aggregate_links frees it.
#include "mip/presolve/road.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr uint32_t kLinkBlockingFlags = 0x38fff;  // column flags that keep a column out of links
constexpr int kFixed = -2;                         // parent code: the column has the value offset
constexpr int kGone = -3;                          // parent code: removed without a known value

bool flagged(const PresolveRecord *rec, int j) { return rec->col_flags && (rec->col_flags[j] & kLinkBlockingFlags); }

// Column j is a member (head or body) of a cone of the record.
bool cone_member(const PresolveRecord *rec, int j) {
  const ConeRecord *cr = rec->cones;
  return cr && cr->col_cnt && j < cr->col_count && cr->col_cnt[j] != 0;
}

struct LinkWork {
  double *acc;      // [cols] accumulated coefficients of the row being rewritten
  char *in_row;     // [cols] column accumulated in the current row
  int *new_ind;     // [cols] the rewritten row
  double *new_val;  // [cols]
  double *own;      // [cols] magnitude of the column's own entry in that row
  double *term;     // [cols] largest magnitude among the terms summed into acc
  int *touched;     // [cols] columns accumulated
  double *fixed;    // [cols] values of removed columns (1e75: none)
  int *rows;        // [rows] rows to rewrite
  int64_t *row_end; // [rows] end of each row's entries once rewritten
  char *row_mark;   // [rows]
};

void free_work(Environment *env, LinkWork *w) {
  mem_free(env->allocator, &w->acc);
  mem_free(env->allocator, &w->in_row);
  mem_free(env->allocator, &w->new_ind);
  mem_free(env->allocator, &w->new_val);
  mem_free(env->allocator, &w->own);
  mem_free(env->allocator, &w->term);
  mem_free(env->allocator, &w->touched);
  mem_free(env->allocator, &w->fixed);
  mem_free(env->allocator, &w->rows);
  mem_free(env->allocator, &w->row_end);
  mem_free(env->allocator, &w->row_mark);
}

// Every column a root again, no link left.
void empty_forest(AffineLinkForest *f) {
  if (!f) return;
  for (int j = 0; j < f->count; ++j) {
    f->parent[j] = -1;
    f->scale[j] = 1;
    f->offset[j] = 0;
  }
  f->link_count = 0;
}

}  // namespace

int pre_ensure_link_forest(Environment *env, PresolveRecord *rec, const AffineLinkForest *source) {
  mip_link_forest_free(env, &rec->link_forest);
  int st = mip_link_forest_create(env, &rec->link_forest, rec->orig_rows, rec->orig_cols, rec->col_cap);
  if (!st && source) {
    // A source over fewer columns covers the first ones only.
    st = mip_link_forest_copy(env, rec->link_forest, source);
    if (!st) rec->link_forest->count = std::max(rec->link_forest->count, rec->orig_cols);
  }
  if (st) mip_link_forest_free(env, &rec->link_forest);
  return st ? VRNERR_NO_MEMORY : 0;
}

int pre_apply_link_forest(Environment *env, vrnlp *lp, PresolveRecord *rec, int recount, int *count) {
  if (count) *count = 0;
  AffineLinkForest *F = rec->link_forest;
  if (!F || F->link_count == 0) return 0;
  const int m = rec->orig_rows, n = std::min(rec->orig_cols, F->count);
  WorkCounter *counter = rec->counter;
  LinkWork w{};
  const size_t N = static_cast<size_t>(std::max(rec->orig_cols, 1)), M = static_cast<size_t>(std::max(m, 1));
  w.acc = static_cast<double *>(mem_calloc(env->allocator, N, sizeof(double)));
  w.own = static_cast<double *>(mem_calloc(env->allocator, N, sizeof(double)));
  w.term = static_cast<double *>(mem_calloc(env->allocator, N, sizeof(double)));
  w.in_row = static_cast<char *>(mem_calloc(env->allocator, N, 1));
  w.new_ind = mem_alloc_n<int>(env, N);
  w.new_val = mem_alloc_n<double>(env, N);
  w.touched = mem_alloc_n<int>(env, N);
  w.fixed = mem_alloc_n<double>(env, N);
  w.rows = mem_alloc_n<int>(env, M);
  w.row_end = mem_alloc_n<int64_t>(env, M);
  w.row_mark = static_cast<char *>(mem_calloc(env->allocator, M, 1));
  if (!w.row_end || !w.acc || !w.in_row || !w.new_ind || !w.new_val || !w.own || !w.term || !w.touched || !w.fixed || !w.rows || !w.row_mark) {
    free_work(env, &w);
    empty_forest(F);
    return VRNERR_NO_MEMORY;
  }
  // Values of the removed columns: the fixings the record holds (its stack's
  // fixing records, then the fixings of the definition list, which are
  // newer); a removed column without one ends the links that lead to it.
  // The crush maps are not built here: the record is still changing.
  (void)lp;
  pre_removed_column_values(rec, w.fixed, counter);
  int *parent = F->parent;
  double *scale = F->scale, *offset = F->offset;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] >= 0) continue;
    if (w.fixed[j] < 1e74) {
      parent[j] = kFixed;
      offset[j] = w.fixed[j];
      scale[j] = 0;
    } else {
      parent[j] = kGone;
    }
  }
  // Chains to their roots, in passes until nothing moves.
  for (bool moved = true; moved;) {
    moved = false;
    for (int k = 0; k < n; ++k) {
      const int p = parent[k];
      if (p < 0) continue;
      const int q = parent[p];
      if (q == kGone) {
        parent[k] = -1;
        scale[k] = 1;
        offset[k] = 0;
      } else if (q == kFixed) {
        parent[k] = kFixed;
        offset[k] += scale[k] * offset[p];
        scale[k] = 0;
      } else if (q >= 0) {
        parent[k] = q;
        offset[k] += scale[k] * offset[p];
        scale[k] *= scale[p];
      } else {
        continue;
      }
      moved = true;
    }
    clk_charge(counter, 2u * static_cast<uint64_t>(n) + 1u);
  }
  // Columns (or roots) with blocking flags stay as they are, and so does a
  // member of a cone: a cone holds its members as plain columns, and
  // x_l = offset + scale x_root would leave it the root in x_l's place without
  // the square of the scale or the offset (x4 = 2 x5 in x4^2 + x5^2 <= t^2
  // would become 2 x5^2 <= t^2 with one of them lost).  The rows of the
  // remaining linked columns are rewritten.
  int nrows = 0, linked = 0;
  for (int j = 0; j < n; ++j) {
    if (parent[j] < 0) continue;
    if (rec->col_active[j] < 0 || flagged(rec, j) || flagged(rec, parent[j]) ||
        (rec->col_protected && rec->col_protected[j] == 1) || cone_member(rec, j)) {
      parent[j] = -1;
      scale[j] = 1;
      offset[j] = 0;
      continue;
    }
    ++linked;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      const int i = rec->col_ind[k];
      if (rec->row_active[i] < 0 || w.row_mark[i]) continue;
      w.row_mark[i] = 1;
      w.rows[nrows++] = i;
    }
  }
  int status = linked > 0 ? pre_keep_loaded_rows(env, rec) : 0;
  const double tol = rec->eprhs;
  for (int i = 0; i < m; ++i) w.row_end[i] = rec->row_beg[i + 1];
  for (int t = 0; t < nrows && !status; ++t) {
    const int i = w.rows[t];
    double shift = 0, F1 = 0;
    int nt = 0;
    const int64_t b0 = rec->row_beg[i], b1 = rec->row_beg[i + 1];
    for (int64_t k = b0; k < b1; ++k) {
      const int c = rec->row_ind[k];
      const double a = rec->row_val[k];
      if (rec->col_active[c] < 0 || a == 0) continue;
      F1 = std::max(F1, std::fabs(a));
      int r = c;
      double add = a;
      if (c < n && parent[c] >= 0) {
        r = parent[c];
        add = scale[c] * a;
        shift += offset[c] * a;
      } else {
        w.own[c] = std::max(w.own[c], std::fabs(a));
      }
      if (!w.in_row[r]) {
        w.in_row[r] = 1;
        w.touched[nt++] = r;
      }
      w.acc[r] += add;
      w.term[r] = std::max(w.term[r], std::fabs(add));
    }
    // The kept entries, gathered before the row is overwritten.
    int kept = 0;
    double G = 0;
    for (int u = 0; u < nt; ++u) {
      const int c = w.touched[u];
      const double v = w.acc[c];
      // Terms that cancel to rounding noise (a residue below 1e-10 of the
      // largest term summed, whose effect on the activity over the column's
      // bounds is far below the feasibility tolerance) leave no entry: a
      // residue kept would become a coefficient near zero on which the
      // sides, scaled or divided, lose every digit.
      const double reach = std::max(std::fabs(rec->lb[c]), std::fabs(rec->ub[c]));
      const bool cancelled = std::fabs(v) <= 1e-10 * w.term[c] && reach < 1e20 && std::fabs(v) * reach <= 1e-2 * tol;
      if (!cancelled && std::fabs(v) > std::max(1.0, w.own[c]) * 1e-12) {
        w.new_ind[kept] = c;
        w.new_val[kept++] = v;
        G = std::max(G, std::fabs(v));
      }
      w.acc[c] = 0;
      w.own[c] = 0;
      w.term[c] = 0;
      w.in_row[c] = 0;
    }
    clk_charge(counter, 6u * static_cast<uint64_t>(b1 - b0) + 2u);
    if (shift != 0) {
      auto moved = [shift](double side) {
        if (std::fabs(side) >= 1e20) return side;
        const double v = side - shift;
        return std::fabs(v) <= 1e-12 ? 0.0 : v;
      };
      rec->row_lo[i] = moved(rec->row_lo[i]);
      rec->row_hi[i] = moved(rec->row_hi[i]);
    }
    if (kept == 0 || G < 1e-9 * F1) {
      const double lo = rec->row_lo[i], hi = rec->row_hi[i];
      if ((std::fabs(lo) < 1e20 && lo > 100 * tol) || (std::fabs(hi) < 1e20 && hi < -100 * tol)) {
        status = VRNERR_PRESLV_INF;
        break;
      }
      pre_remove_row(rec, i);
      continue;
    }
    // Never longer than the row: each entry maps onto one column.
    int64_t out = b0;
    for (int u = 0; u < kept; ++u) {
      rec->row_ind[out] = w.new_ind[u];
      rec->row_val[out++] = w.new_val[u];
    }
    w.row_end[i] = out;
  }
  if (status) {
    empty_forest(F);
    free_work(env, &w);
    return status;
  }
  // The columns: fixings through links, then the linked columns out.
  int aggregated = 0;
  for (int j = 0; j < n && !status; ++j) {
    if (rec->col_active[j] < 0) continue;
    if (parent[j] == kFixed) {
      const double v = offset[j];
      pre_set_column_bound(rec, j, 'L', counter, v);
      pre_set_column_bound(rec, j, 'U', counter, v);
      pre_queue_neighbours(rec, j, 1, 0);
      continue;
    }
    if (parent[j] < 0) continue;
    const int r = parent[j];
    const double s = scale[j], o = offset[j];
    rec->obj[r] += s * rec->obj[j];
    rec->offset += o * rec->obj[j];
    rec->obj[j] = 0;
    rec->col_active[j] = -1;
    ++rec->cols_removed;
    // Crush code: -4 (recomputed by the uncrush), or the root's -5 / -8.
    int &code = rec->maps.col_map[j];
    const int root_code = rec->maps.col_map[r];
    if (code != -5 && code != -8) code = root_code == -5 || root_code == -8 ? root_code : -4;
    ++aggregated;
    status = pre_push_column_definition(env, rec, j, 1, o, &r, &s);
    pre_queue_neighbours(rec, r, 1, 0);
  }
  empty_forest(F);
  if (!status && (aggregated > 0 || nrows > 0)) status = pre_rebuild_from_rows(env, rec, w.row_end);
  if (!status && recount)
    for (int t = 0; t < nrows; ++t) {
      const int i = w.rows[t];
      if (rec->row_active[i] >= 0) pre_recompute_row_activity(rec, i, counter);
    }
  if (!status) rec->major_counts[2] += aggregated;
  if (count) *count = aggregated;
  free_work(env, &w);
  return status;
}

int pre_aggregate_links(Environment *env, vrnlp *lp, PresolveRecord *rec, int mip_sources, int recount, int *count) {
  // Links the MIP data may hold from an earlier solve are not taken over: its
  // object may describe another state of the problem.
  (void)mip_sources;
  int c = 0;
  const int st = rec->link_forest ? pre_apply_link_forest(env, lp, rec, recount, &c) : 0;
  mip_link_forest_free(env, &rec->link_forest);
  if (count) *count = c;
  return st;
}
