// mipload: the MIP holder of a problem, the priority order, the column-type
// array and the MIP model data as a whole.
#include "problem/mip_data/holder.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/user_cuts.h"

#include <algorithm>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/mip_data/indicators.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/mip_starts.h"
#include "problem/mip_data/type_changes.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"
#include "runtime/runtime.h"

namespace {

// Releases what the holder owns, in the order of the search's dependencies:
// the search object, the search record, the packing layout, the run records,
// the order (unless kept), the MIP starts (unless kept) and the symmetry slot.
// The search object, record, layout and run records are made only by the MIP
// optimizer.
void release_contents(Environment *env, vrnlp *lp, MipHolder *h, int flags) {
  // A null entry in either service table skips its step, so the order, the starts and the symmetry
  // slot are still released when the optimizer has not filled the tables.
  if (lp_release_services.free_mip_object) lp_release_services.free_mip_object(env, lp);
  if (mip_data_services.free_search_record)
    mip_data_services.free_search_record(env, &h->search, lp->data->ncols_ext);
  if (mip_data_services.free_pack_layout) mip_data_services.free_pack_layout(env, &h->pack_layout);
  if (mip_data_services.free_run_records) mip_data_services.free_run_records(env, lp);
  // Bit 1 of flags keeps the order and bit 2 the starts, so 3 keeps both. A value such as 4 keeps
  // neither, yet still makes the partial free leave the holder itself in place.
  if (!(flags & 1)) mip_free_order(env, &h->order);
  if (!(flags & 2)) mip_free_mip_starts(env, &h->starts);
  // The symmetry slot is released whatever the flags say, and the call can block until the
  // borrowers have dropped their links.
  mip_release_symmetry_group(env, h);
}

// Number of letters other than 'C' among the first n.
int count_nontrivial(const char *t, int n) {
  // A lower-case 'c' counts as nontrivial too: the letters C, B, c, C give 2.
  int k = 0;
  for (int j = 0; j < n; ++j) k += t[j] != 'C';
  return k;
}

}  // namespace

// ---------------------------------------------------------------------------
// Holder

int mip_create_holder(Environment *env, MipHolder **out, int thread_count) {
  *out = nullptr;
  // Zeroed memory is the empty state that release_contents and the order functions expect: null
  // pointers and no borrowers.
  auto *h = static_cast<MipHolder *>(mem_calloc(env->allocator, 1, sizeof(MipHolder)));
  if (!h) return VRNERR_NO_MEMORY;
  h->thread_count = thread_count;
  // The mutex needs an explicit setup. If that fails the holder is freed here and the caller finds
  // null in *out.
  if (pthread_mutex_init(&h->symmetry.mutex, nullptr) != 0) {
    mem_free(env->allocator, &h);
    return VRNERR_THREAD_FAILED;
  }
  // The self-pointer is set only once the mutex exists. The partial free destroys the mutex only
  // when it is non-null, and mip_release_symmetry_group waits for borrowers only when it equals
  // the slot's own address, which a bytewise copy of the slot would not satisfy.
  h->symmetry.initialised = &h->symmetry;
  *out = h;
  return 0;
}

int mip_reset_problem_mip_data(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  // The old holder goes first, so its order and MIP starts are lost even when the new holder
  // cannot be created.
  mip_free_problem_mip_data(env, lp);
  return mip_create_holder(env, &lp->mip, thr_get_team_thread_count(env));
}

void mip_free_problem_mip_data_partial(Environment *env, vrnlp *lp, int flags) {
  if (!lp_is_valid(lp) || !lp->mip) return;
  MipHolder *h = lp->mip;
  release_contents(env, lp, h, flags);
  // With nonzero flags the holder lives on, so its mutex must stay usable and lp->mip must keep
  // pointing to it.
  if (flags) return;
  // This has to follow release_contents, because a borrower still locks this mutex while it drops
  // its link.
  if (h->symmetry.initialised) pthread_mutex_destroy(&h->symmetry.mutex);
  mem_free(env->allocator, &lp->mip);
}

