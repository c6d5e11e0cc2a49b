// iis: the LP IIS search (see iis.h).
//
// IIS LP rows (all `<=` 0, in this order):
//   first sides   s·a_i x - s·b_i t     (s = -1 for a G row; an R row with
//                                         range r > 0 uses b_i + r)
//   second sides  -a_i x + b_i t        (E and R rows; r < 0 uses b_i + r)
//   lower bounds  -x_j + l_j t
//   upper bounds   x_j - u_j t
// over free columns x (one per model column with a nonzero in a candidate
// row) and t in [0, 1], minimising -w t with w = min(1e6, sqrt(max(1, vmin)
// max(1, vmax))) over the t coefficients.
#include "analysis/iis.h"

#include <cmath>
#include <cstring>

#include "analysis/conflict_refiner.h"
#include "analysis/toolframe.h"
#include "lpopt/lpopt.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kInfBound = 1e20;
constexpr double kFeasTol = 1e-6;
// The tolerances a set read from the IIS LP's duals is checked at, and the
// smaller dual threshold it is read again with when the check fails.
constexpr double kProofTol = 1e-9;

// The working record of one search.
struct IisModel {
  Environment *env;
  vrnlp *lp;                 // the model under analysis
  int n, m;                  // columns and rows of the model
  int k1, k2, c, k3, k4;     // first sides, second sides, mapped columns, lower and upper bound rows
  int *first;                // [m] IIS LP row of the row's first side, -1
  int *second;               // [m] IIS LP row of the second side (E, R rows), -1
  int *gflag;                // [m] 1 for a G row with a first side
  int *colmap;               // [n] IIS LP column of the model column, -1
  int *lbrow;                // [n] IIS LP row of the lower bound, -1
  int *ubrow;                // [n] IIS LP row of the upper bound, -1
  const int *priority;       // [m] caller's row priorities, or null
  int *rowcand;              // [m] 1 while the row can be in the set
  int *colcand;              // [n] 1 while the column's bounds can be in the set
  double multiplier;         // priority multiplier, 1.0 at the start
  int single_row;            // the activity test isolated one row
  int contradictory;         // first column with crossing bounds, -1
  vrnlp *iislp;              // the IIS LP, null until built
  // Row-wise copy of the model and its data.
  char *sense;
  double *rhs, *rng, *lb, *ub;
  int64_t *rbeg;             // [m + 1]
  int *rind;
  double *rval;
};

void free_model(Environment *env, IisModel *M) {
  if (M->iislp) lp_free_problem(env, &M->iislp);
  int **ints[] = {&M->first, &M->second, &M->gflag, &M->colmap, &M->lbrow, &M->ubrow, &M->rowcand, &M->colcand,
                  &M->rind};
  for (int **p : ints) mem_free_env(env, p);
  double **dbls[] = {&M->rhs, &M->rng, &M->lb, &M->ub, &M->rval};
  for (double **p : dbls) mem_free_env(env, p);
  mem_free_env(env, &M->sense);
  mem_free_env(env, &M->rbeg);
}

bool show(Environment *env) { return env->lp_params->conflictdisplay != 0; }

// A termination request as a search status.
int poll(Environment *env) {
  int t = env_check_termination(env);
  if (t == 11) return CONF_IIS_TIME_LIM;
  if (t == 25) return CONF_IIS_DETTIME_LIM;
  return t;
}

// A solve status as a search status (0 for any status that is no limit).
int limit_of(int stat) {
  switch (stat) {
    case 11: return CONF_IIS_TIME_LIM;
    case 25: return CONF_IIS_DETTIME_LIM;
    case 10: return CONF_IIS_IT_LIM;
    case 21:
    case 22: return CONF_IIS_OBJ_LIM;
    case 13: return CONF_IIS_USER;
    default: return 0;
  }
}

// Poll, solve as an LP, map the limits.  0 with the solve's status in *stat.
int poll_and_solve(Environment *env, vrnlp *lp, int *stat) {
  int st = poll(env);
  if (st) return st;
  st = opt_lp_optimize(env, lp, nullptr);
  if (st) return st;
  *stat = lp_get_stat(lp);
  return limit_of(*stat);
}

double priority_scale(const IisModel *M, int i) { return M->priority ? 1.0 / (M->priority[i] + 1.0) : 1.0; }

