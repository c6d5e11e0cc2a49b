// solution_pool: making solution pools and adding solutions to them (duplicate
// test, gap purge, gap test and filters, replacement rules).
#include "mip/records/solution_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

namespace {

// The smaller of the relative and the absolute gap counts: with best -200, solnpoolgap 0.1 and
// solnpoolagap 15 it is min(20, 15) = 15. A relative gap of 1e75 or more is not multiplied, so a
// best of 0 cannot turn "no limit" into a gap of 0.
double pool_gap(const Environment *env, double best) {
  const MipParams *mp = env->mip_params;
  const double rel = mp->solnpoolgap >= 1e75 ? 1e75 : mp->solnpoolgap * std::fabs(best);
  return std::min(rel, mp->solnpoolagap);
}

// Whether objective v (minimisation form) lies beyond gap g of the best.  The
// objectives come from the searched points' values, which carry the rounding
// error of the node LPs (the best among them too): a point on the gap's edge
// stays within it up to a relative 1e-9, more than the margin by which the
// search keeps its nodes within the gap.
bool beyond_gap(double v, double best, double g) {
  // A gap of 1e75 or more means no limit, so nothing lies beyond it.
  if (!(g < 1e75)) return false;
  const double edge = best + g;
  // With best 100 and gap 10 the edge is 110 and the tolerance about 1.1e-7. The added 1.0 keeps a
  // tolerance even when the edge is 0.
  return v > edge + 1e-9 * (std::fabs(edge) + 1.0);
}

// Each slot holds column_count + 1 numbers, the last being the objective in the problem's own
// sense. Comparisons must first multiply it by the sign of objective_sense.
double slot_objective(const SolutionPool *p, int s) { return p->slots[s][p->column_count]; }

// Exchanges the names of slots a and b.
int swap_names(Environment *env, NameSet *names, int a, int b) {
  const char *na = util_get_name(names, a), *nb = util_get_name(names, b);
  // A missing name is no error; the swap is simply skipped.
  if (!na || !nb) return 0;
  const size_t la = std::strlen(na) + 1, lb = std::strlen(nb) + 1;
  // Both texts are copied into one block before the set is changed, so the change never reads from
  // names it is replacing.
  char *copy = static_cast<char *>(mem_alloc(env->allocator, la + lb));
  if (!copy) return VRNERR_NO_MEMORY;
  std::memcpy(copy, na, la);
  std::memcpy(copy + la, nb, lb);
  const int numbers[2] = {a, b};
  // The texts are crossed: slot a receives the old name of b, which starts at copy + la, and slot
  // b the old name of a.
  const char *texts[2] = {copy + la, copy};
  int st = util_change_names(env->allocator, names, 2, numbers, texts);
  mem_free(env->allocator, &copy);
  return st;
}

// Deletes the solutions whose objective, in the minimisation form of the
// pool, lies above threshold (the caller holds the write lock).
void drop_slots_above(Environment *env, SolutionPool *p, const PoolFilterSet *filters, double threshold) {
  // The sign turns stored objectives into the minimisation form: in a maximisation pool a
  // threshold of -50 removes a solution of objective 40, since -40 > -50.
  const double o = p->objective_sense > 0 ? 1.0 : -1.0;
  // Slots are walked from the last to the first, so a deletion does not disturb the indices still
  // to be visited.
  for (int k = p->count - 1; k >= 0; --k)
    if (o * slot_objective(p, k) > threshold) mip_pool_delete_range(env, p, filters, k, k, 0);
}

// The same for the solutions beyond gap g of best.
void drop_slots_beyond(Environment *env, SolutionPool *p, const PoolFilterSet *filters, double best, double g) {
  const double o = p->objective_sense > 0 ? 1.0 : -1.0;
  for (int k = p->count - 1; k >= 0; --k)
    if (beyond_gap(o * slot_objective(p, k), best, g)) mip_pool_delete_range(env, p, filters, k, k, 0);
}

// Picks the slot that gives way in a full pool, or -1 when the newcomer itself should be dropped.
// Rule 2 takes the least diverse solution, rule 1 the worst objective, and other rules take slot
// 0. The pool must hold at least one solution.
int choose_victim(Environment *env, SolutionPool *p, const double *x, double objective, int front) {
  if (p->replacement_rule == 2) {
    // When the centroid cannot be built, diversity cannot be judged and slot 0 is taken instead.
    if (!p->centroid && mip_pool_compute_centroid(env, p)) return 0;
    return mip_pool_least_diverse(env, p, x, front);
  }
  if (p->replacement_rule == 1) {
    const double o = p->objective_sense > 0 ? 1.0 : -1.0;
    int victim = -1;
    // The search starts from the newcomer's own objective, so only a stored solution that is as
    // bad or worse qualifies. Minimising with 5, 9, 9 stored, a newcomer of 7 evicts slot 2 (the
    // last of the ties), while a newcomer of 12 gives -1.
    double key = o * objective;
    // A solution meant for the front must be stored, so the search starts from slot 0 and cannot
    // end at -1.
    if (front) {
      victim = 0;
      key = o * slot_objective(p, 0);
    }
    for (int i = 0; i < p->count; ++i) {
      const double k = o * slot_objective(p, i);
      if (k >= key) {
        key = k;
        victim = i;
      }
    }
    return victim;
  }
  return 0;
}

}  // namespace

