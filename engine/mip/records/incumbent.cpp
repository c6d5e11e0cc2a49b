// incumbent: the incumbent holder: life cycle, the record writer, the cutoff
// rule, the cutoff and bound queries and the accessors.
//
// The fields that the lock-free accessors read (objective, cutoff, limit, the
// stamps and flags of the record, the improvement count) are written and read
// with single atomic operations: writers hold the write lock, but readers of
// those accessors hold nothing, and a plain double read racing a write may see
// a torn value.
#include "mip/records/incumbent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/atomic.h"
#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/records/warm_start.h"
#include "runtime/runtime.h"

namespace {

// A fresh record has found_at -1, which is what mip_incumbent_exists tests, and 1e75 as objective,
// cutoff and limit, the value the queries treat as none. Callers must set the limit before storing
// an incumbent, because the record writer caps the cutoff by it.
IncumbentRecord *new_record(Environment *env, int columns) {
  auto *r = static_cast<IncumbentRecord *>(mem_calloc(env->allocator, 1, sizeof(IncumbentRecord)));
  if (!r) return nullptr;
  r->presolve_pass = -1;
  r->found_at = -1;
  r->node_number = -1;
  r->aux_counter = -1;
  r->objective = 1e75;
  r->cutoff = 1e75;
  r->limit = 1e75;
  // At least one entry is requested, so that a problem without columns still gets a real array and
  // a null pointer can only mean failure.
  r->x = static_cast<double *>(mem_calloc(env->allocator, std::max(columns, 1), sizeof(double)));
  // mem_free takes the address of the pointer and nulls it, so the return below hands back null
  // after a failed allocation.
  if (!r->x) mem_free(env->allocator, &r);
  return r;
}

void free_record(Environment *env, IncumbentRecord **rp) {
  IncumbentRecord *r = *rp;
  if (!r) return;
  // The loop runs to the capacity and not to the count, since entries beyond history_count own an
  // x array as well.
  for (int i = 0; i < r->history_capacity; ++i) mem_free(env->allocator, &r->history[i].x);
  clk_charge(env_counter(env), static_cast<uint64_t>(r->history_capacity));
  mem_free(env->allocator, &r->history);
  mem_free(env->allocator, &r->x);
  mem_free(env->allocator, &r->column_status);
  mem_free(env->allocator, &r->row_status);
  mip_free_warmstart(env, &r->warm_start);
  mem_free(env->allocator, rp);
}

// Holder with its lock and record; null with *status.
IncumbentHolder *new_holder(Environment *env, int columns, int *status) {
  auto *h = static_cast<IncumbentHolder *>(mem_calloc(env->allocator, 1, sizeof(IncumbentHolder)));
  if (!h) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  h->lock = static_cast<GuardedRwLock *>(mem_calloc(env->allocator, 1, sizeof(GuardedRwLock)));
  int st = h->lock ? thr_init_rwlock(env, h->lock) : VRNERR_NO_MEMORY;
  // A lock that failed to initialise must not be destroyed, so the two blocks are freed by hand
  // here. Once the lock works, the failure path below can use mip_incumbent_free, which destroys
  // it and accepts a missing record.
  if (st) {
    mem_free(env->allocator, &h->lock);
    mem_free(env->allocator, &h);
    *status = st;
    return nullptr;
  }
  h->column_count = columns;
  h->current = new_record(env, columns);
  if (!h->current) {
    mip_incumbent_free(env, &h);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  *status = 0;
  return h;
}

// Copies the parameters that may change between solves. Tolerances, the objective constant and a
// cutoff already stored in the record are not recomputed from them.
void read_switches(Environment *env, IncumbentHolder *h) {
  const MipParams *p = env->mip_params;
  h->objective_difference = p->objdif;
  h->relative_objective_difference = p->relobjdif;
  h->hold_switch = p->pool_hold;
  h->prune_by_incumbent = p->incumbent_reductions;
  h->limit_only = p->pool_limit_only;
  h->heuristic_pool_bound = p->pool_heuristic_bound;
  h->pool_relative_gap = p->solnpoolgap;
  h->pool_absolute_gap = p->solnpoolagap;
}

// Copies n statuses into *list (reallocated when the count differs); false when
// the allocation failed (the list is then empty).
bool copy_status(Environment *env, int32_t **list, int32_t *count, int n, const int32_t *from) {
  // A list of the right length is reused, so repeated incumbents of the same model do not
  // reallocate. The caller passes n above zero.
  if (*count != n || !*list) {
    mem_free(env->allocator, list);
    *count = 0;
    *list = static_cast<int32_t *>(mem_alloc_array(env, n, sizeof(int32_t)));
    if (!*list) return false;
  }
  std::memcpy(*list, from, sizeof(int32_t) * static_cast<size_t>(n));
  *count = n;
  return true;
}

// The pool-gap bound of the record's objective.
double pool_gap_bound(const IncumbentHolder *h) {
  const IncumbentRecord *r = h->current;
  const double z = mip_atomic_load(r->objective);
  const double limit = mip_atomic_load(r->limit);
  // Without an incumbent there is no objective to measure a gap from, so only the limit bounds the
  // pool.
  if (z >= 1e75) return std::min(limit, 1e75);
  const double rg = h->pool_relative_gap, ag = h->pool_absolute_gap;
  double b;
  if (rg < 1e75 && ag < 1e75) b = z + std::min(ag, rg * std::fabs(z));
  else if (rg < 1e75) b = z + rg * std::fabs(z);
  else if (ag < 1e75) b = z + ag;
  else b = 1e75;
  // A small slack keeps solutions lying exactly on the bound. With z = 100, relative gap 0.1 and
  // absolute gap 5, the smaller allowance 5 gives 105, and the slack raises it to 105.0000000105.
  if (b < 1e75) b += std::fabs(b) > 1 ? std::fabs(b) * 1e-10 : 1e-10;
  return std::min(limit, b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

int mip_incumbent_create(Environment *env, vrnlp *lp, IncumbentHolder **out) {
  *out = nullptr;
  int st = 0;
  IncumbentHolder *h = new_holder(env, lp->data->ncols, &st);
  if (!h) return st;
  h->step_tolerance = std::max(1e-10, env->mip_params->epint);
  h->objective_constant = lp->data->objoffset;
  read_switches(env, h);

  // The strategy held by the MIP object, when there is one, takes precedence over the parameter.
  const MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  const int relaxation = mip ? mip->miqcp_strategy : env->mip_params->miqcpstrat;
  const bool qcp = lp_is_qcp(lp) != 0;
  // Outside these cases node_tolerance keeps the 0 from the zeroed allocation. That matters
  // because any nonzero value makes mip_cutoff_for_objective loosen the cutoff and skip its
  // rounding to the objective step.
  if ((qcp && relaxation != 2) || (env->mip_params->subalg == 4 && env->bar_params->barcrossalg == -1))
    h->node_tolerance = qcp ? env->bar_params->barqcpepcomp : env->bar_params->barepcomp;

  thr_rwlock_write(env, h->lock);
  // Objectives are handled as if minimising, so the lower cutoff of a maximisation is negated. The
  // next line widens the limit slightly so that a solution exactly at it is still accepted: cutup
  // 50 becomes 50.0000000051, and cutlo 20 becomes -19.9999999979.
  double v = lp->data->objsen > 0 ? env->mip_params->cutup : -env->mip_params->cutlo;
  if (v < 1e75) v = v + 1e-10 + std::fabs(v * 1e-10);
  v = std::min(1e75, v);
  mip_atomic_store(h->current->limit, v);
  mip_atomic_store(h->current->cutoff, v);
  thr_rwlock_unlock(h->lock);
  *out = h;
  return 0;
}

// The lock must not be held by anyone, as it is destroyed here. The problem and MIP object links
// are borrowed pointers and are not freed.
void mip_incumbent_free(Environment *env, IncumbentHolder **holder_p) {
  if (!holder_p || !*holder_p) return;
  IncumbentHolder *h = *holder_p;
  free_record(env, &h->current);
  if (h->lock) {
    thr_destroy_rwlock(h->lock);
    mem_free(env->allocator, &h->lock);
  }
  mem_free(env->allocator, holder_p);
}

// Builds a private copy under the master's read lock, so that record, history and settings come
// from one state of the master. The problem link, symmetry flag and MIP object link are not copied
// and stay zero until their setters are called.
int mip_incumbent_clone(Environment *env, IncumbentHolder *master, IncumbentHolder **out) {
  *out = nullptr;
  int st = 0;
  IncumbentHolder *h = new_holder(env, master->column_count, &st);
  if (!h) return st;
  thr_rwlock_read(env, master->lock);
  h->step_tolerance = master->step_tolerance;
  h->objective_step = master->objective_step;
  h->step_offset = master->step_offset;
  h->objective_constant = master->objective_constant;
  h->objective_difference = master->objective_difference;
  h->relative_objective_difference = master->relative_objective_difference;
  h->hold_switch = master->hold_switch;
  h->prune_by_incumbent = master->prune_by_incumbent;
  h->limit_only = master->limit_only;
  h->heuristic_pool_bound = master->heuristic_pool_bound;
  h->pool_relative_gap = master->pool_relative_gap;
  h->pool_absolute_gap = master->pool_absolute_gap;
  h->improvement_count = master->improvement_count;
  h->node_tolerance = master->node_tolerance;
  const IncumbentRecord *m = master->current;
  IncumbentRecord *r = h->current;
  // Cutoff and limit are copied even when the master has no incumbent. The limit has to be in
  // place before the record writer runs, because that caps the new cutoff by the limit already in
  // the record.
  r->cutoff = m->cutoff;
  r->limit = m->limit;
  if (m->objective < 1e75) {
    // The writer needs no lock on the new holder here, since no other thread can reach it yet. The
    // warm start is cloned because the record takes ownership of the one it is given.
    mip_incumbent_store_record(env, r, h->column_count, m->presolve_pass, m->found_at, m->node_number, m->objective,
                               m->cutoff, m->aux_counter, m->kind, m->has_values ? m->x : nullptr,
                               m->values_missing, m->column_status_count, m->column_status, m->row_status_count,
                               m->row_status, mip_clone_warmstart(env, m->warm_start));
  }
  thr_rwlock_write(env, h->lock);
  if (m->history_capacity > 0) {
    r->history = static_cast<IncumbentHistoryEntry *>(
        mem_calloc(env->allocator, m->history_capacity, sizeof(IncumbentHistoryEntry)));
    if (!r->history) st = VRNERR_NO_MEMORY;
    for (int i = 0; !st && i < m->history_capacity; ++i) {
      // The capacity grows one entry at a time, ahead of the allocation, so that after a failure
      // free_record visits exactly the entries reached. The zeroed array makes the failed entry's
      // x null.
      r->history_capacity = i + 1;
      r->history[i].objective = 1e75;
      r->history[i].x = static_cast<double *>(mem_alloc_array(env, std::max(h->column_count, 1), 8));
      if (!r->history[i].x) st = VRNERR_NO_MEMORY;
    }
    for (int i = 0; !st && i < m->history_count; ++i) {
      std::memcpy(r->history[i].x, m->history[i].x, sizeof(double) * static_cast<size_t>(h->column_count));
      r->history[i].objective = m->history[i].objective;
      // Marks entries inherited from the master, as distinct from those the copy finds itself.
      r->history[i].from_master = 1;
    }
    if (!st) r->history_count = m->history_count;
  }
  // The copy counts its own history changes from 0 and remembers which master version it has
  // already taken in.
  r->history_version = 0;
  r->master_version_seen = m->history_version;
  thr_rwlock_unlock(h->lock);
  thr_rwlock_unlock(master->lock);
  // Cleanup waits until both locks are released, because freeing the holder destroys its lock.
  if (st) {
    mip_incumbent_free(env, &h);
    return st;
  }
  *out = h;
  return 0;
}

// Overwrites the record in place. The caller must hold the holder's write lock or own the record
// alone. The record takes over warm_start and frees the one it had, so the argument must not be
// the pointer already stored there.
void mip_incumbent_store_record(Environment *env, IncumbentRecord *r, int column_count, int presolve_pass,
                                int64_t found_at, int64_t node_number, double objective, double cutoff,
                                int64_t aux_counter, int kind, const double *x, int values_missing,
                                int column_status_count, const int32_t *column_status, int row_status_count,
                                const int32_t *row_status, WarmStart *warm_start) {
  uint64_t work = 0;
  mip_atomic_store(r->objective, objective);
  // The cutoff can only be as loose as the user's limit: limit 50 with an incoming cutoff of 60
  // stores 50.
  mip_atomic_store(r->cutoff, std::min(mip_atomic_load(r->limit), cutoff));
  mip_atomic_store(r->presolve_pass, static_cast<int32_t>(presolve_pass));
  mip_atomic_store(r->found_at, found_at);
  mip_atomic_store(r->node_number, node_number);
  mip_atomic_store(r->aux_counter, aux_counter);
  mip_atomic_store(r->kind, static_cast<int32_t>(kind));
  int missing = values_missing;
  if (x) {
    // The caller may have written the values straight into the record's array, in which case there
    // is nothing to copy.
    if (x != r->x) std::memcpy(r->x, x, sizeof(double) * static_cast<size_t>(column_count));
    work += 2 * static_cast<uint64_t>(column_count);
    mip_atomic_store(r->has_values, 1);
  } else if (r->has_values) {
    // The x array still holds the values of an earlier incumbent, so they are flagged as not
    // belonging to the new objective. has_values stays set.
    missing = 1;
  }
  mip_atomic_store(r->values_missing, static_cast<int32_t>(missing));
  // A basis needs both lists. If either is absent both are dropped, so that the basis of the
  // previous incumbent is not paired with the new one. A failed copy loses only that list and its
  // work charge, not the incumbent.
  if (column_status_count > 0 && row_status_count > 0 && column_status && row_status) {
    if (copy_status(env, &r->column_status, &r->column_status_count, column_status_count, column_status))
      work += static_cast<uint64_t>(column_status_count);
    if (copy_status(env, &r->row_status, &r->row_status_count, row_status_count, row_status))
      work += static_cast<uint64_t>(row_status_count);
  } else {
    mem_free(env->allocator, &r->column_status);
    mem_free(env->allocator, &r->row_status);
    r->column_status_count = r->row_status_count = 0;
  }
  mip_free_warmstart(env, &r->warm_start);
  r->warm_start = warm_start;
  clk_charge(env_counter(env), work);
}

// This also replaces modes set through mip_incumbent_set_limit_only_mode and
// mip_incumbent_set_heuristic_pool_mode, so those setters must be called after it to last.
void mip_incumbent_refresh_params(Environment *env, IncumbentHolder *h) {
  thr_rwlock_write(env, h->lock);
  read_switches(env, h);
  thr_rwlock_unlock(h->lock);
}

// ---------------------------------------------------------------------------
// The cutoff rule and the queries

double mip_cutoff_for_objective(Environment *env, const IncumbentHolder *h, int keep_equal, double z) {
  if (z >= 1e75) return z;
  double c;
  if (keep_equal) {
    c = z + 1e-10 + std::fabs(z * 1e-10);
  } else {
    const double az = std::fabs(z);
    double d;
    // The absolute difference wins over the relative one when both are set. It may be negative,
    // which admits worse solutions: z = 100 with a difference of -5 gives a cutoff of 105.
    if (std::fabs(h->objective_difference) > 1e-10) {
      d = h->objective_difference;
    } else if (h->relative_objective_difference * az > 1e-10) {
      d = h->relative_objective_difference * az;
    } else {
      const MipParams *p = env->mip_params;
      // With no difference set, the improvement is tiny but still scales with z. For z = 100,
      // epgap 1e-4 and epagap 1e-6, both inner minima are 1e-8, so c becomes 99.99999999.
      d = std::max(std::fabs(1e-50 * z),
                   std::max(std::min(1e-10 * az, p->epgap * az), std::min(1e-10 * az, p->epagap)));
    }
    c = z - d;
  }
  // Node objectives are only accurate to this tolerance, so a strict cutoff is loosened in
  // proportion to its size, and the function returns before the step rounding.
  if (h->node_tolerance != 0) {
    if (!keep_equal) c += 2 * h->node_tolerance * (std::fabs(c) + 1);
    return c;
  }
  const double s = h->objective_step;
  if (s > 1e-10) {
    const double base = h->step_offset + h->objective_constant;
    // Objectives lie on a grid of step s from base, so the cutoff can drop to just above the next
    // better grid point. With c = 99.99999999, s = 1, base 0 and step_tolerance 1e-5, k is 100 and
    // u is 99.00001. Subtracting 1e-13 keeps rounding noise from lifting k by one.
    const double k = std::ceil((c - base) / s - 1e-13);
    const double u = base + s * (k - 1) + std::max(1e-6, std::min(1.0, s) * h->step_tolerance);
    return std::min(u, c);
  }
  return c;
}

// With pruning by incumbent switched off, only the user's limit cuts nodes, so solutions worse
// than the incumbent can still be found.
double mip_get_cutoff(Environment *env, IncumbentHolder *h) {
  thr_rwlock_read(env, h->lock);
  double v = h->prune_by_incumbent ? h->current->cutoff : h->current->limit;
  thr_rwlock_unlock(h->lock);
  return v;
}

double mip_incumbent_cutoff_unlocked(const IncumbentHolder *h) {
  return h->prune_by_incumbent ? mip_atomic_load(h->current->cutoff) : mip_atomic_load(h->current->limit);
}

// The limit-only mode overrides the pruning switch. The record handed out is the live one, not a
// copy, so its fields may change while the caller looks at them.
double mip_incumbent_lp_cutoff(const IncumbentHolder *h, IncumbentRecord **record) {
  if (record) *record = h->current;
  return h->limit_only ? mip_atomic_load(h->current->limit) : mip_incumbent_cutoff_unlocked(h);
}

IncumbentRecord *mip_incumbent_record(const IncumbentHolder *h, double *cutoff) {
  if (cutoff) *cutoff = mip_atomic_load(h->current->cutoff);
  return h->current;
}

double mip_incumbent_pruning_objective(const IncumbentHolder *h) {
  // Returning 1e75 when pruning is off makes comparisons against the incumbent objective prune
  // nothing.
  return h->prune_by_incumbent ? mip_atomic_load(h->current->objective) : 1e75;
}

double mip_incumbent_pruning_bound(const IncumbentHolder *h) { return pool_gap_bound(h); }

// Neither the pruning switch nor the limit-only mode is consulted: heuristics get the pool bound
// or the plain incumbent cutoff.
double mip_incumbent_heuristic_cutoff(const IncumbentHolder *h, IncumbentRecord **record) {
  if (record) *record = h->current;
  return h->heuristic_pool_bound ? pool_gap_bound(h) : mip_atomic_load(h->current->cutoff);
}

double mip_incumbent_limit(const IncumbentHolder *h) { return mip_atomic_load(h->current->limit); }

// Despite the name, the result is 1 while the gap is open and 0 once it is closed. With z = 100,
// bound = 99.995 and epgap 1e-4, delta 0.005 is below 0.01, so the result is 0 and the threshold
// 0.01.
int mip_incumbent_gap_closed(Environment *env, const IncumbentHolder *h, double bound, double *threshold) {
  const MipParams *p = env->mip_params;
  const IncumbentRecord *r = h->current;
  const double z = mip_atomic_load(r->objective);
  const double delta = std::fabs(z - bound), m = std::fabs(z) + 1e-10;
  double t = bound;
  int open = 1;
  // The factor just above 1 lets a positive gap exactly equal to the tolerance pass the strict
  // comparison.
  if (delta < p->epagap * 1.0000000000001) {
    open = 0;
  } else if (delta < p->epgap * m) {
    open = 0;
    // The polishing tolerances further down count only when a solution with values or a history
    // entry exists; without one the gap simply stays open.
    t = p->epgap * m;
  } else if (!mip_atomic_load(r->has_values) && r->history_count < 1) {
    t = p->epgap * m;
  } else if (delta < p->polishafterepagap * 1.0000000000001) {
    open = 0;
    t = p->polishafterepagap * 1.0000000000001;
  } else {
    t = p->polishafterepgap * m;
    open = delta < t ? 0 : 1;
  }
  if (threshold) *threshold = t;
  return open;
}

// ---------------------------------------------------------------------------
// Accessors without lock

double mip_incumbent_objective(const IncumbentHolder *h) { return mip_atomic_load(h->current->objective); }
double mip_incumbent_slot_objective(const IncumbentHolder *h, int) { return mip_incumbent_objective(h); }

int mip_incumbent_exists(const IncumbentHolder *h, IncumbentRecord **record) {
  if (record) *record = h->current;
  // Existence hangs on found_at alone, so an incumbent known only by its objective, without
  // values, counts too.
  return mip_atomic_load(h->current->found_at) >= 0;
}

int mip_problem_has_incumbent(const vrnlp *lp) {
  if (!lp || !lp->mip || !lp->mip->mip_object || !lp->mip->mip_object->incumbent) return 0;
  return mip_incumbent_exists(lp->mip->mip_object->incumbent, nullptr);
}

// A null holder or record reads as no values, whereas mip_incumbent_values_missing dereferences
// both.
int mip_incumbent_has_values(const IncumbentHolder *h) {
  return h && h->current && mip_atomic_load(h->current->has_values);
}

int mip_incumbent_values_missing(const IncumbentHolder *h, IncumbentRecord **record) {
  if (record) *record = h->current;
  return mip_atomic_load(h->current->values_missing);
}

int mip_incumbent_or_history_exists(const IncumbentHolder *h) {
  return mip_atomic_load(h->current->has_values) || mip_atomic_load(h->current->history_count) > 0;
}

int mip_incumbent_kind_flag(const IncumbentHolder *h, IncumbentRecord **record) {
  if (record) *record = h->current;
  return mip_atomic_load(h->current->kind);
}

int mip_incumbent_presolve_pass(const IncumbentHolder *h) { return mip_atomic_load(h->current->presolve_pass); }
int64_t mip_incumbent_found_at(const IncumbentHolder *h) { return mip_atomic_load(h->current->found_at); }

int64_t mip_incumbent_node(const IncumbentHolder *h, IncumbentRecord **record) {
  if (record) *record = h->current;
  return mip_atomic_load(h->current->node_number);
}

int64_t mip_incumbent_aux_counter(const IncumbentHolder *h) { return mip_atomic_load(h->current->aux_counter); }
int64_t mip_incumbent_update_count(const IncumbentHolder *h) { return mip_atomic_load(h->improvement_count); }
// Sets the count outright and does not add to it.
void mip_set_incumbent_update_count(IncumbentHolder *h, int64_t count) { mip_atomic_store(h->improvement_count, count); }
void mip_reset_incumbent_update_count(IncumbentHolder *h) { mip_atomic_store(h->improvement_count, int64_t{0}); }
int mip_incumbent_history_count(const IncumbentHolder *h) { return mip_atomic_load(h->current->history_count); }
int mip_incumbent_history_capacity(const IncumbentHolder *h) { return h->current->history_capacity; }
int mip_incumbent_prune_flag(const IncumbentHolder *h) { return h->prune_by_incumbent; }
void mip_incumbent_set_limit_only_mode(IncumbentHolder *h, int mode) { h->limit_only = mode; }
void mip_incumbent_set_heuristic_pool_mode(IncumbentHolder *h, int mode) { h->heuristic_pool_bound = mode; }
double mip_incumbent_pool_relgap(const IncumbentHolder *h) { return h->pool_relative_gap; }
double mip_incumbent_pool_absgap(const IncumbentHolder *h) { return h->pool_absolute_gap; }

// A step of 1e-10 or less turns the grid rounding in mip_cutoff_for_objective off. The offset is
// added to the objective constant to form the grid's origin.
void mip_incumbent_set_objective_step(IncumbentHolder *h, double step, double offset) {
  h->objective_step = step;
  h->step_offset = offset;
}

void mip_incumbent_get_objective_step(const IncumbentHolder *h, double *step, double *offset) {
  if (step) *step = h->objective_step;
  if (offset) *offset = h->step_offset;
}

void mip_incumbent_set_node_tolerance(IncumbentHolder *h, double tolerance) { h->node_tolerance = tolerance; }

void mip_incumbent_set_problem_link(IncumbentHolder *h, vrnlp *lp, int skip_symmetry) {
  h->problem_link = lp;
  h->skip_symmetry = skip_symmetry;
}

void mip_incumbent_set_mip_object(IncumbentHolder *h, MipObject *mip) { h->mip_link = mip; }
int mip_incumbent_column_count(const IncumbentHolder *h) { return h->column_count; }
double mip_incumbent_step_tolerance(const IncumbentHolder *h) { return h->step_tolerance; }
int mip_incumbent_slot_count(const IncumbentHolder *) { return 1; }
// Brackets calls to mip_read_incumbent_unlocked, so that several reads see the same incumbent.
// Each call must be paired with mip_incumbent_unlock.
void mip_incumbent_read_lock(Environment *env, IncumbentHolder *h) { thr_rwlock_read(env, h->lock); }
void mip_incumbent_unlock(IncumbentHolder *h) { thr_rwlock_unlock(h->lock); }

// The predicates of the problem's solution readers: a MIP solution exists (the
// problem a fixed problem was fixed from, or the problem itself, has a MIP
// object and a solution status), and its holder holds an incumbent.
int mip_has_mip_solution(const vrnlp *lp) {
  vrnlp *r = const_cast<vrnlp *>(lp);
  if (!lp_resolve_fixed(const_cast<vrnlp *>(lp), &r) || !r) return 0;
  return lp_is_valid(r) && r->mip && r->mip->mip_object && r->solnstat != 0 ? 1 : 0;
}


int mip_has_incumbent(const vrnlp *lp, int, IncumbentHolder **holder) {
  // Cleared first, so the caller sees a null holder whenever the result is 0.
  if (holder) *holder = nullptr;
  vrnlp *r = const_cast<vrnlp *>(lp);
  if (!lp_resolve_fixed(const_cast<vrnlp *>(lp), &r) || !r || !mip_has_mip_solution(r) ||
      !mip_problem_has_incumbent(r))
    return 0;
  if (holder) *holder = r->mip->mip_object->incumbent;
  return 1;
}

// The problem's solution readers and the solution files reach the predicates
// through the problem's table of MIP services (problem/model/services.h).
namespace {
// The constant exists for the side effect of its initialiser, which fills the service table during
// static initialisation. Nothing reads it, hence the attribute.
[[maybe_unused]] const bool kIncumbentServicesInstalled = [] {
  mip_data_services.has_mip_solution = mip_has_mip_solution;
  mip_data_services.has_incumbent = mip_has_incumbent;
  mip_data_services.incumbent_has_values = mip_incumbent_has_values;
  return true;
}();
}  // namespace

// ---------------------------------------------------------------------------
// Readers and basis edits

namespace {

// A list into the caller's array: min(count, capacity) entries; the count,
// or the negative shortfall with 1207.
int read_list(const int32_t *list, int count, int *capacity, int *out, uint64_t *work) {
  // A null capacity means the caller does not want this list, which is no error.
  if (!capacity) return 0;
  const int k = std::min(count, std::max(*capacity, 0));
  if (out && list && k > 0) std::memcpy(out, list, static_cast<size_t>(k) * sizeof(int));
  *work += 2u * static_cast<uint64_t>(std::max(k, 0));
  // With 10 entries and a capacity of 4, four entries are copied, the capacity becomes -6 and the
  // shortfall status is returned. A capacity that suffices is replaced by the actual count.
  if (count <= *capacity) {
    *capacity = count;
    return 0;
  }
  *capacity -= count;
  return VRNERR_NEGATIVE_SURPLUS;
}

// The values of the record, else of history entry 0, else null.
const double *record_or_last(const IncumbentRecord *r) {
  if (r->has_values) return r->x;
  return r->history_count > 0 ? r->history[0].x : nullptr;
}

}  // namespace

// The caller must hold the lock. Missing values do not stop the read: objective and statuses are
// still delivered, and the missing-values status then takes precedence over a short column list,
// and that over a short row list.
int mip_read_incumbent_unlocked(IncumbentHolder *h, double *objective, double *x, int *column_capacity,
                                int *column_status, int *row_capacity, int *row_status, WorkCounter *counter) {
  const IncumbentRecord *r = h->current;
  uint64_t work = 0;
  int st = 0;
  if (objective) *objective = r->objective;
  if (x) {
    if (!r->has_values) {
      st = VRNERR_NO_INT_X;
    } else {
      std::memcpy(x, r->x, sizeof(double) * static_cast<size_t>(h->column_count));
      work += 2u * static_cast<uint64_t>(h->column_count);
    }
  }
  const int cs = read_list(r->column_status, r->column_status_count, column_capacity, column_status, &work);
  const int rs = read_list(r->row_status, r->row_status_count, row_capacity, row_status, &work);
  if (!st) st = cs ? cs : rs;
  clk_charge(counter, work);
  return st;
}

int mip_read_incumbent(Environment *env, IncumbentHolder *h, double *objective, double *x, int *column_capacity,
                       int *column_status, int *row_capacity, int *row_status) {
  thr_rwlock_read(env, h->lock);
  const int st = mip_read_incumbent_unlocked(h, objective, x, column_capacity, column_status, row_capacity,
                                             row_status, env_counter(env));
  thr_rwlock_unlock(h->lock);
  return st;
}

int mip_read_incumbent_x(Environment *env, IncumbentHolder *h, double *x) {
  return mip_read_incumbent(env, h, nullptr, x, nullptr, nullptr, nullptr, nullptr);
}

// Both ends are included and out[0] receives column first. The range is not checked against the
// column count, so the caller must keep it inside. An empty range succeeds without writing,
// provided the record has values.
int mip_read_incumbent_x_range(Environment *env, IncumbentHolder *h, double *out, int first, int last) {
  thr_rwlock_read(env, h->lock);
  const IncumbentRecord *r = h->current;
  int st = 0;
  if (!r->has_values) {
    st = VRNERR_NO_INT_X;
  } else if (last >= first) {
    std::memcpy(out, r->x + first, sizeof(double) * static_cast<size_t>(last - first + 1));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(last - first + 1));
  }
  thr_rwlock_unlock(h->lock);
  return st;
}

int mip_read_incumbent_or_last_x(Environment *env, IncumbentHolder *h, double *out) {
  thr_rwlock_read(env, h->lock);
  const double *v = record_or_last(h->current);
  if (v) {
    std::memcpy(out, v, sizeof(double) * static_cast<size_t>(h->column_count));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(h->column_count));
  }
  thr_rwlock_unlock(h->lock);
  // After the unlock v serves only as a null test, since the array behind it may be rewritten by
  // then.
  return v ? 0 : VRNERR_NO_INT_X;
}

// Returns 0.0 when there is no solution, which a caller cannot tell from a true zero. The index j
// is not checked.
double mip_incumbent_value_of(Environment *env, IncumbentHolder *h, int j) {
  thr_rwlock_read(env, h->lock);
  const double *v = record_or_last(h->current);
  const double value = v ? v[j] : 0.0;
  thr_rwlock_unlock(h->lock);
  return value;
}

double mip_incumbent_max_int_violation(Environment *env, IncumbentHolder *h, const char *ctype, double tolerance) {
  constexpr double kEps = 4.440892098500626e-16;   // 2^-51
  const double m = std::max(kEps, tolerance);
  thr_rwlock_read(env, h->lock);
  const IncumbentRecord *r = h->current;
  double worst = 0;
  if (r->has_values) {
    for (int j = 0; j < h->column_count; ++j) {
      if (ctype[j] != 'I' && ctype[j] != 'B') continue;
      const double v = r->x[j];
      // Adding m before the floor makes values just below an integer round up: with m = 1e-5,
      // 2.999999 gives f = -1e-6 and is skipped, while 2.7 gives 0.7 and is folded to 0.3 below.
      double f = v - std::floor(v + m);
      // The second test grows with the value, so that the coarse spacing of large doubles is not
      // taken for a violation: near 1e12 fractions up to about 4.4e-4 are ignored.
      if (!(f > m && f > (std::fabs(v) + 1) * kEps)) continue;
      if (f > 0.5) f = 1 - f;
      worst = std::max(worst, f);
    }
  }
  thr_rwlock_unlock(h->lock);
  return worst;
}

// Keeps the stored basis in step with deleted rows and columns. Ranges include both ends, and the
// solution values and column count are left as they are.
void mip_incumbent_delete_basis_ranges(Environment *env, IncumbentHolder *h, int first_row, int last_row,
                                       int first_column, int last_column) {
  thr_rwlock_write(env, h->lock);
  IncumbentRecord *r = h->current;
  if (r->found_at >= 0) {
    // The last index is clipped to the list. An empty list gives -1, which makes the cut below
    // return at once.
    const int lc = std::min(r->column_status_count - 1, last_column);
    const int lr = std::min(r->row_status_count - 1, last_row);
    if (r->warm_start)
      mip_warmstart_delete_ranges(r->warm_start, first_row, last_row, first_column, last_column, env_counter(env));
    // A range that starts past its list removes nothing (its length would be
    // negative).
    auto cut = [](int32_t *list, int32_t *count, int first, int last) {
      if (!list || last < 0 || first > last) return;
      first = std::max(first, 0);
      // The tail slides down over the gap, and the regions may overlap, hence memmove. Cutting 1
      // to 2 from six entries moves three from index 3 to index 1 and leaves four. The old count
      // is needed here, so it is reduced afterwards.
      std::memmove(list + first, list + last + 1, sizeof(int32_t) * static_cast<size_t>(*count - last - 1));
      *count -= last - first + 1;
    };
    cut(r->row_status, &r->row_status_count, first_row, lr);
    cut(r->column_status, &r->column_status_count, first_column, lc);
  }
  thr_rwlock_unlock(h->lock);
}
