// mipuchg: changes of the column types and of the problem type.
#include "problem/mip_data/type_changes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/mip_data/holder.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/addition.h"
#include "problem/model/change.h"
#include "problem/model/destroy.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/predicates.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/q_load.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "problem/model/query.h"
#include "problem/model/services.h"
#include "runtime/runtime.h"

namespace {

bool is_fixed_type(int t) { return t == LP_PROB_FIXEDMILP || t == LP_PROB_FIXEDMIQP || t == LP_PROB_FIXEDMIQCP; }
bool is_quadratic_objective_type(int t) {
  return t == LP_PROB_QP || t == LP_PROB_MIQP || t == LP_PROB_FIXEDMIQP;
}

}  // namespace

int mip_change_ctypes(Environment *env, vrnlp *lp, int count, const int *indices, const char *ctypes) {
  if (count == 0) return 0;
  if (!indices || !ctypes) return VRNERR_NULL_POINTER;
  int st = 0;
  // Indices and type letters are checked whatever the data-check setting, as
  // senses are: a bad entry never reaches the column types.
  if ((st = api_check_index_range(env, 'c', lp_get_numcols(env, lp), count, indices)) ||
      (st = api_check_ctypes(env, count, ctypes)))
    return st;
  WorkCounter *counter = env_counter(env);
  lp_invalidate(env, lp, LPCHG_CTYPES, counter);
  ProblemData *d = lp->data;
  if (!d->ctype && (st = mip_create_ctypes(env, lp))) return st;
  bool bounds_changed = false;
  for (int k = 0; k < count; ++k) {
    int j = indices[k];
    char t = ctypes[k];
    if (j >= d->ncols) {
      if ((st = lp_cache_set_col_type(env, d->change_cache, j, t))) return st;
      bounds_changed = true;
      continue;
    }
    char old = d->ctype[j];
    if ((old == 'S' || old == 'N') && (t == 'B' || t == 'C' || t == 'I')) {
      d->lb[j] = 0.0;
      bounds_changed = true;
    }
    if (old != 'C' && t == 'C') --d->nnoncont;
    if (old == 'C' && t != 'C') ++d->nnoncont;
    d->ctype[j] = t;
  }
  if (bounds_changed) lp_invalidate(env, lp, LPCHG_BOUNDS, counter);
  lp_update_problem_type(lp);
  clk_charge(counter, 2u * static_cast<uint64_t>(count));
  return 0;
}

int mip_copy_ctypes(Environment *env, vrnlp *lp, const char *ctypes) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  if ((st = api_check_ctypes(env, d->ncols, ctypes))) return st;
  WorkCounter *counter = env_counter(env);
  lp_invalidate(env, lp, LPCHG_CTYPES, counter);
  int nontrivial = 0;
  for (int j = 0; j < d->ncols; ++j) nontrivial += ctypes[j] != 'C';
  if (!d->ctype && (st = mip_create_ctypes(env, lp))) return st;
  std::memcpy(d->ctype, ctypes, static_cast<size_t>(d->ncols));
  d->nnoncont = nontrivial;
  lp_update_problem_type(lp);
  clk_charge(counter, 3u * static_cast<uint64_t>(d->ncols));
  return 0;
}

