// purge: the slack-cut purge variants (see purge.h).
#include "mip/node/purge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mip/node/solve.h"
#include "mip/node/switch.h"
#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node_lists.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The tree purge: pool rows beyond which it deletes, at least, and the node
// LPs in a row a row's slack must have been basic in.
constexpr int kTreePurgeRows = 100;
constexpr int kTreePurgeAge = 3;

// Work arrays of one purge, freed on every way out.
struct PurgeArrays {
  Environment *env;
  double *slack = nullptr;   // [rows from the first] slack values
  int *rstat = nullptr;      // [rows] row statuses of the basis
  int *flags = nullptr;      // [rows] 1: delete; then the deletion's map
  int *entries = nullptr;    // [rows from the first] list or set positions of the purged cuts
  uint8_t *local = nullptr;  // [rows] 1: a local-cut or implication row of the node
  explicit PurgeArrays(Environment *e) : env(e) {}
  ~PurgeArrays() {
    mem_free(env->allocator, &slack);
    mem_free(env->allocator, &rstat);
    mem_free(env->allocator, &flags);
    mem_free(env->allocator, &entries);
    mem_free(env->allocator, &local);
  }
  PurgeArrays(const PurgeArrays &) = delete;
  PurgeArrays &operator=(const PurgeArrays &) = delete;
};

// The slack of the rows first .. m-1 (with use_basis and a basis: their
// statuses); 0 or 1001 or the read's status.
int read_rows(Environment *env, vrnlp *lp, int first, int m, bool use_basis, PurgeArrays &a) {
  const int rows = m - first;
  a.flags = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int)));
  a.entries = mem_alloc_n<int>(env, std::max(rows, 1));
  if (!a.flags || !a.entries) return VRNERR_NO_MEMORY;
  if (use_basis && lp_has_basis(lp)) {
    if (!(a.rstat = mem_alloc_n<int>(env, m))) return VRNERR_NO_MEMORY;
    return lp_get_basis(env, lp, nullptr, a.rstat);
  }
  if (!(a.slack = mem_alloc_n<double>(env, std::max(rows, 1)))) return VRNERR_NO_MEMORY;
  return lp_get_slack(env, lp, a.slack, first, m - 1);
}

bool slack_row(const PurgeArrays &a, int first, int i) { return a.rstat ? a.rstat[i] == 1 : a.slack[i - first] > 1e-5; }

// The LP rows that hold the node's local cuts and implications.
int mark_local_rows(Environment *env, const MipSearchRecord *rec, int m, PurgeArrays &a) {
  return mip_mark_local_rows(env, rec, m, &a.local);
}

// The cut set of a Benders master's search keeps its newest cuts within
// twice this many times the purge bound max(100, 2 x the LP's columns): a
// hand-back that takes it past that drops its oldest cuts down to half.
constexpr int kCutSetBounds = 16;

// A Benders master's purges hand the MIP object's cut set every slack cut
// they delete, all through the tree, and each candidate the subproblems
// accept (and each separation round that rescans it) scans the whole set:
// beyond 2 x kCutSetBounds x the purge bound, its oldest cuts leave it, in
// one compaction, so that kCutSetBounds x the bound stay.  Dropping them is
// sound: every candidate meets the subproblems before it is accepted, and a
// cut they find again merges into the pool's shared set, which keeps every
// cut, at its old position.  The set's order is the order of first arrival.
int bound_cut_set(Environment *env, MipObject *mip, const vrnlp *lp) {
  CutSet *set = mip->cut_set_1;
  if (!set || !mip->benders_master) return 0;
  const int keep = kCutSetBounds * std::max(kTreePurgeRows, 2 * lp->data->ncols);
  if (cut_cutset_live_count(set) <= 2 * keep) return 0;
  // The first position from which keep live cuts remain.
  thr_rwlock_read(env, &set->lock);
  int end = set->count, live = 0;
  while (end > 0 && live < keep) {
    --end;
    const Cut *c = set->cuts[end];
    if (c && c->rank >= 0) ++live;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(set->count - end) + 1);
  thr_rwlock_unlock(&set->lock);
  return cut_cutset_remove_range(env, set, 0, end);
}

