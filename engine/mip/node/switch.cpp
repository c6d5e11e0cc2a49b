// switch: moving the node LP between nodes (see switch.h).
#include "mip/node/switch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

#include "mip/pools/cut_pool.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "mip/tree/cut_rows.h"
#include "mip/tree/node.h"
#include "mip/structure/lp_bounds.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

#ifndef NDEBUG
// Debug builds: the node LP's bounds against its change list (see
// mip_node_lp_bound_mismatch); a difference stops the run with the column and
// both pairs.  Not compiled in a release build: the search and its work are
// the same with and without it.
void check_node_lp_bounds(Environment *env, const vrnlp *lp, const double *global_lower, const double *global_upper,
                          const BoundChangeList *changes, bool before_undo) {
  const int n = lp && lp->data ? lp->data->ncols : 0;
  if (n <= 0 || !global_lower || !global_upper) return;
  double *lo = mem_alloc_n<double>(env, n), *up = mem_alloc_n<double>(env, n);
  uint8_t *listed = mem_alloc_n<uint8_t>(env, n);
  if (lo && up && listed) {
    double has[2], want[2];
    const int j =
        mip_node_lp_bound_mismatch(lp, n, global_lower, global_upper, changes, before_undo, lo, up, listed, has, want);
    if (j >= 0) {
      std::fprintf(stderr,
                   "node LP bounds differ from the node's change list %s: column %d has [%.17g, %.17g], "
                   "the node [%.17g, %.17g] (global [%.17g, %.17g], %d entries)\n",
                   before_undo ? "before the switch" : "after the switch", j, has[0], has[1], want[0], want[1],
                   global_lower[j], global_upper[j], mip_bdchg_count(changes));
      std::abort();
    }
  }
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &up);
  mem_free(env->allocator, &listed);
}
#endif

// Work arrays of one switch, released on every way out.
struct SwitchArrays {
  Environment *env;
  int *flags = nullptr;           // [rows + 1] rows to delete, then the deletion's map
  int *selection = nullptr;       // [target implications] entries to add
  int *map = nullptr;             // [current implications] current entry -> target entry
  int32_t *cut_origin = nullptr;  // [target cuts] packed row of each current cut entry
  int32_t *imp_origin = nullptr;  // [both implication counts] packed row of each current implication entry
  int32_t *origin = nullptr;      // [rows] per LP row: -1 not local, packed row, -2 local without one
  explicit SwitchArrays(Environment *e) : env(e) {}
  ~SwitchArrays() {
    mem_free(env->allocator, &flags);
    mem_free(env->allocator, &selection);
    mem_free(env->allocator, &map);
    mem_free(env->allocator, &cut_origin);
    mem_free(env->allocator, &imp_origin);
    mem_free(env->allocator, &origin);
  }
};