void mip_free_problem_mip_data(Environment *env, vrnlp *lp) { mip_free_problem_mip_data_partial(env, lp, 0); }

void mip_release_symmetry_group(Environment *env, MipHolder *holder) {
  if (!holder) return;
  SharedArraySlot *s = &holder->symmetry;
  // A slot with an owner is a borrower: its owned pointer refers to the owner's item, so it only
  // lowers the owner's count and frees nothing.
  if (s->owner) {
    mip_slot_drop_borrow(s->owner);
  } else if (s->owned && mip_data_services.free_symmetry_group) {
    // Borrowers read the group without locks: it is freed once the last of
    // them has dropped its link.
    if (s->initialised == s) mip_slot_wait_for_borrowers(s);
    mip_data_services.free_symmetry_group(env, &s->owned);
  }
  // Clearing the links leaves an empty slot that can be filled again. The mutex and the
  // initialised pointer stay, and a second release finds nothing to do.
  s->owner = nullptr;
  s->borrowers = 0;
  s->owned = nullptr;
  s->current = nullptr;
}

// ---------------------------------------------------------------------------
// The borrow count of a shared slot

void mip_slot_add_borrow(SharedArraySlot *owner) {
  pthread_mutex_lock(&owner->mutex);
  // The access is atomic even under the mutex because a waiting owner reads the count without
  // locking. Relaxed order is enough here, since an increment publishes nothing the owner has to
  // see.
  std::atomic_ref<int32_t>(owner->borrowers).fetch_add(1, std::memory_order_relaxed);
  pthread_mutex_unlock(&owner->mutex);
}

void mip_slot_drop_borrow(SharedArraySlot *owner) {
  pthread_mutex_lock(&owner->mutex);
  // Release order pairs with the acquire load in mip_slot_wait_for_borrowers: the borrower's last
  // reads of the item happen before the owner goes on to free it.
  std::atomic_ref<int32_t>(owner->borrowers).fetch_sub(1, std::memory_order_release);
  // Woken under the mutex: the owner takes the mutex after the count reached
  // 0, so the slot is not touched here once the owner may free it.
  rt_word_wake_all(&owner->borrowers);
  pthread_mutex_unlock(&owner->mutex);
}

void mip_slot_wait_for_borrowers(SharedArraySlot *slot) {
  std::atomic_ref<int32_t> count(slot->borrowers);
  // Each wait hands back the value to test next. When the count falls from 2 to 1 the owner wakes,
  // sees 1 and waits again; it leaves the loop at 0.
  for (int32_t v = count.load(std::memory_order_acquire); v > 0;)
    v = rt_word_wait_change(&slot->borrowers, v, kRtWordSpins);
  // The empty critical section protects no data. It only holds the owner back until a dropper that
  // has already lowered the count has also unlocked.
  pthread_mutex_lock(&slot->mutex);
  pthread_mutex_unlock(&slot->mutex);
}

// ---------------------------------------------------------------------------
// Priority order

int mip_create_empty_order(Environment *env, PriorityOrder **out) {
  *out = static_cast<PriorityOrder *>(mem_calloc(env->allocator, 1, sizeof(PriorityOrder)));
  return *out ? 0 : VRNERR_NO_MEMORY;
}

void mip_free_order(Environment *env, PriorityOrder **order_p) {
  // Half-built orders are accepted as well: mip_copy_order calls this when some of the arrays
  // could not be allocated and are still null.
  if (!order_p || !*order_p) return;
  PriorityOrder *o = *order_p;
  mem_free(env->allocator, &o->indices);
  mem_free(env->allocator, &o->priorities);
  mem_free(env->allocator, &o->directions);
  mem_free(env->allocator, order_p);
}