// Hands the cut to the MIP object's cut set.  On a Benders master, whose
// purges hand back cuts all through the tree, a record of the pool's shared
// set (pool_record) goes in itself: it lives as long as the pool, which the
// MIP object frees with the set, and the set holds shared records by
// reference, so a cut handed back again and again costs the set one entry
// and no copy.  Any other goes in as a copy.
int hand_back(Environment *env, MipObject *mip, Cut *c, bool pool_record) {
  if (!mip->cut_set_1 || !c) return 0;
  if (pool_record && c->shared && mip->benders_master)
    return cut_cutset_insert_locked(env, mip->cut_set_1, c, nullptr, nullptr);
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(c->nnz, 1));
  double *val = mem_alloc_n<double>(env, std::max(c->nnz, 1));
  int st = ind && val ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    std::copy(c->ind, c->ind + c->nnz, ind);
    std::copy(c->val, c->val + c->nnz, val);
    st = cut_add_to_cutset(env, mip->cut_set_1, c->type, c->rank, c->nnz, c->sense, c->rhs, 1e75, ind, val, nullptr,
                           nullptr, nullptr);
  }
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

// Deletes the count rows flagged in a.flags (from first on), whose active-list
// entries are a.entries: their cuts are counted off their types (and off
// "Node Cut" with node_cuts on a tree node), handed back to the MIP object's
// cut set with return_cuts (but implied-bound, BQP and RLT cuts) and leave
// the active list; the local lists are renumbered and the LP solved again.
int delete_chosen(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                  void *callback_data, PurgeArrays &a, int first, int count, int return_cuts, double *x,
                  int node_cuts) {
  MipSearchRecord *rec = holder ? holder->search : nullptr;
  CutPool *pool = mip->transformed_cuts;
  const CutIndexList *active = pool->active;
  CutSet *shared = pool->shared;
  const int m = lp->data->nrows;
  int st = 0;
  for (int e = 0; e < count && !st; ++e) {
    Cut *c = shared->cuts[active->index[a.entries[e]]];
    cut_type_count_add(pool, c->type, -1);
    if (node_cuts && rec && rec->node_counter != 0) cut_type_count_add(pool, CUT_NODE, -1);
    if (return_cuts && c->type != CUT_IMPLBD && c->type != CUT_BQP && c->type != CUT_RLT)
      st = hand_back(env, mip, c, true);
  }
  if (!st && return_cuts) st = bound_cut_set(env, mip, lp);
  // One row is deleted as a range of one; several in one call.
  int row = -1;
  if (count == 1)
    for (int i = first; i < m && row < 0; ++i)
      if (a.flags[i]) row = i;
  if (!st) st = count == 1 ? lp_del_rows(env, lp, row, row) : lp_del_set_rows(env, lp, a.flags);
  if (!st && count == 1) {
    for (int i = 0; i < m; ++i) a.flags[i] = i < row ? i : (i == row ? -1 : i - 1);
    clk_charge(env_counter(env), static_cast<uint64_t>(m));
  }
  if (!st && rec) mip_renumber_local_rows(rec, a.flags, m, env_counter(env));
  if (!st) st = cut_active_remove_positions(env, pool, count, a.entries);
  if (!st && rec) rec->cut_active_position = std::max(rec->cut_active_position - count, 0);
  if (!st && rec) {
    int64_t its = 0, work = 0;
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    st = mip_solve_node_lp(env, mip, lp, holder, callback_data, problem ? problem->data->ctype : nullptr, 2,
                           &failure, &its, &work, &rec->lp_objective, x ? x : rec->lp_x);
  }
  return st;
}

}  // namespace

// The record's local-cut and implication lists after a deletion whose map is
// in flags (rows at or beyond m0 were not there): entries of deleted rows go,
// the others take their new rows, order kept.
void mip_renumber_local_rows(MipSearchRecord *rec, const int *flags, int m0, WorkCounter *counter) {
  uint64_t work = 1;
  if (LocalCutList *cuts = rec->local_cuts; cuts && cuts->cuts) {
    const int n = std::min(cuts->cuts->count, cuts->row_capacity);
    int k = 0;
    for (int q = 0; q < n; ++q) {
      const int r = cuts->row[q];
      const int to = r >= 0 && r < m0 ? flags[r] : r;
      if (r >= 0 && r < m0 && to < 0) continue;
      cuts->cuts->index[k] = cuts->cuts->index[q];
      cuts->row[k++] = to;
    }
    cuts->cuts->count = k;
    work += static_cast<uint64_t>(n);
  }
  if (NodeImplicationList *imps = rec->implications) {
    int k = 0;
    for (int q = 0; q < imps->count; ++q) {
      const int r = imps->row[q];
      const int to = r >= 0 && r < m0 ? flags[r] : r;
      if (r >= 0 && r < m0 && to < 0) continue;
      imps->implication[k] = imps->implication[q];
      imps->value[k] = imps->value[q];
      imps->row[k++] = to;
    }
    work += static_cast<uint64_t>(imps->count);
    imps->count = k;
  }
  clk_charge(counter, work);
}

