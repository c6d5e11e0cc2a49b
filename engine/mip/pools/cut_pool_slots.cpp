// cut_pool_slots: the cut pool of a MIP object (see cut_pool.h): the shared
// set, the active list, the slots, the merge of a slot into the pool and the
// installation of active cuts as LP rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/pools/atomic.h"
#include "mip/pools/cut_pool.h"
#include "mip/pools/cut_index_list.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

void set_out(int *p, int v) {
  if (p) *p = v;
}

// The pool whose shared set and active list this pool uses.
CutPool *home(CutPool *p) {
  while (p && p->master && (p->shared == nullptr || p->shared == p->master->shared)) p = p->master;
  return p;
}

// The pool whose serial names the rows a pool installs.  A worker pool with no
// shared set of its own is one thread's copy: it names the rows of its own LP
// from its own serial, taken over from its master when it was made, so that no
// two threads count one serial and each thread's names follow from its own
// work alone, whatever the other threads do.  Any other pool names from the
// owner of its shared set.
CutPool *namer(CutPool *p) { return p && p->master && !p->shared ? p : home(p); }

bool flag_of(const CutPool *h, int position) {
  return position >= 0 && position < h->flag_capacity && h->active_flags[position];
}

int set_flag(Environment *env, CutPool *h, int position, uint8_t v) {
  if (position < 0) return 0;
  if (position >= h->flag_capacity) {
    if (!v) return 0;
    const int64_t cap = std::max<int64_t>(2 * static_cast<int64_t>(h->flag_capacity), position + 64);
    auto *f = static_cast<uint8_t *>(h->active_flags ? mem_realloc(env->allocator, h->active_flags, cap)
                                                     : mem_alloc(env->allocator, cap));
    if (!f) return VRNERR_NO_MEMORY;
    std::memset(f + h->flag_capacity, 0, static_cast<size_t>(cap - h->flag_capacity));
    h->active_flags = f;
    h->flag_capacity = static_cast<int32_t>(cap);
  }
  h->active_flags[position] = v;
  return 0;
}

void free_slots(Environment *env, CutPool *pool) {
  for (int s = 0; s < pool->slot_count; ++s) {
    if (pool->slot_sets) cut_free_cutset(&pool->slot_sets[s]);
    if (pool->slot_pending) cut_free_cutset(&pool->slot_pending[s]);
    if (pool->slot_pending_ids) cut_cutlist_free(env, &pool->slot_pending_ids[s]);
  }
  mem_free(pool->allocator, &pool->slot_sets);
  mem_free(pool->allocator, &pool->slot_pending);
  mem_free(pool->allocator, &pool->slot_pending_ids);
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(pool->slot_count));
  pool->slot_count = 0;
}

void free_snapshot(Allocator *a, CutSnapshot **s) {
  if (!*s) return;
  mem_free(a, &(*s)->cuts);
  mem_free(a, s);
}

int grow_snapshot(Environment *env, CutSnapshot *s, int64_t need) {
  if (need <= s->capacity) return 0;
  const int64_t cap = std::max<int64_t>(2 * static_cast<int64_t>(s->capacity), need);
  if (cap > INT32_MAX) return VRNERR_NO_MEMORY;
  auto *c = static_cast<Cut **>(s->cuts ? mem_realloc(env->allocator, s->cuts, sizeof(Cut *) * cap)
                                        : mem_alloc(env->allocator, sizeof(Cut *) * cap));
  if (!c) return VRNERR_NO_MEMORY;
  s->cuts = c;
  s->capacity = static_cast<int32_t>(cap);
  return 0;
}

