// mipsolpool: making solution pools and adding solutions to them (duplicate
// test, gap purge, gap test and filters, replacement rules).
#include "mip/mipsolpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "mip/mipobject.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

namespace {

// Builds solution pools and puts solutions into them under the pool's lock. Creation picks or
// allocates the pool and its column types. Adding maps a presolved solution back, copies it with
// its objective into one array, then runs the duplicate test, gap purge, gap test and filters,
// makes room and stores it. Slots, hash index, names and centroid describe the same set of
// solutions, so each insertion updates them together. Objectives are compared after multiplying by
// the pool's sense, so smaller is better throughout.
double pool_gap(const Environment *env, double best) {
  const MipParams *mp = env->mip_params;
  // An infinite relative gap stays at 1e75 instead of being multiplied by the objective. The
  // tighter gap wins: with solnpoolgap 0.1, best -200 and solnpoolagap 5, the relative gap is 20
  // and the result is 5.
  const double rel = mp->solnpoolgap >= 1e75 ? 1e75 : mp->solnpoolgap * std::fabs(best);
  return std::min(rel, mp->solnpoolagap);
}

// A slot holds column_count + 1 doubles: the column values, then the objective in the caller's
// sense.
double slot_objective(const SolutionPool *p, int s) { return p->slots[s][p->column_count]; }

// Exchanges the names of slots a and b.
int swap_names(Environment *env, NameSet *names, int a, int b) {
  const char *na = util_get_name(names, a), *nb = util_get_name(names, b);
  if (!na || !nb) return 0;
  const size_t la = std::strlen(na) + 1, lb = std::strlen(nb) + 1;
  // Both names are copied to one buffer first, so the texts handed to util_change_names do not
  // point into the set being changed.
  char *copy = static_cast<char *>(mem_alloc(env->allocator, la + lb));
  if (!copy) return VRNERR_NO_MEMORY;
  std::memcpy(copy, na, la);
  std::memcpy(copy + la, nb, lb);
  const int numbers[2] = {a, b};
  const char *texts[2] = {copy + la, copy};
  int st = util_change_names(env->allocator, names, 2, numbers, texts);
  mem_free(env->allocator, &copy);
  return st;
}

// Returns the slot to give up, or a negative value when the new solution itself should be dropped.
// Rule 2 compares diversity, falling back to slot 0 if the centroid cannot be computed; rule 1
// takes the worst objective; other rules take slot 0.
int choose_victim(Environment *env, SolutionPool *p, const double *x, double objective, int front) {
  if (p->replacement_rule == 2) {
    if (!p->centroid && mip_pool_compute_centroid(env, p)) return 0;
    return mip_pool_least_diverse(env, p, x, front);
  }
  if (p->replacement_rule == 1) {
    const double o = p->objective_sense > 0 ? 1.0 : -1.0;
    int victim = -1;
    double key = o * objective;
    // A front solution must get in, so the search starts from slot 0 rather than from the new
    // objective and cannot end at -1.
    if (front) {
      victim = 0;
      key = o * slot_objective(p, 0);
    }
    for (int i = 0; i < p->count; ++i) {
      const double k = o * slot_objective(p, i);
      // Ties move the choice to the higher slot. Minimising with stored objectives 10, 30, 20, a
      // new 25 replaces slot 1, while a new 40 finds no victim.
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

int mip_pool_create(Environment *env, vrnlp *lp, int kind, SolutionPool **out) {
  *out = nullptr;
  // A disabled pool is no error: the status is 0 and *out stays null, so callers must test both.
  if (env->mip_params->solnpoolcapacity < 1) return 0;
  if (!lp_is_valid(lp) || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  vrnlp *holder = lp->pool_holder;
  if (kind == 1 && holder->solution_pool) {
    *out = holder->solution_pool;
    return 0;
  }
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  // The solve's working pool is shared only until the second filter phase starts; after that a
  // kind 0 request gets a fresh pool.
  if (kind == 0 && mip && mip->working_pool && !mip_pool_filters_phase2_started(lp)) {
    *out = mip->working_pool;
    return 0;
  }
  char *types = nullptr;
  int noncontinuous = 0, columns = holder->data->ncols;
  const SolutionPool *own = holder->solution_pool;
  const PoolFilterSet *filters = holder->pool_filters;
  int st = 0;
  // The problem's own pool, if present, decides the column count and types, so a new pool's
  // vectors have the same layout. The filter set's types come next, but only if their length fits;
  // otherwise the types are built from the problem.
  if (kind != 1 && own) {
    columns = own->column_count;
    noncontinuous = own->noncontinuous_count;
    types = static_cast<char *>(mem_alloc_array(env, std::max(columns, 1), 1));
    if (!types) return VRNERR_NO_MEMORY;
    std::memcpy(types, own->types, static_cast<size_t>(columns));
  } else if (kind != 1 && filters && filters->types && filters->column_count == columns) {
    types = static_cast<char *>(mem_alloc_array(env, std::max(columns, 1), 1));
    if (!types) return VRNERR_NO_MEMORY;
    std::memcpy(types, filters->types, static_cast<size_t>(columns));
    for (int j = 0; j < columns; ++j) noncontinuous += types[j] != 'C';
  } else if ((st = mip_pool_build_types(env, holder, &types, &noncontinuous))) {
    return st;
  }
  SolutionPool *p = mip_pool_alloc(env, kind, columns, &types, noncontinuous, holder->data->objsen, &st);
  if (!p) return st;
  if (kind == 1) holder->solution_pool = p;
  *out = p;
  return 0;
}

// No solutions are copied. The worker's pool only learns how many came before it: a source with 4
// inherited, 10 stored and 3 replaced gives 17.
int mip_pool_copy_for_worker(Environment *env, vrnlp *lp, const SolutionPool *source, SolutionPool **out) {
  int st = mip_pool_create(env, lp, 2, out);
  if (!st && *out && source)
    (*out)->inherited_count = source->inherited_count + source->count + source->replaced_count;
  return st;
}

int mip_create_working_pool(SolutionPool **out, Environment *env, vrnlp *lp, int kind) {
  *out = nullptr;
  if (env->mip_params->solnpoolcapacity <= 0) return 0;
  if (!lp_is_valid(lp) || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  PoolFilterSet *set = nullptr;
  int st = mip_pool_filters_get_or_create(&set, env, lp, 1);
  if (st) return st;
  // The types must be in the filter set before the pool is made, because mip_pool_create copies
  // them from there when the problem has no pool of its own.
  if (set && !set->types) {
    int k = 0;
    if ((st = mip_pool_build_types(env, lp->pool_holder, &set->types, &k))) return st;
  }
  return mip_pool_create(env, lp, kind, out);
}

int mip_pool_offer_solution(Environment *env, vrnlp *lp, SolutionPool *pool, const double *x, int presolved,
                            double objective, int *result) {
  return mip_pool_add_solution(env, lp, pool, x, presolved, 0, objective, result);
}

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
    // Turns the internal minimisation value back into the problem's sense: with objsen -1, an
    // internal -50 is stored as 50.
    objective *= lp->data->objsen;
  }
  auto *vec = static_cast<double *>(mem_alloc_array(env, n + 1, sizeof(double)));
  if (!vec) {
    mem_free(env->allocator, &mapped);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(vec, values, sizeof(double) * static_cast<size_t>(n));
  vec[n] = objective;
  mem_free(env->allocator, &mapped);

  // Everything up to here worked on private memory; from here on, every exit must release the
  // lock, which finish does for the early ones.
  mip_pool_write_lock(env, p);
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  const int entry_count = p->count;
  auto finish = [&](int code, int status) {
    // The pool owns vec only once it is stored; any other outcome frees it here.
    if (code != MIP_POOL_STORED) mem_free(env->allocator, &vec);
    mip_pool_unlock(env, p);
    *result = code;
    return status;
  };
  const int same = util_find_hash(p->hash_index, vec);
  if (same >= 0) {
    if (!front) return finish(MIP_POOL_DUPLICATE, 0);
    // A front solution must end up in slot 0, so its older copy is removed and the new one
    // inserted.
    mip_pool_delete_range(env, p, filters, same, same, 1);
  }
  const double o = p->objective_sense > 0 ? 1.0 : -1.0;
  const double v = o * objective;
  if (v < p->best_internal_objective) {
    p->best_internal_objective = v;
    const double g = pool_gap(env, v);
    // Minimising with a new best of 100 and a gap of 10, a stored 111 goes and a 109 stays. Going
    // from the last slot down keeps the indexes still to be tested valid.
    if (g < 1e75)
      for (int k = p->count - 1; k >= 0; --k)
        if (v + g < o * slot_objective(p, k)) mip_pool_delete_range(env, p, filters, k, k, 0);
    clk_charge(counter, static_cast<uint64_t>(p->count));
  }
  // The problem's own pool and front solutions bypass the gap test and the filters.
  if ((p->kind == 0 || p->kind == 2) && !front) {
    const double g = pool_gap(env, p->best_internal_objective);
    bool refused = g < 1e75 && v > p->best_internal_objective + g;
    uint64_t work = 0;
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
    // Replacement starts only at the parameter's limit. Below it the slots double up to that
    // limit, so 8 slots with a limit of 10 become 10.
    if (p->slot_capacity >= mp->solnpoolcapacity && p->count > 0) {
      const int victim = choose_victim(env, p, vec, objective, front);
      if (victim < 0) {
        ++p->replaced_count;
        return finish(MIP_POOL_DROPPED, 0);
      }
      if (p->replacement_rule == 2 && p->centroid) {
        int q = 0;
        for (int j = 0; j < n; ++j) {
          if (p->types[j] == 'C') continue;
          // Takes the victim out of the running mean, which needs its values and the old count,
          // hence before the deletion. Four solutions with mean 2.5 and a victim value of 4 leave
          // (10 - 4) / 3 = 2.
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
    const int last = p->count;
    p->slots[last] = p->slots[0];
    // Index 0 must be vacated in the hash before the new vector can be inserted under it.
    if ((st = util_move_hash(env->allocator, p->hash_index, 0, last))) {
      p->slots[last] = nullptr;
      return finish(0, st);
    }
    p->slots[0] = vec;
    if ((st = util_insert_hash(env->allocator, p->hash_index, vec, 0))) {
      // Puts the previous front solution back in slot 0, in both the slots and the hash.
      p->slots[0] = p->slots[last];
      p->slots[last] = nullptr;
      util_move_hash(env->allocator, p->hash_index, last, 0);
      return finish(0, st);
    }
    ++p->count;
    if (p->names) {
      st = util_add_names(env->allocator, p->names, 1, nullptr);
      // The old front solution moved to the last slot, and the swap lets its name follow it.
      if (!st) st = swap_names(env, p->names, 0, last);
    }
  } else {
    p->slots[p->count] = vec;
    if ((st = util_insert_hash(env->allocator, p->hash_index, vec, p->count))) {
      p->slots[p->count] = nullptr;
      return finish(0, st);
    }
    if (p->names && (st = util_add_names(env->allocator, p->names, 1, nullptr))) {
      // The count has not been raised yet, so undoing the hash entry and the slot restores the
      // pool; finish then frees vec.
      util_remove_hash(p->hash_index, p->count);
      p->slots[p->count] = nullptr;
      return finish(0, st);
    }
    ++p->count;
  }
  if (front) p->front_incumbent = 1;
  if (p->replacement_rule == 2 && p->centroid) {
    // When deletions outnumber the insertion, the mean is rebuilt from the slots instead of being
    // updated.
    if (p->count < entry_count) {
      mem_free(env->allocator, &p->centroid);
      mip_pool_compute_centroid(env, p);
    } else {
      int q = 0;
      for (int j = 0; j < n; ++j) {
        if (p->types[j] == 'C') continue;
        // The count already includes the new solution: mean 2 over three, plus a value of 6, gives
        // (3 * 2 + 6) / 4 = 3.
        p->centroid[q] = ((p->count - 1) * p->centroid[q] + vec[j]) / p->count;
        ++q;
      }
    }
  }
  mip_pool_unlock(env, p);
  *result = MIP_POOL_STORED;
  return st;
}