// The LP's local rows follow the target's lists.  The current local cuts from
// the first one the target does not share on and the implication rows the
// target lacks are deleted; the target's other cuts and implications become
// rows.  a.origin then tells, per LP row, whether it is local and which row of
// the target's packed LP it stands for.
int follow_target_rows(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *lp, MipSearchRecord *s,
                       LocalCutList *tcuts, const NodeImplicationList *timps, SwitchArrays &a) {
  WorkCounter *wc = env_counter(env);
  LocalCutList *cur = s->local_cuts;
  const int nc = mip_nodecuts_count(cur), nt = mip_nodecuts_count(tcuts);
  const int ai = mip_implist_count(s->implications), ti = mip_implist_count(timps);
  if (nc == 0 && nt == 0 && ai == 0 && ti == 0) return 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int m0 = lp->data->nrows;
  a.flags = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m0) + 1, sizeof(int)));
  a.selection = mem_alloc_n<int>(env, std::max(ti, 1));
  a.map = mem_alloc_n<int>(env, std::max(ai, 1));
  a.cut_origin = mem_alloc_n<int32_t>(env, std::max(nt, 1));
  a.imp_origin = mem_alloc_n<int32_t>(env, std::max(ai + ti, 1));
  if (!a.flags || !a.selection || !a.map || !a.cut_origin || !a.imp_origin) return VRNERR_NO_MEMORY;
  // The cuts both lists begin with stay (positions compare only within one
  // set: a node listed against another set, another worker's, shares none).
  CutSet *ours = cut_pool_shared_set(mip->row_cuts);
  const CutSet *theirs = nt > 0 ? tcuts->cuts->set : nullptr;
  int p = 0;
  if (theirs == ours)
    while (p < nc && p < nt && cur->cuts->index[p] >= 0 && cur->cuts->index[p] == tcuts->cuts->index[p]) ++p;
  for (int q = p; q < nc; ++q)
    if (cur->row[q] >= 0 && cur->row[q] < m0) a.flags[cur->row[q]] = 1;
  if (cur) cur->cuts->count = p;
  int add = 0, removed = 0;
  if (ai > 0 || ti > 0)
    st = mip_implications_reconcile(env, mip, s, timps, &add, a.selection, &removed, a.flags, a.map, 0);
  clk_charge(wc, static_cast<uint64_t>(nc + nt) + 1);
  if (!st && (nc > p || removed > 0)) st = mip_delete_flagged_rows(env, lp, s, a.flags, wc);
  if (st) return st;
  // The target's cuts beyond the shared ones, from the local-cut pool.
  int ncut = 0;
  for (int i = 0; i < nt; ++i) {
    if (i < p) {
      a.cut_origin[ncut++] = tcuts->row[i];
      continue;
    }
    Cut *c = nullptr;
    if (mip_nodecuts_get(tcuts, i, &c) || !c || c->rank < 0) continue;   // not in the pool: the node does without
    int position = tcuts->cuts->index[i];
    if (theirs != ours) {
      // The cut enters this LP's set, which names it from now on.
      int duplicate = 0;
      position = -1;
      if (ours && (st = cut_cutset_insert_shared(env, ours, c, &duplicate, &position))) return st;
    }
    if ((st = mip_add_local_cut_row(env, mip, s, lp, c, position))) return st;
    a.cut_origin[ncut++] = tcuts->row[i];
  }
  // The target's implications the LP lacks; the kept rows name their entry.
  const int kept = mip_implist_count(s->implications);
  for (int q = 0; q < kept; ++q) a.imp_origin[q] = a.map[q] >= 0 ? timps->row[a.map[q]] : -2;
  if (add > 0 && (st = mip_implications_add_selected_rows(env, problem, mip, lp, s, timps, add, a.selection)))
    return st;
  const int now = mip_implist_count(s->implications);
  const bool one_each = now - kept == add;   // every selected entry made its row, in selection order
  for (int q = kept; q < now; ++q) a.imp_origin[q] = one_each ? timps->row[a.selection[q - kept]] : -2;
  if ((st = lp_prepare_query(env, lp))) return st;
  // Per LP row: local or not, and its row in the packed LP.
  const int m = lp->data->nrows;
  a.origin = mem_alloc_n<int32_t>(env, std::max(m, 1));
  if (!a.origin) return VRNERR_NO_MEMORY;
  std::fill(a.origin, a.origin + m, -1);
  const LocalCutList *cuts = s->local_cuts;
  for (int i = 0; i < std::min(ncut, mip_nodecuts_count(cuts)); ++i)
    if (cuts->row[i] >= 0 && cuts->row[i] < m) a.origin[cuts->row[i]] = a.cut_origin[i] >= 0 ? a.cut_origin[i] : -2;
  const NodeImplicationList *imps = s->implications;
  for (int q = 0; q < now; ++q)
    if (imps->row[q] >= 0 && imps->row[q] < m) a.origin[imps->row[q]] = a.imp_origin[q] >= 0 ? a.imp_origin[q] : -2;
  clk_charge(wc, static_cast<uint64_t>(m) + static_cast<uint64_t>(ncut + now));
  return 0;
}

