// advanced_basis: advanced bases from the problem's start (stored statuses or start
// values).  The two builders themselves are declared in simplex/shared/starting_basis.h with the
// other starting bases; these are their steps, usable alone.
//
// Column space as in the simplex: problem columns below ncols, range columns
// below ncols_ext, logical columns below nlogical_end, artificial columns
// after them.  Start values are the StartRecord's (in working units while the
// problem is scaled); a range or logical column takes the value of its row and
// the reduced cost minus its coefficient times the row's dual.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Fills the primal superbasic list from the columns of status 3 and the
// primal start: a free problem column at most EPRHS from zero gets no entry, a
// value beyond 1e17 sends a bounded column to a bound (a free one is listed
// at 0), range and logical columns are listed with their row values within
// 1e17.  0, or the 1001 of the insertion that stopped it.
int opt_build_primal_superbasic_list(Environment *env, vrnlp *lp);

// Measures of the primal start: the residual sum over rows of
// |b - A x - sigma x_r| and the violation of the bounds (and of the slacks'
// signs).  0 or 1001.
int opt_primal_start_residual(Environment *env, vrnlp *lp, double *residual, double *violation);
// Measures of the dual start: the residual sum of |d - s c + pi'a| over the
// non-fixed problem columns and the sum of wrong-signed reduced costs of the
// columns with an infinite bound and of the logical columns.
void opt_dual_start_residual(vrnlp *lp, double *residual, double *infeasibility, WorkCounter *counter);
// Per column (below the artificial ones) the distance of the start value to
// the nearer bound and the magnitude of the start reduced cost; per row the
// same of the row's range or logical column (0 for rows without one).
void opt_start_distances(vrnlp *lp, double *row_values, double *row_duals, double *distances, double *reduced,
                         WorkCounter *counter);
// ratios[j] = distance / |reduced cost| (0 for a zero distance, 1e75 for a
// zero reduced cost) for every column below the artificial ones, then the
// same per row at ratios[nlogical_end + row].
void opt_start_ratios(vrnlp *lp, double *ratios, WorkCounter *counter);
// The start reduced costs of every column up to the artificial ones (those of
// basic artificial columns as their row's logical column would have).
void opt_start_reduced_costs(vrnlp *lp, double *values, WorkCounter *counter);

// Chooses and factors a basis from two candidate lists (first preferred),
// dropping unstable problem columns until the condition estimate is at most
// max(1e8, 1e10 / max(t0, 1e-6)).  *count in/out; on success list holds the m
// basic columns in position order.  row_values by row (smaller preferred) and
// col_values by column (larger preferred).  The list must have room for
// nlogical_end + m entries, list2 for nlogical_end.  0 or the status of the
// factorization or of the estimate.
int opt_factor_candidate_basis(Environment *env, vrnlp *lp, int *count, int *list, int count2, int *list2, double t0,
                               const double *row_values, double *col_values);
// One evaluation of a primal threshold on the current basis: nonbasic columns
// whose weight exceeds it and that lie inside their bounds become superbasic
// at their start values, the basic values are computed, *feasible is 2 when
// they are within the feasibility tolerance (else 1) and *measure their sum
// of infeasibilities (1e75 on failure).  0 or 1001.
int opt_set_primal_superbasics(Environment *env, vrnlp *lp, int *feasible, double *measure, const double *weights,
                               double threshold);
// One evaluation of a dual threshold: basis positions whose weight is below
// the threshold carry their start reduced cost as a dual superbasic, the
// duals and reduced costs follow, the nonbasic statuses take the side the
// start reduced costs ask for; *feasible 2 when dual feasible (else 1) and
// *measure the sum of dual infeasibilities.  mode 0: weights by column of the
// basis head, 1: weights by basis position.  0 or 1001.
int opt_set_dual_superbasics(Environment *env, vrnlp *lp, int *feasible, double *measure, const double *weights,
                             const double *reduced, double threshold, int mode);
// The threshold search of the dual superbasis on the factored candidate
// basis, with its slack-basis fallback and its bisection on large lists.
int opt_dual_superbasis_search(Environment *env, vrnlp *lp, int32_t *status, int32_t *head, int *first_count,
                               int *final_count, double residual, double infeasibility);
// The slack basis (logical columns of 'L' and 'G' rows, artificial columns for
// the others), factored.  0 or the factorization's status.
int opt_factor_slack_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head);
