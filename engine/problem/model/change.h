// change: changes of a problem's coefficients, right-hand sides, senses,
// ranges, bounds and objective.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// ---- Coefficients, right-hand sides, senses, ranges
int lp_chg_coef(Environment *env, vrnlp *lp, int i, int j, double value);
// count is 64-bit so that the 64-bit family passes it whole; a list longer than
// the int range is refused with 1810 rather than truncated.
int lp_chg_coef_list(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                     const double *values);
int lp_chg_rhs(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
int lp_chg_sense(Environment *env, vrnlp *lp, int count, const int *indices, const char *senses);
int lp_chg_rngval(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);

// ---- Bounds and objective
int lp_chg_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                  const double *values);
int lp_tighten_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                      const double *values);
int lp_chg_obj(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
// Body of VRNprechgobj: objective changes carried into a kept presolved model.
int lp_pre_chg_obj(Environment *env, vrnlp *lp, int count, const int *indices, const double *values);
int lp_chg_objsen(Environment *env, vrnlp *lp, int sense);
int lp_chg_objoffset(Environment *env, vrnlp *lp, double offset);
int lp_set_objoffset(Environment *env, vrnlp *lp, double offset);
int lp_zero_objective(Environment *env, vrnlp *lp);
int lp_kill_primal_norms(Environment *env, vrnlp *lp);
void lp_restore_bounds(vrnlp *lp, int count, const double *lower, const double *upper, WorkCounter *counter);
