// general_constraints: the general-constraint store, its kind registry, column lists
// and maintenance (see general_constraints.h).
#include "problem/mip_data/general_constraints.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/model/addition.h"
#include "problem/model/artificial.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change.h"
#include "problem/model/column_form.h"
#include "problem/model/deletion.h"
#include "problem/model/destroy.h"
#include "problem/model/invalidation.h"
#include "problem/mip_data/sos_measures.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/holder.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/mip_data/indicators.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/mip_starts.h"
#include "problem/mip_data/type_changes.h"
#include "problem/mip_data/user_cuts.h"
#include "problem/model/names.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/q_load.h"
#include "problem/model/query.h"
#include "problem/model/services.h"
#include "problem/mip_data/set_variables.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/superbasics.h"
#include "problem/model/predicates.h"
#include "problem/model/api_check.h"
#include "problem/model/problem_record.h"
#include "problem/model/problem_types.h"
#include "runtime/runtime.h"

namespace {

// The largest count an int32_t field can hold. The capacities of the use arrays and of the kind
// lists are worked out in int64_t and held to this limit before they are narrowed.
constexpr int32_t kIntMax = 2147483647;

// Blocks of n columns and, when with_coefs, n coefficients starting on the
// next multiple of 16 bytes.
size_t columns_bytes(int n) { return (static_cast<size_t>(n) * sizeof(int32_t) + 15) & ~size_t{15}; }

// Takes columns and coefficients from one block, so *columns is the address to free and *coefs
// merely points into it. For n = 3 with coefficients the columns need 12 bytes, rounded to 16, the
// coefficients start at byte 16 and the block has 40 bytes. On failure neither output is written.
int alloc_block(Environment *env, int n, bool with_coefs, int32_t **columns, double **coefs) {
  const size_t bytes = columns_bytes(n) + (with_coefs ? static_cast<size_t>(n) * sizeof(double) : 0);
  void *p = mem_alloc(env->allocator, bytes);
  if (!p) return VRNERR_NO_MEMORY;
  *columns = static_cast<int32_t *>(p);
  if (with_coefs) *coefs = reinterpret_cast<double *>(static_cast<char *>(p) + columns_bytes(n));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Column lists

int gc_column_list_init(Environment *env, GcColumnList *list, int n) {
  // The old contents are neither read nor freed, so raw memory is accepted, while a list that
  // already owns a block must go through gc_column_list_free first. Capacity 0 marks a list that
  // owns no block; n <= 0 leaves it in that state and succeeds.
  list->link = nullptr;
  list->count = 0;
  list->capacity = 0;
  list->columns = nullptr;
  list->counted = 0;
  if (n <= 0) return 0;
  if (int st = alloc_block(env, n, false, &list->columns, nullptr)) return st;
  list->capacity = n;
  return 0;
}

// Reuses the block when it is large enough and then keeps link and counted. Growing goes through
// free and init, which clear both, so a list that hangs on an entry's chain must be chained again
// after it has grown. The old contents are gone when the allocation fails.
int gc_column_list_assign(Environment *env, GcColumnList *list, int n, const int *columns) {
  if (list->capacity < n) {
    gc_column_list_free(env, list);
    if (int st = gc_column_list_init(env, list, n)) return st;
  }
  if (n > 0) std::memcpy(list->columns, columns, static_cast<size_t>(n) * sizeof(int32_t));
  list->count = std::max(n, 0);
  return 0;
}

// The capacity, not the pointer, decides whether there is a block to free, so a zeroed list or one
// freed before passes through unharmed. The link is left as it was.
void gc_column_list_free(Environment *env, GcColumnList *list) {
  if (list->capacity > 0) mem_free(env->allocator, &list->columns);
  list->columns = nullptr;
  list->capacity = 0;
  list->count = 0;
}

// Does for an expression what gc_column_list_init does for a list, with the coefficients in the
// same block as the columns.
int gc_linear_expr_init(Environment *env, GcLinearExpr *e, int n) {
  e->list.link = nullptr;
  e->list.count = 0;
  e->list.capacity = 0;
  e->list.columns = nullptr;
  e->list.counted = 0;
  e->coefs = nullptr;
  e->constant = 0;
  if (n <= 0) return 0;
  if (int st = alloc_block(env, n, true, &e->list.columns, &e->coefs)) return st;
  e->list.capacity = n;
  return 0;
}

// One free releases columns and coefficients, since coefs points into the block that starts at
// columns; freeing coefs by itself would hand the allocator an address it did not give out. The
// constant keeps its value.
void gc_linear_expr_free(Environment *env, GcLinearExpr *e) {
  if (e->list.capacity > 0) mem_free(env->allocator, &e->list.columns);
  e->list.columns = nullptr;
  e->coefs = nullptr;
  e->list.capacity = 0;
  e->list.count = 0;
}

// Replaces the terms and resets the constant to 0, so a caller that wants a constant must set it
// afterwards, as gc_linear_expr_copy does. The same rule on lost chain links holds as for
// gc_column_list_assign.
int gc_linear_expr_assign(Environment *env, GcLinearExpr *e, int n, const int *columns, const double *coefs) {
  if (e->list.capacity < n) {
    gc_linear_expr_free(env, e);
    if (int st = gc_linear_expr_init(env, e, n)) return st;
  }
  if (n > 0) {
    std::memcpy(e->list.columns, columns, static_cast<size_t>(n) * sizeof(int32_t));
    std::memcpy(e->coefs, coefs, static_cast<size_t>(n) * sizeof(double));
  }
  e->list.count = std::max(n, 0);
  e->constant = 0;
  return 0;
}

int gc_linear_expr_copy(Environment *env, GcLinearExpr *dst, const GcLinearExpr *src) {
  int st = gc_linear_expr_assign(env, dst, src->list.count, src->list.columns, src->coefs);
  dst->constant = src->constant;
  return st;
}

// Sums coefficient times value over the terms; the expression's constant is not added. x is
// indexed by column number, so the list must be in the numbering of x.
double gc_linear_activity(const GcLinearExpr *e, const double *x, WorkCounter *counter) {
  double s = 0;
  for (int k = 0; k < e->list.count; ++k) s += e->coefs[k] * x[e->list.columns[k]];
  clk_charge(counter, 3u * static_cast<uint64_t>(e->list.count));
  return s;
}

double gc_linear_expr_mean_abs(const GcLinearExpr *e, WorkCounter *counter) {
  if (e->list.count <= 0) return 0;
  double s = 0;
  for (int k = 0; k < e->list.count; ++k) s += std::fabs(e->coefs[k]);
  clk_charge(counter, 3u * static_cast<uint64_t>(e->list.count));
  return s / e->list.count;
}

// Bounds the sum of the terms over the column bounds, without the constant. For 2x - y with x in
// [1, 3] and y in [0, 4], the maximum side collects 6 and 0 and the minimum side 2 and -4, giving
// about [-2, 6], widened slightly by the rounding factors. A side with an infinite contribution is
// reported as -1e20 or 1e20.
void gc_linear_expr_bounds(const GcLinearExpr *e, const double *lb, const double *ub, const char *ctype,
                           double *min_out, double *max_out, WorkCounter *counter) {
  // up is the next double above 1 and down lies just below 1. They widen each product a little
  // more than its rounding can take away, so that the interval errs to the outside.
  constexpr double up = 1.0 + 0x1p-52, down = 1.0 - 1.5 * 0x1p-52;
  double lo = 0, hi = 0;
  int lo_inf = 0, hi_inf = 0;
  int k = 0;
  // A product moved outward: up on the maximum side, down on the minimum side.
  auto to_max = [&](double p) { hi += p * (p >= 0 ? up : down); };
  // A negative product moves down when it is multiplied by a factor above 1, which is why the two
  // factors swap with the sign.
  auto to_min = [&](double p) { lo += p * (p >= 0 ? down : up); };
  // Once both sides are infinite no further term can change the result, so the scan stops there.
  for (; k < e->list.count && !(lo_inf && hi_inf); ++k) {
    const int j = e->list.columns[k];
    const double c = e->coefs[k];
    const double u = ub[j];
    if (u >= 1e20) {
      if (c > 0) hi_inf = 1;
      else lo_inf = 1;
    } else if (c > 0) {
      to_max(c * u);
    } else {
      to_min(c * u);
    }
    double l = lb[j];
    // A semi-continuous or semi-integer column may also be 0, below its positive lower bound. With
    // bounds [5, 10] the range to cover is therefore [0, 10].
    if (ctype && l > 0 && (ctype[j] == 'S' || ctype[j] == 'N')) l = 0;
    if (l <= -1e20) {
      if (c > 0) lo_inf = 1;
      else hi_inf = 1;
    } else if (c > 0) {
      to_min(c * l);
    } else {
      to_max(c * l);
    }
  }
  if (!(lo_inf && hi_inf)) clk_charge(counter, 5u * static_cast<uint64_t>(k));
  *min_out = lo_inf ? -1e20 : lo;
  *max_out = hi_inf ? 1e20 : hi;
}

// Compacts the terms in place and keeps their order and the block. The comparison is strict, so a
// coefficient whose size equals the tolerance stays. The write position k never passes the read
// position q, so nothing is overwritten before it is read.
void gc_linear_expr_drop_tiny(GcLinearExpr *e, WorkCounter *counter, double tolerance) {
  int k = 0;
  for (int q = 0; q < e->list.count; ++q) {
    if (std::fabs(e->coefs[q]) < tolerance) continue;
    e->list.columns[k] = e->list.columns[q];
    e->coefs[k] = e->coefs[q];
    ++k;
  }
  clk_charge(counter, 2u * static_cast<uint64_t>(e->list.count));
  e->list.count = k;
  if (std::fabs(e->constant) < tolerance) e->constant = 0;
}

int gc_linear_cons_init(Environment *env, GcLinearConstraint *c, int n) {
  c->sense = 'L';
  c->rhs = 0;
  return gc_linear_expr_init(env, &c->expr, n);
}

int gc_linear_cons_assign(Environment *env, GcLinearConstraint *c, int n, const int *columns, const double *coefs,
                          char sense, double rhs) {
  int st = gc_linear_expr_assign(env, &c->expr, n, columns, coefs);
  if (st) return st;
  c->sense = sense;
  c->rhs = rhs;
  return 0;
}

int gc_linear_cons_copy(Environment *env, GcLinearConstraint *dst, const GcLinearConstraint *src) {
  int st = gc_linear_expr_copy(env, &dst->expr, &src->expr);
  if (st) return st;
  dst->sense = src->sense;
  dst->rhs = src->rhs;
  return 0;
}

// Appends terms without merging a column that is already present. When the block is too small a
// new one of exactly count + n terms replaces it; until that allocation has succeeded the
// constraint is untouched, so a failure leaves the old terms usable.
int gc_linear_cons_append(Environment *env, GcLinearConstraint *c, int n, const int *columns, const double *coefs) {
  if (n <= 0) return 0;
  GcLinearExpr *e = &c->expr;
  const int count = e->list.count;
  if (e->list.capacity < count + n) {
    int32_t *cols = nullptr;
    double *vals = nullptr;
    if (alloc_block(env, count + n, true, &cols, &vals)) return VRNERR_NO_MEMORY;
    if (count > 0) {
      std::memcpy(cols, e->list.columns, static_cast<size_t>(count) * sizeof(int32_t));
      std::memcpy(vals, e->coefs, static_cast<size_t>(count) * sizeof(double));
    }
    if (e->list.capacity > 0) mem_free(env->allocator, &e->list.columns);
    e->list.columns = cols;
    e->coefs = vals;
    e->list.capacity = count + n;
    // With the new block the chain link is dropped. A constraint that hangs on an entry has to be
    // chained again, or the constraints behind it are lost to the walks over the entry's lists;
    // gc_indicator_append_terms does this.
    e->list.link = nullptr;
    e->constant = 0;
  }
  std::memcpy(e->list.columns + count, columns, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(e->coefs + count, coefs, static_cast<size_t>(n) * sizeof(double));
  e->list.count = count + n;
  return 0;
}

void gc_linear_cons_free(Environment *env, GcLinearConstraint *c) {
  gc_linear_expr_free(env, &c->expr);
  c->expr.constant = 0;
  c->sense = 'L';
  c->rhs = 0;
}

void gc_linear_cons_drop_tiny(GcLinearConstraint *c, WorkCounter *counter, double tolerance) {
  if (std::fabs(c->rhs) < tolerance) c->rhs = 0;
  gc_linear_expr_drop_tiny(&c->expr, counter, tolerance);
}

// ---------------------------------------------------------------------------
// Registry

int gc_register_kind_table(Environment *env, int kind, const GcKindOps *ops) {
  if (kind < 0) return VRNERR_BAD_ARGUMENT;
  // The array is indexed by kind, so it grows to kind + 1 slots and the slots without a table are
  // null. Registering kind 9 with 7 slots present gives 10 slots, of which 7 and 8 stay null until
  // their own tables arrive.
  if (kind + 1 > env->gc_kind_table_count) {
    auto **grown = mem_alloc_n<GcKindOps *>(env, kind + 1);
    if (!grown) return VRNERR_NO_MEMORY;
    for (int k = 0; k <= kind; ++k) grown[k] = k < env->gc_kind_table_count ? env->gc_kind_tables[k] : nullptr;
    mem_free(env->allocator, &env->gc_kind_tables);
    env->gc_kind_tables = grown;
    env->gc_kind_table_count = kind + 1;
  }
  // The environment owns a copy, so the caller's table need not outlive the call. The copy is made
  // before the earlier table of the kind is freed, so running out of memory keeps the earlier one.
  auto *copy = mem_alloc_n<GcKindOps>(env, 1);
  if (!copy) return VRNERR_NO_MEMORY;
  *copy = *ops;
  if (env->gc_kind_tables[kind]) mem_free(env->allocator, &env->gc_kind_tables[kind]);
  env->gc_kind_tables[kind] = copy;
  return 0;
}

// Null stands both for a kind outside the array and for a kind without a table; callers must test
// the result before they use an operation.
const GcKindOps *gc_kind_ops(const Environment *env, int kind) {
  if (!env || kind < 0 || kind >= env->gc_kind_table_count) return nullptr;
  return env->gc_kind_tables[kind];
}

// ---------------------------------------------------------------------------
// Store

GcStore *gc_store_of(const vrnlp *lp) {
  // Null means that the problem holds no general constraints. Deletions free the store with its
  // last constraint, so a store pointer must be fetched again after one.
  return lp && lp->data ? static_cast<GcStore *>(lp->data->gconstrs) : nullptr;
}

namespace {

// Grows the array of kind lists; the added lists are zeroed, which means empty, without room and
// without names. The array moves, so a GcKindList pointer taken before the call is stale after it.
// A smaller want changes nothing.
int grow_kind_lists(Environment *env, GcStore *s, int want) {
  if (want <= s->kind_count) return 0;
  auto *kinds = static_cast<GcKindList *>(mem_calloc(env->allocator, static_cast<size_t>(want), sizeof(GcKindList)));
  if (!kinds) return VRNERR_NO_MEMORY;
  if (s->kind_count > 0) std::memcpy(kinds, s->kinds, static_cast<size_t>(s->kind_count) * sizeof(GcKindList));
  mem_free(env->allocator, &s->kinds);
  s->kinds = kinds;
  s->kind_count = want;
  return 0;
}

// The letter handed to the name set when gc_install_entry creates it for a kind.
char default_letter(int kind) {
  switch (kind) {
    case 6: return 'i';
    case 7: return 'm';
    case 8: return 'M';
    case 9: return 'p';
    default: return 'G';
  }
}

// Visits every list on the three chains of an entry; f(list, has_coefs).
template <class F> void for_each_list(GcEntry *e, F f) {
  for (GcColumnList *l = e->columns; l; l = l->link) f(l, static_cast<double *>(nullptr));
  // In the expression and constraint chains link is typed as a column list but holds the address
  // of the next whole expression or constraint, so it must be cast back before use. The link is
  // read after f has run: f may change the contents of a list but must not free it.
  for (GcLinearExpr *x = e->exprs; x; x = reinterpret_cast<GcLinearExpr *>(x->list.link)) f(&x->list, x->coefs);
  for (GcLinearConstraint *c = e->conss; c; c = reinterpret_cast<GcLinearConstraint *>(c->expr.list.link))
    f(&c->expr.list, c->expr.coefs);
}

// Adds (sign 1) or takes back (sign -1) the column uses of a list.
int count_uses(Environment *env, GcStore *s, const GcColumnList *l, int sign) {
  // The arrays must reach the largest column index in the list, so the highest index plus one is
  // found before a count changes.
  int needed = 0;
  for (int k = 0; k < l->count; ++k) needed = std::max(needed, l->columns[k] + 1);
  // Only adding can require growth. From empty arrays, needed = 100 gives 128 entries and needed =
  // 300 starts at 256 and doubles to 512. All allocation comes before the counting, so a failed
  // call has changed no count.
  if (sign > 0 && needed > s->use_capacity) {
    int64_t cap = s->use_capacity;
    if (cap == 0) cap = needed <= 128 ? 128 : 256;
    while (cap < needed) cap *= 2;
    if (cap >= 1073741823) cap = kIntMax;
    // Both arrays share one block: uses is its start and counted_uses points into it. Freeing uses
    // therefore releases both.
    const size_t first = (static_cast<size_t>(cap) * sizeof(int64_t) + 15) & ~size_t{15};
    char *block = static_cast<char *>(mem_alloc(env->allocator, first + static_cast<size_t>(cap) * sizeof(int64_t)));
    if (!block) return VRNERR_NO_MEMORY;
    auto *uses = reinterpret_cast<int64_t *>(block);
    auto *counted = reinterpret_cast<int64_t *>(block + first);
    std::fill(uses, uses + cap, 0);
    std::fill(counted, counted + cap, 0);
    if (s->use_capacity > 0) {
      std::memcpy(uses, s->uses, static_cast<size_t>(s->use_capacity) * sizeof(int64_t));
      std::memcpy(counted, s->counted_uses, static_cast<size_t>(s->use_capacity) * sizeof(int64_t));
    }
    mem_free(env->allocator, &s->uses);
    s->uses = uses;
    s->counted_uses = counted;
    s->use_capacity = static_cast<int32_t>(cap);
  }
  for (int k = 0; k < l->count; ++k) {
    const int j = l->columns[k];
    // Indices outside the arrays are skipped. That matters when uses are taken back, since nothing
    // is grown on that path.
    if (j < 0 || j >= s->use_capacity) continue;
    s->uses[j] += sign;
    if (l->counted) s->counted_uses[j] += sign;
  }
  return 0;
}

// Reads the columns from the lists themselves, so it must run while the record is still alive and
// while its lists use the same column numbering as the use arrays.
void take_back_uses(Environment *env, GcStore *s, GcEntry *e) {
  for_each_list(e, [&](GcColumnList *l, double *) { count_uses(env, s, l, -1); });
}

}  // namespace

// Pushes a list onto one of the entry's chains (the chain slots of the kinds).
void gc_chain_list(GcEntry *entry, GcColumnList *list, int counted) {
  // counted decides whether count_uses also keeps counted_uses for this list. It has to be set
  // before the uses are added and stay the same until they are taken back, or the two arrays drift
  // apart.
  list->counted = static_cast<uint8_t>(counted);
  list->link = entry->columns;
  entry->columns = list;
}

void gc_chain_expr(GcEntry *entry, GcLinearExpr *e) {
  e->list.counted = 0;
  // The address of the whole expression goes into the link, to be cast back in for_each_list. New
  // elements go to the front, so a chain runs in the reverse of the order in which it was built.
  e->list.link = reinterpret_cast<GcColumnList *>(entry->exprs);
  entry->exprs = e;
}

void gc_chain_cons(GcEntry *entry, GcLinearConstraint *c) {
  c->expr.list.counted = 0;
  c->expr.list.link = reinterpret_cast<GcColumnList *>(entry->conss);
  entry->conss = c;
}

namespace {

// Frees the record through the kind's own release operation and then the entry. The column uses
// are not touched: a caller that removes an installed constraint takes them back first, because
// the lists lie inside the record.
void release_entry(Environment *env, int kind, GcEntry **e_p) {
  GcEntry *e = *e_p;
  if (!e) return;
  const GcKindOps *ops = gc_kind_ops(env, kind);
  if (e->record && ops && ops->release) ops->release(env, &e->record);
  mem_free(env->allocator, e_p);
}

}  // namespace

// Creates the store on first use and, on each call, makes sure there is a list for each kind
// registered in the environment. The problem's pointer is set after the store is complete, so a
// failure while creating it leaves the problem without one.
int gc_ensure_store(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  if (!d->gconstrs) {
    auto *s = static_cast<GcStore *>(mem_calloc(env->allocator, 1, sizeof(GcStore)));
    if (!s) return VRNERR_NO_MEMORY;
    // A map length of -1 says that no column renumbering is pending; 0 or more says that
    // column_map still has to be applied to the lists.
    s->map_length = -1;
    s->cols_before = -1;
    s->reduce_setting = env->lp_params->reduce;
    if (grow_kind_lists(env, s, GC_KIND_LAST)) {
      mem_free(env->allocator, &s);
      return VRNERR_NO_MEMORY;
    }
    // General constraints need column types, so a problem without them gets them here, before the
    // store is attached.
    if (!d->ctype) {
      if (int st = mip_create_ctypes(env, lp)) {
        mem_free(env->allocator, &s->kinds);
        mem_free(env->allocator, &s);
        return st;
      }
    }
    d->gconstrs = s;
  }
  // An older store may have been made before further kinds were registered, so its lists are
  // extended here as well.
  return grow_kind_lists(env, static_cast<GcStore *>(d->gconstrs), env->gc_kind_table_count);
}

// Links the lists of the record to the entry, counts their columns, makes room, keeps the names in
// step and then stores the entry. The entry is placed after these steps because each of them can
// fail. The store must already exist and have a list for the kind, which gc_ensure_store sees to.
int gc_install_entry(Environment *env, vrnlp *lp, GcEntry *entry, int kind, const char *name) {
  if (!entry) return 0;
  if (!lp) return VRNERR_NULL_POINTER;
  GcStore *s = gc_store_of(lp);
  if (!s || kind < 0 || kind >= s->kind_count) return VRNERR_BAD_ARGUMENT;
  const GcKindOps *ops = gc_kind_ops(env, kind);
  entry->columns = nullptr;
  entry->exprs = nullptr;
  entry->conss = nullptr;
  // The chain operation tells the store where the lists are inside the record. Without it the
  // constraint takes no part in use counts, renumbering or the dropping of small coefficients.
  if (ops && ops->chain) {
    if (int st = ops->chain(entry, entry->record, env_counter(env), kind, s)) return st;
  }
  int st = 0;
  for_each_list(entry, [&](GcColumnList *l, double *) {
    if (!st) st = count_uses(env, s, l, 1);
  });
  GcKindList *k = &s->kinds[kind];
  if (!st && k->count == k->capacity) {
    int64_t cap = k->capacity;
    // The room goes from 0 to 32 and then doubles: 64, 128 and so on. Near the int32_t limit it
    // grows by 128 and then by 1, so that the limit can be reached without overflow.
    if (cap == 0) cap = 32;
    else if (cap < 1073741823) cap *= 2;
    else if (cap < kIntMax - 128) cap += 128;
    else cap += 1;
    if (cap > kIntMax) st = VRNERR_NO_MEMORY;
    else if (!mem_resize_n(env->allocator, &k->entries, cap)) st = VRNERR_NO_MEMORY;
    else k->capacity = static_cast<int32_t>(cap);
  }
  // Names are kept as soon as one constraint of the kind has a name. From then on each addition
  // appends to the name set, with a null name if none is given, so that name i always belongs to
  // entry i.
  if (!st && (name || k->names)) {
    Allocator *a = env->allocator;
    if (!k->names) {
      k->names = util_create_name_set(a, k->capacity, 16 * static_cast<int64_t>(k->capacity), default_letter(kind), 1,
                                      &st);
      // The constraints added before the first named one need slots in the new set. With 4 unnamed
      // constraints present, 4 null names are added first and the new name gets index 4.
      if (!st && k->count > 0) st = util_add_names(a, k->names, k->count, nullptr);
      if (st) util_free_name_set(a, &k->names);
    }
    if (!st) {
      const char *one[1] = {name};
      st = util_add_names(a, k->names, 1, one);
    }
  }
  if (st) {
    take_back_uses(env, s, entry);
    return st;
  }
  k->entries[k->count++] = entry;
  s->total += 1;
  ProblemData *d = lp->data;
  if (!d->ctype && (st = mip_create_ctypes(env, lp))) return st;
  // The MIP part must exist and the problem type must be brought up to date once a constraint is
  // stored, since the constraint may turn a continuous problem into a MIP.
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  lp_update_problem_type(lp);
  return 0;
}

// Wraps a record in an entry and installs it. After success the store owns the record. After a
// failure the entry is freed here but the record is not, so the callers that built it release it
// themselves, as build_indicator and pwl_add do.
int gc_add_to_problem(Environment *env, vrnlp *lp, void *record, int kind, const char *name) {
  int st = gc_ensure_store(env, lp);
  if (st) return st;
  GcStore *s = gc_store_of(lp);
  if (kind == 5) {
    // An SOS set goes to the SOS store; the general-constraint store keeps
    // nothing of it.
    if (!record) return VRNERR_NULL_POINTER;
    const auto *r = static_cast<const GcSosRecord *>(record);
    const int64_t begin = 0;
    const char *names[1] = {r->name};
    return mip_add_sos(env, lp, 1, r->count, &r->type, &begin, r->members, r->weights, r->name ? names : nullptr);
  }
  // Only SOS sets and kinds with a registered table are taken; column bounds,
  // rows, quadratic constraints and the kinds without a table are refused.
  if (kind < 1 || kind >= s->kind_count || !gc_kind_ops(env, kind)) return VRNERR_BAD_ARGUMENT;
  auto *e = static_cast<GcEntry *>(mem_calloc(env->allocator, 1, sizeof(GcEntry)));
  if (!e) return VRNERR_NO_MEMORY;
  e->record = record;
  st = gc_install_entry(env, lp, e, kind, name);
  if (st) mem_free(env->allocator, &e);
  return st;
}

// Frees the constraints, names, arrays and the store. Callers in this code pass the address of a
// local pointer, so they must also clear gconstrs in the problem data, which would otherwise still
// point to the freed store.
void gc_free_store(Environment *env, GcStore **store_p) {
  if (!store_p || !*store_p) return;
  GcStore *s = *store_p;
  Allocator *a = env->allocator;
  // Lists below kind 6 hold no entries of this store: columns, rows, quadratic constraints and SOS
  // live elsewhere.
  for (int kind = 6; kind < s->kind_count; ++kind) {
    GcKindList *k = &s->kinds[kind];
    for (int i = 0; i < k->count; ++i) release_entry(env, kind, &k->entries[i]);
    mem_free(a, &k->entries);
    util_free_name_set(a, &k->names);
  }
  mem_free(a, &s->column_map);
  mem_free(a, &s->uses);
  mem_free(a, &s->kinds);
  mem_free(a, store_p);
}

// For the general kinds the count comes from the store handed in and not from the problem, so both
// must belong together. gc_get_num_gconstrs passes the problem's own store.
int gc_count_by_kind(Environment *env, vrnlp *lp, const void *store, int kind) {
  if (!lp_is_valid(lp) || kind < 1) return 0;
  switch (kind) {
    case 1:
    case 2: return lp->data->ncols;
    case 3: return lp->data->nrows;
    case 4: return qc_get_num_qconstrs(env, lp);
    case 5: return mip_num_sos(env, lp);
    default: break;
  }
  const auto *s = static_cast<const GcStore *>(store);
  if (!s || kind >= s->kind_count) return 0;
  return s->kinds[kind].count;
}

int gc_get_num_gconstrs(Environment *env, vrnlp *lp, int kind) {
  if (!lp_is_valid(lp)) return 0;
  return gc_count_by_kind(env, lp, lp->data->gconstrs, kind);
}

namespace {

// The kind list of a general kind, or null (no store, kind outside it).
GcKindList *kind_list(const GcStore *s, int kind) {
  // Kinds below 6 are refused along with those past the end, so the accessors built on this
  // function cannot reach the empty lists of kinds that are stored elsewhere.
  if (!s || kind < 6 || kind >= s->kind_count) return nullptr;
  return &s->kinds[kind];
}

}  // namespace

// Fills out with newly allocated copies of the constraints begin to end, out[0] being constraint
// begin; the caller owns them. If a copy fails, those made before it remain in out and are still
// the caller's to free.
int gc_get_constraints(Environment *env, vrnlp *lp, int kind, int begin, int end, void **out) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  if (!out) return VRNERR_NULL_POINTER;
  if (kind < 1 || kind >= std::max(env->gc_kind_table_count, GC_KIND_LAST)) return VRNERR_BAD_ARGUMENT;
  // Rows and quadratic constraints are accepted as kinds, but nothing is written to out for them.
  if (kind == 3 || kind == 4) return 0;
  if (kind == 5) {
    const SosSetStore *sos = lp->data->sos;
    if (!util_check_begin_end(env, "VRNgetgconstrs", begin, end, 0, sos ? sos->count : 0)) return VRNERR_INDEX_RANGE;
    // The whole range is cleared before the first allocation, so after a failure the null entries
    // show which sets were not copied.
    for (int i = begin; i <= end; ++i) out[i - begin] = nullptr;
    for (int i = begin; i <= end; ++i) {
      const int64_t b = sos->begins[i], n = sos->begins[i + 1] - b;
      const char *name = sos->names ? util_get_name(sos->names, i) : nullptr;
      // Record, members, weights and name share one block, so one free releases them together. A
      // set of 3 members takes 12 bytes for the members, rounded to 16 so that the weights are
      // aligned, then 24 bytes of weights and last the text with its terminating zero.
      const size_t head = (sizeof(GcSosRecord) + 15) & ~size_t{15};
      const size_t members = (static_cast<size_t>(n) * sizeof(int32_t) + 15) & ~size_t{15};
      const size_t weights = static_cast<size_t>(n) * sizeof(double);
      const size_t text = name ? std::strlen(name) + 1 : 0;
      char *block = static_cast<char *>(mem_alloc(env->allocator, head + members + weights + text));
      if (!block) return VRNERR_NO_MEMORY;
      auto *r = reinterpret_cast<GcSosRecord *>(block);
      r->members = reinterpret_cast<int32_t *>(block + head);
      r->weights = reinterpret_cast<double *>(block + head + members);
      r->count = static_cast<int32_t>(n);
      r->type = sos->types[i];
      r->name = name ? block + head + members + weights : nullptr;
      if (n > 0) {
        std::memcpy(r->members, sos->members + b, static_cast<size_t>(n) * sizeof(int32_t));
        std::memcpy(r->weights, sos->weights + b, weights);
      }
      if (name) std::memcpy(r->name, name, text);
      out[i - begin] = r;
    }
    return 0;
  }
  GcKindList *k = kind_list(gc_store_of(lp), kind);
  if (!util_check_begin_end(env, "VRNgetgconstrs", begin, end, 0, k ? k->count : 0)) return VRNERR_INDEX_RANGE;
  const GcKindOps *ops = gc_kind_ops(env, kind);
  for (int i = begin; i <= end; ++i) {
    out[i - begin] = nullptr;
    if (!ops || !ops->copy) return VRNERR_UNSUPPORTED_OPERATION;
    if (int st = ops->copy(env, nullptr, k->entries[i]->record, &out[i - begin])) return st;
  }
  return 0;
}

namespace {

// The entry at index of a kind, or null after the range message under routine.
GcEntry *checked_entry(Environment *env, vrnlp *lp, int kind, int index, const char *routine) {
  GcKindList *k = kind_list(gc_store_of(lp), kind);
  const int count = k ? k->count : 0;
  // With an environment the range check can report the error under the name of the routine;
  // without one the same bounds are tested silently.
  if (env ? !util_check_begin_end(env, routine, index, index, 0, count) : index < 0 || index >= count) return nullptr;
  return k->entries[index];
}

}  // namespace

int gc_get_constraint(Environment *env, vrnlp *lp, int kind, int index, GcEntry **entry_out) {
  GcEntry *e = checked_entry(env, lp, kind, index, "VRNPgcGetLinGC");
  if (!e) return VRNERR_INDEX_RANGE;
  *entry_out = e;
  return 0;
}

int gc_get_record(Environment *env, vrnlp *lp, int kind, int index, void **record_out) {
  GcEntry *e = checked_entry(env, lp, kind, index, "VRNPgcGetData");
  if (!e) return VRNERR_INDEX_RANGE;
  *record_out = e->record;
  return 0;
}

NameSet *gc_get_name_set(const GcStore *store, int kind) {
  GcKindList *k = kind_list(store, kind);
  return k ? k->names : nullptr;
}

const char *gc_get_name(Environment *, vrnlp *lp, int kind, int index) {
  if (kind == 5) {
    const SosSetStore *sos = lp_is_valid(lp) ? lp->data->sos : nullptr;
    return sos && sos->names ? util_get_name(sos->names, index) : nullptr;
  }
  GcKindList *k = kind_list(gc_store_of(lp), kind);
  if (!k || index < 0 || index >= k->count || !k->names) return nullptr;
  return util_get_name(k->names, index);
}

// Names a single constraint. SOS sets keep their names in their own store and are passed on; other
// kinds get a name set on demand.
int gc_set_name(Environment *env, vrnlp *lp, int kind, int index, const char *name) {
  if (kind == 5) {
    const char *one[1] = {name};
    return mip_change_sos_names(env, lp, 1, &index, one);
  }
  GcKindList *k = kind_list(gc_store_of(lp), kind);
  if (!k || index < 0 || index >= k->count) return VRNERR_INDEX_RANGE;
  Allocator *a = env->allocator;
  int st = 0;
  if (!k->names) {
    k->names = util_create_name_set(a, k->capacity, 16 * static_cast<int64_t>(k->capacity), 'i', 1, &st);
    // Null names for the constraints present give each index a slot, without which there would be
    // nothing at index to change.
    if (!st) st = util_add_names(a, k->names, k->count, nullptr);
    if (st) {
      util_free_name_set(a, &k->names);
      return st;
    }
  }
  const char *one[1] = {name};
  return util_change_names(a, k->names, 1, &index, one);
}

int gc_get_index_by_name(Environment *env, vrnlp *lp, int kind, const char *name, int *index_out) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  vrnlp *r = lp;
  if (!lp_resolve_fixed(lp, &r) || !r) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, r);
  if (st) return st;
  if (!name || !index_out) return VRNERR_NULL_POINTER;
  GcStore *s = gc_store_of(r);
  // Kinds 1 to 5 pass this test but have no name set in this store, so for them the answer is
  // VRNERR_NO_NAMES and not VRNERR_NAME_NOT_FOUND. The same holds for a general kind when the
  // problem has no store.
  if (kind < 1 || kind >= GC_KIND_LAST || (kind >= 6 && s && kind >= s->kind_count)) return VRNERR_NAME_NOT_FOUND;
  NameSet *names = gc_get_name_set(s, kind);
  if (!names) return VRNERR_NO_NAMES;
  const int i = util_find_name(names, name);
  if (i < 0) return VRNERR_NAME_NOT_FOUND;
  *index_out = i;
  return 0;
}

