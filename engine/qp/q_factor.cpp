// q_factor: the factor L·D·Lᵀ of s·Q over the quadratic columns of a
// problem, built with the barrier's supernodal Cholesky code, and its
// release.
//
// The build orders the graph of Q on its quadratic columns (kind q, the
// method of the barrier's ordering parameter), analyses the factor's
// structure, and factors it numerically with the Q-matrix column provider,
// which writes the columns of s·Q in factor positions.  The pivots, whose
// levels are relative to the unit of Q recorded with the factor, then tell
// the convexity tests whether s·Q is positive semidefinite; the entry counts
// of L·√D per list position size the reformulation by the factor in presolve.
// The factor is always held in memory: the memory-emphasis parameter, from
// which the factor's creation takes its out-of-core switch, is 0 for the
// build and restored on every path.
#include <cmath>

#include "chol/chol.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/q_factor.h"
#include "runtime/runtime.h"

namespace {

bool is_stop_or_memory(int st) {
  return st == VRNERR_NO_MEMORY || st == 11 || st == 13 || st == 25;
}

// Counts the entries of L·√D above 1e-13 in magnitude per list position,
// the pivot included, column by column of the finished factor; the rows and
// values of a column go to worker 0's scratch slices.
void count_factor_entries(QCholeskyFactor *f, const FactorSource *src, WorkCounter *counter) {
  const int32_t nq = f->size;
  SupernodalFactor *sf = f->factor;
  for (int32_t k = 0; k < nq; ++k) f->counts[k] = 0;
  int32_t *rows = sf->scratch_index;
  double *values = sf->scratch_values;
  uint64_t units = static_cast<uint64_t>(nq);
  for (int32_t k = 0; k < nq; ++k) {
    int32_t n = 0;
    qp_get_factor_column(src, k, &n, rows, values, counter);
    const double d = values[0];
    const double sigma = d >= 0.0 ? std::sqrt(d) : 0.0;
    units += 2 + 2 * static_cast<uint64_t>(n);
    if (!(sigma > 1e-13)) continue;
    ++f->counts[f->perm[k]];
    for (int32_t e = 1; e < n; ++e)
      if (std::fabs(sigma * values[e]) > 1e-13) ++f->counts[f->perm[rows[e]]];
  }
  int64_t total = 0;
  for (int32_t k = 0; k < nq; ++k) total += f->counts[k];
  f->nonzeros = total;
  clk_charge(counter, units);
}

// Steps of the build after the record exists: create, order, analyse, factor,
// reorder the work vector, count.  0 or the first failing status.
int build_factor(Environment *env, QpData *qd, QCholeskyFactor *f, int objsen) {
  const QMatrix *q = qd->q;
  const int32_t nq = f->size;
  WorkCounter *counter = env_counter(env);
  // One thread: the factor's work charge (which the supernodal factor takes
  // per thread) is then the same at every thread count, as the convexity
  // tests of a search must be.
  int st = chol_create_factor(env, &f->factor, nq, nq, 1);
  if (st) return st;
  if (nq > 0) {
    // The ordering reads Q's columns by list place.
    int64_t *place_beg = mem_alloc_n<int64_t>(env, nq);
    int32_t *place_cnt = mem_alloc_n<int32_t>(env, nq);
    if (!place_beg || !place_cnt) {
      mem_free_env(env, &place_beg);
      mem_free_env(env, &place_cnt);
      return VRNERR_NO_MEMORY;
    }
    for (int32_t k = 0; k < nq; ++k) {
      const int32_t c = q->list[k];
      place_beg[k] = q->separable ? 0 : q->beg[c];
      place_cnt[k] = q->separable ? 0 : q->cnt[c];
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(nq));
    st = chol_order_q_columns(env, nq, place_beg, place_cnt, q->ind, q->pos, f->perm);
    mem_free_env(env, &place_beg);
    mem_free_env(env, &place_cnt);
    if (st) return st;
  }
  for (int32_t k = 0; k < nq; ++k) f->iperm[f->perm[k]] = k;
  st = chol_analyze_q_factor(env, f->factor, nq, q->list, q->separable ? nullptr : q->beg, q->cnt, q->ind, q->pos,
                            f->perm, f->iperm);
  if (st) return st;
  for (int32_t k = 0; k < nq; ++k) f->work[k] = 0.0;
  FactorSource src{};
  src.factor = f->factor;
  src.q_part = qd;
  src.scale = static_cast<double>(objsen);
  src.q_unit = f->unit;
  src.column = chol_q_column;
  st = chol_factor_prepared(&src, counter);
  if (st) return st;
  if (nq > 0) {
    double *old = mem_alloc_n<double>(env, nq);
    if (!old) return VRNERR_NO_MEMORY;
    for (int32_t k = 0; k < nq; ++k) old[k] = f->work[k];
    for (int32_t k = 0; k < nq; ++k) f->work[k] = old[f->perm[k]];
    mem_free_env(env, &old);
    clk_charge(counter, 3 * static_cast<uint64_t>(nq));
    count_factor_entries(f, &src, counter);
  }
  return 0;
}

// The problem area frees a held factor of Q through its table of factor
// services (problem/model/services.h), and presolve set-up builds one through its
// table of QP services (presolve/records/optimizer_services.h); both are
// filled once when the library is loaded.
[[maybe_unused]] const bool kQFactorServicesInstalled = [] {
  qp_factor_services.free_q_factor = chol_free_q_factor;
  pre_qp_services.factor_q = qp_factor_q;
  pre_qp_services.q_summary = qp_q_summary;
  pre_qp_services.factor_column = qp_q_factor_column;
  return true;
}();

}  // namespace

int qp_factor_q(Environment *env, QpData *qd, int objsen) {
  const int32_t nq = qd->q ? qd->q->nquad : 0;
  LpParams *P = env->lp_params;
  const int32_t saved = P->memoryemphasis;
  chol_free_q_factor(env, &qd->factor);
  auto *f = static_cast<QCholeskyFactor *>(mem_calloc(env->allocator, 1, sizeof(QCholeskyFactor)));
  if (!f) return VRNERR_NO_MEMORY;
  f->size = nq;
  f->unit = qd->q ? qp_q_unit(qd->q, env_counter(env)) : 1.0;
  f->counts = mem_alloc_n<int32_t>(env, nq);
  f->perm = mem_alloc_n<int32_t>(env, nq);
  f->iperm = mem_alloc_n<int32_t>(env, nq);
  f->work = mem_alloc_n<double>(env, nq);
  qd->factor = f;
  if (!f->counts || !f->perm || !f->iperm || !f->work) {
    chol_free_q_factor(env, &qd->factor);
    return VRNERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < nq; ++k) f->counts[k] = 0;
  if (saved) P->memoryemphasis = 0;
  const int st = build_factor(env, qd, f, objsen);
  P->memoryemphasis = saved;
  if (is_stop_or_memory(st)) chol_free_q_factor(env, &qd->factor);
  return st;
}

void chol_free_q_factor(Environment *env, QCholeskyFactor **slot) {
  QCholeskyFactor *f = *slot;
  if (!f) return;
  chol_free_factor(env, &f->factor);
  mem_free_env(env, &f->counts);
  mem_free_env(env, &f->perm);
  mem_free_env(env, &f->iperm);
  mem_free_env(env, &f->work);
  mem_free_env(env, slot);
}

void qp_get_factor_column(const FactorSource *src, int32_t k, int32_t *count, int32_t *rows, double *values,
                          WorkCounter *counter) {
  chol_get_factor_column(src->factor, k, count, rows, values, counter);
}
