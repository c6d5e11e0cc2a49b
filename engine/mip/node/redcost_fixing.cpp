// redcost_fixing: reduced-cost fixing and the root bound records.
//
// Reduced costs, statuses and values come from the node problem's solution
// record: cstat 0 at lower bound, 1 basic, 2 at upper bound, 3 free; the stored
// reduced cost is the per-unit objective increase of moving the column off the
// bound the basis holds it at (minimisation form).  In a scaled problem x' = s x,
// so values and bounds are divided by the column factor and reduced costs
// multiplied by it.
#include "mip/node/redcost_fixing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/node/solve.h"
#include "mip/records/bound_changes.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "mip/records/work_arrays.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

// The symmetry group of the problem's holder (null for none): the fixings by
// root records spread over its orbits.
SymmetryGroup *holder_group(const vrnlp *lp) {
  return lp && lp->mip ? static_cast<SymmetryGroup *>(lp->mip->symmetry.current) : nullptr;
}

// The column factors of a scaled problem, null for an unscaled one: read
// once ahead of a loop over the columns that leaves the scaling alone.
const double *col_factors(const vrnlp *lp) { return lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr; }

// The unscaling factor of column j (1 for an unscaled problem).
double col_factor(const vrnlp *lp, int j) {
  const double *c = col_factors(lp);
  return c ? c[j] : 1.0;
}

// The size of the pool's column blocks when they hold n entries, else -1 (a
// get of that size gives null).
int64_t pool_block(const TempArrayPool *pool, int n) { return pool && pool->columns >= n ? pool->columns : -1; }

// The gate for the fixing routines: a solve that is not strictly optimal or lacks duals, statuses
// or reduced costs makes them return 0 without fixing. brn_compute_fixing_costs does not test this
// itself, so its callers must.
bool fixing_state(const vrnlp *lp) {
  return lp_is_strictly_optimal(lp) && lp_has_dual_solution(lp) && lp->solinfo && lp->solinfo->cstat &&
         lp->solinfo->dj;
}

// Exact comparisons are enough, since dividing a zero bound by a column factor still gives zero.
bool free_binary(char t, double l, double u) { return t == 'B' && u != 0.0 && l == 0.0; }

}  // namespace

// ---------------------------------------------------------------------------
// The store

RootReducedCostStore *brn_create_root_store(Environment *env, int row_count, int column_count, int *status) {
  *status = 0;
  // Zeroed memory matters here: if a later allocation fails, the cleanup below reads both array
  // pointers, and update_count and seen_count are not set anywhere else in this function.
  auto *s = static_cast<RootReducedCostStore *>(mem_calloc(env->allocator, 1, sizeof(RootReducedCostStore)));
  if (s) {
    // One array holds both kinds of record: columns at 0 .. column_count-1, then row i at
    // column_count + i. The sum is formed in 64 bits so that two large counts cannot overflow an
    // int, and the extra entry keeps the size above zero.
    s->thresholds = mem_alloc_n<double>(env, static_cast<int64_t>(row_count) + column_count + 1);
    // Values exist for columns alone; a row record stands for a slack held at 0, so it needs none.
    s->values = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(column_count) + 1, 4));
  }
  if (!s || !s->thresholds || !s->values) {
    if (s) {
      mem_free(env->allocator, &s->thresholds);
      mem_free(env->allocator, &s->values);
      mem_free(env->allocator, &s);
    }
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  s->row_count = row_count;
  s->column_count = column_count;
  // -1e75 means "no record": it lies below every cutoff that matters, so such an entry fixes
  // nothing and any real threshold replaces it.
  std::fill(s->thresholds, s->thresholds + row_count + column_count, -1e75);
  int st = thr_init_rwlock(env, &s->lock);
  if (st) {
    brn_free_root_store(env, &s);
    *status = st;
    return nullptr;
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(column_count) + static_cast<uint64_t>(row_count));
  return s;
}