// Finds or makes a pool. Kind 1 is the pool kept on the holder and is reused once it exists; kind
// 0 may share the working pool of the MIP object; other kinds get a new pool. Pools switched off
// by the capacity parameter give status 0 with a null *out, so callers must test the pointer as
// well as the status.
int mip_pool_create(Environment *env, vrnlp *lp, int kind, SolutionPool **out) {
  *out = nullptr;
  if (env->mip_params->solnpoolcapacity < 1) return 0;
  if (!lp_is_valid(lp) || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  vrnlp *holder = lp->pool_holder;
  if (kind == 1 && holder->solution_pool) {
    *out = holder->solution_pool;
    return 0;
  }
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  // The existing working pool is shared only until the second filter phase has started; after that
  // a kind 0 request makes a pool of its own.
  if (kind == 0 && mip && mip->working_pool && !mip_pool_filters_phase2_started(lp)) {
    *out = mip->working_pool;
    return 0;
  }
  char *types = nullptr;
  int noncontinuous = 0, columns = holder->data->ncols;
  const SolutionPool *own = holder->solution_pool;
  const PoolFilterSet *filters = holder->pool_filters;
  int st = 0;
  // Column count and types come first from the pool the holder already has, then from a filter set
  // of matching size, and are built from the problem only as a last resort. Taking them from the
  // existing pool keeps the column counts equal, without which add_all copies nothing between the
  // two.
  if (kind != 1 && own) {
    columns = own->column_count;
    noncontinuous = own->noncontinuous_count;
    // At least one byte is requested, so a problem without columns does not ask for an empty
    // block.
    types = static_cast<char *>(mem_alloc_array(env, std::max(columns, 1), 1));
    if (!types) return VRNERR_NO_MEMORY;
    std::memcpy(types, own->types, static_cast<size_t>(columns));
  } else if (kind != 1 && filters && filters->types && filters->column_count == columns) {
    types = static_cast<char *>(mem_alloc_array(env, std::max(columns, 1), 1));
    if (!types) return VRNERR_NO_MEMORY;
    std::memcpy(types, filters->types, static_cast<size_t>(columns));
    // The filter set stores types but no count, so the columns other than 'C' are counted here.
    for (int j = 0; j < columns; ++j) noncontinuous += types[j] != 'C';
  } else if ((st = mip_pool_build_types(env, holder, &types, &noncontinuous))) {
    return st;
  }
  SolutionPool *p = mip_pool_alloc(env, kind, columns, &types, noncontinuous, holder->data->objsen, &st);
  if (!p) return st;
  // Only kind 1 is attached to the holder; for the other kinds the caller receives the sole
  // pointer written here.
  if (kind == 1) holder->solution_pool = p;
  *out = p;
  return 0;
}

// No solutions are copied: the worker starts empty and only remembers how many the source has
// taken in. A source with 4 inherited, 3 stored and 2 replaced gives an inherited_count of 9.
int mip_pool_copy_for_worker(Environment *env, vrnlp *lp, const SolutionPool *source, SolutionPool **out) {
  int st = mip_pool_create(env, lp, 2, out);
  if (!st && *out && source)
    (*out)->inherited_count = source->inherited_count + source->count + source->replaced_count;
  return st;
}

// Makes sure the filter set exists and carries column types before the pool is made, because
// mip_pool_create may copy its types from that set.
int mip_create_working_pool(SolutionPool **out, Environment *env, vrnlp *lp, int kind) {
  *out = nullptr;
  if (env->mip_params->solnpoolcapacity <= 0) return 0;
  if (!lp_is_valid(lp) || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  PoolFilterSet *set = nullptr;
  int st = mip_pool_filters_get_or_create(&set, env, lp, 1);
  if (st) return st;
  // The set can be null even with status 0, so it is tested before its types are filled in.
  if (set && !set->types) {
    int k = 0;
    if ((st = mip_pool_build_types(env, lp->pool_holder, &set->types, &k))) return st;
  }
  return mip_pool_create(env, lp, kind, out);
}

// An offered solution never asks for the front slot, so it stays subject to the gap, the filters
// and the replacement rule.
int mip_pool_offer_solution(Environment *env, vrnlp *lp, SolutionPool *pool, const double *x, int presolved,
                            double objective, int *result) {
  return mip_pool_add_solution(env, lp, pool, x, presolved, 0, objective, result);
}

// Copies x with its objective into a new vector and takes it through the duplicate test, gap
// purge, filters, making room and storing. A refusal is not an error: the status stays 0 and
// *result tells the outcome. The function takes the pool's write lock itself, so the caller must
// not hold it. With front set, the solution goes to slot 0 and skips the gap test and filters.
int mip_pool_add_solution(Environment *env, vrnlp *lp, SolutionPool *p, const double *x, int presolved, int front,
                          double objective, int *result) {
  *result = 0;
  const MipParams *mp = env->mip_params;
  if (mp->solnpoolcapacity <= 0 || !p || p->slot_capacity <= 0) {
    *result = MIP_POOL_OFF;
    return 0;
  }
  if (!lp || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  vrnlp *holder = lp->pool_holder;
  const PoolFilterSet *filters = holder->pool_filters;
  const int n = p->column_count;
  double *mapped = nullptr;
  const double *values = x;
  int st = 0;
  if (presolved) {
    // A point of the presolved problem has other columns than the pool, so it is first mapped back
    // to the holder's columns. Without a separate holder or presolve data, x already fits and is
    // used directly.
    if (holder != lp && lp_has_presolve_data(holder)) {
      mapped = static_cast<double *>(mem_alloc_array(env, std::max(holder->data->ncols, 1), sizeof(double)));
      if (!mapped) return VRNERR_NO_MEMORY;
      if ((st = post_uncrush_x(env, holder, mapped, x, holder->data->ncols))) {
        mem_free(env->allocator, &mapped);
        return st;
      }
      clk_charge(env_counter(env), static_cast<uint64_t>(holder->data->ncols));
      values = mapped;
    }
    // Searched points come with the objective in minimisation form; the pool stores the problem's
    // own sense. With objsen -1 a value of -40 is stored as 40.
    objective *= holder->data->objsen;
  }
  // The vector is allocated and filled before the lock is taken, which keeps the locked section
  // short.
  auto *vec = static_cast<double *>(mem_alloc_array(env, n + 1, sizeof(double)));
  if (!vec) {
    mem_free(env->allocator, &mapped);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(vec, values, sizeof(double) * static_cast<size_t>(n));
  // The objective sits behind the n column values, where slot_objective reads it.
  vec[n] = objective;
  mem_free(env->allocator, &mapped);

  mip_pool_write_lock(env, p);
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  // The count at entry is kept to tell, after the storing, whether the pool has shrunk on balance.
  const int entry_count = p->count;
  // Early exits after the lock go through here: vec is freed unless a slot owns it, the lock is
  // released and the code is reported. A return that skips it would leave the pool locked.
  auto finish = [&](int code, int status) {
    if (code != MIP_POOL_STORED) mem_free(env->allocator, &vec);
    mip_pool_unlock(env, p);
    *result = code;
    return status;
  };
  const int same = util_find_hash(p->hash_index, vec);
  if (same >= 0) {
    // An ordinary duplicate is turned away, but a front solution must end in slot 0, so its older
    // copy is deleted and the new vector stored in its place.
    if (!front) return finish(MIP_POOL_DUPLICATE, 0);
    mip_pool_delete_range(env, p, filters, same, same, 1);
  }
  const double o = p->objective_sense > 0 ? 1.0 : -1.0;
  const double v = o * objective;
  // A better best moves the edge of the gap, and stored solutions may now lie outside it. With an
  // absolute gap of 10, a best going from 100 to 80 moves the edge from 110 to 90, and a stored 95
  // leaves.
  if (v < p->best_internal_objective) {
    p->best_internal_objective = v;
    const double g = pool_gap(env, v);
    if (g < 1e75) drop_slots_beyond(env, p, filters, v, g);
    clk_charge(counter, static_cast<uint64_t>(p->count));
  }
  // Only kinds 0 and 2 refuse solutions by gap or filter; a kind 1 pool takes whatever reaches it.
  if ((p->kind == 0 || p->kind == 2) && !front) {
    const double g = pool_gap(env, p->best_internal_objective);
    bool refused = beyond_gap(v, p->best_internal_objective, g);
    uint64_t work = 0;
    // The first filter that refuses ends the loop, and a solution beyond the gap is not shown to
    // the filters at all.
    for (int f = 0; !refused && f < mip_pool_filters_count(filters); ++f) {
      ++work;
      refused = !mip_pool_filter_accepts(filters->filters[f], vec, objective, &work);
    }
    clk_charge(counter, work);
    if (refused) {
      ++p->rejected_count;
      return finish(MIP_POOL_REFUSED, 0);
    }
  }
  if (p->count >= p->slot_capacity) {
    // Replacement begins only when the slots have reached the capacity parameter; before that the
    // pool grows by doubling. With 20 slots and a limit of 30 the next size is min(40, 30) = 30.
    if (p->slot_capacity >= mp->solnpoolcapacity && p->count > 0) {
      const int victim = choose_victim(env, p, vec, objective, front);
      if (victim < 0) {
        // A newcomer worse than everything stored counts as replaced too, as if it had been stored
        // and evicted at once.
        ++p->replaced_count;
        return finish(MIP_POOL_DROPPED, 0);
      }
      if (p->replacement_rule == 2 && p->centroid) {
        // q runs over the non-continuous columns only, since the centroid has no entries for
        // columns of type 'C'.
        int q = 0;
        for (int j = 0; j < n; ++j) {
          if (p->types[j] == 'C') continue;
          // Takes the victim out of the mean, which must happen while its slot and the old count
          // are still there. With a mean of 0.5 over 4 solutions and a victim value of 1, the new
          // mean is (2 - 1) / 3, about 0.33. For a single solution the result is set to 0 to avoid
          // dividing by zero.
          p->centroid[q] = p->count < 2 ? 0.0 : (p->count * p->centroid[q] - p->slots[victim][j]) / (p->count - 1);
          ++q;
        }
      }
      mip_pool_delete_range(env, p, filters, victim, victim, 1);
      ++p->replaced_count;
    } else if ((st = mip_pool_resize(env, p, filters, std::min(2 * p->slot_capacity, mp->solnpoolcapacity), 0))) {
      return finish(0, st);
    }
  }
  // Store.
  if (front && p->count > 0) {
    // The first solution moves to the free slot at the end to make slot 0 available. Making room
    // above left count below the capacity, so slots[last] exists.
    const int last = p->count;
    p->slots[last] = p->slots[0];
    // The hash index stores slot numbers, so the entry of the moved vector must follow it. If that
    // fails, the extra pointer is cleared and the pool is as before.
    if ((st = util_move_hash(env->allocator, p->hash_index, 0, last))) {
      p->slots[last] = nullptr;
      return finish(0, st);
    }
    p->slots[0] = vec;
    // When the new vector cannot be indexed, the old first solution and its hash entry go back to
    // slot 0. This has to precede finish, which frees vec, or slot 0 would point to freed memory.
    if ((st = util_insert_hash(env->allocator, p->hash_index, vec, 0))) {
      p->slots[0] = p->slots[last];
      p->slots[last] = nullptr;
      util_move_hash(env->allocator, p->hash_index, last, 0);
      return finish(0, st);
    }
    ++p->count;
    if (p->names) {
      st = util_add_names(env->allocator, p->names, 1, nullptr);
      // The added name belongs to the last slot while slot 0 still bears the name of the solution
      // that moved. Swapping them lets the moved solution keep its name and gives the newcomer the
      // new one.
      if (!st) st = swap_names(env, p->names, 0, last);
    }
  } else {
    p->slots[p->count] = vec;
    if ((st = util_insert_hash(env->allocator, p->hash_index, vec, p->count))) {
      // The slot is cleared because finish frees the vector, and count has not yet been raised.
      p->slots[p->count] = nullptr;
      return finish(0, st);
    }
    if (p->names && (st = util_add_names(env->allocator, p->names, 1, nullptr))) {
      // The hash entry is withdrawn before finish frees the vector it refers to.
      util_remove_hash(p->hash_index, p->count);
      p->slots[p->count] = nullptr;
      return finish(0, st);
    }
    ++p->count;
  }
  // Marks that slot 0 holds a solution placed there on purpose; empty_source clears the mark.
  if (front) p->front_incumbent = 1;
  if (p->replacement_rule == 2 && p->centroid) {
    if (p->count < entry_count) {
      mem_free(env->allocator, &p->centroid);
      mip_pool_compute_centroid(env, p);
    } else {
      int q = 0;
      for (int j = 0; j < n; ++j) {
        if (p->types[j] == 'C') continue;
        // Adds the newcomer to the mean; count already includes it. A mean of 0.5 over 3 solutions
        // and a new value of 1 give (1.5 + 1) / 4 = 0.625.
        p->centroid[q] = ((p->count - 1) * p->centroid[q] + vec[j]) / p->count;
        ++q;
      }
    }
  }
  mip_pool_unlock(env, p);
  *result = MIP_POOL_STORED;
  return st;
}

// ---------------------------------------------------------------------------
// Life cycle around a solve

namespace {

// Tolerates a null problem and a problem without MIP data, so callers need test only the result.
MipObject *object_of(const vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

// Adds every solution of from (slot order, stored objective) to to; two units
// per solution.  The first failing add ends it.
int add_all(Environment *env, vrnlp *lp, SolutionPool *to, SolutionPool *from) {
  // Vectors of another column space cannot be copied across (a pool kept
  // for a problem of other columns): nothing is added.
  if (from->column_count != to->column_count) return 0;
  int st = 0;
  for (int s = 0; s < from->count && !st; ++s) {
    int result = 0;
    // Stored vectors are already in the pool's columns and the problem's own sense, so they go in
    // with presolved 0. The outcome in result is ignored: duplicates and refusals do not stop the
    // transfer, only a failing status does.
    st = mip_pool_add_solution(env, lp, to, from->slots[s], 0, 0, from->slots[s][from->column_count], &result);
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(from->count));
  return st;
}

// Empties a source pool after a transfer: centroid, solutions (front flag
// cleared) and names.
void empty_source(Environment *env, SolutionPool *p, const PoolFilterSet *filters) {
  // The centroid is a mean over solutions that are about to go, so it goes with them;
  // choose_victim computes a new one when it needs it.
  mem_free(env->allocator, &p->centroid);
  mip_pool_write_lock(env, p);
  mip_pool_delete_range(env, p, filters, 0, p->count - 1, 0);
  p->front_incumbent = 0;
  mip_pool_unlock(env, p);
  if (p->names) util_clear_name_set(p->names);
}

}  // namespace

// Prefers the working pool of the presolved problem and falls back to that of lp itself when there
// is none. A nonzero self looks at lp alone.
SolutionPool *mip_working_pool_of_problem(const vrnlp *lp, int self) {
  if (!self && lp_has_presolve_data(lp)) {
    vrnlp *pp = nullptr;
    pre_get_presolved_problem(nullptr, const_cast<vrnlp *>(lp), &pp);
    if (object_of(pp) && object_of(pp)->working_pool) return object_of(pp)->working_pool;
  }
  const MipObject *mip = object_of(lp);
  return mip ? mip->working_pool : nullptr;
}

// Hands a worker's solutions to the shared pool and then empties the worker. If an add fails, the
// worker keeps its solutions. With a null shared pool nothing is transferred, and the worker is
// still emptied when a filter set exists.
int mip_pool_flush_worker_pool(Environment *env, vrnlp *lp, SolutionPool *shared, SolutionPool *worker) {
  if (env->mip_params->solnpoolcapacity <= 0 || !worker) return 0;
  int st = shared ? add_all(env, lp, shared, worker) : 0;
  if (st) return st;
  const PoolFilterSet *filters = mip_problem_pool_filters(lp, nullptr);
  if (filters) empty_source(env, worker, filters);
  if (shared) {
    mip_pool_read_lock(env, shared);
    // The worker's base count is renewed after its solutions went in, under the shared pool's lock
    // so that the three counts belong together.
    worker->inherited_count = shared->replaced_count + shared->count + shared->inherited_count;
    mip_pool_unlock(env, shared);
  }
  return 0;
}

// Moves the solutions and counters of the problem's pool into the working pool before a search,
// then leaves the problem's pool empty. With a null working pool the solutions are simply
// discarded.
int mip_pool_move_into_working_pool(Environment *env, vrnlp *lp, SolutionPool *working) {
  if (env->mip_params->solnpoolcapacity <= 0) return 0;
  int st = 0;
  SolutionPool *p = mip_problem_pool(lp, &st);
  if (st) return st;
  if (!p) return VRNERR_NO_SOLNPOOL;
  if (working) {
    // The counters are carried over first; replacements made while the solutions are added then
    // count on top of them.
    working->rejected_count += p->rejected_count;
    working->replaced_count += p->replaced_count;
    if ((st = add_all(env, lp, working, p))) return st;
    working->inherited_count = p->inherited_count;
  }
  const PoolFilterSet *filters = mip_problem_pool_filters(lp, nullptr);
  if (filters) empty_source(env, p, filters);
  p->replaced_count = p->rejected_count = 0;
  // Restarts the default name numbering, so names given after the emptying begin from the start
  // again.
  if (p->names) util_set_default_name_number(p->names, 0);
  return 0;
}

// Returns the number of solutions removed, not a status. The limit is in minimisation form, and
// 1e75 or more means none.
int mip_pool_drop_above_limit(Environment *env, vrnlp *lp, SolutionPool *p, double limit) {
  if (!p || p->count == 0 || limit >= 1e75) return 0;
  const PoolFilterSet *filters = lp && lp->pool_holder ? lp->pool_holder->pool_filters : nullptr;
  mip_pool_write_lock(env, p);
  const int before = p->count;
  drop_slots_above(env, p, filters, limit);
  const int removed = before - p->count;
  // The centroid of the diversity rule counts the solutions that left.
  if (removed > 0) mem_free(env->allocator, &p->centroid);
  clk_charge(env_counter(env), static_cast<uint64_t>(before));
  mip_pool_unlock(env, p);
  return removed;
}

// Adds what the search collected in its working pool to the problem's pool. The working pool is
// not emptied, which is why deletions by the user must also reach it.
int mip_pool_merge_search_solutions(Environment *env, vrnlp *lp, int self) {
  const MipParams *mp = env->mip_params;
  if (mp->solnpoolcapacity <= 0) return 0;
  if (!lp || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  SolutionPool *w = mip_working_pool_of_problem(lp, self);
  if (!w || w->count == 0) return 0;
  SolutionPool *p = mip_problem_pool(lp, nullptr);
  if (!p) return VRNERR_NO_SOLNPOOL;
  int st = 0;
  // Room is made in one step instead of by repeated doubling. The condition ensures the wanted
  // size exceeds the present one: 10 stored, 15 to add, 16 slots and a limit of 20 give min(20,
  // 25) = 20. The sum is formed in 64 bits so that it cannot overflow.
  if (p->slot_capacity - p->count < w->count && p->slot_capacity < mp->solnpoolcapacity) {
    const int want = static_cast<int>(
        std::min<int64_t>(mp->solnpoolcapacity, static_cast<int64_t>(p->count) + w->count));
    // No lock is held here; mip_pool_resize, by contrast, is called with the write lock already
    // taken.
    st = mip_pool_resize_locked(env, p, mip_problem_pool_filters(lp, nullptr), want, 1);
    if (st) return st;
  }
  if ((st = add_all(env, lp, p, w))) return st;
  p->replaced_count += w->replaced_count;
  p->rejected_count += w->rejected_count;
  p->front_incumbent = p->front_incumbent || w->front_incumbent;
  return 0;
}

// Puts the incumbent into slot 0 of the pool. Having no incumbent, no pool or an incumbent without
// values is not an error and changes nothing.
int mip_pool_add_incumbent(Environment *env, vrnlp *lp, SolutionPool *pool) {
  MipObject *mip = object_of(lp);
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h || !pool || env->mip_params->solnpoolcapacity <= 0) return 0;
  if (!mip_incumbent_exists(h, nullptr) || !mip_incumbent_has_values(h)) return 0;
  double *x = mem_alloc_n<double>(env, std::max(h->column_count, 1));
  if (!x) return VRNERR_NO_MEMORY;
  double z = 0;
  int st = mip_read_incumbent(env, h, &z, x, nullptr, nullptr, nullptr, nullptr);
  int result = 0;
  // The incumbent is given as a presolved point in minimisation form, so the add maps it back and
  // turns the sign. Front is set, so neither gap nor filters can keep it out.
  if (!st) st = mip_pool_add_solution(env, lp, pool, x, 1, 1, z, &result);
  mem_free(env->allocator, &x);
  return st;
}

// Either output may be null when it is not wanted. The objective comes back in the problem's own
// sense, without a change of sign.
int mip_pool_read_solution(Environment *env, SolutionPool *p, int slot, double *x, double *objective) {
  if (!p) return VRNERR_NO_SOLNPOOL;
  if (slot < 0 || slot >= p->count) return VRNERR_NO_SOLN;
  mip_pool_read_lock(env, p);
  if (x) {
    std::memcpy(x, p->slots[slot], sizeof(double) * static_cast<size_t>(p->column_count));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(p->column_count));
  }
  if (objective) *objective = slot_objective(p, slot);
  mip_pool_unlock(env, p);
  return 0;
}

int mip_pool_rank_by_objective(Environment *env, SolutionPool *p, int k, int *slots) {
  // All k places are preset to -1, so callers see where the ranking ends: k = 5 with 3 solutions
  // leaves two places at -1.
  for (int i = 0; i < k; ++i) slots[i] = -1;
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, static_cast<uint64_t>(std::max(k, 0)));
  const int c = p ? p->count : 0;
  if (c == 0 || k <= 0) return 0;
  int *order = mem_alloc_n<int>(env, c);
  double *key = mem_alloc_n<double>(env, c);
  if (!order || !key) {
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &key);
    return VRNERR_NO_MEMORY;
  }
  const double o = p->objective_sense > 0 ? 1.0 : -1.0;
  for (int s = 0; s < c; ++s) {
    order[s] = s;
    // In minimisation form the smallest key is the best for either sense: maximising with 10, 30,
    // 20 gives keys -10, -30, -20 and the order 1, 2, 0.
    key[s] = o * slot_objective(p, s);
  }
  util_sort_index_by_double(c, key, order, counter);
  const int m = std::min(k, c);
  for (int i = 0; i < m; ++i) slots[i] = order[i];
  clk_charge(counter, 4u * static_cast<uint64_t>(c) + 2u * static_cast<uint64_t>(m));
  mem_free(env->allocator, &order);
  mem_free(env->allocator, &key);
  return 0;
}

// ---------------------------------------------------------------------------
// Queries and deletions of the problem's pool

namespace {

// The pool a problem sees: that of the MIP a fixed problem stands for, when
// it exists and belongs to the current model.
SolutionPool *seen_pool(vrnlp *lp, vrnlp **resolved) {
  vrnlp *r = lp;
  // When the problem stands for no other, or resolving it fails, the problem itself is used.
  if (!lp_resolve_fixed_b(lp, &r) || !r) r = lp;
  if (resolved) *resolved = r;
  SolutionPool *p = mip_problem_pool(r, nullptr);
  // A pool whose model_change_level is not 0 is hidden, and callers behave as if the problem had
  // no pool.
  return p && p->model_change_level == 0 ? p : nullptr;
}

// The pool reader's checks of a slot and a range: 1200 for either.
int check_slot(Environment *env, const SolutionPool *p, int index, const char *routine, int begin, int end,
               int upper) {
  // Callers hold the read lock here and keep it until the slot has been read, so the index that
  // passes stays valid.
  if (index < 0 || index >= p->count) return VRNERR_INDEX_RANGE;
  if (!util_check_begin_end(env, routine, begin, end, 0, upper)) return VRNERR_INDEX_RANGE;
  return 0;
}

// Deletes slot j of the problem's pool from the working pools it came
// through (found by its vector), so that a later merge cannot bring it back.
void drop_from_working_pools(Environment *env, vrnlp *lp, const double *vec, const PoolFilterSet *filters) {
  SolutionPool *presolved = mip_working_pool_of_problem(lp, 0), *own = mip_working_pool_of_problem(lp, 1);
  // Without a presolved pool of its own the problem gives the same pool twice; the break at the
  // end of the loop then avoids a second visit.
  for (SolutionPool *w : {presolved, own}) {
    if (!w || (w == own && own == presolved && w != presolved)) continue;
    mip_pool_write_lock(env, w);
    const int k = util_find_hash(w->hash_index, vec);
    if (k >= 0) mip_pool_delete_range(env, w, filters, k, k, 1);
    mip_pool_unlock(env, w);
    if (own == presolved) break;
  }
}

}  // namespace

// The return value is the count, so a failure shows only through status; a missing or hidden pool
// gives 0 without an error.
int mip_pool_get_num_solutions(Environment *env, vrnlp *lp, int *status) {
  const int st = lp_prepare_query(env, lp);
  if (status) *status = st;
  const SolutionPool *p = st ? nullptr : seen_pool(lp, nullptr);
  return p ? p->count : 0;
}

// The count includes newcomers that were dropped because they were worse than all stored
// solutions.
int mip_pool_get_num_replaced(Environment *env, vrnlp *lp, int *status) {
  const int st = lp_prepare_query(env, lp);
  if (status) *status = st;
  const SolutionPool *p = st ? nullptr : seen_pool(lp, nullptr);
  return p ? p->replaced_count : 0;
}

int mip_pool_mean_objective(Environment *env, vrnlp *lp, double *mean) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!mean) return VRNERR_NULL_POINTER;
  SolutionPool *p = seen_pool(lp, nullptr);
  if (!p) return VRNERR_NO_SOLNPOOL;
  const int count = p->count;
  double sum = 0;
  for (int s = 0; s < count; ++s) {
    // The lock is taken anew for each solution, so other threads can use the pool in between. The
    // slot is tested again under the lock, as the pool may have shrunk meanwhile.
    mip_pool_read_lock(env, p);
    if (s < p->count) sum += slot_objective(p, s);
    mip_pool_unlock(env, p);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  *mean = count > 0 ? sum / count : 0.0;
  return 0;
}

int mip_pool_get_objective(Environment *env, vrnlp *lp, int index, double *value) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Index -1 stands for the incumbent and is answered by the ordinary solution query, before the
  // tests that need a MIP and a pool.
  if (index == -1) return lp_get_objval(env, lp, value);
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  SolutionPool *p = seen_pool(lp, nullptr);
  if (!p) return VRNERR_NO_SOLNPOOL;
  mip_pool_read_lock(env, p);
  // The index is tested under the lock, so the count cannot change between the test and the read.
  if (index < 0 || index >= p->count) st = VRNERR_INDEX_RANGE;
  else if (value) *value = slot_objective(p, index);
  mip_pool_unlock(env, p);
  return st;
}

