// kernel: the separation context, the sparse inequality and its row
// arithmetic, the inequality services of the separators and the appending of
// rows to a node context, the base-inequality driver with its generator
// dispatcher (layout and conventions in kernel.h).
#include "mip/cuts/kernel.h"

#include "mip/cuts/gen_flow_cover.h"
#include "mip/cuts/covers.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/cut_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/structure/row_strengthen.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/row_view.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Cutoff at or below which a coefficient counts as zero; fixed() also uses it on the width of a
// bound interval. The removal of entries by cancellation rests on it, since a sum that should be 0
// rarely comes out exactly 0 in floating point.
constexpr double kZero = 1e-10;
// Bounds at or beyond this size are treated as infinite. An open slack also gets it as its upper
// bound, so comparisons have to use >= and <= rather than equality.
constexpr double kCutInf = 1e20;

// Without an environment the work goes to the process default counter, so helpers can charge
// without testing env first.
WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

// Takes signed units so that callers can pass plain differences; a null counter or a count of zero
// or less is ignored. Without the sign test a negative value would turn into a huge unsigned
// charge.
inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// Takes the address of the pointer because the field itself is handed to the freeing call. The
// load and ensure functions test the same fields for null to decide whether to allocate again, so
// a release must go through this helper and not through a copy of the pointer.
template <class T> void release(Environment *env, T **p) {
  if (*p) mem_free_env(env, static_cast<void *>(p));
}

template <class T> bool resize(Environment *env, T **p, int64_t n) { return mem_resize_n(env->allocator, p, n); }

// Works for columns and slacks alike, since both share one index space. It looks at the global
// bounds lb/ub, not at node_lb/node_ub, and an interval no wider than 1e-10 counts as a single
// value.
inline bool fixed(const SeparationContext *ctx, int j) { return ctx->ub[j] - ctx->lb[j] <= kZero; }

}  // namespace

// ============================================================================
// The separation context
// ============================================================================

int cut_create_sep_context(Environment *env, SeparationContext **out, vrnlp *problem, vrnlp *lp, MipObject *mip,
                           int at_node, int in_node_rounds) {
  *out = nullptr;
  // The zeroed block matters: each array is made on demand, and a null field is the sign that it
  // has not been loaded yet.
  auto *ctx = static_cast<SeparationContext *>(mem_calloc(env->allocator, 1, sizeof(SeparationContext)));
  if (!ctx) return 1001;
  ctx->at_node = at_node;
  ctx->in_node_rounds = in_node_rounds;
  ctx->ncols = lp ? lp_get_numcols(env, lp) : 0;
  // A node context takes its rows from the LP, cuts included; otherwise the rows are those of the
  // problem. The column count comes from the LP in both cases.
  const int rows = at_node ? (lp ? lp_get_numrows(env, lp) : 0) : (problem ? lp_get_numrows(env, problem) : 0);
  // nrows grows as rows are appended, while nrows_created keeps the starting count that
  // cut_restore_rows goes back to.
  ctx->nrows = ctx->nrows_created = ctx->row_capacity = rows;
  // Rows below model_rows belong to the model, those from there on are cuts or other added rows.
  // Types, ranks and the write-back of slack bounds all split the rows at this index.
  ctx->model_rows = mip ? mip->row_count : rows;
  // Columns and slacks share one index space: column j is j and the slack of row i is ncols + i.
  // With 5 columns and 3 rows dim is 8 and the slack of row 2 is variable 7.
  ctx->dim = ctx->ncols + ctx->nrows;
  ctx->writeback_bounds = 1;
  ctx->gcd_maps = mip ? static_cast<VarGcdRecord *>(mip->var_gcd.current) : nullptr;
  *out = ctx;
  return 0;
}

// With slack entry d = +1 or -1 the slack equals d * (rhs - activity), so its largest value comes
// from the smallest value of d * activity over the column bounds. For 2x >= 3 with x in [0, 4], d
// is -1 and a goes from -3 to -3 + 2*4 = 5, the maximum of 2x - 3. The column bounds must be
// filled first; cl and sl may be the same array, because columns are read below ncols and slacks
// written from ncols on.
void cut_compute_slack_bounds(const SeparationContext *ctx, const double *cl, const double *cu, int first, int last,
                              double *sl, double *su, WorkCounter *counter) {
  const int n = ctx->ncols;
  int64_t units = 0;
  for (int i = first; i < last; ++i) {
    const int s = n + i;
    sl[s] = 0.0;
    su[s] = kCutInf;
    units += 5;
    // An equality row has no slack entry. Its slack index gets the interval [0, 0], so fixed()
    // removes it wherever it turns up.
    if (ctx->row_sense[i] == 'E') {
      su[s] = 0.0;
      continue;
    }
    const int64_t b = ctx->row_beg[i], e = ctx->row_end[i];
    // The slack is recognised by being the last entry of its row. A row without one keeps the
    // interval [0, 1e20] set above.
    if (e <= b || ctx->row_ind[e - 1] != s) continue;
    const double d = ctx->row_val[e - 1];
    double a = ctx->row_rhs[i] * d;
    bool bounded = true;
    for (int64_t k = b; k < e - 1; ++k) {
      const int j = ctx->row_ind[k];
      const double vd = ctx->row_val[k] * d;
      if (vd <= 0) {
        // One infinite bound on the needed side leaves the slack without a finite limit, so the
        // scan stops and the 1e20 set earlier stays.
        if (cu[j] >= kCutInf) { bounded = false; break; }
        a -= vd * cu[j];
      } else {
        if (cl[j] <= -kCutInf) { bounded = false; break; }
        a -= vd * cl[j];
      }
    }
    units += 3 * (e - b);
    // A slack of integral type can be rounded down. The added 1e-10 keeps a value such as
    // 4.99999999999 from falling to 4 through rounding noise. The types must therefore be known
    // before this function runs.
    if (bounded && a < kCutInf) su[s] = ctx->ctype[s] != 'C' ? std::floor(a + 1e-10) : a;
  }
  charge(counter, units);
}

// Fills the slack part of a point whose column part is already in v. For x + y >= 3 at x = y = 2
// the entry is -1 and the value (3 - 4) * -1 = 1; a violated row gives a negative slack.
void cut_compute_slack_values(const SeparationContext *ctx, double *v, int first, int last, WorkCounter *counter) {
  const int n = ctx->ncols;
  int64_t units = 0;
  for (int i = first; i < last; ++i) {
    const int s = n + i;
    const int64_t b = ctx->row_beg[i], e = ctx->row_end[i];
    units += 3 + 3 * (e - b);
    if (ctx->row_sense[i] == 'E' || e <= b || ctx->row_ind[e - 1] != s) {
      v[s] = 0.0;
      continue;
    }
    double act = 0.0;
    for (int64_t k = b; k < e - 1; ++k) act += ctx->row_val[k] * v[ctx->row_ind[k]];
    // The slack entry is +1 or -1, so multiplying by it equals dividing by it.
    v[s] = (ctx->row_rhs[i] - act) * ctx->row_val[e - 1];
  }
  charge(counter, units);
}

namespace {

// The node copy: the LP's rows (unscaled, as the queries give them) with a
// slack entry behind each inequality row; types, ranks and the entry order.
int build_node_rows(Environment *env, SeparationContext *ctx, vrnlp *lp, MipObject *mip, MipSearchRecord *state,
                    WorkCounter *wc) {
  const int n = ctx->ncols, m = ctx->nrows;
  int st = 0;
  const int64_t nz = lp_get_numnz(env, lp, &st);
  if (st) return st;
  // One extra entry per row is an upper limit, as equality rows get no slack entry.
  const int64_t cap = nz + m;
  ctx->row_capacity = m;
  // One cell longer than the row count because the end of the last row is stored at index m before
  // the rows are spread.
  ctx->row_beg = mem_alloc_n<int64_t>(env, std::max(m, 1) + 1);
  ctx->row_end = mem_alloc_n<int64_t>(env, std::max(m, 1));
  ctx->row_ind = mem_alloc_n<int32_t>(env, std::max<int64_t>(cap, 1));
  ctx->row_val = mem_alloc_n<double>(env, std::max<int64_t>(cap, 1));
  ctx->row_rhs = mem_alloc_n<double>(env, std::max(m, 1));
  ctx->row_sense = mem_alloc_n<char>(env, std::max(m, 1));
  ctx->ctype = mem_alloc_n<char>(env, std::max(n + m, 1));
  ctx->row_rank = mem_alloc_n<int32_t>(env, std::max(m, 1));
  // Set before the null checks, so that cut_free_sep_context releases whatever was allocated when
  // one of the allocations fails.
  ctx->owns_rows = 1;
  if (!ctx->row_beg || !ctx->row_end || !ctx->row_ind || !ctx->row_val || !ctx->row_rhs || !ctx->row_sense ||
      !ctx->ctype || !ctx->row_rank)
    return 1001;
  ctx->nnz_capacity = cap;
  if (m > 0) {
    if ((st = lp_get_rhs(env, lp, ctx->row_rhs, 0, m - 1))) return st;
    if ((st = lp_get_sense(env, lp, ctx->row_sense, 0, m - 1))) return st;
    // Ranged rows are handled as 'G' rows here too, which gives them a -1 slack entry in the loop
    // below.
    for (int i = 0; i < m; ++i)
      if (ctx->row_sense[i] == 'R') ctx->row_sense[i] = 'G';
    int64_t got = 0, surplus = 0;
    if ((st = lp_get_rows(env, lp, &got, ctx->row_beg, ctx->row_ind, ctx->row_val, std::max<int64_t>(cap, 1),
                          &surplus, 0, m - 1)))
      return st;
    ctx->row_beg[m] = got;
    // Spread the rows to make room for one slack entry each (from the back).
    int64_t shift = 0;
    for (int i = 0; i < m; ++i)
      if (ctx->row_sense[i] != 'E') ++shift;
    // Rows are moved from the last to the first, so a target position is never below its source
    // and no unread entry is overwritten. With two 'L' rows of two entries each, got is 4 and end
    // is 6: the second row takes 3 to 5 with its slack at 5, the first takes 0 to 2 with its slack
    // at 2.
    int64_t end = got + shift;
    int64_t old_next = got;   // former start of row i+1: the end of row i's entries
    for (int i = m - 1; i >= 0; --i) {
      const int64_t b = ctx->row_beg[i], e = old_next;
      // The old start of this row is the old end of the row before it. It has to be saved here,
      // because row_beg[i] is overwritten with the new start further down.
      old_next = b;
      const bool slack = ctx->row_sense[i] != 'E';
      int64_t w = end;
      if (slack) {
        --w;
        ctx->row_ind[w] = n + i;
        ctx->row_val[w] = ctx->row_sense[i] == 'L' ? 1.0 : -1.0;
      }
      ctx->row_end[i] = end;
      // Goes backwards because source and target ranges of the same row overlap.
      for (int64_t k = e - 1; k >= b; --k) {
        --w;
        ctx->row_ind[w] = ctx->row_ind[k];
        ctx->row_val[w] = ctx->row_val[k];
      }
      ctx->row_beg[i] = w;
      end = w;
    }
    ctx->nnz = got + shift;
    charge(wc, 2 * static_cast<int64_t>(n) + 2 * got + 3 * m);
  }
  // Types: the MIP object's for columns and model slacks, integral cut slacks.
  const char *ext = mip ? static_cast<const char *>(mip->extended_types.current) : nullptr;
  // The MIP object's type array is read for columns and model slacks alone, so the index must stop
  // at the model rows even when the LP holds more rows.
  const int model = std::min(ctx->model_rows, m);
  for (int j = 0; j < n + m; ++j) ctx->ctype[j] = 'C';
  if (ext) {
    for (int j = 0; j < n + model; ++j) ctx->ctype[j] = ext[j];
  } else if (n > 0) {
    // Without a MIP object the problem's own types (continuous when it has none).
    if (mip_get_ctypes(env, lp, ctx->ctype, 0, n - 1))
      for (int j = 0; j < n; ++j) ctx->ctype[j] = 'C';
  }
  int64_t units = 0;
  // With the MIP object's types the model slacks are settled and the test starts at the cut rows;
  // without them each row is examined.
  for (int i = ext ? model : 0; i < m; ++i) {
    if (ctx->row_sense[i] == 'E') continue;
    const double r = ctx->row_rhs[i];
    // A slack takes integer values when the right-hand side and all coefficients are whole and no
    // continuous variable takes part. 2x + 3y <= 7 over integers qualifies, a right-hand side of
    // 7.5 does not. The small shift inside floor lets a value just under a whole number pass.
    bool integral = r - std::floor(r + 1e-10) <= 1e-10;
    // Leaves out the slack entry, whose own type is what is being decided.
    const int64_t b = ctx->row_beg[i], e = ctx->row_end[i] - 1;
    for (int64_t k = b; integral && k < e; ++k) {
      const double v = ctx->row_val[k];
      const char t = ctx->ctype[ctx->row_ind[k]];
      integral = t != 'C' && v - std::floor(v + 1e-10) <= 1e-10;
    }
    units += 3 + 3 * (e - b);
    // The type 'I' is what later allows cut_compute_slack_bounds to round this slack's upper bound
    // down.
    if (integral) ctx->ctype[n + i] = 'I';
  }
  // Ranks: model rows 0; the node's local cuts and implication rows
  // CUT_RANK_LOCAL; every other further row, in order, the rank of the next
  // active cut of the pool (the LP holds the active cuts in list order).
  const int model_rows = std::min(ctx->model_rows, m);
  for (int i = 0; i < m; ++i) ctx->row_rank[i] = 0;
  if (state) {
    if (const LocalCutList *l = state->local_cuts) {
      const int k = mip_nodecuts_count(l);
      // Marks the rows of local cuts first, because the numbering of pool cuts below depends on
      // knowing which rows to skip.
      for (int e = 0; e < k && e < l->row_capacity; ++e)
        if (l->row[e] >= model_rows && l->row[e] < m) ctx->row_rank[l->row[e]] = CUT_RANK_LOCAL;
      units += k;
    }
    if (const NodeImplicationList *l = state->implications) {
      for (int e = 0; e < l->count; ++e)
        if (l->row[e] >= model_rows && l->row[e] < m) ctx->row_rank[l->row[e]] = CUT_RANK_LOCAL;
      units += l->count;
    }
  }
  CutPool *pool = mip ? mip->transformed_cuts : nullptr;
  const int active = cut_active_count(pool);
  // k counts the further rows that are not local, so it stays in step with the pool's list. If
  // rows 10 to 13 are further rows and row 11 is local, rows 10, 12 and 13 take the active cuts 0,
  // 1 and 2. Counting the local row as well would shift each later rank by one.
  for (int i = model_rows, k = 0; i < m; ++i) {
    if (ctx->row_rank[i] == CUT_RANK_LOCAL) continue;
    // A row beyond the pool's active cuts has no known rank and is given the local one.
    ctx->row_rank[i] = k < active ? cut_active_rank(env, pool, k) : CUT_RANK_LOCAL;
    ++k;
  }
  units += 2 * m;
  for (int i = 0; i < m; ++i) {
    const int64_t b = ctx->row_beg[i];
    // The slack entry is kept out of the reordering. It must stay last in the row, since the slack
    // functions find it by position.
    const int64_t e = ctx->row_sense[i] == 'E' ? ctx->row_end[i] : ctx->row_end[i] - 1;
    mip_order_sparse_row_kept(env, state, i, static_cast<int>(e - b), ctx->row_ind + b, ctx->row_val + b, ctx->ctype,
                              wc);
  }
  units += 5 * m;
  charge(wc, units);
  ctx->nnz_created = ctx->nnz;
  // In a context that owns its rows the copies are the same arrays, so cut_copy_row_entries has
  // nothing to do and the release code must take care not to free them twice.
  ctx->row_ind_copy = ctx->row_ind;
  ctx->row_val_copy = ctx->row_val;
  return 0;
}

}  // namespace

