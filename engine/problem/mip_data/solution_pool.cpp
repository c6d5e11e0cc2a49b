// solution_pool: the solution pool record: duplicate detection, deletion, resizing,
// the diversity rule and the accessors.
#include "problem/mip_data/solution_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/mip_data/sos_sets.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"
#include "problem/model/services.h"

namespace {

// Upper limit on the slots a new pool starts with. mip_pool_resize uses it again for inexact
// resizes, so a large capacity parameter does not by itself cost a large slot array.
constexpr int kInitialSlots = 1000;

const double *vector_of(const void *key) { return *static_cast<const double *const *>(key); }

// Shared by the hash and the equality test, so that both class a 'Z' entry as zero by the same
// limit; the floor of 1e-10 applies when the integrality tolerance is 0.
double zero_tolerance(const SolutionPool *p) { return std::max(p->integrality_tolerance, 1e-10); }

// Distance of a vector to the centroid over the non-continuous columns; the
// generator must stand at the pool's state.
double centroid_distance(Environment *env, const SolutionPool *p, const double *x) {
  // The sum stays squared, since callers only rank these figures. Only 'B' columns are measured:
  // each other non-continuous column adds the square of a random draw scaled by 0.25, so the
  // figure for one vector can differ between calls and depends on the order of the calls.
  double d2 = 0;
  // k indexes the centroid, which has entries for non-continuous columns only, so it advances for
  // each of them, measured or drawn. With types C B I B the second 'B' reads centroid[2].
  int k = 0;
  for (int j = 0; j < p->column_count; ++j) {
    const char t = p->types[j];
    if (t == 'C') continue;
    const double d = t == 'B' ? x[j] - p->centroid[k] : 0.25 * util_random_double(env);
    d2 += d * d;
    ++k;
  }
  return d2;
}

// Runs f with the environment generator at the pool's state, saving the state back.
template <typename F>
void with_pool_random(Environment *env, SolutionPool *p, F f) {
  // The environment's own state is put back after f, so draws made for the pool do not shift the
  // random sequence seen elsewhere, and the pool's next use continues where this one stopped.
  const uint64_t saved = util_get_random_state(env);
  util_set_random_state(env, static_cast<uint64_t>(p->random_state));
  f();
  p->random_state = static_cast<int64_t>(util_get_random_state(env));
  util_set_random_state(env, saved);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

int mip_pool_build_types(Environment *env, const vrnlp *lp, char **types, int *noncontinuous) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  char *t = static_cast<char *>(mem_alloc_array(env, std::max(n, 1), 1));
  if (!t) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int j = 0; j < n; ++j) {
    const char c = d->ctype ? d->ctype[j] : 'C';
    t[j] = c == 'S' ? 'Z' : c;
    k += c != 'C';
  }
  uint64_t units = 2 * static_cast<uint64_t>(n);
  if (d->sos && d->sos->count > 0) {
    const SosSetStore *s = d->sos;
    const int64_t total = s->begins[s->count];
    for (int64_t q = 0; q < total; ++q) {
      const int j = s->members[q];
      // The test on 'C' also keeps the count right for a column in several sets: the first visit
      // makes it 'Z', so later visits pass it by.
      if (j >= 0 && j < n && t[j] == 'C') {
        t[j] = 'Z';
        ++k;
      }
    }
    units += 2 * static_cast<uint64_t>(total);
  }
  clk_charge(env_counter(env), units);
  *types = t;
  *noncontinuous = k;
  return 0;
}

