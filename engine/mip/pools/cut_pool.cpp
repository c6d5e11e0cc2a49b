// cut_pool: cuts and cut sets (see cut_pool.h).
#include "mip/pools/cut_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_reference.h"
#include "runtime/runtime.h"

// Keeps linear cuts as sparse rows in growable sets, with an optional hash index that finds an
// equal cut already stored. A raw row is first normalised, then looked up in the index; a new one
// is copied into the set's arena, unless its record is marked shared, and appended. Removal only
// marks an entry, so positions hold until compaction closes the gaps and renumbers the cuts. The
// plain insert, compact, index-rebuild and whole-set copy functions take no lock themselves; the
// locked variants and the scans that fill one set from another take the set locks around them.
const char cut_type_letters[CUT_TYPE_COUNT + 1] = "vgfqrmpdizFanoLutsIBRExjtvuucMN";

namespace {

// Indexed by the same type number as the letter table, so both must keep one order. Letters such
// as 't' and 'u' occur more than once, so a letter cannot be mapped back to a single type.
const char *const type_names[CUT_TYPE_COUNT] = {
    "Covers",   "GUBcuts",   "Flowcuts",   "Cliques",    "Fract",   "MIRcuts",   "Flowpaths", "Disjcuts",
    "Impl Bds", "ZeroHalf",  "MCF",        "Local Cov",  "Tighten", "ObjDisj",   "LiftProj",  "User",
    "Table",    "Pool",      "Local Imp",  "BQP",        "RLT",     "Benders",   "Discard",   "Local Cut",
    "GCS",      "EnumCover", "UserPurge1", "UserPurge2", "Cone",    "McCormick", "Node Cut"};


// A removed entry shows in one of two ways: a null pointer where a shared record was dropped, or a
// negative rank on a private record still waiting for compaction.
bool live(const Cut *c) { return c != nullptr && c->rank >= 0; }

// An empty cut every point satisfies: not worth storing.
bool trivial_empty(const Cut *c) {
  if (c->nnz != 0) return false;
  // With no entries the row reads 0 <= rhs, 0 >= rhs or 0 = rhs. An 'L' row with rhs 2 is trivial,
  // while one with rhs -1 is infeasible and must be kept.
  switch (c->sense) {
    case 'L': return c->rhs >= -1e-6;
    case 'G': return c->rhs <= 1e-6;
    case 'E': return std::fabs(c->rhs) <= 1e-6;
    default: return false;
  }
}

// The column pattern only: every cut over the same columns shares a bucket.
int32_t hash_cut(void *, const void *key, int32_t buckets, const void *) {
  const Cut *c = *static_cast<const Cut *const *>(key);
  uint32_t h = 0;
  // Adding 1 lets column 0 contribute, and the shift depends on the entry's place. Columns 0 and 1
  // give 1 ^ (2 << 8) = 513, which is bucket 13 of 100. Sense, values and side stay out of the
  // hash, so equal_cut has to tell such cuts apart.
  for (int32_t i = 0; i < c->nnz; ++i) h ^= static_cast<uint32_t>(c->ind[i] + 1) << (8 * (i % 4));
  return static_cast<int32_t>(h % static_cast<uint32_t>(buckets));
}

// Compares the index arrays position by position, so the same columns in another order count as
// different. The sort in cut_normalize is what makes the test reliable.
bool same_pattern(const Cut *a, const Cut *b) {
  if (a->sense != b->sense || a->nnz != b->nnz) return false;
  // An empty cut (a row the strengthener found redundant) has no entry array.
  return a->nnz == 0 || std::memcmp(a->ind, b->ind, sizeof(int32_t) * static_cast<size_t>(a->nnz)) == 0;
}

// Positive multiples of one cut compare equal on a grid of 2e-10 relative to
// the first coefficient; with_rhs says whether the right-hand sides count.
bool equal_scaled(const Cut *p, const Cut *s, bool with_rhs) {
  if (!same_pattern(p, s)) return false;
  // Each cut is scaled by its own first coefficient. For 2x + 4y <= 6 and x + 2y <= 3 the factors
  // are 2.5e9 and 5e9, and both rows round to 5e9, 1e10 and side 1.5e10. The factor uses the
  // absolute value, so a negative multiple does not match.
  if (p->nnz > 0 && std::fabs(p->val[0]) > 1e-10) {
    const double sp = 1.0 / (std::fabs(p->val[0]) * 2e-10), ss = 1.0 / (std::fabs(s->val[0]) * 2e-10);
    for (int32_t i = 0; i < p->nnz; ++i)
      if (std::floor(p->val[i] * sp + 0.5) != std::floor(s->val[i] * ss + 0.5)) return false;
    return !with_rhs || std::floor(p->rhs * sp + 0.5) == std::floor(s->rhs * ss + 0.5);
  }
  // Reached for an empty cut or one with a tiny first coefficient, where dividing by that
  // coefficient is not usable. Values are then compared on a fixed grid of 1e-13 without scaling,
  // and for an empty cut only the side can differ.
  for (int32_t i = 0; i < p->nnz; ++i)
    if (std::floor(p->val[i] / 1e-13 + 0.5) != std::floor(s->val[i] / 1e-13 + 0.5)) return false;
  return !with_rhs || std::floor(p->rhs * 1e13 + 0.5) == std::floor(s->rhs * 1e13 + 0.5);
}

int equal_cut(void *user, const void *k1, const void *k2) {
  const CutSet *set = static_cast<const CutSet *>(user);
  const Cut *p = *static_cast<const Cut *const *>(k1), *s = *static_cast<const Cut *const *>(k2);
  if (!live(p) || !live(s)) return 0;
  // Mode -1 wants identical numbers, and mode 0 accepts positive multiples including the side.
  // Mode 1 ignores the side of an inequality, so that a cut with another side is found and the
  // insertion can keep the tighter one; equations still compare their sides.
  switch (set->compare_mode) {
    case -1:
      if (p->rhs != s->rhs || !same_pattern(p, s)) return 0;
      for (int32_t i = 0; i < p->nnz; ++i)
        if (p->val[i] != s->val[i]) return 0;
      return 1;
    case 0: return equal_scaled(p, s, true);
    case 1: return equal_scaled(p, s, p->sense == 'E');
    default: return 0;
  }
}

// The index starts with room for the set's entries and grows with it: a lookup
// finds the same cut whatever the bucket count, since equal cuts share their
// column pattern and with it their bucket, and a chain holds its cuts newest
// first before and after a rehash (entries go in at increasing positions).
int make_index(CutSet *set) {
  int status = 0;
  // The set itself is passed as the user pointer, from which equal_cut reads compare_mode at each
  // comparison. The mode must therefore be in place before entries go in and must not change under
  // a filled index.
  set->index = util_create_hash_table(set->allocator, set, hash_cut, equal_cut,
                                      std::max<int32_t>(set->capacity, set->count), 0, &status);
  return set->index ? 0 : (status ? status : VRNERR_NO_MEMORY);
}

// Grows the entry array (and the marks) to hold at least `need` entries.
int grow_entries(CutSet *set, int64_t need) {
  if (need <= set->capacity) return 0;
  if (need > CUT_SET_MAX_ENTRIES) return VRNERR_NO_MEMORY;
  // Doubling keeps repeated appends cheap: capacity 8 with need 9 gives 16, while need 40 gives
  // 40. The result is capped at the entry limit.
  const int64_t cap = std::min<int64_t>(std::max<int64_t>(2 * static_cast<int64_t>(set->capacity), need),
                                        CUT_SET_MAX_ENTRIES);
  auto *cuts = static_cast<Cut **>(mem_realloc(set->allocator, set->cuts, sizeof(Cut *) * static_cast<size_t>(cap)));
  if (!cuts) return VRNERR_NO_MEMORY;
  set->cuts = cuts;
  if (set->marks) {
    auto *marks = static_cast<uint8_t *>(mem_realloc(set->allocator, set->marks, static_cast<size_t>(cap)));
    if (!marks) return VRNERR_NO_MEMORY;
    // The added marks start at zero, as unmarked entries do. capacity still holds the old size
    // here and is raised only after both arrays have grown, so a failure in between never promises
    // room that the marks lack.
    std::memset(marks + set->capacity, 0, static_cast<size_t>(cap - set->capacity));
    set->marks = marks;
  }
  set->capacity = static_cast<int32_t>(cap);
  return 0;
}

// Gives a private record and its arrays back to the arena. The byte counts come from nnz, so nnz
// must not change while the cut is stored. An empty cut has no arrays to return.
void return_private(CutSet *set, Cut *c) {
  if (c->val) mem_free_to_pool(set->arena, &c->val, sizeof(double) * static_cast<size_t>(c->nnz));
  if (c->ind) mem_free_to_pool(set->arena, &c->ind, sizeof(int32_t) * static_cast<size_t>(c->nnz));
  mem_free_to_pool(set->arena, &c, sizeof(Cut));
}

// The work of copying c into an arena: each entry read and written, once more
// for a 'G' cut's negation.
uint64_t arena_copy_work(const Cut *c) {
  return (c->sense == 'G' ? 2 : 3) * static_cast<uint64_t>(std::max(c->nnz, 0));
}

// A private copy of c in the set's arena ('G' stored negated as 'L').
int copy_into_arena(Environment *env, CutSet *set, const Cut *c, Cut **out) {
  *out = nullptr;
  void *rec = nullptr, *ind = nullptr, *val = nullptr;
  const size_t n = static_cast<size_t>(c->nnz);
  int st = mem_alloc_from_pool(set->allocator, set->arena, &rec, sizeof(Cut));
  // An empty cut requests no arrays, and its ind and val stay null.
  if (!st && n) st = mem_alloc_from_pool(set->allocator, set->arena, &ind, sizeof(int32_t) * n);
  if (!st && n) st = mem_alloc_from_pool(set->allocator, set->arena, &val, sizeof(double) * n);
  // Whatever was obtained before the failing request goes back to the arena, so a failed copy
  // leaves nothing behind.
  if (st) {
    if (val) mem_free_to_pool(set->arena, &val, sizeof(double) * n);
    if (ind) mem_free_to_pool(set->arena, &ind, sizeof(int32_t) * n);
    if (rec) mem_free_to_pool(set->arena, &rec, sizeof(Cut));
    return st;
  }
  Cut *d = static_cast<Cut *>(rec);
  d->ind = static_cast<int32_t *>(ind);
  d->val = static_cast<double *>(val);
  if (n) std::memcpy(d->ind, c->ind, sizeof(int32_t) * n);
  // Negating turns a >= row into an equivalent <= row: x + 2y >= 2 is stored as -x - 2y <= -2. The
  // side and the sense have to change together with the coefficients.
  const bool negate = c->sense == 'G';
  for (size_t i = 0; i < n; ++i) d->val[i] = negate ? -c->val[i] : c->val[i];
  d->rhs = negate ? -c->rhs : c->rhs;
  d->sense = negate ? 'L' : c->sense;
  d->rank = c->rank;
  d->type = c->type;
  d->nnz = c->nnz;
  // Records made in a set with shared storage are flagged, so later insertions into other sets
  // keep the pointer instead of copying.
  d->shared = set->shared_storage ? 1 : 0;
  clk_charge(env_counter(env), arena_copy_work(c));
  *out = d;
  return 0;
}

void set_out(int *p, int v) {
  if (p) *p = v;
}

}  // namespace