// The pool rows of the LP and of a stored node in a search whose tree deletes
// slack cut rows: the rows from base on that are not local stand, in order,
// for the cuts at the shared-set positions current (the LP's) and packed (the
// node's, null when it kept none); lookup is the search record's map from a
// position to a packed row, all -1 outside the match.
struct PoolRowMatch {
  int base;
  const int32_t *current;
  int current_count;   // -1: the LP's rows do not follow the active list
  const int32_t *packed;
  int packed_count;
  int32_t *lookup;
  int lookup_size;
};

// The row statuses the unpacker laid down for the K rows of the target's
// packed LP move to the rows they stand for (a.origin, or every row not local
// without it); rows the packed LP did not have become basic.  With a match,
// the pool rows go by their cuts: a row takes the status the packed row of
// the same cut had, and becomes basic when the node's LP did not hold it (or
// when either side's cuts are unknown); the simplex completes a basis that has
// one basic row too many or too few after a nonbasic row went.  Dual norms
// follow their rows (those of rows gone are dropped), primal row norms too
// (2.0 for a row without one).
int align_stored_basis(Environment *env, vrnlp *lp, const LocalCutList *tcuts, const NodeImplicationList *timps,
                       int K, const SwitchArrays &a, const PoolRowMatch *match) {
  const int m = lp->data->nrows;
  StartRecord *s = lp->start;
  if (K <= 0 || !s || !s->rstat) return 0;
  int32_t *newpos = mem_alloc_n<int32_t>(env, K);
  int32_t *packed = mem_alloc_n<int32_t>(env, K);
  double *norms = s->rnorm && s->npnorm > 0 && K <= m ? mem_alloc_n<double>(env, K) : nullptr;
  uint8_t *local = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(K), 1));
  int st = newpos && packed && local && (norms || !(s->rnorm && s->npnorm > 0 && K <= m)) ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    // The local rows of the packed LP.
    for (int i = 0; i < mip_nodecuts_count(tcuts); ++i)
      if (tcuts->row[i] >= 0 && tcuts->row[i] < K) local[tcuts->row[i]] = 1;
    for (int k = 0; k < mip_implist_count(timps); ++k)
      if (timps->row[k] >= 0 && timps->row[k] < K) local[timps->row[k]] = 1;
    std::fill(newpos, newpos + K, -1);
    // The packed pool rows by their cuts.
    const int base = match ? std::clamp(match->base, 0, K) : K;
    bool by_cut = match && match->packed && match->current_count >= 0;
    if (by_cut) {
      int t = 0;
      for (int o = base; o < K; ++o) {
        if (local[o]) continue;
        const int p = t < match->packed_count ? match->packed[t] : -1;
        ++t;
        if (p >= 0 && p < match->lookup_size) match->lookup[p] = o;
      }
      if (t != match->packed_count) {
        for (int q = 0; q < match->packed_count; ++q)
          if (match->packed[q] >= 0 && match->packed[q] < match->lookup_size) match->lookup[match->packed[q]] = -1;
        by_cut = false;
      }
    }
    int next = 0;   // the next packed row that is not local
    int pool_row = 0;   // the next pool row of the LP
    for (int r = 0; r < m; ++r) {
      const int o = a.origin ? a.origin[r] : -1;
      if (o == -1 && match && r >= match->base) {
        // A pool row: the packed row of its cut, when the node had it.
        const int q = pool_row++;
        if (!by_cut || q >= match->current_count) continue;
        const int p = match->current[q];
        const int from = p >= 0 && p < match->lookup_size ? match->lookup[p] : -1;
        if (from >= 0 && from < K) newpos[from] = r;
      } else if (o == -1) {
        while (next < K && local[next]) ++next;
        if (next < K) newpos[next++] = r;
      } else if (o >= 0 && o < K) {
        newpos[o] = r;
      }
    }
    if (by_cut) {
      for (int q = 0; q < match->packed_count; ++q)
        if (match->packed[q] >= 0 && match->packed[q] < match->lookup_size) match->lookup[match->packed[q]] = -1;
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(match->packed_count));
    }
    std::copy(s->rstat, s->rstat + K, packed);
    std::fill(s->rstat, s->rstat + m, 1);
    for (int o = 0; o < K; ++o)
      if (newpos[o] >= 0) s->rstat[newpos[o]] = packed[o];
    // The per-row start values follow their rows: primal row norms (2.0 for a
    // new row), dual start values (0) and primal start values (the new row's
    // right-hand side, negated for a 'G' row).
    if (norms) {
      mip_remap_start_rows(2.0, K, newpos, m, nullptr, s->rnorm, nullptr, norms);
    } else if (s->rnorm && s->npnorm > 0) {
      s->npnorm = 0;
    }
    if (s->pi || s->rowact) {
      double *old = K <= m ? mem_alloc_n<double>(env, K) : nullptr;
      if (old) {
        if (s->pi) mip_remap_start_rows(0.0, K, newpos, m, nullptr, s->pi, nullptr, old);
        if (s->rowact) mip_remap_start_rows(0.0, K, newpos, m, lp->data->sense, s->rowact, lp->data->rhs, old);
        mem_free(env->allocator, &old);
      } else {
        // Start values that cannot follow their rows are dropped.
        mem_free(env->allocator, &s->pi);
        mem_free(env->allocator, &s->rowact);
      }
    }
    if (s->dnorm && s->dnorm_head) {
      int k = 0;
      for (int q = 0; q < s->ndnorm; ++q) {
        int h = s->dnorm_head[q];
        if (h < 0) {
          const int o = -h - 1;
          if (o >= K || newpos[o] < 0) continue;
          h = -newpos[o] - 1;
        }
        s->dnorm_head[k] = h;
        s->dnorm[k++] = s->dnorm[q];
      }
      s->ndnorm = k;
    }
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(K) + 2 * static_cast<uint64_t>(m) +
                                     static_cast<uint64_t>(std::max(s->ndnorm, 0)));
  }
  mem_free(env->allocator, &newpos);
  mem_free(env->allocator, &packed);
  mem_free(env->allocator, &norms);
  mem_free(env->allocator, &local);
  return st;
}

}  // namespace