// *types is consumed whatever the outcome: the pool holds it, the cleanup frees it with the pool,
// or the last branch frees it when the record cannot be allocated.
SolutionPool *mip_pool_alloc(Environment *env, int kind, int column_count, char **types, int noncontinuous,
                             int objective_sense, int *status) {
  const MipParams *mp = env->mip_params;
  auto *p = static_cast<SolutionPool *>(mem_calloc(env->allocator, 1, sizeof(SolutionPool)));
  int st = p ? 0 : VRNERR_NO_MEMORY;
  if (p) {
    p->kind = kind;
    p->column_count = column_count;
    p->noncontinuous_count = noncontinuous;
    p->types = *types;
    *types = nullptr;
    p->objective_sense = objective_sense;
    p->integrality_tolerance = mp->epint;
    p->absolute_tolerance = mp->epagap;
    p->relative_tolerance = mp->epgap;
    p->replacement_rule = mp->solnpoolreplace;
    p->best_internal_objective = 1e75;
    p->slot_capacity = std::min(mp->solnpoolcapacity, kInitialSlots);
    p->slots = static_cast<double **>(mem_calloc(env->allocator, std::max(p->slot_capacity, 1), sizeof(double *)));
    if (!p->slots) st = VRNERR_NO_MEMORY;
    if (!st) {
      // The table's user word is the pool itself, so the callbacks read the types and tolerances
      // current at each call; changing them later changes what counts as a duplicate.
      p->hash_index = util_create_hash_table(env->allocator, p, mip_pool_hash_solution, mip_pool_same_solution,
                                             std::max(p->slot_capacity, 1), 0, &st);
    }
    if (!st && kind == 1) {
      p->names = util_create_name_set(env->allocator, std::max(p->slot_capacity, 1),
                                      10 * static_cast<int64_t>(std::max(p->slot_capacity, 1)), 'p', 0, &st);
    }
    if (!st) st = thr_init_rwlock(env, &p->lock);
    if (st) {
      util_free_hash_table(env->allocator, &p->hash_index);
      util_free_name_set(env->allocator, &p->names);
      mem_free(env->allocator, &p->slots);
      mem_free(env->allocator, &p->types);
      mem_free(env->allocator, &p);
    }
  } else {
    mem_free(env->allocator, types);
  }
  *status = st;
  return p;
}

void mip_pool_free(Environment *env, SolutionPool **pool_p) {
  if (!pool_p || !*pool_p) return;
  SolutionPool *p = *pool_p;
  thr_destroy_rwlock(&p->lock);
  util_free_hash_table(env->allocator, &p->hash_index);
  for (int i = 0; i < p->count; ++i) mem_free(env->allocator, &p->slots[i]);
  clk_charge(env_counter(env), static_cast<uint64_t>(p->count));
  mem_free(env->allocator, &p->centroid);
  mem_free(env->allocator, &p->slots);
  mem_free(env->allocator, &p->types);
  util_free_name_set(env->allocator, &p->names);
  mem_free(env->allocator, pool_p);
}

// The hash mixes exactly what the equality test compares: the rounded values
// of the integer columns and, of a 'Z' column, only whether it is zero.  Mixing
// a 'Z' column's value would let two equal solutions land in different
// buckets, and the duplicate would go unnoticed.
int32_t mip_pool_hash_solution(void *pool, const void *key, int32_t buckets, const void *) {
  const auto *p = static_cast<const SolutionPool *>(pool);
  const double *x = vector_of(key);
  const double t = zero_tolerance(p);
  uint32_t h = 0;
  for (int j = 0; j < p->column_count; ++j) {
    const char c = p->types[j];
    if (c == 'C') continue;
    uint32_t v;
    // For the other letters, the 0.4 shift before truncation puts values near one integer
    // together: 0.99999 and 1.00001 become 1.39999 and 1.40001, and both give 1. Taking the
    // magnitude merges some values, such as -2 and 1, which costs a collision, not a missed
    // duplicate.
    if (c == 'Z') v = std::fabs(x[j]) > t ? 1u : 0u;
    else v = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::fabs(x[j] + 0.4))));
    h = 31u * h + v;
  }
  return static_cast<int32_t>(h % static_cast<uint32_t>(buckets));
}

