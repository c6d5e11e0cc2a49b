// feasopt: the entries and drivers of a FeasOpt run (see feasopt.h).
//
// Road of one run: the entry holds the environment's run settings aside
// (Benders strategy, integer-solution file prefix, cut sets and callbacks),
// the driver protects the parameters it changes, sizes the relaxation record,
// saves the original model, builds the relaxed model and its phase-one
// objective, solves phase one, tests whether its solution already satisfies
// the original model, in the optimising modes solves phase two with the
// relaxation held at its phase-one level, and finally restores the original
// model and installs the relaxed solution on it.  Every path, failures and
// limits included, leaves the model and the parameters as they were.
#include "analysis/feasopt.h"

#include <cmath>
#include <cstring>
#include <string>

#include "analysis/toolframe.h"
#include "files/files.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kOpenBound = 1e20;

// Problem types.
constexpr int kLp = 0, kMilp = 1, kQp = 5, kMiqp = 7, kQcp = 10, kMiqcp = 11;
bool is_mip_type(int t) { return t == kMilp || t == kMiqp || t == kMiqcp; }
bool optimising(int mode) { return mode == 1 || mode == 3 || mode == 5; }
bool count_mode(int mode) { return mode == 2 || mode == 3; }
bool sum_of_squares(int mode) { return mode == 4 || mode == 5; }

// Parameter numbers the run reads or changes.
constexpr int kAdvind = 1001, kEpopt = 1014, kEprhs = 1016, kObjllim = 1025, kObjulim = 1026, kDatacheck = 1056,
              kReduce = 1057, kLpmethod = 1062, kFeasoptMode = 1084, kBendersStrategy = 1501, kCutlo = 2006,
              kCutup = 2007, kEpagap = 2008, kPolishTime = 2066, kEprelax = 2073, kSolnPoolCap = 2103,
              kIntSolFilePrefix = 2143, kPreind = 1030, kBarEpcomp = 3002;
constexpr int kPolishAfter[] = {2126, 2127, 2128, 2129, 2130, 2151};
constexpr int kAlgFeasopt = 11;  // the method code of a FeasOpt solution

int get_int(Environment *env, int number) {
  int32_t v = 0;
  prm_get_int(env, number, &v);
  return v;
}
double get_double(Environment *env, int number) {
  double v = 0;
  prm_get_double(env, number, &v);
  return v;
}

bool mip_feasible_status(int s) {
  switch (s) {
    case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113: case 116: case 131: case 203:
      return true;
    default:
      return false;
  }
}
bool mip_stopped_with_solution(int s) { return mip_feasible_status(s) && s != 101 && s != 102; }

// The phase file of hidden parameter 1106 (default ".lp"): with a name whose
// last full stop is not its first character, the phase's problem is written
// to that name with "_1" (or "_2") before the last full stop, or with
// "_1.lp" appended when there is none; the writer's type comes from the
// extension.  Only a full stop of the file's own name counts: one in a
// folder of its path is no extension (a/b.c/out gives a/b.c/out_1.lp).  The
// write is not charged to the run.
constexpr int kPhaseFile = 1106;
int write_phase_file(Environment *env, vrnlp *lp, int phase) {
  char name[PRM_STR_BYTES];
  if (prm_get_str(env, kPhaseFile, name) || !name[0]) return 0;
  const char *dot = std::strrchr(name, '.');
  if (dot == name) return 0;
  const char *slash = std::strrchr(name, '/');
  if (dot && slash && dot < slash) dot = nullptr;
  std::string file;
  if (dot) file = std::string(name, static_cast<size_t>(dot - name)) + "_" + std::to_string(phase) + dot;
  else file = std::string(name) + "_" + std::to_string(phase) + ".lp";
  ClkUncountedScope uncounted(env);
  return io_write_problem_file(env, lp, file.c_str(), nullptr);
}

// ---------------------------------------------------------------------------
// The saved original model: the snapshot of the shared frame plus what the
// objective restore needs besides it.

struct SavedModel {
  ModelSnapshot snap{};
  SavedQuadratic quad{};
  int objsen = 1;
  double offset = 0;
  bool held = false;
};

int save_model(Environment *env, vrnlp *lp, SavedModel *s) {
  std::memset(&s->snap, 0, sizeof(s->snap));
  int st = ana_save_model(env, lp, ANA_SAVE_ALL, &s->snap);
  if (st) return st;
  if ((st = ana_save_quadratic(env, lp, s->snap.cols, &s->quad))) {
    ana_free_model_snapshot(env, &s->snap);
    return st;
  }
  s->objsen = lp->data->objsen;
  s->offset = lp->data->objoffset;
  s->held = true;
  return 0;
}

// Takes the quadratic objective off the problem: a QP becomes an LP, an
// MIQP a MILP; a quadratically constrained problem keeps its type.
int drop_quadratic_objective(Environment *env, vrnlp *lp) {
  const int type = lp_get_probtype(lp);
  if (type == kQp) return mip_change_problem_type(env, lp, kLp, nullptr);
  if (type == kMiqp) return mip_change_problem_type(env, lp, kMilp, nullptr);
  return ana_drop_quadratic(env, lp);
}

// The original objective (sense, coefficients, offset) on the current
// problem; the added columns get 0.
int restore_objective(Environment *env, vrnlp *lp, const SavedModel *s) {
  if (!s || !s->held) return 0;
  if (get_int(env, kReduce) != 3) pre_free_presolve(env, lp);
  int st = lp_chg_objsen(env, lp, s->objsen);
  if (st) return st;
  const int n = lp_get_numcols(env, lp);
  int *ind = mem_alloc_n<int>(env, n > 0 ? n : 1);
  double *val = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!ind || !val) {
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) {
    ind[j] = j;
    val[j] = j < s->snap.cols ? s->snap.obj[j] : 0.0;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  st = lp_chg_obj(env, lp, n, ind, val);
  mem_free_env(env, &ind);
  mem_free_env(env, &val);
  if (st) return st;
  // The run's quadratic objective goes; the saved one comes back, the added
  // columns empty (a QP or MIQP type follows from it).
  if ((st = drop_quadratic_objective(env, lp))) return st;
  if (s->quad.beg && (st = ana_install_quadratic(env, lp, &s->quad))) return st;
  if ((st = lp_prepare_query(env, lp))) return st;
  lp->data->objoffset = s->offset;
  return 0;
}

// Restores the original model (rows, columns, constraints, bounds, senses,
// objective, type) and frees the record; the problem keeps its solution
// status.  Nothing when there is no saved model.
int restore_model(Environment *env, vrnlp *lp, SavedModel *s) {
  if (!s->held) return 0;
  int stat = lp->solnstat;
  int st = restore_objective(env, lp, s);
  int st2 = ana_restore_model(env, lp, &s->snap);
  if (!st) st = st2;
  if (!st && (st2 = lp_prepare_query(env, lp))) st = st2;
  if (!st) lp->data->objoffset = s->offset;
  ana_free_model_snapshot(env, &s->snap);
  ana_free_quadratic(env, &s->quad);
  s->held = false;
  lp->solnstat = stat;
  return st;
}

// ---------------------------------------------------------------------------
// The relaxed solution carried from the relaxed problem to the original one.

struct Solution {
  bool held = false;
  int status = 0;
  double obj = 0;
  bool mip_form = false;
  double *x = nullptr;        // [n] original columns
  int64_t itcnt = 0;
  int *cstat = nullptr;       // [n] basis statuses (continuous basic solutions)
  int *rstat = nullptr;       // [m]
};

void free_solution(Environment *env, Solution *f) {
  mem_free_env(env, &f->x);
  mem_free_env(env, &f->cstat);
  mem_free_env(env, &f->rstat);
  f->held = false;
}

// The objective of the current problem at x (its first n columns): the
// linear part, 1/2 x'Qx and the offset.
double objective_at(Environment *env, vrnlp *lp, const double *x, int n) {
  const ProblemData *d = lp->data;
  double z = d->objoffset;
  for (int j = 0; j < n && j < d->ncols; ++j) z += d->obj[j] * x[j];
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  double q = 0;
  if (ana_quadratic_value(env, lp, x, n < d->ncols ? n : d->ncols, &q) == 0) z += q;
  return z;
}