// The sensitivity filter's priority columns: one per row of the model,
// appended at positions n..n+m-1.
int add_priority_columns(IisModel *M) {
  Environment *env = M->env;
  const int m = M->m;
  if (show(env))
    msg_printf(env, env->channel_ptr[2], "Setting variable priorities with row multiplier : %.8f.\n", M->multiplier);
  double *lo = mem_alloc_n<double>(env, m), *hi = mem_alloc_n<double>(env, m), *val = mem_alloc_n<double>(env, m);
  int64_t *beg = mem_alloc_n<int64_t>(env, m);
  int *ind = mem_alloc_n<int>(env, m);
  int st = 0;
  if (!lo || !hi || !val || !beg || !ind) {
    st = VRNERR_NO_MEMORY;
  } else {
    for (int i = 0; i < m; ++i) {
      double d = std::fabs(M->rhs[i]) + 1.0;
      if (d > 10000.0) d = 10000.0;
      d *= M->multiplier * priority_scale(M, i);
      lo[i] = M->sense[i] == 'G' ? 0.0 : -d;
      hi[i] = M->sense[i] == 'L' ? 0.0 : d;
      beg[i] = i;
      ind[i] = i;
      val[i] = 1.0;
    }
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(m));
    st = lp_add_cols(env, M->lp, m, m, nullptr, beg, ind, val, lo, hi, nullptr);
  }
  mem_free_env(env, &lo);
  mem_free_env(env, &hi);
  mem_free_env(env, &val);
  mem_free_env(env, &beg);
  mem_free_env(env, &ind);
  return st;
}

// Deletes the priority columns when they are in the problem.
int drop_priority_columns(IisModel *M, bool *present) {
  if (!*present) return 0;
  *present = false;
  return lp_del_cols(M->env, M->lp, M->n, M->n + M->m - 1);
}

// The sensitivity filter: rows and columns without weight in the dual
// simplex's proof of infeasibility leave the candidates.  With row priorities
// (hidden 1018 = 1) the proof is first sought with priority columns that let
// each row move by an allowance shrinking tenfold per round; those columns
// leave the caller's problem on every path.
int sensitivity_filter(IisModel *M) {
  Environment *env = M->env;
  vrnlp *lp = M->lp;
  const int n = M->n, m = M->m;
  const bool priorities = env->lp_params->conflict_row_priorities == 1;
  if (show(env)) msg_printf(env, env->channel_ptr[2], "Using sensitivity filter.\n");
  bool present = false;
  int st = 0;
  if (priorities) {
    st = add_priority_columns(M);
    present = st == 0;
    while (st == 0) {
      int stat = 0;
      st = poll_and_solve(env, lp, &stat);
      if (st || stat != VRN_STAT_OPTIMAL) break;
      M->multiplier /= 10.0;
      if (M->multiplier <= 1e-10) break;
      st = drop_priority_columns(M, &present);
      if (!st) st = add_priority_columns(M);
      if (!st) present = true;
    }
    if (st) {
      int dst = drop_priority_columns(M, &present);
      (void)dst;
      return st;
    }
  }
  double *y = mem_alloc_n<double>(env, m), *z = nullptr;
  const int ncols_now = lp_get_numcols(env, lp);
  z = mem_alloc_n<double>(env, ncols_now > 0 ? ncols_now : 1);
  if (!y || !z) st = VRNERR_NO_MEMORY;
  if (!st) {
    if (lp_solved_by_dual(lp) && lp->solinfo && lp->solinfo->diverging_index >= 0) {
      const int v = lp->solinfo->diverging_index;
      int r = -1;
      const int32_t *head = lp->solinfo->head;
      for (int k = 0; head && k < m; ++k)
        if (head[k] == v) {
          r = k;
          break;
        }
      clk_charge(env_counter(env), static_cast<uint64_t>(m));
      if (r < 0) st = VRNERR_NOT_DUAL_UNBOUNDED;
      if (!st) st = opt_get_binv_row(env, lp, r, y);
      if (!st) st = opt_get_binv_arow(env, lp, r, z);
    } else {
      st = lp_get_pi(env, lp, y, 0, m - 1);
      if (!st && ncols_now > 0) st = lp_get_dj(env, lp, z, 0, ncols_now - 1);
    }
  }
  if (!st) {
    for (int i = 0; i < m; ++i)
      if (std::fabs(y[i]) < 1e-18) M->rowcand[i] = 0;
    for (int j = 0; j < n; ++j)
      if (std::fabs(z[j]) < 1e-18) M->colcand[j] = 0;
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(m + n));
  }
  mem_free_env(env, &y);
  mem_free_env(env, &z);
  if (priorities) {
    if (show(env)) msg_printf(env, env->channel_ptr[2], "Removing variable priorities.\n");
    int dst = drop_priority_columns(M, &present);
    if (!st) st = dst;
    if (!st) {
      int stat = 0;
      st = poll_and_solve(env, lp, &stat);
    }
  }
  return st;
}

