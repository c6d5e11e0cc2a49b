// pool_filters: the filters of a problem's solution pool.
//
// A diversity filter bounds the (weighted) L1 distance of a solution from
// reference values on binary columns; a range filter bounds a linear expression
// of the columns, or the objective when the expression is empty.  The filters
// live in the PoolFilterSet of the problem that holds the pool data, which also
// keeps the phase record of populate.  Filter records are one block each, the
// arrays following the header.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct NameSet;

constexpr int MIP_POOL_DIV_FILTER = 1;
constexpr int MIP_POOL_RNG_FILTER = 2;

struct PoolFilter {
  int32_t kind;          // 1 diversity, 2 range
  int32_t count;         // terms
  int32_t *indices;      // [count] columns
  double *weights;       // [count] diversity weights (null: all 1), or the range coefficients
  double *reference;     // [count] diversity reference values, or null; null for range filters
  double lower;          // bounds of the distance or the expression
  double upper;
};

struct PoolFilterSet {
  GuardedRwLock lock;       // guards the filter array and names
  int32_t column_count;     // columns of the problem when made or last adapted
  char *types;              // as the pool's type string, or null
  int32_t objective_sense;  // 1 minimise, -1 maximise
  double integrality_tolerance;  // VRN_PARAM_EPINT
  int32_t current_phase;    // 0 none, 1 populate phase I, 2 phase II
  int32_t last_intensity;   // VRN_PARAM_SOLNPOOLINTENSITY of the last finished optimization; -1
  int32_t last_phase;       // current phase of the last finished optimization; -1
  int32_t progress;         // within one populate call: 0, 1 phase I done, 2 phase II entered
  int32_t count;            // filters
  int32_t capacity;         // entries of filters
  PoolFilter **filters;     // [capacity]; null past count
  NameSet *names;           // one per filter (prefix 'f', indexed), or null
  int32_t deleted_count;    // filters deleted since the last optimization finished
};

// --- the set ----------------------------------------------------------------------
int mip_pool_filters_get_or_create(PoolFilterSet **out, Environment *env, vrnlp *lp, int with_types);
int mip_pool_filters_create(PoolFilterSet **out, Environment *env, vrnlp *lp);
void mip_pool_filters_free(Environment *env, PoolFilterSet **set_p);
void mip_pool_filters_drop_types(Environment *env, PoolFilterSet *set);
void mip_pool_filters_reset_run(PoolFilterSet *set);
int mip_pool_filters_current_phase(const vrnlp *lp);    // -1 without a set
int mip_pool_filters_phase2_started(const vrnlp *lp);
int mip_pool_filters_count(const PoolFilterSet *set);   // 0 without a set
void mip_pool_filters_set_integrality_tolerance(PoolFilterSet *set, double value);
PoolFilter *mip_pool_make_div_filter(Environment *env, int count, const int *indices, const double *weights,
                                     const double *reference, double lower, double upper, int *status);
PoolFilter *mip_pool_make_rng_filter(Environment *env, int count, const int *indices, const double *values,
                                     double lower, double upper, int *status);
void mip_pool_free_filter(Environment *env, PoolFilter **filter_p);
int mip_pool_filters_append(Environment *env, PoolFilterSet *set, PoolFilter *filter, const char *name);
// 1 when x (objective: the objective value) passes the filter.
int mip_pool_filter_accepts(const PoolFilter *filter, const double *x, double objective, uint64_t *work);

// --- API bodies ---------------------------------------------------------------------
int mip_pool_add_div_filter(Environment *env, vrnlp *lp, double lower, double upper, int count, const int *indices,
                            const double *weights, const double *reference, const char *name);
int mip_pool_add_rng_filter(Environment *env, vrnlp *lp, double lower, double upper, int count, const int *indices,
                            const double *values, const char *name);
int mip_pool_delete_filters(Environment *env, vrnlp *lp, int first, int last);
int mip_pool_delete_filter_set(Environment *env, vrnlp *lp, int *flags);
int mip_pool_num_filters(Environment *env, vrnlp *lp);
int mip_pool_filter_type(Environment *env, vrnlp *lp, int *type, int index);
int mip_pool_get_div_filter(Environment *env, vrnlp *lp, double *lower, double *upper, int *count, int *indices,
                            double *weights, double *reference, int space, int *surplus, int index);
int mip_pool_get_rng_filter(Environment *env, vrnlp *lp, double *lower, double *upper, int *count, int *indices,
                            double *values, int space, int *surplus, int index);
int mip_pool_get_filter(Environment *env, vrnlp *lp, int *type, double *lower, double *upper, int *count, int *indices,
                        double *weights, double *reference, int space, int *surplus, int index);
int mip_pool_filter_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus, int index);
int mip_pool_filter_index(Environment *env, vrnlp *lp, const char *name, int *index);
int mip_pool_has_filter_names(const vrnlp *lp);
// The stored name of filter index, or "f<index + 1>" written into buffer
// (UTIL_DEFAULT_NAME_BYTES bytes) when the filters carry no names.
const char *mip_pool_filter_name_or_default(const vrnlp *lp, int index, char *buffer);

// --- columns deleted ------------------------------------------------------------------
// The filters follow a deletion of columns of the pool-data problem: terms of
// deleted columns go, the others are renumbered (new_index: the new number of
// each column, -1 for a deleted one; flags is the deletion's flag array).  The
// stored solutions follow in the pool's own part of the deletion.
void mip_pool_delete_column_range(Environment *env, vrnlp *lp, int first, int last);
void mip_pool_delete_column_set(Environment *env, vrnlp *lp, const int *flags, const int *new_index);