char cut_type_letter(int type) { return type >= 0 && type < CUT_TYPE_COUNT ? cut_type_letters[type] : '?'; }
const char *cut_type_name(int type) { return type >= 0 && type < CUT_TYPE_COUNT ? type_names[type] : ""; }

// --- creating, clearing, freeing --------------------------------------------------

int cut_create_cutset(Environment *env, int capacity, int64_t expected_nnz, int compare_mode, int shared_storage,
                      CutSet *parent, CutSet **out) {
  *out = nullptr;
  if (capacity <= 0) capacity = 1;
  if (expected_nnz <= 0) expected_nnz = 1;
  Allocator *a = env->allocator;
  auto *set = static_cast<CutSet *>(mem_calloc(a, 1, sizeof(CutSet)));
  if (!set) return VRNERR_NO_MEMORY;
  set->allocator = a;
  set->lock.guard = RWLOCK_INITIALISING;
  set->capacity = capacity;
  set->compare_mode = compare_mode;
  set->shared_storage = shared_storage;
  set->parent = parent;
  // From here each step runs only while st is zero, and one cleanup handles every failure. The
  // zeroed block lets cut_free_cutset take a partly built set.
  int st = thr_init_rwlock(env, &set->lock);
  if (!st) {
    set->cuts = static_cast<Cut **>(mem_calloc(a, static_cast<size_t>(capacity), sizeof(Cut *)));
    if (!set->cuts) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    size_t chunk = 0;
    // Sizes the arena's chunk for the expected load: one record per entry of capacity, plus an
    // index and a value per expected nonzero. A size that cannot be formed is reported as lack of
    // memory.
    if (!mem_add_size(&chunk, 2, sizeof(Cut), static_cast<size_t>(capacity), sizeof(int32_t) + sizeof(double),
                      static_cast<size_t>(expected_nnz)))
      st = VRNERR_NO_MEMORY;
    else
      st = mem_create_pool(a, &set->arena, std::max<size_t>(chunk, 1), 0);
  }
  // Mode -2 means a set without an index: insertion then looks for no equal cut and simply
  // appends.
  if (!st && compare_mode != -2) st = make_index(set);
  if (st) {
    cut_free_cutset(&set);
    return st;
  }
  *out = set;
  return 0;
}