// The pool record with its shared set and active list as the mode says.
int make_master(Environment *env, CutPool *pool, int mode) {
  int shared_mode = 0;
  if (mode == -1) {
    shared_mode = -1;
    pool->slot_mode = -2;
  } else {
    pool->slot_mode = mode;
    // Always an index on the shared set: the local-cut pool answers an equal
    // cut with the position it already has, so that a node never carries
    // one cut as two rows, in a deterministic run as in any other.  The
    // local-cut pool (mode -2) answers only a bit-identical cut: every search
    // thread adds to its shared set and a node's row is the record at its
    // position, so a record that merely matched a near-equal cut would give
    // the node the coefficients of whichever thread entered first.
    shared_mode = mode == -2 ? -1 : 0;
  }
  int st = cut_create_cutset(env, 50, 500, shared_mode, 1, nullptr, &pool->shared);
  if (!st) st = cut_cutlist_create(env, 50, pool, &pool->active);
  return st;
}

}  // namespace

// --- creating and freeing -----------------------------------------------------------

int cut_create_worker_pool(Environment *env, int base_rows, int mode, CutPool *master, int share, int snapshot,
                           CutPool **out) {
  *out = nullptr;
  auto *pool = static_cast<CutPool *>(mem_calloc(env->allocator, 1, sizeof(CutPool)));
  if (!pool) return VRNERR_NO_MEMORY;
  pool->allocator = env->allocator;
  pool->base_rows = base_rows;
  int st = 0;
  if (!master) {
    st = make_master(env, pool, mode);
  } else {
    pool->master = master;
    pool->slot_mode = mode;
    // Its LP is a copy of the master's: names go on from the master's serial.
    if (!share && namer(master)) pool->row_serial = mip_atomic_load(namer(master)->row_serial);
    if (share) {
      pool->shared = master->shared;
      pool->active = master->active;
    } else if (snapshot) {
      pool->snapshot = static_cast<CutSnapshot *>(mem_calloc(env->allocator, 1, sizeof(CutSnapshot)));
      if (!pool->snapshot) st = VRNERR_NO_MEMORY;
      const CutIndexList *act = cut_active_list(home(master));
      const CutSet *sh = cut_pool_shared_set(master);
      const int n = act ? act->count : 0;
      if (!st) st = grow_snapshot(env, pool->snapshot, std::max(n, 1));
      for (int k = 0; k < n && !st; ++k)
        pool->snapshot->cuts[k] = act->index[k] < sh->count ? sh->cuts[act->index[k]] : nullptr;
      if (!st) pool->snapshot->count = n;
    }
  }
  if (!st) st = cut_pool_set_slots(env, pool, 1);
  if (st) {
    cut_free_pool(&pool);
    return st;
  }
  *out = pool;
  return 0;
}

int cut_create_pool(Environment *env, int base_rows, int mode, CutPool **out) {
  return cut_create_worker_pool(env, base_rows, mode, nullptr, 0, 0, out);
}

int cut_clone_pool(Environment *env, CutPool *source, int detached, int share, int snapshot, CutPool **out) {
  CutPool *pool = nullptr;
  int st = cut_create_worker_pool(env, source->base_rows, source->slot_mode, detached ? nullptr : source, share,
                                  snapshot, &pool);
  CutSet *src = cut_pool_shared_set(source);
  // A detached clone names rows on from the source's serial: LPs copied from
  // the source's hold its names.
  if (!st && detached && namer(source)) pool->row_serial = mip_atomic_load(namer(source)->row_serial);
  if (!st && detached && src) {
    // The same shared records, entered by reference, and the same active order
    // (positions translated where the source holds gaps).
    CutSet *own = pool->shared;
    st = cut_cutset_set_compare_mode(env, own, src->compare_mode);
    int32_t *where = src->count ? mem_alloc_n<int32_t>(env, src->count) : nullptr;
    if (src->count && !where) st = VRNERR_NO_MEMORY;
    for (int32_t p = 0; p < src->count && !st; ++p) {
      where[p] = -1;
      Cut *c = src->cuts[p];
      if (c && c->rank >= 0) st = cut_cutset_insert(env, own, c, nullptr, &where[p]);
    }
    const CutIndexList *act = cut_active_list(home(source));
    for (int k = 0; act && k < act->count && !st; ++k) {
      const int32_t p = act->index[k];
      const int32_t q = p >= 0 && p < src->count ? where[p] : -1;
      if (q < 0 || flag_of(pool, q)) continue;
      st = cut_cutlist_append(env, pool->active, q);
      if (!st) st = set_flag(env, pool, q, 1);
    }
    mem_free(env->allocator, &where);
  }
  if (!st) std::memcpy(pool->type_count, source->type_count, sizeof pool->type_count);
  if (st) {
    cut_free_pool(&pool);
    *out = nullptr;
    return st;
  }
  *out = pool;
  return 0;
}