// Saves the relaxed problem's solution over the original n columns and m
// rows; with a basic solution the basis is mapped onto the original rows
// and columns.  No record (0) when the problem has no solution.
int save_solution(Environment *env, vrnlp *lp, int type, const SavedModel *s, const FeasoptRelaxation *rel,
                  Solution *f) {
  free_solution(env, f);
  const int n = s->snap.cols, m = s->snap.rows;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (is_mip_type(type)) {
    f->mip_form = true;
    f->x = mem_alloc_n<double>(env, n > 0 ? n : 1);
    if (!f->x) return VRNERR_NO_MEMORY;
    if (lp_get_objval(env, lp, &f->obj)) return 0;
    if ((st = lp_get_x(env, lp, f->x, 0, n - 1))) return st;
    f->status = lp->solnstat;
    f->held = true;
    return 0;
  }
  int method = 0, soltype = 0, pfeas = 0, dfeas = 0;
  lp_get_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
  if (soltype == 0) return 0;
  f->mip_form = false;
  f->x = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!f->x) return VRNERR_NO_MEMORY;
  if ((st = lp_get_objval(env, lp, &f->obj)) || (st = lp_get_x(env, lp, f->x, 0, n - 1))) return st;
  f->itcnt = lp_get_itcnt(env, lp, nullptr);
  f->status = lp->solnstat;
  if (soltype == 1) {
    const int N = lp_get_numcols(env, lp), M = lp_get_numrows(env, lp);
    int *cs = mem_alloc_n<int>(env, N > 0 ? N : 1);
    int *rs = mem_alloc_n<int>(env, M > 0 ? M : 1);
    f->cstat = mem_alloc_n<int>(env, n > 0 ? n : 1);
    f->rstat = mem_alloc_n<int>(env, m > 0 ? m : 1);
    if (!cs || !rs || !f->cstat || !f->rstat) st = VRNERR_NO_MEMORY;
    if (!st) st = lp_get_basis(env, lp, cs, rs);
    if (!st) {
      // A basic relaxation column makes its item basic in the original.
      auto first_member = [&](int g, bool want_basic_row) -> void {
        for (int64_t k = rel->group_begin[g]; k < (g + 1 < rel->group_count ? rel->group_begin[g + 1]
                                                                             : rel->member_count);
             ++k) {
          int kind = rel->member_kind ? rel->member_kind[k] : VRN_CON_LINEAR;
          int idx = rel->member_index[k];
          if (want_basic_row) {
            int *slot = (kind == VRN_CON_LOWER_BOUND || kind == VRN_CON_UPPER_BOUND) ? &cs[idx]
                        : kind == VRN_CON_LINEAR                                     ? &rs[idx]
                                                                                     : nullptr;
            if (slot && *slot != VRN_BASIC) {
              *slot = VRN_BASIC;
              return;
            }
          } else {
            int *slot = (kind == VRN_CON_LOWER_BOUND || kind == VRN_CON_UPPER_BOUND) ? &cs[idx]
                        : kind == VRN_CON_LINEAR                                     ? &rs[idx]
                                                                                     : nullptr;
            if (slot && *slot == VRN_BASIC) {
              *slot = VRN_AT_LOWER;
              return;
            }
          }
        }
      };
      for (int j = N - 1; j >= n; --j) {
        if (cs[j] != VRN_BASIC) continue;
        char k = rel->col_kind[j];
        int ref = rel->col_ref[j];
        if (k == 'L' || k == 'R' || k == 'r') {
          if (ref < m) rs[ref] = VRN_BASIC;
        } else if (k == 'l' || k == 'u') {
          if (ref < n) cs[ref] = VRN_BASIC;
        } else if (k == 'G' && rel->group_count > 0 && ref < rel->group_count) {
          first_member(ref, true);
        }
      }
      for (int i = m; rel->row_kind && i < M; ++i)
        if (rel->row_kind[i] == 'G' && rs[i] != VRN_BASIC && rel->group_count > 0 && rel->row_ref[i] < rel->group_count)
          first_member(rel->row_ref[i], false);
      std::memcpy(f->cstat, cs, sizeof(int) * static_cast<size_t>(n));
      std::memcpy(f->rstat, rs, sizeof(int) * static_cast<size_t>(m));
      clk_charge(env_counter(env), static_cast<uint64_t>(N + M));
    }
    mem_free_env(env, &cs);
    mem_free_env(env, &rs);
    if (st == VRNERR_NO_BASIS) {
      mem_free_env(env, &f->cstat);
      mem_free_env(env, &f->rstat);
      st = 0;
    }
    if (st) return st;
  }
  f->held = true;
  return 0;
}

// Whether the problem's current column values satisfy the original model
// (within VRN_PARAM_EPRHS); with `store`, on success the status becomes 23
// (127 for a mixed-integer original) and the objective the original one.
int check_original(Environment *env, vrnlp *lp, const SavedModel *s, bool store) {
  const int n = s->snap.cols, m = s->snap.rows;
  const double eps = get_double(env, kEprhs);
  if (lp_prepare_query(env, lp)) return 0;
  double *x = mem_alloc_n<double>(env, n > 0 ? n : 1);
  double *r = mem_alloc_n<double>(env, m > 0 ? m : 1);
  bool ok = x && r && lp_get_x(env, lp, x, 0, n - 1) == 0 && (m == 0 || lp_get_rhs(env, lp, r, 0, m - 1) == 0);
  const ProblemData *d = lp->data;
  const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  const double *rsf = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
  double z = s->offset;
  uint64_t work = 0;
  for (int j = 0; ok && j < n; ++j) {
    const double xj = x[j];
    const char ct = s->snap.ctype ? s->snap.ctype[j] : 'C';
    if (xj > s->snap.ub[j] + eps) ok = false;
    if (xj < s->snap.lb[j] - eps && !((ct == 'S' || ct == 'N') && std::fabs(xj) <= eps)) ok = false;
    const double xs = cs ? xj * cs[j] : xj;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
      if (d->matind[e] < m) r[d->matind[e]] -= xs * d->matval[e];
    work += 2u * static_cast<uint64_t>(d->matcnt[j]) + 2;
    z += s->snap.obj[j] * xj;
  }
  for (int i = 0; ok && i < m; ++i) {
    const double ri = rsf ? r[i] / rsf[i] : r[i];
    const char sn = s->snap.sense[i];
    if (sn == 'G') ok = ri <= eps;
    else if (sn == 'L') ok = ri >= -eps;
    else if (sn == 'R') {
      // a'x in [b, b + g] (or [b + g, b]): r = b - a'x in [-g, 0].
      const double g = s->snap.rngval ? s->snap.rngval[i] : 0.0;
      const double lo = g >= 0 ? -g : 0.0, hi = g >= 0 ? 0.0 : -g;
      ok = ri >= lo - eps && ri <= hi + eps;
    } else {
      ok = std::fabs(ri) <= eps;
    }
  }
  work += static_cast<uint64_t>(m);
  // The original quadratic objective, and the quadratic constraints on the
  // original columns (a relaxation column entered their linear parts).
  if (ok && s->quad.beg)
    for (int j = 0; j < n; ++j) {
      if (!(std::fabs(x[j]) > 1e-10)) continue;
      for (int64_t e = s->quad.beg[j]; e < s->quad.beg[j] + s->quad.cnt[j]; ++e)
        z += 0.5 * x[j] * s->quad.val[e] * x[s->quad.ind[e]];
      work += static_cast<uint64_t>(s->quad.cnt[j]);
    }
  const QconstrSet *qcs = lp->qconstrs;
  for (int q = 0; ok && qcs && q < s->snap.kind_counts[4] && q < qcs->count; ++q)
    ok = ana_qconstr_violation(env, qcs->items[q], x, n, nullptr) <= eps;
  clk_charge(env_counter(env), work);
  if (ok && gc_count_violations(env, lp, x) != 0) ok = false;
  mem_free_env(env, &x);
  mem_free_env(env, &r);
  if (!ok) return 0;
  if (store) {
    lp->solnstat = is_mip_type(s->snap.probtype) ? VRNMIP_FEASIBLE : VRN_STAT_FEASIBLE;
    if (lp->solinfo) lp->solinfo->objval = z;
  }
  return 1;
}

