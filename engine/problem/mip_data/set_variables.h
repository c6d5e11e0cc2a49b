// set_variables: set variables (general-constraint kind 12) and the fourteen kinds of
// set constraint (kinds 13 to 26) as model data: their records, the add,
// change and query bodies of the API, and the release, chain and copy slots of
// their kind tables.  The linearize slots, which turn them into binaries and
// rows for the search, belong to the general-constraint area (gc/gc.h).
//
// A set variable's value is a subset of a finite universe of numbers; element
// j (its position in the universe) gets one binary column when the variable is
// linearized.  A set constraint refers to set variables by their index in the
// kind-12 list and to columns of the problem.
#pragma once

#include <cstdint>

#include "problem/mip_data/general_constraints.h"

struct Environment;
struct GcStore;
struct WorkCounter;
struct vrnlp;

constexpr int GC_KIND_SETVAR = 12;
constexpr int GC_KIND_SETVARMEMBER = 13;
constexpr int GC_KIND_SETVARCARD = 14;
constexpr int GC_KIND_SETVARSUM = 15;
constexpr int GC_KIND_SETVARMIN = 16;
constexpr int GC_KIND_SETVARMAX = 17;
constexpr int GC_KIND_SETVARSUBSET = 18;
constexpr int GC_KIND_SETVARDOMAIN = 19;
constexpr int GC_KIND_SETVARUNION = 20;
constexpr int GC_KIND_SETVARINTERSECTION = 21;
constexpr int GC_KIND_SETVARNULLINTERSECT = 22;
constexpr int GC_KIND_SETVARINTERSECT = 23;
constexpr int GC_KIND_SETVAREQ = 24;
constexpr int GC_KIND_SETVARNEQ = 25;
constexpr int GC_KIND_SETVARNEQCST = 26;

// One block: the header, then the four arrays, each on a 16-byte boundary.
struct SetVariable {
  int32_t n;                   // universe size
  double *universe;            // element values in the caller's order
  int32_t r;                   // required count
  double *required;            // values that must belong to the set
  int32_t *columns;            // binary column of each element once linearized (0 before)
  int32_t *states;             // -1 for every element when the record is made
};

// Kinds 13 to 17: one column (x or y) and one set; sum, min and max also hold
// m weights, one per element, in the same block.
struct SetLinkRecord {
  GcColumnList column;         // {x} or {y}
  int32_t set;
  double value;                // member: v
  int32_t m;                   // sum, min, max: weight count
  double *weights;
};

// Kinds 18 and 20 to 25: two or three sets (subset: A, B and the strict flag).
struct SetRelationRecord {
  int32_t a, b, c;             // subset: c is the strict flag; two-set kinds: c unused (-1)
};

// Kinds 19 (domain) and 26 (neqcst): a set and c values in the same block;
// domain also holds its four flags.
struct SetValuesRecord {
  int32_t set;
  int32_t c;
  double *values;
  int32_t subset, superset, disjoint, strict;
};

// A new set-variable record (4n + 2r units charged); null with *status 1001.
SetVariable *setvar_build(Environment *env, int n, const double *universe, int r, const double *required,
                          int *status);
void setvar_release(Environment *env, void **record_p);
int setvar_copy(Environment *env, const GcEntry *source, const void *record, void **out);

// Bodies of VRNEaddsetvar, VRNEchgsetvar and VRNEgetsetvarvalues.
int gc_add_set_var(Environment *env, vrnlp *lp, int n, const double *universe, int r, const double *required,
                   const char *name);
int setvar_change(Environment *env, vrnlp *lp, int s, int n, const double *universe, int r, const double *required);
int setvar_get_values(Environment *env, vrnlp *lp, int s, int cnt, const int *values, int *states);

// The record of set variable s (the range message under "VRNPgcGetLinGC" and
// 1200 when s is not a set variable of lp).
int setvar_fetch(Environment *env, vrnlp *lp, int s, SetVariable **out);

// Bodies of the fourteen set-constraint operations.  Column and set indices
// are checked when the constraint is added (1200); a negative count gives
// 1003, and sum, min and max take exactly one weight per element (1003).
int setvar_add_member(Environment *env, vrnlp *lp, int x, int s, const char *name, double v);
int setvar_add_card(Environment *env, vrnlp *lp, int y, int s, const char *name);
int setvar_add_sum(Environment *env, vrnlp *lp, int y, int s, int m, const double *weights, const char *name);
int setvar_add_min(Environment *env, vrnlp *lp, int y, int s, int m, const double *weights, const char *name);
int setvar_add_max(Environment *env, vrnlp *lp, int y, int s, int m, const double *weights, const char *name);
int setvar_add_subset(Environment *env, vrnlp *lp, int a, int b, int strict, const char *name);
int setvar_add_domain(Environment *env, vrnlp *lp, int s, int c, const double *values, int subset, int superset,
                      int disjoint, int strict, const char *name);
int setvar_add_union(Environment *env, vrnlp *lp, int x, int y, int z, const char *name);
int setvar_add_intersection(Environment *env, vrnlp *lp, int x, int y, int z, const char *name);
int setvar_add_nullintersect(Environment *env, vrnlp *lp, int a, int b, const char *name);
int setvar_add_intersect(Environment *env, vrnlp *lp, int a, int b, const char *name);
int setvar_add_eq(Environment *env, vrnlp *lp, int a, int b, const char *name);
int setvar_add_neq(Environment *env, vrnlp *lp, int a, int b, const char *name);
int setvar_add_neqcst(Environment *env, vrnlp *lp, int s, int c, const double *values, const char *name);

// The kind tables of kinds 12 to 26 without their linearize slots, indexed
// by kind - 12.
extern const GcKindOps setvar_kind_ops[15];

// After set variables were deleted: every set index of the set constraints
// is renumbered, a deleted one becoming -1 (its constraint then fails at
// linearization with 1200).  map gives the new index of every old one (-1
// gone); with a null map the range begin..end was deleted.
void setvar_renumber_sets(GcStore *store, const int *map, int begin, int end, WorkCounter *counter);

// The first of n values equal to v (NaN matches nothing), found through the
// positions sorted by value; *passed (may be null) receives the positions a
// search from the front passes: the match's position + 1, or n.
struct SetValueIndex {
  int32_t n;
  int32_t *order;              // positions sorted by (value, position), NaN left out
  int32_t count;               // entries of order
  const double *values;
};
int setvar_index_make(Environment *env, int n, const double *values, SetValueIndex *index);
void setvar_index_free(Environment *env, SetValueIndex *index);
int setvar_index_find(const SetValueIndex *index, double v, int *passed);
