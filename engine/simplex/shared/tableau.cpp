// tableau: the tableau and pivot functions (see tableau.h).
//
// Scaling: the simplex works on x' = D x with D = c_j for a structural or
// range column and 1/r_i for the slack or artificial column of row i; its
// reduced costs are d' = d / D and its tableau alpha'_pj = D_p alpha_pj / D_j.
// A dual ratio d'_j / |alpha'_pj| at the basis position of column v is the
// unscaled ratio divided by D_v; a primal step of column j is D_j times the
// unscaled one.  The factor of a slack comes from the
// row scale: the column-scale array has no entry for it.
#include "simplex/shared/tableau.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/basis_update.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/dual/ratio.h"
#include "simplex/primal/ratio.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/shared/fixed_columns.h"

namespace {

constexpr double kNone = 1e75;
constexpr int kBig = 2100000000;  // VRN_BIGINT

vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

bool logical_column(const vrnlp *lp, int j) { return j >= lp->data->ncols_ext; }

// Coefficient of a logical or artificial column in its row.
double logical_coef(const vrnlp *lp, int j) { return lp->data->slackcoef[j - lp->data->ncols_ext]; }

// External index of an internal column.
int to_external(const vrnlp *lp, int j) {
  if (j < 0 || j == kBig) return j;
  if (j < lp->data->ncols) return j;
  return -1 - spx_logical_row(lp, j);
}

// Internal column of an external index; kBig for an absent or invalid one.
int to_internal(vrnlp *lp, int x, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  if (x == kBig || x >= d->ncols || x < -d->nrows) return kBig;
  if (x >= 0) return x;
  int j = spx_row_logical_column(lp, -1 - x, wc);
  return j < 0 ? kBig : j;
}

// Ratio-test settings of the tableau functions, put back on destruction.
struct RatioSettings {
  RatioTestState *rs;
  ShiftRecord *shift;
  int flipping;
  double pivot_tol, harris_tol;
  int64_t shift_limit;
  RatioSettings(Environment *env, RatioTestState *r, ShiftRecord *sr) : rs(r), shift(sr) {
    flipping = rs->bound_flipping;
    pivot_tol = rs->pivot_tolerance;
    harris_tol = rs->harris_tolerance;
    rs->bound_flipping = 0;
    rs->pivot_tolerance = 1e-8;
    rs->harris_tolerance = env->lp_params->eprhs;
    shift_limit = sr ? sr->shift_limit : 0;
    if (sr) sr->shift_limit = 0;
  }
  ~RatioSettings() {
    rs->bound_flipping = flipping;
    rs->pivot_tolerance = pivot_tol;
    rs->harris_tolerance = harris_tol;
    if (shift) shift->shift_limit = shift_limit;
  }
};

int map_status(int st) { return st == ISTAT_PIVOT_REJECTED ? 1267 : st; }

// Map from columns to basis positions (-1 nonbasic) over the column end.
int *position_map(Environment *env, const vrnlp *lp) {
  const ProblemData *d = lp->data;
  int n = d->ncols_total;
  int *map = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(n > 0 ? n : 1)));
  if (!map) return nullptr;
  for (int j = 0; j < n; ++j) map[j] = -1;
  for (int i = 0; i < d->nrows; ++i) map[lp->solinfo->head[i]] = i;
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(d->nrows));
  return map;
}

int prepare_lp(Environment *env, vrnlp *lp) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return spx_pivot_problem_kind(lp);
}

// Primal scan of the basic values: the most infeasible basic variable (its
// internal column) or -1.
int most_infeasible_basic(Environment *env, const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double t = env->lp_params->eprhs;
  int ans = -1;
  for (int i = 0; i < d->nrows; ++i) {
    int j = si->head[i];
    double x = si->xbasic[i], l = si->work_b[i], u = si->work_c[i];
    if (j < d->ncols_ext) {
      if (x > u + t) {
        ans = j;
        t = x - u;
      }
      if (x < l - t) {
        ans = j;
        t = l - x;
      }
    } else if (j >= d->nlogical_end) {
      if (std::fabs(x) > t) {
        ans = j;
        t = std::fabs(x);
      }
    } else if (x < -t) {
      ans = j;
      t = -x;
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->nrows));
  return ans;
}

