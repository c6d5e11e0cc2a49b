// load_neutral: services of other areas that the problem object calls and whose
// own headers do not carry them yet.  Each is defined weakly in
// load_neutral.cpp with the answer of an area that has created nothing; the
// owner's definition replaces it at link time.
#pragma once

struct Environment;
struct vrnlp;

// Basis factor, extended-precision variants (64-bit and 32-bit positions).
void lu_free_factor_q_nnz(Environment *env, vrnlp *lp);
void lu_free_factor_q_dim(Environment *env, vrnlp *lp);
void lu_reset_factor_q_nnz(Environment *env, vrnlp *lp);
void lu_reset_factor_q_dim(Environment *env, vrnlp *lp);