// Replaces the general constraints of the problem by copies of those in source. The old store is
// freed before source is read, so source must not be the problem's own store. A null source just
// removes the constraints.
int gc_copy_store(Environment *env, vrnlp *lp, const GcStore *source) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  if (!d->ctype && (st = mip_create_ctypes(env, lp))) return st;
  GcStore *old = gc_store_of(lp);
  gc_free_store(env, &old);
  // Cleared at once, because the steps that follow look at the pointer to decide whether a new
  // store has to be created.
  d->gconstrs = nullptr;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  if (!source) return 0;
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if ((st = gc_ensure_store(env, lp))) return st;
  for (int kind = 6; kind < source->kind_count && !st; ++kind) {
    const GcKindList *k = &source->kinds[kind];
    const GcKindOps *ops = gc_kind_ops(env, kind);
    for (int j = 0; j < k->count && !st; ++j) {
      const GcEntry *src = k->entries[j];
      void *copy = nullptr;
      if (!ops || !ops->copy) {
        st = VRNERR_UNSUPPORTED_OPERATION;
        break;
      }
      // The record is copied by its kind, and the copy is installed like a new constraint, so that
      // chains, column uses and names are built afresh and share nothing with the source's entry.
      if ((st = ops->copy(env, src, src->record, &copy))) break;
      auto *e = static_cast<GcEntry *>(mem_calloc(env->allocator, 1, sizeof(GcEntry)));
      if (!e) {
        ops->release(env, &copy);
        st = VRNERR_NO_MEMORY;
        break;
      }
      e->record = copy;
      st = gc_install_entry(env, lp, e, kind, k->names ? util_get_name(k->names, j) : nullptr);
      if (st) release_entry(env, kind, &e);
    }
  }
  // A partial copy is not kept: after a failure the problem ends up without a general-constraint
  // store, and its earlier constraints are gone as well.
  if (st) {
    GcStore *s = gc_store_of(lp);
    gc_free_store(env, &s);
    d->gconstrs = nullptr;
  }
  return st;
}