int mip_purge_slack_cuts_from(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                              void *callback_data, int first_row, int use_basis, int return_cuts, double *x,
                              int node_cuts) {
  MipSearchRecord *rec = holder ? holder->search : nullptr;
  CutPool *pool = mip->transformed_cuts;
  const int m = lp->data->nrows;
  const int first = std::max({first_row, mip->row_count, 0});
  if (!pool || !pool->active || !pool->shared || m <= first) {
    if (rec) rec->active_cuts = pool && pool->active ? pool->active->count : 0;
    return 0;
  }
  PurgeArrays a(env);
  int st = read_rows(env, lp, first, m, use_basis != 0, a);
  if (!st) st = mark_local_rows(env, rec, m, a);
  if (st) return st;
  // The node's local cuts and implication rows stay; the other rows from the
  // MIP object's row count on stand for the active-list entries in row order,
  // so the rows before first_row that are not local come first.
  const CutIndexList *active = pool->active;
  CutSet *shared = pool->shared;
  int count = 0, entry = 0;
  for (int i = std::max(mip->row_count, 0); i < first; ++i)
    if (!a.local[i]) ++entry;
  for (int i = first; i < m; ++i) {
    if (a.local[i]) continue;
    const int k = entry++;
    if (k >= active->count) continue;
    const Cut *c = shared->cuts[active->index[k]];
    if (!c || !slack_row(a, first, i) || c->type == CUT_USER || (!a.rstat && c->type == CUT_MCCORMICK)) continue;
    a.flags[i] = 1;
    a.entries[count++] = k;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m - first));
  if (count > 0) st = delete_chosen(env, problem, mip, lp, holder, callback_data, a, first, count, return_cuts, x,
                                    node_cuts);
  if (!st && rec) rec->active_cuts = pool->active->count;
  return st;
}

int mip_purge_slack_cuts_renumber(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *rec, int first_row,
                                  int collect, int use_slot, int slot) {
  CutPool *pool = mip->transformed_cuts;
  const int m = lp->data->nrows;
  const int first = std::max(first_row, 0);
  CutSet *set = nullptr;
  if (pool && use_slot) set = slot >= 0 && slot < pool->slot_count ? pool->slot_sets[slot] : nullptr;
  if (m <= first) {
    if (rec && !use_slot) rec->active_cuts = pool && pool->active ? pool->active->count : 0;
    return 0;
  }
  PurgeArrays a(env);
  int st = read_rows(env, lp, first, m, true, a);
  if (!st) st = mark_local_rows(env, rec, m, a);
  if (st) return st;
  // Every slack row goes; the rows that are not local stand, in order, for
  // the entries of the active list or of the slot's set.
  const CutIndexList *active = pool && !use_slot ? pool->active : nullptr;
  int count = 0, deleted = 0, entry = 0;
  for (int i = first; i < m; ++i) {
    const int k = a.local[i] ? -1 : entry++;
    if (!slack_row(a, first, i)) continue;
    a.flags[i] = 1;
    ++deleted;
    if (k < 0) continue;
    if ((use_slot && set && k < set->count) || (active && k < active->count)) a.entries[count++] = k;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m - first));
  if (deleted == 0) {
    if (rec && !use_slot) rec->active_cuts = active ? active->count : 0;
    return 0;
  }
  // The purged cuts go to the MIP object's cut set first, with collect.
  for (int e = 0; e < count && !st && collect; ++e) {
    Cut *c = nullptr;
    if (use_slot) cut_cutset_get(set, a.entries[e], &c);
    else c = pool->shared->cuts[active->index[a.entries[e]]];
    st = hand_back(env, mip, c, !use_slot);
  }
  if (!st) st = lp_del_set_rows(env, lp, a.flags);
  if (!st && rec) mip_renumber_local_rows(rec, a.flags, m, env_counter(env));
  if (!st && count > 0) {
    if (use_slot) {
      st = cut_cutset_remove_list(env, set, count, a.entries);
    } else {
      for (int e = 0; e < count; ++e)
        if (const Cut *c = pool->shared->cuts[active->index[a.entries[e]]]) cut_type_count_add(pool, c->type, -1);
      st = cut_active_remove_positions(env, pool, count, a.entries);
      if (!st && rec) rec->cut_active_position = std::max(rec->cut_active_position - count, 0);
    }
  }
  if (!st && rec && !use_slot) rec->active_cuts = pool && pool->active ? pool->active->count : 0;
  return st;
}