int cut_pool_set_slots(Environment *env, CutPool *pool, int slots) {
  free_slots(env, pool);
  if (slots < 0) return VRNERR_NO_MEMORY;
  if (slots == 0) return 0;
  Allocator *a = env->allocator;
  pool->slot_sets = static_cast<CutSet **>(mem_calloc(a, slots, sizeof(CutSet *)));
  pool->slot_pending = static_cast<CutSet **>(mem_calloc(a, slots, sizeof(CutSet *)));
  pool->slot_pending_ids = static_cast<CutIndexList **>(mem_calloc(a, slots, sizeof(CutIndexList *)));
  if (!pool->slot_sets || !pool->slot_pending || !pool->slot_pending_ids) {
    free_slots(env, pool);
    return VRNERR_NO_MEMORY;
  }
  pool->slot_count = slots;
  int st = 0;
  for (int s = 0; s < slots && !st; ++s) {
    st = cut_create_cutset(env, 50, 500, pool->slot_mode, 0, nullptr, &pool->slot_sets[s]);
    if (!st) st = cut_create_cutset(env, 50, 500, -2, 0, nullptr, &pool->slot_pending[s]);
    if (!st) st = cut_cutlist_create(env, 50, pool, &pool->slot_pending_ids[s]);
  }
  clk_charge(env_counter(env), 6 * static_cast<uint64_t>(slots));
  if (st) free_slots(env, pool);
  return st;
}

void cut_free_pool(CutPool **pool_p) {
  if (!pool_p || !*pool_p) return;
  CutPool *pool = *pool_p;
  Allocator *a = pool->allocator;
  // The slots' lists were made by the environment's allocator, which is a.
  for (int s = 0; s < pool->slot_count; ++s) {
    if (pool->slot_sets) cut_free_cutset(&pool->slot_sets[s]);
    if (pool->slot_pending) cut_free_cutset(&pool->slot_pending[s]);
    if (pool->slot_pending_ids && pool->slot_pending_ids[s]) {
      mem_free(a, &pool->slot_pending_ids[s]->index);
      mem_free(a, &pool->slot_pending_ids[s]);
    }
  }
  mem_free(a, &pool->slot_sets);
  mem_free(a, &pool->slot_pending);
  mem_free(a, &pool->slot_pending_ids);
  free_snapshot(a, &pool->snapshot);
  if (!pool->master) {
    if (pool->active) {
      mem_free(a, &pool->active->index);
      mem_free(a, &pool->active);
    }
    cut_free_cutset(&pool->shared);
  }
  mem_free(a, &pool->active_flags);
  mem_free(a, pool_p);
}

// --- adding cuts to a slot -------------------------------------------------------------

CutSet *cut_slot_cutset(CutPool *pool, int slot) {
  return pool && slot >= 0 && slot < pool->slot_count ? pool->slot_sets[slot] : nullptr;
}

int cut_add_to_slot(Environment *env, CutPool *pool, int slot, int type, int rank, int nnz, char sense, double rhs,
                    double ratio_limit, int32_t *ind, double *val, int *duplicate, int *position, int *rejected) {
  CutSet *set = cut_slot_cutset(pool, slot);
  if (!set) {
    set_out(duplicate, 0);
    set_out(position, -1);
    set_out(rejected, 0);
    return pool ? VRNERR_INDEX_RANGE : 0;
  }
  return cut_add_to_cutset(env, set, type, rank, nnz, sense, rhs, ratio_limit, ind, val, duplicate, position,
                           rejected);
}

