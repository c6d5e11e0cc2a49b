// quadratic_constraints: the store of quadratic constraints: appending with
// normalisation, deleting, copying, freeing, and the upkeep when columns go.
//
// Normalisation puts every quadratic term below the diagonal (qrow >= qcol),
// sorts the terms by qcol and each run of equal qcol by qrow, and sums the
// terms that meet at one position; the linear part sums repeated columns into
// their first occurrence.
#include "problem/quadratic/quadratic_constraints.h"

#include <algorithm>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/capacity.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/services.h"
#include "problem/quadratic/cone_disaggregation.h"
#include "runtime/runtime.h"

// Owns the quadratic constraints of a problem from creation to release. Additions pass through
// qc_append_qconstr, which copies the caller's arrays into a new Qconstr, normalises it and only
// then counts it in the set, so a failed addition leaves the count unchanged. Copying a set reuses
// that path, and column deletions compact the terms in place. Each constraint may also carry
// derived factor data, which is dropped whenever its columns are renumbered or it is freed. The
// hooks defined here start out null and are tested before use, so the store works without them.
QconstrFactorHooks qc_factor_hooks = {};

namespace {

Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

// Room for n constraints: the items array grows to floor((n + 10) * 1.2)
// entries when n reaches its capacity; slots from count on are null.
int ensure_capacity(Environment *env, QconstrSet *set, int64_t n) {
  // Growth starts when n reaches the capacity, not when it exceeds it. From an empty set, n = 1
  // gives floor(11 * 1.2) = 13 slots, and n = 13 then gives floor(23 * 1.2) = 27.
  if (n >= set->capacity) {
    double grown = (static_cast<double>(n) + 10.0) * 1.2;
    // Near the int32 limit the growth margin is given up and exactly n slots are requested; a
    // larger n is refused on the next line, since capacity is an int32.
    int64_t cap = grown >= 2147483647.0 ? n : static_cast<int64_t>(grown);
    if (cap > 2147483647 || static_cast<uint64_t>(cap) > SIZE_MAX / sizeof(Qconstr *)) return VRNERR_NO_MEMORY;
    Allocator *a = alloc_of(env);
    size_t bytes = static_cast<size_t>(cap) * sizeof(Qconstr *);
    auto *items = static_cast<Qconstr **>(set->items ? mem_realloc(a, set->items, bytes) : mem_alloc(a, bytes));
    if (!items) return VRNERR_NO_MEMORY;
    set->items = items;
    set->capacity = static_cast<int32_t>(cap);
  }
  // This runs on every call, not only after growth, so slots left behind by deletions are null
  // again before an append.
  for (int32_t k = set->count; k < set->capacity; ++k) set->items[k] = nullptr;
  clk_charge(counter_of(env), static_cast<uint64_t>(set->capacity - set->count));
  return 0;
}

// Drops the derived data of a constraint (factor, work, expansion) and resets
// its fields to "not built".
void drop_derived(Environment *env, Qconstr *c) {
  // The hooks run first, while the fields of the constraint are still in place; the arrays they
  // might consult are freed only afterwards.
  if (qc_factor_hooks.free_factor) qc_factor_hooks.free_factor(env, c);
  if (qc_factor_hooks.release_work) qc_factor_hooks.release_work(env, c);
  Allocator *a = alloc_of(env);
  mem_free(a, &c->factor_pos);
  mem_free(a, &c->factor_var);
  mem_free(a, &c->full_row);
  mem_free(a, &c->full_col);
  mem_free(a, &c->full_val);
  mem_free(a, &c->quad_vars);
  c->full_nnz = 0;
  // The value -1 marks a factor that was never built, which a dimension of 0 could not express;
  // qc_init_qconstr sets the same markers.
  c->factor_dim = -1;
  c->factor_ncols = -1;
  c->factor_scale = 0;
}

// The names of a set that has none yet: count default names.
int create_names(Environment *env, QconstrSet *set) {
  // Must run before the new constraint is counted: it names the set->count constraints already
  // present, and the caller then adds the entry for the new one.
  Allocator *a = alloc_of(env);
  int st = 0;
  set->names = util_create_name_set(a, set->count, 17 * static_cast<int64_t>(set->count), 'q', 1, &st);
  if (!set->names) return st ? st : VRNERR_NO_MEMORY;
  if (set->count > 0) st = util_add_names(a, set->names, set->count, nullptr);
  if (st) util_free_name_set(a, &set->names);
  return st;
}

}  // namespace