void mip_remap_start_rows(double default_value, int old_rows, const int32_t *new_position, int rows,
                          const char *sense, double *values, const double *rhs, double *scratch) {
  std::copy(values, values + old_rows, scratch);
  for (int r = 0; r < rows; ++r) {
    if (!rhs) values[r] = default_value;
    else values[r] = sense && sense[r] == 'G' ? -rhs[r] : rhs[r];
  }
  for (int o = 0; o < old_rows; ++o)
    if (new_position[o] >= 0 && new_position[o] < rows) values[new_position[o]] = scratch[o];
}

int mip_delete_flagged_rows(Environment *env, vrnlp *lp, MipSearchRecord *rec, int *flags, WorkCounter *counter) {
  const int m = lp->data->nrows;
  const int st = lp_del_set_rows(env, lp, flags);
  if (st) return st;
  LocalCutList *cuts = rec->local_cuts;
  const int nc = std::min(mip_nodecuts_count(cuts), cuts ? cuts->row_capacity : 0);
  for (int q = 0; q < nc; ++q)
    if (cuts->row[q] >= 0 && cuts->row[q] < m) cuts->row[q] = flags[cuts->row[q]];
  NodeImplicationList *imps = rec->implications;
  const int ni = mip_implist_count(imps);
  for (int q = 0; q < ni; ++q)
    if (imps->row[q] >= 0 && imps->row[q] < m) imps->row[q] = flags[imps->row[q]];
  clk_charge(counter, static_cast<uint64_t>(nc + ni) + 1);
  return 0;
}