int mip_copy_order(Environment *env, vrnlp *lp, int count, const int *indices, const int *priorities,
                   const int *directions) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // A problem without a holder gets one here, even when count is 0 and no order will be stored.
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  // The old order is freed before the new arguments are read, so indices, priorities and
  // directions must not point into it.
  mip_free_order(env, &lp->mip->order);
  if (count == 0) return 0;
  if (!indices) return VRNERR_NULL_POINTER;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  // Indices always (they address the columns); priority and direction values
  // under the data check.
  if ((st = api_check_index_range(env, 'c', lp->data->ncols, count, indices))) return st;
  if (api_data_check_on(env)) {
    // An absent array is passed with length 0, so leaving out priorities or directions is not an
    // error.
    if ((st = api_check_priorities(env, priorities ? count : 0, priorities)) ||
        (st = api_check_directions(env, directions ? count : 0, directions)))
      return st;
  }
  PriorityOrder *o = nullptr;
  if ((st = mip_create_empty_order(env, &o))) return st;
  size_t bytes = static_cast<size_t>(count) * sizeof(int32_t);
  o->indices = static_cast<int32_t *>(mem_alloc(env->allocator, bytes));
  if (priorities) o->priorities = static_cast<int32_t *>(mem_alloc(env->allocator, bytes));
  if (directions) o->directions = static_cast<int32_t *>(mem_alloc(env->allocator, bytes));
  if (!o->indices || (priorities && !o->priorities) || (directions && !o->directions)) {
    mip_free_order(env, &o);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(o->indices, indices, bytes);
  if (priorities) std::memcpy(o->priorities, priorities, bytes);
  if (directions) std::memcpy(o->directions, directions, bytes);
  o->count = count;
  // The order is attached only once it is filled, so the error returns above never leave a partial
  // one on the problem.
  lp->mip->order = o;
  // Ten entries with both optional arrays are charged as 10 * (1 + 1 + 2) = 40, with indices alone
  // as 10.
  clk_charge(env_counter(env),
             static_cast<uint64_t>(count) * (1u + (priorities ? 1u : 0u) + (directions ? 2u : 0u)));
  return 0;
}

uint64_t mip_order_by_column(const PriorityOrder *order, int n, int32_t *priority, int32_t *direction) {
  // An output whose source array is absent is switched off: the caller's zeros stay in it and it
  // adds nothing to the returned work.
  if (!order->priorities) priority = nullptr;
  if (!order->directions) direction = nullptr;
  // Entries are applied in stored order, so a repeated column takes its last values: indices {2,
  // 2} with priorities {5, 7} leave priority[2] = 7.
  for (int k = 0; k < order->count; ++k) {
    const int j = order->indices[k];
    if (j < 0 || j >= n) continue;
    if (priority) priority[j] = order->priorities[k];
    if (direction) direction[j] = order->directions[k];
  }
  // The work is returned, not charged here. With n = 10, 3 entries and both arrays filled it is 16
  // + 16 = 32.
  const uint64_t each = static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(order->count);
  return (priority ? each : 0u) + (direction ? each : 0u);
}

// ---------------------------------------------------------------------------
// Column types

int mip_create_ctypes(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  // The problem must not own a type array yet, because d->ctype is overwritten below without a
  // free. The new array covers the whole capacity, not only the present columns.
  char *t = mem_alloc_n<char>(env, d->colspace);
  if (!t) return VRNERR_NO_MEMORY;
  std::memset(t, 'C', static_cast<size_t>(d->colspace));
  d->ctype = t;
  d->nnoncont = 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols_ext));
  return 0;
}

int mip_attach_ctypes(Environment *env, vrnlp *lp, char *ctypes) {
  ProblemData *d = lp->data;
  // The array already attached may be passed again, for instance after an edit in place; freeing
  // it then would destroy the input.
  if (d->ctype != ctypes) mem_free_env(env, &d->ctype);
  d->ctype = ctypes;
  d->nnoncont = count_nontrivial(ctypes, d->ncols);
  // The array must have room for ncols_ext letters, since the extra columns are written here. They
  // are left out of nnoncont, which covers the first ncols only.
  for (int j = d->ncols; j < d->ncols_ext; ++j) ctypes[j] = 'C';
  lp_invalidate(env, lp, LPCHG_NEW_COL_TYPES, env_counter(env));
  lp_update_problem_type(lp);
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols_ext));
  return 0;
}

