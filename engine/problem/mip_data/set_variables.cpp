// set_variables: set variables and set constraints as model data (see set_variables.h).
#include "problem/mip_data/set_variables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "problem/model/addition.h"
#include "problem/model/api_check.h"
#include "problem/model/artificial.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change.h"
#include "problem/model/column_form.h"
#include "problem/mip_data/general_constraints.h"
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
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/superbasics.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"

namespace {

// Rounds up to the next multiple of 16, so 20 becomes 32 and 32 stays 32. The record builders
// below use it for the offset of each array inside a block, and every builder has to use the same
// rounding for the arrays not to overlap.
size_t aligned(size_t bytes) { return (bytes + 15) & ~size_t{15}; }

// Kind list of the set variables, or null.
GcKindList *set_list(GcStore *s) {
  // A store whose kind table stops before kind 12 yields null, which keeps the index into kinds
  // inside the table. Callers take null to mean that there are no set variables.
  return s && s->kind_count > GC_KIND_SETVAR ? &s->kinds[GC_KIND_SETVAR] : nullptr;
}

// Gives the upper limit for set indices in check_sets. It is 0 both for an empty list and for a
// problem that has no list at all.
int set_count(vrnlp *lp) {
  GcKindList *k = set_list(gc_store_of(lp));
  return k ? k->count : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set variables

SetVariable *setvar_build(Environment *env, int n, const double *universe, int r, const double *required,
                          int *status) {
  *status = 0;
  // These tests come before the casts to size_t below, where a negative count would turn into a
  // huge one.
  if (n < 0 || r < 0) {
    *status = VRNERR_BAD_ARGUMENT;
    return nullptr;
  }
  size_t total = 0;
  // The sizes go in as pairs of element size and count, five pairs for the header and the four
  // arrays. A new array needs its pair here, the count raised, and its offset added below.
  if (!mem_add_size(&total, 5, sizeof(SetVariable), size_t{1}, sizeof(double), static_cast<size_t>(n),
                    sizeof(double), static_cast<size_t>(r), sizeof(int32_t), static_cast<size_t>(n), sizeof(int32_t),
                    static_cast<size_t>(n))) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  char *block = static_cast<char *>(mem_alloc(env->allocator, std::max<size_t>(total, 1)));
  if (!block) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *v = reinterpret_cast<SetVariable *>(block);
  // The arrays follow the header in the order universe, required, columns, states. With n = 3 and
  // r = 1, universe has 24 bytes and advances the offset by 32, required has 8 and advances it by
  // 16, and columns has 12 and advances it by 16.
  size_t at = aligned(sizeof(SetVariable));
  v->n = n;
  v->r = r;
  v->universe = reinterpret_cast<double *>(block + at);
  at += aligned(static_cast<size_t>(n) * sizeof(double));
  v->required = reinterpret_cast<double *>(block + at);
  at += aligned(static_cast<size_t>(r) * sizeof(double));
  v->columns = reinterpret_cast<int32_t *>(block + at);
  at += aligned(static_cast<size_t>(n) * sizeof(int32_t));
  v->states = reinterpret_cast<int32_t *>(block + at);
  // The counts are tested because callers may pass null arrays with a count of 0, and memcpy must
  // not be given a null pointer even for zero bytes.
  if (n > 0) std::memcpy(v->universe, universe, static_cast<size_t>(n) * sizeof(double));
  if (r > 0) std::memcpy(v->required, required, static_cast<size_t>(r) * sizeof(double));
  for (int j = 0; j < n; ++j) {
    v->columns[j] = 0;
    v->states[j] = -1;
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(r));
  return v;
}

// One free is enough because the arrays lie in the same block as the header. The pointers inside
// the record must therefore never be freed by themselves.
void setvar_release(Environment *env, void **record_p) {
  if (!record_p || !*record_p) return;
  mem_free(env->allocator, record_p);
}

// Rebuilds the record from its universe and required values only. The copy starts with columns 0
// and states -1, whatever the source holds in those two arrays.
int setvar_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  const auto *s = static_cast<const SetVariable *>(record);
  int st = 0;
  SetVariable *v = setvar_build(env, s->n, s->universe, s->r, s->required, &st);
  if (!v) return st;
  *out = v;
  return 0;
}

// The record copies both arrays, so the caller keeps ownership of its own. Null arrays are
// accepted when their count is 0. Duplicates in the universe are kept as separate elements.
int gc_add_set_var(Environment *env, vrnlp *lp, int n, const double *universe, int r, const double *required,
                   const char *name) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (n < 0 || r < 0) return VRNERR_BAD_ARGUMENT;
  if ((n > 0 && !universe) || (r > 0 && !required)) return VRNERR_NULL_POINTER;
  // Invalidation comes before the record is built and added, so it has already taken place when a
  // later step fails.
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  int st = 0;
  SetVariable *v = setvar_build(env, n, universe, r, required, &st);
  if (!v) return st;
  // The problem owns the record only once this call succeeds. On failure it still belongs to this
  // function and is released here.
  if ((st = gc_add_to_problem(env, lp, v, GC_KIND_SETVAR, name))) {
    void *p = v;
    setvar_release(env, &p);
  }
  return st;
}