// Continuous columns are ignored, so solutions that differ only there, with close objectives,
// count as the same. The objective is compared here but not hashed, which only adds collisions.
int mip_pool_same_solution(void *pool, const void *key1, const void *key2) {
  const auto *p = static_cast<const SolutionPool *>(pool);
  const double *x = vector_of(key1), *y = vector_of(key2);
  const double t = zero_tolerance(p);
  const int n = p->column_count;
  for (int j = 0; j < n; ++j) {
    const char c = p->types[j];
    if (c == 'C') continue;
    if (c == 'Z') {
      const bool xz = std::fabs(x[j]) <= t, yz = std::fabs(y[j]) <= t;
      if (xz != yz) return 0;
      continue;
    }
    // The tolerance grows with the value. With an integrality tolerance of 1e-5, a value of 1 may
    // differ by 2e-5, while at 1000000 the scaled part of about 1e-4 takes over and allows about
    // 2e-4.
    const double tol = 2.0 * std::max(1e-10 * (std::fabs(x[j]) + 1.0), p->integrality_tolerance);
    if (std::fabs(x[j] - y[j]) > tol) return 0;
  }
  // The objective lies right behind the column values. The smaller limit decides: with relative
  // tolerance 1e-4, absolute tolerance 1e-6 and a = 99, the limits are about 0.01 and 1e-6, so
  // 1e-6 applies. The added 1e-10 absorbs rounding noise when a tolerance is 0.
  const double a = x[n], b = y[n];
  return std::fabs(a - b) <=
         std::min((p->relative_tolerance + 1e-10) * (std::fabs(a) + 1.0), p->absolute_tolerance + 1e-10);
}

// ---------------------------------------------------------------------------
// Changes

void mip_pool_delete_range(Environment *env, SolutionPool *p, const PoolFilterSet *filters, int first, int last,
                           int charge_filters) {
  if (!p) return;
  // The range is inclusive and is cut to the stored slots, so an empty pool or a range wholly
  // outside it changes nothing.
  last = std::min(last, p->count - 1);
  first = std::max(first, 0);
  if (first > last) return;
  const int removed = last - first + 1;
  for (int i = first; i <= last; ++i) {
    // The index entry goes while the vector still exists, because the index hashes and compares
    // through the vectors.
    util_remove_hash(p->hash_index, i);
    mem_free(env->allocator, &p->slots[i]);
  }
  // Later slots close the gap in ascending order, which keeps their relative order, and the index
  // follows each move. With 5 solutions and range 1 .. 2, slots 3 and 4 move to 1 and 2 and the
  // count becomes 3.
  for (int i = last + 1; i < p->count; ++i) {
    p->slots[i - removed] = p->slots[i];
    p->slots[i] = nullptr;
    util_move_hash(env->allocator, p->hash_index, i, i - removed);
  }
  if (p->names) util_delete_name_range(env->allocator, p->names, first, last);
  const int shifted = p->count - 1 - last;
  p->count -= removed;
  for (int i = p->count; i < p->count + removed; ++i) p->slots[i] = nullptr;
  // Slot 0 was deleted, so whatever sits there now is not the incumbent put in front.
  if (first <= 0) p->front_incumbent = 0;
  uint64_t units = 2 * static_cast<uint64_t>(removed + shifted);
  if (charge_filters) units += static_cast<uint64_t>(mip_pool_filters_count(filters));
  clk_charge(env_counter(env), units);
}

void mip_pool_delete_range_locked(Environment *env, SolutionPool *p, const PoolFilterSet *filters, int first,
                                  int last, int charge_filters) {
  if (!p) return;
  mip_pool_write_lock(env, p);
  mip_pool_delete_range(env, p, filters, first, last, charge_filters);
  mip_pool_unlock(env, p);
}

int mip_pool_compute_centroid(Environment *env, SolutionPool *p) {
  // An existing centroid is reused as it stands; to have it computed afresh it must be freed
  // first, as mip_pool_clear and mip_pool_adapt_to_columns do.
  if (p->centroid) return 0;
  const int k = p->noncontinuous_count;
  p->centroid = static_cast<double *>(mem_calloc(env->allocator, std::max(k, 1), sizeof(double)));
  if (!p->centroid) return VRNERR_NO_MEMORY;
  for (int s = 0; s < p->count; ++s) {
    const double *x = p->slots[s];
    int q = 0;
    for (int j = 0; j < p->column_count; ++j)
      if (p->types[j] != 'C') p->centroid[q++] += x[j];
  }
  if (p->count > 0)
    for (int q = 0; q < k; ++q) p->centroid[q] /= p->count;
  clk_charge(env_counter(env), static_cast<uint64_t>(k) + static_cast<uint64_t>(p->count) +
                                   2 * static_cast<uint64_t>(p->column_count) * static_cast<uint64_t>(p->count));
  return 0;
}