// ---------------------------------------------------------------------------
// Maintenance

namespace {

// Rewrites every list of every constraint through map (new index or -1).
void apply_map(GcStore *s, const int32_t *map, int map_length, WorkCounter *counter) {
  uint64_t work = 0;
  for (int kind = 6; kind < s->kind_count; ++kind) {
    GcKindList *k = &s->kinds[kind];
    for (int i = 0; i < k->count; ++i) {
      for_each_list(k->entries[i], [&](GcColumnList *l, double *coefs) {
        int q = 0;
        for (int p = 0; p < l->count; ++p) {
          const int c = l->columns[p];
          // A column outside the map counts as deleted. With map {0, -1, 1}, a list of columns {0,
          // 1, 2} and coefficients {5, 6, 7} becomes {0, 1} and {5, 7}; the coefficient must move
          // with its column.
          const int t = c >= 0 && c < map_length ? map[c] : -1;
          if (t < 0) continue;
          l->columns[q] = t;
          if (coefs) coefs[q] = coefs[p];
          ++q;
        }
        work += 3u * static_cast<uint64_t>(l->count);
        l->count = q;
      });
      work += 1;
    }
  }
  clk_charge(counter, work);
}

// Compacts the use arrays over the first length columns: the entries of kept
// columns move to their new index, the freed tail is zeroed.
void compact_uses(GcStore *s, const int *map, int length) {
  // Works in place from low to high, which relies on the map keeping the columns in order, with no
  // new index above the old one. Map {0, -1, 1} turns uses {4, 2, 7} into {4, 7, 0}: entry 2 moves
  // to 1 and the freed last entry is zeroed.
  const int n = std::min(length, s->use_capacity);
  int top = 0;
  for (int j = 0; j < n; ++j) {
    const int t = map[j];
    if (t < 0) continue;
    s->uses[t] = s->uses[j];
    s->counted_uses[t] = s->counted_uses[j];
    top = t + 1;
  }
  for (int j = top; j < n; ++j) s->uses[j] = s->counted_uses[j] = 0;
}

}  // namespace