// Tests neither env nor lp itself; the callers in this code do that first. The result points at
// the record held by the problem, not at a copy, so setvar_change on the same index makes it
// stale.
int setvar_fetch(Environment *env, vrnlp *lp, int s, SetVariable **out) {
  GcEntry *e = nullptr;
  if (int st = gc_get_constraint(env, lp, GC_KIND_SETVAR, s, &e)) return st;
  *out = static_cast<SetVariable *>(e->record);
  return 0;
}

// Replaces the whole record while its entry, and so its index, stays in place; set constraints
// that refer to s need no renumbering. The new record starts again with columns 0 and states -1.
int setvar_change(Environment *env, vrnlp *lp, int s, int n, const double *universe, int r, const double *required) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  GcEntry *e = nullptr;
  int st = gc_get_constraint(env, lp, GC_KIND_SETVAR, s, &e);
  if (st) return st;
  if (n < 0 || r < 0) return VRNERR_BAD_ARGUMENT;
  if ((n > 0 && !universe) || (r > 0 && !required)) return VRNERR_NULL_POINTER;
  // The new record is complete before the old one is released. A failed build thus leaves the old
  // variable untouched, and the input arrays may even point into the old record.
  SetVariable *v = setvar_build(env, n, universe, r, required, &st);
  if (!v) return st;
  setvar_release(env, &e->record);
  e->record = v;
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  // Adding a set variable or a set constraint makes no such call here; of the functions in this
  // code only a change to an existing set variable does.
  mip_pool_note_model_change(env, lp, 1);
  return 0;
}

// Looks up the state of each queried value. A value outside the universe gives 0, while an element
// gives its stored state, which is -1 in a newly made record. If a value occurs more than once in
// the universe, the state of its first position is reported.
int setvar_get_values(Environment *env, vrnlp *lp, int s, int cnt, const int *values, int *states) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  SetVariable *v = nullptr;
  int st = setvar_fetch(env, lp, s, &v);
  if (st) return st;
  if (cnt < 0) return VRNERR_BAD_ARGUMENT;
  if (cnt > 0 && (!values || !states)) return VRNERR_NULL_POINTER;
  if (cnt == 0) return 0;
  // The index is sorted once for the whole query and lives only until the end of this function. It
  // is built after the cnt == 0 exit, so an empty query allocates nothing.
  SetValueIndex index{};
  if ((st = setvar_index_make(env, v->n, v->universe, &index))) return st;
  uint64_t work = static_cast<uint64_t>(cnt);
  for (int i = 0; i < cnt; ++i) {
    int passed = 0;
    const int j = setvar_index_find(&index, static_cast<double>(values[i]), &passed);
    states[i] = j >= 0 ? v->states[j] : 0;
    // Each value costs one unit plus two per position passed. With the universe {5, 7, 5}, asking
    // for 5 matches position 0 and passes 1, which costs 3 units; asking for 9 passes all 3 and
    // costs 7.
    work += 2u * static_cast<uint64_t>(passed);
  }
  setvar_index_free(env, &index);
  clk_charge(env_counter(env), work);
  return 0;
}

// ---------------------------------------------------------------------------
// The value index of a universe: positions sorted by value, so that the first
// element of a value is found in logarithmic time, with the count of
// positions a search from the front would pass (the searches charge what a
// search from the front would: the index itself is not charged).