int cut_insert_into_slot(Environment *env, CutPool *pool, int slot, Cut *cut, int *duplicate, int *position) {
  CutSet *set = cut_slot_cutset(pool, slot);
  if (!set) {
    set_out(duplicate, 0);
    set_out(position, -1);
    return pool ? VRNERR_INDEX_RANGE : 0;
  }
  return cut_cutset_insert_locked(env, set, cut, duplicate, position);
}

int cut_copy_into_slot(Environment *env, CutPool *pool, int slot, CutSet *source, int *added, int64_t *nnz_added) {
  set_out(added, 0);
  if (nnz_added) *nnz_added = 0;
  CutSet *set = cut_slot_cutset(pool, slot);
  if (!set || !source) return pool && !set ? VRNERR_INDEX_RANGE : 0;
  thr_rwlock_write(env, &set->lock);
  int st = 0, n = 0;
  int64_t z = 0;
  for (int32_t p = 0; p < source->count && !st; ++p) {
    clk_charge(env_counter(env), 1);
    Cut *c = source->cuts[p];
    if (!c || c->rank < 0) continue;
    int dup = 0, pos = -1;
    st = cut_cutset_insert(env, set, c, &dup, &pos);
    if (!st && !dup && pos >= 0) {
      ++n;
      z += c->nnz;
    }
  }
  thr_rwlock_unlock(&set->lock);
  set_out(added, n);
  if (nnz_added) *nnz_added = z;
  return st;
}

// --- merging into the shared set ----------------------------------------------------------

int cut_merge_range_into_pool(Environment *env, CutPool *pool, CutSet *source, int first, int end, int clear,
                              CutIndexList *positions, int *active_position, CutSet *pending,
                              CutIndexList *pending_ids) {
  if (!pool || !pool->shared || !source) return 0;
  CutSet *shared = pool->shared;
  CutPool *h = home(pool);
  CutIndexList *active = pool->active;
  uint64_t units = 0;
  thr_rwlock_write(env, &shared->lock);
  int st = 0;
  end = std::min(end, source->count);
  for (int32_t p = std::max(first, 0); p < end && !st; ++p) {
    Cut *c = source->cuts[p];
    if (!c || c->rank < 0) continue;
    units += 2;
    int dup = 0, q = -1;
    st = cut_cutset_insert(env, shared, c, &dup, &q);
    if (st || q < 0) continue;
    if (positions && (st = cut_cutlist_append(env, positions, q))) break;
    if (dup && flag_of(h, q)) continue;   // already installed
    if ((st = cut_cutlist_append(env, active, q))) break;
    if ((st = set_flag(env, h, q, 1))) break;
    const int t = shared->cuts[q]->type;
    if (t >= 0 && t < CUT_TYPE_COUNT) ++pool->type_count[t];
  }
  if (!st && clear && source->count > 0) {
    CutSet *s = source;
    if (s->index) util_truncate_hash(s->index, 0);
    s->count = s->duplicates = s->removed = 0;
    s->nnz_total = s->removed_nnz = 0;
    std::memset(s->type_count, 0, sizeof s->type_count);
    if (!s->shared_storage) mem_reset_pool(s->arena);
  }
  if (!st && active_position && pending && pending_ids) {
    for (int k = std::max(*active_position, 0); k < active->count && !st; ++k) {
      ++units;
      Cut *c = shared->cuts[active->index[k]];
      thr_rwlock_write(env, &pending->lock);
      st = cut_cutset_insert(env, pending, c, nullptr, nullptr);
      thr_rwlock_unlock(&pending->lock);
      if (!st) st = cut_cutlist_append(env, pending_ids, active->index[k]);
    }
    if (!st) *active_position = active->count;
  }
  clk_charge(env_counter(env), units);
  thr_rwlock_unlock(&shared->lock);
  return st;
}