void cut_free_cutset(CutSet **set_p) {
  if (!set_p || !*set_p) return;
  CutSet *set = *set_p;
  Allocator *a = set->allocator;
  util_free_hash_table(a, &set->index);
  if (set->arena) {
    // Other sets may still point at records made in a shared-storage set. Its arena is merged into
    // the parent's before being destroyed, so those records live as long as the parent's arena.
    if (set->shared_storage && set->parent && set->parent->arena) mem_merge_pool(set->parent->arena, set->arena);
    mem_destroy_pool(a, &set->arena);
  }
  thr_destroy_rwlock(&set->lock);
  mem_free(a, &set->marks);
  mem_free(a, &set->cuts);
  mem_free(a, set_p);
}

namespace {
// Empties the set but keeps its entry array and index for reuse; the caller holds the write lock
// or owns the set alone.
void clear_unlocked(CutSet *set) {
  if (set->index) util_truncate_hash(set->index, 0);
  set->count = set->duplicates = set->removed = 0;
  set->nnz_total = set->removed_nnz = 0;
  std::memset(set->type_count, 0, sizeof set->type_count);
  // Only private storage can be reset. With shared storage other sets may hold pointers into this
  // arena, so its records stay until the set is freed.
  if (!set->shared_storage) mem_reset_pool(set->arena);
}
}  // namespace

void cut_clear_cutset(Environment *env, CutSet *set) {
  if (!set) return;
  thr_rwlock_write(env, &set->lock);
  clear_unlocked(set);
  thr_rwlock_unlock(&set->lock);
}