// The copy has no updates of its own and counts the source's as seen. A first brn_sync_root_store
// between the two therefore pushes nothing and pulls only if the source's count has risen since.
int brn_copy_root_store(Environment *env, RootReducedCostStore **copy, const RootReducedCostStore *source) {
  int st = 0;
  *copy = brn_create_root_store(env, source->row_count, source->column_count, &st);
  if (!*copy) return st;
  std::memcpy((*copy)->thresholds, source->thresholds,
              sizeof(double) * static_cast<size_t>(source->row_count + source->column_count));
  std::memcpy((*copy)->values, source->values, sizeof(int32_t) * static_cast<size_t>(source->column_count));
  (*copy)->update_count = 0;
  (*copy)->seen_count = source->update_count;
  return 0;
}

void brn_free_root_store(Environment *env, RootReducedCostStore **store_p) {
  if (!store_p || !*store_p) return;
  RootReducedCostStore *s = *store_p;
  thr_destroy_rwlock(&s->lock);
  mem_free(env->allocator, &s->thresholds);
  mem_free(env->allocator, &s->values);
  mem_free(env->allocator, store_p);
}

// A threshold is an objective bound for leaving the stored value, so the larger one is the
// stronger. On a tie the older record and its value stay. The value is replaced together with the
// threshold, as neither means anything alone; update_count tells the sync that there is something
// to pass on.
void brn_raise_root_record(RootReducedCostStore *s, int index, int value, double threshold) {
  if (threshold <= s->thresholds[index]) return;
  s->thresholds[index] = threshold;
  ++s->update_count;
  if (index < s->column_count) s->values[index] = value;
}

// Stricter than the unlocked raise: a column record is raised only for the value it already holds.
// With value 1 and threshold 105 stored, an offer of 107 for value 1 is taken, while 110 for value
// 0 is dropped. Row indices carry no value and pass that test.
void brn_raise_root_record_locked(Environment *env, RootReducedCostStore *s, int index, int value,
                                  double threshold) {
  thr_rwlock_write(env, &s->lock);
  bool same = index >= s->column_count || s->values[index] == value;
  // The margin keeps rounding noise from counting as an update, which would set off copying in the
  // next sync.
  if (same && threshold > s->thresholds[index] + 1e-10) {
    s->thresholds[index] = threshold;
    ++s->update_count;
  }
  thr_rwlock_unlock(&s->lock);
}

// A record for value v bounds the objective once the column leaves v, so for a binary it applies
// to the branch towards 1 - v. With value 0 and threshold 105, branch_value 1 gives 105 and
// branch_value 0 gives -1e75. An unknown column also gives -1e75, which is no bound.
double brn_root_record_threshold(const RootReducedCostStore *s, int column, int branch_value) {
  if (!s || column < 0 || column >= s->column_count) return -1e75;
  return s->values[column] == 1 - branch_value ? s->thresholds[column] : -1e75;
}

void brn_reset_root_row_record(MipObject *mip, int row) {
  RootReducedCostStore *s = mip ? mip->root_bounds : nullptr;
  if (!s || row < 0 || row >= s->row_count) return;
  s->thresholds[s->column_count + row] = -1e75;
  ++s->update_count;
}