int setvar_index_make(Environment *env, int n, const double *values, SetValueIndex *index) {
  index->n = n;
  index->values = values;
  index->count = 0;
  index->order = nullptr;
  if (n <= 0) return 0;
  index->order = mem_alloc_n<int32_t>(env, n);
  if (!index->order) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j)
    if (!std::isnan(values[j])) index->order[index->count++] = j;
  // NaN has to be left out before this point, since it compares false both ways and would break
  // the ordering that std::sort requires. Equal values are ordered by position: {5, 7, 5} gives
  // the order 0, 2, 1, so the first entry of a run of equal values is the first occurrence in the
  // array.
  std::sort(index->order, index->order + index->count, [values](int32_t a, int32_t b) {
    if (values[a] < values[b]) return true;
    if (values[b] < values[a]) return false;
    return a < b;
  });
  return 0;
}

// Frees only the position array; values still belongs to whoever passed them in. An index without
// an order array is accepted.
void setvar_index_free(Environment *env, SetValueIndex *index) {
  if (index->order) mem_free(env->allocator, &index->order);
  index->count = 0;
}

int setvar_index_find(const SetValueIndex *index, double v, int *passed) {
  int j = -1;
  if (!std::isnan(v) && index->count > 0) {
    const double *u = index->values;
    // lower_bound lands on the first entry not less than v. If that entry equals v, the tie rule
    // of the sort makes it the lowest matching position; otherwise v is absent. For {5, 7, 5},
    // searching 6 lands on the entry for 7 and finds nothing.
    const int32_t *p = std::lower_bound(index->order, index->order + index->count, v,
                                        [u](int32_t a, double value) { return u[a] < value; });
    if (p != index->order + index->count && u[*p] == v) j = *p;
  }
  // With no match a search from the front would pass the whole array, NaN entries included, so the
  // figure is n and not count.
  if (passed) *passed = j >= 0 ? j + 1 : index->n;
  return j;
}

// ---------------------------------------------------------------------------
// Set constraints

namespace {

// The column list has storage of its own and goes first, because its header lies inside the block
// that is freed next. The weights are part of that block.
void link_release(Environment *env, void **record_p) {
  if (!record_p || !*record_p) return;
  auto *r = static_cast<SetLinkRecord *>(*record_p);
  gc_column_list_free(env, &r->column);
  mem_free(env->allocator, record_p);
}

// Passes the record's one-entry column list to gc_chain_list. Kinds 13 to 17 are the only ones
// here with a chain slot, as the relation and value records hold no columns.
int link_chain(GcEntry *entry, void *record, WorkCounter *, int, GcStore *) {
  gc_chain_list(entry, &static_cast<SetLinkRecord *>(record)->column, 0);
  return 0;
}

// A link record holding column col, set s, value v and m weights.
SetLinkRecord *link_new(Environment *env, int col, int s, double v, int m, const double *weights, int *status) {
  // The status starts as out of memory so that both early exits report it; the result of
  // gc_column_list_assign replaces it, which is 0 on success.
  size_t total = 0;
  *status = VRNERR_NO_MEMORY;
  if (!mem_add_size(&total, 2, sizeof(SetLinkRecord), size_t{1}, sizeof(double), static_cast<size_t>(m)))
    return nullptr;
  // Zeroed memory gives the embedded column list a defined starting state before
  // gc_column_list_assign works on it, and before link_release reads it if that call fails.
  char *block = static_cast<char *>(mem_calloc(env->allocator, 1, total));
  if (!block) return nullptr;
  auto *r = reinterpret_cast<SetLinkRecord *>(block);
  r->set = s;
  r->value = v;
  r->m = m;
  r->weights = reinterpret_cast<double *>(block + aligned(sizeof(SetLinkRecord)));
  if (m > 0) std::memcpy(r->weights, weights, static_cast<size_t>(m) * sizeof(double));
  if ((*status = gc_column_list_assign(env, &r->column, 1, &col))) {
    void *p = r;
    link_release(env, &p);
    return nullptr;
  }
  return r;
}

// A source can have an empty column list. The copy is then built with -1 as a placeholder column,
// and its count is set back to 0 afterwards, so the -1 does not count as an entry.
int link_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  const auto *s = static_cast<const SetLinkRecord *>(record);
  const int col = s->column.count > 0 ? s->column.columns[0] : -1;
  int st = 0;
  SetLinkRecord *r = link_new(env, col, s->set, s->value, s->m, s->weights, &st);
  if (!r) return st;
  if (s->column.count == 0) r->column.count = 0;
  *out = r;
  return 0;
}