// Brings the lists up to the current column numbering. Setting the length to -1 afterwards is
// essential, since applying the same map twice would renumber columns that are already renumbered.
// The map's memory is kept.
void gc_apply_column_map(GcStore *s, WorkCounter *counter) {
  if (!s || s->map_length < 0) return;
  apply_map(s, s->column_map, s->map_length, counter);
  s->map_length = -1;
}

// Follows the deletion of columns begin to end in the lists and in the use arrays. Deleting
// columns 2 and 3 turns a list {1, 3, 5} into {1, 3}: column 1 stays, 3 goes and 5 moves down by
// 2. A constraint remains even if its lists become empty.
void gc_on_delete_col_range(Environment *env, vrnlp *lp, int begin, int end) {
  GcStore *s = gc_store_of(lp);
  if (!s || end < begin) return;
  const int cnt = end - begin + 1;
  WorkCounter *counter = env_counter(env);
  if (s->map_length < 0) {
    // Rewrite the lists at once: below begin stays, inside goes, after shifts.
    for (int kind = 6; kind < s->kind_count; ++kind) {
      GcKindList *k = &s->kinds[kind];
      for (int i = 0; i < k->count; ++i)
        for_each_list(k->entries[i], [&](GcColumnList *l, double *coefs) {
          int q = 0;
          for (int p = 0; p < l->count; ++p) {
            const int c = l->columns[p];
            if (c >= begin && c <= end) continue;
            l->columns[q] = c > end ? c - cnt : c;
            if (coefs) coefs[q] = coefs[p];
            ++q;
          }
          clk_charge(counter, 3u * static_cast<uint64_t>(l->count));
          l->count = q;
        });
    }
  } else {
    // The lists are still in the numbering from before the pending map, while begin and end refer
    // to the one after it. The deletion is therefore worked into the map's results, and the
    // combined map then takes the lists over in one pass.
    for (int j = 0; j < s->map_length; ++j) {
      const int v = s->column_map[j];
      if (v >= begin) s->column_map[j] = v > end ? v - cnt : -1;
    }
    gc_apply_column_map(s, counter);
  }
  // The use arrays: entries after end move down by cnt, the tail is zeroed.
  if (begin < s->use_capacity) {
    // Each source lies above its target, so walking upwards reads an entry before it is
    // overwritten.
    for (int j = begin; j < s->use_capacity; ++j) {
      const int from = j + cnt;
      s->uses[j] = from < s->use_capacity ? s->uses[from] : 0;
      s->counted_uses[j] = from < s->use_capacity ? s->counted_uses[from] : 0;
    }
  }
}

// Follows the deletion of a set of columns, where map gives the new index of each of old_count
// columns or -1. A pending renumbering is handled as in gc_on_delete_col_range, by composing the
// two maps before the lists are touched.
int gc_on_delete_col_set(Environment *env, vrnlp *lp, const int *map, int old_count) {
  GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  if (s->map_length >= 0) {
    // A pending renumbering is composed with this one, then applied.
    for (int j = 0; j < s->map_length; ++j) {
      // v is the column's index after the pending renumbering and so the index to look up in map.
      // If the pending map sends column 7 to 5 and map sends 5 to 4, column 7 ends as 4.
      const int v = s->column_map[j];
      if (v >= 0) s->column_map[j] = v < old_count ? map[v] : -1;
    }
    gc_apply_column_map(s, env_counter(env));
  } else {
    apply_map(s, map, old_count, env_counter(env));
  }
  compact_uses(s, map, old_count);
  return 0;
}

int64_t gc_column_use_count(const vrnlp *lp, int column) {
  const GcStore *s = gc_store_of(lp);
  if (!s || column < 0 || column >= s->use_capacity) return 0;
  return s->uses[column];
}

int64_t gc_total_count(Environment *, vrnlp *lp) {
  const GcStore *s = gc_store_of(lp);
  return s ? s->total : 0;
}

namespace {

// Deletes entries begin to end of one kind; the range must have been checked. When the last
// constraint of the store goes, the store is freed too, so the caller must not use s or a list in
// it afterwards.
void delete_entries(Environment *env, vrnlp *lp, GcStore *s, int kind, int begin, int end) {
  GcKindList *k = &s->kinds[kind];
  uint64_t work = 0;
  for (int i = begin; i <= end; ++i) {
    // The uses come first: the lists lie inside the record that release_entry frees.
    take_back_uses(env, s, k->entries[i]);
    release_entry(env, kind, &k->entries[i]);
    work += 2;
  }
  if (k->names) util_delete_name_range(env->allocator, k->names, begin, end);
  const int cnt = end - begin + 1;
  for (int i = end + 1; i < k->count; ++i) {
    k->entries[i - cnt] = k->entries[i];
    work += 2;
  }
  k->count -= cnt;
  s->total -= cnt;
  clk_charge(env_counter(env), work);
  // Constraints of this kind are referred to by index, so the references must follow the shift of
  // the later entries. The null flags say that a range, and not a flagged set, was deleted.
  if (kind == GC_KIND_SETVAR) setvar_renumber_sets(s, nullptr, begin, end, env_counter(env));
  if (s->total <= 0) {
    gc_free_store(env, &s);
    lp->data->gconstrs = nullptr;
  }
}

}  // namespace

// Rows, quadratic constraints and SOS go to their own stores. Kinds 1 and 2 have no list here and
// end as an index error, since columns are not deleted through this function.
int gc_delete_constraints(Environment *env, vrnlp *lp, int kind, int begin, int end) {
  switch (kind) {
    case 3: return lp_del_rows(env, lp, begin, end);
    case 4:
      // The quadratic constraints go with their names and annotations.
      if (!util_check_begin_end(env, "VRNdelgconstrs", begin, end, 0, qc_get_num_qconstrs(env, lp)))
        return VRNERR_INDEX_RANGE;
      return qc_del_qconstrs(env, lp, begin, end, 1);
    case 5: {
      // The range is checked against the sets held (a range past the end
      // would index past the flags).
      const int n = mip_num_sos(env, lp);
      if (!util_check_begin_end(env, "VRNdelgconstrs", begin, end, 0, n)) return VRNERR_INDEX_RANGE;
      return mip_delete_sos_range(env, lp, begin, end);
    }
    default: break;
  }
  GcStore *s = gc_store_of(lp);
  GcKindList *k = kind_list(s, kind);
  if (!k) return VRNERR_INDEX_RANGE;
  if (!util_check_begin_end(env, "VRNdelgconstrs", begin, end, 0, k->count)) return VRNERR_INDEX_RANGE;
  // A pending column map is applied first, so that the columns read when the uses are taken back
  // are in the same numbering as the use arrays.
  gc_apply_column_map(s, env_counter(env));
  delete_entries(env, lp, s, kind, begin, end);
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  return 0;
}

int gc_delete_gconstrs(Environment *env, vrnlp *lp, int kind, int begin, int end) {
  if (kind < 1 || kind >= std::max(env->gc_kind_table_count, GC_KIND_LAST)) return VRNERR_BAD_ARGUMENT;
  // An empty range is accepted before the kind is examined further, so for columns too it succeeds
  // without doing anything.
  if (end < begin) return 0;
  if (kind <= 2) return VRNERR_BAD_ARGUMENT;
  return gc_delete_constraints(env, lp, kind, begin, end);
}

// Deletes the constraints whose flag is nonzero and overwrites flags with the new indices, -1 for
// those deleted. Flags {0, 1, 0} come back as {0, -1, 1}. flags must have one element per
// constraint of the kind.
int gc_delete_flagged(Environment *env, vrnlp *lp, int kind, int *flags) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  if (!flags) return VRNERR_NULL_POINTER;
  if (kind < 1 || kind >= std::max(env->gc_kind_table_count, GC_KIND_LAST)) return VRNERR_BAD_ARGUMENT;
  if (kind == 3) return lp_del_set_rows(env, lp, flags);
  if (kind == 5) return mip_delete_sos_set(env, lp, flags);
  if (kind == 4) return 0;
  if (kind < 6) return VRNERR_BAD_ARGUMENT;
  GcStore *s = gc_store_of(lp);
  GcKindList *k = kind_list(s, kind);
  if (!k) return VRNERR_INDEX_RANGE;
  gc_apply_column_map(s, env_counter(env));
  int kept = 0, removed = 0;
  for (int i = 0; i < k->count; ++i) {
    if (flags[i]) {
      take_back_uses(env, s, k->entries[i]);
      release_entry(env, kind, &k->entries[i]);
      flags[i] = -1;
      ++removed;
    } else {
      // kept is at most i, so the entries slide down over slots that have already been dealt with
      // and keep their order.
      k->entries[kept] = k->entries[i];
      flags[i] = kept++;
    }
  }
  // Names go from the highest index to the lowest, so that deleting one does not shift the indices
  // of those still to be deleted. The loop needs the old count, which is why k->count is reduced
  // after it.
  if (k->names && removed > 0)
    for (int i = k->count - 1; i >= 0; --i)
      if (flags[i] < 0) util_delete_name(env->allocator, k->names, i);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(k->count));
  k->count = kept;
  s->total -= removed;
  // flags now holds the new indices, which is the form the renumbering of the references needs.
  // The empty range 0 to -1 goes with it.
  if (kind == GC_KIND_SETVAR && removed > 0) setvar_renumber_sets(s, flags, 0, -1, env_counter(env));
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  if (s->total <= 0) {
    gc_free_store(env, &s);
    lp->data->gconstrs = nullptr;
  }
  return 0;
}

void gc_free_names(Environment *env, vrnlp *lp) {
  GcStore *s = gc_store_of(lp);
  if (!s) return;
  for (int kind = 6; kind < std::min(s->kind_count, GC_KIND_LAST); ++kind)
    util_free_name_set(env->allocator, &s->kinds[kind].names);
}

// Covers the expressions and linear constraints chained to the entries. The plain column lists
// have no coefficients and stay as they are.
void gc_drop_tiny_coefficients(GcStore *s, WorkCounter *counter, double tolerance) {
  if (!s) return;
  for (int kind = 6; kind < s->kind_count; ++kind) {
    GcKindList *k = &s->kinds[kind];
    for (int i = 0; i < k->count; ++i) {
      GcEntry *e = k->entries[i];
      for (GcLinearExpr *x = e->exprs; x; x = reinterpret_cast<GcLinearExpr *>(x->list.link))
        gc_linear_expr_drop_tiny(x, counter, tolerance);
      for (GcLinearConstraint *c = e->conss; c; c = reinterpret_cast<GcLinearConstraint *>(c->expr.list.link))
        gc_linear_cons_drop_tiny(c, counter, tolerance);
      clk_charge(counter, 1);
    }
  }
}

// Counts the semi-continuous columns and general constraints that x violates. Without column types
// there is nothing to count, because gc_ensure_store creates the types before it attaches a store.
int gc_count_violations(Environment *env, vrnlp *lp, const double *x) {
  const ProblemData *d = lp->data;
  if (!d->ctype) return 0;
  const double tol = env->lp_params->eprhs;
  int count = 0;
  // A semi-continuous value is wrong when it is neither 0 nor at least the lower bound, each
  // within the tolerance. With lower bound 10 the value 3 counts, while 0 and 10 do not. Upper
  // bounds are not looked at here.
  for (int j = 0; j < d->ncols; ++j)
    if ((d->ctype[j] == 'S' || d->ctype[j] == 'N') && std::fabs(x[j]) > tol && x[j] < d->lb[j] - tol) ++count;
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 2u * static_cast<uint64_t>(d->ncols));
  GcStore *s = gc_store_of(lp);
  if (!s) return count;
  for (int kind = 6; kind < s->kind_count; ++kind) {
    const GcKindOps *ops = gc_kind_ops(env, kind);
    // Kinds without a check operation cannot be judged and add nothing to the count.
    if (!ops || !ops->check) continue;
    GcKindList *k = &s->kinds[kind];
    for (int i = 0; i < k->count; ++i)
      if (!ops->check(env, k->entries[i]->record, x, k->entries[i])) ++count;
    clk_charge(counter, static_cast<uint64_t>(k->count));
  }
  return count;
}

// ---------------------------------------------------------------------------
// Problem changes of the linearizations

int gc_add_rows(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                const int64_t *rmatbeg, const int *rmatind, const double *rmatval, const char *const *names) {
  return lp_add_rows(env, lp, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, nullptr, names);
}

int gc_add_columns(Environment *env, vrnlp *lp, int ccnt, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names) {
  int st = lp_new_cols(env, lp, ccnt, obj, lb, ub, ctype, names);
  if (st) return st;
  // Columns are appended: the lists stay valid, nothing is renumbered.
  return 0;
}

// ---------------------------------------------------------------------------
// Indicator constraints (kind 6)