int mip_pool_get_x(Environment *env, vrnlp *lp, int index, double *x, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (index == -1) return lp_get_x(env, lp, x, begin, end);
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  SolutionPool *p = seen_pool(lp, nullptr);
  if (!p) return VRNERR_NO_SOLNPOOL;
  mip_pool_read_lock(env, p);
  st = check_slot(env, p, index, "VRNgetsolnpoolx", begin, end, p->column_count);
  // The range includes both ends: begin 2 and end 4 copy three values. A null x still gets its
  // index and range checked.
  if (!st && x && end >= begin) {
    std::memcpy(x, p->slots[index] + begin, sizeof(double) * static_cast<size_t>(end - begin + 1));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - begin + 1));
  }
  mip_pool_unlock(env, p);
  return st;
}

int mip_pool_get_slack(Environment *env, vrnlp *lp, int index, double *slack, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (index == -1) {
    if (!util_check_begin_end(env, "VRNgetsolnpoolslack", begin, end, 0, lp->data->nrows)) return VRNERR_INDEX_RANGE;
    if (!slack) return VRNERR_NULL_POINTER;
    return lp_get_slack(env, lp, slack, begin, end);
  }
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  vrnlp *r = nullptr;
  SolutionPool *p = seen_pool(lp, &r);
  if (!p) return VRNERR_NO_SOLNPOOL;
  mip_pool_read_lock(env, p);
  // The row range is checked against the resolved problem r, whose rows the stored solution
  // belongs to, not against lp.
  st = check_slot(env, p, index, "VRNgetsolnpoolslack", begin, end, r->data->nrows);
  if (!st && slack && end >= begin) {
    double *all = nullptr;
    // Slacks are not stored in the pool; those of all rows are computed from the stored point and
    // the wanted part is copied out.
    st = mip_row_slacks_from_x(env, r, p->slots[index], &all);
    if (!st) std::memcpy(slack, all + begin, sizeof(double) * static_cast<size_t>(end - begin + 1));
    mem_free(env->allocator, &all);
  }
  mip_pool_unlock(env, p);
  return st;
}