int cut_merge_slot_into_pool(Environment *env, CutPool *pool, int slot, int *active_position,
                             CutIndexList *positions) {
  if (!pool || !pool->shared) return 0;
  CutSet *source = cut_slot_cutset(pool, slot);
  if (!source) return VRNERR_INDEX_RANGE;
  return cut_merge_range_into_pool(env, pool, source, 0, 2100000000, 1, positions, active_position,
                                   pool->slot_pending[slot], pool->slot_pending_ids[slot]);
}

int cut_merge_worker_pool(Environment *env, CutPool *master, CutPool *worker, int first, int end, int clear,
                          int *active_position) {
  if (!worker || worker->shared) return 0;
  CutPool *m = master ? master : worker->master;
  if (!m || worker->slot_count < 1) return 0;
  const int before = active_position ? *active_position : 0;
  int st = cut_merge_range_into_pool(env, m, worker->slot_sets[0], first, end, clear, nullptr, active_position,
                                     worker->slot_pending[0], worker->slot_pending_ids[0]);
  if (!st && active_position && *active_position > before && worker->snapshot) {
    CutSnapshot *s = worker->snapshot;
    const CutIndexList *act = m->active;
    CutSet *sh = m->shared;
    thr_rwlock_read(env, &sh->lock);
    st = grow_snapshot(env, s, act->count);
    for (int k = s->count; k < act->count && !st; ++k) s->cuts[k] = sh->cuts[act->index[k]];
    if (!st && act->count > s->count) s->count = act->count;
    thr_rwlock_unlock(&sh->lock);
  }
  return st;
}

// --- installing cuts as rows -------------------------------------------------------------

namespace {

int add_cut_row(Environment *env, vrnlp *lp, const Cut *c, const char *name) {
  const int64_t beg = 0;
  const char *names[1] = {name};
  const double rhs = c->rhs;
  const char sense = c->sense;
  return lp_add_rows(env, lp, 0, 1, c->nnz, &rhs, &sense, &beg, c->ind, c->val, nullptr, name ? names : nullptr);
}

// Rows for entries [first, end) of set: names from the letter and the pool's
// row serial, one number per row ever named, so that no two rows of an LP
// share a name whatever positions the shared set reuses after purges and
// clears; marks skipped and set.
// With keep_scaling a scaled LP stays scaled, so that the next solve neither
// recomputes nor reapplies the factors of the whole LP: the kept column
// factors c_j stay, and each new row gets the row factor r that equilibration
// gives a row, its largest |a_j| / c_j rounded to a power of two.  The row
// goes to the row adder divided by r (exact: r is a power of two), the adder
// divides its entries by the column factors, and r then becomes the row's
// factor, so the LP holds a_j / (r c_j) and reads back the cut as it is.
// Otherwise the scaling is removed first and the rows go in unscaled.
int install_entries(Environment *env, vrnlp *lp, CutPool *pool, CutSet *set, int first, int end,
                    bool keep_scaling = false) {
  if (!lp) return 0;
  CutPool *h = namer(pool);
  const bool named = lp_has_row_names(lp) != 0;
  char name[32];
  int st = keep_scaling ? lp_prepare_query(env, lp) : lp_remove_scaling(env, lp);
  const bool scaled = !st && keep_scaling && lp_is_scaled(lp) && lp->data->rowscale && lp->data->colscale_applied;
  const int rows0 = lp->data->nrows;
  double *factors = nullptr;  // [end - first] the row factor of each row added
  double *values = nullptr;   // one row's entries divided by its factor
  int added = 0;
  uint64_t units = 0;
  if (scaled) {
    int longest = 1;
    for (int i = first; i < end; ++i)
      if (const Cut *c = set->cuts[i]) longest = std::max(longest, c->nnz);
    factors = mem_alloc_n<double>(env, std::max(end - first, 1));
    values = mem_alloc_n<double>(env, longest);
    if (!factors || !values) st = VRNERR_NO_MEMORY;
    units += static_cast<uint64_t>(std::max(end - first, 0));
  }
  for (int i = first; i < end && !st; ++i) {
    const Cut *c = set->cuts[i];
    if (!c || c->rank < 0) continue;
    if (set->marks && set->marks[i]) continue;
    if (named) {
      const long long number = h ? mip_atomic_next(h->row_serial) : i;
      std::snprintf(name, sizeof name, "%c%lld", cut_type_letter(c->type), number);
    }
    if (scaled) {
      const double *cs = lp->data->colscale_applied;
      double largest = 0;
      for (int q = 0; q < c->nnz; ++q) largest = std::max(largest, std::fabs(c->val[q]) / cs[c->ind[q]]);
      const double r = largest > 0 ? lp_round_scale_factor(largest) : 1.0;
      for (int q = 0; q < c->nnz; ++q) values[q] = c->val[q] / r;
      units += 3 * static_cast<uint64_t>(c->nnz);
      Cut row = *c;
      row.val = values;
      row.rhs = c->rhs / r;
      st = add_cut_row(env, lp, &row, named ? name : nullptr);
      if (!st) factors[added] = r;
    } else {
      st = add_cut_row(env, lp, c, named ? name : nullptr);
    }
    if (!st) ++added;
    if (!st && set->marks) {
      set->marks[i] = 1;
      ++units;
    }
    units += 7;
  }
  if (!st) st = lp_prepare_query(env, lp);
  if (!st && scaled && lp_is_scaled(lp) && lp->data->nrows == rows0 + added) {
    for (int k = 0; k < added; ++k) lp->data->rowscale[rows0 + k] = factors[k];
    units += static_cast<uint64_t>(added);
  }
  mem_free(env->allocator, &factors);
  mem_free(env->allocator, &values);
  clk_charge(env_counter(env), units);
  return st;
}

}  // namespace