int qc_init_qconstr(Environment *env, Qconstr *c, int linnz, int64_t qnz) {
  // Earlier contents are overwritten, not freed, so c must not own arrays on entry. Clearing first
  // also means that after a failed allocation every array pointer is either valid or null, and the
  // caller can release the partial constraint with qc_free_qconstr.
  std::memset(c, 0, sizeof(*c));
  c->linnz = linnz;
  c->qnz = qnz;
  c->sense = 'L';
  c->factor_dim = -1;
  c->factor_ncols = -1;
  Allocator *a = alloc_of(env);
  if (linnz != 0) {
    if (linnz < 0) return VRNERR_NO_MEMORY;
    c->linind = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(linnz) * sizeof(int32_t)));
    c->linval = static_cast<double *>(mem_alloc(a, static_cast<size_t>(linnz) * sizeof(double)));
    if (!c->linind || !c->linval) return VRNERR_NO_MEMORY;
  }
  if (qnz != 0) {
    // The limit is computed for the widest element, the double, so it covers the two int32 arrays
    // as well.
    if (qnz < 0 || static_cast<uint64_t>(qnz) > SIZE_MAX / sizeof(double)) return VRNERR_NO_MEMORY;
    c->qrow = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(qnz) * sizeof(int32_t)));
    c->qcol = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(qnz) * sizeof(int32_t)));
    c->qval = static_cast<double *>(mem_alloc(a, static_cast<size_t>(qnz) * sizeof(double)));
    if (!c->qrow || !c->qcol || !c->qval) return VRNERR_NO_MEMORY;
  }
  return 0;
}