int mip_pool_get_qconstr_slack(Environment *env, vrnlp *lp, int index, double *slack, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (index == -1) {
    // The incumbent's slacks; the range and the output are checked here so
    // that a bad call gets its status instead of reaching the evaluator.
    if (!util_check_begin_end(env, "VRNgetsolnpoolqconstrslack", begin, end, 0, qc_get_num_qconstrs(env, lp)))
      return VRNERR_INDEX_RANGE;
    if (!slack) return VRNERR_NULL_POINTER;
    return qc_get_qconstr_slack(env, lp, slack, begin, end);
  }
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  vrnlp *r = nullptr;
  SolutionPool *p = seen_pool(lp, &r);
  if (!p) return VRNERR_NO_SOLNPOOL;
  const QconstrSet *set = r->qconstrs;
  mip_pool_read_lock(env, p);
  // Without quadratic constraints the set is null and the range is checked against a size of 0.
  st = check_slot(env, p, index, "VRNgetsolnpoolqconstrslack", begin, end, set ? set->count : 0);
  if (!st && slack) {
    WorkCounter *counter = env_counter(env);
    // Each quadratic slack is computed separately, so only the requested constraints cost work.
    for (int i = begin; i <= end; ++i) qc_compute_qconstr_slack(set->items[i], p->slots[index], &slack[i - begin], counter);
  }
  mip_pool_unlock(env, p);
  return st;
}