namespace {

// Works on a half-built record too: the record starts zeroed, and the frees skip lists whose
// capacity is 0. The lists own separate blocks and must go before the record that holds them.
void indicator_release(Environment *env, void **record_p) {
  if (!record_p || !*record_p) return;
  auto *c = static_cast<IndicatorConstraint *>(*record_p);
  gc_column_list_free(env, &c->indicator);
  gc_linear_cons_free(env, &c->linear);
  mem_free(env->allocator, record_p);
}

int indicator_chain(GcEntry *entry, void *record, WorkCounter *, int, GcStore *) {
  auto *c = static_cast<IndicatorConstraint *>(record);
  // The indicator column is chained with counted set, the columns of the linear part without it.
  // That makes counted_uses the number of uses as an indicator column, while uses covers both.
  gc_chain_list(entry, &c->indicator, 1);
  gc_chain_cons(entry, &c->linear);
  return 0;
}

// A new record with room for nz + 1 terms, complemented bit and type set.
IndicatorConstraint *indicator_new(Environment *env, int nz, int *status) {
  auto *c = static_cast<IndicatorConstraint *>(mem_calloc(env->allocator, 1, sizeof(IndicatorConstraint)));
  if (!c) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  int st = gc_column_list_init(env, &c->indicator, 1);
  // One term more than asked for is allocated, so a record with nz = 0 still has a block and a
  // single appended term needs no new one.
  if (!st) st = gc_linear_cons_init(env, &c->linear, nz + 1);
  if (st) {
    void *p = c;
    indicator_release(env, &p);
    *status = st;
    return nullptr;
  }
  c->index = -1;
  *status = 0;
  return c;
}

int indicator_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  const auto *src = static_cast<const IndicatorConstraint *>(record);
  int st = 0;
  IndicatorConstraint *c = indicator_new(env, src->linear.expr.list.count, &st);
  if (!c) return st;
  // Bit 0 is cleared in the copy; the bits for complement and type are taken over.
  c->flags = static_cast<uint8_t>(src->flags & ~1u);
  if (src->indicator.count > 0) {
    c->indicator.columns[0] = src->indicator.columns[0];
    c->indicator.count = 1;
  }
  if ((st = gc_linear_cons_copy(env, &c->linear, &src->linear))) {
    void *p = c;
    indicator_release(env, &p);
    return st;
  }
  *out = c;
  return 0;
}

// The linear part holds at x within the feasibility tolerance t.
bool linear_part_holds(const GcLinearConstraint *l, double s, double t) {
  if (l->sense == 'G') return s >= l->rhs - t;
  if (l->sense == 'L') return s <= l->rhs + t;
  return s >= l->rhs - t && s <= l->rhs + t;
}

// Checks the arguments, builds the record and adds it to the problem. Nothing is allocated before
// the checks are done. The store owns the record after success, and it is released here after a
// failure.
int build_indicator(Environment *env, vrnlp *lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                    const int *indices, const double *values, int type, const char *name) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  if (nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (nzcnt > 0 && (!indices || !values)) return VRNERR_NULL_POINTER;
  // The sense is one of 'L', 'G', 'E' whatever the data-check setting, as
  // for every row: the checks of the indicator read any other as 'E'.
  int st = api_check_unranged_senses(env, 1, &sense);
  if (st) return st;
  // Column indices are checked whatever the data-check setting: a stored
  // index outside the columns would be read past the end later.
  const int n = lp_get_numcols(env, lp);
  if (nzcnt > 0 && (st = api_check_index_range(env, 'c', n, nzcnt, indices))) return st;
  if (indvar != -1 && (st = api_check_index_range(env, 'c', n, 1, &indvar))) return st;
  if (api_data_check_on(env) && nzcnt > 0 && (st = api_check_finite(env, nzcnt, values))) return st;
  IndicatorConstraint *c = indicator_new(env, nzcnt, &st);
  if (!c) return st;
  // Bit 1 holds the complement and the bits from 2 upwards the type. A complemented constraint of
  // type 3 gives 2 | 12 = 14, a plain one of type 1 gives 4.
  c->flags = static_cast<uint8_t>((complemented ? 2 : 0) | ((type & 15) << 2));
  c->linear.sense = sense;
  c->linear.rhs = rhs;
  if (indvar >= 0) {
    c->indicator.columns[0] = indvar;
    c->indicator.count = 1;
  }
  int k = 0;
  for (int p = 0; p < nzcnt; ++p) {
    // Zero coefficients are not stored, so the count reported later may be lower than nzcnt.
    // Columns {4, 7, 9} with values {1, 0, 2} leave the terms of columns 4 and 9.
    if (values[p] == 0) continue;
    c->linear.expr.list.columns[k] = indices[p];
    c->linear.expr.coefs[k] = values[p];
    ++k;
  }
  c->linear.expr.list.count = k;
  st = gc_add_to_problem(env, lp, c, GC_KIND_INDICATOR, name);
  if (st) {
    void *p = c;
    indicator_release(env, &p);
  }
  return st;
}

}  // namespace

// Returns 1 when x satisfies the constraint. Type 1 asks that the linear part hold when the
// indicator is on, type 2 that it not hold when the indicator is off, and type 3 both. For type 1
// with complement and value 0, e is 1, so the linear part must hold.
int gc_indicator_check(Environment *env, const void *record, const double *x, const GcEntry *) {
  const auto *c = static_cast<const IndicatorConstraint *>(record);
  // Without an indicator column the value is taken as 0: off for a plain constraint and on for a
  // complemented one.
  const double a = c->indicator.count > 0 ? x[c->indicator.columns[0]] : 0.0;
  const double itol = env->mip_params->epint;
  // A value that is not 0 or 1 within the integrality tolerance violates the constraint whatever
  // the linear part does.
  if (std::fabs(a) > itol && std::fabs(a - 1) > itol) return 0;
  const double s = gc_linear_activity(&c->linear.expr, x, env_counter(env));
  const bool holds = linear_part_holds(&c->linear, s, env->lp_params->eprhs);
  const double e = gc_indicator_complemented(c) ? 1 - a : a;
  const int type = gc_indicator_type(c);
  if (type != 2 && e > 0.5 && !holds) return 0;
  if (type == 1) return 1;
  // Reached by types 2 and 3. Holding is judged with the tolerance, so a linear part that misses
  // its right-hand side by less than the tolerance still counts as holding and violates the
  // constraint here.
  if (e < 0.5 && holds) return 0;
  return 1;
}

int gc_add_indicator(Environment *env, vrnlp *lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                     const int *indices, const double *values, int type, const char *name) {
  // What was derived from the earlier constraints is dropped before the new one is added. A null
  // environment or an invalid problem is skipped here and refused by build_indicator.
  if (env && lp_is_valid(lp)) lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  return build_indicator(env, lp, indvar, complemented, nzcnt, sense, rhs, indices, values, type, name);
}

// The same addition without the invalidation, for a caller that keeps or drops derived data
// itself.
int gc_add_indicator_internal(Environment *env, vrnlp *lp, int indvar, int complemented, int nzcnt, char sense,
                              double rhs, const int *indices, const double *values, int type, const char *name) {
  return build_indicator(env, lp, indvar, complemented, nzcnt, sense, rhs, indices, values, type, name);
}

const IndicatorConstraint *gc_indicator_at(const GcStore *s, int which) {
  GcKindList *k = kind_list(s, GC_KIND_INDICATOR);
  if (!k || which < 0 || which >= k->count) return nullptr;
  return static_cast<const IndicatorConstraint *>(k->entries[which]->record);
}

int gc_get_indicator(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                     char *sense, int *indices, double *values, int room, int *surplus, int *kind, int which) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The arrays and both counts are required just when something is to be copied; a pure size query
  // may pass null for them.
  if (room > 0 && (!nzcnt || !indices || !values || !surplus)) return VRNERR_NULL_POINTER;
  const IndicatorConstraint *c = gc_indicator_at(gc_store_of(lp), which);
  if (!c) return VRNERR_INDEX_RANGE;
  if (indvar) *indvar = c->indicator.count > 0 ? c->indicator.columns[0] : -1;
  if (complemented) *complemented = gc_indicator_complemented(c) ? 1 : 0;
  if (rhs) *rhs = c->linear.rhs;
  if (sense) *sense = c->linear.sense;
  if (kind) *kind = gc_indicator_type(c);
  const int length = c->linear.expr.list.count;
  // Size query: 5 terms give *surplus = -5 and VRNERR_NEGATIVE_SURPLUS. The error is returned only
  // if surplus was asked for, so a caller that wants just the other values gets 0.
  if (room <= 0) {
    if (nzcnt) *nzcnt = 0;
    if (surplus) {
      *surplus = -length;
      if (length > 0) return VRNERR_NEGATIVE_SURPLUS;
    }
    return 0;
  }
  // With too little room the first terms are still delivered. For 5 terms, room 3 gives *nzcnt = 3
  // and *surplus = -2. Room 8 gives *surplus = 0, not 3: unused room is not reported.
  const int copied = std::min(room, length);
  std::memcpy(indices, c->linear.expr.list.columns, static_cast<size_t>(copied) * sizeof(int));
  std::memcpy(values, c->linear.expr.coefs, static_cast<size_t>(copied) * sizeof(double));
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(copied));
  *surplus = copied - length;
  *nzcnt = copied;
  return *surplus < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
}

int gc_get_indicator_ext(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                         char *sense, int *indices, double *values, int room, int *surplus, int *kind, int which) {
  if (which < 0 || which >= mip_num_indicators(env, lp)) return VRNERR_INDEX_RANGE;
  return gc_get_indicator(env, lp, indvar, complemented, nzcnt, rhs, sense, indices, values, room, surplus, kind,
                          which);
}

double gc_indicator_slack(Environment *env, vrnlp *lp, int which, const double *x) {
  const IndicatorConstraint *c = gc_indicator_at(gc_store_of(lp), which);
  if (!c) return 0;
  // Right-hand side minus activity, whatever the sense: a satisfied 'L' row gives 0 or more and a
  // satisfied 'G' row 0 or less. The state of the indicator plays no part.
  return c->linear.rhs - gc_linear_activity(&c->linear.expr, x, env_counter(env));
}

int gc_indicator_column(const GcStore *s, int which) {
  const IndicatorConstraint *c = gc_indicator_at(s, which);
  return c && c->indicator.count > 0 ? c->indicator.columns[0] : -1;
}

int gc_indicator_sense(const GcStore *s, int which) {
  const IndicatorConstraint *c = gc_indicator_at(s, which);
  return c ? c->linear.sense : -1;
}

// Adds terms to the linear part of a stored constraint and keeps the use counts in step. The
// record changes in place, so pointers to its columns or coefficients taken earlier may be stale
// afterwards.
int gc_indicator_append_terms(Environment *env, vrnlp *lp, int which, int n, const int *ind, const double *val) {
  auto *c = const_cast<IndicatorConstraint *>(gc_indicator_at(gc_store_of(lp), which));
  if (!c) return VRNERR_INDEX_RANGE;
  GcStore *s = gc_store_of(lp);
  // A temporary list over the caller's array, with counted 0 like the list it will join. It lets
  // count_uses do its work before the append, so a failed append can be undone by the same call
  // with sign -1.
  GcColumnList added{nullptr, const_cast<int32_t *>(ind), n, n, 0};
  int st = count_uses(env, s, &added, 1);
  if (st) return st;
  st = gc_linear_cons_append(env, &c->linear, n, ind, val);
  if (st) count_uses(env, s, &added, -1);
  // The append may make a new block: the chain link is cleared, so the entry
  // is linked again.
  GcEntry *e = s->kinds[GC_KIND_INDICATOR].entries[which];
  // Both chains are emptied first. indicator_chain pushes onto what is there, and pushing a list
  // that is already the head would make it link to itself, so that walks over the chain would not
  // end.
  e->columns = nullptr;
  e->conss = nullptr;
  indicator_chain(e, c, nullptr, GC_KIND_INDICATOR, s);
  return st;
}

// Adds to target the row that each indicator constraint implies when its indicator keeps the value
// it has in x. The rows use the column numbers of lp, so target must have the same columns. The
// loop stops at the first failure and leaves the rows added before it.
int gc_indicator_add_implied_rows(Environment *env, vrnlp *lp, vrnlp *target, const double *x) {
  GcKindList *k = kind_list(gc_store_of(lp), GC_KIND_INDICATOR);
  if (!k) return 0;
  const double t = env->lp_params->eprhs;
  int st = 0;
  for (int i = 0; i < k->count && !st; ++i) {
    const auto *c = static_cast<const IndicatorConstraint *>(k->entries[i]->record);
    double a = c->indicator.count > 0 ? x[c->indicator.columns[0]] : 0.0;
    if (gc_indicator_complemented(c)) a = 1 - a;
    const int type = gc_indicator_type(c);
    const GcLinearConstraint *l = &c->linear;
    const int64_t beg = 0;
    char sense = 0;
    double rhs = 0;
    // Bit 0 of the type covers types 1 and 3, bit 1 covers 2 and 3. For type 1 with the indicator
    // off, or type 2 with it on, nothing follows and sense stays 0, so no row is added.
    if ((type & 1) && a > 0.5) {
      sense = l->sense;
      rhs = l->rhs;
    } else if ((type & 2) && a <= 0.5) {
      // The linear part must fail, so the row is turned round and moved by the tolerance: 'G' with
      // right-hand side 10 and tolerance 1e-6 becomes 'L' with 9.999999. An equality can fail on
      // two sides, and the side on which x lies is taken.
      if (l->sense == 'G' || (l->sense != 'L' && gc_linear_activity(&l->expr, x, env_counter(env)) < l->rhs)) {
        sense = 'L';
        rhs = l->rhs - t;
      } else {
        sense = 'G';
        rhs = l->rhs + t;
      }
    }
    if (sense)
      st = lp_add_rows(env, target, 0, 1, l->expr.list.count, &rhs, &sense, &beg, l->expr.list.columns,
                       l->expr.coefs, nullptr, nullptr);
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(k->count));
  return st;
}