// Installs the saved relaxed solution on the restored original problem
// (continuous originals: a fresh FeasOpt solution record, its start and
// values; the problem's status becomes the solution's).  Frees the record.
int install_solution(Environment *env, vrnlp *lp, bool phase_two_done, Solution *f, bool recompute) {
  if (!f->held) return 0;
  int st = lp_prepare_query(env, lp);
  if (!st && is_mip_type(lp_get_probtype(lp))) {
    // A mixed-integer original: the relaxed solution becomes the incumbent
    // of a fresh MIP object, as it is, and the problem's only MIP start, with
    // effort -1 (no repair); the status is the run's.
    const int n = lp->data->ncols;
    int *ind = mem_alloc_n<int>(env, n > 0 ? n : 1);
    if (!ind) st = VRNERR_NO_MEMORY;
    for (int j = 0; !st && j < n; ++j) ind[j] = j;
    if (!st) {
      const double z = recompute ? objective_at(env, lp, f->x, n) : f->obj;
      st = mip_install_solution(env, lp, f->x, z);
    }
    if (!st) st = mip_copy_single_mip_start(env, lp, n, ind, f->x);
    if (!st && lp->mip && mip_start_store_count(lp->mip->starts) > 0) mip_set_start_effort_level(lp->mip->starts, 0, -1);
    mem_free_env(env, &ind);
    if (!st) lp->solnstat = f->status;
    free_solution(env, f);
    return st;
  }
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  double *slack = nullptr;
  if (!st && (st = lp_init_solution_info(env, lp, kAlgFeasopt))) {
  }
  if (!st) {
    slack = mem_alloc_n<double>(env, m > 0 ? m : 1);
    if (!slack) st = VRNERR_NO_MEMORY;
  }
  if (!st) st = pre_compute_slack_from_x(env, lp, f->x, slack, 0);
  if (!st && f->cstat && f->rstat) st = lp_copy_start(env, lp, f->cstat, f->rstat, f->x, slack, nullptr, nullptr);
  if (!st && (st = lp_prepare_query(env, lp)) == 0) {
    d = lp->data;
    SolutionInfo *si = lp->solinfo;
    const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
    const double *rsf = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
    for (int i = 0; i < m; ++i) {
      double v = rsf ? slack[i] / rsf[i] : slack[i];
      si->slack[i] = d->sense[i] == 'G' ? -v : v;
    }
    for (int j = 0; j < n; ++j) si->x[j] = cs ? f->x[j] * cs[j] : f->x[j];
    for (int k = d->ncols; k < d->ncols_ext; ++k) si->x[k] = si->slack[d->matind[d->matbeg[k]]];
    si->objval = recompute ? objective_at(env, lp, f->x, n) : f->obj;
    si->itcnt = f->itcnt;
    si->available = 1;
    si->pfeas = 0;
    si->dfeas = phase_two_done ? 1 : 0;
    lp->solnstat = f->status;
    clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n + m));
  }
  mem_free_env(env, &slack);
  free_solution(env, f);
  return st;
}

// ---------------------------------------------------------------------------
// The run

// One driver run: the items or the groups.
struct RunSpec {
  // items
  const double *rhs_pref = nullptr, *rng_pref = nullptr, *lb_pref = nullptr, *ub_pref = nullptr,
               *qc_pref = nullptr;
  // groups
  bool groups = false;
  int group_count = 0;
  int64_t member_count = 0;
  const double *group_pref = nullptr;
  const int64_t *group_begin = nullptr;
  const int *member_index = nullptr;
  const char *member_kind = nullptr;
  int64_t group_end(int g) const { return g + 1 < group_count ? group_begin[g + 1] : member_count; }
  int kind(int64_t k) const { return member_kind ? member_kind[k] : VRN_CON_LINEAR; }
};

bool positive(const double *a, int i) { return a && a[i] > 0; }

// Columns and rows the relaxed model may add, and the largest weight.
int capacities(Environment *env, vrnlp *lp, const RunSpec &rs, int mode, int *add_cols, int *add_rows,
               double *wmax) {
  const ProblemData *d = lp->data;
  int64_t ac = 0, ar = 0;
  double w = 0;
  auto weigh = [&](double p) {
    if (p > 0 && 1.0 / p > w) w = 1.0 / p;
  };
  auto semi = [&](int j) { return d->ctype && (d->ctype[j] == 'S' || d->ctype[j] == 'N'); };
  uint64_t work = 0;
  if (!rs.groups) {
    for (int i = 0; i < d->nrows; ++i) {
      if (positive(rs.rhs_pref, i)) ac += d->sense[i] == 'E' ? 2 : 1, weigh(rs.rhs_pref[i]);
      if (positive(rs.rng_pref, i) && d->sense[i] == 'R') ++ac, weigh(rs.rng_pref[i]);
    }
    for (int j = 0; j < d->ncols; ++j) {
      if (positive(rs.lb_pref, j)) {
        weigh(rs.lb_pref[j]);
        if (d->lb[j] > -kOpenBound) ac += semi(j) ? 3 : 1, ar += semi(j) ? 2 : 1;
      }
      if (positive(rs.ub_pref, j)) {
        weigh(rs.ub_pref[j]);
        if (d->ub[j] < kOpenBound) ++ac, ++ar;
      }
    }
    const int q = qc_get_num_qconstrs(env, lp);
    for (int i = 0; i < q; ++i)
      if (positive(rs.qc_pref, i)) ++ac, weigh(rs.qc_pref[i]);
    work += static_cast<uint64_t>(2 * d->nrows + 2 * d->ncols + q);
    if (count_mode(mode)) {
      ac *= 2;
      ar += ac;
    }
  } else {
    for (int g = 0; g < rs.group_count; ++g) {
      if (rs.group_pref[g] > 0) weigh(rs.group_pref[g]);
      const int64_t b = rs.group_begin[g], e = rs.group_end(g);
      for (int64_t k = b; k < e; ++k) {
        switch (rs.kind(k)) {
          case VRN_CON_LOWER_BOUND:
          case VRN_CON_UPPER_BOUND:
            ++ac, ++ar;
            if (rs.kind(k) == VRN_CON_LOWER_BOUND && semi(rs.member_index[k])) ac += 2, ++ar;
            break;
          case VRN_CON_LINEAR:
          case VRN_CON_INDICATOR:
            ac += 2;
            break;
          case VRN_CON_QUADRATIC:
            ++ac;
            break;
          default:
            return VRNERR_UNSUPPORTED_CONSTRAINT_TYPE;
        }
      }
      if (e > b) ++ac, ++ar;
      work += static_cast<uint64_t>(e - b + 1);
    }
    if (count_mode(mode)) ac += rs.group_count, ar += rs.group_count;
  }
  clk_charge(env_counter(env), work);
  if (ac > 2000000000 - d->ncols || ar > 2000000000 - d->nrows) return VRNERR_NO_MEMORY;
  *add_cols = static_cast<int>(ac);
  *add_rows = static_cast<int>(ar);
  *wmax = w;
  return 0;
}

// Builds the relaxation columns of the item preferences.
int build_items(Environment *env, vrnlp *lp, const RunSpec &rs, FeasoptRelaxation *rel, FeasoptStart *start) {
  const int m = rel->rows, n = rel->cols;
  int st = 0, c = -1;
  char *sense = mem_alloc_n<char>(env, m > 0 ? m : 1);
  double *rng = mem_alloc_n<double>(env, m > 0 ? m : 1);
  if (!sense || !rng) st = VRNERR_NO_MEMORY;
  if (!st && m > 0) st = lp_get_sense(env, lp, sense, 0, m - 1);
  if (!st && m > 0) {
    if (lp_prepare_query(env, lp) == 0 && lp->data->rngval) st = lp_get_rngval(env, lp, rng, 0, m - 1);
    else
      for (int i = 0; i < m; ++i) rng[i] = 0.0;
  }
  for (int i = 0; !st && i < m; ++i) {
    if (!positive(rs.rhs_pref, i)) continue;
    switch (sense[i]) {
      case 'L': st = feas_relax_row(env, lp, i, -1, &c, rel, -1, start); break;
      case 'G': st = feas_relax_row(env, lp, i, 1, &c, rel, -1, start); break;
      case 'E':
        st = feas_relax_row(env, lp, i, 1, &c, rel, -1, start);
        if (!st) st = feas_relax_row(env, lp, i, -1, &c, rel, -1, start);
        break;
      case 'R': st = feas_relax_row(env, lp, i, rng[i] >= 0 ? 1 : -1, &c, rel, -1, start); break;
      default: break;
    }
  }
  for (int i = 0; !st && i < m; ++i) {
    if (!positive(rs.rng_pref, i) || sense[i] != 'R') continue;
    st = feas_relax_row(env, lp, i, rng[i] >= 0 ? -1 : 1, &c, rel, -1, start);
    if (!st) rel->col_kind[c] = 'r';
  }
  for (int j = 0; !st && j < n; ++j)
    if (positive(rs.lb_pref, j)) st = feas_relax_bound(env, lp, j, true, &c, rel, -1, start);
  for (int j = 0; !st && j < n; ++j)
    if (positive(rs.ub_pref, j)) st = feas_relax_bound(env, lp, j, false, &c, rel, -1, start);
  if (!st && rs.qc_pref) {
    const int q = qc_get_num_qconstrs(env, lp);
    for (int i = 0; !st && i < q; ++i)
      if (positive(rs.qc_pref, i)) st = feas_relax_qconstr(env, lp, i, &c, rel, -1, start);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(3 * m + 2 * n));
  mem_free_env(env, &sense);
  mem_free_env(env, &rng);
  return st;
}