int cut_cutset_alloc_marks(Environment *env, CutSet *set) {
  thr_rwlock_write(env, &set->lock);
  mem_free(set->allocator, &set->marks);
  // Sized by capacity, not count, because insertion writes the mark of a new entry without a check
  // of its own. Marks that were there before are dropped, so all start at zero.
  set->marks = static_cast<uint8_t *>(mem_calloc(set->allocator, static_cast<size_t>(set->capacity), 1));
  const int st = set->marks ? 0 : VRNERR_NO_MEMORY;
  thr_rwlock_unlock(&set->lock);
  return st;
}

void cut_cutset_free_marks(Environment *env, CutSet *set) {
  if (!set) return;
  thr_rwlock_write(env, &set->lock);
  mem_free(set->allocator, &set->marks);
  thr_rwlock_unlock(&set->lock);
}

// Discards the index and enters every live cut again under the given mode, skipping removed ones.
// It takes no lock. If an insertion fails, the error is returned with the index only partly
// filled.
int cut_cutset_rebuild_index(Environment *env, CutSet *set, int mode) {
  util_free_hash_table(set->allocator, &set->index);
  set->compare_mode = mode;
  if (mode == -2) return 0;
  int st = make_index(set);
  int64_t units = 0;
  for (int32_t p = 0; p < set->count && !st; ++p) {
    if (!live(set->cuts[p])) continue;
    st = util_insert_hash(set->allocator, set->index, set->cuts[p], p);
    ++units;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(units));
  return st;
}

int cut_cutset_set_compare_mode(Environment *env, CutSet *set, int mode) {
  // The mode alone does not settle it: a set in a hashed mode whose index is gone is rebuilt, even
  // when the mode asked for is the current one.
  if (mode == set->compare_mode && (mode == -2) == (set->index == nullptr)) return 0;
  // Between hashed modes the comparison differs, so the index is entered anew.
  return cut_cutset_rebuild_index(env, set, mode);
}

// --- normalisation ------------------------------------------------------------------

int cut_normalize(double *rhs, int *nnz, char *sense, int32_t *ind, double *val, WorkCounter *counter,
                  double ratio_limit) {
  const int n = *nnz;
  int kept = 0;
  double largest = 0.0, smallest = 1e75;
  bool finite = std::isfinite(*rhs);
  for (int i = 0; i < n; ++i) {
    const double v = val[i];
    if (std::fabs(v) <= 1e-13) continue;   // a NaN stays
    if (!std::isfinite(v)) finite = false;
    const double m = std::fabs(v);
    if (m > largest) largest = m;
    if (m < smallest) smallest = m;
    ind[kept] = ind[i];
    val[kept] = v;
    ++kept;
  }
  uint64_t units = static_cast<uint64_t>(n) + 4 * static_cast<uint64_t>(kept);
  *nnz = kept;
  // An empty row gets magnitudes of 1, so its ratio is 1 and no scaling is done. Otherwise the
  // starting values 0 and 1e75 would enter the tests below.
  if (kept == 0) largest = smallest = 1.0;
  if (*sense == 'G') {
    *rhs = -*rhs;
    for (int i = 0; i < kept; ++i) val[i] = -val[i];
    *sense = 'L';
    units += static_cast<uint64_t>(kept);
  }
  if (kept > 1) util_sort_int_double(kept, ind, val, counter);
  // The ratio is the same before and after scaling. Coefficients 1000 and 0.001 give 1e6, which a
  // limit of 1e5 rejects. A limit of 1e75 or more switches the test off.
  bool rejected = ratio_limit < 1e75 && ratio_limit < largest / smallest;
  // A coefficient or side that is not a number cannot be held by any LP.
  if (!finite || (*sense != 'L' && *sense != 'E')) rejected = true;
  // Dividing by the largest magnitude turns 2x + 4y <= 6 into 0.5x + y <= 1.5. Rows with a
  // non-finite number are left unscaled, as they are rejected anyway.
  if (largest != 1.0 && finite) {
    const double s = 1.0 / largest;
    for (int i = 0; i < kept; ++i) val[i] *= s;
    *rhs *= s;
    units += static_cast<uint64_t>(kept);
  }
  clk_charge(counter, units);
  return rejected ? 1 : 0;
}

int cut_new_cut(Environment *env, Cut **out, int type, int rank, int nnz, char sense, double rhs, double ratio_limit,
                int32_t *ind, double *val, int *rejected) {
  *out = nullptr;
  // Rejection is not an error: the function returns 0 with *out null, so the caller has to look at
  // the flag or the pointer.
  const int rej = cut_normalize(&rhs, &nnz, &sense, ind, val, env_counter(env), ratio_limit);
  set_out(rejected, rej);
  if (rej) return 0;
  auto *c = static_cast<Cut *>(mem_calloc(env->allocator, 1, sizeof(Cut)));
  if (!c) return VRNERR_NO_MEMORY;
  c->rhs = rhs;
  c->rank = rank;
  c->nnz = nnz;
  // The record takes over the caller's array pointers without copying. They must outlive the cut,
  // and cut_free_cut releases the record only, not these arrays.
  c->ind = ind;
  c->val = val;
  c->shared = 0;
  c->type = static_cast<int8_t>(type);
  c->sense = sense;
  *out = c;
  return 0;
}