int mip_pool_get_solution_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus,
                               int index) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  vrnlp *r = nullptr;
  SolutionPool *p = seen_pool(lp, &r);
  if (!p) return VRNERR_NO_SOLNPOOL;
  const bool incumbent = mip_problem_has_incumbent(r) != 0;
  if (index == -1) {
    if (!incumbent) return VRNERR_NO_SOLN;
    static const char kText[] = "incumbent";
    // Space 0 asks for the size: "incumbent" takes 9 characters and a terminator, hence a surplus
    // of -10. The test comes before the one for a null buffer, so a size query needs no buffer.
    if (space == 0 && surplus) {
      *surplus = -10;
      return VRNERR_NEGATIVE_SURPLUS;
    }
    if (!buffer || !surplus) return VRNERR_NULL_POINTER;
    // The text is cut to the space given: 6 bytes receive "incumb" without a terminator, with
    // surplus -4 and VRNERR_NEGATIVE_SURPLUS.
    const int64_t k = std::min<int64_t>(space, 10);
    std::memcpy(buffer, kText, static_cast<size_t>(k));
    *surplus = space - 10;
    return *surplus < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
  }
  if (index < -1 || index >= p->count) return VRNERR_INDEX_RANGE;
  // Names are reported only while the problem has an incumbent, the same condition
  // mip_pool_has_solution_names uses.
  if (!incumbent || !p->names) return VRNERR_NO_NAMES;
  return util_copy_name(p->names, buffer, space, surplus, index);
}