// The activity test: the first row (of the highest priority under hidden
// 1018 = 1) whose activity range misses its right-hand side becomes the only
// candidate row, with its columns.
void activity_test(IisModel *M) {
  Environment *env = M->env;
  const bool by_priority = env->lp_params->conflict_row_priorities == 1 && M->priority;
  int found = -1;
  int last_priority = -1;
  uint64_t work = 0;
  for (int i = 0; i < M->m; ++i) {
    if (by_priority && found >= 0 && M->priority[i] <= last_priority) continue;
    work += 3;
    const char s = M->sense[i];
    if (s == 'R') continue;
    double lo = 0, hi = 0;
    bool lo_inf = false, hi_inf = false;
    for (int64_t k = M->rbeg[i]; k < M->rbeg[i + 1]; ++k) {
      const int j = M->rind[k];
      const double a = M->rval[k];
      const double l = M->lb[j], u = M->ub[j];
      work += 4;
      if (a > 0) {
        if (l <= -kInfBound) lo_inf = true; else lo += a * l;
        if (u >= kInfBound) hi_inf = true; else hi += a * u;
      } else {
        if (u >= kInfBound) lo_inf = true; else lo += a * u;
        if (l <= -kInfBound) hi_inf = true; else hi += a * l;
      }
    }
    const double b = M->rhs[i];
    const bool g_bad = !hi_inf && hi + kFeasTol < b;
    const bool l_bad = !lo_inf && b + kFeasTol < lo;
    const bool bad = (s == 'G' && g_bad) || (s == 'L' && l_bad) || (s == 'E' && (g_bad || l_bad));
    if (!bad) continue;
    found = i;
    if (!by_priority) break;
    last_priority = M->priority[i];
  }
  clk_charge(env_counter(env), work);
  if (found < 0) return;
  for (int i = 0; i < M->m; ++i) M->rowcand[i] = i == found;
  for (int j = 0; j < M->n; ++j) M->colcand[j] = 0;
  for (int64_t k = M->rbeg[found]; k < M->rbeg[found + 1]; ++k) M->colcand[M->rind[k]] = 1;
  M->single_row = 1;
}

// The t coefficient of row i's first side and second side.
double first_t(const IisModel *M, int i) {
  const char s = M->sense[i];
  const double b = M->rhs[i];
  if (s == 'G') return b;
  if (s == 'R' && M->rng && M->rng[i] > 0) return -(b + M->rng[i]);
  return -b;
}
double second_t(const IisModel *M, int i) {
  const double b = M->rhs[i];
  if (M->sense[i] == 'R' && M->rng && M->rng[i] < 0) return b + M->rng[i];
  return b;
}

// Sets the right-hand sides of the IIS LP from the row priorities: both side
// rows of row i get multiplier · min(|b_i| + 1, 10000) / (priority_i + 1).
int set_row_priorities(IisModel *M, int rows) {
  Environment *env = M->env;
  if (show(env))
    msg_printf(env, env->channel_ptr[2], "Setting fixed priorities with row multiplier : %.8f.\n", M->multiplier);
  double *r = mem_alloc_n<double>(env, rows);
  int *idx = mem_alloc_n<int>(env, rows);
  int st = 0;
  if (!r || !idx) {
    st = VRNERR_NO_MEMORY;
  } else {
    for (int k = 0; k < rows; ++k) {
      r[k] = 0.0;
      idx[k] = k;
    }
    for (int i = 0; i < M->m; ++i) {
      double d = std::fabs(M->rhs[i]) + 1.0;
      if (d > 10000.0) d = 10000.0;
      d *= M->multiplier * priority_scale(M, i);
      if (M->first[i] >= 0) r[M->first[i]] = d;
      if (M->second[i] >= 0) r[M->second[i]] = d;
    }
    st = lp_chg_rhs(env, M->iislp, rows, idx, r);
  }
  mem_free_env(env, &r);
  mem_free_env(env, &idx);
  return st;
}

