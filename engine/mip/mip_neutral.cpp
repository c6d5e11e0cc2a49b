// mip_neutral: the neutral answers of the MIP-side services whose owners are
// built later (the MIP search object and its solution, MIP starts, generated
// priority orders, the solution pool, user cuts, lazy constraints, general
// constraints and their kind tables, the names of indicator constraints, pool
// solutions, pool filters and MIP starts), for a build in which no problem
// holds any of them.  Each definition is weak: the owner's definition replaces
// it at link time.
#include <cstdio>

#include "problem/constraints.h"
#include "problem/miplazy.h"
#include "problem/mipload.h"
#include "problem/mipucut.h"
#include "problem/mipquery.h"
#include "problem/mipuchg.h"
#include "problem/miputil.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL void mip_free_problem_mip_object(Environment *, vrnlp *) {}

NEUTRAL void mip_free_mip_starts(Environment *, MipStartStore **starts_p) {
  if (starts_p) *starts_p = nullptr;
}

NEUTRAL int mip_generate_order(Environment *, vrnlp *, PriorityOrder **out) {
  *out = nullptr;
  return VRNERR_NO_ORDER;
}

// No problem of this build holds a MIP solution or an incumbent.
NEUTRAL int mip_has_mip_solution(const vrnlp *) { return 0; }
NEUTRAL int mip_has_incumbent(const vrnlp *, int, IncumbentHolder **holder) {
  if (holder) *holder = nullptr;
  return 0;
}
NEUTRAL int mip_incumbent_has_values(const IncumbentHolder *) { return 0; }
NEUTRAL int mip_status_is_relaxed(const vrnlp *) { return 0; }
NEUTRAL int mip_solution_primal_feasible(const vrnlp *) { return 0; }
NEUTRAL int mip_solution_dual_feasible(const vrnlp *) { return 0; }
NEUTRAL int mip_get_incumbent_values(Environment *, vrnlp *, double *, double *, double *, int, int, int, int) {
  return VRNERR_NO_SOLN;
}

NEUTRAL int mip_pool_get_x(Environment *, vrnlp *, int, double *, int, int) { return VRNERR_NO_SOLNPOOL; }

// ---------------------------------------------------------------------------
// User cuts, lazy constraints, indicator and piecewise-linear constraints: this
// build stores none of them, so a model that brings them cannot be loaded; the
// failure names them and the file sections they come from.

namespace {

int refuse(Environment *env, const char *what) {
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION, what);
  return -VRNERR_UNSUPPORTED_OPERATION;
}

}  // namespace

NEUTRAL int cut_add_user_cuts(Environment *env, vrnlp *, int rcnt, int64_t, const double *, const char *,
                              const int64_t *, const int *, const double *, const char *const *) {
  return rcnt > 0 ? refuse(env, "user cuts (the USERCUTS section of MPS files, the User Cuts section of LP files)") : 0;
}

NEUTRAL int cut_add_lazy_constraints(Environment *env, vrnlp *, int rcnt, int64_t, const double *, const char *,
                                     const int64_t *, const int *, const double *, const char *const *) {
  return rcnt > 0
             ? refuse(env,
                      "lazy constraints (the LAZYCONS section of MPS files, the Lazy Constraints section of LP files)")
             : 0;
}

NEUTRAL int gc_add_indicator(Environment *env, vrnlp *, int, int, int, char, double, const int *, const double *, int,
                             const char *) {
  return refuse(env, "indicator constraints (the INDICATORS section of MPS files, rows with arrows in LP files)");
}

NEUTRAL int gc_add_pwl(Environment *env, vrnlp *, int, int, double, double, int, const double *, const double *,
                       const char *) {
  return refuse(env,
                "piecewise-linear constraints (the PWLNAM/PWLCON sections of MPS files, the PWL section of LP files)");
}

// Without a general-constraint store there is nothing to reformulate: the
// problem itself is written.
NEUTRAL int gc_reformulated_copy(Environment *, vrnlp *lp, vrnlp **out) {
  *out = lp;
  return 0;
}

NEUTRAL void gc_free_reformulated_copy(Environment *, vrnlp *lp, vrnlp **copy_p) {
  if (copy_p && *copy_p == lp) *copy_p = nullptr;
}

// No problem of this build holds piecewise-linear constraints, so the LP writer
// never asks for their section; should one appear, the write fails rather than
// leave them out.
NEUTRAL int gc_write_pwl_lp(Environment *env, vrnlp *, vrnchannel *, const char *const *, const char *const *) {
  return refuse(env, "Pwl section: piecewise-linear constraints");
}
NEUTRAL int gc_register_kind_tables(Environment *) { return 0; }

// No problem of this build holds indicator constraints, general constraints,
// lazy constraints or user cuts: every count is 0 and every scan finds nothing.
NEUTRAL int gc_count_by_kind(Environment *, vrnlp *, const void *, int) { return 0; }

NEUTRAL int gc_get_indicator(Environment *, vrnlp *, int *, int *, int *, double *, char *, int *, double *, int,
                             int *, int *, int) {
  return VRNERR_INDEX_RANGE;
}

NEUTRAL int mip_num_indicators(Environment *, vrnlp *) { return 0; }

NEUTRAL int mip_indicator_extremes(Environment *, vrnlp *, double *, int *coef_min_at, double *, int *coef_max_at,
                                   double *, int *rhs_min_at, double *, int *rhs_max_at) {
  *coef_min_at = *coef_max_at = *rhs_min_at = *rhs_max_at = -1;
  return 0;
}

NEUTRAL int cut_get_lazy_constraints(Environment *, vrnlp *, int *count, int64_t *, const double **, const char **,
                                     const int64_t **, const int **, const double **) {
  if (count) *count = 0;
  return 0;
}

NEUTRAL int cut_get_user_cuts(Environment *, vrnlp *, int *count, int64_t *, const double **, const char **,
                              const int64_t **, const int **, const double **) {
  if (count) *count = 0;
  return 0;
}

NEUTRAL void cut_set_coef_extremes(const void *, double *, int *min_row, int *min_col, double *, int *max_row,
                                   int *max_col, WorkCounter *) {
  *min_row = *min_col = *max_row = *max_col = -1;
}

NEUTRAL void cut_set_rhs_extremes(const void *, double *, int *min_row, double *, int *max_row, WorkCounter *) {
  *min_row = *max_row = -1;
}

// ---------------------------------------------------------------------------
// Names of unnamed MIP objects: the letter followed by the 1-based number.

namespace {

const char *default_name(char *buffer, char letter, int i) {
  std::snprintf(buffer, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
  return buffer;
}

}  // namespace

NEUTRAL const char *mip_indicator_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'i', i); }
NEUTRAL const char *mip_pool_solution_name(vrnlp *, int i, char *buffer) {
  if (i == -1) return "incumbent";
  return default_name(buffer, 'p', i);
}
NEUTRAL const char *mip_filter_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'f', i); }
NEUTRAL const char *mip_start_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'm', i); }