// Serves the relation and value records, which are single blocks without anything allocated
// separately.
void plain_release(Environment *env, void **record_p) {
  if (!record_p || !*record_p) return;
  mem_free(env->allocator, record_p);
}

int relation_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  auto *r = mem_alloc_n<SetRelationRecord>(env, 1);
  if (!r) return VRNERR_NO_MEMORY;
  *r = *static_cast<const SetRelationRecord *>(record);
  *out = r;
  return 0;
}

// Returns null only for lack of memory, which is why there is no status parameter. The four flags
// start at 0 from the zeroed block, and callers that need them fill them in.
SetValuesRecord *values_new(Environment *env, int s, int c, const double *values) {
  size_t total = 0;
  if (!mem_add_size(&total, 2, sizeof(SetValuesRecord), size_t{1}, sizeof(double), static_cast<size_t>(c)))
    return nullptr;
  char *block = static_cast<char *>(mem_calloc(env->allocator, 1, total));
  if (!block) return nullptr;
  auto *r = reinterpret_cast<SetValuesRecord *>(block);
  r->set = s;
  r->c = c;
  r->values = reinterpret_cast<double *>(block + aligned(sizeof(SetValuesRecord)));
  if (c > 0) std::memcpy(r->values, values, static_cast<size_t>(c) * sizeof(double));
  return r;
}

int values_copy(Environment *env, const GcEntry *, const void *record, void **out) {
  const auto *s = static_cast<const SetValuesRecord *>(record);
  SetValuesRecord *r = values_new(env, s->set, s->c, s->values);
  if (!r) return VRNERR_NO_MEMORY;
  // values_new does not take the flags, so they are carried over one by one. A flag added to
  // SetValuesRecord must be added here too.
  r->subset = s->subset;
  r->superset = s->superset;
  r->disjoint = s->disjoint;
  r->strict = s->strict;
  *out = r;
  return 0;
}

// The checks every add body makes: environment, problem, and each set index
// against the set variables of lp (1200 after the range message).
int check_sets(Environment *env, vrnlp *lp, std::initializer_list<int> sets) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  const int n = set_count(lp);
  // Each index is tested as the one-element range s .. s, and the first bad one ends the check.
  for (int s : sets)
    if (!util_check_begin_end(env, "VRNPgcGetLinGC", s, s, 0, n)) return VRNERR_INDEX_RANGE;
  return 0;
}

// Unlike check_sets it prints no message, and it relies on check_sets having tested env and lp
// before it.
int check_column(Environment *env, vrnlp *lp, int col) {
  return col < 0 || col >= lp_get_numcols(env, lp) ? VRNERR_INDEX_RANGE : 0;
}

// Installs a record of a set-constraint kind; on failure the record is freed.
int install(Environment *env, vrnlp *lp, void *record, int kind, const char *name) {
  lp_invalidate(env, lp, LPCHG_MIP_CONSTRAINTS, env_counter(env));
  int st = gc_add_to_problem(env, lp, record, kind, name);
  // The table is indexed by kind - 12, so each kind is released by its own function; a member
  // constraint, for example, uses slot 1 and frees its column list as well.
  if (st) setvar_kind_ops[kind - GC_KIND_SETVAR].release(env, &record);
  return st;
}

// Shared by kinds 13 to 17. Every check is done before the record is made, so bad arguments leave
// the problem neither changed nor invalidated.
int add_link(Environment *env, vrnlp *lp, int kind, int col, int s, double v, int m, const double *weights,
             const char *name) {
  int st = check_sets(env, lp, {s});
  if (!st) st = check_column(env, lp, col);
  if (st) return st;
  // Relies on sum, min and max being numbered 15 to 17, after member and card. For a set with a
  // universe of 3 elements, m must be 3; duplicates in the universe count separately.
  if (kind >= GC_KIND_SETVARSUM) {
    // One weight per element of the set: the linearization reads as many.
    SetVariable *v_ = nullptr;
    if ((st = setvar_fetch(env, lp, s, &v_))) return st;
    if (m < 0 || m != v_->n) return VRNERR_BAD_ARGUMENT;
    if (m > 0 && !weights) return VRNERR_NULL_POINTER;
  }
  // Member and card records get no weights whatever m was passed, which also means that their
  // weights pointer is never read.
  SetLinkRecord *r = link_new(env, col, s, v, kind >= GC_KIND_SETVARSUM ? m : 0, weights, &st);
  if (!r) return st;
  return install(env, lp, r, kind, name);
}