// Builds the IIS LP from the maps.
int build_lp(IisModel *M, int warm_start) {
  Environment *env = M->env;
  int st = 0;
  M->iislp = lp_create_problem(env, &st, "iislp");
  if (!M->iislp) return st ? st : VRNERR_NO_MEMORY;
  const int ncol = M->c + 1, tcol = M->c;
  const int nrow = M->k1 + M->k2 + M->k3 + M->k4;
  // Nonzeros: the candidate rows twice at most, the bound rows, one t entry per row.
  int64_t nz = 0;
  for (int i = 0; i < M->m; ++i) {
    const int64_t len = M->rbeg[i + 1] - M->rbeg[i];
    if (M->first[i] >= 0) nz += len + 1;
    if (M->second[i] >= 0) nz += len + 1;
  }
  nz += 2 * static_cast<int64_t>(M->k3 + M->k4);
  double *lo = mem_alloc_n<double>(env, ncol), *hi = mem_alloc_n<double>(env, ncol),
         *obj = mem_alloc_n<double>(env, ncol), *rhs = mem_alloc_n<double>(env, nrow), *val = mem_alloc_n<double>(env, nz);
  char *sense = mem_alloc_n<char>(env, nrow);
  int64_t *beg = mem_alloc_n<int64_t>(env, nrow);
  int *ind = mem_alloc_n<int>(env, nz);
  if (!lo || !hi || !obj || !rhs || !val || !sense || !beg || !ind) st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int k = 0; k < ncol; ++k) {
      lo[k] = -kInfBound;
      hi[k] = kInfBound;
      obj[k] = 0.0;
    }
    lo[tcol] = 0.0;
    hi[tcol] = 1.0;
    st = lp_new_cols(env, M->iislp, ncol, obj, lo, hi, nullptr, nullptr);
  }
  if (!st) {
    double vmin = 1e20, vmax = 0.0;
    int64_t p = 0;
    int r = 0;
    auto note_t = [&](double v) {
      const double a = std::fabs(v);
      if (a > 1e-10 && a < vmin) vmin = a;
      if (a > vmax) vmax = a;
    };
    auto side = [&](int i, double sign, double tcoef) {
      beg[r] = p;
      for (int64_t k = M->rbeg[i]; k < M->rbeg[i + 1]; ++k) {
        ind[p] = M->colmap[M->rind[k]];
        val[p++] = sign * M->rval[k];
      }
      ind[p] = tcol;
      val[p++] = tcoef;
      note_t(tcoef);
      sense[r] = 'L';
      rhs[r++] = 0.0;
    };
    for (int i = 0; i < M->m; ++i)
      if (M->first[i] >= 0) side(i, M->sense[i] == 'G' ? -1.0 : 1.0, first_t(M, i));
    for (int i = 0; i < M->m; ++i)
      if (M->second[i] >= 0) side(i, -1.0, second_t(M, i));
    auto bound_row = [&](int j, double sign, double tcoef) {
      beg[r] = p;
      ind[p] = M->colmap[j];
      val[p++] = sign;
      ind[p] = tcol;
      val[p++] = tcoef;
      note_t(tcoef);
      sense[r] = 'L';
      rhs[r++] = 0.0;
    };
    for (int j = 0; j < M->n; ++j)
      if (M->lbrow[j] >= 0) bound_row(j, -1.0, M->lb[j]);
    for (int j = 0; j < M->n; ++j)
      if (M->ubrow[j] >= 0) bound_row(j, 1.0, -M->ub[j]);
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(p) + 9u * static_cast<uint64_t>(M->k3 + M->k4));
    if (nrow > 0) st = lp_add_rows(env, M->iislp, 0, nrow, p, rhs, sense, beg, ind, val, nullptr, nullptr);
    if (!st) {
      double w = std::sqrt((vmin > 1.0 ? vmin : 1.0) * (vmax > 1.0 ? vmax : 1.0));
      if (w > 1e6) w = 1e6;
      const double tobj = -w;
      st = lp_chg_obj(env, M->iislp, 1, &tcol, &tobj);
    }
  }
  mem_free_env(env, &lo);
  mem_free_env(env, &hi);
  mem_free_env(env, &obj);
  mem_free_env(env, &rhs);
  mem_free_env(env, &val);
  mem_free_env(env, &sense);
  mem_free_env(env, &beg);
  mem_free_env(env, &ind);
  if (!st && env->lp_params->conflict_row_priorities == 1) {
    if (show(env)) msg_printf(env, env->channel_ptr[2], "Using row priorities.\n");
    st = set_row_priorities(M, nrow);
  }
  if (!st && warm_start && env->lp_params->advind >= 1 && lp_has_basis(M->lp)) {
    int *cst = mem_alloc_n<int>(env, M->n), *rst = mem_alloc_n<int>(env, M->m);
    int *ic = mem_alloc_n<int>(env, ncol), *ir = mem_alloc_n<int>(env, nrow);
    if (!cst || !rst || !ic || !ir) {
      st = VRNERR_NO_MEMORY;
    } else if (lp_get_basis(env, M->lp, cst, rst) == 0) {
      for (int j = 0; j < M->n; ++j)
        if (M->colmap[j] >= 0) ic[M->colmap[j]] = cst[j];
      ic[tcol] = 0;
      for (int k = 0; k < nrow; ++k) ir[k] = 0;
      for (int i = 0; i < M->m; ++i)
        if (M->first[i] >= 0) ir[M->first[i]] = rst[i];
      st = lp_copy_basis(env, M->iislp, ic, ir);
    }
    mem_free_env(env, &cst);
    mem_free_env(env, &rst);
    mem_free_env(env, &ic);
    mem_free_env(env, &ir);
  }
  return st;
}