void mip_flag_sos_members(char *ctypes, const SosSetStore *sos, WorkCounter *counter) {
  if (!sos) return;
  // begins has count + 1 entries, and the last one is the number of members over all sets. A
  // column that is in two sets is already 'c' at the second visit and stays so.
  int64_t total = sos->begins[sos->count];
  for (int64_t k = 0; k < total; ++k)
    if (ctypes[sos->members[k]] == 'C') ctypes[sos->members[k]] = 'c';
  clk_charge(counter, 2u * static_cast<uint64_t>(total));
}

// ---------------------------------------------------------------------------
// MIP model data as a whole

void mip_free_model_data(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return;
  ProblemData *d = lp->data;
  mip_free_sos_store(env, &d->sos);
  cut_free_user_cuts(env, lp);
  cut_free_lazy_constraints_quiet(env, lp);
  gc_free_aux_handlers(env, lp);
  // The store and the indicator set are freed through local pointers, so the fields in the problem
  // data have to be cleared separately or they would dangle.
  GcStore *store = gc_store_of(lp);
  gc_free_store(env, &store);
  d->gconstrs = nullptr;
  IndicatorSet *set = static_cast<IndicatorSet *>(d->indicators);
  mip_free_indicator_set(env, &set);
  d->indicators = nullptr;
  mem_free_env(env, &d->ctype);
  d->nnoncont = 0;
}

void mip_drop_mip_data(Environment *env, vrnlp *lp) {
  // The type array is the gate: without it nothing is dropped, even if the problem has a holder.
  if (!lp_is_valid(lp) || !lp->data->ctype) return;
  ProblemData *d = lp->data;
  lp_free_fixed_problem(env, lp);
  lp_free_relaxation(env, lp);
  mip_free_problem_mip_data(env, lp);
  // This must run before mip_free_model_data frees the letters it reads. A semi-continuous column
  // with lower bound 2 may also be 0, and as a plain continuous column it would lose that value if
  // the bound stayed.
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') d->lb[j] = 0.0;
  mip_free_model_data(env, lp);
}

int mip_copy_mip_model(Environment *env, vrnlp *dst, vrnlp *src) {
  if (!lp_is_mip(src)) return 0;
  const ProblemData *s = src->data;
  int st = 0;
  if (s->ctype && (st = mip_copy_ctypes(env, dst, s->ctype))) return st;
  if (s->sos && s->sos->count > 0) {
    const SosSetStore *o = s->sos;
    st = mip_copy_sos(env, dst, o->count, o->begins[o->count], o->types, o->begins, o->members, o->weights,
                      o->names ? util_get_name_array(o->names) : nullptr);
  }
  if (!st) st = cut_copy_user_row_sets(env, dst, src);
  if (!st && gc_store_of(src)) st = gc_copy_store(env, dst, gc_store_of(src));
  // The compact indicators go with their indexes, skip flags and big-M
  // values: a copy for a search worker enforces them as the source does.
  if (!st && s->indicators) {
    ProblemData *d = dst->data;
    // A set that dst already has is freed first, since its pointer is replaced below.
    auto *old = static_cast<IndicatorSet *>(d->indicators);
    mip_free_indicator_set(env, &old);
    IndicatorSet *copy = nullptr;
    st = mip_copy_indicator_set(env, &copy, static_cast<const IndicatorSet *>(s->indicators), 0,
                                std::max(s->ncols, 1));
    // A failed copy may still have handed back a partly filled set. It is freed so that dst ends
    // up without indicators instead of with an incomplete set.
    if (st) mip_free_indicator_set(env, &copy);
    d->indicators = copy;
  }
  return st;
}