// Dual scan of the signed reduced costs: the most dual infeasible nonbasic
// column of the regular count, or -1.
int most_dual_infeasible(Environment *env, const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double t = env->lp_params->epopt;
  int ans = -1;
  for (int j = 0; j < d->nlogical_end; ++j) {
    if (j < d->ncols_ext && std::fabs(d->ub[j] - d->lb[j]) < t) continue;
    int s = si->cstat[j];
    if (s == 1) continue;
    double v = si->dj[j];
    if (s == 3) {
      if (std::fabs(v) > t) {
        ans = j;
        t = std::fabs(v);
      }
    } else if (v < -t) {
      ans = j;
      t = -v;
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->nlogical_end));
  return ans;
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

int spx_pivot_problem_kind(const vrnlp *lp) {
  if (lp_is_mip(lp)) return 1017;
  if (lp_is_qp(lp)) return 1018;
  if (lp_is_qcp(lp)) return 1031;
  return 0;
}

int spx_pivot_prepare_basis(Environment *env, vrnlp *lp) {
  int st = spx_pivot_problem_kind(lp);
  if (st) return st;
  st = lp_prepare_query(env, lp);
  if (st) return st;
  return lp_has_basis(lp) ? 0 : 1262;
}

void spx_print_index_error(Environment *env, int code, long long index) {
  const char *line = err_format_message(env, code);
  if (std::strchr(line, '%'))
    msg_printf(env, env->channel_ptr[0], line, index);
  else
    msg_printf(env, env->channel_ptr[0], "%s", line);
}

int spx_logical_row(const vrnlp *lp, int j) {
  const ProblemData *d = lp->data;
  if (j < d->ncols) return -1;
  if (j < d->ncols_ext) return d->matind[d->matbeg[j]];
  return d->slackrow[j - d->ncols_ext];
}

double spx_column_scale(const vrnlp *lp, int j) {
  if (!lp_is_scaled(lp)) return 1.0;
  const ProblemData *d = lp->data;
  if (j < d->ncols_ext) return d->colscale_applied ? d->colscale_applied[j] : 1.0;
  const double *r = d->rowscale_applied;
  return r ? 1.0 / r[spx_logical_row(lp, j)] : 1.0;
}

// ---------------------------------------------------------------- ratio routines

int spx_dual_ratios_at_positions(Environment *env, vrnlp *lp, const int *positions, int count, double *down_ratio,
                                 double *up_ratio, int *down_enter, int *up_enter, int *down_status, int *up_status) {
  WorkCounter *wc = env_counter(env);
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  RatioSettings keep(env, ds->ratio, &ds->perturbation);
  RatioTestState *rs = ds->ratio;
  const bool want_down = down_ratio || down_enter || down_status;
  const bool want_up = up_ratio || up_enter || up_status;
  for (int k = 0; k < count; ++k) {
    int p = positions[k];
    if (p < 0) {
      if (down_status) down_status[k] = 1267;
      if (up_status) up_status[k] = 1267;
      if (down_enter) down_enter[k] = kBig;
      if (up_enter) up_enter[k] = kBig;
      continue;
    }
    util_clear_work_vector(&ds->pivot_row, wc);
    ds->pivot_row.listed = 0;
    lu_btran_leaving_row_of_variant(lp->factor, &ds->leaving_row, p, wc);
    const int v = si->head[p];
    const double D = spx_column_scale(lp, v);
    const int down_dir = logical_column(lp, v) && logical_coef(lp, v) > 0 ? 'I' : 'D';
    const int up_dir = down_dir == 'I' ? 'D' : 'I';
    auto pass = [&](int dir, double *ratio, int *enter, int *status) {
      int st = spx_dual_ratio_test(env, rs, lp, dir, &ds->leaving_row, &ds->pivot_row, kNone, 0.0, nullptr);
      if (status) status[k] = map_status(st);
      if (enter) enter[k] = rs->result_index;
      if (ratio) {
        double r = rs->result_step;
        ratio[k] = r >= kNone ? kNone : r * D;
      }
    };
    if (want_down) pass(down_dir, down_ratio, down_enter, down_status);
    if (want_up) pass(up_dir, up_ratio, up_enter, up_status);
    clk_charge(wc, 5);
  }
  util_clear_work_vector(&ds->pivot_row, wc);
  ds->pivot_row.listed = 0;
  return count;
}

void spx_primal_ratios_for_columns(Environment *env, vrnlp *lp, const int *columns, int count, double *down_ratio,
                                   double *up_ratio, int *down_leave, int *up_leave, int *down_leave_status,
                                   int *up_leave_status, int *down_status, int *up_status) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  RatioSettings keep(env, ps->ratio_state, &ps->shift);
  RatioTestState *rs = ps->ratio_state;
  const bool want_down = down_ratio || down_leave || down_leave_status || down_status;
  const bool want_up = up_ratio || up_leave || up_leave_status || up_status;
  for (int k = 0; k < count; ++k) {
    int j = columns[k];
    if (j == kBig || j < 0 || j >= d->ncols_total || si->cstat[j] == 1) {
      if (down_status) down_status[k] = 1267;
      if (up_status) up_status[k] = 1267;
      if (down_leave) down_leave[k] = kBig;
      if (up_leave) up_leave[k] = kBig;
      continue;
    }
    spx_primal_reduced_cost(lp, j, &si->dj[j], si->pi, wc);
    PackedVector a;
    util_get_matrix_column(lp, j, &a);
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
    const int s = si->cstat[j];
    const bool structural = j < d->ncols_ext;
    const double l = structural ? d->lb[j] : 0.0, u = structural ? d->ub[j] : kInf;
    const double coef = structural ? 1.0 : logical_coef(lp, j);
    // Direction letters and bound distances of the two passes.
    int ddir, udir;
    double ddist, udist;
    double value = 0;
    int in_list = -1;
    if (s == 3) {
      in_list = spx_superbasic_find(&si->primal_superbasics, j);
      if (in_list >= 0) value = si->primal_superbasics.values[in_list];
    }
    if (structural) {
      ddir = 'D';
      udir = 'I';
      if (s == 2) {
        ddist = l > -kInf ? u - l : kNone;
        udist = 0;
      } else if (s == 3) {
        ddist = in_list >= 0 && l > -kInf ? value - l : kNone;
        udist = in_list >= 0 && u < kInf ? u - value : kNone;
      } else {
        ddist = 0;
        udist = u < kInf ? u - l : kNone;
      }
    } else {
      ddir = coef >= 0 ? 'I' : 'D';
      udir = ddir == 'I' ? 'D' : 'I';
      if (s == 3) {
        ddist = in_list >= 0 ? value : kNone;
        udist = kNone;
      } else if (s == 2) {
        ddist = kNone;
        udist = coef >= 0 ? 0 : kNone;
      } else {
        // At zero the slack cannot decrease: the pass whose letter is 'D'
        // has no room, whichever the row's sense.
        ddist = coef >= 0 ? kNone : 0;
        udist = coef >= 0 ? 0 : kNone;
      }
    }
    const double D = spx_column_scale(lp, j);
    auto pass = [&](int dir, double dist, double *ratio, int *leave, int *leave_status, int *status) {
      // The test measures how far the column can move, as the dual ratios
      // do, with slope 0: its checks then reject a tiny pivot or a step that
      // goes the wrong way, not a move that raises the objective (which every
      // move off a bound does at an optimal basis).  The objective change of
      // the move is the reduced cost times the step.
      int st = spx_primal_ratio_test(env, rs, lp, dir, &bh->work, j, 0.0, dist);
      rs->result_objective_change = rs->result_step < kNone ? si->dj[j] * rs->result_step : 0.0;
      if (status) status[k] = map_status(st);
      if (leave) leave[k] = rs->result_index;
      if (leave_status) leave_status[k] = rs->result_bound_status;
      if (ratio) {
        double r = rs->result_step;
        ratio[k] = r >= kNone ? kNone : r / D;
      }
    };
    if (want_down) pass(ddir, ddist, down_ratio, down_leave, down_leave_status, down_status);
    if (want_up) pass(udir, udist, up_ratio, up_leave, up_leave_status, up_status);
    clk_charge(wc, 5);
  }
}