// Builds the relaxation columns of the groups, last group first.
int build_groups(Environment *env, vrnlp *lp, const RunSpec &rs, FeasoptRelaxation *rel, FeasoptStart *start) {
  int st = 0;
  const GcStore *gcs = static_cast<const GcStore *>(lp->data->gconstrs);
  for (int g = rs.group_count - 1; !st && g >= 0; --g) {
    if (!(rs.group_pref[g] > 0)) continue;
    const int64_t b = rs.group_begin[g], e = rs.group_end(g);
    const int grp = e - b > 1 ? g : -1;
    const int first = rel->cols;
    int c = -1;
    for (int64_t k = b; !st && k < e; ++k) {
      const int idx = rs.member_index[k];
      const int kind = rs.kind(k);
      if (kind == VRN_CON_LOWER_BOUND || kind == VRN_CON_UPPER_BOUND) {
        st = feas_relax_bound(env, lp, idx, kind == VRN_CON_LOWER_BOUND, &c, rel, grp, start);
      } else if (kind == VRN_CON_LINEAR || kind == VRN_CON_INDICATOR) {
        char sn = 0;
        if (kind == VRN_CON_LINEAR) {
          if ((st = lp_get_sense(env, lp, &sn, idx, idx))) break;
        } else {
          sn = static_cast<char>(gc_indicator_sense(gcs, idx));
        }
        auto relax = [&](int sign, int group) {
          return kind == VRN_CON_LINEAR ? feas_relax_row(env, lp, idx, sign, &c, rel, group, start)
                                        : feas_relax_indicator(env, lp, idx, sign, &c, rel, group, start);
        };
        if (sn == 'G') {
          st = relax(1, grp);
        } else if (sn == 'L') {
          st = relax(-1, grp);
        } else if (sn == 'E' || sn == 'R') {
          const int a = rel->cols;
          st = relax(1, -1);
          if (!st) st = relax(-1, -1);
          // In a one-member group the two sides are tied by their sum.
          if (!st && grp < 0) st = feas_add_group_sum(env, lp, a, a + 1, &c, rel, g, start);
        }
      } else if (kind == VRN_CON_QUADRATIC) {
        st = feas_relax_qconstr(env, lp, idx, &c, rel, grp, start);
      } else {
        st = VRNERR_UNSUPPORTED_CONSTRAINT_TYPE;
      }
    }
    if (st) break;
    const int last = rel->cols - 1;
    if (last < first) {
      rel->group_column[g] = -1;
    } else if (grp >= 0) {
      st = feas_add_group_sum(env, lp, first, last, &c, rel, g, start);
      if (!st) rel->group_column[g] = c;
    } else {
      rel->group_column[g] = last;
    }
  }
  return st;
}

// The weight of a relaxation column under item preferences.
double item_weight(const FeasoptRelaxation *rel, int c) {
  const int ref = rel->col_ref[c];
  const double *p = nullptr;
  switch (rel->col_kind[c]) {
    case 'L': case 'R': p = rel->rhs_pref; break;
    case 'r': p = rel->rng_pref; break;
    case 'l': p = rel->lb_pref; break;
    case 'u': p = rel->ub_pref; break;
    case 'Q': p = rel->qc_pref; break;
    default: return 0.0;
  }
  return p && p[ref] > 0 ? 1.0 / p[ref] : 0.0;
}

// The switch columns of the count modes: z = 0 forces the relaxation column
// to 0, and z carries the relaxation's weight.
int build_switches(Environment *env, vrnlp *lp, const RunSpec &rs, FeasoptRelaxation *rel, FeasoptStart *start,
                   double *weights) {
  int type = lp_get_probtype(lp);
  int st = 0;
  if (type == 3 || type == 4 || type == 8 || type == 9 || type == 12) return VRNERR_BAD_PROB_TYPE;
  if (type == kLp) st = mip_change_problem_type(env, lp, kMilp, nullptr);
  else if (type == kQp) st = mip_change_problem_type(env, lp, kMiqp, nullptr);
  else if (type == kQcp) st = mip_change_problem_type(env, lp, kMiqcp, nullptr);
  if (st) return st;
  const double eprhs = get_double(env, kEprhs);
  // The columns to switch and their weights.
  const int N = rel->cols;
  auto startval = [&](int c) -> double {
    if (!start) return 0.0;
    if (start->dense) return start->value[c];
    for (int64_t k = 0; k < start->count; ++k)
      if (start->index[k] == c) return start->value[k];
    return 0.0;
  };
  double vmax = 0;
  int *list = mem_alloc_n<int>(env, N > 0 ? N : 1);
  double *w = mem_alloc_n<double>(env, N > 0 ? N : 1);
  int count = 0;
  if (!list || !w) {
    mem_free_env(env, &list);
    mem_free_env(env, &w);
    return VRNERR_NO_MEMORY;
  }
  int *groupof = nullptr;
  if (!rs.groups) {
    for (int c = 0; c < N; ++c)
      if (rel->col_kind[c] != 'O') list[count] = c, w[count] = item_weight(rel, c), ++count;
  } else {
    groupof = mem_alloc_n<int>(env, N > 0 ? N : 1);
    if (!groupof) st = VRNERR_NO_MEMORY;
    for (int g = 0; !st && g < rs.group_count; ++g)
      if (rs.group_pref[g] > 0 && rel->group_column[g] >= 0)
        groupof[count] = g, list[count] = rel->group_column[g], w[count] = 1.0 / rs.group_pref[g], ++count;
  }
  if (start && count > 0 && !start->dense) {
    // One pass over the sparse start for the values of the listed columns.
    for (int64_t k = 0; k < start->count; ++k) vmax = std::fmax(vmax, std::fabs(start->value[k]));
  } else if (start) {
    for (int q = 0; q < count; ++q) vmax = std::fmax(vmax, std::fabs(startval(list[q])));
  }
  const double V = 1e-10 * vmax;
  for (int q = 0; !st && q < count; ++q) {
    const int c = list[q];
    const int z = rel->cols;
    const double lb = 0.0, ub = 1.0;
    const char ct = 'B';
    if ((st = lp_new_cols(env, lp, 1, nullptr, &lb, &ub, &ct, nullptr))) break;
    rel->cols = z + 1;
    const double one = 1.0;
    if ((st = gc_add_indicator(env, lp, z, 1, 1, 'L', 0.0, &c, &one, 1, nullptr))) break;
    rel->col_kind[z] = 'i';
    rel->col_ref[z] = c;
    weights[z] = w[q];
    if (groupof) rel->group_column[groupof[q]] = z;
    if (start) {
      const double v = startval(c);
      double zv = (v > 10 * eprhs && v > V) ? 1.0 : 0.0;
      if (start->dense) start->value[z] = zv;
      else start->index[start->count] = z, start->value[start->count] = zv, ++start->count;
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(N + count));
  mem_free_env(env, &list);
  mem_free_env(env, &w);
  mem_free_env(env, &groupof);
  return st;
}

// The phase-one objective: minimise the weighted relaxation.
int set_phase_one_objective(Environment *env, vrnlp *lp, const RunSpec &rs, const FeasoptRelaxation *rel, int mode,
                            const double *switch_weights) {
  const int N = rel->cols;
  int *ind = mem_alloc_n<int>(env, N > 0 ? N : 1);
  double *val = mem_alloc_n<double>(env, N > 0 ? N : 1);
  if (!ind || !val) {
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    return VRNERR_NO_MEMORY;
  }
  for (int c = 0; c < N; ++c) {
    ind[c] = c;
    double v = 0.0;
    if (count_mode(mode)) {
      if (rel->col_kind[c] == 'i') v = switch_weights[c];
    } else if (!rs.groups) {
      v = item_weight(rel, c);
    }
    val[c] = v;
  }
  if (!count_mode(mode) && rs.groups)
    for (int g = 0; g < rs.group_count; ++g)
      if (rs.group_pref[g] > 0 && rel->group_column[g] >= 0) val[rel->group_column[g]] = 1.0 / rs.group_pref[g];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(N));
  int st = 0;
  if (sum_of_squares(mode)) {
    // The weights on the diagonal of Q (the objective's 1/2 x'Qx form), no
    // linear part: the problem takes a quadratic-objective type first.
    const int type = lp_get_probtype(lp);
    if (type == 3 || type == 4 || type == 8 || type == 9 || type == 12) st = VRNERR_BAD_PROB_TYPE;
    else if (type == kLp) st = mip_change_problem_type(env, lp, kQp, nullptr);
    else if (type == kMilp) st = mip_change_problem_type(env, lp, kMiqp, nullptr);
    double *zero = st ? nullptr : static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(N > 0 ? N : 1),
                                                                   sizeof(double)));
    if (!st && !zero) st = VRNERR_NO_MEMORY;
    if (!st) st = qp_copy_qpsep(env, lp, val);
    if (!st) st = lp_chg_obj(env, lp, N, ind, zero);
    mem_free(env->allocator, &zero);
  } else {
    st = drop_quadratic_objective(env, lp);
    if (!st) st = lp_chg_obj(env, lp, N, ind, val);
  }
  mem_free_env(env, &ind);
  mem_free_env(env, &val);
  if (!st) st = lp_chg_objsen(env, lp, 1);
  if (!st) st = lp_prepare_query(env, lp);
  if (!st) lp->data->objoffset = 0.0;
  return st;
}