// Sorts an index permutation instead of the terms, applies it to the three arrays, optionally
// tests symmetry, then merges. With terms 2 at (0,1), 2 at (1,0) and 5 at (2,2), the first two
// both become (1,0) and merge to 4, so the result is 4 at (1,0) and 5 at (2,2). A failure can
// leave the terms reordered but unmerged; qc_append_qconstr then frees the constraint.
int qc_normalize_qconstr(Environment *env, Qconstr *c, int symmetric) {
  WorkCounter *counter = counter_of(env);
  const int64_t n = c->qnz;
  int32_t m = 0;
  for (int32_t k = 0; k < c->linnz; ++k) m = std::max(m, c->linind[k]);
  // pos is used twice, as the permutation of the n quadratic terms and later as the work array of
  // the linear merge, so it must cover both n and the column indices 0 to m. With n = 3 and m = 7
  // it has 8 entries.
  const int64_t work_len = std::max<int64_t>(n, static_cast<int64_t>(m) + 1);
  Allocator *a = alloc_of(env);
  auto *pos = static_cast<int64_t *>(mem_alloc(a, static_cast<size_t>(work_len) * sizeof(int64_t)));
  double *copy = n > 0 ? static_cast<double *>(mem_alloc(a, static_cast<size_t>(n) * sizeof(double))) : nullptr;
  if (!pos || (n > 0 && !copy)) {
    mem_free(a, &pos);
    mem_free(a, &copy);
    return VRNERR_NO_MEMORY;
  }
  int st = 0;
  if (n > 0) {
    int32_t *r = c->qrow, *q = c->qcol;
    double *v = c->qval;
    // Swapping the indices leaves the product x[r]*x[q] unchanged and brings mirrored terms to the
    // same position, which both the symmetry test and the merge rely on.
    for (int64_t k = 0; k < n; ++k)
      if (r[k] < q[k]) std::swap(r[k], q[k]);
    for (int64_t k = 0; k < n; ++k) pos[k] = k;
    util_sort_lindex_by_int(n, q, pos, counter);
    // Each run of equal qcol is sorted by qrow on its own slice of pos. The arrays r and q are
    // still in their original order here, because pos holds original positions; permuting them
    // earlier would break the lookup.
    for (int64_t b = 0; b < n;) {
      int64_t e = b + 1;
      while (e < n && q[pos[e]] == q[pos[b]]) ++e;
      if (e - b > 1) util_sort_lindex_by_int(e - b, r, pos + b, counter);
      b = e;
    }
    // The permutation goes through the copy, one array after the other (the
    // indices as doubles, exact for every int32).
    for (int64_t k = 0; k < n; ++k) copy[k] = v[pos[k]];
    for (int64_t k = 0; k < n; ++k) v[k] = copy[k];
    for (int64_t k = 0; k < n; ++k) copy[k] = r[pos[k]];
    for (int64_t k = 0; k < n; ++k) r[k] = static_cast<int32_t>(copy[k]);
    for (int64_t k = 0; k < n; ++k) copy[k] = q[pos[k]];
    for (int64_t k = 0; k < n; ++k) q[k] = static_cast<int32_t>(copy[k]);
    // The test must precede the merge, which would hide the pairs. An off-diagonal entry has to be
    // followed by its mirror with exactly the same value, and a diagonal entry must stand alone.
    // So 2 at (0,1) needs 2 at (1,0), while 2 and 3 are refused.
    if (symmetric) {
      clk_charge(counter, 2u * static_cast<uint64_t>(n));
      for (int64_t k = 0; k < n && !st;) {
        const bool same_next = k + 1 < n && r[k + 1] == r[k] && q[k + 1] == q[k];
        if (r[k] == q[k]) {
          if (same_next) st = VRNERR_Q_NOT_SYMMETRIC;
          k += 1;
        } else {
          if (!same_next || !(v[k + 1] == v[k])) st = VRNERR_Q_NOT_SYMMETRIC;
          k += 2;
        }
      }
    }
    if (!st) {
      int64_t kept = 0;
      // Equal positions are adjacent after the sort, so comparing with the last kept term is
      // enough. Since kept never exceeds k, the writes do not overtake the reads. Terms that
      // cancel remain as an entry of value 0.
      for (int64_t k = 0; k < n; ++k) {
        if (kept > 0 && r[kept - 1] == r[k] && q[kept - 1] == q[k]) {
          v[kept - 1] += v[k];
          continue;
        }
        r[kept] = r[k];
        q[kept] = q[k];
        v[kept++] = v[k];
      }
      c->qnz = kept;
    }
    clk_charge(counter, static_cast<uint64_t>(c->linnz) + 23u * static_cast<uint64_t>(n));
  } else {
    clk_charge(counter, static_cast<uint64_t>(c->linnz) + 2u);
  }
  if (!st && c->linnz > 0)
    c->linnz = static_cast<int32_t>(lp_merge_duplicate_entries(c->linind, c->linval, 0, c->linnz, 0, pos, counter));
  mem_free(a, &pos);
  mem_free(a, &copy);
  return st;
}

// Also accepts a constraint whose initialisation failed halfway, as its missing arrays are null.
void qc_free_qconstr(Environment *env, Qconstr **slot) {
  if (!slot || !*slot) return;
  Allocator *a = alloc_of(env);
  Qconstr *c = *slot;
  drop_derived(env, c);
  mem_free(a, &c->linind);
  mem_free(a, &c->linval);
  mem_free(a, &c->qrow);
  mem_free(a, &c->qcol);
  mem_free(a, &c->qval);
  mem_free(a, slot);
}