// ---------------------------------------------------------------- VRNmdleave

int spx_mdleave(Environment *env, vrnlp *lp, const int *columns, int count, double *down_ratio, double *up_ratio) {
  if (count < 0) return 1003;
  if (count == 0) {
    msg_printf(env, warnings(env), "Variable list empty.\n");
    return 0;
  }
  if (!columns) return 1004;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const SolutionInfo *si0 = lp->solinfo;
  const bool fresh = !si0 || !(si0->method == 1 || si0->method == 2 || si0->method == 8 || si0->method == 9 ||
                               si0->method == 10) || !(lp->solnstat == 1 || lp->solnstat == 5);
  st = spx_setup_from_basis(env, lp, 0, 1);
  if (st) return st;
  int *map = position_map(env, lp);
  if (!map) st = 1001;
  const ProblemData *d = lp->data;
  for (int k = 0; k < count && !st; ++k) {
    int j = columns[k];
    if (j < 0 || j >= d->ncols) {
      spx_print_index_error(env, 1201, j);
      st = -1201;
      break;
    }
    int p = map[j];
    if (p < 0) {
      st = 1251;
      break;
    }
    spx_dual_ratios_at_positions(env, lp, &p, 1, down_ratio ? &down_ratio[k] : nullptr,
                                 up_ratio ? &up_ratio[k] : nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&map));
  if (fresh) spx_restore_saved_bounds(lp, env->lp_params->pi_dense_recompute, env_counter(env));
  return map_status(st);
}