// Reads the model, runs the activity test and the filter, and builds the maps
// and (unless a column's bounds cross) the IIS LP.
int build_model(IisModel *M, int soltype, int allow_filter, int warm_start, int activity) {
  Environment *env = M->env;
  vrnlp *lp = M->lp;
  const int n = M->n, m = M->m;
  int st = 0;
  const bool ok = (M->first = mem_alloc_n<int>(env, m)) && (M->second = mem_alloc_n<int>(env, m)) &&
                  (M->gflag = mem_alloc_n<int>(env, m)) && (M->rowcand = mem_alloc_n<int>(env, m)) &&
                  (M->colmap = mem_alloc_n<int>(env, n)) && (M->lbrow = mem_alloc_n<int>(env, n)) &&
                  (M->ubrow = mem_alloc_n<int>(env, n)) && (M->colcand = mem_alloc_n<int>(env, n)) &&
                  (M->sense = mem_alloc_n<char>(env, m)) && (M->rhs = mem_alloc_n<double>(env, m)) &&
                  (M->lb = mem_alloc_n<double>(env, n)) && (M->ub = mem_alloc_n<double>(env, n)) &&
                  (M->rbeg = mem_alloc_n<int64_t>(env, m + 1));
  if (!ok) return VRNERR_NO_MEMORY;
  for (int i = 0; i < m; ++i) {
    M->first[i] = M->second[i] = -1;
    M->gflag[i] = 0;
    M->rowcand[i] = 1;
  }
  for (int j = 0; j < n; ++j) {
    M->colmap[j] = M->lbrow[j] = M->ubrow[j] = -1;
    M->colcand[j] = 1;
  }
  M->multiplier = 1.0;
  M->contradictory = -1;
  if (m > 0) {
    st = lp_get_sense(env, lp, M->sense, 0, m - 1);
    if (!st) st = lp_get_rhs(env, lp, M->rhs, 0, m - 1);
    if (!st && lp->data->rngval) {
      M->rng = mem_alloc_n<double>(env, m);
      if (!M->rng) return VRNERR_NO_MEMORY;
      st = lp_get_rngval(env, lp, M->rng, 0, m - 1);
    }
    int64_t nz = 0, surplus = 0;
    if (!st) {
      st = lp_get_rows(env, lp, &nz, M->rbeg, nullptr, nullptr, 0, &surplus, 0, m - 1);
      if (st == VRNERR_NEGATIVE_SURPLUS) st = 0;
    }
    if (st) return st;
    const int64_t total = -surplus;
    M->rind = mem_alloc_n<int>(env, total);
    M->rval = mem_alloc_n<double>(env, total);
    if (!M->rind || !M->rval) return VRNERR_NO_MEMORY;
    st = lp_get_rows(env, lp, &nz, M->rbeg, M->rind, M->rval, total, &surplus, 0, m - 1);
    if (st) return st;
    M->rbeg[m] = nz;
  } else {
    M->rbeg[0] = 0;
  }
  if (n > 0) {
    st = lp_get_lb(env, lp, M->lb, 0, n - 1);
    if (!st) st = lp_get_ub(env, lp, M->ub, 0, n - 1);
    if (st) return st;
  }
  // Semi-continuous and semi-integer columns may be 0.
  const char *ctype = lp->data->ctype;
  if (ctype)
    for (int j = 0; j < n; ++j)
      if ((ctype[j] == 'S' || ctype[j] == 'N') && M->lb[j] > 0) M->lb[j] = 0.0;
  if (activity) activity_test(M);
  if (allow_filter > 0 && env->lp_params->advind > 0 && (soltype == 1 || soltype == 2) &&
      lp_get_stat(lp) == VRN_STAT_INFEASIBLE && lp->solinfo && lp->solinfo->diverging_index >= 0 && !M->single_row) {
    st = sensitivity_filter(M);
    if (st) return st;
  }
  // Index maps of the sides and the columns.
  int k = 0;
  for (int i = 0; i < m; ++i)
    if (M->rowcand[i]) {
      M->first[i] = k++;
      M->gflag[i] = M->sense[i] == 'G';
    }
  M->k1 = k;
  for (int i = 0; i < m; ++i)
    if (M->rowcand[i] && (M->sense[i] == 'E' || M->sense[i] == 'R')) M->second[i] = k++;
  M->k2 = k - M->k1;
  for (int i = 0; i < m; ++i)
    if (M->rowcand[i])
      for (int64_t q = M->rbeg[i]; q < M->rbeg[i + 1]; ++q) M->colmap[M->rind[q]] = 0;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(m) + static_cast<uint64_t>(M->rbeg[m]));
  // Bound test.
  for (int j = 0; j < n; ++j)
    if (M->ub[j] + kFeasTol < M->lb[j]) {
      M->contradictory = j;
      return 0;
    }
  int c = 0;
  for (int j = 0; j < n; ++j)
    if (M->colmap[j] >= 0) M->colmap[j] = c++;
  M->c = c;
  for (int j = 0; j < n; ++j)
    if (M->colmap[j] >= 0 && M->colcand[j] && M->lb[j] > -kInfBound) M->lbrow[j] = k++;
  M->k3 = k - M->k1 - M->k2;
  for (int j = 0; j < n; ++j)
    if (M->colmap[j] >= 0 && M->colcand[j] && M->ub[j] < kInfBound) M->ubrow[j] = k++;
  M->k4 = k - M->k1 - M->k2 - M->k3;
  st = poll(env);
  if (st) return st;
  return build_lp(M, warm_start);
}

// A new result of nrows rows and ncols columns (arrays allocated, not filled).
IisResult *new_result(Environment *env, int nrows, int ncols, int kind) {
  auto *r = static_cast<IisResult *>(mem_calloc(env->allocator, 1, sizeof(IisResult)));
  if (!r) return nullptr;
  r->kind = kind;
  r->setting = env->lp_params->conflict_row_priorities;
  r->nrows = nrows;
  r->ncols = ncols;
  bool ok = true;
  if (nrows > 0) ok = (r->rows = mem_alloc_n<int32_t>(env, nrows)) && (r->rowstat = mem_alloc_n<int32_t>(env, nrows));
  if (ok && ncols > 0)
    ok = (r->cols = mem_alloc_n<int32_t>(env, ncols)) && (r->colstat = mem_alloc_n<int32_t>(env, ncols));
  if (!ok) conf_free_iis_result(env, &r);
  return r;
}