int mip_pool_get_solution_index(Environment *env, vrnlp *lp, const char *name, int *index) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  SolutionPool *p = seen_pool(lp, nullptr);
  // Stored names are searched first, so a pool solution that is itself called "incumbent" is found
  // before the reserved meaning of -1.
  const int k = p && p->names ? util_find_name(p->names, name) : -1;
  if (k >= 0) {
    *index = k;
    return 0;
  }
  if (std::strcmp(name, "incumbent") == 0) {
    *index = -1;
    return 0;
  }
  return VRNERR_NAME_NOT_FOUND;
}

int mip_pool_has_solution_names(const vrnlp *lp) {
  vrnlp *r = nullptr;
  const SolutionPool *p = seen_pool(const_cast<vrnlp *>(lp), &r);
  return p && p->names && mip_problem_has_incumbent(r) ? 1 : 0;
}

// The result may point to a constant, into the pool's name set or to buffer, so it must not be
// freed, and a name from the set lasts only as long as the set is unchanged. The buffer must offer
// at least 24 bytes.
const char *mip_pool_solution_name(vrnlp *lp, int index, char *buffer) {
  vrnlp *r = nullptr;
  const SolutionPool *p = seen_pool(lp, &r);
  const bool incumbent = p && mip_problem_has_incumbent(r);
  if (index == -1 && incumbent) return "incumbent";
  if (!p) {
    buffer[0] = '\0';
    return buffer;
  }
  const char *name = incumbent && p->names ? util_get_name(p->names, index) : nullptr;
  if (name) return name;
  // Unnamed solutions are numbered from 1: slot 0 becomes "p1".
  std::snprintf(buffer, 24, "p%d", index + 1);
  return buffer;
}