namespace {

int install_pending(Environment *env, vrnlp *lp, CutPool *pool, int slot, bool keep_scaling) {
  if (!pool || slot < 0 || slot >= pool->slot_count) return 0;
  CutSet *pending = pool->slot_pending[slot];
  if (!pending || pending->count == 0) return 0;
  CutIndexList *ids = pool->slot_pending_ids[slot];
  const int st = install_entries(env, lp, pool, pending, 0, pending->count, keep_scaling);
  if (st) return st;
  cut_clear_cutset(env, pending);
  cut_cutlist_clear(ids);
  return 0;
}

}  // namespace

int cut_install_cuts_as_rows(Environment *env, vrnlp *lp, CutPool *pool, int slot) {
  return install_pending(env, lp, pool, slot, false);
}

int cut_install_cuts_keeping_scaling(Environment *env, vrnlp *lp, CutPool *pool, int slot) {
  return install_pending(env, lp, pool, slot, true);
}

int cut_install_range_as_rows(Environment *env, vrnlp *lp, CutPool *pool, int slot, int first) {
  CutSet *set = cut_slot_cutset(pool, slot);
  if (!set || first >= set->count) return 0;
  return install_entries(env, lp, pool, set, std::max(first, 0), set->count);
}

int cut_install_range_keeping_scaling(Environment *env, vrnlp *lp, CutPool *pool, int slot, int first) {
  CutSet *set = cut_slot_cutset(pool, slot);
  if (!set || first >= set->count) return 0;
  return install_entries(env, lp, pool, set, std::max(first, 0), set->count, true);
}