int cut_load_rows_and_bounds(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                             MipSearchRecord *state) {
  WorkCounter *wc = counter_of(env);
  const int n = ctx->ncols, m = ctx->nrows;
  // The rows are loaded once, while the bounds further down are read again at each call.
  if (!ctx->row_beg) {
    if (ctx->at_node) {
      if (int st = build_node_rows(env, ctx, lp, mip, state, wc)) return st;
    } else {
      MipRowView v;
      // The borrowed rows must match the sizes fixed at creation; otherwise slack indices would
      // point at the wrong variables. A missing or mismatching view ends with 1004.
      if (!mip || !mip_row_view_get(mip, &v) || v.rows != m || v.columns != n) return 1004;
      ctx->row_beg = const_cast<int64_t *>(v.row_begin);
      ctx->row_end = const_cast<int64_t *>(v.row_end);
      ctx->row_ind = const_cast<int32_t *>(v.column);
      ctx->row_val = const_cast<double *>(v.value);
      ctx->ctype = static_cast<char *>(mip->extended_types.current);
      ctx->nnz = ctx->nnz_created = ctx->nnz_capacity = v.total_nonzeros;
      // The index, value and type arrays belong to the MIP object. The flag keeps
      // cut_free_sep_context from freeing them and makes cut_grow_rows refuse to resize them.
      ctx->owns_rows = 0;
      ctx->row_rhs = mem_alloc_n<double>(env, std::max(m, 1));
      ctx->row_sense = mem_alloc_n<char>(env, std::max(m, 1));
      // Zero-filled because these are model rows, whose rank is 0.
      ctx->row_rank = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), 4));
      if (!ctx->row_rhs || !ctx->row_sense || !ctx->row_rank || !ctx->ctype) return 1001;
      if (m > 0) {
        if (int st = lp_get_rhs(env, problem, ctx->row_rhs, 0, m - 1)) return st;
        if (int st = lp_get_sense(env, problem, ctx->row_sense, 0, m - 1)) return st;
      }
      // A ranged row carries a -1 slack from its right-hand side, as a 'G'
      // row does (its other side stays with the slack's bounds).
      for (int i = 0; i < m; ++i)
        if (ctx->row_sense[i] == 'R') ctx->row_sense[i] = 'G';
    }
  }
  // Sized by the row capacity and not by the current row count, so that rows appended within the
  // capacity find a place for their slack bounds.
  if (!ctx->lb) ctx->lb = mem_alloc_n<double>(env, std::max(ctx->ncols + ctx->row_capacity, 1));
  if (!ctx->ub) ctx->ub = mem_alloc_n<double>(env, std::max(ctx->ncols + ctx->row_capacity, 1));
  if (!ctx->lb || !ctx->ub) return 1001;
  // Global column bounds at every load.
  if (mip && mip->lower_bounds && mip->upper_bounds) {
    // Overwrites the column part, so bounds narrowed in the context since the last load give way
    // to the MIP object's current ones.
    std::memcpy(ctx->lb, mip->lower_bounds, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ctx->ub, mip->upper_bounds, sizeof(double) * static_cast<size_t>(n));
  } else if (n > 0 && lp) {
    if (int st = lp_get_lb(env, lp, ctx->lb, 0, n - 1)) return st;
    if (int st = lp_get_ub(env, lp, ctx->ub, 0, n - 1)) return st;
  }
  // Needs the column bounds just read and the types from the row load; the slack part of the same
  // two arrays is the output.
  cut_compute_slack_bounds(ctx, ctx->lb, ctx->ub, 0, m, ctx->lb, ctx->ub, wc);
  charge(wc, 2 * static_cast<int64_t>(m));
  if (ctx->writeback_bounds && mip && mip->lower_bounds && mip->upper_bounds) {
    // The write lock is needed because the loop both reads the shared slack bounds and stores
    // tighter ones.
    thr_rwlock_write(env, &mip->lock);
    const int model = std::min(ctx->model_rows, m);
    // A model row the root moved into the lazy set is an empty row of the
    // node LP: the context's rows from that LP keep the empty row's own slack
    // bounds, and nothing of them reaches the model row's.
    const char *moved = ctx->at_node ? mip->lazy_moved_rows : nullptr;
    for (int i = 0; i < model; ++i) {
      if (moved && moved[i]) continue;
      const int s = n + i;
      // The MIP object keeps its slacks from slack_base on, which is a separate offset from the
      // context's ncols. Mixing the two indices would write into another variable's bound.
      const int ms = mip->slack_base + i;
      ctx->lb[s] = std::max(mip->lower_bounds[ms], ctx->lb[s]);
      ctx->ub[s] = std::min(mip->upper_bounds[ms], ctx->ub[s]);
      // The minimum has already been taken, so the shared bound can become tighter but not looser.
      // The lower bound is not stored back.
      mip->upper_bounds[ms] = ctx->ub[s];
    }
    thr_rwlock_unlock(&mip->lock);
    charge(wc, 4 * static_cast<int64_t>(n) + 4 * static_cast<int64_t>(model));
  }
  return 0;
}

// Fills vub_partner with the column p that bounds column j from above in the form x_j <= u_j x_p,
// or -1 where there is none. It is done once per context, so a bound changed afterwards does not
// update it; the strong Chvatal-Gomory generator tests the bounds again before it uses a partner.
int cut_load_partners(Environment *env, SeparationContext *ctx, vrnlp *, vrnlp *, MipObject *mip, MipSearchRecord *) {
  if (ctx->vub_partner) return 0;
  WorkCounter *wc = counter_of(env);
  const int n = ctx->ncols;
  const int cap = n + ctx->row_capacity;
  ctx->vub_partner = mem_alloc_n<int32_t>(env, std::max(cap, 1));
  if (!ctx->vub_partner) return 1001;
  // Covers the whole capacity, slacks included, so that generators can look up any variable index
  // without a range test.
  for (int j = 0; j < cap; ++j) ctx->vub_partner[j] = -1;
  const ImplicationStore *store = mip ? static_cast<const ImplicationStore *>(mip->implications.current) : nullptr;
  const int32_t *partner = store ? mip_implications_partner_array(store) : nullptr;
  if (!partner) {
    charge(wc, ctx->dim);
    return 0;
  }
  // The partner is taken over when the lower bound is 0 within 1e-10, because the substitution y =
  // u_j x_p - x_j relies on x_j lying between 0 and u_j x_p.
  for (int j = 0; j < n; ++j)
    if (partner[j] >= 0 && std::fabs(ctx->lb[j]) <= kZero) ctx->vub_partner[j] = partner[j];
  charge(wc, 3 * static_cast<int64_t>(n) + ctx->nrows);
  return 0;
}

// Loads the point to be cut off and, if there is one, the incumbent. The column parts are copied
// first and the slack parts computed from them, so the rows must already be loaded.
int cut_load_point(Environment *env, SeparationContext *ctx, vrnlp *, vrnlp *lp, MipObject *mip,
                   MipSearchRecord *state) {
  if (ctx->x) return 0;
  WorkCounter *wc = counter_of(env);
  const int n = ctx->ncols;
  ctx->x = mem_alloc_n<double>(env, std::max(n + ctx->row_capacity, 1));
  if (!ctx->x) return 1001;
  // The search record's stored solution has precedence; the LP is asked when there is none.
  if (state && state->lp_x) {
    std::memcpy(ctx->x, state->lp_x, sizeof(double) * static_cast<size_t>(n));
  } else if (n > 0) {
    if (int st = lp_read_lp_solution(env, lp, nullptr, nullptr, ctx->x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)) {
      // Drops the array on a failed read, so that the test at the top does not take a partly
      // filled point for a loaded one.
      release(env, &ctx->x);
      return st;
    }
  }
  // The incumbent, when it holds values of the ordinary kind.
  release(env, &ctx->x_incumbent);
  IncumbentHolder *holder = mip ? mip_get_incumbent_holder(mip) : nullptr;
  IncumbentRecord *record = nullptr;
  if (holder && mip_incumbent_has_values(holder) && mip_incumbent_kind_flag(holder, &record) == 0 && record &&
      record->x) {
    ctx->x_incumbent = mem_alloc_n<double>(env, std::max(n + ctx->row_capacity, 1));
    if (!ctx->x_incumbent) return 1001;
    std::memcpy(ctx->x_incumbent, record->x, sizeof(double) * static_cast<size_t>(n));
    // Gives the incumbent slack values too, so it can be evaluated on inequalities that still
    // contain slack variables.
    cut_compute_slack_values(ctx, ctx->x_incumbent, 0, ctx->nrows, wc);
  }
  cut_compute_slack_values(ctx, ctx->x, 0, ctx->nrows, wc);
  charge(wc, (ctx->x_incumbent ? 4 : 2) * static_cast<int64_t>(n));
  return 0;
}