// With three false, c is stored without being checked as a set index, because it is the strict
// flag of a subset or the filler -1.
int add_relation(Environment *env, vrnlp *lp, int kind, int a, int b, int c, bool three, const char *name) {
  int st = three ? check_sets(env, lp, {a, b, c}) : check_sets(env, lp, {a, b});
  if (st) return st;
  auto *r = mem_alloc_n<SetRelationRecord>(env, 1);
  if (!r) return VRNERR_NO_MEMORY;
  *r = SetRelationRecord{a, b, c};
  return install(env, lp, r, kind, name);
}

int add_values(Environment *env, vrnlp *lp, int kind, int s, int c, const double *values, const int *flags,
               const char *name) {
  int st = check_sets(env, lp, {s});
  if (st) return st;
  if (c < 0) return VRNERR_BAD_ARGUMENT;
  if (c > 0 && !values) return VRNERR_NULL_POINTER;
  SetValuesRecord *r = values_new(env, s, c, values);
  if (!r) return VRNERR_NO_MEMORY;
  // Only the domain kind passes flags, in the order subset, superset, disjoint, strict used by
  // setvar_add_domain.
  if (flags) {
    r->subset = flags[0];
    r->superset = flags[1];
    r->disjoint = flags[2];
    r->strict = flags[3];
  }
  return install(env, lp, r, kind, name);
}

// The set indices a record of kind holds.
void for_each_set(int kind, void *record, void (*f)(int32_t *, void *), void *ctx) {
  if (kind >= GC_KIND_SETVARMEMBER && kind <= GC_KIND_SETVARMAX) {
    f(&static_cast<SetLinkRecord *>(record)->set, ctx);
  } else if (kind == GC_KIND_SETVARDOMAIN || kind == GC_KIND_SETVARNEQCST) {
    f(&static_cast<SetValuesRecord *>(record)->set, ctx);
  } else {
    auto *r = static_cast<SetRelationRecord *>(record);
    f(&r->a, ctx);
    f(&r->b, ctx);
    // Only union and intersection hold a third set. For a subset, c is the strict flag, and
    // visiting it would let renumbering change a flag of 1 as if it meant set 1.
    if (kind == GC_KIND_SETVARUNION || kind == GC_KIND_SETVARINTERSECTION) f(&r->c, ctx);
  }
}

}  // namespace

int setvar_add_member(Environment *env, vrnlp *lp, int x, int s, const char *name, double v) {
  return add_link(env, lp, GC_KIND_SETVARMEMBER, x, s, v, 0, nullptr, name);
}

int setvar_add_card(Environment *env, vrnlp *lp, int y, int s, const char *name) {
  return add_link(env, lp, GC_KIND_SETVARCARD, y, s, 0, 0, nullptr, name);
}

int setvar_add_sum(Environment *env, vrnlp *lp, int y, int s, int m, const double *weights, const char *name) {
  return add_link(env, lp, GC_KIND_SETVARSUM, y, s, 0, m, weights, name);
}

int setvar_add_min(Environment *env, vrnlp *lp, int y, int s, int m, const double *weights, const char *name) {
  return add_link(env, lp, GC_KIND_SETVARMIN, y, s, 0, m, weights, name);
}

int setvar_add_max(Environment *env, vrnlp *lp, int y, int s, int m, const double *weights, const char *name) {
  return add_link(env, lp, GC_KIND_SETVARMAX, y, s, 0, m, weights, name);
}

// The strict flag travels in the third slot of the relation record, unchecked.
int setvar_add_subset(Environment *env, vrnlp *lp, int a, int b, int strict, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVARSUBSET, a, b, strict, false, name);
}

int setvar_add_domain(Environment *env, vrnlp *lp, int s, int c, const double *values, int subset, int superset,
                      int disjoint, int strict, const char *name) {
  const int flags[4] = {subset, superset, disjoint, strict};
  return add_values(env, lp, GC_KIND_SETVARDOMAIN, s, c, values, flags, name);
}