// The initialiser goes by position, so its order must follow the fields of GcKindOps. A null slot
// means that the kind lacks the operation; the callers here test for that with check and
// attach_propagation.
const GcKindOps gc_indicator_kind_ops = {indicator_release, indicator_chain, indicator_copy, nullptr, nullptr,
                                 gc_indicator_check, nullptr};

// ---------------------------------------------------------------------------
// Piecewise-linear constraints (kind 9)

namespace {

// The points and slopes lie in the same block as the record and go with it; the two column lists
// have blocks of their own.
void pwl_release(Environment *env, void **record_p) {
  if (!record_p || !*record_p) return;
  auto *p = static_cast<PwlConstraint *>(*record_p);
  gc_column_list_free(env, &p->resultant);
  gc_column_list_free(env, &p->argument);
  mem_free(env->allocator, record_p);
}

int pwl_chain(GcEntry *entry, void *record, WorkCounter *, int, GcStore *) {
  auto *p = static_cast<PwlConstraint *>(record);
  gc_chain_list(entry, &p->resultant, 0);
  gc_chain_list(entry, &p->argument, 0);
  return 0;
}

// One block: the head, then x, y (points) and the slopes, each on 16 bytes.
PwlConstraint *pwl_new(Environment *env, int points, int slopes) {
  // For 3 points each coordinate array takes 24 bytes, rounded to 32, so px starts at head, py at
  // head + 32 and the slopes at head + 64. The block is zeroed, which also leaves the column lists
  // empty and count at 0, as pwl_build requires.
  const size_t head = (sizeof(PwlConstraint) + 15) & ~size_t{15};
  const size_t pbytes = (static_cast<size_t>(points) * sizeof(double) + 15) & ~size_t{15};
  const size_t sbytes = static_cast<size_t>(slopes) * sizeof(double);
  char *block = static_cast<char *>(mem_calloc(env->allocator, 1, head + 2 * pbytes + sbytes));
  if (!block) return nullptr;
  auto *p = reinterpret_cast<PwlConstraint *>(block);
  p->px = reinterpret_cast<double *>(block + head);
  p->py = reinterpret_cast<double *>(block + head + pbytes);
  p->slope = reinterpret_cast<double *>(block + head + 2 * pbytes);
  p->point_capacity = points;
  p->slope_capacity = slopes;
  // The range starts reversed, so that the first value taken replaces both ends.
  p->ymin = 1e20;
  p->ymax = -1e20;
  return p;
}

int pwl_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  const auto *s = static_cast<const PwlConstraint *>(record);
  // The copy has room for the points it holds and at least one, without the spare room a new
  // record has for its rays.
  PwlConstraint *p = pwl_new(env, std::max(s->count, 1), std::max(s->slope_count, 1));
  if (!p) return VRNERR_NO_MEMORY;
  int st = gc_column_list_assign(env, &p->resultant, s->resultant.count, s->resultant.columns);
  if (!st) st = gc_column_list_assign(env, &p->argument, s->argument.count, s->argument.columns);
  if (st) {
    void *q = p;
    pwl_release(env, &q);
    return st;
  }
  p->origin = s->origin;
  p->count = s->count;
  p->slope_count = s->slope_count;
  // The normalised points are copied as they are. Building them again from the visible breakpoints
  // is unnecessary and would need the slopes of the rays.
  std::memcpy(p->px, s->px, static_cast<size_t>(s->count) * sizeof(double));
  std::memcpy(p->py, s->py, static_cast<size_t>(s->count) * sizeof(double));
  std::memcpy(p->slope, s->slope, static_cast<size_t>(s->slope_count) * sizeof(double));
  p->ymin = s->ymin;
  p->ymax = s->ymax;
  *out = p;
  return 0;
}

void pwl_take_y(PwlConstraint *p, double y) {
  p->ymin = std::min(p->ymin, y);
  p->ymax = std::max(p->ymax, y);
}

double ray_y(double slope, double at, bool right) {
  // The value at the infinite end of a ray: a flat ray keeps the value of its breakpoint. Slope 2
  // gives 1e20 to the right and -1e20 to the left, slope -1 the other way round.
  if (slope == 0) return at;
  return (slope > 0) == right ? 1e20 : -1e20;
}

// Adds the candidate point (x, y, s) to the normalised list.
int pwl_push(PwlConstraint *p, double x, double y, double s, bool right_ray) {
  // The list must stay ascending in x, with at most two points at one x, which form a jump, and at
  // most one point at each infinite end. The checks compare the candidate with the last point
  // before anything is changed.
  const int L = p->count - 1;
  if (L >= 0) {
    if (x < p->px[L]) return VRNERR_ILL_DEFINED_PWL;
    if (x <= -1e20) return VRNERR_ILL_DEFINED_PWL;
    if (x >= 1e20 && p->px[L] >= 1e20) return VRNERR_ILL_DEFINED_PWL;
    // A repeated point adds nothing, but the slope that follows it is the new one, so only that is
    // replaced.
    if (x == p->px[L] && y == p->py[L]) {
      p->slope[L] = s;
      return 0;
    }
    // A third point at the same x would leave the jump without a defined pair of ends.
    if (x == p->px[L] && L >= 1 && p->px[L - 1] == p->px[L]) return VRNERR_ILL_DEFINED_PWL;
    // Merging is suppressed where it could remove the last finite point. For a straight line
    // through (0, 0) the list is the left end, (0, 0) and the right end; all slopes agree, yet (0,
    // 0) must stay to fix the values.
    const bool keep = right_ray ? L <= 1 : (x >= 1e20 && L == 1);
    // The last point lies inside a straight stretch when the slopes on both sides agree, so the
    // new point takes its place. After (0, 0) and (1, 1), both with slope 1, the point (2, 2)
    // overwrites (1, 1). The conditions on x exclude jumps, whose stored slope is a height.
    if (L >= 1 && !keep && p->px[L - 1] < p->px[L] && p->px[L] < x && p->slope[L - 1] == p->slope[L]) {
      p->px[L] = x;
      p->py[L] = y;
      p->slope[L] = s;
      pwl_take_y(p, y);
      return 0;
    }
  }
  if (p->count >= p->point_capacity || p->count >= p->slope_capacity) return VRNERR_ILL_DEFINED_PWL;
  p->px[p->count] = x;
  p->py[p->count] = y;
  p->slope[p->count] = s;
  p->count += 1;
  p->slope_count = p->count;
  pwl_take_y(p, y);
  return 0;
}

// Builds the normalised point list of an empty record: slopes null for the
// breakpoint forms, else the n + 1 slopes of the slope form.
int pwl_build(Environment *env, PwlConstraint *p, int n, const double *bx, const double *by, const double *slopes,
              double left, double right) {
  // Expects a fresh record, since the points are appended from an empty list.
  if (p->count > 0 || n <= 0) return VRNERR_ILL_DEFINED_PWL;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  int st = 0;
  // A slope of 1e20 stands for no ray on that side. Otherwise a point at -1e20 is put in front.
  // For breakpoints (0, 0), (2, 6) with slopes 1 before and 0 after, the list becomes (-1e20,
  // -1e20), (0, 0), (2, 6), (1e20, 6) with slopes 1, 3, 0, 0.
  if (left != 1e20 && bx[0] > -1e20) st = pwl_push(p, -1e20, ray_y(left, by[0], false), left, false);
  for (int i = 0; i < n && !st; ++i) {
    double x = bx[i], y = by[i], s;
    // The slope stored with a point is that of the piece to its right. In the slope form slopes[0]
    // belongs to the piece before the first breakpoint, so breakpoint i takes slopes[i + 1].
    // Between two breakpoints at the same x the division is impossible and the height of the jump
    // is stored instead.
    if (slopes) s = slopes[i + 1];
    else if (i + 1 < n) s = bx[i + 1] == bx[i] ? by[i + 1] - by[i] : (by[i + 1] - by[i]) / (bx[i + 1] - bx[i]);
    else s = right;
    // A breakpoint at minus infinity stands for the left ray and may come only first. Its value
    // follows from the slope, as in ray_y for the left side, and the given value is kept only for
    // a flat ray.
    if (x <= -1e20) {
      if (p->count > 0) return VRNERR_ILL_DEFINED_PWL;
      y = s > 0 ? -1e20 : s < 0 ? 1e20 : y;
      p->px[0] = -1e20;
      p->py[0] = y;
      p->slope[0] = s;
      p->count = p->slope_count = 1;
      pwl_take_y(p, y);
      continue;
    }
    if (x >= 1e20) y = s > 0 ? 1e20 : s < 0 ? -1e20 : y;
    st = pwl_push(p, x, y, s, false);
  }
  // The right ray is added when the last breakpoint is finite. right_ray is set so that the merge
  // in pwl_push leaves a finite point in the list.
  if (!st && right != 1e20 && bx[n - 1] < 1e20) st = pwl_push(p, 1e20, ray_y(right, by[n - 1], true), right, true);
  if (st) return st;
  // A function whose every breakpoint lies at an infinite x has no point that
  // fixes its values: no finite breakpoint is ill-defined.
  for (int k = 0; k < p->count; ++k)
    if (p->px[k] > -1e20 && p->px[k] < 1e20) return 0;
  return VRNERR_ILL_DEFINED_PWL;
}

// The breakpoints' values of the slope form from the anchor (ax, ay).
int pwl_values_from_slopes(Environment *env, int n, const double *bx, double *ys, const double *slopes, double ax,
                           double ay) {
  // Walks outwards from the anchor in both directions, adding slope times distance. For
  // breakpoints {1, 3}, slopes {-1, 2, 0} and anchor (0, 0), no breakpoint lies at or left of the
  // anchor, so c = 0, ys[0] = -1 and ys[1] = -1 + 2 * 2 = 3.
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  int c = 0;
  while (c < n && bx[c] <= ax) ++c;
  double xp = ax, yp = ay;
  for (int k = c; k < n; ++k) {
    // Two breakpoints at the same x form a jump, and the slope between them is read as its height.
    // With the anchor at that very x it would be open which end the anchor fixes, so this is
    // refused.
    if (k > c && bx[k] == bx[k - 1]) {
      if (ax == bx[k]) return VRNERR_ILL_DEFINED_PWL;
      ys[k] = yp + slopes[k];
    } else {
      ys[k] = yp + (bx[k] - xp) * slopes[k];
    }
    xp = bx[k];
    yp = ys[k];
  }
  xp = ax;
  yp = ay;
  // To the left the piece between breakpoint k and its right neighbour has slopes[k + 1]. With
  // breakpoints {1, 3}, slopes {-1, 2, 0} and anchor (4, 0), ys[1] = 0 and ys[0] = 0 + (1 - 3) * 2
  // = -4.
  for (int k = c - 1; k >= 0; --k) {
    if (k == n - 1 || bx[k] != bx[k + 1] || k == c - 1) {
      ys[k] = yp + (bx[k] - xp) * slopes[k + 1];
    } else {
      if (ax == bx[k]) return VRNERR_ILL_DEFINED_PWL;
      // Going left across a jump takes its height away again, the reverse of the step to the
      // right.
      ys[k] = yp - slopes[k + 1];
    }
    xp = bx[k];
    yp = ys[k];
  }
  return 0;
}

int pwl_check_columns(Environment *env, vrnlp *lp, int y, int x) {
  const int n = lp_get_numcols(env, lp);
  if (y < 0 || y >= n || x < 0 || x >= n) return VRNERR_INDEX_RANGE;
  return 0;
}

// Makes the record with lists {y}, {x}, builds it and adds it as kind 9.
int pwl_add(Environment *env, vrnlp *lp, int y, int x, int points, int slopes, int origin, int n, const double *bx,
            const double *by, const double *slope_list, double left, double right, const char *name) {
  PwlConstraint *p = pwl_new(env, points, slopes);
  if (!p) return VRNERR_NO_MEMORY;
  // Resultant and argument are lists of one column each, so that the chains and the renumbering
  // treat them like other lists; a deleted column leaves its list empty.
  int st = gc_column_list_assign(env, &p->resultant, 1, &y);
  if (!st) st = gc_column_list_assign(env, &p->argument, 1, &x);
  p->origin = origin;
  if (!st) st = pwl_build(env, p, n, bx, by, slope_list, left, right);
  if (!st) st = gc_add_to_problem(env, lp, p, GC_KIND_PWL, name);
  // Releases the record also after a failure in gc_add_to_problem, which does not free it.
  if (st) {
    void *q = p;
    pwl_release(env, &q);
  }
  return st;
}

}  // namespace

