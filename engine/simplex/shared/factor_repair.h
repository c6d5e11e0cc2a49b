// factor_repair: the simplex's side of its basis factorization.  The
// factorization (lu/) works on the factor and the basis head and reports what
// the simplex's own records need (LuReport); the routines here act on that
// report: they end the pivot rejections, sort the head, repair a singular
// basis, renew, age or stale the pricing bias, invalidate the row copy, and
// refactor and recompute for an update that left the column to a
// refactorization.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;
struct LuReport;

// Acts on every item the report holds, in the order the factorization met
// them, and clears it: the bias marked stale, the pivot rejections cleared, the
// head sorted, the singular basis repaired (its status into repair_status),
// the row copy invalidated, the bias renewed or aged, and the refactorization
// an update asked for (by its rule: the entry of the SolutionInfo's method;
// for want of room: the dual's when the problem has a DualState, else the
// primal's), with the update's one work unit after it.  0, or the status of the
// refactorization; ISTAT_REFACTOR_WANTED (the refactor item kept) when the
// basis is the QP simplex's, which refactors through its own entry.
int spx_follow_lu_report(Environment *env, vrnlp *lp, LuReport *report);
// Factors the problem's basis (lu_factor_basis with the same arguments) and
// follows each of its stops and its end up with spx_follow_lu_report: the
// repairs of a singular basis included.  0, 9002 (the basis was repaired) or
// the factorization's failure status.
int spx_factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                     double tolerance);
// Updates the factor for the pivot in the BasisHeader with the pricing weight of
// the problem's simplex state, and follows the report up (the dual bias aged,
// or the basis refactored in place of the update).  0, or the status of the
// update or of the refactorization; ISTAT_REFACTOR_WANTED for a basis the
// QP simplex owns (it calls the update itself and refactors through its own
// entry).
int spx_update_factor(Environment *env, vrnlp *lp);

// Turns a basis that a factorization left singular into one that can be
// factored: unpivoted positions lose their variable, unpivoted rows get their
// slack or a new artificial column.  row_marks by row and col_marks by position
// are nonzero where the kernel pivoted.  0, 1001 or a superbasic-list status.
int spx_repair_singular_basis(Environment *env, vrnlp *lp, const int *row_marks, const int *col_marks,
                              int repair);
// Reorders the basis head by ascending column and carries the simplex's
// per-position arrays along; perm and scratch hold m entries.
void spx_sort_basis_head(vrnlp *lp, int *perm, double *scratch, WorkCounter *counter);
// array[i] = old array[perm[i]] for i < n, through scratch; charges 5n.
void spx_permute_doubles(int n, double *array, const int *perm, double *scratch, WorkCounter *counter);