int cut_add_local_row(Environment *env, vrnlp *lp, CutPool *pool, int type, int nnz, const int32_t *ind,
                      const double *val, char sense, double rhs) {
  if (!lp) return 0;
  // Rows still queued are applied first, so that the names they carry count.
  // The row then goes into the LP as it stands: on a scaled LP the row adder
  // divides its entries by the kept column factors and gives it the row
  // factor 1, so the scaling and its factors survive the addition.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  char name[32];
  const char *names[1] = {name};
  const bool named = lp_has_row_names(lp) != 0;
  if (named) {
    CutPool *h = namer(pool);
    const long long number = h ? mip_atomic_next(h->row_serial) : lp->data->nrows;
    std::snprintf(name, sizeof name, "%c%lld", cut_type_letter(type), number);
  }
  const int64_t beg = 0;
  st = lp_add_rows(env, lp, 0, 1, nnz, &rhs, &sense, &beg, ind, val, nullptr, named ? names : nullptr);
  clk_charge(env_counter(env), 7u + static_cast<uint64_t>(std::max(nnz, 0)));
  return st;
}

int cut_pool_clear_shared(Environment *env, CutPool *pool, int *active_position) {
  if (active_position) *active_position = 0;
  if (!pool || !pool->shared) return 0;
  cut_clear_cutset(env, pool->shared);
  if (pool->active) pool->active->count = 0;
  CutPool *h = home(pool);
  if (h->active_flags) std::memset(h->active_flags, 0, static_cast<size_t>(h->flag_capacity));
  return 0;
}

void cut_pool_clear_slot(Environment *env, CutPool *pool, int slot) { cut_clear_cutset(env, cut_slot_cutset(pool, slot)); }

// --- queries ---------------------------------------------------------------------------------

CutIndexList *cut_active_list(CutPool *pool) { return pool ? pool->active : nullptr; }
CutIndexList *cut_master_active_list(CutPool *pool) {
  return pool && pool->master ? pool->master->active : nullptr;
}
CutSet *cut_pool_shared_set(CutPool *pool) {
  while (pool && !pool->shared && pool->master) pool = pool->master;
  return pool ? pool->shared : nullptr;
}
CutSnapshot *cut_pool_snapshot(CutPool *pool) { return pool ? pool->snapshot : nullptr; }
int cut_snapshot_count(const CutSnapshot *s) { return s ? s->count : 0; }
int cut_snapshot_get(const CutSnapshot *s, int i, Cut **cut) {
  *cut = nullptr;
  if (!s || i < 0 || i >= s->count) return VRNERR_INDEX_RANGE;
  *cut = s->cuts[i];
  return 0;
}
int cut_pool_live_count(const CutPool *pool) { return pool && pool->shared ? cut_cutset_live_count(pool->shared) : 0; }
bool cut_pool_is_worker(const CutPool *pool) { return pool && !pool->shared; }
int32_t *cut_type_counts(CutPool *pool) { return pool ? pool->type_count : nullptr; }
void cut_type_count_add(CutPool *pool, int type, int amount) {
  if (pool && type >= 0 && type < CUT_TYPE_COUNT) pool->type_count[type] += amount;
}
void cut_slot_type_counts(const CutPool *pool, int slot, int32_t *out) {
  const CutSet *set = cut_slot_cutset(const_cast<CutPool *>(pool), slot);
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) out[t] = set ? set->type_count[t] : 0;
}
int cut_slot_type_count(const CutPool *pool, int slot, int type) {
  const CutSet *set = cut_slot_cutset(const_cast<CutPool *>(pool), slot);
  return set && type >= 0 && type < CUT_TYPE_COUNT ? set->type_count[type] : 0;
}
int cut_pool_type_count(const CutPool *pool, int type) {
  if (!pool || type < 0 || type >= CUT_TYPE_COUNT) return 0;
  if (pool->shared || !pool->master) return pool->type_count[type];
  return cut_pool_type_count(pool->master, type) + cut_slot_type_count(pool, 0, type);
}