int gc_add_pwl(Environment *env, vrnlp *lp, int ycol, int xcol, double slope_before, double slope_after, int count,
               const double *x, const double *y, const char *name) {
  if (count <= 0) return VRNERR_ILL_DEFINED_PWL;
  if (!x || !y) return VRNERR_NULL_POINTER;
  int st = pwl_check_columns(env, lp, ycol, xcol);
  if (st) return st;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  // Two spare points and slopes leave room for the two rays. Origin 0 marks the breakpoint form, 1
  // the form given by slopes.
  return pwl_add(env, lp, ycol, xcol, count + 2, count + 2, 0, count, x, y, nullptr, slope_before, slope_after, name);
}

// Takes three forms, told apart by the counts. No breakpoints: a line of slope vals[0] through
// (d1, d2). As many values as breakpoints: vals are the y values and d1, d2 the slopes before and
// after. One value more: vals are the slopes and (d1, d2) is a point of the function.
int gc_add_pwl_by_slopes(Environment *env, vrnlp *lp, int y, int nbreaks, const double *breakx, int nvals,
                         const double *vals, int x, double d1, double d2, const char *name) {
  int st = pwl_check_columns(env, lp, y, x);
  if (st) return st;
  // The counts the readings need: a negative count, or fewer values than the
  // reading uses, is refused before anything is read.
  if (nbreaks < 0 || nvals < 0) return VRNERR_BAD_ARGUMENT;
  if (nbreaks == 0 ? nvals < 1 : (nvals != nbreaks && nvals != nbreaks + 1)) return VRNERR_BAD_ARGUMENT;
  if ((nbreaks > 0 && !breakx) || !vals) return VRNERR_NULL_POINTER;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  if (nbreaks == 0) {
    // A straight line is built as one breakpoint at the given point with the same slope on both
    // sides. Together with its two rays it fills the 3 points of the record.
    const double slopes[2] = {vals[0], vals[0]};
    return pwl_add(env, lp, y, x, 3, 4, 1, 1, &d1, &d2, slopes, vals[0], vals[0], name);
  }
  if (nvals == nbreaks)
    return pwl_add(env, lp, y, x, nbreaks + 2, nvals + 2, 0, nbreaks, breakx, vals, nullptr, d1, d2, name);
  double *ys = mem_alloc_n<double>(env, nbreaks);
  if (!ys) return VRNERR_NO_MEMORY;
  // The slope form is first turned into y values, so that pwl_build receives both. The first and
  // last slopes serve as the slopes of the rays.
  st = pwl_values_from_slopes(env, nbreaks, breakx, ys, vals, d1, d2);
  if (!st)
    st = pwl_add(env, lp, y, x, nbreaks + 2, nvals + 2, 1, nbreaks, breakx, ys, vals, vals[0], vals[nvals - 1], name);
  mem_free(env->allocator, &ys);
  return st;
}

int gc_add_abs(Environment *env, vrnlp *lp, int y, int x, const char *name) {
  int st = pwl_check_columns(env, lp, y, x);
  if (st) return st;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  // y = |x| is a single breakpoint at (0, 0) with slope -1 before and 1 after; with its rays the
  // record holds (-1e20, 1e20), (0, 0), (1e20, 1e20).
  const double zero = 0, slopes[2] = {-1, 1};
  return pwl_add(env, lp, y, x, 3, 4, 1, 1, &zero, &zero, slopes, -1, 1, name);
}

const PwlConstraint *gc_pwl_at(const GcStore *s, int which) {
  GcKindList *k = kind_list(s, GC_KIND_PWL);
  if (!k || which < 0 || which >= k->count) return nullptr;
  return static_cast<const PwlConstraint *>(k->entries[which]->record);
}

// Shows the constraint in the form in which it was given: the infinite end points are taken off
// and returned as slopes, with 1e20 for a missing ray. The record made by gc_add_abs shows one
// breakpoint, slope -1 before and 1 after. px and py point into the record, so the view ends with
// it.
int gc_pwl_view(const GcStore *s, int which, PwlView *v) {
  const PwlConstraint *p = gc_pwl_at(s, which);
  if (!p) return VRNERR_INDEX_RANGE;
  v->y = p->resultant.count == 1 ? p->resultant.columns[0] : -1;
  v->x = p->argument.count == 1 ? p->argument.columns[0] : -1;
  int first = 0, last = p->count - 1;
  v->slope_before = 1e20;
  v->slope_after = 1e20;
  if (p->count > 0 && p->px[0] <= -1e20) {
    v->slope_before = p->slope[0];
    first = 1;
  }
  if (last >= first && p->px[last] >= 1e20) {
    v->slope_after = p->slope[last];
    --last;
  }
  // A list of nothing but end points would make last less than first, hence the lower limit 0.
  v->count = std::max(last - first + 1, 0);
  v->px = p->px + first;
  v->py = p->py + first;
  return 0;
}

// Evaluates the function at v. At a jump there is no single value: *jump is set and *lo, *hi give
// its two ends. These are written in no other case, so the caller must look at *jump first.
double gc_pwl_eval(const PwlConstraint *p, double v, double tolerance, int *jump, double *lo, double *hi) {
  const int n = p->count;
  *jump = 0;
  if (n <= 0) return 0;
  if (n == 1) return p->py[0];
  // Finds the piece from point a - 1 to point a: a is the first index from 1 on with v at or below
  // px[a], or the last point.
  int a = 1;
  while (a < n - 1 && v > p->px[a]) ++a;
  if (a < n - 1 && p->px[a] == p->px[a + 1] && v > p->px[a] - tolerance) {
    *jump = 1;
    *lo = std::min(p->py[a], p->py[a + 1]);
    *hi = std::max(p->py[a], p->py[a + 1]);
    return p->py[a];
  }
  // An infinite end cannot be interpolated, so the value starts from the finite end with the slope
  // of the ray. For |x| at v = -3, a is 1 and the result (-3 - 0) * -1 + 0 = 3; at v = 3, a is 2
  // and the next line gives (3 - 0) * 1 + 0 = 3.
  if (p->px[a - 1] <= -1e20) return (v - p->px[a]) * p->slope[a - 1] + p->py[a];
  if (p->px[a] >= 1e20) return (v - p->px[a - 1]) * p->slope[a] + p->py[a - 1];
  if (p->px[a - 1] == p->px[a]) return p->py[a];
  return (v - p->px[a]) * (p->py[a - 1] - p->py[a]) / (p->px[a - 1] - p->px[a]) + p->py[a];
}

int gc_pwl_check(Environment *env, const void *record, const double *x, const GcEntry *) {
  const auto *p = static_cast<const PwlConstraint *>(record);
  // A constraint that lost its resultant or argument to a column deletion restricts nothing and
  // counts as satisfied.
  if (p->resultant.count != 1 || p->argument.count != 1 || p->resultant.columns[0] < 0 || p->argument.columns[0] < 0)
    return 1;
  const double t = env->lp_params->eprhs;
  double y = x[p->resultant.columns[0]];
  int jump = 0;
  double lo = 0, hi = 0;
  const double f = gc_pwl_eval(p, x[p->argument.columns[0]], t, &jump, &lo, &hi);
  clk_charge(env_counter(env), static_cast<uint64_t>(std::max(p->count, 1)));
  // At a jump each value between the two ends is accepted, not just the ends themselves.
  if (jump) return y >= lo - t && y <= hi + t;
  return std::fabs(f - y) <= t;
}

int gc_has_pwl_names(const vrnlp *lp) { return lp_is_valid(lp) && gc_get_name_set(gc_store_of(lp), GC_KIND_PWL); }

int gc_num_pwl(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  return gc_count_by_kind(env, lp, lp->data->gconstrs, GC_KIND_PWL);
}

int gc_get_pwl(Environment *, vrnlp *lp, int which, int *y, int *x, double *before, double *after, int *nbreaks,
               double *bx, double *by, int space, int *surplus) {
  PwlView v{};
  int st = gc_pwl_view(gc_store_of(lp), which, &v);
  if (st) return st;
  if (y) *y = v.y;
  if (x) *x = v.x;
  if (before) *before = v.slope_before;
  if (after) *after = v.slope_after;
  if (nbreaks) *nbreaks = v.count;
  // Spare room is reported here: 3 breakpoints in a space of 5 give surplus 2, in a space of 1
  // they give -2. With too little space no breakpoint is copied, though the other outputs are
  // already set. gc_get_indicator differs in both respects.
  if (surplus) *surplus = space - v.count;
  if (space < v.count) return VRNERR_NEGATIVE_SURPLUS;
  if (v.count > 0 && (!bx || !by)) return VRNERR_NULL_POINTER;
  std::memcpy(bx, v.px, static_cast<size_t>(v.count) * sizeof(double));
  std::memcpy(by, v.py, static_cast<size_t>(v.count) * sizeof(double));
  return 0;
}

int gc_get_pwl_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, int which) {
  NameSet *names = gc_get_name_set(gc_store_of(lp), GC_KIND_PWL);
  if (!names) return VRNERR_NO_NAMES;
  if (!util_check_begin_end(env, "VRNgetpwlname", which, which, 0, gc_num_pwl(env, lp))) return VRNERR_INDEX_RANGE;
  char *ptr[1] = {nullptr};
  return util_get_names(names, ptr, buf, space, surplus, which, which);
}

