// ouris: predicates on the problem object and its environment.
#pragma once

struct Environment;

// True when the environment is not null, its general parameter block exists and
// its self pointer equals its address.
bool lp_env_is_valid(const Environment *env);

struct vrnlp;

// 1 when the problem exists, has its ProblemData and a correct self pointer.
int lp_is_valid(const vrnlp *lp);
// 1 when the problem is valid and of a quadratic-objective type (5, 7, 8, 9).
int lp_is_qp(const vrnlp *lp);
// 1 when the problem is valid and its basis factor holds a usable factorization.
int lp_has_factor(const vrnlp *lp);
// 1 when the problem is valid and its basis factor keeps a copy of that flag.
int lp_has_factor_copy(const vrnlp *lp);