int mip_purge_tree_slack_cuts(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                              void *callback_data, int *purged) {
  *purged = 0;
  MipSearchRecord *rec = holder ? holder->search : nullptr;
  CutPool *pool = rec ? rec->tree_purge_pool : nullptr;
  if (!pool || pool != mip->transformed_cuts || !pool->active || !pool->shared) return 0;
  const int m = lp->data->nrows;
  const int first = std::max(rec->tree_purge_base, 0);
  if (m <= first || !lp_has_basis(lp)) return 0;
  PurgeArrays a(env);
  int st = mark_local_rows(env, rec, m, a);
  if (st) return st;
  const int rows = mip_tree_pool_rows(rec, lp, a.local);
  if (rows <= 0) return 0;
  if ((st = mip_grow_cut_row_maps(env, rec, pool->shared->count)) || (st = read_rows(env, lp, first, m, true, a)))
    return st;
  if (!a.rstat) return 0;
  // Ages: solutions in a row that left the cut slack.
  const CutIndexList *active = pool->active;
  int entry = 0;
  for (int i = first; i < m; ++i) {
    if (a.local[i]) continue;
    const int p = active->index[entry++];
    if (p < 0 || p >= rec->cut_row_map_size) continue;
    rec->cut_row_age[p] = a.rstat[i] == 1 ? rec->cut_row_age[p] + 1 : 0;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m - first));
  const int limit = std::max(kTreePurgeRows, 2 * lp->data->ncols);
  if (rows <= limit) return 0;
  // Far beyond the bound every slack row goes, whatever its age.
  const int age = rows > 4 * limit ? 1 : kTreePurgeAge;
  int count = 0;
  entry = 0;
  for (int i = first; i < m; ++i) {
    if (a.local[i]) continue;
    const int k = entry++;
    const int p = active->index[k];
    const Cut *c = p >= 0 && p < pool->shared->count ? pool->shared->cuts[p] : nullptr;
    if (!c || c->type == CUT_USER || a.rstat[i] != 1 || p >= rec->cut_row_map_size ||
        rec->cut_row_age[p] < age)
      continue;
    a.flags[i] = 1;
    a.entries[count++] = k;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(m - first));
  if (count == 0) return 0;
  // A cut that comes back starts young.
  for (int e = 0; e < count; ++e) rec->cut_row_age[active->index[a.entries[e]]] = 0;
  // (Pool rows of the lazy rounds were not counted as node cuts: "Node Cut"
  // keeps its count.)
  if ((st = delete_chosen(env, problem, mip, lp, holder, callback_data, a, first, count, 1, nullptr, 0))) return st;
  rec->active_cuts = pool->active->count;
  rec->tree_purged_rows += count;
  rec->cut_set_peak = std::max(rec->cut_set_peak, cut_cutset_live_count(mip->cut_set_1));
  *purged = count;
  return 0;
}

int mip_purge_worker_slack_rows(Environment *env, vrnlp *lp, MipSearchRecord *rec, int first, int *purged,
                                int **map) {
  *purged = 0;
  if (map) *map = nullptr;
  const int m = lp->data->nrows;
  first = std::max(first, 0);
  const int limit = std::max(kTreePurgeRows, 2 * lp->data->ncols);
  if (m - first <= 4 * limit || !lp_has_basis(lp)) return 0;
  PurgeArrays a(env);
  if (!(a.rstat = mem_alloc_n<int>(env, m)) || !(a.flags = mem_alloc_n<int>(env, m))) return VRNERR_NO_MEMORY;
  int st = lp_get_basis(env, lp, nullptr, a.rstat);
  if (!st) st = mark_local_rows(env, rec, m, a);
  if (st) return st;
  int count = 0;
  for (int i = 0; i < m; ++i) {
    a.flags[i] = i >= first && a.rstat[i] == 1 && !(a.local && a.local[i]) ? 1 : 0;
    count += a.flags[i];
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m));
  if (count == 0) return 0;
  if ((st = mip_delete_flagged_rows(env, lp, rec, a.flags, env_counter(env)))) return st;
  rec->tree_purged_rows += count;
  *purged = count;
  if (map) {
    *map = a.flags;
    a.flags = nullptr;
  }
  return 0;
}