// ---------------------------------------------------------------- VRNpratio, VRNdratio

namespace {

// The start shared by the two ratio functions: 0 with *done set when there
// is nothing to do, the internal list in *internal (caller frees).
int ratio_start(Environment *env, vrnlp *lp, int *indices, int count, bool requested, int want_primal, int want_dual,
                int **internal, bool *done) {
  *done = false;
  *internal = nullptr;
  int st = prepare_lp(env, lp);
  if (st) return st;
  if (!lp_has_factor(lp)) return 1258;
  if (count < 0) return 1003;
  if (count == 0) {
    msg_printf(env, warnings(env), "Variable list empty.\n");
    *done = true;
    return 0;
  }
  if (!indices) return 1004;
  if (!requested) {
    *done = true;
    return 0;
  }
  st = spx_setup_pivot_basis(env, lp, want_primal, want_dual);
  if (st) return st;
  int *in = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(count)));
  if (!in) {
    spx_restore_saved_bounds(lp, env->lp_params->pi_dense_recompute, env_counter(env));
    return 1001;
  }
  WorkCounter *wc = env_counter(env);
  // Own columns of the rows in one pass over the row blocks: the first
  // logical or artificial column of a row, else its range column; a row
  // without one gets an artificial column when it is listed.
  const ProblemData *d = lp->data;
  int *own = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(d->nrows > 0 ? d->nrows : 1)));
  if (!own) {
    mem_free(env->allocator, reinterpret_cast<void **>(&in));
    spx_restore_saved_bounds(lp, env->lp_params->pi_dense_recompute, wc);
    return 1001;
  }
  for (int i = 0; i < d->nrows; ++i) own[i] = -1;
  for (int j = d->ncols_total - 1; j >= d->ncols_ext; --j) own[d->slackrow[j - d->ncols_ext]] = j;
  for (int j = d->ncols_ext - 1; j >= d->ncols; --j) {
    int r = spx_logical_row(lp, j);
    if (own[r] < d->ncols_ext || d->sense[r] == 'R') own[r] = j;
  }
  clk_charge(wc, static_cast<uint64_t>(d->ncols_total - d->ncols) + static_cast<uint64_t>(d->nrows));
  for (int k = 0; k < count; ++k) {
    int x = indices[k];
    if (x == kBig || x >= d->ncols || x < -d->nrows) {
      in[k] = kBig;
    } else if (x >= 0) {
      in[k] = x;
    } else {
      int r = -1 - x;
      if (own[r] < 0) own[r] = lp_add_artificial_column(lp, r);
      in[k] = own[r] < 0 ? kBig : own[r];
    }
    if (in[k] == kBig) indices[k] = kBig;
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&own));
  *internal = in;
  return 0;
}

}  // namespace

