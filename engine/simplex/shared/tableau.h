// tableau: the tableau and pivot functions of the simplex.
//
// Each worker prepares the simplex data of the problem's current basis, asks
// the ratio tests or makes one basis update, and (all but the tableau-row
// ratios) ends with the closing sequence that restores the model's bounds,
// marks the solution as a pivoting solution and stores the basis as the start.
//
// External numbering of every argument and result list: a model column j is j;
// row i is -1-i and stands for its own column (range column, slack, or an
// artificial column appended when the row has none).  VRN_BIGINT marks an
// absent index.  Steps are given in the user's unscaled space.
#pragma once

struct Environment;
struct vrnlp;

// Dual ratio tests at basis positions for the down and up pass of each entry;
// any output may be null (its pass is skipped when all of its outputs are).
// Entering columns are internal indices (-1 none).  Returns the count.
int spx_dual_ratios_at_positions(Environment *env, vrnlp *lp, const int *positions, int count, double *down_ratio,
                                 double *up_ratio, int *down_enter, int *up_enter, int *down_status, int *up_status);
// Primal ratio tests of internal columns; leaving outputs are basis positions
// (-1 when the column reaches its other bound first).
void spx_primal_ratios_for_columns(Environment *env, vrnlp *lp, const int *columns, int count, double *down_ratio,
                                   double *up_ratio, int *down_leave, int *up_leave, int *down_leave_status,
                                   int *up_leave_status, int *down_status, int *up_status);

// API workers.
int spx_mdleave(Environment *env, vrnlp *lp, const int *columns, int count, double *down_ratio, double *up_ratio);
int spx_pratio(Environment *env, vrnlp *lp, int *indices, int count, double *down_ratio, double *up_ratio,
               int *down_leave, int *up_leave, int *down_leave_status, int *up_leave_status, int *up_status,
               int *down_status);
int spx_dratio(Environment *env, vrnlp *lp, int *indices, int count, double *down_ratio, double *up_ratio,
               int *down_enter, int *up_enter, int *down_status, int *up_status);
int spx_pivot(Environment *env, vrnlp *lp, int enter, int leave, int leave_status);
int spx_setphase2(Environment *env, vrnlp *lp);
int spx_find_most_infeasible(Environment *env, vrnlp *lp, int *infeasible);
int spx_find_most_dual_infeasible(Environment *env, vrnlp *lp, int *infeasible);
int spx_check_solution(Environment *env, vrnlp *lp, int *feasible);

// Shared by the pivot-in and pivot-out paths.
// 1017 for a MIP, 1018 for a QP, 1031 for a QCP, else 0.
int spx_pivot_problem_kind(const vrnlp *lp);
// The checks every pivot-in and pivot-out call starts with: the problem kind,
// the query preparation, and 1262 when there is no basis; else 0.
int spx_pivot_prepare_basis(Environment *env, vrnlp *lp);
// Prints the error line of code with the index on the error channel.
void spx_print_index_error(Environment *env, int code, long long index);
// The row of a range, logical or artificial column.
int spx_logical_row(const vrnlp *lp, int column);
// The scale factor that turns a scaled step of the column into its unscaled
// one when divided by (1 when the problem is not scaled): the column factor
// of a structural column, one over the row factor for a slack or artificial.
double spx_column_scale(const vrnlp *lp, int column);