// The statuses of rows and columns judged by which side and bound rows are
// "on" (on[k] for IIS LP row k), written into a new result.
IisResult *make_result(IisModel *M, const unsigned char *on, int kind) {
  int nr = 0, nc = 0;
  for (int i = 0; i < M->m; ++i)
    if ((M->first[i] >= 0 && on[M->first[i]]) || (M->second[i] >= 0 && on[M->second[i]])) ++nr;
  for (int j = 0; j < M->n; ++j)
    if ((M->lbrow[j] >= 0 && on[M->lbrow[j]]) || (M->ubrow[j] >= 0 && on[M->ubrow[j]])) ++nc;
  IisResult *r = new_result(M->env, nr, nc, kind);
  if (!r) return nullptr;
  nr = nc = 0;
  for (int i = 0; i < M->m; ++i) {
    const bool a = M->first[i] >= 0 && on[M->first[i]], b = M->second[i] >= 0 && on[M->second[i]];
    if (!a && !b) continue;
    r->rows[nr] = i;
    r->rowstat[nr++] = a && b ? CONF_MEMBER : a ? (M->gflag[i] ? CONF_LB : CONF_UB) : CONF_LB;
  }
  for (int j = 0; j < M->n; ++j) {
    const bool a = M->lbrow[j] >= 0 && on[M->lbrow[j]], b = M->ubrow[j] >= 0 && on[M->ubrow[j]];
    if (!a && !b) continue;
    r->cols[nc] = j;
    r->colstat[nc++] = a && b ? CONF_MEMBER : a ? CONF_LB : CONF_UB;
  }
  clk_charge(env_counter(M->env), 2u * static_cast<uint64_t>(M->m + M->n));
  return r;
}

// Whether the rows and bounds the IIS LP rows `on` stand for are infeasible
// by themselves: an LP of its own holds the model's rows of the set, whole,
// and the bounds of the set, every other row left out and every other bound
// free, and is solved at tolerances kProofTol.  A limit that stops the solve
// is returned as the search's limit status.
int set_is_infeasible(IisModel *M, const unsigned char *on, bool *infeasible) {
  Environment *env = M->env;
  *infeasible = false;
  const int n = M->n, m = M->m;
  int st = 0;
  vrnlp *q = lp_create_problem(env, &st, "iischeck");
  if (!q) return st ? st : VRNERR_NO_MEMORY;
  double *lo = mem_alloc_n<double>(env, n > 0 ? n : 1), *up = mem_alloc_n<double>(env, n > 0 ? n : 1);
  int *keep = mem_alloc_n<int>(env, m > 0 ? m : 1);
  if (!lo || !up || !keep) st = VRNERR_NO_MEMORY;
  uint64_t work = 0;
  for (int j = 0; !st && j < n; ++j) {
    lo[j] = M->lbrow[j] >= 0 && on[M->lbrow[j]] ? M->lb[j] : -kInfBound;
    up[j] = M->ubrow[j] >= 0 && on[M->ubrow[j]] ? M->ub[j] : kInfBound;
  }
  if (!st && n > 0) st = lp_new_cols(env, q, n, nullptr, lo, up, nullptr, nullptr);
  int kept = 0;
  for (int i = 0; !st && i < m; ++i) {
    if (!((M->first[i] >= 0 && on[M->first[i]]) || (M->second[i] >= 0 && on[M->second[i]]))) continue;
    const int64_t b = M->rbeg[i], nz = M->rbeg[i + 1] - b, beg = 0;
    st = lp_add_rows(env, q, 0, 1, nz, &M->rhs[i], &M->sense[i], &beg, M->rind + b, M->rval + b, nullptr, nullptr);
    if (!st && M->sense[i] == 'R' && M->rng) st = lp_chg_rngval(env, q, 1, &kept, &M->rng[i]);
    keep[kept++] = i;
    work += 2u * static_cast<uint64_t>(nz) + 4;
  }
  clk_charge(env_counter(env), work + 3u * static_cast<uint64_t>(n + m));
  if (!st) {
    ParamGuard guard(env);
    if (!(st = guard.set_double(VRN_PARAM_EPRHS, std::fmin(env->lp_params->eprhs, kProofTol))) &&
        !(st = guard.set_double(VRN_PARAM_EPOPT, std::fmin(env->lp_params->epopt, kProofTol))) &&
        !(st = guard.set_int(VRN_PARAM_ADVIND, 0)) && !(st = guard.set_int(VRN_PARAM_LPMETHOD, 0))) {
      int stat = 0;
      st = poll_and_solve(env, q, &stat);
      *infeasible = !st && (stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD);
    }
    const int r = guard.restore();
    if (!st) st = r;
  }
  mem_free_env(env, &lo);
  mem_free_env(env, &up);
  mem_free_env(env, &keep);
  lp_free_problem(env, &q);
  return st;
}