int mip_pool_least_diverse(Environment *env, SolutionPool *p, const double *x, int front) {
  // Fewer than two solutions leave nothing to rank, so slot 0 is the answer with front set and x
  // is dropped otherwise. A centroid that cannot be allocated is answered the same way.
  if (p->count < 2) return front ? 0 : -1;
  if (!p->centroid && mip_pool_compute_centroid(env, p)) return front ? 0 : -1;
  int answer = -1;
  with_pool_random(env, p, [&]() {
    // With front set, x must not lose, so the start value lets a stored slot win. Otherwise x
    // competes with its own distance, and -1 remains when every stored solution lies farther from
    // the centroid.
    double best = front ? 1e75 : centroid_distance(env, p, x);
    // Walking down with <= gives ties to the lowest slot, and a tie with x costs the stored
    // solution its place. The random draws follow this order, so changing it can change the slot
    // picked.
    for (int s = p->count - 1; s >= 0; --s) {
      const double d = centroid_distance(env, p, p->slots[s]);
      if (d <= best) {
        best = d;
        answer = s;
      }
    }
  });
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(p->column_count) + static_cast<uint64_t>(p->count) +
                                   2 * static_cast<uint64_t>(p->column_count) * static_cast<uint64_t>(p->count));
  return answer;
}

int mip_pool_resize(Environment *env, SolutionPool *p, const PoolFilterSet *filters, int capacity, int exact) {
  if (!p || capacity == -1 || capacity == p->slot_capacity) return 0;
  if (capacity < p->count) {
    // Under any other rule the slots past the new capacity go: with 8 solutions and capacity 5,
    // slots 5 .. 7.
    if (p->replacement_rule != 1 && p->replacement_rule != 2) {
      const int gone = p->count - capacity;
      mip_pool_delete_range(env, p, filters, capacity, p->count - 1, 0);
      p->replaced_count += gone;
    } else {
      const int n = p->count;
      // Rules 1 and 2 rank every solution before the first deletion, so a failed allocation
      // returns with the solutions untouched.
      auto *key = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
      auto *order = static_cast<int *>(mem_alloc_array(env, n, sizeof(int)));
      auto *position = static_cast<int *>(mem_alloc_array(env, n, sizeof(int)));
      int st = key && order && position ? 0 : VRNERR_NO_MEMORY;
      if (!st && p->replacement_rule == 2) st = mip_pool_compute_centroid(env, p);
      if (!st) {
        if (p->replacement_rule == 1) {
          // The sense makes the smaller key the better one in both directions: when maximising,
          // objectives 10 and 7 give -10 and -7, so 10 ranks first.
          for (int s = 0; s < n; ++s) key[s] = p->objective_sense * p->slots[s][p->column_count];
        } else {
          with_pool_random(env, p, [&]() {
            // Negated, so that the solutions farthest from the centroid get the smallest keys and
            // are kept.
            for (int s = 0; s < n; ++s) key[s] = -centroid_distance(env, p, p->slots[s]);
          });
        }
        for (int s = 0; s < n; ++s) order[s] = s;
        util_sort_index_by_double(n, key, order, env_counter(env));
        // Inverts the order into a rank per slot: order 2, 0, 1 gives slots 0, 1, 2 the ranks 1,
        // 2, 0, so capacity 2 drops slot 1.
        for (int r = 0; r < n; ++r) position[order[r]] = r;
        // Descending, because a deletion renumbers only the slots above it, and those are already
        // dealt with; otherwise position would no longer match the slots.
        for (int s = n - 1; s >= 0; --s) {
          if (position[s] < capacity) continue;
          mip_pool_delete_range(env, p, filters, s, s, 0);
          ++p->replaced_count;
        }
      }
      mem_free(env->allocator, &key);
      mem_free(env->allocator, &order);
      mem_free(env->allocator, &position);
      if (st) return st;
    }
  }
  int c = capacity;
  // An inexact resize follows current use: capacity 100000 gives 1000 slots at 300 solutions and
  // 1400 at 700, so slot_capacity can stay below the capacity asked for.
  if (!exact) c = std::min(c, std::max(kInitialSlots, 2 * p->count));
  c = std::max(c, p->count);
  if (c == p->slot_capacity) return 0;
  const size_t bytes = sizeof(double *) * static_cast<size_t>(std::max(c, 1));
  // The result goes into a local first, so a failed allocation leaves the pool with its old slots.
  auto *slots = static_cast<double **>(p->slots ? mem_realloc(env->allocator, p->slots, bytes)
                                               : mem_alloc(env->allocator, bytes));
  if (!slots) return VRNERR_NO_MEMORY;
  p->slots = slots;
  for (int i = p->count; i < c; ++i) p->slots[i] = nullptr;
  p->slot_capacity = c;
  // The index is emptied and filled again for its new size, each vector entered under its current
  // slot.
  util_truncate_hash(p->hash_index, 0);
  int st = util_reserve_hash(env->allocator, p->hash_index, std::max(c, 1) - 1);
  for (int s = p->count - 1; !st && s >= 0; --s) st = util_insert_hash(env->allocator, p->hash_index, p->slots[s], s);
  if (!st && p->names) st = util_reserve_names(env->allocator, p->names, c, 10 * static_cast<int64_t>(c));
  return st;
}

