// prequad_neutral: the answers of the quadratic-objective, indefinite
// factorization and quadratic-constraint services that presolve set-up asks,
// for a build without those subsystems.  No problem of such a build holds Q,
// so Q reads as empty (separable, convex, nothing to factor); quadratic
// constraints plan a reformulation that adds nothing, and set-up still
// refuses to presolve them.  Each definition is weak: the owner's definition
// replaces it at link time.
#include <cstring>

#include "chol/cholq.h"
#include "qcp/qcreform.h"
#include "qp/qpsetup.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL void qp_q_summary(const vrnlp *, QpSummary *out) {
  std::memset(out, 0, sizeof *out);
  out->separable = 1;
}

NEUTRAL int qp_factor_q(Environment *, QpData *, int) { return 0; }

NEUTRAL int qp_check_q_convex(const vrnlp *, int, WorkCounter *) { return 1; }

NEUTRAL int qp_q_vanishes_on_free_columns(const vrnlp *, WorkCounter *) { return 1; }

NEUTRAL int chol_factor_q_augmented(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }

NEUTRAL void chol_count_augmented_parts(const vrnlp *, WorkCounter *, int *v, int *w, int *c, int64_t *nz) {
  *v = *w = *c = 0;
  *nz = 0;
}

NEUTRAL int qc_plan_reformulation(Environment *env, vrnlp *, int, int, int, QcReformulation **out, int,
                                  const double *, const double *, PresolveRecord *) {
  *out = static_cast<QcReformulation *>(mem_calloc(env->allocator, 1, sizeof(QcReformulation)));
  if (!*out) return VRNERR_NO_MEMORY;
  (*out)->third = -1;
  return 0;
}

NEUTRAL int qc_size_reformulation(Environment *, vrnlp *, const double *, const double *, int, QcReformulation *,
                                  PresolveRecord *, int *) {
  return 0;
}

NEUTRAL void qc_free_reformulation(Environment *env, QcReformulation **plan) { mem_free(env->allocator, plan); }