void cut_free_cut(Environment *env, Cut **cut_p) { mem_free(env->allocator, cut_p); }

// --- adding -------------------------------------------------------------------------

int cut_cutset_insert(Environment *env, CutSet *set, Cut *cut, int *duplicate, int *position) {
  set_out(duplicate, 0);
  set_out(position, -1);
  if (!cut || cut->rank < 0) return 0;
  // Separator soundness diagnostic, a no-op unless a reference point is set: a
  // record is checked when it first enters a set (a shared record already was).
  if (!cut->shared) cut_reference_check_cut(env, cut->type, cut->nnz, cut->ind, cut->val, cut->sense, cut->rhs);
  // Reported as a duplicate but with position -1, so a caller cannot take the duplicate flag as
  // proof that a position was given.
  if (trivial_empty(cut)) {
    set_out(duplicate, 1);
    return 0;
  }
  if (set->index) {
    const int32_t p = util_find_hash(set->index, cut);
    if (p >= 0) {
      Cut *e = set->cuts[p];
      bool separate = false;
      if (set->compare_mode == 1 && cut->sense != 'E') {
        const double s = cut->sense == 'L' ? 1.0 : -1.0;
        // Brings the new side to the stored cut's scale. With 0.5x + y <= 1.5 stored and x + 2y <=
        // 2 arriving, r = 2 * (0.5 / 1) = 1, which is tighter than 1.5.
        const double r = cut->nnz > 0 ? cut->rhs * (e->val[0] / cut->val[0]) : cut->rhs;
        if (s * e->rhs > s * r) {
          // A private record is tightened in place and the new cut still counts as a duplicate. A
          // shared record may be held by other sets and must not change, so the new cut gets its
          // own entry, but only when it is tighter by more than 1e-6.
          if (!e->shared) {
            e->rhs = r;
            if (set->marks) set->marks[p] = 0;   // installed again with the tighter side
          } else if (s * r < s * e->rhs - 1e-6) {
            separate = true;
          }
        }
      }
      if (!separate) {
        ++set->duplicates;
        set_out(duplicate, 1);
        set_out(position, p);
        return 0;
      }
    }
  }
  Cut *stored = cut;
  // A shared record is stored by pointer, so its owner must outlive this set. Any other cut is
  // copied, and the caller keeps its own record and arrays.
  if (!cut->shared) {
    const int st = copy_into_arena(env, set, cut, &stored);
    if (st) return st;
  }
  // Everything that can fail happens before the entry is written and count raised. On an error the
  // set still shows its old entries, and the fresh copy goes back to the arena.
  int st = grow_entries(set, static_cast<int64_t>(set->count) + 1);
  if (!st && set->index) st = util_insert_hash(set->allocator, set->index, stored, set->count);
  if (st) {
    if (stored != cut) return_private(set, stored);
    return st;
  }
  set->cuts[set->count] = stored;
  // The slot may have been used before a clear or a compaction, so its old mark is wiped.
  if (set->marks) set->marks[set->count] = 0;
  set->nnz_total += stored->nnz;
  if (stored->type >= 0 && stored->type < CUT_TYPE_COUNT) ++set->type_count[stored->type];
  set_out(position, set->count);
  ++set->count;
  return 0;
}