int mip_node_lp_bound_mismatch(const vrnlp *lp, int columns, const double *global_lower, const double *global_upper,
                               const BoundChangeList *changes, bool before_undo, double *work_lower,
                               double *work_upper, uint8_t *work_listed, double lp_bounds[2], double expected[2]) {
  const ProblemData *d = lp->data;
  const int n = std::min(columns, d->ncols);
  const double *scale = d->colscale_applied;
  for (int j = 0; j < n; ++j) {
    work_lower[j] = global_lower[j];
    work_upper[j] = global_upper[j];
    work_listed[j] = 0;
  }
  const int k = mip_bdchg_count(changes);
  for (int i = 0; i < k; ++i) {
    const int j = changes->column[i];
    if (j < 0 || j >= n) continue;
    work_listed[j] = 1;
    mip_tighten_by_entry(changes->sense[i], changes->value[i], &work_lower[j], &work_upper[j]);
  }
  // Bounds compare in the unscaled form, infinite ones by their sign only.
  auto unscaled = [&](double b, int j) {
    if (b <= -kInf) return -kInf;
    if (b >= kInf) return kInf;
    return scale && b != 0.0 ? b / scale[j] : b;
  };
  auto same = [](double a, double b) {
    if (a <= -kInf || a >= kInf || b <= -kInf || b >= kInf)
      return (a <= -kInf) == (b <= -kInf) && (a >= kInf) == (b >= kInf);
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
  };
  for (int j = 0; j < n; ++j) {
    const double want_lo = std::max(work_lower[j], global_lower[j]);
    const double want_up = std::min(work_upper[j], global_upper[j]);
    const double lo = unscaled(d->lb[j], j), up = unscaled(d->ub[j], j);
    if (same(lo, want_lo) && same(up, want_up)) continue;
    if (before_undo && work_listed[j] && (lo < want_lo || same(lo, want_lo)) && (up > want_up || same(up, want_up)))
      continue;
    lp_bounds[0] = lo;
    lp_bounds[1] = up;
    expected[0] = want_lo;
    expected[1] = want_up;
    return j;
  }
  return -1;
}