// The tolerances phase one ends at.  The metric is a sum of nonnegative
// relaxation columns, and an optimum at the default tolerances may lie off
// the true one by far more than they suggest: a basic relaxation column a
// little below zero, or a column priced just inside the optimality
// tolerance at a large value, moves the sum by the tolerance times the size
// of the values, which on a nearly feasible model is the whole metric.
constexpr double kPhaseOneTol = 1e-9;

// A continuous phase one that ended at an optimum (possibly with unscaled
// infeasibilities) is solved once more from the basis it ended with, by the
// primal simplex, at feasibility and optimality tolerances of at most
// kPhaseOneTol and without the objective limit, so that the metric is the
// optimum of the relaxation and its solution satisfies the relaxed model.
// A solve stopped by the objective limit (status 12) is left as it is: the
// run asked for it.  The quadratic phase one (modes 4 and 5: half the
// weighted squares) is polished the same way by the QP optimizer from the
// solution it ended with, with the barrier's complementarity tolerance at
// most kPhaseOneTol / 10 and without presolve (a presolved barrier stops on
// the presolved problem's measure, which on a nearly feasible model leaves
// the metric 4e-5 of itself above its least).  When the second solve does
// not end optimal, the first one's result is rebuilt at the caller's
// tolerances.
int polish_phase_one(Environment *env, vrnlp *lp, bool quadratic) {
  const int s = lp->solnstat;
  if (s != 1 && s != 5 && s != 6) return 0;
  const double eprhs = get_double(env, kEprhs), epopt = get_double(env, kEpopt), comp = get_double(env, kBarEpcomp);
  int st = 0;
  {
    ParamGuard tight(env);
    if ((st = tight.set_double(kEprhs, std::fmin(eprhs, kPhaseOneTol))) ||
        (st = tight.set_double(kEpopt, std::fmin(epopt, kPhaseOneTol))) || (st = tight.set_int(kAdvind, 1)))
      return st;
    if (quadratic ? (st = tight.set_double(kBarEpcomp, std::fmin(comp, kPhaseOneTol / 10))) ||
                        (st = tight.set_int(kPreind, 0))
                  : (st = tight.set_int(kLpmethod, 1)) || (st = tight.set_double(kObjllim, -1e75)))
      return st;
    st = ana_solve_by_type(env, lp);
    const int r = tight.restore();
    if (!st) st = r;
  }
  if (st || lp->solnstat == 1) return st;
  // Back to the first solve's tolerances from where the second one ended.
  ParamGuard warm(env);
  if ((st = warm.set_int(kAdvind, 1))) return st;
  return ana_solve_by_type(env, lp);
}

// Phase one: 0 at its optimum, -1 stopped with a solution (or a final status
// set), -2 without a usable solution, else an error status.
int solve_phase_one(Environment *env, vrnlp *lp, const FeasoptStatusTable &tab, int mode) {
  const double eprelax = get_double(env, kEprelax);
  const int pos = 2 * (mode / 2);
  const int type = lp_get_probtype(lp);
  int st = write_phase_file(env, lp, 1);
  if (st) return st;
  if (is_mip_type(type)) {
    double old = get_double(env, kEpagap);
    if (eprelax > 0) prm_set_double(env, kEpagap, eprelax);
    st = ana_solve_by_type(env, lp);
    prm_set_double(env, kEpagap, old);
    if (st) return st;
    const int s = lp->solnstat;
    if (s == 101 || s == 102) {
      lp->solnstat = tab.code[pos];
      return 0;
    }
    if (mip_stopped_with_solution(s)) {
      lp->solnstat = tab.code[6];
      return -1;
    }
    if (s == 115) return -1;
    return -2;
  }
  if (type == kQcp) {
    st = ana_solve_by_type(env, lp);
  } else if (type == kQp) {
    // The QP optimizer; a result with unscaled infeasibilities or the best
    // one available is taken on by the primal QP simplex once more.
    st = ana_solve_by_type(env, lp);
    if (!st && (lp->solnstat == 5 || lp->solnstat == 6)) {
      ParamGuard warm(env);
      if (!(st = warm.set_int(kAdvind, 1))) st = opt_primal_internal(env, lp, nullptr);
    }
    if (!st) st = polish_phase_one(env, lp, true);
  } else {
    double old = get_double(env, kObjllim);
    if (eprelax > 0 && get_int(env, kLpmethod) == 1) prm_set_double(env, kObjllim, eprelax);
    st = ana_solve_by_type(env, lp);
    prm_set_double(env, kObjllim, old);
    if (!st) st = polish_phase_one(env, lp, false);
  }
  if (st) return st;
  const int s = lp->solnstat;
  if (s == 1 || s == 12) {
    lp->solnstat = tab.code[pos];
    return 0;
  }
  if (s == 5 || s == 6) {
    int method, soltype, pfeas = 0, dfeas;
    lp_get_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
    lp->solnstat = pfeas ? tab.code[pos] : tab.code[7];
    return pfeas ? 0 : -1;
  }
  return -2;
}