int gc_find_pwl(Environment *, vrnlp *lp, const char *name, int *index) {
  *index = -1;
  NameSet *names = gc_get_name_set(gc_store_of(lp), GC_KIND_PWL);
  const int i = names ? util_find_name(names, name) : -1;
  if (i < 0) return VRNERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

int gc_del_pwl_range(Environment *env, vrnlp *lp, int begin, int end) {
  return gc_delete_constraints(env, lp, GC_KIND_PWL, begin, end);
}

int gc_del_pwl_set(Environment *env, vrnlp *lp, int *flags) { return gc_delete_flagged(env, lp, GC_KIND_PWL, flags); }

const GcKindOps gc_pwl_kind_ops = {pwl_release, pwl_chain, pwl_copy, nullptr, nullptr, gc_pwl_check, nullptr};

// ---------------------------------------------------------------------------
// Checks of the search

void gc_flag_constraint_columns(Environment *env, vrnlp *lp, char *types) {
  const GcStore *s = gc_store_of(lp);
  if (!s || !types) return;
  // Columns beyond the use arrays have no use, so the scan can end at the shorter of the two. Only
  // type 'C' is marked, by its lower-case letter; other types stay as they are.
  const int n = std::min(lp->data->ncols, s->use_capacity);
  for (int j = 0; j < n; ++j)
    if (types[j] == 'C' && s->uses[j] > 0) types[j] = 'c';
  clk_charge(env_counter(env), static_cast<uint64_t>(std::max(n, 0)));
}

int gc_check_solution(Environment *env, vrnlp *lp, const void *store, const double *x, int *feasible) {
  *feasible = 1;
  const auto *s = static_cast<const GcStore *>(store);
  // Once the store is marked as reformulated its constraints are not evaluated here, and x counts
  // as feasible as far as they are concerned.
  if (!s || s->reformulated) return 0;
  for (int kind = 6; kind < s->kind_count && *feasible; ++kind) {
    const GcKindOps *ops = gc_kind_ops(env, kind);
    if (!ops || !ops->check) continue;
    const GcKindList *k = &s->kinds[kind];
    // Stops at the first violated constraint, unlike gc_count_violations, which goes through all
    // of them.
    for (int i = 0; i < k->count; ++i)
      if (!ops->check(env, k->entries[i]->record, x, k->entries[i])) {
        *feasible = 0;
        break;
      }
    clk_charge(env_counter(env), static_cast<uint64_t>(k->count));
  }
  (void)lp;
  return 0;
}

// ---------------------------------------------------------------------------
// Auxiliary-column handlers

namespace {

// A registered handler with its data. The links go both ways because the columns are filled from
// the first handler to the last and recomputed from the last to the first.
struct AuxNode {
  AuxNode *next;
  AuxNode *prev;
  AuxColumnHandler ops;
  void *data;
};

struct AuxList {
  AuxNode *head;
  AuxNode *tail;
};

}  // namespace

// Appends a handler to the problem's list. The table is copied, whereas data is kept by address
// and must live until gc_free_aux_handlers, which passes it to the handler's release. If this call
// fails data has not been taken over.
int gc_register_aux_handler(Environment *env, vrnlp *lp, const AuxColumnHandler *ops, void *data) {
  auto *list = static_cast<AuxList *>(lp->attachments);
  if (!list) {
    list = static_cast<AuxList *>(mem_calloc(env->allocator, 1, sizeof(AuxList)));
    if (!list) return VRNERR_NO_MEMORY;
    lp->attachments = list;
  }
  auto *node = static_cast<AuxNode *>(mem_calloc(env->allocator, 1, sizeof(AuxNode)));
  if (!node) return VRNERR_NO_MEMORY;
  node->ops = *ops;
  node->data = data;
  node->prev = list->tail;
  if (list->tail) list->tail->next = node;
  else list->head = node;
  list->tail = node;
  return 0;
}

// Runs in the order of registration, so a handler finds in x the columns filled by the handlers
// registered before it. The first failure ends the walk, with x partly filled.
int gc_fill_aux_columns(Environment *env, vrnlp *lp, double *x) {
  const auto *list = static_cast<const AuxList *>(lp->attachments);
  for (AuxNode *n = list ? list->head : nullptr; n; n = n->next) {
    clk_charge(env_counter(env), 1);
    if (n->ops.fill)
      if (int st = n->ops.fill(env, n->data, x, nullptr)) return st;
  }
  return 0;
}

int gc_attach_propagation(Environment *env, vrnlp *lp, void *context) {
  GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  // Kinds registered beyond the built-in range are left out, as are kinds without the operation.
  for (int kind = 6; kind < s->kind_count && kind < GC_KIND_LAST; ++kind) {
    const GcKindOps *ops = gc_kind_ops(env, kind);
    if (!ops || !ops->attach_propagation) continue;
    for (int k = 0; k < s->kinds[kind].count; ++k)
      if (int st = ops->attach_propagation(env, lp, context, s->kinds[kind].entries[k]->record, s)) return st;
  }
  return 0;
}

// Runs from the last handler to the first, so a handler works on values that the later ones have
// already recomputed. only restricts the walk to one sort of handler; null runs them all.
int gc_recompute_aux_columns_of(Environment *env, vrnlp *lp, const AuxColumnHandler *only, double *x) {
  const auto *list = static_cast<const AuxList *>(lp->attachments);
  for (AuxNode *n = list ? list->tail : nullptr; n; n = n->prev) {
    clk_charge(env_counter(env), 1);
    // Handlers of one sort are recognised by their recompute function, so two sorts that share
    // this function are not told apart.
    if (only && n->ops.recompute != only->recompute) continue;
    if (n->ops.recompute)
      if (int st = n->ops.recompute(env, n->data, x)) return st;
  }
  return 0;
}

int gc_recompute_aux_columns(Environment *env, vrnlp *lp, double *x) {
  return gc_recompute_aux_columns_of(env, lp, nullptr, x);
}

void gc_free_aux_handlers(Environment *env, vrnlp *lp) {
  auto *list = static_cast<AuxList *>(lp->attachments);
  if (!list) return;
  AuxNode *n = list->head;
  while (n) {
    // The successor is read before the node is freed.
    AuxNode *next = n->next;
    if (n->ops.release) n->ops.release(env, &n->data);
    mem_free(env->allocator, &n);
    n = next;
  }
  mem_free(env->allocator, &list);
  lp->attachments = nullptr;
}

// ---------------------------------------------------------------------------
// Minimum and maximum expressions (kinds 7 and 8)

namespace {

// Record and expression heads share one block; the terms of each expression get their own block
// when they are assigned. With n = 0 there is still room for one head, so the address of exprs
// lies inside the block.
MinMaxExpr *minmax_new(Environment *env, int n) {
  const size_t head = (sizeof(MinMaxExpr) + 15) & ~size_t{15};
  char *block = static_cast<char *>(
      mem_calloc(env->allocator, 1, head + static_cast<size_t>(std::max(n, 1)) * sizeof(GcLinearExpr)));
  if (!block) return nullptr;
  auto *m = reinterpret_cast<MinMaxExpr *>(block);
  m->exprs = reinterpret_cast<GcLinearExpr *>(block + head);
  m->count = n;
  m->binaries = 1;
  for (int i = 0; i < n; ++i) gc_linear_expr_init(env, &m->exprs[i], 0);
  return m;
}

int minmax_chain(GcEntry *entry, void *record, WorkCounter *counter, int, GcStore *) {
  auto *m = static_cast<MinMaxExpr *>(record);
  // The resultant and the expressions go on different chains, since only the latter carry
  // coefficients that must move when columns are deleted.
  gc_chain_list(entry, &m->resultant, 0);
  for (int i = 0; i < m->count; ++i) gc_chain_expr(entry, &m->exprs[i]);
  clk_charge(counter, static_cast<uint64_t>(m->count));
  return 0;
}

int minmax_check(Environment *env, const void *record, const double *x, const GcEntry *, int kind) {
  const auto *m = static_cast<const MinMaxExpr *>(record);
  // Without its resultant column the constraint restricts nothing and counts as satisfied.
  if (m->resultant.count != 1 || m->resultant.columns[0] < 0) return 1;
  const double t = env->lp_params->eprhs;
  const double y = x[m->resultant.columns[0]];
  const double v = gc_minmax_value(m, kind, x, env_counter(env));
  return std::fabs(y - v) <= t;
}

int min_check(Environment *env, const void *record, const double *x, const GcEntry *e) {
  return minmax_check(env, record, x, e, GC_KIND_MINEXPR);
}

int max_check(Environment *env, const void *record, const double *x, const GcEntry *e) {
  return minmax_check(env, record, x, e, GC_KIND_MAXEXPR);
}

// Checks and builds a minimum or maximum constraint. Expression i has the entries from beg[i] up
// to beg[i + 1], the last one up to nnz: with beg = {0, 2} and nnz = 5 the first expression has
// entries 0 and 1, the second 2 to 4. An expression may be empty and then has the value 0.
int add_minmax(Environment *env, vrnlp *lp, int kind, int y, int nexpr, int64_t nnz, const int64_t *beg,
               double constant, const int *ind, const double *val, const char *name) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  // Every index the record keeps is checked: the resultant, the begin
  // positions (ascending within the entries) and the term columns.
  if (nexpr < 0 || nnz < 0) return VRNERR_BAD_ARGUMENT;
  if ((nexpr > 0 && !beg) || (nnz > 0 && (!ind || !val))) return VRNERR_NULL_POINTER;
  const int n = lp_get_numcols(env, lp);
  if (y < 0 || y >= n) return VRNERR_INDEX_RANGE;
  for (int i = 0; i < nexpr; ++i) {
    const int64_t end = i + 1 < nexpr ? beg[i + 1] : nnz;
    if (beg[i] < 0 || beg[i] > end || end > nnz) return VRNERR_INDEX_RANGE;
  }
  int st = 0;
  if (nnz > 0 && (st = api_check_index_range(env, 'c', n, nnz, ind))) return st;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  MinMaxExpr *m = minmax_new(env, nexpr);
  if (!m) return VRNERR_NO_MEMORY;
  m->constant = constant;
  st = gc_column_list_assign(env, &m->resultant, 1, &y);
  for (int i = 0; i < nexpr && !st; ++i) {
    const int64_t end = i + 1 < nexpr ? beg[i + 1] : nnz;
    st = gc_linear_expr_assign(env, &m->exprs[i], static_cast<int>(end - beg[i]), ind + beg[i], val + beg[i]);
  }
  clk_charge(env_counter(env), (kind == GC_KIND_MINEXPR ? 2u : 3u) * static_cast<uint64_t>(nexpr));
  if (!st) st = gc_add_to_problem(env, lp, m, kind, name);
  // The release copes with a half-filled record, because minmax_new has already set up each
  // expression as empty.
  if (st) {
    void *p = m;
    gc_minmax_release(env, &p);
  }
  return st;
}

}  // namespace

void gc_minmax_release(Environment *env, void **record_p) {
  if (!record_p || !*record_p) return;
  auto *m = static_cast<MinMaxExpr *>(*record_p);
  // The terms go first, as their addresses are kept in the block that is freed last.
  for (int i = 0; i < m->count; ++i) gc_linear_expr_free(env, &m->exprs[i]);
  gc_column_list_free(env, &m->resultant);
  clk_charge(env_counter(env), static_cast<uint64_t>(m->count));
  mem_free(env->allocator, record_p);
}

int gc_minmax_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  const auto *s = static_cast<const MinMaxExpr *>(record);
  MinMaxExpr *m = minmax_new(env, s->count);
  if (!m) return VRNERR_NO_MEMORY;
  int st = gc_column_list_assign(env, &m->resultant, s->resultant.count, s->resultant.columns);
  for (int i = 0; i < s->count && !st; ++i) st = gc_linear_expr_copy(env, &m->exprs[i], &s->exprs[i]);
  if (st) {
    void *p = m;
    gc_minmax_release(env, &p);
    return st;
  }
  m->constant = s->constant;
  m->binaries = s->binaries;
  m->constant_candidate = s->constant_candidate;
  m->first_aux = s->first_aux;
  *out = m;
  return 0;
}

// The constant takes part as one more operand: with constant 5 and expressions worth 3 and 7 the
// minimum is 3 and the maximum 7. A constant above the expressions has no effect on a minimum, but
// it decides a maximum.
double gc_minmax_value(const MinMaxExpr *m, int kind, const double *x, WorkCounter *counter) {
  const bool is_min = kind == GC_KIND_MINEXPR;
  double v = m->constant;
  for (int i = 0; i < m->count; ++i) {
    const double e = gc_linear_activity(&m->exprs[i], x, counter);
    v = is_min ? std::min(v, e) : std::max(v, e);
  }
  clk_charge(counter, static_cast<uint64_t>(m->count));
  return v;
}

const MinMaxExpr *gc_minmax_at(const GcStore *s, int kind, int which) {
  GcKindList *k = kind_list(s, kind);
  if (!k || which < 0 || which >= k->count) return nullptr;
  return static_cast<const MinMaxExpr *>(k->entries[which]->record);
}

int gc_add_min_expr(Environment *env, vrnlp *lp, int y, int nexpr, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name) {
  return add_minmax(env, lp, GC_KIND_MINEXPR, y, nexpr, nnz, beg, constant, ind, val, name);
}

int gc_add_max_expr(Environment *env, vrnlp *lp, int y, int nexpr, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name) {
  return add_minmax(env, lp, GC_KIND_MAXEXPR, y, nexpr, nnz, beg, constant, ind, val, name);
}

const GcKindOps gc_min_kind_ops = {gc_minmax_release, minmax_chain, gc_minmax_copy, nullptr, nullptr, min_check,
                                   nullptr};
const GcKindOps gc_max_kind_ops = {gc_minmax_release, minmax_chain, gc_minmax_copy, nullptr, nullptr, max_check,
                                   nullptr};

// Checks groups of constraints given by begins, indices and kinds: the begins must not decrease
// and must stay within the entries, the kinds must lie in 1 to 9, and each object must exist and
// be named at most once over all groups. The first problem found ends the check.
int api_check_constraint_groups(Environment *env, const vrnlp *lp, int groups, int64_t entries,
                                const int64_t *begin, const int *indices, const char *kinds) {
  if (begin) {
    for (int i = 1; i < groups; ++i)
      if (begin[i] < begin[i - 1]) return api_report_at(env, 1226, i);
    // Since the begins do not decrease, testing the first and the last is enough to keep all of
    // them within the entries.
    if (groups > 0 && (begin[0] < 0 || begin[groups - 1] > entries)) return 1200;
  }
  if (kinds) {
    for (int64_t k = 0; k < entries; ++k)
      if (kinds[k] < 1 || kinds[k] > 9) return api_report_at(env, 1212, 0);
  }
  if (!begin || !indices || !env) return 0;
  constexpr int kKinds = 27;
  int counts[kKinds] = {};
  int *flags[kKinds] = {};
  bool ok = true;
  // The objects of each kind the problem holds (none without a valid problem,
  // so that every named object is out of range).
  vrnlp *problem = lp_is_valid(lp) ? const_cast<vrnlp *>(lp) : nullptr;
  const void *store = problem ? problem->data->gconstrs : nullptr;
  // One flag per existing object records whether it has been named. Kinds 1 and 2 both count the
  // columns but have separate flags, so a column may appear once under each.
  for (int kind = 1; kind < kKinds && ok; ++kind) {
    counts[kind] = problem ? gc_count_by_kind(env, problem, store, kind) : 0;
    if (counts[kind] > 0) {
      flags[kind] = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(counts[kind]), sizeof(int)));
      if (!flags[kind]) ok = false;
    }
  }
  int status = 0;
  if (ok) {
    for (int g = 0; g < groups && !status; ++g) {
      int64_t end = g + 1 < groups ? begin[g + 1] : entries;
      for (int64_t k = begin[g]; k < end; ++k) {
        // Without a kinds array the indices are taken as rows.
        int kind = kinds ? kinds[k] : 3;
        int x = indices[k];
        // A kind with no objects has no flag array. Its count of 0 refuses each index here, before
        // the null array could be read.
        if (kind < 1 || kind >= kKinds || x < 0 || x >= counts[kind]) {
          status = 1200;
          break;
        }
        if (flags[kind][x]) {
          status = 1222;
          break;
        }
        flags[kind][x] = 1;
      }
    }
  }
  for (int kind = 1; kind < kKinds; ++kind) mem_free(env->allocator, &flags[kind]);
  return status;
}

// Tells whether the problem has a general constraint or a semi-continuous or semi-integer column.
// The store is asked first because its total answers at once, while the columns have to be
// scanned.
int lp_has_gc_or_semicont(const vrnlp *lp, WorkCounter *counter) {
  if (!lp || !lp->data) return 0;
  const GcStore *store = gc_store_of(lp);
  if (store && store->total > 0) return 1;
  const ProblemData *d = lp->data;
  // Column types are meaningful only for a problem of a MIP type, so other problems have no such
  // columns even if the type array is present.
  if (lp->self != lp || !in_set(lp->probtype, kMipTypes) || !d->ctype) return 0;
  int j = 0;
  for (; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') break;
  // Charges the columns looked at: a find at index 4 costs 5, a fruitless scan of 10 columns costs
  // 10. The counter may be null.
  if (counter) clk_charge(counter, static_cast<uint64_t>(j < d->ncols ? j + 1 : j));
  return j < d->ncols;
}