int mip_build_fixed_problem(Environment *env, vrnlp *lp, const double *values) {
  // The integer columns are fixed at a MIP solution, which only the MIP search
  // object of a solve holds: without one there is nothing to fix.
  if (!lp->mip || !lp->mip->mip_object) return VRNERR_NO_SOLN;
  ProblemData *d = lp->data;
  const int n = d->ncols;
  const MipParams *M = env->mip_params;
  // A fixed problem built before goes first: the values come from the
  // incumbent (or the caller), never from that problem's solution.
  const int old_type = lp->probtype;
  const int base_type = old_type == LP_PROB_FIXEDMIQP ? LP_PROB_MIQP
                        : old_type == LP_PROB_FIXEDMIQCP ? LP_PROB_MIQCP
                        : old_type == LP_PROB_FIXEDMILP ? LP_PROB_MILP
                                                        : old_type;
  lp_free_fixed_problem(env, lp);
  lp->probtype = base_type;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  int st = 0;
  // The incumbent's values, when the caller gives none (1217 without an
  // incumbent, 3023 when it holds no values).
  if (values) std::memcpy(x, values, sizeof(double) * static_cast<size_t>(n));
  else if (n > 0) st = lp_get_x(env, lp, x, 0, n - 1);
  const double tol = M->epint;
  vrnlp *fixed = nullptr;
  if (!st) {
    lp_unscale_temporarily(env, lp);
    lp_free_fixed_problem(env, lp);
    fixed = lp_clone_core(env, lp, &st);
  }
  WorkCounter *counter = env_counter(env);
  // The fixing list (a column at most once): columns, values, their
  // both-bounds senses and the listed mark of each column.
  int *idx = nullptr;
  double *val = nullptr;
  char *both = nullptr, *listed = nullptr;
  if (!st && fixed) {
    idx = mem_alloc_n<int>(env, std::max(n, 1));
    val = mem_alloc_n<double>(env, std::max(n, 1));
    both = mem_alloc_n<char>(env, std::max(n, 1));
    listed = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
    if (!idx || !val || !both || !listed) st = VRNERR_NO_MEMORY;
  }
  if (!st && fixed) {
    // The start of the problem goes with the copy.
    if (lp->start) lp_transfer_basis(env, lp, fixed);
    // The fixing list: every non-continuous column at its value (a
    // semi-continuous column only when its value is below its lower bound),
    // then the SOS members at zero.
    int listed_count = 0;
    for (int j = 0; j < n && d->ctype; ++j) {
      const char t = d->ctype[j];
      if (t == 'C') continue;
      if (t == 'S' && std::fabs(x[j]) >= d->lb[j] * (1 - tol)) continue;
      idx[listed_count] = j;
      val[listed_count++] = x[j];
      listed[j] = 1;
    }
    if (const SosSetStore *sos = d->sos) {
      const int64_t total = sos->count > 0 ? sos->begins[sos->count] : 0;
      for (int64_t q = 0; q < total; ++q) {
        const int j = sos->members[q];
        if (listed[j] || std::fabs(x[j]) >= tol) continue;
        idx[listed_count] = j;
        val[listed_count++] = x[j];
        listed[j] = 1;
      }
    }
    clk_charge(counter, 3u * static_cast<uint64_t>(n));
    // Lazy constraints active or nearly active at the fixing values become
    // rows of the fixed problem.
    int lazy = 0;
    int64_t lnz = 0;
    const double *lrhs = nullptr, *lval = nullptr;
    const char *lsense = nullptr;
    const int64_t *lbeg = nullptr;
    const int *lind = nullptr;
    if (cut_num_lazy_constraints(lp) > 0)
      st = cut_get_lazy_constraints(env, lp, &lazy, &lnz, &lrhs, &lsense, &lbeg, &lind, &lval);
    // The fixed problem of an MIQP keeps its quadratic objective: a QP.
    if (!st) st = mip_change_problem_type(env, fixed, base_type == LP_PROB_MIQP ? LP_PROB_QP : LP_PROB_LP, nullptr);
    if (!st && listed_count > 0) {
      std::fill(both, both + listed_count, 'B');
      st = lp_chg_bounds(env, fixed, listed_count, idx, both, val);
    }
    const double eprhs = env->lp_params->eprhs;
    for (int l = 0; l < lazy && !st; ++l) {
      double a = 0;
      for (int64_t e = lbeg[l]; e < lbeg[l + 1]; ++e) a += lval[e] * x[lind[e]];
      const double slack = a - lrhs[l], B = std::max(std::fabs(lrhs[l]), 100.0) * eprhs;
      const char sense = lsense[l];
      if (!((sense == 'G' && slack < B) || (sense == 'L' && -slack < B) || sense == 'E')) continue;
      char name[32];
      std::snprintf(name, sizeof name, "l%lld", static_cast<long long>(l) + 1);
      const char *names[1] = {name};
      const int64_t beg[1] = {0};
      st = lp_add_rows(env, fixed, 0, 1, lbeg[l + 1] - lbeg[l], &lrhs[l], &lsense[l], beg, lind + lbeg[l],
                       lval + lbeg[l], nullptr, names);
    }
    if (!st) st = lp_prepare_query(env, fixed);
  }
  mem_free_env(env, &x);
  mem_free_env(env, &idx);
  mem_free_env(env, &val);
  mem_free_env(env, &both);
  mem_free_env(env, &listed);
  if (st) {
    if (fixed) lp_free_problem(env, &fixed);
    return st;
  }
  lp->fixed_lp = fixed;
  lp->probtype = base_type == LP_PROB_MIQP    ? LP_PROB_FIXEDMIQP
                 : base_type == LP_PROB_MIQCP ? LP_PROB_FIXEDMIQCP
                                              : LP_PROB_FIXEDMILP;
  return 0;
}