// Solves the IIS LP and reads the set from its duals.
int solve_and_extract(IisModel *M, int warm_start, IisResult **out) {
  Environment *env = M->env;
  vrnlp *q = M->iislp;
  ParamGuard guard(env);
  int st = guard.set_int(VRN_PARAM_MEMORYEMPHASIS, 0);
  if (!st && env->bar_params->barcrossalg == -1) st = guard.set_int(VRN_PARAM_BARCROSSALG, 1);
  if (!st && env->lp_params->lpmethod == 0)
    st = guard.set_int(VRN_PARAM_LPMETHOD, lp_solved_by_dual(q) && lp_get_stat(q) != 0 ? 2 : 1);
  if (!st && warm_start) st = guard.set_int(VRN_PARAM_ADVIND, 1);
  if (!st) st = guard.save(VRN_PARAM_EPRHS);
  if (!st) st = guard.save(VRN_PARAM_EPMRK);
  int stat = 0;
  if (!st) st = poll_and_solve(env, q, &stat);
  if (!st && stat != VRN_STAT_OPTIMAL) {
    msg_printf(env, env->channel_ptr[1], "Infeasibility model not feasible; tightening tolerances.\n");
    st = guard.set_double(VRN_PARAM_EPRHS, 1e-9);
    if (!st) st = guard.set_double(VRN_PARAM_EPMRK, 0.99);
    if (!st) st = poll_and_solve(env, q, &stat);
    // The IIS LP of a nearly feasible model is near-degenerate: t = 1 is
    // almost reached, and in the scaled units the simplex may end short of
    // the optimum (infeasibilities left after unscaling, or numerical
    // trouble).  It is solved once more from scratch by the primal simplex
    // with the scaling switched (off when on, on when off).
    if (!st && stat != VRN_STAT_OPTIMAL) {
      const int scaind = env->lp_params->scaind;
      if (!(st = guard.set_int(VRN_PARAM_SCAIND, scaind >= 0 ? -1 : 0)) && !(st = guard.set_int(VRN_PARAM_ADVIND, 0)) &&
          !(st = guard.set_int(VRN_PARAM_LPMETHOD, 1)))
        st = poll_and_solve(env, q, &stat);
    }
    if (!st && stat != VRN_STAT_OPTIMAL) {
      if (show(env)) msg_printf(env, env->channel_ptr[1], "Infeasibility model infeasible!\n");
      st = CONF_IIS_NOT_PROVEN;
    }
  }
  const int rows = M->k1 + M->k2 + M->k3 + M->k4, tcol = M->c;
  if (!st && env->lp_params->conflict_row_priorities == 1) {
    double t = 0;
    st = lp_get_x(env, q, &t, tcol, tcol);
    while (!st && t == 1.0 && M->multiplier > 1e-10) {
      M->multiplier /= 10.0;
      st = set_row_priorities(M, rows);
      if (!st) st = poll_and_solve(env, q, &stat);
      if (!st && stat != VRN_STAT_OPTIMAL) st = CONF_IIS_NOT_PROVEN;
      if (!st) st = lp_get_x(env, q, &t, tcol, tcol);
    }
  }
  double *pi = nullptr;
  unsigned char *on = nullptr;
  if (!st && rows > 0) {
    pi = mem_alloc_n<double>(env, rows);
    on = mem_alloc_n<unsigned char>(env, rows);
    if (!pi || !on) st = VRNERR_NO_MEMORY;
    if (!st) st = lp_get_pi(env, q, pi, 0, rows - 1);
  }
  if (!st) {
    double sum = 0;
    for (int k = 0; k < rows; ++k) {
      on[k] = std::fabs(pi[k]) > kFeasTol;
      if (on[k]) sum += std::fabs(pi[k]);
    }
    if (sum <= 0) st = CONF_IIS_NOT_PROVEN;
  }
  // The set read from the duals is a proof only when it is infeasible by
  // itself.  On a nearly feasible model the duals are a Farkas proof of tiny
  // margin: rows whose duals are below the threshold, or a solve that stopped
  // within its tolerances, leave a set that is feasible.  Such a set is read
  // again with the smaller threshold, then from the IIS LP solved once more
  // at tight tolerances; when no reading holds, the candidate set is handed
  // out as a set that is not minimal.
  bool proven = false;
  if (!st) st = set_is_infeasible(M, on, &proven);
  if (!st && !proven) {
    for (int k = 0; k < rows; ++k) on[k] = std::fabs(pi[k]) > kProofTol;
    st = set_is_infeasible(M, on, &proven);
  }
  if (!st && !proven) {
    if (!(st = guard.set_double(VRN_PARAM_EPRHS, std::fmin(env->lp_params->eprhs, kProofTol))) &&
        !(st = guard.set_double(VRN_PARAM_EPOPT, std::fmin(env->lp_params->epopt, kProofTol))) &&
        !(st = guard.set_int(VRN_PARAM_ADVIND, 1)))
      st = poll_and_solve(env, q, &stat);
    if (!st && stat == VRN_STAT_OPTIMAL && (st = lp_get_pi(env, q, pi, 0, rows - 1)) == 0) {
      for (int k = 0; k < rows; ++k) on[k] = std::fabs(pi[k]) > kProofTol;
      st = set_is_infeasible(M, on, &proven);
    }
  }
  if (!st) {
    if (!proven)
      for (int k = 0; k < rows; ++k) on[k] = 1;
    *out = make_result(M, on, proven ? 1 : 2);
    if (!*out) st = VRNERR_NO_MEMORY;
  }
  mem_free_env(env, &pi);
  mem_free_env(env, &on);
  const int rst = guard.restore();
  return st ? st : rst;
}