// Exchanges records by taking the larger threshold on each side: first w's into m, if w has
// updates, then m's into w, if m had news w has not seen. Afterwards w has no pending updates and
// has seen m's current count.
void brn_sync_root_store(Environment *env, RootReducedCostStore *m, RootReducedCostStore *w) {
  // Read before the push, so that w's own contributions do not trigger a pull. If m stands at 5, w
  // has seen 5 and pushes 2 records, m goes to 7, but 5 < 5 fails and the pull is skipped.
  int64_t m0 = m->update_count;
  // The stores may differ in size; only the columns and rows both have are exchanged.
  int n = std::min(m->column_count, w->column_count), r = std::min(m->row_count, w->row_count);
  if (w->update_count > 0) {
    thr_rwlock_write(env, &m->lock);
    int64_t copies = 0;
    for (int j = 0; j < n; ++j)
      if (w->thresholds[j] > m->thresholds[j]) {
        m->thresholds[j] = w->thresholds[j];
        m->values[j] = w->values[j];
        ++copies;
      }
    // Row records start behind each store's own column count, so the two offsets must be kept
    // apart.
    for (int i = 0; i < r; ++i)
      if (w->thresholds[w->column_count + i] > m->thresholds[m->column_count + i]) {
        m->thresholds[m->column_count + i] = w->thresholds[w->column_count + i];
        ++copies;
      }
    m->update_count += copies;
    thr_rwlock_unlock(&m->lock);
  }
  if (w->seen_count < m0) {
    // w's lock is taken before m's, and the push above has already released m's, so this function
    // never waits for w while holding m. Code that needs both locks should keep this order.
    thr_rwlock_write(env, &w->lock);
    thr_rwlock_read(env, &m->lock);
    int64_t copies = 0;
    for (int j = 0; j < n; ++j)
      if (m->thresholds[j] > w->thresholds[j]) {
        w->thresholds[j] = m->thresholds[j];
        w->values[j] = m->values[j];
        ++copies;
      }
    for (int i = 0; i < r; ++i)
      if (m->thresholds[m->column_count + i] > w->thresholds[w->column_count + i]) {
        w->thresholds[w->column_count + i] = m->thresholds[m->column_count + i];
        ++copies;
      }
    thr_rwlock_unlock(&m->lock);
    w->update_count += copies;
    thr_rwlock_unlock(&w->lock);
  }
  // Clears the pulled copies from the count too: they came from m and need not go back.
  w->update_count = 0;
  w->seen_count = m->update_count;
}

// ---------------------------------------------------------------------------
// Fixing costs

int brn_compute_fixing_costs(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                             const char *ctype, double *cost, double *row_cost, double *value) {
  // Expects a solution that passed fixing_state. With value given, cost[j] is the price per unit
  // of leaving the bound and value[j] the bound itself, 1e75 where the column offers no fixing;
  // without value, cost takes the plain unscaled reduced costs. row_cost is optional.
  const ProblemData *d = lp->data;
  const SolutionInfo *s = lp->solinfo;
  int n = d->ncols;
  TempArrayPool *pool = search ? search->temp_arrays : nullptr;
  const int64_t block = pool_block(pool, n);
  int32_t *work = pool ? mip_tmp_get_col_ints(env, pool, block) : nullptr;
  // A missing search record or pool, or blocks smaller than the column count, also ends here with
  // the no-memory status.
  if (!work) return VRNERR_NO_MEMORY;
  uint64_t charge = 0;
  const double *factors = col_factors(lp);
  for (int j = 0; j < n; ++j) {
    int st = s->cstat[j];
    double f = factors ? factors[j] : 1.0;
    double dj = s->dj[j] * f;
    if (!value) {
      cost[j] = (st == 1 || st == 3) ? 0.0 : dj;
      continue;
    }
    // These defaults stay for basic and free columns, for binaries already fixed, and for columns
    // whose type or size is refused below. Callers compare value with 1e75 exactly.
    value[j] = 1e75;
    cost[j] = 0.0;
    if (st == 1 || st == 3) continue;
    char t = ctype ? ctype[j] : 'C';
    double l = d->lb[j] / f, u = d->ub[j] / f;
    if (t == 'B') {
      if (u == 0.0 || l != 0.0) continue;
      cost[j] = dj;
      value[j] = st != 0 ? 1.0 : 0.0;
    } else if (st != 0) {
      cost[j] = dj;
      // Rounds to the nearest integer, so a bound blurred by unscaling is restored: 6.9999999
      // gives ceil(6.4999999) = 7. The limit keeps the value within int range, as the root records
      // store it as an int. An integer column beyond it gets cost 0.
      if (t == 'I' && u < 2.1e9)
        value[j] = std::ceil(u - 0.5);
      else if (t == 'C')
        value[j] = u;
      else
        cost[j] = 0.0;
    } else {
      cost[j] = dj;
      // The mirror image for lower bounds: 3.0000001 gives floor(3.5000001) = 3.
      if (t == 'I' && l > -2.1e9)
        value[j] = std::floor(l + 0.5);
      else if (t == 'C')
        value[j] = l;
      else
        cost[j] = 0.0;
    }
  }
  charge += 3u * static_cast<uint64_t>(n);
  if (row_cost) {
    int rows = mip ? mip->row_count : 0;
    std::fill(row_cost, row_cost + rows, 0.0);
    const char *ext = mip ? static_cast<const char *>(mip->extended_types.current) : nullptr;
    const double *row_factors = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
    // Walks the logicals and maps each to its row. Rows from mip->row_count on, such as cut rows,
    // have no entry in row_cost and are passed over, as are slacks typed continuous: they can
    // leave 0 by less than one unit, so a per-unit cost gives no bound.
    for (int k = d->ncols_ext; k < d->nlogical_end; ++k) {
      int i = d->slackrow[k - d->ncols_ext];
      if (i < 0 || i >= rows) continue;
      if (ext && ext[mip->slack_base + i] == 'C') continue;
      double rc = s->dj[k];
      if (row_factors) rc /= row_factors[i];
      if (rc > 1e-10) row_cost[i] = rc;
    }
    charge += static_cast<uint64_t>(d->nlogical_end - d->ncols_ext);
  }
  // Strengthening through cliques and implications needs the clique table and
  // the implication store of the MIP object; without them the reduced costs
  // stand as they are.
  mip_tmp_put_col_ints(pool, &work, block);
  clk_charge(env_counter(env), charge);
  return 0;
}