int mip_change_problem_type(Environment *env, vrnlp *lp, int type, const double *values) {
  int old = lp->probtype;
  if (type == old && !is_fixed_type(type)) return 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  WorkCounter *counter = env_counter(env);
  ProblemData *d = lp->data;
  auto drop_qconstrs = [&] {
    // A type without quadratic constraints frees their set.
    lp_invalidate(env, lp, LPCHG_PROBTYPE_DATA, counter);
    qc_free_problem_qconstrs(env, lp);
  };
  switch (type) {
    case LP_PROB_LP:
      mip_drop_mip_data(env, lp);
      drop_qconstrs();
      if (is_quadratic_objective_type(old)) {
        lp_invalidate(env, lp, LPCHG_PROBTYPE, counter);
        qp_free_data(env, lp);
      }
      break;
    case LP_PROB_MILP:
      if (old == LP_PROB_MILP || old == LP_PROB_FIXEDMILP) {
        lp_free_fixed_problem(env, lp);
      } else {
        if (is_quadratic_objective_type(old)) {
          lp_invalidate(env, lp, LPCHG_PROBTYPE, counter);
          qp_free_data(env, lp);
        }
        drop_qconstrs();
        if (!d->ctype && (st = mip_create_ctypes(env, lp))) return st;
      }
      break;
    case LP_PROB_FIXEDMILP:
      if (old != LP_PROB_MILP && old != LP_PROB_FIXEDMILP) return VRNERR_NOT_MILPCLASS;
      return mip_build_fixed_problem(env, lp, values);
    case LP_PROB_FIXEDMIQP:
      if (old != LP_PROB_MIQP && old != LP_PROB_FIXEDMIQP) return VRNERR_NOT_MIQPCLASS;
      return mip_build_fixed_problem(env, lp, values);
    case LP_PROB_FIXEDMIQCP:
      if (old != LP_PROB_MIQCP && old != LP_PROB_FIXEDMIQCP) return ISTAT_NOT_MIQCP;
      return mip_build_fixed_problem(env, lp, values);
    case LP_PROB_QP:
    case LP_PROB_MIQP:
      // A problem of a quadratic-objective type holds Q, an empty one when it
      // had none; QP drops the column types, MIQP needs them.
      if (type == LP_PROB_MIQP && !d->ctype) return VRNERR_NOT_MIQPCLASS;
      if (type == LP_PROB_QP) mip_drop_mip_data(env, lp);
      if (lp->qconstrs) drop_qconstrs();
      if (!lp->qp && (st = qp_install_empty_q(env, lp))) return st;
      break;
    case LP_PROB_QCP:
    case LP_PROB_MIQCP:
      // A problem of these types holds a set of quadratic constraints, an
      // empty one when it had none; QCP drops the column types, MIQCP needs them.
      if (type == LP_PROB_MIQCP && !d->ctype && (st = mip_create_ctypes(env, lp))) return st;
      if (type == LP_PROB_QCP) mip_drop_mip_data(env, lp);
      if (!lp->qconstrs && (st = qc_clear_problem_qconstrs(env, lp))) return st;
      break;
    default: return VRNERR_BAD_PROB_TYPE;
  }
  lp_update_problem_type(lp);
  return 0;
}

int mip_change_problem_type_pool(Environment *env, vrnlp *lp, int type, int index) {
  if (type != LP_PROB_FIXEDMILP && type != LP_PROB_FIXEDMIQP) return VRNERR_BAD_PROB_TYPE;
  if (index == -1) return mip_change_problem_type(env, lp, type, nullptr);
  int n = lp_get_numcols(env, lp);
  double *x = mem_alloc_n<double>(env, n);
  if (!x) return VRNERR_NO_MEMORY;
  int st = mip_data_services.pool_values ? mip_data_services.pool_values(env, lp, index, x, 0, n - 1)
                                         : VRNERR_NO_SOLNPOOL;
  if (!st) st = mip_change_problem_type(env, lp, type, x);
  mem_free_env(env, &x);
  return st;
}
