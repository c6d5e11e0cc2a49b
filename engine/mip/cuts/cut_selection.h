// cut_selection: scoring and selection of cuts of the pool.
//
// The selection scores the cuts of a set against an LP point and keeps a
// strong, pairwise far-from-parallel subset within count and nonzero limits.
#pragma once

#include <cstdint>

struct Environment;
struct CutSet;
struct CutPool;
struct WorkCounter;

// Score of  val . x sense rhs  at x (see the selection); outputs optional.
double cut_score(int nnz, char sense, const int32_t *ind, const double *val, const double *x,
                 const double *incumbent, double rhs, double min_score, const double *lower, const double *upper,
                 const double *reduced_costs, double *violation, double *incumbent_slack, double *largest,
                 double *norm, int *movable, WorkCounter *counter);
int cut_select_cuts(Environment *env, CutSet *set, const double *x, const double *incumbent, const double *lower,
                    const double *upper, double min_relative_violation, double min_score, double incumbent_tolerance,
                    double min_orthogonality, const double *reduced_costs, CutSet *reject, int columns,
                    int second_limit, int64_t nnz_limit, int coefficient_limit, int first_limit, int sign_pattern);
// Moves entry of set into reject (when given; no lock taken on it), drops the
// set's hash index (*index_dropped = 1), counts it and removes the entry; the
// caller holds the set's write lock.
int cut_reject_candidate(Environment *env, CutSet *set, CutSet *reject, int entry, int *index_dropped,
                         int *rejected, int64_t *rejected_nnz);
int cut_select_slot_cuts(Environment *env, CutPool *pool, int slot, const double *x, const double *incumbent,
                         const double *lower, const double *upper, double min_relative_violation, double min_score,
                         double incumbent_tolerance, double min_orthogonality, const double *reduced_costs,
                         CutSet *reject, int columns, int second_limit, int64_t nnz_limit, int coefficient_limit,
                         int first_limit, int sign_pattern);