// Releases the set with everything it owns: the constraints, the items array, the names and the
// cone disaggregation.
void qc_free_qconstr_set(Environment *env, QconstrSet **slot) {
  if (!slot || !*slot) return;
  Allocator *a = alloc_of(env);
  QconstrSet *set = *slot;
  for (int32_t k = 0; k < set->count; ++k) qc_free_qconstr(env, &set->items[k]);
  clk_charge(counter_of(env), static_cast<uint64_t>(set->count));
  mem_free(a, &set->items);
  util_free_name_set(a, &set->names);
  qc_free_cone_disaggregation(env, &set->disagg);
  mem_free(a, slot);
}

void qc_free_problem_qconstrs(Environment *env, vrnlp *lp) {
  if (lp) qc_free_qconstr_set(env, &lp->qconstrs);
}

// Leaves an empty set in the slot, not a null pointer; code that tests only the pointer therefore
// sees a set with count 0. If the allocation fails the old set is gone already and the slot is
// null.
int qc_reset_qconstr_set(Environment *env, QconstrSet **slot) {
  qc_free_qconstr_set(env, slot);
  *slot = static_cast<QconstrSet *>(mem_calloc(alloc_of(env), 1, sizeof(QconstrSet)));
  return *slot ? 0 : VRNERR_NO_MEMORY;
}

int qc_clear_problem_qconstrs(Environment *env, vrnlp *lp) { return qc_reset_qconstr_set(env, &lp->qconstrs); }

int qc_ensure_qconstr_capacity(Environment *env, QconstrSet *set, int n) { return ensure_capacity(env, set, n); }

int qc_append_qconstr(Environment *env, QconstrSet *set, int symmetric, int linnz, int64_t qnz, double rhs,
                      char sense, const int *linind, const double *linval, const int *qrow, const int *qcol,
                      const double *qval, const char *name) {
  if (!set) return VRNERR_NULL_POINTER;
  // A positive count comes with its arrays: the terms are copied from them.
  if ((linnz > 0 && (!linind || !linval)) || (qnz > 0 && (!qrow || !qcol || !qval))) return VRNERR_NULL_POINTER;
  // Non-finite data is refused whatever the data-check parameter says: no
  // later routine could evaluate the constraint.
  if (env) {
    int bad = api_check_finite(env, 1, &rhs);
    if (!bad && linnz > 0) bad = api_check_finite(env, linnz, linval);
    if (!bad && qnz > 0) bad = api_check_finite(env, qnz, qval);
    if (bad) return bad;
  }
  // Room is made before the constraint is built, so storing it at the end cannot fail. Growth is
  // not undone when a later step fails, but the count and the constraints stay as they were.
  int st = ensure_capacity(env, set, static_cast<int64_t>(set->count) + 1);
  if (st) return st;
  Allocator *a = alloc_of(env);
  auto *c = static_cast<Qconstr *>(mem_calloc(a, 1, sizeof(Qconstr)));
  if (!c) return VRNERR_NO_MEMORY;
  st = qc_init_qconstr(env, c, linnz, qnz);
  if (!st) {
    c->rhs = rhs;
    c->sense = sense;
    if (linnz > 0) {
      std::memcpy(c->linind, linind, static_cast<size_t>(linnz) * sizeof(int32_t));
      std::memcpy(c->linval, linval, static_cast<size_t>(linnz) * sizeof(double));
    }
    if (qnz > 0) {
      std::memcpy(c->qrow, qrow, static_cast<size_t>(qnz) * sizeof(int32_t));
      std::memcpy(c->qcol, qcol, static_cast<size_t>(qnz) * sizeof(int32_t));
      std::memcpy(c->qval, qval, static_cast<size_t>(qnz) * sizeof(double));
    }
    clk_charge(counter_of(env), 3u * static_cast<uint64_t>(linnz) + 4u * static_cast<uint64_t>(qnz));
    st = qc_normalize_qconstr(env, c, symmetric);
  }
  bool created_names = false;
  // A set gets names only when the first named constraint arrives. Adding a named constraint to 3
  // unnamed ones creates 3 default names and then appends the fourth.
  if (!st && name && !set->names) {
    st = create_names(env, set);
    created_names = !st;
  }
  // Once a set has names, each new constraint needs an entry, even an unnamed one, or the names
  // would no longer line up with the items.
  if (!st && set->names) st = util_add_names(a, set->names, 1, name ? &name : nullptr);
  if (st) {
    // Names created for this constraint go with it: the set is left as before.
    if (created_names) util_free_name_set(a, &set->names);
    qc_free_qconstr(env, &c);
    return st;
  }
  // The constraint becomes visible only here, after every step that can fail.
  set->items[set->count++] = c;
  return 0;
}