int mip_pool_resize_locked(Environment *env, SolutionPool *p, const PoolFilterSet *filters, int capacity,
                           int exact) {
  if (!p) return 0;
  mip_pool_write_lock(env, p);
  int st = mip_pool_resize(env, p, filters, capacity, exact);
  mip_pool_unlock(env, p);
  return st;
}

int mip_pool_apply_parameters(SolutionPool *p, PoolFilterSet *filters, Environment *env) {
  if (!p) return 0;
  const MipParams *mp = env->mip_params;
  // The rule is stored before the resize, because a shrinking resize chooses what to delete by it.
  p->replacement_rule = mp->solnpoolreplace;
  p->integrality_tolerance = mp->epint;
  mip_pool_filters_set_integrality_tolerance(filters, mp->epint);
  p->relative_tolerance = mp->epgap;
  p->absolute_tolerance = mp->epagap;
  int st = mip_pool_resize_locked(env, p, filters, mp->solnpoolcapacity, 0);
  // The random sequence restarts only when the resize succeeds; an unchanged capacity counts as
  // success and restarts it too.
  if (!st) p->random_seed = p->random_state = 0;
  return st;
}

// ---------------------------------------------------------------------------
// Locks and accessors

void mip_pool_read_lock(Environment *env, SolutionPool *p) {
  if (p) thr_rwlock_read(env, &p->lock);
}
void mip_pool_write_lock(Environment *env, SolutionPool *p) {
  if (p) thr_rwlock_write(env, &p->lock);
}
void mip_pool_unlock(Environment *, SolutionPool *p) {
  if (p) thr_rwlock_unlock(&p->lock);
}

int mip_pool_num_solutions(const SolutionPool *p) { return p ? p->count : 0; }
int mip_pool_num_replaced(const SolutionPool *p) { return p ? p->replaced_count : 0; }
int mip_pool_inherited_count(const SolutionPool *p) { return p ? p->inherited_count : 0; }
int mip_pool_rejected_count(const SolutionPool *p) { return p ? p->rejected_count : 0; }
int mip_pool_slot_capacity(const SolutionPool *p) { return p ? p->slot_capacity : 0; }
int mip_pool_replacement_rule(const SolutionPool *p) { return p ? p->replacement_rule : -1; }

void mip_pool_reset_counts(SolutionPool *p) {
  if (!p) return;
  p->replaced_count = p->rejected_count = p->inherited_count = 0;
}
void mip_pool_reset_counters(SolutionPool *p) {
  if (!p) return;
  mip_pool_reset_counts(p);
  p->search_complete = 0;
}
void mip_pool_set_integrality_tolerance(SolutionPool *p, double v) {
  if (p) p->integrality_tolerance = v;
}
void mip_pool_set_relative_tolerance(SolutionPool *p, double v) {
  if (p) p->relative_tolerance = v;
}
void mip_pool_set_absolute_tolerance(SolutionPool *p, double v) {
  if (p) p->absolute_tolerance = v;
}
void mip_pool_set_random(SolutionPool *p, int64_t seed, int64_t state) {
  if (!p) return;
  p->random_seed = seed;
  p->random_state = state;
}