void mip_map_deleted_columns(Environment *env, vrnlp *lp, const int *map) {
  WorkCounter *counter = env_counter(env);
  gc_on_delete_col_set(env, lp, map, lp->data->ncols);
  cut_map_deleted_columns(env, lp, map);
  // This is still the old column count: the function must run before ncols is lowered, as map has
  // one entry per old column.
  int n = lp->data->ncols;
  if (lp->data->indicators) {
    int kept = 0;
    for (int j = 0; j < n; ++j) kept += map[j] >= 0;
    mip_map_indicator_columns(env, static_cast<IndicatorSet *>(lp->data->indicators), map, n, kept);
  }
  if (lp->mip) mip_starts_delete_column_set(lp->mip->starts, n, map, counter);
  // The pool's solutions and filters follow the kept columns.
  mip_pool_delete_column_set(env, lp, nullptr, map);
  if (lp->pool_filters) mip_pool_filters_drop_types(env, lp->pool_filters);
  // The order is compacted in place, which works because k never passes p. With map {0, -1, 1, 2,
  // 3} the indices {4, 1, 3} become {3, 2}, and the priorities and directions move along.
  if (lp->mip && lp->mip->order) {
    PriorityOrder *o = lp->mip->order;
    int k = 0;
    for (int p = 0; p < o->count; ++p) {
      int j = o->indices[p];
      // A stored index outside the columns is treated as deleted, so map is never read out of
      // range.
      int t = (j >= 0 && j < n) ? map[j] : -1;
      if (t < 0) continue;
      o->indices[k] = t;
      if (o->priorities) o->priorities[k] = o->priorities[p];
      if (o->directions) o->directions[k] = o->directions[p];
      ++k;
    }
    clk_charge(counter, 3u * static_cast<uint64_t>(o->count));
    o->count = k;
  }
  SosSetStore *sos = lp->data->sos;
  if (sos) {
    int64_t q = 0;
    for (int s = 0; s < sos->count; ++s) {
      // Both ends are read before begins[s] is overwritten, and begins[s + 1] still holds its old
      // value. With map {0, -1, 1}, begins {0, 2, 4} and members {0, 1, 1, 2} become {0, 1, 2} and
      // {0, 1}. A set that loses all its members stays as an empty range, so set numbers do not
      // shift.
      int64_t b = sos->begins[s], e = sos->begins[s + 1];
      sos->begins[s] = q;
      for (int64_t k = b; k < e; ++k) {
        int j = sos->members[k];
        int t = (j >= 0 && j < n) ? map[j] : -1;
        if (t < 0) continue;
        sos->members[q] = t;
        sos->weights[q++] = sos->weights[k];
      }
    }
    // The charge uses the old member total and so has to come before the last begin is replaced.
    clk_charge(counter, 3u * static_cast<uint64_t>(sos->begins[sos->count]));
    sos->begins[sos->count] = q;
  }
}

namespace {

// The problem record keeps its MIP model data in step through its table (services.h).
[[maybe_unused]] const bool kMipDataUpkeepInstalled = [] {
  // The table is filled during static initialization. The order between source files is not fixed
  // there, so other static initializers must not rely on these entries.
  lp_mip_data_upkeep.free_model_data = mip_free_model_data;
  lp_mip_data_upkeep.free_problem_mip_data = mip_free_problem_mip_data;
  lp_mip_data_upkeep.free_problem_mip_data_partial = mip_free_problem_mip_data_partial;
  lp_mip_data_upkeep.release_symmetry_group = mip_release_symmetry_group;
  lp_mip_data_upkeep.map_deleted_columns = mip_map_deleted_columns;
  lp_mip_data_upkeep.copy_mip_model = mip_copy_mip_model;
  lp_mip_data_upkeep.drop_mip_data = mip_drop_mip_data;
  return true;
}();

}  // namespace