int mip_pool_delete_solutions(Environment *env, vrnlp *lp, int first, int last) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  vrnlp *r = nullptr;
  SolutionPool *p = seen_pool(lp, &r);
  if (!p) return VRNERR_NO_SOLNPOOL;
  // Both ends are included and the whole range must exist, otherwise nothing is deleted.
  if (last < first || first < 0 || last >= p->count) return VRNERR_INDEX_RANGE;
  const PoolFilterSet *filters = mip_problem_pool_filters(r, &st);
  if (st) return st;
  // Nothing is deleted without a filter set in the reference rules; the
  // solutions go all the same, since the call reports success.
  for (int j = first; j <= last; ++j) drop_from_working_pools(env, r, p->slots[j], filters);
  // Comes after the loop because the working pools are searched with the vectors of these slots,
  // which are gone after the deletion.
  mip_pool_delete_range_locked(env, p, filters, first, last, 1);
  return 0;
}

int mip_pool_delete_solution_set(Environment *env, vrnlp *lp, int *flags) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!flags) return VRNERR_NULL_POINTER;
  vrnlp *r = nullptr;
  SolutionPool *p = seen_pool(lp, &r);
  // seen_pool gives no status, so the pool is looked up again to report a real error ahead of a
  // missing pool.
  mip_problem_pool(r, &st);
  if (st) return st;
  if (!p) return VRNERR_NO_SOLNPOOL;
  const PoolFilterSet *filters = mip_problem_pool_filters(r, nullptr);
  const int n = p->count;
  // Going downwards keeps the remaining slot numbers in step with flags while solutions are
  // deleted.
  for (int i = n - 1; i >= 0; --i) {
    if (flags[i] != 1) continue;
    drop_from_working_pools(env, r, p->slots[i], filters);
    mip_pool_delete_range_locked(env, p, filters, i, i, 1);
  }
  // Like every delete-set: the new index of each kept solution, -1 for a
  // deleted one.
  int next = 0;
  // Flags 0, 1, 0, 0 become 0, -1, 1, 2. The count n from before the deletions is used, because
  // flags has one entry for each former slot.
  for (int i = 0; i < n; ++i) flags[i] = flags[i] == 1 ? -1 : next++;
  return 0;
}

// The problem's quality measures, names and MIP starts and the solution files
// read the pool through the problem's table of MIP services
// (problem/model/services.h).
namespace {
// The initialiser runs during static initialisation and fills the table as a side effect; the
// constant itself carries no information.
[[maybe_unused]] const bool kPoolServicesInstalled = [] {
  mip_data_services.pool_count = mip_pool_get_num_solutions;
  mip_data_services.pool_values = mip_pool_get_x;
  mip_data_services.pool_objective = mip_pool_get_objective;
  mip_data_services.pool_solution_name = mip_pool_solution_name;
  return true;
}();
}  // namespace
