// link_forest: the affine link forest (union-find with an affine map per edge).
#include "presolve/integer/link_forest.h"

#include <cmath>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// A null env charges its work to the discard counter, so callers can charge without testing env.
WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_discard_counter(); }
Allocator *allocator_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

// Asks for at least one entry, so a forest over zero columns still gets real arrays and a null
// result can be read as out of memory.
template <class T> T *alloc_n(Allocator *a, int n) {
  return static_cast<T *>(mem_alloc(a, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}

double feasibility_tolerance(Environment *env) { return env->lp_params->eprhs; }
double integrality_tolerance(Environment *env) { return env->mip_params->epint; }

// Follows the parents of v with path halving; the expression c x_v + s on entry
// equals c x_root + s on return.
int resolve(AffineLinkForest *f, int v, double *c, double *s, uint64_t *units) {
  // The walk ends because a parent is only ever given to a root, pointing at the root of a
  // different tree, so no cycle can form.
  int32_t *parent = f->parent;
  double *scale = f->scale, *offset = f->offset;
  while (parent[v] >= 0) {
    const int p = parent[v];
    if (parent[p] >= 0) {
      // Composes v's map with its parent's so that v can skip to its grandparent. The offset comes
      // first because it needs the old scale[v]. With x_v = 2 x_p + 1 and x_p = 3 x_g + 4, v ends
      // up with offset 2*4 + 1 = 9 and scale 6.
      offset[v] = scale[v] * offset[p] + offset[v];
      scale[v] = scale[v] * scale[p];
      parent[v] = parent[p];
    }
    *s += *c * offset[v];
    *c *= scale[v];
    // v moves on by the shortened edge, whose map has just been folded into c and s; s was updated
    // first because it needs c from before this step.
    v = parent[v];
    *units += 7;
  }
  return v;
}

struct BoundSink {
  const char *types;
  double *lb, *ub;
  int *binary_changes, *other_changes;
  IndexQueue *queue;
};

// Counts (and queues) a column whose bounds moved by more than 1e-6 `moved` times.
void count_change(const BoundSink &k, int c, int moved) {
  // moved can be 2 when both bounds shift. The counter then rises by 2, but the column is queued
  // at most once.
  if (moved == 0) return;
  const bool binary = k.types && k.types[c] == 'B';
  int *counter = binary ? k.binary_changes : k.other_changes;
  if (counter) *counter += moved;
  if (k.queue && k.queue->marks[c] == 0) mip_queue_push(k.queue, c);
}

// Fixes column c at v (rounded for an integer column); an integer column forced
// to a fractional value gets crossed bounds.
void fix_column(Environment *env, const BoundSink &k, int c, double v) {
  const double tol = std::fmax(1e-5, integrality_tolerance(env));
  const bool integer = k.types && k.types[c] != 'C';
  // Adding tol before the floor accepts values just below an integer: with tol 1e-5, 2.999995
  // gives f = 3 and counts as integral, while 2.5 gives f = 2 and takes the crossed branch with
  // bounds [3, 2].
  const double f = integer ? std::floor(v + tol) : v;
  double new_lb, new_ub;
  if (v - f <= tol) {
    new_lb = new_ub = f;
  } else {
    new_lb = f + 1.0;
    new_ub = f;
  }
  int moved = 0;
  // Bounds are only ever tightened. A value outside the current range therefore leaves lb above
  // ub, which is how that conflict shows. Moves of 1e-6 or less are stored but not counted.
  if (k.lb && new_lb > k.lb[c]) {
    if (new_lb - k.lb[c] > 1e-6) ++moved;
    k.lb[c] = new_lb;
  }
  if (k.ub && new_ub < k.ub[c]) {
    if (k.ub[c] - new_ub > 1e-6) ++moved;
    k.ub[c] = new_ub;
  }
  count_change(k, c, moved);
}

// Rewrites x_j = a x_k + b in terms of the two roots, giving cj x_r + sj = ck x_t + sk. The sizes
// of the two coefficients then decide between a new link, a fixing and a consistency test.
void link(Environment *env, AffineLinkForest *f, const BoundSink &k, int j, int kcol, double a, double b,
          uint64_t *units) {
  double cj = 1.0, sj = 0.0, ck = a, sk = b;
  const int r = resolve(f, j, &cj, &sj, units);
  const int t = resolve(f, kcol, &ck, &sk, units);
  // Both columns hang on one root, so the equation has a single unknown. After x_j = 2 x_k + 3,
  // adding x_j = x_k + 5 gives cj = 2 - 1 = 1 and d = 5 - 3 = 2, which fixes x_k at 2. With ck set
  // to 0 the linking branch cannot be taken, so a root never becomes its own parent.
  if (r == t) {
    cj -= ck;
    ck = 0.0;
  }
  const double d = sk - sj;  // cj x_r = ck x_t + d
  const bool big_j = std::fabs(cj) > 1e-10, big_k = std::fabs(ck) > 1e-10;
  if (big_j && big_k) {
    // r is still a root here, so link_count grows by exactly one column. Path halving redirects
    // parents but never adds or removes one, which keeps the count true.
    f->parent[r] = t;
    f->scale[r] = ck / cj;
    f->offset[r] = d / cj;
    ++f->link_count;
  } else if (big_j) {
    fix_column(env, k, r, d / cj);
  } else if (big_k) {
    fix_column(env, k, t, -d / ck);
  } else if (std::fabs(d) > feasibility_tolerance(env) && k.lb && k.ub) {
    // 0 = d with d != 0: the model is infeasible; say so with crossed bounds.
    const double crossed = k.lb[t] - 1.0;
    if (k.ub[t] > crossed) {
      // Must be tested before ub is overwritten, since it compares the old bound with the new one.
      const bool counted = k.ub[t] - 1e-6 > crossed;
      k.ub[t] = crossed;
      if (counted) count_change(k, t, 1);
    }
  }
}

// Entries past count hold parent 0, not -1, so they do not read as roots. A column brought in by
// raising count needs parent -1 before it is linked or resolved.
void clear_tail(AffineLinkForest *f) {
  for (int i = f->count; i < f->capacity; ++i) {
    f->parent[i] = 0;
    f->scale[i] = 0.0;
    f->offset[i] = 0.0;
  }
}

}  // namespace

int mip_link_forest_create(Environment *env, AffineLinkForest **forest_p, int rows, int columns, int capacity) {
  mip_link_forest_free(env, forest_p);
  if (columns < 0) columns = 0;
  const int cap = capacity > columns ? capacity : columns;
  Allocator *al = allocator_of(env);
  auto *f = static_cast<AffineLinkForest *>(mem_calloc(al, 1, sizeof(AffineLinkForest)));
  if (!f) return VRNERR_NO_MEMORY;
  f->parent = alloc_n<int32_t>(al, cap);
  f->scale = alloc_n<double>(al, cap);
  f->offset = alloc_n<double>(al, cap);
  if (!f->parent || !f->scale || !f->offset) {
    // The new forest stays in the local f until it is complete, so the caller's slot, cleared at
    // the start, never holds a half-built one.
    mip_link_forest_free(env, &f);
    return VRNERR_NO_MEMORY;
  }
  f->capacity = cap;
  f->count = columns;
  f->row_count = rows;
  f->link_count = 0;
  for (int i = 0; i < columns; ++i) {
    f->parent[i] = -1;
    f->scale[i] = 1.0;
    f->offset[i] = 0.0;
  }
  clear_tail(f);
  clk_charge(counter_of(env), static_cast<uint64_t>(columns));
  *forest_p = f;
  return 0;
}

int mip_link_forest_grow(Environment *env, AffineLinkForest *forest, int new_capacity) {
  if (!forest || new_capacity <= forest->capacity) return 0;
  clear_tail(forest);
  // Each array that resizes is kept; the capacity moves only when all three did.
  Allocator *al = allocator_of(env);
  const bool p = mem_resize_n(al, &forest->parent, new_capacity);
  const bool s = mem_resize_n(al, &forest->scale, new_capacity);
  const bool o = mem_resize_n(al, &forest->offset, new_capacity);
  if (!p || !s || !o) return VRNERR_NO_MEMORY;
  for (int i = forest->capacity; i < new_capacity; ++i) {
    forest->parent[i] = 0;
    forest->scale[i] = 0.0;
    forest->offset[i] = 0.0;
  }
  forest->capacity = new_capacity;
  return 0;
}

int mip_link_forest_copy(Environment *env, AffineLinkForest *target, const AffineLinkForest *source) {
  if (!target || !source) return 0;
  if (target->capacity < source->count) {
    if (mip_link_forest_grow(env, target, source->capacity)) return VRNERR_NO_MEMORY;
  }
  // Copies only the covered columns. The target keeps its own row_count, and its own capacity if
  // that was already large enough.
  const size_t n = static_cast<size_t>(source->count);
  if (n) {
    std::memcpy(target->parent, source->parent, n * sizeof(int32_t));
    std::memcpy(target->scale, source->scale, n * sizeof(double));
    std::memcpy(target->offset, source->offset, n * sizeof(double));
  }
  target->link_count = source->link_count;
  target->count = source->count;
  clk_charge(counter_of(env), 5 * static_cast<uint64_t>(n));
  return 0;
}

int mip_link_forest_capacity(const AffineLinkForest *forest) { return forest ? forest->capacity : 0; }

int mip_link_forest_link_count(const AffineLinkForest *forest) { return forest ? forest->link_count : 0; }

void mip_link_forest_link(Environment *env, AffineLinkForest *forest, const char *types, int j, int k, double *lb,
                          double a, double b, double *ub, int *binary_changes, int *other_changes,
                          IndexQueue *queue) {
  if (!forest) return;
  uint64_t units = 0;
  const BoundSink sink{types, lb, ub, binary_changes, other_changes, queue};
  link(env, forest, sink, j, k, a, b, &units);
  clk_charge(counter_of(env), units);
}

void mip_link_forest_absorb(Environment *env, AffineLinkForest *target, AffineLinkForest *source, const char *types,
                            double *lb, double *ub, int *binary_changes, int *other_changes) {
  if (!source) return;
  uint64_t units = 0;
  const BoundSink sink{types, lb, ub, binary_changes, other_changes, nullptr};
  int handled = 0, j = 0;
  // Stops as soon as link_count links have been handled, so trailing roots are not scanned. This
  // relies on link_count matching the number of columns that have a parent.
  for (; handled < source->link_count && j < source->count; ++j) {
    if (source->parent[j] < 0) continue;
    // Each stored edge is an equality in its own right, so it is passed on as it stands without
    // resolving it in source. Resetting a parent afterwards therefore does not disturb the edges
    // still to come.
    if (target) link(env, target, sink, j, source->parent[j], source->scale[j], source->offset[j], &units);
    // Scale and offset may keep their old values: they are not read at a root, and a new link
    // overwrites them.
    source->parent[j] = -1;
    ++handled;
  }
  source->link_count = 0;
  units += static_cast<uint64_t>(j) + 2 * static_cast<uint64_t>(handled);
  clk_charge(counter_of(env), units);
}

int mip_link_forest_resolve(Environment *env, AffineLinkForest *forest, int j, double *scale, double *offset) {
  uint64_t units = 0;
  // Starts from the plain expression 1 * x_j + 0, so what resolve returns in c and s is the map
  // from the root to x_j.
  double c = 1.0, s = 0.0;
  const int root = resolve(forest, j, &c, &s, &units);
  clk_charge(counter_of(env), units);
  if (scale) *scale = c;
  if (offset) *offset = s;
  return root;
}

void mip_link_forest_free(Environment *env, AffineLinkForest **forest_p) {
  if (!forest_p || !*forest_p) return;
  Allocator *a = allocator_of(env);
  AffineLinkForest *f = *forest_p;
  mem_free(a, &f->parent);
  mem_free(a, &f->scale);
  mem_free(a, &f->offset);
  // The record goes last because the array pointers are stored in it.
  mem_free(a, forest_p);
}