int cut_load_duals(Environment *env, SeparationContext *ctx, vrnlp *, vrnlp *lp, MipObject *, MipSearchRecord *) {
  // A missing dual solution is not an error: the function returns 0 and dual stays null. Users of
  // the array have to allow for that.
  if (ctx->dual || !lp || !lp_has_dual_solution(lp)) return 0;
  const int n = ctx->ncols, m = ctx->nrows;
  ctx->dual = mem_alloc_n<double>(env, std::max(n + ctx->row_capacity, 1));
  if (!ctx->dual) return 1001;
  const int lpm = lp_get_numrows(env, lp);
  // The context and the LP may differ in their number of rows, so the smaller count is read and
  // the remaining entries keep the zeros filled in below.
  const int rows = std::min(m, lpm);
  std::fill(ctx->dual, ctx->dual + n + m, 0.0);
  if (lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, rows > 0 ? ctx->dual + n : nullptr, nullptr,
                          n > 0 ? ctx->dual : nullptr, 0, rows - 1, 0, n - 1)) {
    // Duals are optional, so a failed read is reported as success with no array rather than
    // stopping the separation.
    release(env, &ctx->dual);
    return 0;
  }
  // Values under 1e-6 are taken as noise and set to exact zeros.
  for (int j = 0; j < n + m; ++j)
    if (std::fabs(ctx->dual[j]) < 1e-6) ctx->dual[j] = 0.0;
  // Brings the row part to the sign of a slack's reduced cost. A slack of cost 0 with entry d has
  // reduced cost -d * pi: this is pi for a 'G' row, where d is -1, and -pi for an 'L' row.
  for (int i = 0; i < m; ++i)
    if (ctx->row_sense[i] != 'G') ctx->dual[n + i] = -ctx->dual[n + i];
  charge(counter_of(env), n + 2 * static_cast<int64_t>(m));
  return 0;
}

// Like the duals, the basis is optional: without one, or when the query fails, the function
// returns 0 and basis stays null.
int cut_load_basis(Environment *env, SeparationContext *ctx, vrnlp *, vrnlp *lp, MipObject *, MipSearchRecord *) {
  if (ctx->basis || !lp || !lp_has_basis(lp)) return 0;
  const int n = ctx->ncols;
  const int lpm = lp_get_numrows(env, lp);
  // The query writes a status for each LP row, so the array must hold the LP's rows as well as the
  // context's capacity, whichever is larger.
  ctx->basis = mem_alloc_n<int32_t>(env, std::max<int64_t>(std::max(n + ctx->row_capacity, n + lpm), 1));
  if (!ctx->basis) return 1001;
  // The default 1 is the status of a basic variable. It stays in force for slacks the LP says
  // nothing about, and cut_append_row gives new slacks the same status.
  for (int j = 0; j < n + ctx->row_capacity; ++j) ctx->basis[j] = 1;
  if (lp_get_basis(env, lp, ctx->basis, ctx->basis + n)) release(env, &ctx->basis);
  return 0;
}

// The order is needed: partners read the lower bounds, the point needs the rows for its slack
// values, and the duals need the row senses for their signs. The first failure ends the load, and
// what was made so far stays in the context for cut_free_sep_context.
int cut_load_sep_context(Environment *env, SeparationContext *ctx, vrnlp *problem, vrnlp *lp, MipObject *mip,
                         MipSearchRecord *state) {
  if (!ctx) return 1004;
  if (int st = cut_load_rows_and_bounds(env, ctx, problem, lp, mip, state)) return st;
  if (int st = cut_load_partners(env, ctx, problem, lp, mip, state)) return st;
  if (int st = cut_load_point(env, ctx, problem, lp, mip, state)) return st;
  if (int st = cut_load_duals(env, ctx, problem, lp, mip, state)) return st;
  return cut_load_basis(env, ctx, problem, lp, mip, state);
}

// Fills node_lb and node_ub, the bounds valid at the current node, beside the global lb and ub.
// The values are read again at each call, whereas the arrays are made once and dropped when the
// rows grow.
int cut_prepare_variable_bounds(Environment *env, SeparationContext *ctx, MipObject *mip, vrnlp *lp,
                                MipSearchRecord *state) {
  const int n = ctx->ncols, cap = ctx->ncols + ctx->row_capacity;
  if (!ctx->node_lb) ctx->node_lb = mem_alloc_n<double>(env, std::max(cap, 1));
  if (!ctx->node_ub) ctx->node_ub = mem_alloc_n<double>(env, std::max(cap, 1));
  if (!ctx->node_lb || !ctx->node_ub) {
    // Both arrays are dropped together, so a caller does not meet a lower bound array without its
    // upper counterpart.
    release(env, &ctx->node_lb);
    release(env, &ctx->node_ub);
    return 1001;
  }
  int st = 0;
  if (n > 0) {
    if (mip) {
      int cached = 0;
      st = mip_get_node_bounds(env, mip, lp, state, ctx->ctype, -1, ctx->node_lb, ctx->node_ub, nullptr, 0, n - 1,
                               &cached);
    } else if (lp) {
      st = lp_get_lb(env, lp, ctx->node_lb, 0, n - 1);
      if (!st) st = lp_get_ub(env, lp, ctx->node_ub, 0, n - 1);
    } else {
      std::memcpy(ctx->node_lb, ctx->lb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(ctx->node_ub, ctx->ub, sizeof(double) * static_cast<size_t>(n));
    }
  }
  if (st) {
    release(env, &ctx->node_lb);
    release(env, &ctx->node_ub);
    return st;
  }
  // Slack bounds from the node bounds; nothing is written back.
  cut_compute_slack_bounds(ctx, ctx->node_lb, ctx->node_ub, 0, ctx->nrows, ctx->node_lb, ctx->node_ub,
                           counter_of(env));
  return 0;
}

// Makes the scratch arrays that the generators named in groups need and leaves those that exist
// alone. It can be called at the start of each generator, since repeated calls cost little until
// the context grows or a larger size is asked for.
int cut_ensure_work_arrays(Environment *env, SeparationContext *ctx, int size, int flowpath_size, int groups) {
  if (!ctx) return 1004;
  const int c = std::max(ctx->dim, 1);
  // A ws_dim of 0 means that no arrays were made yet, in which case there is nothing to discard.
  if (ctx->ws_dim != 0 && ctx->ws_dim < c) {
    // The context grew since the arrays were made: make them again.  The
    // driver's buffers stay: a generator asking for its arrays may be writing
    // its cut into one of them (the driver makes them again when they no
    // longer fit the context).
    SparseInequality *cand = ctx->driver_cand, *best = ctx->driver_best;
    // Detaches the buffers first, because cut_free_work_arrays would free them along with the
    // rest; they are attached again right after.
    ctx->driver_cand = ctx->driver_best = nullptr;
    cut_free_work_arrays(env, ctx);
    ctx->driver_cand = cand;
    ctx->driver_best = best;
    // Has to be restored here, since cut_free_work_arrays sets dim to 0. The size c was taken
    // before that and is still right.
    ctx->dim = ctx->ncols + ctx->nrows;
  }
  ctx->ws_dim = c;
  ctx->ws_groups |= groups;
  // Counts of the shared arrays each group needs: (int, double).
  int ints = 0, dbls = 0;
  bool chars = false, zero = false;
  // The groups share the same arrays, so the counts are combined by maximum and not by sum: flow
  // and MIR together need 6 integer and 8 double arrays. What one generator leaves in them may be
  // overwritten by the next.
  if (groups & CUT_WS_KNAPSACK) ints = std::max(ints, 6), dbls = std::max(dbls, 5), zero = true;
  if (groups & CUT_WS_GUB) ints = std::max(ints, 9), dbls = std::max(dbls, 7), zero = true;
  if (groups & CUT_WS_FLOW) ints = std::max(ints, 4), dbls = std::max(dbls, 8);
  if (groups & CUT_WS_MIR) ints = std::max(ints, 6), dbls = std::max(dbls, 5), chars = true;
  if (groups & CUT_WS_FLOWPATH) ints = std::max(ints, 4);
  // Allocates the missing arrays alone. If one allocation fails, those already made stay in the
  // context and are released with it.
  for (int k = 0; k < ints; ++k)
    if (!ctx->ws_int[k] && !(ctx->ws_int[k] = mem_alloc_n<int32_t>(env, c))) return 1001;
  for (int k = 0; k < dbls; ++k)
    if (!ctx->ws_dbl[k] && !(ctx->ws_dbl[k] = mem_alloc_n<double>(env, c + 1))) return 1001;
  if (chars && !ctx->ws_char && !(ctx->ws_char = mem_alloc_n<char>(env, c))) return 1001;
  // Zeroed at creation and not at later calls, so code that writes into it has to put the zeros
  // back before the next user relies on them.
  if (zero && !ctx->ws_zero &&
      !(ctx->ws_zero = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(c), sizeof(double)))))
    return 1001;
  if (groups & CUT_WS_KNAPSACK) {
    const int want = std::max(2 * ctx->ncols, 1);
    if (ctx->ws_knap_cap < want) {
      release(env, &ctx->ws_knap);
      // The capacity is 0 while the array is replaced, so a failed allocation is not mistaken for
      // a usable buffer at the next call.
      ctx->ws_knap_cap = 0;
      if (!(ctx->ws_knap = mem_alloc_n<double>(env, want))) return 1001;
      ctx->ws_knap_cap = want;
    }
  }
  if (groups & CUT_WS_GUB) {
    if (ctx->ws_gub_cap < size || !ctx->ws_gub_sized[0]) {
      release(env, &ctx->ws_gub_sized[0]);
      release(env, &ctx->ws_gub_sized[1]);
      ctx->ws_gub_cap = 0;
      // The stored state describes the content of the arrays just released, so it must be cleared
      // together with them.
      ctx->ws_gub_state = 0;
      const int want = std::max(size, 1);
      if (!(ctx->ws_gub_sized[0] = mem_alloc_n<int32_t>(env, want)) ||
          !(ctx->ws_gub_sized[1] = mem_alloc_n<int32_t>(env, want)))
        return 1001;
      ctx->ws_gub_cap = want;
    }
  }
  if (groups & CUT_WS_FLOWPATH) {
    if (ctx->ws_flowpath_cap < flowpath_size || !ctx->ws_fp_int[0]) {
      for (auto &p : ctx->ws_fp_int) release(env, &p);
      for (auto &p : ctx->ws_fp_dbl) release(env, &p);
      ctx->ws_flowpath_cap = 0;
      // As with the other sized arrays, old content is lost on replacement and the state that
      // refers to it has to go.
      ctx->ws_flowpath_state = 0;
      const int want = std::max(flowpath_size, 1);
      for (auto &p : ctx->ws_fp_int)
        if (!(p = mem_alloc_n<int32_t>(env, want))) return 1001;
      for (auto &p : ctx->ws_fp_dbl)
        if (!(p = mem_alloc_n<double>(env, std::max(want, c)))) return 1001;
      ctx->ws_flowpath_cap = want;
    }
  }
  return 0;
}

// Gives a context with borrowed rows its own entries, which can be changed without touching the
// MIP object. A context that owns its rows has the copies set to the rows themselves and returns
// at the first test.
int cut_copy_row_entries(Environment *env, SeparationContext *ctx) {
  if (ctx->row_ind_copy && ctx->row_val_copy) return 0;
  const int64_t nz = std::max<int64_t>(ctx->nnz, 1);
  ctx->row_ind_copy = mem_alloc_n<int32_t>(env, nz);
  ctx->row_val_copy = mem_alloc_n<double>(env, nz);
  if (!ctx->row_ind_copy || !ctx->row_val_copy) {
    // Releases the one that may have been made, so that the two copies exist together or not at
    // all.
    release(env, &ctx->row_ind_copy);
    release(env, &ctx->row_val_copy);
    return 1001;
  }
  std::memcpy(ctx->row_ind_copy, ctx->row_ind, sizeof(int32_t) * static_cast<size_t>(ctx->nnz));
  std::memcpy(ctx->row_val_copy, ctx->row_val, sizeof(double) * static_cast<size_t>(ctx->nnz));
  charge(counter_of(env), 3 * ctx->nnz);
  return 0;
}

// Also sets dim to 0, so a caller that goes on using the context must set dim again, as
// cut_grow_rows, cut_restore_rows and cut_ensure_work_arrays do. It frees the driver buffers too,
// which ends the life of a best inequality handed out by cut_best_of_kinds.
void cut_free_work_arrays(Environment *env, SeparationContext *ctx) {
  for (auto &p : ctx->ws_int) release(env, &p);
  for (auto &p : ctx->ws_dbl) release(env, &p);
  release(env, &ctx->ws_char);
  release(env, &ctx->ws_zero);
  release(env, &ctx->ws_knap);
  for (auto &p : ctx->ws_gub_sized) release(env, &p);
  for (auto &p : ctx->ws_fp_int) release(env, &p);
  for (auto &p : ctx->ws_fp_dbl) release(env, &p);
  release(env, &ctx->changed_list);
  release(env, &ctx->ws_lift);
  ctx->ws_lift_cap = 0;
  cut_free_inequality(env, &ctx->driver_cand);
  cut_free_inequality(env, &ctx->driver_best);
  ctx->dim = 0;
  ctx->ws_dim = 0;
  ctx->ws_knap_cap = ctx->ws_flowpath_cap = ctx->ws_gub_cap = 0;
  ctx->ws_groups = ctx->ws_gub_state = ctx->ws_flowpath_state = 0;
}

