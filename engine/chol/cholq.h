// cholq: the indefinite (augmented-system) factorization of a problem's Q,
// as presolve set-up uses it to size the indefinite reformulation.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Builds the augmented-system LDL' factor of lp's Q, kept with its quadratic
// data; 0 or a status.
int chol_factor_q_augmented(Environment *env, vrnlp *lp);
// The sizes of the indefinite reformulation from the factor kept with lp's
// quadratic data: the two counts v and w, the factor record's count c and
// its nonzero count (rows c + 2v, columns c + 3v + w, nonzeros nz + c + 6v).
void chol_count_augmented_parts(const vrnlp *lp, WorkCounter *counter, int *v, int *w, int *c, int64_t *nz);