int mip_pool_mean_pairwise_distance(Environment *env, vrnlp *lp, double *value) {
  *value = 0;
  if (!lp || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  SolutionPool *p = lp->pool_holder->solution_pool;
  if (!p || p->count < 2) return 0;
  mip_pool_read_lock(env, p);
  int binaries = 0;
  for (int j = 0; j < p->column_count; ++j) binaries += p->types[j] == 'B';
  if (binaries > 0) {
    // Each pair is counted once, hence the factor 2 over n (n - 1) in the result. For 3 solutions,
    // 4 binaries and pair sums 1, 2 and 3 it is 2 * 6 / (3 * 2 * 4) = 0.5.
    double sum = 0;
    for (int i = 1; i < p->count; ++i)
      for (int k = 0; k < i; ++k)
        for (int j = 0; j < p->column_count; ++j)
          if (p->types[j] == 'B') sum += std::fabs(p->slots[i][j] - p->slots[k][j]);
    *value = 2.0 * sum / (static_cast<double>(p->count) * (p->count - 1) * binaries);
  }
  mip_pool_unlock(env, p);
  return 0;
}

int mip_pool_mean_centroid_distance(Environment *env, vrnlp *lp, double *value) {
  *value = 0;
  if (!lp || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  SolutionPool *p = lp->pool_holder->solution_pool;
  if (!p || p->count < 2) return 0;
  int binaries = 0;
  for (int j = 0; j < p->column_count; ++j) binaries += p->types[j] == 'B';
  if (binaries == 0) return 0;
  // A separate mean over all columns, indexed by column: p->centroid may be absent, and the read
  // lock taken below does not allow writing to the pool. Allocating before locking leaves the
  // failure return nothing to unlock.
  auto *mean = static_cast<double *>(mem_calloc(env->allocator, std::max(p->column_count, 1), sizeof(double)));
  if (!mean) return VRNERR_NO_MEMORY;
  mip_pool_read_lock(env, p);
  for (int s = 0; s < p->count; ++s)
    for (int j = 0; j < p->column_count; ++j) mean[j] += p->slots[s][j];
  for (int j = 0; j < p->column_count; ++j) mean[j] /= p->count;
  double sum = 0;
  for (int s = 0; s < p->count; ++s) {
    double d2 = 0;
    for (int j = 0; j < p->column_count; ++j)
      if (p->types[j] == 'B') d2 += (p->slots[s][j] - mean[j]) * (p->slots[s][j] - mean[j]);
    // One root per solution; the sum is then averaged and divided by the root of the number of
    // binaries. Values 0 and 1 in a single binary column have mean 0.5 and distances 0.5 each, so
    // the figure is 1 / (2 * 1) = 0.5.
    sum += std::sqrt(d2);
  }
  *value = sum / (p->count * std::sqrt(static_cast<double>(binaries)));
  mip_pool_unlock(env, p);
  mem_free(env->allocator, &mean);
  return 0;
}

// ---------------------------------------------------------------------------
// The problem's pool: lookups, clearing and the notes of model changes

namespace {

// The problem that holds lp's pool data; null with *status 1009.
vrnlp *pool_data_problem(const vrnlp *lp, int *status) {
  // status may be null, as in the plain queries below, where a missing holder reads the same as a
  // missing pool.
  vrnlp *holder = lp ? lp->pool_holder : nullptr;
  if (status) *status = holder ? 0 : VRNERR_NO_PROBLEM;
  return holder;
}

}  // namespace

SolutionPool *mip_problem_pool(const vrnlp *lp, int *status) {
  const vrnlp *holder = pool_data_problem(lp, status);
  return holder ? holder->solution_pool : nullptr;
}

PoolFilterSet *mip_problem_pool_filters(const vrnlp *lp, int *status) {
  const vrnlp *holder = pool_data_problem(lp, status);
  return holder ? holder->pool_filters : nullptr;
}

int mip_pool_is_empty(const vrnlp *lp) {
  const SolutionPool *p = mip_problem_pool(lp, nullptr);
  return !p || p->count <= 0 ? 1 : 0;
}

int mip_pool_model_change_level(const vrnlp *lp) {
  const SolutionPool *p = mip_problem_pool(lp, nullptr);
  return p ? p->model_change_level : 0;
}

int mip_pool_search_complete(const vrnlp *lp) {
  const SolutionPool *p = mip_problem_pool(lp, nullptr);
  return p ? p->search_complete : 0;
}

void mip_pool_clear(Environment *env, SolutionPool *p, const PoolFilterSet *filters, int charge_filters) {
  if (!p) return;
  mem_free(env->allocator, &p->centroid);
  mip_pool_write_lock(env, p);
  mip_pool_delete_range(env, p, filters, 0, p->count - 1, charge_filters);
  // Needed for an empty pool, where mip_pool_delete_range returns before it reaches its own reset.
  p->front_incumbent = 0;
  mip_pool_unlock(env, p);
  if (p->names) util_clear_name_set(p->names);
}

void mip_pool_drop_front_incumbent(Environment *env, SolutionPool *p, const PoolFilterSet *filters) {
  if (!p || !filters || p->count <= 0 || !p->front_incumbent) return;
  mip_pool_write_lock(env, p);
  mip_pool_delete_range(env, p, filters, 0, 0, 1);
  p->front_incumbent = 0;
  mip_pool_unlock(env, p);
}

void mip_pool_note_model_change(Environment *, vrnlp *lp, int level) {
  // A problem whose pool data is held by another problem records nothing, and that holder's pool
  // keeps its level.
  if (!lp || lp->pool_holder != lp || !lp->solution_pool) return;
  SolutionPool *p = lp->solution_pool;
  if (level == 0) {
    p->model_change_level = 0;
    return;
  }
  // Positive levels can only raise the stored one: at 2, a note of 1 is ignored. The reset by
  // level 0 above works on a frozen pool as well.
  if (p->frozen || level <= p->model_change_level) return;
  p->model_change_level = level;
  p->search_complete = 0;
}

int mip_pool_adapt_to_columns(Environment *env, vrnlp *lp, int *adapted) {
  *adapted = 0;
  if (env->mip_params->solnpoolcapacity <= 0) return 0;
  if (!lp || !lp->pool_holder) return VRNERR_NO_PROBLEM;
  vrnlp *holder = lp->pool_holder;
  SolutionPool *p = holder->solution_pool;
  PoolFilterSet *f = holder->pool_filters;
  if (!p || !f) return 0;
  char *types = nullptr;
  int noncontinuous = 0;
  int st = mip_pool_build_types(env, holder, &types, &noncontinuous);
  if (st) return st;
  const int n = holder->data->ncols;
  // The pool and the filter set each own their type string, so they need separate copies. Both
  // exist before either record is touched, so a failed allocation leaves the two records as they
  // were.
  char *copy = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(std::max(n, 1))));
  if (!copy) {
    mem_free(env->allocator, &types);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(copy, types, static_cast<size_t>(n));
  clk_charge(env_counter(env), static_cast<uint64_t>(n) / 4);
  // The centroid is indexed by the non-continuous columns of the old types, so it must go with
  // them; the next use computes it again.
  mem_free(env->allocator, &p->centroid);
  mem_free(env->allocator, &p->types);
  mem_free(env->allocator, &f->types);
  p->types = types;
  f->types = copy;
  p->noncontinuous_count = noncontinuous;
  p->column_count = f->column_count = n;
  p->objective_sense = f->objective_sense = holder->data->objsen;
  *adapted = 1;
  return 0;
}

namespace {

// The problem record keeps its MIP model data in step through its table (services.h).
[[maybe_unused]] const bool kMipDataUpkeepInstalled = [] {
  // These assignments run during static initialisation and let other code reach the pool through
  // the table's function pointers; the constant exists to trigger them.
  lp_mip_data_upkeep.pool_free = mip_pool_free;
  lp_mip_data_upkeep.pool_note_model_change = mip_pool_note_model_change;
  return true;
}();

}  // namespace