void cut_free_sep_context(Environment *env, SeparationContext **ctx_p) {
  SeparationContext *ctx = *ctx_p;
  if (!ctx) return;
  cut_free_work_arrays(env, ctx);
  if (ctx->owns_rows) {
    release(env, &ctx->row_beg);
    release(env, &ctx->row_end);
    release(env, &ctx->row_ind);
    release(env, &ctx->row_val);
    release(env, &ctx->ctype);
    // Here the copies point to the arrays just released, so they are forgotten and not freed a
    // second time.
    ctx->row_ind_copy = nullptr;
    ctx->row_val_copy = nullptr;
  } else {
    // With borrowed rows a copy is freed when it is separate from the MIP object's array. The
    // borrowed arrays themselves stay untouched.
    if (ctx->row_ind_copy != ctx->row_ind) release(env, &ctx->row_ind_copy);
    if (ctx->row_val_copy != ctx->row_val) release(env, &ctx->row_val_copy);
  }
  // From here on the arrays belong to the context in both cases, borrowed rows or not.
  release(env, &ctx->row_rhs);
  release(env, &ctx->row_sense);
  release(env, &ctx->row_rank);
  release(env, &ctx->lb);
  release(env, &ctx->ub);
  release(env, &ctx->node_lb);
  release(env, &ctx->node_ub);
  release(env, &ctx->vub_partner);
  release(env, &ctx->x);
  release(env, &ctx->x_incumbent);
  release(env, &ctx->dual);
  release(env, &ctx->basis);
  mem_free_env(env, ctx_p);
}

// ============================================================================
// The sparse inequality
// ============================================================================

namespace {

// Rounds up to a multiple of 16, so each part of a single block starts suitably aligned: 20
// becomes 32 and 16 stays 16.
inline size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// Marks every entry in pos (the map is built from the entries).
void index_entries(SparseInequality *q, WorkCounter *c) {
  // While indexed is 1, pos[j] is the position of variable j or -1. The map is rebuilt lazily, so
  // code that rewrites the entries in bulk can drop it and leave the rebuild to the next lookup.
  // Each variable may occur once in the entries, or the later one would hide the earlier.
  if (q->indexed) return;
  for (int k = 0; k < q->nnz; ++k) q->pos[q->ind[k]] = k;
  q->indexed = 1;
  charge(c, 2 * static_cast<int64_t>(q->nnz));
}

// Resets the map of the current entries (before a wholesale rewrite).
void unindex_entries(SparseInequality *q, WorkCounter *c) {
  // Clears the cells named by the current entries, which costs nnz steps and not the full
  // dimension. It must run before ind or nnz changes, or cells of vanished entries would keep old
  // positions.
  if (!q->indexed) return;
  for (int k = 0; k < q->nnz; ++k) q->pos[q->ind[k]] = -1;
  q->indexed = 0;
  charge(c, 2 * static_cast<int64_t>(q->nnz));
}

// Removes the entry at position k (indexed): the last entry takes its place.
void remove_at(SparseInequality *q, int k) {
  // The cell is cleared before the last entry is moved, while ind[k] still names the removed
  // variable. Taking the first of three entries out puts the third at position 0, so a loop that
  // removes while scanning should run from the back.
  q->pos[q->ind[k]] = -1;
  const int last = --q->nnz;
  if (k != last) {
    q->ind[k] = q->ind[last];
    q->val[k] = q->val[last];
    q->pos[q->ind[k]] = k;
  }
}

// Adds v to the coefficient of j (indexed): new entry, sum, or removal at 0.
void add_to(SparseInequality *q, int j, double v) {
  // A new entry is stored without a size test, so callers filter tiny values first. As the map
  // allows one entry per variable, nnz cannot exceed the number of variables the buffer was made
  // for.
  const int k = q->pos[j];
  if (k < 0) {
    q->ind[q->nnz] = j;
    q->val[q->nnz] = v;
    q->pos[j] = q->nnz++;
    return;
  }
  const double s = q->val[k] + v;
  // A sum that cancels to within 1e-10 is taken out, so the entry list holds no leftovers of
  // eliminated variables.
  if (std::fabs(s) <= kZero) remove_at(q, k);
  else q->val[k] = s;
}

}  // namespace

// Header, indices, values and position map lie in one block, so a single free releases them all.
// The size is fixed by the context's variables at this moment; rows appended later bring slack
// indices that do not fit.
int cut_create_inequality(Environment *env, SparseInequality **out, const SeparationContext *ctx) {
  const int nc = ctx->ncols, nr = ctx->nrows;
  const size_t d = static_cast<size_t>(std::max(nc + nr, 1));
  const size_t head = round16(sizeof(SparseInequality));
  // With 5 variables the three arrays take 32, 48 and 32 bytes after rounding, on top of the
  // header.
  const size_t bytes = head + round16(4 * d) + round16(8 * d) + round16(4 * d);
  auto *block = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!block) return 1001;
  auto *q = reinterpret_cast<SparseInequality *>(block);
  std::memset(static_cast<void *>(q), 0, sizeof(*q));
  q->ncols = nc;
  q->nrows = nr;
  q->ind = reinterpret_cast<int32_t *>(block + head);
  q->val = reinterpret_cast<double *>(block + head + round16(4 * d));
  q->pos = reinterpret_cast<int32_t *>(block + head + round16(4 * d) + round16(8 * d));
  // All cells are -1 and there are no entries, so the map is correct as it stands and can be
  // marked as built.
  for (size_t j = 0; j < d; ++j) q->pos[j] = -1;
  q->indexed = 1;
  charge(counter_of(env), static_cast<int64_t>(d));
  *out = q;
  return 0;
}

void cut_free_inequality(Environment *env, SparseInequality **ineq_p) {
  if (*ineq_p) mem_free_env(env, ineq_p);
}

// The map is undone first, because that needs the old entries. Origin 0 means that nothing has
// been added yet, which is how cut_add_row_multiple recognises an inequality that is a single row.
void cut_clear_inequality(SparseInequality *q, WorkCounter *counter) {
  unindex_entries(q, counter);
  q->nnz = 0;
  q->rank = 0;
  q->rhs = 0.0;
  q->origin = 0;
}

// Clearing leaves the map marked as not built, so the entries can be overwritten directly and the
// map follows at the next lookup. The target must have been created for at least as many variables
// as the source uses.
void cut_copy_inequality(SparseInequality *dst, const SparseInequality *src, WorkCounter *counter) {
  cut_clear_inequality(dst, counter);
  std::memcpy(dst->ind, src->ind, sizeof(int32_t) * static_cast<size_t>(src->nnz));
  std::memcpy(dst->val, src->val, sizeof(double) * static_cast<size_t>(src->nnz));
  dst->nnz = src->nnz;
  dst->rhs = src->rhs;
  dst->rank = src->rank;
  dst->origin = src->origin;
  charge(counter, 3 * static_cast<int64_t>(src->nnz));
}

// A value within 1e-10 of zero changes nothing, not even the origin. Any other value ends the
// inequality's link to a single row.
void cut_add_coefficient(SparseInequality *q, int j, WorkCounter *counter, double v) {
  if (std::fabs(v) <= kZero) return;
  index_entries(q, counter);
  add_to(q, j, v);
  q->origin = CUT_ORIGIN_NONE;
}

// Replaces where cut_add_coefficient sums. Setting a value of zero size removes the entry.
void cut_set_coefficient(SparseInequality *q, int j, WorkCounter *counter, double v) {
  index_entries(q, counter);
  const int k = q->pos[j];
  if (k >= 0) {
    if (std::fabs(v) <= kZero) remove_at(q, k);
    else q->val[k] = v;
  } else if (std::fabs(v) > kZero) {
    add_to(q, j, v);
  }
  q->origin = CUT_ORIGIN_NONE;
}

// Takes a non-const inequality because the lookup may first have to build the position map.
double cut_get_coefficient(SparseInequality *q, int j, WorkCounter *counter) {
  index_entries(q, counter);
  const int k = q->pos[j];
  return k >= 0 ? q->val[k] : 0.0;
}

double cut_add_rhs(SparseInequality *q, double v) {
  q->rhs += v;
  q->origin = CUT_ORIGIN_NONE;
  return q->rhs;
}

double cut_set_rhs(SparseInequality *q, double v) {
  q->rhs = v;
  q->origin = CUT_ORIGIN_NONE;
  return q->rhs;
}

// The rank can rise but not fall, so an inequality keeps the highest rank among what went into it.
// The previous rank is returned.
int cut_raise_rank(SparseInequality *q, int r) {
  const int old = q->rank;
  q->rank = std::max(q->rank, r);
  return old;
}

// The returned map holds until the entries are sorted, cleared, compacted or copied over; after
// that its cells may be reset to -1.
int32_t *cut_position_map(SparseInequality *q, WorkCounter *counter) {
  index_entries(q, counter);
  return q->pos;
}

const int32_t *cut_inequality_indices(const SparseInequality *q) { return q->ind; }
const double *cut_inequality_values(const SparseInequality *q) { return q->val; }
int cut_inequality_nnz(const SparseInequality *q) { return q->nnz; }
double cut_inequality_rhs(const SparseInequality *q) { return q->rhs; }
int cut_inequality_rank(const SparseInequality *q) { return q->rank; }

void cut_inequality_origin(const SparseInequality *q, int *row, char *sense) {
  // The origin is stored as row + 1, with the sign for the direction, to keep row 0 apart from the
  // empty state. A value of 5 means row 4 taken as it is and reported as 'L'; -5 means row 4
  // negated and reported as 'G'.
  if (q->origin == 0 || q->origin == CUT_ORIGIN_NONE) {
    *row = -1;
    *sense = 'N';
  } else if (q->origin > 0) {
    *row = q->origin - 1;
    *sense = 'L';
  } else {
    *row = -q->origin - 1;
    *sense = 'G';
  }
}

double cut_max_abs_coefficient(const SparseInequality *q, WorkCounter *counter) {
  double m = 0.0;
  for (int k = 0; k < q->nnz; ++k) m = std::max(m, std::fabs(q->val[k]));
  charge(counter, q->nnz);
  return m;
}

