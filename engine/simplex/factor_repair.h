// factor_repair: the simplex's side of its basis factorization: the repair of a
// basis the factorization found singular and the periodic sort of the basis
// head, each keeping the simplex's own records in step with the basis.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;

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
