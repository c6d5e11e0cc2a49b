// tabcheck: the feasibility checks of the problem's current basis.
#pragma once

struct Environment;
struct vrnlp;

// The basic variable of the problem's basis (its stored basis, or the
// starting basis built when it has none) with the largest bound violation
// beyond the feasibility tolerance EPRHS, in the API's numbering (a user
// column is itself, a row's logical, range or artificial column the complement
// of its row); VRN_BIGINT when the basis is primal feasible.  The problem then
// holds that basis as a pivoting solution (method 10, no solution status).
// 0, 1004 (null output), 1009, 1017 (MIP), 1018 (QP), 1031 (QCP), 1001, or a
// factorization failure (a rejected pivot as 1267).
int spx_find_most_infeasible(Environment *env, vrnlp *lp, int *index);