// Phase two: the relaxation held at its phase-one level z, the original
// objective back.
int prepare_phase_two(Environment *env, vrnlp *lp, int mode, const SavedModel *s, double z) {
  int st = 0;
  const int type = lp_get_probtype(lp);
  if (sum_of_squares(mode)) {
    // No relaxation column may grow beyond its phase-one value.
    const int n0 = s->snap.cols, N = lp_get_numcols(env, lp);
    const int k = N - n0;
    double *x = mem_alloc_n<double>(env, k > 0 ? k : 1);
    int *ind = mem_alloc_n<int>(env, k > 0 ? k : 1);
    char *let = mem_alloc_n<char>(env, k > 0 ? k : 1);
    if (!x || !ind || !let) st = VRNERR_NO_MEMORY;
    if (!st && k > 0) st = lp_get_x(env, lp, x, n0, N - 1);
    if (!st && k > 0) {
      for (int q = 0; q < k; ++q) {
        ind[q] = n0 + q;
        let[q] = 'U';
        if (x[q] < 0) x[q] = 0;
      }
      st = lp_chg_bounds(env, lp, k, ind, let, x);
      clk_charge(env_counter(env), 2u * static_cast<uint64_t>(k));
    }
    mem_free_env(env, &x);
    mem_free_env(env, &ind);
    mem_free_env(env, &let);
    if (!st) st = restore_objective(env, lp, s);
    return st;
  }
  if (!is_mip_type(type)) {
    if (get_int(env, kReduce) != 3) pre_free_presolve(env, lp);
  }
  if (!is_mip_type(type) && type != kQcp && get_double(env, kEprhs) >= get_double(env, kEprelax)) {
    // Fix the optimal face of phase one: columns with a nonzero reduced cost
    // at their values, rows with a nonzero dual as equalities.  Nonzero is
    // judged at the optimality tolerance phase one was polished at: a
    // relaxation column left free with a reduced cost just inside the
    // caller's tolerance grows in phase two at that price, which on a nearly
    // feasible model moves the metric by more than its size.
    const double epopt = std::fmin(get_double(env, kEpopt), kPhaseOneTol);
    const int N = lp_get_numcols(env, lp), M = lp_get_numrows(env, lp);
    double *x = mem_alloc_n<double>(env, N > 0 ? N : 1);
    double *dj = mem_alloc_n<double>(env, N > 0 ? N : 1);
    double *pi = mem_alloc_n<double>(env, M > 0 ? M : 1);
    int *ind = mem_alloc_n<int>(env, (N > M ? N : M) + 1);
    char *let = mem_alloc_n<char>(env, (N > M ? N : M) + 1);
    if (!x || !dj || !pi || !ind || !let) st = VRNERR_NO_MEMORY;
    if (!st) st = lp_get_x(env, lp, x, 0, N - 1);
    if (!st) st = lp_get_dj(env, lp, dj, 0, N - 1);
    if (!st && M > 0) st = lp_get_pi(env, lp, pi, 0, M - 1);
    if (!st) {
      int k = 0;
      for (int j = 0; j < N; ++j)
        if (std::fabs(dj[j]) > epopt) ind[k] = j, let[k] = 'B', x[k] = x[j], ++k;
      if (k > 0) st = lp_chg_bounds(env, lp, k, ind, let, x);
      int r = 0;
      for (int i = 0; !st && i < M; ++i)
        if (std::fabs(pi[i]) > epopt) ind[r] = i, let[r] = 'E', ++r;
      if (!st && r > 0) st = lp_chg_sense(env, lp, r, ind, let);
      clk_charge(env_counter(env), static_cast<uint64_t>(2 * N + M));
    }
    mem_free_env(env, &x);
    mem_free_env(env, &dj);
    mem_free_env(env, &pi);
    mem_free_env(env, &ind);
    mem_free_env(env, &let);
  } else {
    // metric <= z + 2 eprhs as one row over the columns of the metric.
    const int N = lp_get_numcols(env, lp);
    double *obj = mem_alloc_n<double>(env, N > 0 ? N : 1);
    int *ind = mem_alloc_n<int>(env, N > 0 ? N : 1);
    double *val = mem_alloc_n<double>(env, N > 0 ? N : 1);
    if (!obj || !ind || !val) st = VRNERR_NO_MEMORY;
    if (!st) st = lp_get_obj(env, lp, obj, 0, N - 1);
    if (!st) {
      int k = 0;
      for (int j = 0; j < N; ++j)
        if (obj[j] != 0.0 || std::isnan(obj[j])) ind[k] = j, val[k] = obj[j], ++k;
      const double rhs = z + 2 * get_double(env, kEprhs);
      const char sense = 'L';
      const int64_t beg = 0;
      st = lp_add_rows(env, lp, 0, 1, k, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
      clk_charge(env_counter(env), static_cast<uint64_t>(N));
    }
    mem_free_env(env, &obj);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
  }
  if (!st) st = restore_objective(env, lp, s);
  return st;
}

// 0 (phase two done, status set), -1 (no usable result: the phase-one
// solution stays), 3019, or an error status.
int solve_phase_two(Environment *env, vrnlp *lp, bool original_feasible, const FeasoptStatusTable &tab, int mode) {
  int st = write_phase_file(env, lp, 2);
  if (st) return st;
  int advind = get_int(env, kAdvind);
  if (advind <= 0) prm_set_int(env, kAdvind, 1);
  st = ana_solve_by_type(env, lp);
  if (advind <= 0) prm_set_int(env, kAdvind, advind);
  if (original_feasible) return st;
  if (st && st != 3019) return st;
  const int pos = 2 * (mode / 2);
  const int s = lp->solnstat;
  if (is_mip_type(lp_get_probtype(lp))) {
    if (s == 101 || s == 102 || s == 115) {
      lp->solnstat = tab.code[pos + 1];
      return st;
    }
    if (mip_stopped_with_solution(s)) {
      lp->solnstat = tab.code[pos];
      return st;
    }
  } else if (!st) {
    if (s == 1 || s == 12) {
      lp->solnstat = tab.code[pos + 1];
      return 0;
    }
    if (s == 5 || s == 6) {
      int method, soltype, pfeas = 0, dfeas;
      lp_get_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
      if (pfeas) {
        lp->solnstat = tab.code[pos];
        return 0;
      }
    }
  }
  // No usable phase-two result: drop it.
  if (lp->solinfo) {
    int r = lp_init_solution_info(env, lp, kAlgFeasopt);
    if (r) return r;
  }
  lu_free_factor_of_variant(env, lp);
  return st == 3019 ? 3019 : -1;
}

// The start of the relaxed problem from what the problem holds, and whether
// its current solution is feasible.
struct StartBlock {
  FeasoptStart start{};
  bool built = false;
  Environment *env;
  explicit StartBlock(Environment *e) : env(e) {}
  ~StartBlock() {
    mem_free_env(env, &start.index);
    mem_free_env(env, &start.value);
    mem_free_env(env, &start.slack);
  }
};

int build_start(Environment *env, vrnlp *lp, int col_capacity, bool switch_mode, bool *feasible, StartBlock *sb) {
  *feasible = false;
  const int advind = get_int(env, kAdvind);
  const int type = lp_get_probtype(lp);
  const int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  int st = 0;
  FeasoptStart &s = sb->start;
  if (is_mip_type(type)) {
    const int stat = lp->solnstat;
    *feasible = mip_feasible_status(stat);
    // The MIP start or solution as a start is left to a later version of the
    // run: the relaxed MIP takes the problem's own MIP starts as they are.
    return 0;
  }
  int method = 0, soltype = 0, pfeas = 0, dfeas = 0;
  lp_get_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
  *feasible = pfeas != 0 && soltype != 0;
  if (advind == 0) return 0;
  const bool has_sol = lp_has_solution(lp) != 0, has_start = lp_has_primal_start(lp) != 0;
  if (switch_mode) {
    if (!has_sol && !has_start) return 0;
    s.dense = 0;
  } else {
    if (lp_has_basis(lp) || !has_start) return 0;
    s.dense = 1;
  }
  s.value = mem_alloc_n<double>(env, col_capacity > 0 ? col_capacity : 1);
  if (!s.dense) s.index = mem_alloc_n<int>(env, col_capacity > 0 ? col_capacity : 1);
  if (!s.value || (!s.dense && !s.index)) return VRNERR_NO_MEMORY;
  if (has_sol) st = lp_get_x(env, lp, s.value, 0, n - 1);
  else if (lp_prepare_query(env, lp) == 0 && lp->start && lp->start->x)
    std::memcpy(s.value, lp->start->x, sizeof(double) * static_cast<size_t>(n));
  if (st) return st;
  for (int j = 0; j < col_capacity; ++j)
    if (j >= n) s.value[j] = 0.0;
  if (!s.dense) {
    for (int j = 0; j < n; ++j) s.index[j] = j;
    s.count = n;
  }
  s.x = s.value;
  s.slack = mem_alloc_n<double>(env, m > 0 ? m : 1);
  if (!s.slack) return VRNERR_NO_MEMORY;
  if ((st = pre_compute_slack_from_x(env, lp, s.x, s.slack, 0))) return st;
  clk_charge(env_counter(env), static_cast<uint64_t>(col_capacity + m));
  sb->built = true;
  return 0;
}

// Puts the start on the relaxed problem: sparse starts as the MIP start
// (integer columns rounded, continuous ones dropped), dense ones as primal
// column values.
int install_start(Environment *env, vrnlp *lp, FeasoptStart *s) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (s->dense) return lp_copy_start(env, lp, nullptr, nullptr, s->value, nullptr, nullptr, nullptr);
  const char *ct = lp->data->ctype;
  int64_t k = 0;
  for (int64_t q = 0; q < s->count; ++q) {
    const int c = s->index[q];
    if (!ct || ct[c] == 'C') continue;
    s->index[k] = c;
    s->value[k] = std::floor(s->value[q] + 0.5);
    ++k;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(s->count));
  s->count = k;
  s->x = nullptr;
  if (k == 0) return 0;
  return mip_copy_single_mip_start(env, lp, static_cast<int>(k), s->index, s->value);
}