int qc_add_qconstr(Environment *env, vrnlp *lp, int linnz, int64_t qnz, double rhs, char sense, const int *linind,
                   const double *linval, const int *qrow, const int *qcol, const double *qval, const char *name) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  QconstrSet *set = lp->qconstrs;
  // A new set is kept in a local pointer until the append succeeds, so a failed first addition
  // leaves the problem without a set and not with an empty one.
  const bool created = set == nullptr;
  if (created) {
    set = static_cast<QconstrSet *>(mem_calloc(alloc_of(env), 1, sizeof(QconstrSet)));
    if (!set) {
      lp_update_problem_type(lp);
      return VRNERR_NO_MEMORY;
    }
  }
  // Symmetry is not demanded here: the terms are simply summed by position, so a single entry at
  // (0,1) is accepted and stored at (1,0).
  st = qc_append_qconstr(env, set, 0, linnz, qnz, rhs, sense, linind, linval, qrow, qcol, qval, name);
  if (!st) {
    if (created) lp->qconstrs = set;
    lp_invalidate(env, lp, LPCHG_QCONSTRS, counter_of(env));
  } else if (created) {
    qc_free_qconstr_set(env, &set);
  }
  lp_update_problem_type(lp);
  return st;
}

int qc_del_qconstrs(Environment *env, vrnlp *lp, int begin, int end, int invalidate) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  QconstrSet *set = lp->qconstrs;
  const int count = set ? set->count : 0;
  // A missing set counts as 0 constraints, so any range is refused at this point and set can be
  // used below without a null test.
  if (begin < 0 || begin > end || end >= count) {
    lp_update_problem_type(lp);
    return VRNERR_INDEX_RANGE;
  }
  if (set->names) util_delete_name_range(alloc_of(env), set->names, begin, end);
  for (int k = begin; k <= end; ++k) qc_free_qconstr(env, &set->items[k]);
  const int gone = end - begin + 1;
  // The later constraints move down by the size of the gap: deleting 1 to 2 out of 5 moves items 3
  // and 4 to slots 1 and 2. Only pointers move, so the constraints keep their addresses.
  for (int k = end + 1; k < count; ++k) {
    set->items[k - gone] = set->items[k];
    set->items[k] = nullptr;
  }
  set->count -= gone;
  clk_charge(counter_of(env), static_cast<uint64_t>(gone) + 2u * static_cast<uint64_t>(count - end - 1));
  // Removing the last constraint releases the set itself, after which the local pointer set must
  // not be used.
  if (set->count == 0) qc_free_qconstr_set(env, &lp->qconstrs);
  if (invalidate) lp_invalidate(env, lp, LPCHG_QCONSTRS, counter_of(env));
  lp_annotations_delete_range(lp, 5, begin, end);
  lp_update_problem_type(lp);
  return 0;
}