int spx_pratio(Environment *env, vrnlp *lp, int *indices, int count, double *down_ratio, double *up_ratio,
               int *down_leave, int *up_leave, int *down_leave_status, int *up_leave_status, int *up_status,
               int *down_status) {
  int *in = nullptr;
  bool done = false;
  bool requested = down_ratio || up_ratio || down_leave || up_leave;
  int st = ratio_start(env, lp, indices, count, requested, 1, 0, &in, &done);
  if (st || done) return st;
  spx_primal_ratios_for_columns(env, lp, in, count, down_ratio, up_ratio, down_leave, up_leave, down_leave_status,
                                up_leave_status, down_status, up_status);
  const SolutionInfo *si = lp->solinfo;
  auto back = [&](int *leave, int k) {
    if (!leave || leave[k] == kBig) return;
    leave[k] = leave[k] < 0 ? to_external(lp, in[k]) : to_external(lp, si->head[leave[k]]);
  };
  for (int k = 0; k < count; ++k) {
    back(down_leave, k);
    back(up_leave, k);
  }
  lu_drop_update_vectors_of_variant(lp->factor);
  mem_free(env->allocator, reinterpret_cast<void **>(&in));
  return map_status(spx_finish_pivot_solution(env, lp));
}

int spx_dratio(Environment *env, vrnlp *lp, int *indices, int count, double *down_ratio, double *up_ratio,
               int *down_enter, int *up_enter, int *down_status, int *up_status) {
  int *in = nullptr;
  bool done = false;
  bool requested = down_ratio || up_ratio || down_enter || up_enter;
  int st = ratio_start(env, lp, indices, count, requested, 0, 1, &in, &done);
  if (st || done) return st;
  int *map = position_map(env, lp);
  if (!map) {
    mem_free(env->allocator, reinterpret_cast<void **>(&in));
    spx_restore_saved_bounds(lp, env->lp_params->pi_dense_recompute, env_counter(env));
    return 1001;
  }
  int *pos = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(count)));
  if (!pos) st = 1001;
  if (!st) {
    const int end = lp->data->ncols_total;
    for (int k = 0; k < count; ++k) pos[k] = in[k] == kBig || in[k] >= end ? -1 : map[in[k]];
    spx_dual_ratios_at_positions(env, lp, pos, count, down_ratio, up_ratio, down_enter, up_enter, down_status,
                                 up_status);
    // A pass without an entering variable answers VRN_BIGINT, the absent
    // index: -1 is the external index of row 0.
    auto back = [&](int *enter, int k) {
      if (!enter || enter[k] == kBig) return;
      enter[k] = enter[k] < 0 ? kBig : to_external(lp, enter[k]);
    };
    for (int k = 0; k < count; ++k) {
      back(down_enter, k);
      back(up_enter, k);
    }
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&pos));
  mem_free(env->allocator, reinterpret_cast<void **>(&map));
  mem_free(env->allocator, reinterpret_cast<void **>(&in));
  if (st) {
    spx_restore_saved_bounds(lp, env->lp_params->pi_dense_recompute, env_counter(env));
    return st;
  }
  return map_status(spx_finish_pivot_solution(env, lp));
}

// ---------------------------------------------------------------- VRNpivot