int run(Environment *env, vrnlp *lp, const RunSpec &rs, int mode) {
  ParamGuard guard(env);
  int st = 0;
  // Run parameters: no pool, no objective cutoffs.
  if ((st = guard.set_int(kSolnPoolCap, 0)) || (st = guard.set_double(kCutup, 1e75)) ||
      (st = guard.set_double(kObjulim, 1e75)) || (st = guard.set_double(kCutlo, -1e75)) ||
      (st = guard.set_double(kObjllim, -1e75)) || (st = guard.save(kEpagap)) || (st = guard.save(kAdvind)))
    return st;
  const int advind = get_int(env, kAdvind);
  if (get_int(env, kReduce) != 3) pre_free_presolve(env, lp);
  if ((st = lp_prepare_query(env, lp))) return st;
  const int type0 = lp_get_probtype(lp);
  const FeasoptStatusTable tab = feas_status_table(type0);
  int add_cols = 0, add_rows = 0;
  double wmax = 0;
  if ((st = capacities(env, lp, rs, mode, &add_cols, &add_rows, &wmax))) return st;
  const int n0 = lp->data->ncols, m0 = lp->data->nrows;
  const int col_cap = n0 + add_cols, row_cap = m0 + add_rows;
  FeasoptRelaxation *rel = feas_create_relaxation(env, lp, col_cap, row_cap, rs.rhs_pref, rs.rng_pref, rs.lb_pref,
                                                  rs.ub_pref, rs.qc_pref, rs.group_count, rs.member_count,
                                                  rs.group_pref, rs.group_begin, rs.member_index, rs.member_kind, &st);
  if (!rel) return st;
  double *weights = mem_alloc_n<double>(env, col_cap > 0 ? col_cap : 1);
  SavedModel saved;
  Solution phase1, current;
  StartBlock sb(env);
  bool feasible = false, stopped = false, phase_two_done = false, original_feasible = false;
  int result = 0;
  if (!weights) st = VRNERR_NO_MEMORY;
  if (!st) st = build_start(env, lp, col_cap, count_mode(mode), &feasible, &sb);
  if (!st && feasible && advind != 0) {
    // Shortcut: the current solution is feasible already.
    if (optimising(mode)) st = ana_solve_by_type(env, lp);
    goto end;
  }
  if (st) goto end;
  lp_unscale_temporarily(env, lp);
  if ((st = save_model(env, lp, &saved))) goto end;
  for (int c = 0; c < col_cap; ++c) weights[c] = 0.0;
  st = rs.groups ? build_groups(env, lp, rs, rel, sb.built ? &sb.start : nullptr)
                 : build_items(env, lp, rs, rel, sb.built ? &sb.start : nullptr);
  if (!st && count_mode(mode)) st = build_switches(env, lp, rs, rel, sb.built ? &sb.start : nullptr, weights);
  if (!st) st = set_phase_one_objective(env, lp, rs, rel, mode, weights);
  if (!st && sb.built) st = install_start(env, lp, &sb.start);
  if (st) goto end;
  {
    // Phase one, without solution polishing in the optimising modes.
    ParamGuard polish(env);
    if (optimising(mode)) {
      polish.set_double(kPolishTime, 0);
      polish.set_double(kPolishAfter[0], 0);
      polish.set_double(kPolishAfter[1], 0);
      for (int k = 2; k < 6; ++k) {
        polish.save(kPolishAfter[k]);
        prm_set_to_max(env, kPolishAfter[k]);
      }
    }
    int r = solve_phase_one(env, lp, tab, mode);
    polish.restore();
    if (r == -1) {
      stopped = true;
    } else if (r == -2) {
      result = 0;
      goto end;
    } else if (r) {
      st = r;
      goto end;
    }
  }
  if (!stopped) {
    double z = 0;
    if ((st = lp_get_objval(env, lp, &z))) goto end;
    if (z <= n0 * get_double(env, kEprhs) * wmax) {
      original_feasible = check_original(env, lp, &saved, true) == 1;
      if (original_feasible && !optimising(mode)) {
        original_feasible = false;
        goto map_back;
      }
    }
    if (optimising(mode)) {
      if ((st = save_solution(env, lp, lp_get_probtype(lp), &saved, rel, &phase1))) goto end;
      if (original_feasible) {
        if ((st = restore_model(env, lp, &saved))) goto end;
        if ((st = install_solution(env, lp, false, &phase1, true))) goto end;
      } else if ((st = prepare_phase_two(env, lp, mode, &saved, z))) {
        goto end;
      }
      int r = solve_phase_two(env, lp, original_feasible, tab, mode);
      if (r == -1) {
        // The phase-one solution stays the result.
      } else if (r == 3019) {
        result = 3019;
      } else {
        free_solution(env, &phase1);
        if (r) {
          st = r;
          goto end;
        }
        phase_two_done = true;
      }
    }
  }
map_back:
  if (saved.held) {
    Solution *f = &current;
    if (phase1.held) {
      f = &phase1;
      if (lp_prepare_query(env, lp) == 0) f->obj = objective_at(env, lp, f->x, saved.snap.cols);
    } else if ((st = save_solution(env, lp, lp_get_probtype(lp), &saved, rel, &current))) {
      goto end;
    }
    bool passes = check_original(env, lp, &saved, false) == 1;
    if ((st = restore_model(env, lp, &saved))) goto end;
    st = install_solution(env, lp, phase_two_done, f, !stopped && passes);
  }
end:
  clk_charge(env_counter(env), 8);
  {
    int r = restore_model(env, lp, &saved);
    if (!st) st = r;
    else if (rs.groups && r == VRNERR_NO_MEMORY) st = r;
  }
  free_solution(env, &phase1);
  free_solution(env, &current);
  mem_free_env(env, &weights);
  mem_free(env->allocator, reinterpret_cast<void **>(&rel));
  int r = guard.restore();
  if (!st) st = r;
  return st ? st : result;
}

// ---------------------------------------------------------------------------
// Entries

// The group structure, checked whatever the data-check setting: begins
// ascending and in range, kinds 1..26, indices within their kind's count.
int check_groups_always(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const int64_t *begin,
                        const int *index, const char *kind) {
  if (group_count < 0 || member_count < 0) return VRNERR_BAD_ARGUMENT;
  for (int g = 0; g < group_count; ++g) {
    if (g > 0 && begin[g] < begin[g - 1]) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_ARRAY_NOT_ASCENDING), VRNERR_ARRAY_NOT_ASCENDING,
                 static_cast<long long>(g));
      return -VRNERR_ARRAY_NOT_ASCENDING;
    }
  }
  if (group_count > 0 && (begin[0] < 0 || begin[group_count - 1] > member_count)) return VRNERR_INDEX_RANGE;
  const int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  for (int64_t k = 0; k < member_count; ++k) {
    const int t = kind ? kind[k] : VRN_CON_LINEAR;
    if (t < 1 || t > 26) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_UNSUPPORTED_CONSTRAINT_TYPE), VRNERR_UNSUPPORTED_CONSTRAINT_TYPE);
      return -VRNERR_UNSUPPORTED_CONSTRAINT_TYPE;
    }
    int count;
    switch (t) {
      case VRN_CON_LOWER_BOUND: case VRN_CON_UPPER_BOUND: count = n; break;
      case VRN_CON_LINEAR: count = m; break;
      default: count = gc_count_by_kind(env, lp, lp->data->gconstrs, t); break;
    }
    if (index[k] < 0 || index[k] >= count) return VRNERR_INDEX_RANGE;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(group_count + member_count));
  return 0;
}