int setvar_add_union(Environment *env, vrnlp *lp, int x, int y, int z, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVARUNION, x, y, z, true, name);
}

int setvar_add_intersection(Environment *env, vrnlp *lp, int x, int y, int z, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVARINTERSECTION, x, y, z, true, name);
}

// The -1 fills the unused third slot, as in the other two-set kinds below.
int setvar_add_nullintersect(Environment *env, vrnlp *lp, int a, int b, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVARNULLINTERSECT, a, b, -1, false, name);
}

int setvar_add_intersect(Environment *env, vrnlp *lp, int a, int b, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVARINTERSECT, a, b, -1, false, name);
}

int setvar_add_eq(Environment *env, vrnlp *lp, int a, int b, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVAREQ, a, b, -1, false, name);
}

int setvar_add_neq(Environment *env, vrnlp *lp, int a, int b, const char *name) {
  return add_relation(env, lp, GC_KIND_SETVARNEQ, a, b, -1, false, name);
}

// The null flags leave all four flags of the record at 0.
int setvar_add_neqcst(Environment *env, vrnlp *lp, int s, int c, const double *values, const char *name) {
  return add_values(env, lp, GC_KIND_SETVARNEQCST, s, c, values, nullptr, name);
}

void setvar_renumber_sets(GcStore *store, const int *map, int begin, int end, WorkCounter *counter) {
  if (!store) return;
  struct Ctx {
    const int *map;
    int begin, end;
  } ctx{map, begin, end};
  uint64_t work = 0;
  // The kind_count test stops the walk when the store's table is shorter than the range of
  // set-constraint kinds.
  for (int kind = GC_KIND_SETVARMEMBER; kind <= GC_KIND_SETVARNEQCST && kind < store->kind_count; ++kind) {
    GcKindList *k = &store->kinds[kind];
    for (int i = 0; i < k->count; ++i) {
      // The lambda captures nothing, as it must convert to a plain function pointer; the map and
      // the range reach it through ctx.
      for_each_set(kind, k->entries[i]->record,
                   [](int32_t *s, void *p) {
                     const auto *c = static_cast<const Ctx *>(p);
                     // A reference already at -1 from an earlier deletion stays as it is, and map
                     // is never read at a negative index.
                     if (*s < 0) return;
                     // Without a map, deleting 2 .. 4 leaves index 1 alone, turns 3 into -1, and
                     // turns 5 into 5 - 3 = 2. A map must have an entry for every index still
                     // referred to.
                     if (c->map) *s = c->map[*s];
                     else if (*s >= c->begin) *s = *s > c->end ? *s - (c->end - c->begin + 1) : -1;
                   },
                   &ctx);
      // The charge is one unit per constraint, however many sets it refers to.
      ++work;
    }
  }
  clk_charge(counter, work);
}

// The row order must match the kind constants, since lookups use kind - 12. The first three slots
// are release, chain and copy, and the release and copy of a row must fit the record type its add
// function creates: link records for 13 to 17, value records for 19 and 26, relation records for
// the rest after row 12.
const GcKindOps setvar_kind_ops[15] = {
    {setvar_release, nullptr, setvar_copy, nullptr, nullptr, nullptr, nullptr},  // 12 set variable
    {link_release, link_chain, link_copy, nullptr, nullptr, nullptr, nullptr},   // 13 member
    {link_release, link_chain, link_copy, nullptr, nullptr, nullptr, nullptr},   // 14 card
    {link_release, link_chain, link_copy, nullptr, nullptr, nullptr, nullptr},   // 15 sum
    {link_release, link_chain, link_copy, nullptr, nullptr, nullptr, nullptr},   // 16 min
    {link_release, link_chain, link_copy, nullptr, nullptr, nullptr, nullptr},   // 17 max
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 18 subset
    {plain_release, nullptr, values_copy, nullptr, nullptr, nullptr, nullptr},   // 19 domain
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 20 union
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 21 intersection
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 22 nullintersect
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 23 intersect
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 24 eq
    {plain_release, nullptr, relation_copy, nullptr, nullptr, nullptr, nullptr},  // 25 neq
    {plain_release, nullptr, values_copy, nullptr, nullptr, nullptr, nullptr},   // 26 neqcst
};