namespace {

int pivot_body(Environment *env, vrnlp *lp, int enter, int leave, int leave_status, bool *set_up) {
  WorkCounter *wc = env_counter(env);
  int st = prepare_lp(env, lp);
  if (st) return st;
  if (!lp_has_lp_simplex_solution(lp)) {
    lp->solnstat = 0;
    st = spx_setup_pivot_basis(env, lp, 1, 1);
    if (st) return st;
    lp->solnstat = 13;
    st = spx_finish_pivot_solution(env, lp);
    if (st) return st;
  }
  const ProblemData *d = lp->data;
  if (enter == kBig && leave == kBig) return ISTAT_PIVOT_REJECTED;
  auto valid = [&](int x) { return x == kBig || (x < d->ncols && x >= -d->nrows); };
  if (!valid(enter) || !valid(leave)) return ISTAT_PIVOT_REJECTED;
  int l = leave == kBig ? kBig : to_internal(lp, leave, wc);
  int q = enter == kBig ? kBig : to_internal(lp, enter, wc);
  if ((leave != kBig && l == kBig) || (enter != kBig && q == kBig)) return ISTAT_PIVOT_REJECTED;
  SolutionInfo *si = lp->solinfo;
  if (q != kBig && si->cstat[q] == 1) return ISTAT_PIVOT_REJECTED;
  st = spx_setup_pivot_basis(env, lp, 1, 1);
  if (st) return st;
  *set_up = true;
  si = lp->solinfo;
  si->method = 10;  // the basis update works on the problem's own bounds and costs
  BasisHeader *bh = lp->basis_header;
  lp->solnstat = 13;
  si->pfeas = si->dfeas = 0;
  if (q != kBig && q == l) {
    // A bound flip of a nonbasic column.
    bool structural = q < d->ncols_ext;
    if (!structural && leave_status != 0) return ISTAT_PIVOT_REJECTED;
    if (structural && ((leave_status == 2 && d->ub[q] >= kInf) || (leave_status == 0 && d->lb[q] <= -kInf)))
      return ISTAT_PIVOT_REJECTED;
    if (leave_status == si->cstat[q]) return 0;
    st = spx_update_basis(env, lp, -1, leave_status, q, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (st) return st;
    spx_recompute_pivot_solution(env, lp);
    return 0;
  }
  int p = -1;
  if (l != kBig) {
    for (int i = 0; i < d->nrows; ++i)
      if (si->head[i] == l) {
        p = i;
        break;
      }
    clk_charge(wc, static_cast<uint64_t>(d->nrows));
    if (p < 0) return ISTAT_PIVOT_REJECTED;
  }
  int sigma = leave_status;
  WorkVector *column = nullptr;
  double dz = 0;
  if (q != kBig && l == kBig) {
    // The leaving variable from the primal ratio test of the entering column.
    // The passes that move the column off its bound: the one with letter 'I'
    // at the lower bound, 'D' at the upper bound (for a slack of an 'L' row
    // the letter 'I' belongs to the down pass), both for a superbasic column.
    int s = si->cstat[q];
    const bool flipped = q >= d->ncols_ext && lp->data->slackcoef[q - d->ncols_ext] >= 0;
    bool down = s == 2 || s == 3, up = s == 0 || s == 3;
    if (flipped && s != 3) std::swap(down, up);
    if (!down && !up) return ISTAT_PIVOT_REJECTED;
    double dr = kNone, ur = kNone;
    int dl = kBig, ul = kBig, dls = 0, uls = 0, dst = 1267, ust = 1267;
    double ddz = 0, udz = 0;
    // Each pass on its own, so that its objective change is kept.
    if (down) {
      spx_primal_ratios_for_columns(env, lp, &q, 1, &dr, nullptr, &dl, nullptr, &dls, nullptr, &dst, nullptr);
      ddz = lp->primal_state->ratio_state->result_objective_change;
    }
    if (up) {
      spx_primal_ratios_for_columns(env, lp, &q, 1, nullptr, &ur, nullptr, &ul, nullptr, &uls, nullptr, &ust);
      udz = lp->primal_state->ratio_state->result_objective_change;
    }
    bool dok = down && dst == 0, uok = up && ust == 0;
    if (!dok && !uok) return ISTAT_PIVOT_REJECTED;
    bool take_up = uok && (!dok || ur < dr);
    p = take_up ? ul : dl;
    sigma = take_up ? uls : dls;
    dz = take_up ? udz : ddz;
    // Both passes solved the same column: the work vector and the factor's
    // entering vectors belong to it.
    column = &bh->work;
  } else if (l != kBig && q == kBig) {
    // The entering variable from the dual ratio test at the leaving position.
    double lo = si->work_b[p], hi = si->work_c[p], x = si->xbasic[p];
    bool down = false, up = false;
    if (hi < kInf && lo <= -kInf) {
      sigma = 2;
      down = true;
    } else if (hi < kInf && lo > -kInf && hi - lo < 1e-10) {
      sigma = 0;
      (lo > x ? up : down) = true;
    } else if (hi < kInf && lo > -kInf) {
      (leave_status == 0 ? up : down) = true;
    } else if (lo > -kInf) {
      sigma = 0;
      up = true;
    } else {
      sigma = 3;
      down = up = true;
    }
    double dr = kNone, ur = kNone;
    int de = -1, ue = -1, dst = 1267, ust = 1267;
    if (down) spx_dual_ratios_at_positions(env, lp, &p, 1, &dr, nullptr, &de, nullptr, &dst, nullptr);
    if (up) spx_dual_ratios_at_positions(env, lp, &p, 1, nullptr, &ur, nullptr, &ue, nullptr, &ust);
    bool dok = down && dst == 0 && de >= 0, uok = up && ust == 0 && ue >= 0;
    if (!dok && !uok) return ISTAT_PIVOT_REJECTED;
    bool take_up = uok && (!dok || ur < dr);
    q = take_up ? ue : de;
  }
  if (l != kBig && l >= d->ncols_ext) sigma = 0;
  if (p >= 0 && si->head[p] >= d->ncols_ext) sigma = 0;
  if (!column) {
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc);
    column = &bh->work;
  }
  if (p >= 0 && std::fabs(column->values[p]) < 1e-10) {
    // The entering column has no usable entry at the leaving position: the
    // basis would become singular.
    lu_drop_update_vectors_of_variant(lp->factor);
    return ISTAT_PIVOT_REJECTED;
  }
  // The basic values follow the column; costs, duals and reduced costs are
  // recomputed from the updated factor.
  st = spx_update_basis(env, lp, p, sigma, q, nullptr, &dz, column, nullptr, nullptr);
  if (st) return st;
  spx_recompute_pivot_solution(env, lp);
  return 0;
}

}  // namespace