int qc_copy_qconstr_set(Environment *env, QconstrSet **dst_slot, const QconstrSet *src, int copy_disagg) {
  // The old destination goes first, so src must not be the set held in dst_slot, and a failure
  // leaves the destination empty.
  qc_free_qconstr_set(env, dst_slot);
  if (!src) return 0;
  auto *set = static_cast<QconstrSet *>(mem_calloc(alloc_of(env), 1, sizeof(QconstrSet)));
  if (!set) return VRNERR_NO_MEMORY;
  int st = 0;
  for (int32_t k = 0; k < src->count && !st; ++k) {
    const Qconstr *c = src->items[k];
    // Stored terms are already normalised, with each quadratic pair merged, so the symmetric test
    // must be off: it would refuse every off-diagonal term for lack of a mirror. Derived factor
    // data is not copied, and the new constraint starts as not built.
    st = qc_append_qconstr(env, set, 0, c->linnz, c->qnz, c->rhs, c->sense, c->linind, c->linval, c->qrow, c->qcol,
                           c->qval, src->names ? util_get_name(src->names, k) : nullptr);
  }
  clk_charge(counter_of(env), static_cast<uint64_t>(src->count));
  if (!st && copy_disagg && src->disagg) st = qc_copy_cone_disaggregation(env, &set->disagg, src->disagg);
  if (st) {
    qc_free_qconstr_set(env, &set);
    return st;
  }
  *dst_slot = set;
  return 0;
}

int qc_copy_qconstrs(Environment *env, vrnlp *dst, vrnlp *src, int copy_disagg) {
  int st = qc_copy_qconstr_set(env, &dst->qconstrs, src ? src->qconstrs : nullptr, copy_disagg);
  // The type is updated even after a failed copy, because dst has lost its former constraints by
  // then.
  lp_update_problem_type(dst);
  return st;
}

namespace {

// Every constraint of the problem adjusted to a deletion of columns: its
// derived data dropped, then the terms on a deleted column (gone(j)) dropped
// and the kept ones renumbered (to(j)), in their order.
template <class Gone, class To>
void delete_columns(Environment *env, QconstrSet *set, Gone gone, To to) {
  uint64_t work = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    Qconstr *q = set->items[i];
    // The derived data refers to the old column numbers, so it is dropped even for a constraint
    // that loses no term.
    drop_derived(env, q);
    int32_t kept = 0;
    // The terms are compacted in place, with kept at or below k, so no term is overwritten before
    // it is read. A constraint that loses all its terms remains in the set with its rhs and sense.
    for (int32_t k = 0; k < q->linnz; ++k) {
      const int32_t j = q->linind[k];
      if (gone(j)) continue;
      q->linind[kept] = to(j);
      q->linval[kept++] = q->linval[k];
    }
    work += static_cast<uint64_t>(q->linnz) + static_cast<uint64_t>(kept);
    q->linnz = kept;
    int64_t qk = 0;
    for (int64_t k = 0; k < q->qnz; ++k) {
      const int32_t r = q->qrow[k], s = q->qcol[k];
      // A product needs both of its columns, so losing either one drops the term. Deleting columns
      // 2 to 3 drops (5,2), while (5,1) becomes (3,1).
      if (gone(r) || gone(s)) continue;
      q->qrow[qk] = to(r);
      q->qcol[qk] = to(s);
      q->qval[qk++] = q->qval[k];
    }
    work += static_cast<uint64_t>(q->qnz) + static_cast<uint64_t>(qk);
    q->qnz = qk;
  }
  clk_charge(counter_of(env), 2u * work + static_cast<uint64_t>(set->count));
}

}  // namespace

void qc_delete_qconstr_columns(Environment *env, vrnlp *lp, int first, int last) {
  QconstrSet *set = lp ? lp->qconstrs : nullptr;
  if (!set) return;
  const int32_t c = last - first + 1;
  // Columns past the range move down by its length and earlier ones keep their number. The order
  // of the columns is preserved, so the terms stay sorted with qrow >= qcol and need no new
  // normalisation.
  delete_columns(
      env, set, [&](int32_t j) { return j >= first && j <= last; }, [&](int32_t j) { return j > last ? j - c : j; });
}