int cut_cutset_insert_locked(Environment *env, CutSet *set, Cut *cut, int *duplicate, int *position) {
  // Handled before locking, so an ignored cut does not wait for the write lock.
  if (!cut || cut->rank < 0) {
    set_out(duplicate, 0);
    set_out(position, -1);
    return 0;
  }
  thr_rwlock_write(env, &set->lock);
  const int st = cut_cutset_insert(env, set, cut, duplicate, position);
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_cutset_insert_shared(Environment *env, CutSet *set, Cut *cut, int *duplicate, int *position) {
  // A local flag is needed because the caller may pass a null duplicate, while the charge below
  // depends on the answer.
  int equal = 0;
  const int st = cut_cutset_insert_locked(env, set, cut, &equal, position);
  set_out(duplicate, equal);
  // An equal cut answered: the copy the first thread to enter it paid for
  // (copy_into_arena) is charged here too.
  if (!st && equal && cut && cut->rank >= 0 && !cut->shared)
    clk_charge(env_counter(env), arena_copy_work(cut));
  return st;
}

int cut_add_to_cutset(Environment *env, CutSet *set, int type, int rank, int nnz, char sense, double rhs,
                      double ratio_limit, int32_t *ind, double *val, int *duplicate, int *position, int *rejected) {
  set_out(duplicate, 0);
  set_out(position, -1);
  const int rej = cut_normalize(&rhs, &nnz, &sense, ind, val, env_counter(env), ratio_limit);
  set_out(rejected, rej);
  if (rej || rank < 0) return 0;
  // A temporary record over the caller's arrays. Its zero shared flag forces the insertion to
  // copy, so nothing in the set points to these arrays afterwards.
  Cut probe{rhs, rank, nnz, ind, val, 0, static_cast<int8_t>(type), sense};
  return cut_cutset_insert_locked(env, set, &probe, duplicate, position);
}

int cut_cutset_insert_many(Environment *env, CutSet *set, int n, Cut *const *cuts) {
  if (n <= 0) return 0;
  thr_rwlock_write(env, &set->lock);
  int st = grow_entries(set, std::max<int64_t>(2 * static_cast<int64_t>(set->capacity),
                                               static_cast<int64_t>(set->count) + n + 1));
  // The first failure ends the loop; cuts entered before it stay in the set.
  for (int i = 0; i < n && !st; ++i) st = cut_cutset_insert(env, set, cuts[i], nullptr, nullptr);
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_cutset_copy_live(Environment *env, CutSet *dst, const CutSet *src) {
  for (int32_t p = 0; p < src->count; ++p) {
    Cut *c = src->cuts[p];
    if (!live(c)) continue;
    Cut copy = *c;
    // Clearing the flag on a temporary copy makes the insertion allocate in dst's own arena, so
    // dst does not depend on src's records. Neither set is locked here.
    copy.shared = 0;
    const int st = cut_cutset_insert(env, dst, &copy, nullptr, nullptr);
    if (st) return st;
  }
  return 0;
}

int cut_copy_cutset(Environment *env, CutSet *src, int detached, int shared_storage, CutSet **out) {
  CutSet *set = nullptr;
  // Unless detached, the source becomes the parent and must outlive the copy, since freeing a copy
  // with shared storage merges its arena into the source's. Shared records are entered by pointer,
  // private ones are copied.
  int st = cut_create_cutset(env, src->capacity, 500, src->compare_mode, shared_storage, detached ? nullptr : src,
                             &set);
  for (int32_t p = 0; p < src->count && !st; ++p) st = cut_cutset_insert(env, set, src->cuts[p], nullptr, nullptr);
  if (st) {
    cut_free_cutset(&set);
    *out = nullptr;
    return st;
  }
  *out = set;
  return 0;
}

// Exchanges the entries each set gained since the given positions. Both positions move to the
// final counts only on success, so a call after a failure starts from the same places; cuts
// already entered remain.
int cut_sync_cutsets(Environment *env, CutSet *a, CutSet *b, int *pos_a, int *pos_b) {
  if (a == b) return 0;
  const int32_t end_a = a->count;
  for (int32_t p = *pos_a; p < end_a; ++p) {
    const int st = cut_cutset_insert(env, b, a->cuts[p], nullptr, nullptr);
    if (st) return st;
  }
  const int32_t end_b = b->count;
  for (int32_t p = *pos_b; p < end_b; ++p) {
    const int st = cut_cutset_insert(env, a, b->cuts[p], nullptr, nullptr);
    if (st) return st;
  }
  *pos_a = a->count;
  *pos_b = b->count;
  return 0;
}

namespace {
// Inserts c, as a private copy when asked.
int insert_maybe_copy(Environment *env, CutSet *dst, Cut *c, int copy, int *duplicate) {
  // Without copy a shared record goes in by pointer, though a private one is still duplicated by
  // the insertion. With copy the cleared flag forces a new record in dst's arena.
  if (!copy) return cut_cutset_insert(env, dst, c, duplicate, nullptr);
  Cut tmp = *c;
  tmp.shared = 0;
  return cut_cutset_insert(env, dst, &tmp, duplicate, nullptr);
}
}  // namespace

int cut_cutset_copy_new(Environment *env, CutSet *dst, CutSet *src, CutPool *pool, int *src_pos, int copy,
                        int *appended) {
  set_out(appended, 0);
  CutSet *shared = cut_pool_shared_set(pool);
  thr_rwlock_write(env, &dst->lock);
  // A set that plays two roles is locked once only, because this thread already holds its lock.
  if (src != dst) thr_rwlock_read(env, &src->lock);
  if (shared && shared != dst && shared != src) thr_rwlock_read(env, &shared->lock);
  int st = 0, added = 0;
  const int32_t before = dst->count;
  for (int32_t p = std::max(0, *src_pos); p < src->count && !st; ++p) {
    Cut *c = src->cuts[p];
    if (!live(c) || trivial_empty(c)) continue;
    if (shared && shared->index) {
      const int32_t q = util_find_hash(shared->index, c);
      if (q >= 0) {
        const Cut *e = shared->cuts[q];
        bool tighter = false;
        if (shared->compare_mode == 1 && c->sense != 'E') {
          const double r = c->nnz > 0 ? c->rhs * (e->val[0] / c->val[0]) : c->rhs;
          tighter = r < e->rhs - 1e-6;
        }
        // A cut the pool already has is passed over unless it is tighter by more than 1e-6 on the
        // pool cut's scale. With a pool side of 1.5, a scaled side of 1 goes through and one of
        // 1.5 does not.
        if (!tighter) continue;
      }
    }
    st = insert_maybe_copy(env, dst, c, copy, nullptr);
  }
  // Counting by growth of dst leaves out cuts that dst answered as duplicates.
  added = dst->count - before;
  *src_pos = src->count;
  if (shared && shared != dst && shared != src) thr_rwlock_unlock(&shared->lock);
  if (src != dst) thr_rwlock_unlock(&src->lock);
  thr_rwlock_unlock(&dst->lock);
  set_out(appended, added);
  return st;
}

int cut_cutset_copy_from_list(Environment *env, CutSet *dst, CutPool *pool, int least_position, int *dst_count,
                              int copy) {
  CutSet *shared = cut_pool_shared_set(pool);
  const CutIndexList *active = pool ? (pool->active ? pool->active : cut_master_active_list(pool)) : nullptr;
  thr_rwlock_write(env, &dst->lock);
  if (shared && shared != dst) thr_rwlock_read(env, &shared->lock);
  int st = 0;
  // Without an active list or a shared set nothing is copied. The list may name positions below
  // least_position or cuts since removed, and these are skipped.
  for (int32_t k = 0; active && shared && k < active->count && !st; ++k) {
    const int32_t p = active->index[k];
    if (p < least_position || p >= shared->count || !live(shared->cuts[p])) continue;
    st = insert_maybe_copy(env, dst, shared->cuts[p], copy, nullptr);
  }
  if (shared && shared != dst) thr_rwlock_unlock(&shared->lock);
  // This is the total size of dst after the copy, not the number of cuts added.
  set_out(dst_count, dst->count);
  thr_rwlock_unlock(&dst->lock);
  return st;
}

// --- reading ------------------------------------------------------------------------

int cut_cutset_get(const CutSet *set, int position, Cut **cut) {
  *cut = nullptr;
  // Success does not mean a live cut: the entry of a removed shared record is null, and a removed
  // private one comes back with rank -1 until compaction. No lock is taken, so the caller guards
  // against a growing entry array.
  if (!set || position < 0 || position >= set->count) return VRNERR_INDEX_RANGE;
  *cut = set->cuts[position];
  return 0;
}

int cut_cutset_read_cut(Environment *env, CutSet *set, int position, int *nnz, int *type, int *rank, double *rhs,
                        char *sense, int32_t *ind, double *val) {
  thr_rwlock_read(env, &set->lock);
  int st = 0;
  // An empty slot is treated like a position out of range. The data is copied under the read lock,
  // so the caller's arrays need room for nnz entries and remain valid after the lock is gone.
  const Cut *c = position >= 0 && position < set->count ? set->cuts[position] : nullptr;
  if (!c) {
    st = VRNERR_INDEX_RANGE;
    set_out(nnz, 0);
  } else {
    set_out(nnz, c->nnz);
    set_out(type, c->type);
    set_out(rank, c->rank);
    if (rhs) *rhs = c->rhs;
    if (sense) *sense = c->sense;
    if (ind && c->nnz) std::memcpy(ind, c->ind, sizeof(int32_t) * static_cast<size_t>(c->nnz));
    if (val && c->nnz) std::memcpy(val, c->val, sizeof(double) * static_cast<size_t>(c->nnz));
  }
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_cutset_live_count(const CutSet *set) { return set ? set->count - set->removed : 0; }
// Compaction leaves both totals as they are, so the difference stays right: 30 entered and 10
// removed give 20 before and after it.
int64_t cut_cutset_live_nnz(const CutSet *set) { return set ? set->nnz_total - set->removed_nnz : 0; }
int cut_cutset_duplicates(const CutSet *set) { return set ? set->duplicates : 0; }

double cut_violation(const Cut *cut, const double *x, WorkCounter *counter) {
  double a = 0.0;
  for (int32_t i = 0; i < cut->nnz; ++i) a += cut->val[i] * x[cut->ind[i]];
  clk_charge(counter, 3 * static_cast<uint64_t>(cut->nnz));
  // Positive means violated for 'L', the form in which 'G' cuts are stored. At x = y = 1 the cut x
  // + 2y <= 2 gives 3 - 2 = 1. An equation is violated on either side, hence the absolute value.
  const double v = a - cut->rhs;
  return cut->sense == 'E' ? std::fabs(v) : v;
}

int cut_cutset_all_satisfied(Environment *env, CutSet *set, const double *x, double tolerance) {
  WorkCounter *counter = env_counter(env);
  thr_rwlock_read(env, &set->lock);
  int ok = 1;
  for (int32_t p = 0; p < set->count && ok; ++p) {
    clk_charge(counter, 1);
    const Cut *c = set->cuts[p];
    if (live(c) && cut_violation(c, x, counter) > tolerance) ok = 0;
  }
  thr_rwlock_unlock(&set->lock);
  return ok;
}

int cut_separate_from_cutset(Environment *env, CutSet *src, const double *x, int max_cuts, int64_t nnz_budget,
                             CutSet *dst, double tolerance, int *added, int64_t *nnz_added, int *found) {
  WorkCounter *counter = env_counter(env);
  int n = 0, any = 0, st = 0;
  int64_t z = 0;
  thr_rwlock_read(env, &src->lock);
  const bool lock_dst = dst && dst != src;
  if (lock_dst) thr_rwlock_write(env, &dst->lock);
  // The budget is tested before each cut, not against its size, so the last one may pass it: with
  // a budget of 10 and 9 used, a cut of 5 entries still goes in and makes 14.
  for (int32_t p = 0; p < src->count && n < max_cuts && z < nnz_budget; ++p) {
    clk_charge(counter, 1);
    Cut *c = src->cuts[p];
    if (!live(c) || cut_violation(c, x, counter) <= tolerance) continue;
    any = 1;
    // Without a destination the call only answers whether some cut is violated, and the first one
    // settles that.
    if (!dst) break;
    if (dst == src) continue;   // a set holds its own cuts already
    int dup = 0;
    st = cut_cutset_insert(env, dst, c, &dup, nullptr);
    if (st) break;
    // Cuts that dst already has use up neither limit. found can therefore be 1 while added is 0.
    if (!dup) {
      ++n;
      z += c->nnz;
    }
  }
  if (lock_dst) thr_rwlock_unlock(&dst->lock);
  thr_rwlock_unlock(&src->lock);
  set_out(added, n);
  if (nnz_added) *nnz_added = z;
  set_out(found, any);
  return st;
}

// --- removing -----------------------------------------------------------------------

void cut_cutset_remove_entry(Environment *, CutSet *set, int position) {
  Cut *c = set->cuts[position];
  // Makes a second removal of the same position harmless; the counters would otherwise drop twice.
  // The caller holds the write lock and passes a position inside the set.
  if (!live(c)) return;
  ++set->removed;
  set->removed_nnz += c->nnz;
  if (c->type >= 0 && c->type < CUT_TYPE_COUNT) --set->type_count[c->type];
  if (set->index) util_remove_hash(set->index, position);
  if (c->shared)
    set->cuts[position] = nullptr;   // other sets may hold the record
  else
    c->rank = -1;
}

int cut_cutset_remove(Environment *env, CutSet *set, int position) {
  thr_rwlock_write(env, &set->lock);
  // A position outside the set is ignored and still returns 0. The other cuts keep their
  // positions, as no compaction follows.
  if (position >= 0 && position < set->count) cut_cutset_remove_entry(env, set, position);
  thr_rwlock_unlock(&set->lock);
  return 0;
}

void cut_cutset_compact(Environment *env, CutSet *set) {
  int32_t k = 0;
  for (int32_t p = 0; p < set->count; ++p) {
    Cut *c = set->cuts[p];
    if (!c) continue;
    if (c->rank < 0) {
      // Only private records return to the arena; a shared one may still be in use by another set.
      if (!c->shared) return_private(set, c);
      continue;
    }
    // k never runs ahead of p, so moving in place overwrites no unread entry. After removing
    // position 1 of three, the cut at 2 moves to 1, and its mark has to move with it.
    set->cuts[k] = c;
    if (set->marks) set->marks[k] = set->marks[p];
    ++k;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(set->count));
  set->count = k;
  set->removed = 0;
}

void cut_cutset_purge(Environment *env, CutSet *set) {
  thr_rwlock_write(env, &set->lock);
  cut_cutset_compact(env, set);
  thr_rwlock_unlock(&set->lock);
}

int cut_cutset_remove_list(Environment *env, CutSet *set, int n, const int *positions) {
  if (n <= 0) return 0;
  thr_rwlock_write(env, &set->lock);
  // Remembered because the index is dropped next: compaction renumbers the entries, which would
  // leave its positions stale. A set that had no index does not get one.
  const bool had_index = set->index != nullptr;
  util_free_hash_table(set->allocator, &set->index);
  // All positions refer to the numbering before compaction, so they are marked first and closed up
  // together. Repeated or out-of-range positions do no harm.
  for (int i = 0; i < n; ++i)
    if (positions[i] >= 0 && positions[i] < set->count) cut_cutset_remove_entry(env, set, positions[i]);
  cut_cutset_compact(env, set);
  const int st = had_index ? cut_cutset_rebuild_index(env, set, set->compare_mode) : 0;
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_cutset_remove_range(Environment *env, CutSet *set, int first, int end) {
  if (end > set->count) end = set->count;
  if (first < 0) first = 0;
  if (first >= end || set->count == 0) return 0;
  thr_rwlock_write(env, &set->lock);
  int st = 0;
  // Removing everything takes the clearing path, which keeps the emptied index, also resets the
  // duplicate count and needs no rebuild.
  if (first == 0 && end == set->count) {
    clear_unlocked(set);
  } else {
    const bool had_index = set->index != nullptr;
    util_free_hash_table(set->allocator, &set->index);
    // The range is half open. Removing 4 to 7 from ten cuts drops 4, 5 and 6, and the cut at 7
    // moves to 4.
    for (int p = first; p < end; ++p) cut_cutset_remove_entry(env, set, p);
    cut_cutset_compact(env, set);
    if (had_index) st = cut_cutset_rebuild_index(env, set, set->compare_mode);
  }
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_cutset_truncate(Environment *env, CutSet *set, int first) {
  // Keeps the entries before first; a value at or beyond the count changes nothing.
  return cut_cutset_remove_range(env, set, first, set->count);
}