// The candidate set after a limit: every candidate row with a side and every
// candidate column with a bound row.
IisResult *candidate_result(IisModel *M) {
  const int rows = M->k1 + M->k2 + M->k3 + M->k4;
  unsigned char *on = mem_alloc_n<unsigned char>(M->env, rows);
  if (!on) return nullptr;
  for (int k = 0; k < rows; ++k) on[k] = 1;
  IisResult *r = make_result(M, on, 2);
  mem_free_env(M->env, &on);
  return r;
}

}  // namespace

void conf_free_iis_result(Environment *env, IisResult **result) {
  if (!result || !*result) return;
  IisResult *r = *result;
  mem_free_env(env, &r->rows);
  mem_free_env(env, &r->rowstat);
  mem_free_env(env, &r->cols);
  mem_free_env(env, &r->colstat);
  mem_free(env->allocator, result);
}

int conf_find_iis(Environment *env, vrnlp *lp, int *iis_rows, int *iis_cols, int allow_filter, int warm_start,
                  int activity, const int *row_priority, IisResult **result) {
  *result = nullptr;
  if (!iis_rows || !iis_cols) return VRNERR_NULL_POINTER;
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  vrnlp *p = lp;
  if (!lp || !lp_resolve_fixed(lp, &p) || !p) return VRNERR_NO_PROBLEM;
  lp = p;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int setting = env->lp_params->conflict_row_priorities;
  // Only a finished search is reused: the candidate set a limit left (kind
  // 2) proves nothing, and handing it out again would end every later search
  // on the unchanged problem at once with that unrefined set.
  auto *kept = static_cast<IisResult *>(lp->iis);
  if (kept && kept->kind == 1 && env->lp_params->advind != 0 && kept->setting == setting) {
    *result = kept;
    *iis_rows = kept->nrows;
    *iis_cols = kept->ncols;
    return 0;
  }
  lp_free_iis(env, lp);
  int soltype = 0;
  if (!lp_is_mip(lp) && !lp_is_qp(lp) && !lp_is_qcp(lp)) lp_get_solninfo(env, lp, nullptr, &soltype, nullptr, nullptr);
  if (env->lp_params->advind > 0 && (soltype == 1 || soltype == 2)) {
    switch (lp_get_stat(lp)) {
      case 2: case 3: case 10: case 11: case 12: case 13: case 21: case 22: case 25: break;
      case 1:
      case 30: return lp_is_primal_feasible(lp) ? CONF_IIS_FEASIBLE : CONF_IIS_NOT_PROVEN;
      case 6: return CONF_IIS_NOT_PROVEN;
      case 5: return CONF_IIS_OPTIMAL_INFEAS;
      default: return CONF_IIS_UNHANDLED;
    }
  }
  IisModel M{};
  M.env = env;
  M.lp = lp;
  M.n = lp->data->ncols;
  M.m = lp->data->nrows;
  M.priority = row_priority;
  st = build_model(&M, soltype, allow_filter, warm_start, activity);
  if (!st && M.contradictory >= 0) {
    IisResult *r = new_result(env, 0, 1, 1);
    if (!r) {
      st = VRNERR_NO_MEMORY;
    } else {
      r->cols[0] = M.contradictory;
      r->colstat[0] = CONF_MEMBER;
      *result = r;
      *iis_rows = 0;
      *iis_cols = 1;
    }
  } else if (!st) {
    st = poll(env);
    if (!st) st = solve_and_extract(&M, warm_start, result);
    if (allow_filter && (st == CONF_IIS_OBJ_LIM || st == CONF_IIS_IT_LIM || st == CONF_IIS_TIME_LIM ||
                         st == CONF_IIS_USER || st == CONF_IIS_DETTIME_LIM)) {
      *result = candidate_result(&M);
      if (!*result) st = VRNERR_NO_MEMORY;
    }
    if (*result) {
      *iis_rows = (*result)->nrows;
      *iis_cols = (*result)->ncols;
    }
  }
  free_model(env, &M);
  return st;
}