int mip_switch_lp_to_node(Environment *env, vrnlp *node_problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                          const char *ctype, const IndicatorSet *indicators, const double *global_lower,
                          const double *global_upper, MipNode *target, BoundChangeList *spare) {
  MipSearchRecord *s = holder->search;
  WorkCounter *counter = env_counter(env);
  int st = 0;
#ifndef NDEBUG
  check_node_lp_bounds(env, lp, global_lower, global_upper, s->changes, true);
#endif
  // 0. The deferred bounds are the last propagated node's roundings: they
  // hold in that node's subtree only, and a node that is not branched on a
  // column runs no propagation that would empty them, so they go with it.
  if (s->deferred_changes) mip_bdchg_clear(s->deferred_changes);
  // 1. Undo: the columns of the current list get their global bounds back.
  BoundChangeList *cur = s->changes;
  const int nc = mip_bdchg_count(cur);
  if (nc > 0) {
    mip_bdchg_clear(spare);
    if (mip_bdchg_capacity(spare) < 2 * nc && (st = mip_bdchg_reserve(env, spare, 2 * nc + 16))) return st;
    int k = 0;
    for (int i = 0; i < nc; ++i) {
      const int j = cur->column[i];
      const char sense = cur->sense[i];
      if (sense == 'L' || sense == 'B') {
        spare->column[k] = j;
        spare->sense[k] = 'L';
        spare->value[k++] = global_lower[j];
      }
      if (sense == 'U' || sense == 'B') {
        spare->column[k] = j;
        spare->sense[k] = 'U';
        spare->value[k++] = global_upper[j];
      }
    }
    spare->count = k;
    st = mip_set_bounds_exact(env, lp, k, spare->column, spare->sense, spare->value, indicators, nullptr, nullptr);
    clk_charge(counter, 3 * static_cast<uint64_t>(nc));
    mip_bdchg_clear(cur);
    if (st) return st;
  }
  if (!target) {
    lp_invalidate(env, lp, LPCHG_BOUNDS, counter);
    return 0;
  }
  // 2. The local rows follow the target's lists (the cuts they name live in
  // the local-cut pool's shared set).
  MipNodeData *nd = target->node_data;
  LocalCutList *tcuts = nd ? nd->local_cuts : nullptr;
  NodeImplicationList *timps = nd ? nd->implications : nullptr;
  // A list read back from a node file has no set yet: it names this search's.
  if (tcuts && tcuts->cuts && !tcuts->cuts->set && mip && mip->row_cuts) mip_nodecuts_attach(tcuts, mip->row_cuts);
  SwitchArrays rows(env);
  if ((st = follow_target_rows(env, node_problem, mip, lp, s, tcuts, timps, rows))) return st;
  // 3. The target's stored basis, warm start and bound changes; the row
  // statuses go to the rows they belong to.
  const bool with_basis = target->state == 'T' && target->pack_mode_low + target->pack_mode_high > 0;
  const int packed_rows = target->pack_value;
  if (!s->changes && !(s->changes = mip_bdchg_create(env, &st))) return st;
  if ((st = mip_unpack_node(env, lp, s, ctype, target, 0))) return st;
  // In a search whose tree deletes slack cut rows the pool rows are matched
  // by their cuts.
  const bool by_cut = s->tree_purge_pool && s->tree_purge_pool->active && s->tree_purge_pool->shared;
  if ((rows.origin || by_cut) && with_basis && lp_has_basis(lp)) {
    PoolRowMatch match{};
    if (by_cut) {
      const CutPool *pool = s->tree_purge_pool;
      match.base = std::max(s->tree_purge_base, 0);
      const int m = lp->data->nrows;
      int count = 0;
      for (int r = match.base; r < m; ++r) count += rows.origin && rows.origin[r] != -1 ? 0 : 1;
      clk_charge(counter, static_cast<uint64_t>(std::max(m - match.base, 0)));
      const bool follows = count == pool->active->count && s->cut_active_position == pool->active->count;
      match.current = pool->active->index;
      match.current_count = follows ? count : -1;
      match.packed = nd ? nd->row_cuts : nullptr;
      match.packed_count = nd ? nd->row_cut_count : 0;
      if ((st = mip_grow_cut_row_maps(env, s, pool->shared->count))) return st;
      match.lookup = s->cut_row_lookup;
      match.lookup_size = s->cut_row_map_size;
    }
    if ((st = align_stored_basis(env, lp, tcuts, timps, packed_rows, rows, by_cut ? &match : nullptr))) return st;
  }
  if (nd) {
    mem_free(env->allocator, &nd->row_cuts);
    nd->row_cut_count = 0;
  }
  // The record holds the target's lists now; the target's branching
  // bound-change list becomes the record's (without one the record's is
  // emptied).
  if (nd) {
    mip_nodecuts_free(env, &nd->local_cuts);
    mip_implist_free(env, &nd->implications);
  }
  if (nd && nd->changes) {
    if (!s->changes_b && !(s->changes_b = mip_bdchg_create(env, &st))) return st;
    if ((st = mip_bdchg_copy(env, s->changes_b, nd->changes))) return st;
    mip_bdchg_free(env, &nd->changes);
  } else if (s->changes_b) {
    mip_bdchg_clear(s->changes_b);
  }
  cur = s->changes;
  int k = 0;
  for (int i = 0; i < cur->count; ++i) {
    const int j = cur->column[i];
    char sense = cur->sense[i];
    const double v = cur->value[i];
    if (sense == 'L' && v < global_lower[j]) continue;
    if (sense == 'U' && v > global_upper[j]) continue;
    if (sense == 'B') {
      if (v > global_lower[j] && v > global_upper[j]) sense = 'L';
      else if (v < global_lower[j] && v < global_upper[j]) sense = 'U';
    }
    cur->column[k] = j;
    cur->sense[k] = sense;
    cur->value[k++] = v;
  }
  cur->count = k;
  clk_charge(counter, 3 * static_cast<uint64_t>(k) + 1);
  // The bounds the indicators of the target's fixed columns imply come with
  // its changes.
  if (k > 0) st = mip_apply_node_changes(env, lp, s, k, cur->column, cur->sense, cur->value, indicators, ctype);
#ifndef NDEBUG
  if (!st) check_node_lp_bounds(env, lp, global_lower, global_upper, s->changes, false);
#endif
  return st;
}