// The run settings the entries hold aside.
struct EntryFrame {
  Environment *env;
  vrnlp *lp;
  int benders = 0;
  char prefix0 = 0;
  bool prefix_taken = false, limits = false;
  CutDetachment cuts{};
  EntryFrame(Environment *e, vrnlp *p) : env(e), lp(p) {}
  void take_benders() {
    benders = get_int(env, kBendersStrategy);
    prm_set_int(env, kBendersStrategy, -1);
  }
  void take_prefix() {
    char buf[PRM_STR_BYTES];
    if (prm_get_str(env, kIntSolFilePrefix, buf) == 0) {
      prefix0 = buf[0];
      env->mip_params->intsolfileprefix[0] = '\0';
      prefix_taken = true;
    }
  }
  // Sets made during the run give way to the caller's (the re-attach frees
  // them without touching the solution).
  void give_back() {
    ana_reattach_cuts(env, lp, &cuts);
    if (prefix_taken) env->mip_params->intsolfileprefix[0] = prefix0;
    if (limits) env_pop_limits(env);
    prm_set_int(env, kBendersStrategy, benders);
  }
};

void print_warnings(Environment *env, const CutDetachment &cuts, bool full_stop) {
  vrnchannel *w = env->channel_ptr[1];
  const char *end = full_stop ? ".\n" : "\n";
  if (cuts.had_lazy) msg_printf(env, w, "Warning:  Lazy constraints freed during feasopt%s", end);
  if (cuts.had_usercuts) msg_printf(env, w, "Warning:  User cuts freed during feasopt%s", end);
  if (cuts.had_callbacks) msg_printf(env, w, "Warning:  cut callbacks freed during feasopt%s", end);
}

// The item run inside a frame already set up.
int items_body(Environment *env, vrnlp *lp, const double *rhs_pref, const double *rng_pref, const double *lb_pref,
               const double *ub_pref, const double *qc_pref, bool warn, const CutDetachment &cuts) {
  const int mode = get_int(env, kFeasoptMode);
  vrnlp *p = lp;
  if (!lp_resolve_fixed(lp, &p) || !p) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, p);
  if (st) return st;
  const int m = p->data->nrows, n = p->data->ncols, q = qc_get_num_qconstrs(env, p);
  if (get_int(env, kDatacheck)) {
    if ((rhs_pref && (st = api_check_finite(env, m, rhs_pref))) ||
        (rng_pref && (st = api_check_finite(env, m, rng_pref))) ||
        (lb_pref && (st = api_check_no_nan(env, n, lb_pref))) || (ub_pref && (st = api_check_no_nan(env, n, ub_pref))) ||
        (qc_pref && (st = api_check_finite(env, q, qc_pref))))
      return st;
  }
  if (warn) print_warnings(env, cuts, false);
  return feas_run_items(env, p, m, rhs_pref, rng_pref, n, lb_pref, ub_pref, q, qc_pref, mode);
}

}  // namespace

int feas_run_items(Environment *env, vrnlp *lp, int, const double *rhs_pref, const double *rng_pref, int,
                   const double *lb_pref, const double *ub_pref, int, const double *qc_pref, int mode) {
  RunSpec rs;
  rs.rhs_pref = rhs_pref;
  rs.rng_pref = rng_pref;
  rs.lb_pref = lb_pref;
  rs.ub_pref = ub_pref;
  rs.qc_pref = qc_pref;
  return run(env, lp, rs, mode);
}

int feas_run_groups(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const double *group_pref,
                    const int64_t *group_begin, const int *member_index, const char *member_kind, int mode) {
  RunSpec rs;
  rs.groups = true;
  rs.group_count = group_count;
  rs.member_count = member_count;
  rs.group_pref = group_pref;
  rs.group_begin = group_begin;
  rs.member_index = member_index;
  rs.member_kind = member_kind;
  return run(env, lp, rs, mode);
}

int feas_feasopt(Environment *env, vrnlp *lp, const double *rhs_pref, const double *rng_pref, const double *lb_pref,
                 const double *ub_pref, const double *qc_pref) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  EntryFrame fr(env, lp);
  fr.take_benders();
  fr.take_prefix();
  if (lp_is_valid(lp)) ana_detach_cuts(env, lp, &fr.cuts);
  int st = env_push_limits(env);
  fr.limits = true;
  if (!st) st = items_body(env, lp, rhs_pref, rng_pref, lb_pref, ub_pref, qc_pref, true, fr.cuts);
  fr.give_back();
  return st;
}

int feas_feasoptext(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const double *group_pref,
                    const int64_t *group_begin, const int *member_index, const char *member_kind) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  const int mode = get_int(env, kFeasoptMode);
  EntryFrame fr(env, lp);
  fr.take_benders();
  if (lp_is_valid(lp)) ana_detach_cuts(env, lp, &fr.cuts);
  int st = env_push_limits(env);
  fr.limits = true;
  if (!st) fr.take_prefix();
  if (!st) {
    if (group_pref && group_begin && member_index) {
      vrnlp *p = lp;
      if (!lp_resolve_fixed(lp, &p) || !p) st = VRNERR_NO_PROBLEM;
      if (!st) st = lp_prepare_query(env, p);
      if (!st && get_int(env, kDatacheck)) {
        st = api_check_finite(env, group_count, group_pref);
        if (!st)
          st = api_check_constraint_groups(env, p, group_count, member_count, group_begin, member_index, member_kind);
      } else if (!st) {
        // Without the data check the structure is still checked: the run
        // indexes by begins, kinds and members.
        st = check_groups_always(env, p, group_count, member_count, group_begin, member_index, member_kind);
      }
      if (!st) {
        print_warnings(env, fr.cuts, true);
        st = feas_run_groups(env, p, group_count, member_count, group_pref, group_begin, member_index, member_kind,
                             mode);
      }
    } else {
      st = items_body(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, false, fr.cuts);
    }
  }
  fr.give_back();
  return st;
}

// ---------------------------------------------------------------------------
// The optimizer-front bodies: the advanced-start setting, then the worker as
// the single job of a thread team (outermost call) or at once.

namespace {

struct FeasoptJob {
  int extended;  // 0 item preferences, 1 groups
  const double *rhs, *rng, *lb, *ub, *qc;
  int group_count;
  int64_t member_count;
  const double *group_pref;
  const int64_t *group_begin;
  const int *member_index;
  const char *member_kind;
};

int feasopt_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<FeasoptJob *>(job->data);
  vrnlp *lp = static_cast<vrnlp *>(job->problem);
  if (a->extended)
    return feas_feasoptext(env, lp, a->group_count, a->member_count, a->group_pref, a->group_begin, a->member_index,
                           a->member_kind);
  return feas_feasopt(env, lp, a->rhs, a->rng, a->lb, a->ub, a->qc);
}

int run_job(Environment *env, vrnlp *lp, FeasoptJob *args) {
  if (lp) lp_apply_advance_setting(env, lp);
  if (!env_is_outermost_call(env)) {
    OptimizerJob job{lp, 1, args};
    return feasopt_job(env, &job);
  }
  OptimizerJob job{lp, 1, args};
  return thr_run_on_team(env, &job, feasopt_job, thr_compute_team_size(env), thr_is_deterministic(env));
}

}  // namespace

int opt_run_feasopt(Environment *env, vrnlp *lp, const double *rhs_pref, const double *rng_pref,
                    const double *lb_pref, const double *ub_pref, const double *qc_pref) {
  FeasoptJob a{0, rhs_pref, rng_pref, lb_pref, ub_pref, qc_pref, 0, 0, nullptr, nullptr, nullptr, nullptr};
  return run_job(env, lp, &a);
}

int opt_feasoptext_body(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const double *group_pref,
                        const int64_t *group_begin, const int *member_index, const char *member_kind) {
  FeasoptJob a{1,           nullptr,      nullptr,     nullptr,     nullptr,     nullptr, group_count,
               member_count, group_pref, group_begin, member_index, member_kind};
  return run_job(env, lp, &a);
}