// For an empty inequality the results are 1e75 and 0, so a test of the ratio between largest and
// smallest does not trigger.
void cut_coefficient_range(const SparseInequality *q, double *min_abs, double *max_abs, WorkCounter *counter) {
  double lo = 1e75, hi = 0.0;
  for (int k = 0; k < q->nnz; ++k) {
    const double a = std::fabs(q->val[k]);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  charge(counter, q->nnz);
  if (min_abs) *min_abs = lo;
  if (max_abs) *max_abs = hi;
}

double cut_activity(const SparseInequality *q, const double *v, WorkCounter *counter) {
  double s = 0.0;
  for (int k = 0; k < q->nnz; ++k) s += q->val[k] * v[q->ind[k]];
  charge(counter, 3 * static_cast<int64_t>(q->nnz));
  return s;
}

// The inequality reads as sum <= rhs, so a positive result means that v violates it. It is not
// scaled by the coefficients.
double cut_inequality_violation(const SparseInequality *q, const double *v, WorkCounter *counter) {
  return cut_activity(q, v, counter) - q->rhs;
}

void cut_scale_inequality(SparseInequality *q, WorkCounter *counter, double f) {
  if (f == 1.0) return;
  for (int k = 0; k < q->nnz; ++k) q->val[k] *= f;
  q->rhs *= f;
  // A factor of -1 turns a row into its negated form and the origin follows, 5 becoming -5. Any
  // other factor breaks the link to the row.
  q->origin = (f == -1.0 && q->origin != CUT_ORIGIN_NONE) ? -q->origin : CUT_ORIGIN_NONE;
  charge(counter, q->nnz);
}

// Moves the kept terms forward in their order: coefficients 2, 0, 3 leave two terms, 2 and 3. A
// dropped column keeps its old entry in where, so a reader has to check the position against n and
// against col, as add_term in the strong Chvatal-Gomory generator does.
int cut_compact_terms(int n, int32_t *col, double *coef, int32_t *status, int32_t *where) {
  int w = 0;
  for (int k = 0; k < n; ++k) {
    if (std::fabs(coef[k]) <= 1e-10) continue;
    col[w] = col[k], coef[w] = coef[k], status[w] = status[k];
    where[col[w]] = w;
    ++w;
  }
  return w;
}

// Sorting changes the positions, so the map has to be undone while the old order is still in
// place.
void cut_sort_inequality(SparseInequality *q, WorkCounter *counter) {
  unindex_entries(q, counter);
  util_sort_int_double(q->nnz, q->ind, q->val, counter);
}

double cut_score_inequality_as_cut(const SparseInequality *q, const double *x, const double *x_incumbent,
                                   const double *lb, const double *ub, const double *dual, double t,
                                   double *violation, double *max_coef, double *norm, WorkCounter *counter) {
  return cut_score(q->nnz, 'L', q->ind, q->val, x, x_incumbent, q->rhs, t, lb, ub, dual, violation, nullptr,
                   max_coef, norm, nullptr, counter);
}

// ---------------------------------------------------------------------------
// Row arithmetic

double cut_add_row_multiple(SparseInequality *q, const SeparationContext *ctx, int row, WorkCounter *counter,
                            double mult) {
  // Adds the row with its slack entry. With the slack included the row is an equation, which is
  // why mult may have either sign. A multiplier of negligible size leaves the inequality
  // unchanged, its rank and origin included.
  if (std::fabs(mult) <= kZero) return mult;
  // Read before anything is added, since the origin at the end depends on whether the inequality
  // was empty at the start.
  const int was = q->origin;
  index_entries(q, counter);
  const int64_t b = ctx->row_beg[row], e = ctx->row_end[row];
  for (int64_t k = b; k < e; ++k) {
    const int j = ctx->row_ind[k];
    const double c = ctx->row_val[k] * mult;
    // A fixed variable goes to the right-hand side as a constant: fixed at 2 with coefficient 3 it
    // lowers rhs by 6. Fixed slacks, such as those of equality rows, vanish in the same way.
    if (fixed(ctx, j)) q->rhs -= ctx->lb[j] * c;
    else if (std::fabs(c) > kZero) add_to(q, j, c);
  }
  q->rhs += ctx->row_rhs[row] * mult;
  q->rank = std::max(q->rank, ctx->row_rank[row]);
  q->origin = CUT_ORIGIN_NONE;
  // The row is recorded as origin when it is the first thing added and is taken with +1 or -1. A
  // second addition finds a non-zero origin and ends up with none.
  if (was == 0) {
    if (mult == 1.0) q->origin = row + 1;
    else if (mult == -1.0) q->origin = -(row + 1);
  }
  charge(counter, 4 * (e - b));
  return mult;
}

namespace {

// The slack scan of both substitutions; negative_only: only slacks with a
// negative coefficient are substituted, the others go to the bound.
void substitute(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter, bool negative_only) {
  index_entries(q, counter);
  int64_t scanned = 0;
  // Runs from the back because remove_at fills a gap with the last entry, which has then been seen
  // already. Adding a row brings in columns and no further slack besides its own, so a single pass
  // is enough.
  for (int k = q->nnz - 1; k >= 0; --k) {
    // One row addition can cancel several entries and shorten the list below k, so the position is
    // pulled back to the new end.
    if (k >= q->nnz) k = q->nnz - 1;
    if (k < 0) break;
    ++scanned;
    const int j = q->ind[k];
    if (j < ctx->ncols) continue;
    const double c = q->val[k];
    const int r = j - ctx->ncols;
    // With c >= 0 the term c * s is at least c * lb, so replacing the slack by its lower bound
    // keeps the inequality valid and at most weakens it. A fixed slack is replaced exactly.
    if (fixed(ctx, j) || (negative_only && c >= 0)) {
      q->rhs -= ctx->lb[j] * c;
      remove_at(q, k);
      q->origin = CUT_ORIGIN_NONE;
      continue;
    }
    // The slack's coefficient in its row is +1 ('L') or -1 ('G').
    const double mult = ctx->row_sense[r] == 'L' ? -c : c;
    // The multiplier cancels the slack. With c = 3 in a 'G' row, whose slack entry is -1, mult is
    // 3 and the sum 3 - 3 removes the entry.
    cut_add_row_multiple(q, ctx, r, counter, mult);
  }
  charge(counter, 2 * scanned);
}

}  // namespace

void cut_substitute_slacks(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter) {
  substitute(q, ctx, counter, false);
}

void cut_substitute_negative_slacks(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter) {
  substitute(q, ctx, counter, true);
}

// Removes coefficients below the threshold by putting the variable at the bound that weakens the
// inequality. In 0.001x + 5y <= 7 with x >= 2 the right-hand side becomes 6.998; with -0.001x and
// x <= 10 it becomes 7.01. The flag all_dropped stays 1 also when there was nothing to drop.
double cut_drop_small_coefficients(SparseInequality *q, const SeparationContext *ctx, int *all_dropped,
                                   WorkCounter *counter, double threshold) {
  if (all_dropped) *all_dropped = 1;
  int first = -1;
  for (int k = 0; k < q->nnz; ++k)
    if (std::fabs(q->val[k]) < threshold) { first = k; break; }
  if (first < 0) return threshold;
  // The entries are compacted in place from here, so the map must be undone while nnz and ind are
  // still the old ones.
  unindex_entries(q, counter);
  int w = first;
  bool dropped = false;
  double rhs = q->rhs;
  for (int k = first; k < q->nnz; ++k) {
    const double c = q->val[k];
    const int j = q->ind[k];
    if (std::fabs(c) < threshold) {
      const double bound = c > 0 ? ctx->lb[j] : ctx->ub[j];
      // Without a finite bound on the needed side the term cannot be removed validly. It stays,
      // and the caller learns of it through all_dropped.
      if (std::fabs(bound) < kCutInf) {
        rhs -= c * bound;
        dropped = true;
        continue;
      }
      if (all_dropped) *all_dropped = 0;
    }
    q->ind[w] = j;
    q->val[w] = c;
    ++w;
  }
  // If nothing was dropped, each entry was written back onto itself and the origin can stay.
  if (dropped) {
    q->rhs = rhs;
    q->nnz = w;
    q->origin = CUT_ORIGIN_NONE;
  }
  charge(counter, q->nnz);
  return threshold;
}

// Looks at how much a term can vary, coefficient times bound range, and not at the coefficient
// alone. With threshold 1e-6 a coefficient of 1e-8 on [0, 10] varies by 1e-7 and goes, while the
// same coefficient on an unbounded variable stays.
double cut_drop_small_ranges(SparseInequality *q, const SeparationContext *ctx, int *changed, WorkCounter *counter,
                             double threshold) {
  int ch = 0;
  int first = -1;
  for (int k = 0; k < q->nnz; ++k) {
    const int j = q->ind[k];
    if (std::fabs(q->val[k]) * (ctx->ub[j] - ctx->lb[j]) < threshold) { first = k; break; }
  }
  if (first >= 0) {
    unindex_entries(q, counter);
    int w = first;
    for (int k = first; k < q->nnz; ++k) {
      const double c = q->val[k];
      const int j = q->ind[k];
      if (std::fabs(c) * (ctx->ub[j] - ctx->lb[j]) < threshold) {
        // The lower bound for a positive coefficient and the upper for a negative one give the
        // term's minimum, so the inequality stays valid and loses less than the threshold per
        // dropped term.
        q->rhs -= c * (c > 0 ? ctx->lb[j] : ctx->ub[j]);
        ch = 1;
        continue;
      }
      q->ind[w] = j;
      q->val[w] = c;
      ++w;
    }
    q->nnz = w;
    q->origin = CUT_ORIGIN_NONE;
  }
  const double r = std::floor(q->rhs + 0.5);
  // Noise within 1e-10 is rounded either way and not reported as a change. Beyond that the
  // right-hand side moves up only, because lowering it could cut off valid points. With threshold
  // 1e-6, 4.9999995 becomes 5 while 5.0000005 stays.
  if (std::fabs(q->rhs - r) <= kZero) {
    q->rhs = r;
  } else if (r > q->rhs && r <= q->rhs + threshold) {
    q->rhs = r;
    ch = 1;
  }
  charge(counter, q->nnz);
  if (changed) *changed = ch;
  return q->rhs;
}

// Builds an inequality that no point within the bounds satisfies, to express infeasibility as a
// cut. It demands x <= lb - 1 or, written with -x, x >= ub + 1. A column with lower bound 0 gives
// x <= -1.
double cut_make_infeasibility_inequality(SparseInequality *q, const SeparationContext *ctx, WorkCounter *counter) {
  cut_clear_inequality(q, counter);
  double best = 1e75;
  int col = -1;
  bool lower = true;
  int j = 0;
  for (; j < ctx->ncols; ++j) {
    // Prefers the bound closest to zero, since adding or subtracting 1 must remain visible beside
    // the bound's own size. The search ends at the first one below 1e6.
    if (std::fabs(ctx->lb[j]) < best) best = std::fabs(ctx->lb[j]), col = j, lower = true;
    if (std::fabs(ctx->ub[j]) < best) best = std::fabs(ctx->ub[j]), col = j, lower = false;
    if (best < 1e6) { ++j; break; }
  }
  charge(counter, 2 * static_cast<int64_t>(j));
  index_entries(q, counter);
  if (col >= 0) {
    if (lower) {
      add_to(q, col, 1.0);
      q->rhs = ctx->lb[col] - 1.0;
    } else {
      add_to(q, col, -1.0);
      q->rhs = -ctx->ub[col] - 1.0;
    }
  } else {
    q->rhs = -1.0;   // 0 <= -1: no column at all
  }
  q->origin = CUT_ORIGIN_NONE;
  return q->rhs;
}

// ---------------------------------------------------------------------------
// What the generators share

void cut_add_substituted_term(SparseInequality *cut, int j, int partner, int status, double K, double l, double u,
                              double vub, double *rhs, WorkCounter *counter) {
  // K xbar with xbar = s (v - l) or s (u - v), v = x_j or vub x_p - x_j.
  const double sign = status > 0 ? 1.0 : -1.0;   // coefficient of v in xbar
  const double shift = status > 0 ? -l : u;      // constant of xbar
  // Status 1 and -1 mean distance from the lower and from the upper bound of x_j itself. With K =
  // 3, status -1 and u = 4, the term 3(4 - x) puts -3 on x and lowers rhs by 12.
  if (status == 1 || status == -1) {
    cut_add_coefficient(cut, j, counter, sign * K);
  } else {
    // Here v is vub x_p - x_j, so the term spreads over two columns with opposite signs. The
    // partner index must be valid in this case, while the other branch does not use it.
    cut_add_coefficient(cut, partner, counter, sign * K * vub);
    cut_add_coefficient(cut, j, counter, -sign * K);
  }
  *rhs -= K * shift;
}

// Turns a generator's raw result into a cut on the structural columns and decides whether it is
// worth keeping. It returns 1 with the cut in place, or 0 with the cut cleared; largest and
// scaled_violation are written on success alone. The strong Chvatal-Gomory generator multiplies
// the two to get the unscaled violation.
int cut_finish_generated_cut(SparseInequality *cut, const SeparationContext *ctx, const double *x,
                             double ratio_limit, int range_rule, double min_viol, double *largest,
                             double *scaled_violation, WorkCounter *counter) {
  cut_substitute_slacks(cut, ctx, counter);
  if (cut->nnz == 0) {
    // An empty inequality reads 0 <= rhs and says nothing unless rhs is clearly negative. In that
    // case the bounds and rows contradict each other, and an inequality that cannot be satisfied
    // is put in its place.
    if (!(cut->rhs < -1e-6)) {
      cut_clear_inequality(cut, counter);
      return 0;
    }
    cut_make_infeasibility_inequality(cut, ctx, counter);
  }
  double smallest = 0, big = 0;
  cut_coefficient_range(cut, &smallest, &big, counter);
  // Limits the spread of the coefficients. With a limit of 1e4 and a largest coefficient of 100,
  // those under 0.01 have to go. The cut is given up if the rule forbids dropping or if one of
  // them has no finite bound to be moved to.
  if (big > ratio_limit * smallest) {
    int all = 1;
    if (range_rule == CUT_RANGE_DROP_SMALL) cut_drop_small_coefficients(cut, ctx, &all, counter, big / ratio_limit);
    if (range_rule == CUT_RANGE_REJECT || !all) {
      cut_clear_inequality(cut, counter);
      return 0;
    }
  }
  cut_drop_small_ranges(cut, ctx, nullptr, counter, 1e-6);
  // The violation is measured after the small terms are gone, since dropping them can weaken the
  // cut. Dividing by the largest coefficient makes it independent of the scale.
  const double v = cut_inequality_violation(cut, x, counter) / big;
  // A negative min_viol makes the limit grow with the length of the cut: at -0.001 a cut of 20
  // entries needs a scaled violation of 0.02. With a positive min_viol the first comparison
  // decides, as the second then holds by itself.
  if (cut->nnz > 0 && v >= min_viol && v >= -min_viol * cut->nnz) {
    if (largest) *largest = big;
    if (scaled_violation) *scaled_violation = v;
    return 1;
  }
  cut_clear_inequality(cut, counter);
  return 0;
}

// ============================================================================
// Inequality services of the separators
// ============================================================================

namespace {

// Applies the rank and origin rules of cut_add_row_multiple for the two variants below. The value
// was must be the origin from before the addition.
void finish_row_addition(SparseInequality *q, const SeparationContext *ctx, int row, double mult, int was) {
  q->rank = std::max(q->rank, ctx->row_rank[row]);
  q->origin = CUT_ORIGIN_NONE;
  if (was == 0) {
    if (mult == 1.0) q->origin = row + 1;
    else if (mult == -1.0) q->origin = -(row + 1);
  }
}

// One unit in the last place above v.
inline double ulp_above(double v) { return std::nextafter(v, 1e300); }

}  // namespace

// Differs from cut_add_row_multiple in that a product too small to keep is not just left out but
// moved to a bound, so the result stays valid. It returns 1 when that is impossible. The
// inequality is then only partly updated, since the remaining entries were skipped, and should be
// discarded.
int cut_add_row_multiple_relaxed(SparseInequality *q, const SeparationContext *ctx, int row, WorkCounter *counter,
                                 double mult) {
  if (std::fabs(mult) <= kZero) return 0;
  const int was = q->origin;
  index_entries(q, counter);
  const int64_t b = ctx->row_beg[row], e = ctx->row_end[row];
  const char sense = ctx->row_sense[row];
  int aborted = 0;
  for (int64_t k = b; k < e && !aborted; ++k) {
    const int j = ctx->row_ind[k];
    const double d = ctx->row_val[k];
    const double g = mult * d;
    if (fixed(ctx, j)) {
      q->rhs -= g * ctx->lb[j];
    } else if (std::fabs(g) > kZero) {
      add_to(q, j, g);
    } else if (std::fabs(d) > 1e-13) {
      // The bound is chosen from the row's sense and the sign of its entry, not from the sign of
      // g. This matches the weakening direction when an 'L' row comes with a positive and a 'G'
      // row with a negative multiplier. An equality row does not show a direction and ends the
      // addition.
      if (sense == 'E') {
        aborted = 1;
      } else if ((sense == 'L' && d > 0) || (sense == 'G' && d < 0)) {
        // The limit is 1e7 and not 1e20: a tiny coefficient times a very large bound would shift
        // the right-hand side noticeably.
        if (ctx->lb[j] > -1e7) q->rhs -= g * ctx->lb[j];
        else aborted = 1;
      } else {
        if (ctx->ub[j] < 1e7) q->rhs -= g * ctx->ub[j];
        else aborted = 1;
      }
    }
  }
  q->rhs += ctx->row_rhs[row] * mult;
  finish_row_addition(q, ctx, row, mult, was);
  charge(counter, 4 * (e - b));
  return aborted;
}

// Adds a row for zero-half separation. Fixed and continuous variables are replaced by bounds so
// that integer variables alone remain, and the row's own contribution to the right-hand side is
// rounded down when its coefficients allow it.
double cut_add_row_multiple_zerohalf(SparseInequality *q, const SeparationContext *ctx, int row,
                                     WorkCounter *counter, double mult) {
  if (std::fabs(mult) <= kZero) return mult;
  const int was = q->origin;
  index_entries(q, counter);
  const int64_t b = ctx->row_beg[row], e = ctx->row_end[row];
  double s = 0.0;
  bool integral = true, failed = false;
  const double tol = ulp_above(1e-7);
  for (int64_t k = b; k < e; ++k) {
    const int j = ctx->row_ind[k];
    const double h = ctx->row_val[k] * mult;
    if (fixed(ctx, j) || ctx->ctype[j] == 'C') {
      // A positive coefficient takes the lower bound and a negative one the upper, which gives the
      // smallest value of the term and keeps the inequality valid. If that bound is infinite, no
      // finite right-hand side exists.
      if (h > kZero) {
        if (ctx->lb[j] <= -kCutInf) failed = true;
        else s -= h * ctx->lb[j];
      } else if (h < -kZero) {
        if (ctx->ub[j] >= kCutInf) failed = true;
        else s -= h * ctx->ub[j];
      }
    } else if (std::fabs(h) > kZero) {
      add_to(q, j, h);
      // One coefficient that is not whole, within about 1e-7, is enough to rule out the rounding
      // at the end.
      if (std::fabs(h - std::floor(h + 0.5)) > tol) integral = false;
    }
  }
  charge(counter, 4 * (e - b));
  finish_row_addition(q, ctx, row, mult, was);
  if (failed) {
    // Marks failure by a right-hand side so large that the inequality cannot be violated. The
    // entries added so far remain in it.
    q->rhs = 1e75;
    return q->rhs;
  }
  double c = ctx->row_rhs[row] * mult + s;
  // With whole coefficients on integer variables the left side is whole, so c can drop to the
  // integer below: 3.5 becomes 3. The 0.001 keeps a value such as 3.9995 from losing a full unit.
  // What rhs held before is not rounded again.
  if (integral) c = std::floor(c + 0.001);
  q->rhs += c;
  return q->rhs;
}

// Eliminates columns with the help of the row def_row[j], in which column j has the coefficient
// def_coef[j]. The return value is what is left of the budget max_elim, while eliminated is a yes
// or no flag and not a count.
int cut_eliminate_columns_by_rows(Environment *, SparseInequality *q, const SeparationContext *ctx, int max_elim,
                                  const int32_t *def_row, const double *def_coef, double tmin, double tmax,
                                  int *eliminated, WorkCounter *counter) {
  int used = 0;
  int64_t units = 0;
  if (max_elim >= 1) {
    index_entries(q, counter);
    for (int k = q->nnz - 1; k >= 0 && max_elim >= 1; --k) {
      // Removal and row addition can both shorten the list, so the position is checked against the
      // current length at each step.
      if (k >= q->nnz) k = q->nnz - 1;
      if (k < 0) break;
      units += 2;
      const int j = q->ind[k];
      if (j >= ctx->ncols || def_row[j] < 0) continue;
      const double c = q->val[k];
      // A fixed column needs no row and goes to the right-hand side, but it counts against the
      // budget like any other elimination.
      if (fixed(ctx, j)) {
        q->rhs -= ctx->lb[j] * c;
        remove_at(q, k);
        q->origin = CUT_ORIGIN_NONE;
        --max_elim, ++used, units += 3;
        continue;
      }
      // With c = 6 and a defining coefficient of 2, t is -3 and the column cancels. Multipliers
      // outside tmin to tmax are passed over, and the remainder must be small enough for add_to to
      // remove the entry.
      const double t = -c / def_coef[j];
      if (std::fabs(t) > kZero && std::fabs(t) >= tmin && std::fabs(t) <= tmax &&
          std::fabs(c + def_coef[j] * t) <= ulp_above(1e-11)) {
        cut_add_row_multiple(q, ctx, def_row[j], counter, t);
        --max_elim, ++used, units += 3;
      }
    }
  }
  if (eliminated) *eliminated = used > 0;
  charge(counter, units);
  return max_elim;
}

// Rewrites an inequality from scaled columns y to the original x = step * y + offset. A term a*y
// equals (a/step)(x - offset), so 6y with step 3 and offset 1 becomes 2x and rhs rises by 2.
void cut_unscale_gcd_columns(SparseInequality *q, const VarGcdRecord *gcd_maps, WorkCounter *counter) {
  const VarGcdPair *pairs = gcd_maps ? pre_vargcd_pairs(gcd_maps) : nullptr;
  if (!pairs) return;
  for (int k = 0; k < q->nnz; ++k) {
    const int j = q->ind[k];
    // Slack variables have no scaling pair and would be read past the columns.
    if (j >= q->ncols) continue;
    const double f = pairs[j].step, e = pairs[j].offset;
    if (f == 0.0 || (f == 1.0 && e == 0.0)) continue;
    q->val[k] /= f;
    // Uses the coefficient already divided by the step, so the two statements cannot change
    // places.
    q->rhs += e * q->val[k];
    q->origin = CUT_ORIGIN_NONE;
  }
  charge(counter, 4 * static_cast<int64_t>(q->nnz));
}

// Narrows the context's global bounds from the inequality (its minimum
// activity, integer bounds rounded with the integrality tolerance) and carries
// the narrowed bounds of columns and model-row slacks into lb_out/ub_out.
int cut_tighten_bounds_from_inequality(Environment *env, SparseInequality *q, SeparationContext *ctx, double *lb_out,
                                       double *ub_out, int *count, int32_t *list_out) {
  // The list of changed variables is needed as soon as any of these outputs is asked for. Without
  // it the bounds are still narrowed, but nothing is reported.
  const bool want_list = lb_out || list_out || count;
  if (want_list && !ctx->changed_list) {
    ctx->changed_list = mem_alloc_n<int32_t>(env, std::max(ctx->dim, 1));
    if (!ctx->changed_list) {
      if (count) *count = 0;
      return 1001;
    }
  }
  int changed = 0;
  heur_tighten_bounds_from_row(env, ctx->lb, ctx->ub, ctx->ctype, q->nnz, q->ind, env->mip_params->epint, q->rhs,
                               q->val, &changed, want_list ? ctx->changed_list : nullptr);
  int kept = 0;
  if (want_list) {
    // Slacks of cut rows are left out, as they exist in this context alone and have no counterpart
    // in the output arrays.
    const int limit = ctx->ncols + ctx->model_rows;
    for (int t = 0; t < changed; ++t) {
      const int j = ctx->changed_list[t];
      if (j >= limit) continue;
      // The two output arrays go together: when lb_out is given, ub_out has to be given as well.
      // Bounds are intersected, so a tighter value already there survives.
      if (lb_out) {
        lb_out[j] = std::max(ctx->lb[j], lb_out[j]);
        ub_out[j] = std::min(ctx->ub[j], ub_out[j]);
      }
      if (list_out) list_out[kept] = j;
      ++kept;
    }
    charge(counter_of(env), 2 * static_cast<int64_t>(changed));
  }
  // Counts the variables carried over, which can be fewer than the number of narrowed ones.
  if (count) *count = kept;
  return 0;
}

// Checks that the row gives the value of the basic variable key and that this value is fractional.
// With x1 + 0.5 x2 = 3.75 and x2 at its lower bound 1, x1 is 3.25; the floor is 3 and with margin
// 0.05 the answer is 1.
int cut_row_basic_value_fractional(const SparseInequality *q, int key, const double *lbv, const double *ubv,
                                   const int32_t *status, WorkCounter *counter, double big, double margin,
                                   double *floor_out) {
  double d = q->rhs;
  int visited = 0;
  int ok = 1;
  for (int k = 0; k < q->nnz && ok; ++k) {
    ++visited;
    const int j = q->ind[k];
    const double e = q->val[k];
    if (j == key) {
      // The key needs the coefficient 1, as otherwise d would be a multiple of its value.
      if (std::fabs(e - 1.0) > kZero) ok = 0;
    } else if (status[j] == 1) {
      // Another basic variable with a non-zero coefficient has no known value here, so the row
      // does not determine the key.
      if (std::fabs(e) > kZero) ok = 0;
    } else if (status[j] == 0) {
      // Nonbasic variables sit at a bound and are moved over with that value. Status 0 means the
      // lower bound, and what is left after 1 and 0 means the upper. An infinite bound gives no
      // value and ends the test.
      if (lbv[j] > -big) d -= e * lbv[j];
      else ok = 0;
    } else {
      if (ubv[j] < big) d -= e * ubv[j];
      else ok = 0;
    }
  }
  charge(counter, 5 * static_cast<int64_t>(visited));
  if (!ok) return 0;
  const double f = std::floor(d);
  // Written also when the value turns out not to be fractional enough; it stays untouched when the
  // row does not qualify.
  if (floor_out) *floor_out = f;
  return (margin < d - f && d - f < 1.0 - margin) ? 1 : 0;
}

// ============================================================================
// Appending rows to a node context
// ============================================================================

int cut_grow_rows(Environment *env, SeparationContext *ctx, int more_rows, int64_t more_entries) {
  // Makes room for further rows and entries without adding any. Pointers that callers hold into
  // the context's arrays, work arrays and driver buffers are invalid afterwards, since these are
  // resized or freed.
  if (more_rows <= 0) return 0;
  if (!ctx->owns_rows) return 1004;
  // The shared pointers are dropped before the resize, because the arrays may move and the copies
  // would point to the old place. They are set again at the end.
  if (ctx->row_ind_copy == ctx->row_ind) ctx->row_ind_copy = nullptr;
  if (ctx->row_val_copy == ctx->row_val) ctx->row_val_copy = nullptr;
  // These arrays have no room for the new slacks; cut_prepare_variable_bounds makes them again
  // when they are needed.
  release(env, &ctx->node_lb);
  release(env, &ctx->node_ub);
  cut_free_work_arrays(env, ctx);
  const int n = ctx->ncols;
  if (ctx->row_capacity < ctx->nrows + more_rows) {
    // Calculated in double so that a total beyond the range of a 32-bit index is noticed before
    // the integer expression below could overflow.
    const double want = static_cast<double>(n) + ctx->nrows + 3.0 * more_rows;
    if (want >= 2.1e9) return 1001;
    // Grows by three times the request, so that not each single append has to resize: 100 rows and
    // a request for 1 give a capacity of 103.
    const int R = ctx->nrows + 3 * more_rows;
    // The chain stops at the first failure. Arrays resized before it are then larger than needed
    // while row_capacity keeps its old value, so the recorded capacity still holds for each of
    // them. Optional arrays are resized when they exist.
    bool ok = resize(env, &ctx->row_beg, R) && resize(env, &ctx->row_end, R) && resize(env, &ctx->row_rhs, R) &&
              resize(env, &ctx->row_sense, R) && resize(env, &ctx->row_rank, R) &&
              resize(env, &ctx->ctype, n + R) && resize(env, &ctx->lb, n + R) && resize(env, &ctx->ub, n + R) &&
              (!ctx->vub_partner || resize(env, &ctx->vub_partner, n + R)) && resize(env, &ctx->x, n + R) &&
              (!ctx->x_incumbent || resize(env, &ctx->x_incumbent, n + R)) &&
              (!ctx->dual || resize(env, &ctx->dual, n + R)) && (!ctx->basis || resize(env, &ctx->basis, n + R)) &&
              (!ctx->changed_list || resize(env, &ctx->changed_list, n + R));
    if (!ok) return 1001;
    ctx->row_capacity = R;
  }
  if (ctx->nnz_capacity < ctx->nnz + more_entries) {
    // Tests by division, since the product and the byte size for 8-byte values could themselves
    // overflow.
    if (more_entries > (INT64_MAX / 8 - ctx->nnz) / 3) return 1001;
    const int64_t E = ctx->nnz + 3 * more_entries;
    if (!resize(env, &ctx->row_ind, E) || !resize(env, &ctx->row_val, E)) return 1001;
    ctx->nnz_capacity = E;
  }
  ctx->row_ind_copy = ctx->row_ind;
  ctx->row_val_copy = ctx->row_val;
  // Set again because freeing the work arrays reset it to 0.
  ctx->dim = n + ctx->nrows;
  return 0;
}

// Appends one row and keeps each loaded array in step with the new slack. The point x must have
// been loaded, as the slack value is computed from it. An empty row is ignored and reported as
// success.
int cut_append_row(Environment *env, SeparationContext *ctx, int count, const int32_t *ind, const double *val,
                   char sense, int rank, double rhs, WorkCounter *counter) {
  if (count <= 0) return 0;
  // Room for the row and its slack entry: the context grows when it lacks it.
  if (ctx->nrows >= ctx->row_capacity || ctx->nnz + count + 1 > ctx->nnz_capacity) {
    if (int st = cut_grow_rows(env, ctx, 1, static_cast<int64_t>(count) + 1)) return st;
  }
  const int r = ctx->nrows, s = ctx->ncols + r;
  int64_t k = ctx->nnz;
  ctx->row_beg[r] = k;
  // e and f run down from rhs to the row's residual at the LP point and at the incumbent, so a
  // second pass over the entries is not needed.
  double e = rhs, f = rhs;
  for (int t = 0; t < count; ++t, ++k) {
    ctx->row_ind[k] = ind[t];
    ctx->row_val[k] = val[t];
    e -= val[t] * ctx->x[ind[t]];
    if (ctx->x_incumbent) f -= val[t] * ctx->x_incumbent[ind[t]];
  }
  // For x + y <= 4 at x = 2, y = 2.5 the slack is -0.5: a violated cut shows up as a negative
  // slack at the point it cuts off.
  if (sense == 'L' || sense == 'G') {
    const double d = sense == 'L' ? 1.0 : -1.0;
    ctx->x[s] = d * e;
    if (ctx->x_incumbent) ctx->x_incumbent[s] = d * f;
    ctx->row_ind[k] = s;
    ctx->row_val[k] = d;
    ++k;
  } else {
    // Any other sense is stored as an equality, without a slack entry.
    sense = 'E';
    ctx->x[s] = 0.0;
    if (ctx->x_incumbent) ctx->x_incumbent[s] = 0.0;
  }
  ctx->row_end[r] = k;
  ctx->row_sense[r] = sense;
  ctx->row_rhs[r] = rhs;
  ctx->row_rank[r] = rank;
  if (ctx->vub_partner) ctx->vub_partner[s] = -1;
  // The slack of an appended row is taken as continuous with no upper limit. Unlike at the first
  // load, neither its type nor its bound is derived from the entries.
  ctx->ctype[s] = 'C';
  ctx->lb[s] = 0.0;
  ctx->ub[s] = sense == 'E' ? 0.0 : kCutInf;
  if (ctx->dual) ctx->dual[s] = 0.0;
  if (ctx->basis) ctx->basis[s] = 1;
  // The counts are raised last, after the row and its slack are complete.
  ctx->nnz = k;
  ctx->nrows += 1;
  ctx->dim = ctx->ncols + ctx->nrows;
  charge(counter, 6 * static_cast<int64_t>(count));
  return 0;
}

// Drops the appended rows by resetting the counts; capacity and the longer arrays stay for the
// next use. The work arrays go when rows had been added, and dim is set afterwards because freeing
// them clears it.
void cut_restore_rows(Environment *env, SeparationContext *ctx) {
  if (ctx->nrows > ctx->nrows_created) cut_free_work_arrays(env, ctx);
  ctx->nrows = ctx->nrows_created;
  ctx->nnz = ctx->nnz_created;
  ctx->dim = ctx->ncols + ctx->nrows_created;
}

// Raises the bound in the context and brings the outside array to the same value, the tighter of
// the two winning. With 0 in the context, 2 in arr and v = 1, both end at 2. The outside array is
// touched for columns alone.
void cut_raise_lower_bound(SeparationContext *ctx, double *arr, int j, double v) {
  ctx->lb[j] = std::max(ctx->lb[j], v);
  if (arr && j < ctx->ncols) {
    arr[j] = std::max(arr[j], ctx->lb[j]);
    ctx->lb[j] = arr[j];
  }
}

void cut_lower_upper_bound(SeparationContext *ctx, double *arr, int j, double v) {
  ctx->ub[j] = std::min(ctx->ub[j], v);
  if (arr) {
    arr[j] = std::min(arr[j], ctx->ub[j]);
    ctx->ub[j] = arr[j];
  }
}

// ============================================================================
// The base-inequality driver and the generator dispatcher
// ============================================================================

int cut_kind_cut_type(int kind) {
  switch (kind) {
    case CUT_GEN_GUB_COVER: return 1;              // "GUBcuts"
    case CUT_GEN_KNAPSACK_COVER: return 0;         // "Covers"
    case CUT_GEN_LOCAL_KNAPSACK_COVER: return 11;  // "Local Cov"
    case CUT_GEN_CMIR: return 5;                   // "MIRcuts"
    case CUT_GEN_GOMORY: return 4;                 // "Fract"
    case CUT_GEN_STRONG_CG: return 5;              // "MIRcuts"
    case CUT_GEN_FLOW_COVER: return 2;             // "Flowcuts"
    default: return 0;
  }
}

// quality is either the required violation itself or one of two marker values, 1e100 and 1e101,
// compared exactly. The markers select fixed tolerances, with a negative min_viol that makes
// cut_finish_generated_cut scale its limit with the number of entries.
void cut_kind_tolerances(double quality, double *min_frac, double *min_viol, double *flow_viol, double *cover_tol) {
  double mf = 0.05, mv = quality, fv = quality, ct = quality;
  if (quality == 1e100) mv = -0.001, fv = -0.001, ct = 0.1;
  else if (quality == 1e101) mf = 0.001, mv = -1e-5, fv = -1e-5, ct = 0.010000000000000002;
  if (min_frac) *min_frac = mf;
  if (min_viol) *min_viol = mv;
  if (flow_viol) *flow_viol = fv;
  if (cover_tol) *cover_tol = ct;
}

// Runs one generator on the base, with the tolerances derived from quality. A return of 0 means no
// error and not that a cut was found; callers see the latter from a positive out_violation.
int cut_dispatch_generator(Environment *env, MipObject *mip, SeparationContext *ctx, const SparseInequality *base,
                           const double *x, const double *dual, double theta, double quality, const int32_t *basis,
                           const int32_t *aux, int kind, SparseInequality *cut, double *out_delta,
                           double *out_violation) {
  WorkCounter *wc = counter_of(env);
  if (out_delta) *out_delta = 0.0;
  if (out_violation) *out_violation = 0.0;
  cut_clear_inequality(cut, wc);
  // An unknown kind yields an empty cut and violation 0, just as a generator that finds nothing.
  if (kind < 0 || kind > 6) return 0;
  double mf = 0, mv = 0, fv = 0, ct = 0;
  cut_kind_tolerances(quality, &mf, &mv, &fv, &ct);
  switch (kind) {
    case CUT_GEN_GUB_COVER: return cut_gen_gub_cover(env, mip, ctx, base, x, cut, ct, out_violation);
    case CUT_GEN_KNAPSACK_COVER: return cut_gen_knapsack_cover(env, mip, ctx, base, x, dual, ct, cut, out_violation);
    case CUT_GEN_LOCAL_KNAPSACK_COVER:
      return cut_gen_local_knapsack_cover(env, mip, ctx, base, x, dual, ct, cut, out_violation);
    case CUT_GEN_CMIR: return cut_gen_cmir(env, ctx, base, x, cut, out_delta, theta, mf, mv, out_violation, wc);
    case CUT_GEN_GOMORY: return cut_gen_gomory(env, ctx, base, x, basis, aux, mf, mv, cut, out_violation, wc);
    case CUT_GEN_STRONG_CG: return cut_gen_strong_cg(env, ctx, base, x, cut, out_violation, theta, mf, mv, wc);
    case CUT_GEN_FLOW_COVER: return cut_gen_flow_cover(env, ctx, base, x, cut, out_violation, fv, wc);
    default:
      return 0;
  }
}

namespace {

// The base times -1 in place (coefficients, rhs; origin negated unless none).
void negate_base(SparseInequality *b) {
  // The indices stay where they are, so the position map remains valid. Negating twice restores
  // the base exactly, which the drivers rely on. The negated row is a valid second base when the
  // base holds as an equation, slacks included.
  for (int k = 0; k < b->nnz; ++k) b->val[k] = -b->val[k];
  b->rhs = -b->rhs;
  if (b->origin != CUT_ORIGIN_NONE) b->origin = -b->origin;
}

// A buffer holds the variables of the context at its creation: rows appended
// since (within the room grown before) bring slacks it has no place for, so
// such a buffer is made again at the context's present size.
bool fits_context(const SparseInequality *q, const SeparationContext *ctx) {
  // Compares the total number of variables, because pos and the entry arrays are indexed or filled
  // up to that number.
  return q->ncols + q->nrows >= ctx->ncols + ctx->nrows;
}

int ensure_driver_buffers(Environment *env, SeparationContext *ctx) {
  // Releases the outgrown buffers first, after which the null tests below make new ones.
  if (ctx->driver_cand && !fits_context(ctx->driver_cand, ctx)) cut_free_inequality(env, &ctx->driver_cand);
  if (ctx->driver_best && !fits_context(ctx->driver_best, ctx)) cut_free_inequality(env, &ctx->driver_best);
  if (!ctx->driver_cand && cut_create_inequality(env, &ctx->driver_cand, ctx)) return 1001;
  if (!ctx->driver_best && cut_create_inequality(env, &ctx->driver_best, ctx)) return 1001;
  return 0;
}

}  // namespace

// Tries the kinds of the mask on the base and, for ndir of 1, on its negation, and hands out the
// candidate with the best score. The result lies in a buffer of the context, so it is valid until
// the next driver call or until the work arrays are freed. Callers that need it longer use
// cut_best_of_kinds_copy.
int cut_best_of_kinds(Environment *env, MipObject *mip, SeparationContext *ctx, SparseInequality *base, int ndir,
                      const double *x, double theta, double quality, const double *x_incumbent, const double *lb,
                      const double *ub, const double *dual, const int32_t *basis, const int32_t *aux, int kinds,
                      SparseInequality **best, int *best_kind, double *delta, double *best_violation) {
  if (ensure_driver_buffers(env, ctx)) return 1001;
  WorkCounter *wc = counter_of(env);
  SparseInequality *C = ctx->driver_cand, *B = ctx->driver_best;
  cut_clear_inequality(B, wc);
  double bscore = 0.0, bviol = 0.0, bdelta = 0.0;
  int bkind = -1;
  int st = 0;
  for (int d = 0; d <= ndir && !st; ++d) {
    if (d > 0) negate_base(base);
    for (int k = 0; k <= 6 && !st; ++k) {
      // Bit k selects kind k, so a mask of 40, which is 8 + 32, runs kinds 3 and 5.
      if (!(kinds & (1 << k))) continue;
      double kd = 0.0, kv = 0.0;
      st = cut_dispatch_generator(env, mip, ctx, base, x, dual, theta, quality, basis, aux, k, C, &kd, &kv);
      // Leaves the inner loop alone, so the second negation below still runs and the caller gets
      // the base back unchanged on an error.
      if (st) break;
      // Keeps the first non-zero divisor reported, even from a generator without a cut; a winning
      // candidate with its own divisor replaces it below.
      if (bdelta == 0.0) bdelta = kd;
      if (kv > 0) {
        const double score = cut_score_inequality_as_cut(C, x, x_incumbent, lb, ub, dual, 0.001, nullptr, nullptr,
                                                         nullptr, wc);
        // bscore starts at 0, so a violated candidate without a positive score is not taken. On a
        // tie the earlier kind stays.
        if (score > bscore) {
          bscore = score;
          bviol = kv;
          bkind = k;
          // Swapping the pointers keeps the best inequality without copying it, and the next
          // generator overwrites the loser.
          std::swap(C, B);
          if (kd != 0.0) bdelta = kd;
        }
      }
    }
    if (d > 0) negate_base(base);
    charge(wc, 7);
  }
  // The buffers keep their roles swapped: the best one is handed out.
  ctx->driver_cand = C;
  ctx->driver_best = B;
  if (bkind < 0) cut_clear_inequality(B, wc);
  if (best) *best = B;
  if (best_kind) *best_kind = bkind;
  if (delta) *delta = bdelta;
  if (best_violation) *best_violation = bviol;
  return st;
}

int cut_best_of_kinds_copy(Environment *env, MipObject *mip, SeparationContext *ctx, SparseInequality *base,
                           int ndir, const double *x, double theta, double quality, const double *x_incumbent,
                           const double *lb, const double *ub, const double *dual, const int32_t *basis,
                           const int32_t *aux, int kinds, SparseInequality *dst, int *best_kind, double *delta,
                           double *best_violation) {
  SparseInequality *best = nullptr;
  double v = 0.0;
  const int st = cut_best_of_kinds(env, mip, ctx, base, ndir, x, theta, quality, x_incumbent, lb, ub, dual, basis,
                                   aux, kinds, &best, best_kind, delta, &v);
  WorkCounter *wc = counter_of(env);
  // The target is cleared in any case, so after an error or without a cut it is empty and does not
  // hold an old inequality.
  cut_clear_inequality(dst, wc);
  if (!st && v > 0 && best) cut_copy_inequality(dst, best, wc);
  if (best_violation) *best_violation = v;
  return st;
}

void cut_strengthen_inequality(Environment *env, SparseInequality *ineq, SeparationContext *ctx, int mode) {
  // The strengthener compacts the entries in place: the position map would no
  // longer describe them.
  unindex_entries(ineq, counter_of(env));
  int changed = 0;
  heur_strengthen_inequality(env, ctx->ctype, ctx->lb, ctx->ub, mode, &ineq->nnz, &ineq->rhs, ineq->ind, ineq->val,
                             nullptr, &changed);
  // A strengthened inequality no longer equals a multiple of a row, so its origin has to go.
  if (changed) ineq->origin = CUT_ORIGIN_NONE;
}

// Hands the inequality to the cut set as an 'L' row and clears it afterwards, also after an error
// or a rejection. Whatever the caller still needs, such as the number of entries, must be read
// beforehand.
int cut_add_inequality_to_cutset(Environment *env, SparseInequality *ineq, CutSet *cutset, int cut_type,
                                 int *not_added, int *position) {
  WorkCounter *wc = counter_of(env);
  unindex_entries(ineq, wc);
  int dup = 0, rej = 0, pos = -1, st = 0;
  if (cutset)
    st = cut_add_to_cutset(env, cutset, cut_type, ineq->rank, ineq->nnz, 'L', ineq->rhs, 1e75, ineq->ind, ineq->val,
                           &dup, &pos, &rej);
  cut_clear_inequality(ineq, wc);
  // Without a cut set, for a duplicate or for a rejected cut the answer is 1. These cases are not
  // errors and do not show in the return value.
  if (not_added) *not_added = (!cutset || dup || rej) ? 1 : 0;
  if (position) *position = pos;
  return st;
}

// Does the same for a slot of the pool, with the caller's limit passed along, and reports a
// rejection separately from a duplicate through rejected.
int cut_add_inequality_to_slot(Environment *env, SparseInequality *ineq, CutPool *manager, int slot, int cut_type,
                               int *not_added, double limit, int *position, int *rejected) {
  WorkCounter *wc = counter_of(env);
  unindex_entries(ineq, wc);
  int dup = 0, rej = 0, pos = -1, st = 0;
  if (manager)
    st = cut_add_to_slot(env, manager, slot, cut_type, ineq->rank, ineq->nnz, 'L', ineq->rhs, limit, ineq->ind,
                         ineq->val, &dup, &pos, &rej);
  cut_clear_inequality(ineq, wc);
  if (not_added) *not_added = (!manager || dup || rej) ? 1 : 0;
  if (position) *position = pos;
  if (rejected) *rejected = rej;
  return st;
}

int cut_add_inequality_as_cut(Environment *env, SeparationContext *ctx, CutSet *cutset, SparseInequality *ineq,
                              int cut_type, int *ncuts, int64_t *nnz) {
  WorkCounter *wc = counter_of(env);
  unindex_entries(ineq, wc);
  // Strengthening comes before the count is taken, as it may change the number of entries. Without
  // a context there are no types and bounds to work with, so it is skipped.
  if (ctx) cut_strengthen_inequality(env, ineq, ctx, 3);
  // Must be read here, because adding the inequality to the cut set clears it.
  const int count = ineq->nnz;
  int not_added = 0;
  const int st = cut_add_inequality_to_cutset(env, ineq, cutset, cut_type, &not_added, nullptr);
  if (!st && !not_added) {
    if (ncuts) ++*ncuts;
    if (nnz) *nnz += count;
  }
  return st;
}

int cut_separate_base_row(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                          SparseInequality *base, int ndir, double theta, double quality, const double *x,
                          const double *x_incumbent, const double *lb, const double *ub, const double *dual,
                          const int32_t *basis, const int32_t *aux, int kinds, int cut_type, int *best_kind,
                          double *delta, double *best_violation, int *ncuts, int64_t *nnz) {
  SparseInequality *best = nullptr;
  int kind = -1;
  double v = 0.0;
  int st = cut_best_of_kinds(env, mip, ctx, base, ndir, x, theta, quality, x_incumbent, lb, ub, dual, basis, aux,
                             kinds, &best, &kind, delta, &v);
  if (best_kind) *best_kind = kind;
  if (best_violation) *best_violation = v;
  // No violated candidate is a normal outcome: the status is passed on, and nothing is added or
  // counted.
  if (st || !(v > 0) || !best) return st;
  const int type = cut_type == CUT_TYPE_FROM_KIND ? cut_kind_cut_type(kind) : cut_type;
  return cut_add_inequality_as_cut(env, ctx, cutset, best, type, ncuts, nnz);
}

// Runs a single kind on the base as it stands, without trying the negation and without scoring. A
// positive violation is enough for the candidate to go to the cut set.
int cut_separate_with_kind(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                           SparseInequality *base, const double *x, double theta, double quality,
                           const double *dual, const int32_t *basis, const int32_t *aux, int kind, int cut_type,
                           double *delta, double *violation, int *ncuts, int64_t *nnz) {
  if (ensure_driver_buffers(env, ctx)) return 1001;
  double v = 0.0;
  int st = cut_dispatch_generator(env, mip, ctx, base, x, dual, theta, quality, basis, aux, kind, ctx->driver_cand,
                                  delta, &v);
  if (violation) *violation = v;
  if (st || !(v > 0)) return st;
  const int type = cut_type == CUT_TYPE_FROM_KIND ? cut_kind_cut_type(kind) : cut_type;
  return cut_add_inequality_as_cut(env, ctx, cutset, ctx->driver_cand, type, ncuts, nnz);
}

namespace {

// The loop of the two kind drivers: each direction (the base, then for ndir
// its negation) tries the kinds of the mask in order and adds every violated
// candidate as a cut.  With first_only the first violated kind ends the
// direction and *first_kind keeps the smallest such kind; otherwise every
// kind is tried and *kinds_added gets the bit of each kind that added a cut.
int separate_kinds(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset, SparseInequality *base,
                   int ndir, double theta, double quality, const double *x, const double *dual,
                   const int32_t *basis, const int32_t *aux, int kinds, int cut_type, bool first_only,
                   int *first_kind, int *kinds_added, double *delta, double *max_violation, int *ncuts,
                   int64_t *nnz) {
  if (ensure_driver_buffers(env, ctx)) return 1001;
  if (first_kind) *first_kind = -1;
  if (kinds_added) *kinds_added = 0;
  int st = 0;
  for (int d = 0; d <= ndir && !st; ++d) {
    if (d > 0) negate_base(base);
    for (int k = 0; k <= 6 && !st; ++k) {
      if (!(kinds & (1 << k))) continue;
      double v = 0.0, kd = 0.0;
      st = cut_dispatch_generator(env, mip, ctx, base, x, dual, theta, quality, basis, aux, k, ctx->driver_cand, &kd,
                                  &v);
      if (st) break;
      // delta and max_violation are not reset here, so the caller must initialise them and can
      // accumulate over several bases. delta keeps the first non-zero divisor it receives.
      if (delta && *delta == 0.0) *delta = kd;
      if (max_violation) *max_violation = std::max(*max_violation, v);
      if (v > 0) {
        const int type = cut_type == CUT_TYPE_FROM_KIND ? cut_kind_cut_type(k) : cut_type;
        int one = 0;
        int64_t one_nnz = 0;
        // The call leaves the candidate buffer empty, and the next kind writes into the same one.
        st = cut_add_inequality_as_cut(env, ctx, cutset, ctx->driver_cand, type, &one, &one_nnz);
        if (ncuts) *ncuts += one;
        if (nnz) *nnz += one_nnz;
        // The direction ends at the first violated candidate even when the cut set refused it, for
        // instance as a duplicate.
        if (first_only) {
          // If the base succeeds with kind 5 and its negation with kind 3, the result is 3.
          if (first_kind && (*first_kind < 0 || k < *first_kind)) *first_kind = k;
          break;
        }
        if (one > 0 && kinds_added) *kinds_added |= 1 << k;
      }
    }
    // Reached after each way out of the inner loop, errors included, so the base returns to its
    // original sign.
    if (d > 0) negate_base(base);
  }
  return st;
}

}  // namespace

int cut_separate_first_kind(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                            SparseInequality *base, int ndir, double theta, double quality, const double *x,
                            const double *dual, const int32_t *basis, const int32_t *aux, int kinds, int cut_type,
                            int *first_kind, double *delta, double *max_violation, int *ncuts, int64_t *nnz) {
  return separate_kinds(env, mip, ctx, cutset, base, ndir, theta, quality, x, dual, basis, aux, kinds, cut_type, true,
                        first_kind, nullptr, delta, max_violation, ncuts, nnz);
}

int cut_separate_all_kinds(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset,
                           SparseInequality *base, int ndir, double theta, double quality, const double *x,
                           const double *dual, const int32_t *basis, const int32_t *aux, int kinds, int cut_type,
                           int *kinds_added, double *delta, double *max_violation, int *ncuts, int64_t *nnz) {
  return separate_kinds(env, mip, ctx, cutset, base, ndir, theta, quality, x, dual, basis, aux, kinds, cut_type,
                        false, nullptr, kinds_added, delta, max_violation, ncuts, nnz);
}

// Returns the index of the highest score and marks it as taken, so repeated calls give the
// candidates in falling order. The scores 0.2, 0.7, 0.7 yield 1, 2, 0 and then -1, since the
// earlier of two equal scores wins. Entries at or below -1 do not take part.
int cut_take_best_candidate(double *score, int count, WorkCounter *wc) {
  int best = -1;
  for (int k = 0; k < count; ++k)
    if (score[k] > -1 && (best < 0 || score[k] > score[best])) best = k;
  clk_charge(wc, static_cast<uint64_t>(count));
  if (best >= 0) score[best] = -1e75;
  return best;
}

// Meant to be called repeatedly from a long pass. Termination is tested at each call, and a
// non-zero result is the mapped stop status that the caller should pass on.
int cut_pass_checkpoint(Environment *env, Stopwatch *sw, double *last_line, const char *what, long long done,
                        long long total) {
  if (int st = env_check_termination(env)) return env_map_stop_status_to_mip(st);
  if (env->mip_params->mipdisplay > 0) {
    const double ticks = clk_stopwatch_ticks(env, sw);
    // last_line holds the tick count of the previous message, so lines are at least 10000 ticks
    // apart however often the function is called.
    if (ticks - *last_line >= 10000) {
      *last_line = ticks;
      msg_printf(env, env->channel_ptr[2], "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld %s\n",
                 clk_stopwatch_seconds(env, sw), ticks, done, total, what);
    }
  }
  return 0;
}