namespace {
// A worker pool with a snapshot reads the active cuts there: the master's list
// grows under other threads meanwhile, the snapshot only at the worker's own
// exchanges.
const CutSnapshot *worker_view(const CutPool *pool) { return pool && !pool->shared ? pool->snapshot : nullptr; }

int rank_at(Environment *env, CutPool *pool, int k, bool through_active) {
  if (const CutSnapshot *s = through_active ? worker_view(pool) : nullptr) {
    const Cut *c = k >= 0 && k < s->count ? s->cuts[k] : nullptr;
    return c && c->rank >= 0 ? c->rank : 0;
  }
  CutPool *h = home(pool);
  if (!h || !h->shared) return 0;
  CutSet *sh = h->shared;
  thr_rwlock_read(env, &sh->lock);
  int r = 0, p = k;
  if (through_active) p = h->active && k >= 0 && k < h->active->count ? h->active->index[k] : -1;
  if (p >= 0 && p < sh->count && sh->cuts[p] && sh->cuts[p]->rank >= 0) r = sh->cuts[p]->rank;
  thr_rwlock_unlock(&sh->lock);
  return r;
}
}  // namespace

int cut_active_rank(Environment *env, CutPool *pool, int k) { return rank_at(env, pool, k, true); }
int cut_active_count(CutPool *pool) {
  if (const CutSnapshot *s = worker_view(pool)) return s->count;
  const CutPool *h = home(pool);
  return h && h->active ? h->active->count : 0;
}
int cut_shared_rank(Environment *env, CutPool *pool, int position) { return rank_at(env, pool, position, false); }

int cut_append_active_cuts(Environment *env, CutPool *pool, vrnlp *lp, const uint8_t *take) {
  if (!pool || !lp) return 0;
  int st = 0;
  uint64_t units = 0;
  auto append = [&](const Cut *c) {
    units += 7;
    if (!c || c->rank < 0 || c->type < 0 || c->type >= CUT_TYPE_COUNT || !take[c->type]) return;
    st = add_cut_row(env, lp, c, nullptr);
  };
  if (const CutSnapshot *v = worker_view(pool)) {
    for (int k = 0; k < v->count && !st; ++k) append(v->cuts[k]);
  } else if (CutPool *h = home(pool); h && h->shared && h->active) {
    CutSet *sh = h->shared;
    thr_rwlock_read(env, &sh->lock);
    for (int k = 0; k < h->active->count && !st; ++k) {
      const int p = h->active->index[k];
      append(p >= 0 && p < sh->count ? sh->cuts[p] : nullptr);
    }
    thr_rwlock_unlock(&sh->lock);
  }
  if (!st) st = lp_prepare_query(env, lp);
  clk_charge(env_counter(env), units);
  return st;
}

int cut_active_remove_positions(Environment *env, CutPool *pool, int n, const int *entries) {
  CutPool *h = home(pool);
  if (!h || !h->active) return 0;
  for (int k = 0; k < n; ++k)
    if (entries[k] < 0 || entries[k] >= h->active->count) return VRNERR_INDEX_RANGE;
  for (int k = 0; k < n; ++k) set_flag(env, h, h->active->index[entries[k]], 0);
  return cut_cutlist_remove_positions(env, h->active, n, entries);
}

int cut_snapshot_refresh(Environment *env, CutPool *pool, const CutIndexList *list, int first) {
  if (!pool || !pool->snapshot || !list) return 0;
  CutSnapshot *s = pool->snapshot;
  int st = grow_snapshot(env, s, list->count);
  if (st) return st;
  for (int k = std::max(first, 0); k < list->count; ++k) {
    const int p = list->index[k];
    s->cuts[k] = list->set && p >= 0 && p < list->set->count ? list->set->cuts[p] : nullptr;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max(0, list->count - std::max(first, 0))));
  s->count = list->count;
  return 0;
}

int cut_pool_refresh_active_flags(Environment *env, CutPool *pool) {
  CutPool *h = home(pool);
  if (!h) return 0;
  if (h->active_flags) std::memset(h->active_flags, 0, static_cast<size_t>(h->flag_capacity));
  for (int k = 0; h->active && k < h->active->count; ++k) {
    const int st = set_flag(env, h, h->active->index[k], 1);
    if (st) return st;
  }
  return 0;
}