// Tightens the node LP's own bounds with its reduced costs, where gap is the objective increase
// still allowed. Each new bound is set in lp at once and noted in nlb or nub, from which the list
// of changes is merged at the end.
int brn_fix_by_node_reduced_costs(Environment *env, vrnlp *lp, MipObject *mip, BoundChangeList *changes,
                                  const char *ctype, MipHolder *holder, double gap) {
  if (!fixing_state(lp)) return 0;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  TempArrayPool *pool = search ? search->temp_arrays : nullptr;
  int n = lp->data->ncols;
  const int64_t block = pool_block(pool, n);
  double *cost = pool ? mip_tmp_get_col_doubles(env, pool, block) : nullptr;
  double *value = pool ? mip_tmp_get_col_doubles(env, pool, block) : nullptr;
  double *nlb = pool ? mip_tmp_get_col_doubles(env, pool, block) : nullptr;
  double *nub = pool ? mip_tmp_get_col_doubles(env, pool, block) : nullptr;
  int st = (!cost || !value || !nlb || !nub) ? VRNERR_NO_MEMORY : 0;
  if (!st) st = brn_compute_fixing_costs(env, lp, mip, search, ctype, cost, nullptr, value);
  bool changed = false;
  if (!st) {
    // Bounds of -1e20 and 1e20 mark columns without a new bound for the merge.
    std::fill(nlb, nlb + n, -1e20);
    std::fill(nub, nub + n, 1e20);
    const ProblemData *d = lp->data;
    const SolutionInfo *s = lp->solinfo;
    double eps = search->integrality_tolerance;
    for (int j = 0; j < n && !st; ++j) {
      double m = cost[j];
      // Also keeps the divisor m - 1e-10 below clearly positive.
      if (m < 1e-9) continue;
      double f = col_factor(lp, j);
      double l = d->lb[j] / f, u = d->ub[j] / f;
      if (ctype[j] == 'B') {
        // Leaving the bound moves a binary a full unit. With gap 4 and cost 5 at value 0, going to
        // 1 costs too much, so the upper bound becomes 0; at value 1 the lower bound becomes 1.
        if (!(m > gap && l == 0.0 && u != 0.0)) continue;
        int32_t col = j;
        char sense = value[j] != 0.0 ? 'L' : 'U';
        double v = value[j] != 0.0 ? 1.0 : 0.0;
        (sense == 'L' ? nlb : nub)[j] = v;
        st = mip_apply_bound_changes(env, lp, 1, &col, &sense, &v, nullptr, nullptr, search->indicator_changes);
        changed = true;
      } else if (ctype[j] == 'I' && u - l >= 1e-10) {
        // A slightly smaller cost gives a slightly larger step, so rounding errs towards the
        // looser bound.
        double mp = m - 1e-10;
        if (s->cstat[j] == 0) {
          // The column can rise by at most gap / cost. With l = 2, gap 7 and cost 2 the limit is
          // floor(2 + 3.5) = 5. eps keeps a quotient just under an integer from losing a whole
          // unit.
          double b = std::floor(gap / mp + eps + l);
          if (b < u && b < 2.1e9) {
            nub[j] = b;
            st = mip_set_upper_bound(env, lp, j, b);
            changed = true;
          }
        } else if (s->cstat[j] == 2) {
          // From the upper bound downwards: with u = 10, gap 7 and cost 2 the new lower bound is
          // ceil(10 - 3.5) = 7.
          double b = std::ceil(u - eps - gap / mp);
          if (b > l && b > -2.1e9) {
            nlb[j] = b;
            st = mip_set_lower_bound(env, lp, j, b);
            changed = true;
          }
        }
      }
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
    if (!st && changes) st = mip_bdchg_merge_bounds(env, changes, nlb, nub, ctype, n);
    // The stored status belongs to the old bounds, so it is dropped once, after the loop has
    // finished reading the statuses.
    if (!st && changed) lp_clear_status(lp);
  }
  mip_tmp_put_col_doubles(pool, &cost, block);
  mip_tmp_put_col_doubles(pool, &value, block);
  mip_tmp_put_col_doubles(pool, &nlb, block);
  mip_tmp_put_col_doubles(pool, &nub, block);
  return st;
}

// Turns the root LP's reduced costs into lasting records and, given a cutoff, into tighter bounds
// in the MIP object. The records are written even without a cutoff, so that a later incumbent can
// use them.
int brn_root_reduced_cost_fixing(Environment *env, vrnlp *lp, vrnlp *node_lp, MipObject *mip,
                                 MipSearchRecord *search) {
  if (!fixing_state(node_lp)) return 0;
  TempArrayPool *pool = search ? search->temp_arrays : nullptr;
  int n = node_lp->data->ncols;
  const int64_t block = pool_block(pool, n);
  int rows = mip->row_count;
  double *cost = pool ? mip_tmp_get_col_doubles(env, pool, block) : nullptr;
  double *value = pool ? mip_tmp_get_col_doubles(env, pool, block) : nullptr;
  double *row_cost = nullptr;
  // A quadratic problem gets no row costs; the null pointer makes brn_compute_fixing_costs skip
  // the rows and is not taken for a failed allocation below.
  if (!lp_has_qp_data(node_lp))
    row_cost = search ? mip_work_doubles(env, search, MIP_WORK_ROW_COST, rows) : mem_alloc_n<double>(env, rows);
  const char *ctype = static_cast<const char *>(mip->column_types.current);
  if (!ctype) ctype = lp->data->ctype;
  int st = (!cost || !value || (!row_cost && !lp_has_qp_data(node_lp))) ? VRNERR_NO_MEMORY : 0;
  if (!st) st = brn_compute_fixing_costs(env, node_lp, mip, search, ctype, cost, row_cost, value);
  RootReducedCostStore *store = mip->root_bounds;
  if (!st && store && mip->lower_bounds && mip->upper_bounds) {
    // search is not null here: without it the pool arrays would be missing and st set.
    double z = search->lp_objective;
    double *L = mip->lower_bounds, *U = mip->upper_bounds;
    for (int j = 0; j < n && j < store->column_count; ++j) {
      // The 1e75 test must come before the cast to int, which could not hold that value.
      // Continuous columns are left out because a record assumes a move of at least one unit.
      if (ctype[j] == 'C' || U[j] - L[j] <= 1e-10 || value[j] == 1e75 || cost[j] <= 1e-10) continue;
      // With objective 100, value 0 and cost 5 the record says that leaving 0 costs at least 105,
      // so a cutoff of 105 or less fixes the column at 0.
      brn_raise_root_record(store, j, static_cast<int>(value[j]), z + cost[j]);
    }
    if (row_cost)
      for (int i = 0; i < rows && i < store->row_count; ++i)
        if (row_cost[i] > 1e-10) brn_raise_root_record(store, store->column_count + i, 0, z + row_cost[i]);
    double cutoff = mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
    if (cutoff < 1e74) {
      double gap = cutoff - z;
      double eps = search->integrality_tolerance;
      const SolutionInfo *s = node_lp->solinfo;
      for (int j = 0; j < n; ++j) {
        double D = cost[j];
        // Binaries are left to the records, which fix them in the call below; general integers and
        // continuous columns can gain a partial tightening here.
        if (ctype[j] == 'B' || D <= 1e-9 || value[j] == 1e75) continue;
        double F = gap / (D - 1e-10);
        if (s->cstat[j] == 0) {
          // With value 1, gap 6 and cost 2 the upper bound falls to 4. A continuous column keeps
          // the fraction, an integer one is rounded down.
          F = value[j] + F;
          if (ctype[j] == 'I') F = std::floor(F + eps);
          if (F < U[j] - 1e-10 && F < 1e10) U[j] = F;
        } else if (s->cstat[j] == 2) {
          double G = value[j] - F;
          if (ctype[j] == 'I') G = std::ceil(G - eps);
          if (G > L[j] + 1e-10 && G > -1e10) L[j] = G;
        }
      }
    }
    brn_fix_by_root_reduced_costs(env, lp, mip, holder_group(lp), 0, cutoff);
  }
  mip_tmp_put_col_doubles(pool, &cost, block);
  mip_tmp_put_col_doubles(pool, &value, block);
  // With a search record the array is its work buffer and must not be freed here.
  if (!search) mem_free(env->allocator, &row_cost);
  return st;
}

// Derives records from a node's reduced costs. They must hold for the whole tree, so the node
// objective is first carried back to the MIP object's bounds, and only then are unit costs added
// to it.
int brn_node_update_root_records(Environment *env, vrnlp *lp, vrnlp *node_lp, MipHolder *holder,
                                 MipSearchRecord *search, MipObject *mip) {
  if (lp_has_qp_data(node_lp) || lp->qconstrs) return 0;
  // A node LP that ended without recomputing its duals on a fresh
  // factorization (hidden parameter 1017 at 1 or more) is solved again with
  // the recomputation: the records take bounds from its reduced costs.
  double h = search->lp_objective;
  LpParams *P = env->lp_params;
  if (P->pi_dense_recompute >= 1) {
    const int32_t saved = P->pi_dense_recompute;
    P->pi_dense_recompute = 0;
    lp_clear_status(node_lp);
    const char *types = static_cast<const char *>(mip->column_types.current);
    const int st = mip_solve_node_lp(env, mip, node_lp, holder, nullptr, types ? types : lp->data->ctype,
                                     search->node_algorithm, nullptr, nullptr, nullptr, &h, nullptr);
    // Restored before the status is looked at, so a failed solve also leaves the parameter as it
    // was.
    P->pi_dense_recompute = saved;
    if (st) return st;
  }
  if (!fixing_state(node_lp)) return 0;
  RootReducedCostStore *store = mip->root_bounds;
  if (!store || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProblemData *d = node_lp->data;
  const SolutionInfo *s = node_lp->solinfo;
  const char *ctype = static_cast<const char *>(mip->column_types.current);
  if (!ctype) ctype = lp->data->ctype;
  int n = std::min(d->ncols, store->column_count);
  const double *L = mip->lower_bounds, *U = mip->upper_bounds;
  const double *factors = col_factors(node_lp);
  for (int j = 0; j < n; ++j) {
    double f = factors ? factors[j] : 1.0;
    double B = s->dj[j] * f;
    if (B < 1e-9) continue;
    double l = d->lb[j] / f, u = d->ub[j] / f;
    // Relaxing a bound by one unit can lower the dual bound by the reduced cost. With h = 120, a
    // node bound of 1 against L = 0 and a cost of 3, h falls to 117. The sum over all columns must
    // be complete before any record is raised.
    if (s->cstat[j] == 0 && L[j] < l - 1e-10) h += (L[j] - l) * B;
    if (s->cstat[j] == 2 && U[j] > u + 1e-10) h -= (U[j] - u) * B;
  }
  double best = mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
  for (int j = 0; j < n; ++j) {
    char t = ctype[j];
    if (t == 'C') continue;
    double f = factors ? factors[j] : 1.0;
    if (t == 'B' && !free_binary(t, d->lb[j] / f, d->ub[j] / f)) continue;
    double w = s->dj[j] * f;
    if (w < 1e-9 || (s->cstat[j] != 0 && s->cstat[j] != 2)) continue;
    double t_bound = h + w;
    // A bound no better than the proven best bound adds nothing. The stored value is the MIP
    // object's bound, not the node's, because h now refers to those bounds.
    if (best < t_bound)
      brn_raise_root_record_locked(env, store, j, static_cast<int>(s->cstat[j] == 0 ? L[j] : U[j]), t_bound);
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(n));
  double cutoff = mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
  brn_fix_by_root_reduced_costs(env, lp, mip, holder_group(lp), 1, cutoff);
  return 0;
}

// Applies the records against cutoff c: where leaving the stored value costs at least c, no better
// solution does so, and the column is held at that value. Without a cutoff nothing happens.
void brn_fix_by_root_reduced_costs(Environment *env, vrnlp *lp, MipObject *mip, SymmetryGroup *group, int from_node,
                                   double c) {
  RootReducedCostStore *s = mip ? mip->root_bounds : nullptr;
  if (!s || c >= 1e74 || !mip->lower_bounds || !mip->upper_bounds) return;
  double *L = mip->lower_bounds, *U = mip->upper_bounds;
  const char *ctype = static_cast<const char *>(mip->column_types.current);
  if (!ctype && lp_is_valid(lp)) ctype = lp->data->ctype;
  int n = s->column_count;
  // Fixings that lower an upper bound spread over their orbits (before any
  // bound moves, so that the exchanges are those valid at the bounds as they
  // stand).
  int32_t *images = nullptr;
  double *image_bounds = nullptr;
  int64_t image_count = 0;
  const int level = env->mip_params->symmetry;
  if (sym_has_group(group) && (level == -1 || level > 2) && ctype)
    image_count = sym_spread_fixings(env, group, s->thresholds, s->values, n, c, L, U, ctype, &images, &image_bounds);
  for (int j = 0; j < n; ++j) {
    if ((ctype && ctype[j] == 'C') || s->thresholds[j] < c || U[j] - L[j] <= 1e-10) continue;
    double v = s->values[j];
    // Bounds are only ever tightened; a value outside the present range leaves L above U.
    L[j] = std::max(v, L[j]);
    U[j] = std::min(v, U[j]);
  }
  // Applied after the direct fixings and through a minimum, so neither can loosen the other.
  for (int64_t k = 0; k < image_count; ++k) U[images[k]] = std::min(image_bounds[k], U[images[k]]);
  mem_free(env->allocator, &images);
  mem_free(env->allocator, &image_bounds);
  // A row record that reaches the cutoff caps its slack at 0; an upper bound already lower stays.
  for (int i = 0; i < s->row_count; ++i)
    if (s->thresholds[n + i] >= c) U[mip->slack_base + i] = std::min(0.0, U[mip->slack_base + i]);
  clk_charge(env_counter(env), static_cast<uint64_t>(n + s->row_count));
  // While the run record has no positive fixing count, the node path checks how many columns are
  // fixed. More than 90% is needed: of 200 columns, 181 suffice and 180 do not.
  if (from_node && mip->summary.restart_node_limit > 0 && mip->run_record &&
      mip_get_fixing_count(env, mip->run_record) <= 0) {
    int fixed = 0;
    for (int j = 0; j < n; ++j) fixed += U[j] - L[j] < 1e-10;
    if (n > 0 && static_cast<double>(fixed) / n > 0.9) mip_set_fixing_count(env, mip->run_record, mip->counters[0]);
  }
}

void brn_free_array(Environment *env, void **array_p) { mem_free(env->allocator, array_p); }