int spx_pivot(Environment *env, vrnlp *lp, int enter, int leave, int leave_status) {
  bool set_up = false;
  int st = pivot_body(env, lp, enter, leave, leave_status, &set_up);
  if (set_up) {
    int s2 = spx_finish_pivot_solution(env, lp);
    if (s2) st = s2;
  }
  if (lp->basis_header) lp->basis_header->scan_valid = 0;
  if (st == ISTAT_PIVOT_REJECTED) return 1267;
  if (st == ISTAT_BASIS_REPAIRED) return 1256;
  return st;
}

// ---------------------------------------------------------------- VRNsetphase2 and the checks

int spx_setphase2(Environment *env, vrnlp *lp) {
  int st = prepare_lp(env, lp);
  if (st) return st;
  lp->solnstat = 0;
  st = spx_setup_pivot_basis(env, lp, 1, 1);
  if (st) return map_status(st);
  lp->solnstat = 13;
  return map_status(spx_finish_pivot_solution(env, lp));
}

int spx_find_most_infeasible(Environment *env, vrnlp *lp, int *infeasible) {
  if (!infeasible) return 1004;
  int st = prepare_lp(env, lp);
  if (st) return st;
  st = spx_setup_pivot_basis(env, lp, 1, 0);
  if (st) return map_status(st);
  int j = most_infeasible_basic(env, lp);
  *infeasible = j < 0 ? kBig : to_external(lp, j);
  return map_status(spx_finish_pivot_solution(env, lp));
}

int spx_find_most_dual_infeasible(Environment *env, vrnlp *lp, int *infeasible) {
  if (!infeasible) return 1004;
  int st = prepare_lp(env, lp);
  if (st) return st;
  st = spx_setup_pivot_basis(env, lp, 0, 1);
  if (st) return map_status(st);
  int j = most_dual_infeasible(env, lp);
  *infeasible = j < 0 ? kBig : to_external(lp, j);
  return map_status(spx_finish_pivot_solution(env, lp));
}

int spx_check_solution(Environment *env, vrnlp *lp, int *feasible) {
  if (!feasible) return 1004;
  int st = prepare_lp(env, lp);
  if (st) return st;
  st = spx_setup_pivot_basis(env, lp, 1, 1);
  if (st) return map_status(st);
  SolutionInfo *si = lp->solinfo;
  si->pfeas = most_infeasible_basic(env, lp) < 0 ? 1 : 0;
  si->dfeas = most_dual_infeasible(env, lp) < 0 ? 1 : 0;
  lp->solnstat = si->pfeas == 1 && si->dfeas == 1 ? 1 : 0;
  *feasible = lp->solnstat;
  st = spx_finish_pivot_solution(env, lp);
  si = lp->solinfo;
  return map_status(st);
}