void qc_delete_qconstr_column_set(Environment *env, vrnlp *lp, const int *del_flags, const int *new_index) {
  QconstrSet *set = lp ? lp->qconstrs : nullptr;
  if (!set) return;
  delete_columns(
      env, set, [&](int32_t j) { return del_flags[j] == -1; }, [&](int32_t j) { return new_index[j]; });
}

// Makes constraint i read as empty with rhs 0 while its arrays stay allocated, so at any x its
// activity and slack are 0. The caller must keep the three returned values, the only record of the
// old sizes, and hand them to qc_restore_qconstr.
void qc_suspend_qconstr(QconstrSet *set, int i, int *linnz, int64_t *qnz, double *rhs) {
  Qconstr *c = set->items[i];
  *linnz = c->linnz;
  *qnz = c->qnz;
  *rhs = c->rhs;
  c->linnz = 0;
  c->qnz = 0;
  c->rhs = 0.0;
}

// The counts must be those saved by qc_suspend_qconstr, since they are not compared with the size
// of the arrays.
void qc_restore_qconstr(QconstrSet *set, int i, int linnz, int64_t qnz, double rhs) {
  Qconstr *c = set->items[i];
  c->linnz = linnz;
  c->qnz = qnz;
  c->rhs = rhs;
}

// Adds the terms behind the existing ones without merging, so a column that occurs twice keeps two
// entries, and the activity sums both. An index outside the set is ignored and gives 0.
int qc_append_linear_terms(Environment *env, vrnlp *lp, int i, int n, const int *ind, const double *val) {
  QconstrSet *set = lp ? lp->qconstrs : nullptr;
  if (!set || i < 0 || i >= set->count) return 0;
  lp_invalidate(env, lp, LPCHG_QCONSTRS, counter_of(env));
  Qconstr *c = set->items[i];
  // The sum is formed in 64 bits, so the comparison with the int32 limit sees the true total.
  const int64_t total = static_cast<int64_t>(c->linnz) + n;
  if (n < 0 || total > 2147483647) return VRNERR_NO_MEMORY;
  if (n == 0) return 0;
  Allocator *a = alloc_of(env);
  const size_t ib = static_cast<size_t>(total) * sizeof(int32_t), vb = static_cast<size_t>(total) * sizeof(double);
  auto *ni = static_cast<int32_t *>(c->linind ? mem_realloc(a, c->linind, ib) : mem_alloc(a, ib));
  if (!ni) return VRNERR_NO_MEMORY;
  // The new pointer is stored at once because the reallocation may have moved the block. If the
  // second allocation fails, linnz still has its old value, and both arrays hold at least that
  // many terms.
  c->linind = ni;
  auto *nv = static_cast<double *>(c->linval ? mem_realloc(a, c->linval, vb) : mem_alloc(a, vb));
  if (!nv) return VRNERR_NO_MEMORY;
  c->linval = nv;
  std::memcpy(c->linind + c->linnz, ind, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(c->linval + c->linnz, val, static_cast<size_t>(n) * sizeof(double));
  c->linnz = static_cast<int32_t>(total);
  return 0;
}

namespace {

// The problem record's upkeep of its quadratic constraints.
struct UpkeepFiller {
  // Filled during static initialisation, so the problem record reaches these routines through
  // pointers when it is freed, copied or loses columns.
  UpkeepFiller() {
    lp_quadratic_upkeep.free_qconstrs = qc_free_problem_qconstrs;
    lp_quadratic_upkeep.copy_qconstrs = qc_copy_qconstrs;
    lp_quadratic_upkeep.delete_qconstr_columns = qc_delete_qconstr_columns;
    lp_quadratic_upkeep.delete_qconstr_column_set = qc_delete_qconstr_column_set;
  }
} upkeep_filler;

}  // namespace
