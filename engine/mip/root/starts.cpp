// starts: the MIP starts at the beginning of an optimization (see
// starts.h).
//
// The starts are processed on the problem itself: the search of this build
// takes no general constraints, semi-continuous or semi-integer columns, so no
// temporary presolve is needed to reach a problem the checks understand.  The
// restricted sub-MIP of a start is the heuristics' sub-MIP service on the
// problem's node LP under the start's fixings, with callback data that names
// a MIP start as the source of its solutions.
#include "mip/root/starts.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/cuts/user_cuts.h"
#include "mip/heur/submip.h"
#include "mip/node/callback_invoke.h"
#include "mip/node/feasibility.h"
#include "mip/records/incumbent.h"
#include "mip/records/node_log.h"
#include "mip/tree/node_store.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/node_lp.h"
#include "mip/node/presolved_values.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/benders_services.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kEps = 4.440892098500626e-16;   // 2^-51


MipObject *mip_of(const vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

// The value part of a start message: exponent form from 1e7 on.
void print_objective(Environment *env, double value) {
  if (std::fabs(value) >= 10000000.0) msg_printf(env, env->channel_ptr[2], "%.4e.\n", value);
  else msg_printf(env, env->channel_ptr[2], "%.4f.\n", value);
}

// Settings of the call, all put back on every exit.
struct SavedSettings {
  int32_t miqcpstrat, heuristic_bound, limit_only;
  double objulim, objllim;
};

// Owned scratch of the call.
struct Scratch {
  Environment *env;
  int *mark = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  double *x = nullptr;
  double *lb = nullptr, *ub = nullptr;
  int *work_int = nullptr;
  double *work_lb = nullptr, *work_ub = nullptr;
  explicit Scratch(Environment *e) : env(e) {}
  ~Scratch() {
    Allocator *a = env->allocator;
    mem_free(a, &mark);
    mem_free(a, &ind);
    mem_free(a, &val);
    mem_free(a, &x);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &work_int);
    mem_free(a, &work_lb);
    mem_free(a, &work_ub);
  }
};

// Completion by propagation: every column of the start is fixed at its value
// in copies of the bounds, the bounds are propagated through the rows, and the
// start becomes every column whose propagated bounds meet (value: the lower
// one), in column order.  The problem's bounds are put back in every case.
int complete_by_propagation(Environment *env, vrnlp *lp, Scratch *s, int *count) {
  ProblemData *d = lp->data;
  const int n = d->ncols;
  const size_t bytes = sizeof(double) * static_cast<size_t>(std::max(d->ncols_ext, n));
  std::memcpy(s->lb, d->lb, bytes);
  std::memcpy(s->ub, d->ub, bytes);
  for (int q = 0; q < *count; ++q) s->lb[s->ind[q]] = s->ub[s->ind[q]] = s->val[q];
  double *own_lb = d->lb, *own_ub = d->ub;
  d->lb = s->lb;
  d->ub = s->ub;
  const int st = pre_basic_presolve(env, lp, s->work_lb, s->work_ub, nullptr);
  d->lb = own_lb;
  d->ub = own_ub;
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 8u * static_cast<uint64_t>(n) + 4u * static_cast<uint64_t>(*count));
  if (st == VRNERR_NO_MEMORY) return st;
  if (st) return 0;   // the fixings conflict: the start stays as given
  int k = 0;
  for (int j = 0; j < n; ++j) {
    if (s->work_ub[j] - s->work_lb[j] > 1e-10) continue;
    s->ind[k] = j;
    s->val[k++] = s->work_lb[j];
  }
  clk_charge(counter, 3u * static_cast<uint64_t>(n));
  *count = k;
  return 0;
}

// The termination check after a CheckFeas or NoCheck start: an ending status
// of the limits (solution limit, time, abort ...) or 0.
int check_termination(Environment *env, vrnlp *lp) {
  MipObject *mip = mip_of(lp);
  if (!mip) return 0;
  const int st = mip_check_limits(env, lp, mip, nullptr, 0, 0);
  return st > 0 && mip_is_ending_status(st) ? st : 0;
}

}  // namespace

bool mip_is_ending_status(int s) {
  switch (s) {
    case 101: case 102: case 104: case 107: case 108: case 111: case 112: case 113: case 114: case 128: case 129:
    case 130: case 131: case 132: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// One start as a restricted sub-MIP

int mip_solve_mip_start(double epint, double best_checked, Environment *env, vrnlp *lp, Stopwatch *stopwatch,
                        int resolve, int count, const int *ind, const double *val, int level, int *found,
                        int *first_start, double *objective, int *work_int, double *lower, double *upper) {
  *found = 0;
  *first_start = 0;
  *objective = kNone;
  MipObject *mip = mip_of(lp);
  vrnlp *node_lp = lp->relaxation_lp;
  if (!mip || !mip->incumbent || !node_lp) return 0;
  ProblemData *d = lp->data;
  const int n = d->ncols;
  WorkCounter *counter = env_counter(env);
  const double tol = std::max(epint, kEps);
  const double feastol = env->lp_params->eprhs;
  const double cutoff = best_checked - 1e-10;
  // The node LP's bounds aside, put back on every exit.
  lp_unscale_temporarily(env, node_lp);
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  double *saved_lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *saved_ub = mem_alloc_n<double>(env, std::max(n, 1));
  char *types = mem_alloc_n<char>(env, std::max(n, 1));
  auto release = [&]() {
    mem_free(env->allocator, &saved_lb);
    mem_free(env->allocator, &saved_ub);
    mem_free(env->allocator, &types);
  };
  if (!saved_lb || !saved_ub || !types) {
    release();
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(saved_lb, node_lp->data->lb, bytes);
  std::memcpy(saved_ub, node_lp->data->ub, bytes);
  clk_charge(counter, 4u * static_cast<uint64_t>(n));
  // Column types with the continuous SOS members marked 'c'.
  std::memcpy(types, d->ctype, static_cast<size_t>(n));
  if (d->sos) mip_flag_sos_members(types, d->sos, counter);
  int discrete = 0;
  for (int j = 0; j < n; ++j) discrete += types[j] == 'B' || types[j] == 'I' || types[j] == 'c';
  int st = 0, sub_status = -1;
  double z = kNone;
  for (int relaxed = 0; relaxed < 2; ++relaxed) {
    // The search record of this pass.
    if ((st = mip_create_search_record(env, lp))) break;
    MipHolder *holder = lp->mip;
    MipSearchRecord *rec = holder->search;
    if (stopwatch) rec->clock = *stopwatch;
    rec->integrality_tolerance_2 = epint;
    // The fixings of this pass, within the node LP's bounds.
    const double *nlb = node_lp->data->lb, *nub = node_lp->data->ub;
    for (int j = 0; j < n; ++j) {
      work_int[j] = 0;
      lower[j] = nlb[j];
      upper[j] = nub[j];
    }
    int fixed = 0;
    uint64_t work = 5u * static_cast<uint64_t>(n);
    for (int q = 0; q < count; ++q) {
      const int j = ind[q];
      double v = val[q];
      ++work;
      // Indices outside the columns are ignored on both sides.
      if (j < 0 || j >= n || !(std::fabs(v) < 1e19)) continue;
      const double lb = nlb[j], ub = nub[j];
      if (v < lb - feastol || v > ub + feastol) {
        if (!relaxed) continue;
        v = v < lb ? lb : ub;
      }
      work += 10;
      const char t = types[j];
      if (t == 'B' || t == 'I') {
        const double r = std::floor(v + 1e-10);
        if (v - r < 1e-10) {
          lower[j] = upper[j] = r;
          ++fixed;
        } else if (relaxed) {
          const double r2 = std::floor(v + tol);
          if (v - r2 <= tol || v - r2 <= (std::fabs(v) + 1) * kEps) {
            lower[j] = upper[j] = v;
            ++fixed;
          }
        }
      } else if (t == 'c') {
        if (std::fabs(v) < 1e-10) {
          lower[j] = upper[j] = 0;
          ++fixed;
        } else if (relaxed && std::fabs(v) < tol) {
          lower[j] = upper[j] = v;
          ++fixed;
        }
      }
    }
    clk_charge(counter, work);
    // SolveFixed needs every discrete column fixed.
    if (level == VRN_MIPSTART_SOLVEFIXED && fixed < discrete) {
      z = kNone;
      *found = 0;
      break;
    }
    // The problem's user cuts and lazy constraints, quietly.
    if (!resolve) {
      MipParams *M = env->mip_params;
      const int32_t display = M->mipdisplay;
      M->mipdisplay = 0;
      st = cut_crush_user_rows(env, lp, lp, 1);
      M->mipdisplay = display;
      if (st) break;
    }
    // The sub-MIP's solutions reach the incumbent callback, and the lazy
    // constraint callback's source, as coming from a MIP start.
    MipCallbackData callback;
    mip_init_callback_data(&callback, mip, rec, holder, env, node_lp, lp, lp->pool_holder ? lp->pool_holder : lp,
                           types, d->sos, 0, 0);
    callback.lazy_source = VRN_CALLBACK_MIP_INCUMBENT_MIPSTART;
    int pass_found = 0, outcome = SUBMIP_ERROR;
    double pass_z = kNone;
    st = heur_solve_submip(env, mip, lp, node_lp, holder, &callback, nullptr, SUBMIP_POOL, 2100000000, lower, upper,
                           nullptr, &pass_found, &pass_z, nullptr, &sub_status, 0, 1, 0, 0, &outcome);
    mip_release_callback_data(env, &callback);
    *found = pass_found;
    if (st) {
      z = pass_found ? pass_z : kNone;
      break;
    }
    switch (outcome) {
      case SUBMIP_IMPROVED: z = pass_z; break;
      case SUBMIP_OPTIMAL:
        z = pass_z;
        if (z < cutoff && env->mip_params->solnpoolintensity < 2 && !pass_found) {
          z = best_checked;
          sub_status = MIPST_INFEASIBLE;
        }
        break;
      default: z = kNone;
    }
    const int lp_status = node_lp->solnstat;
    const bool lp_optimal = lp_status == VRN_STAT_OPTIMAL || lp_status == VRN_STAT_OPTIMAL_INFEAS;
    const bool sub_optimal = sub_status == MIPST_OPTIMAL || sub_status == MIPST_OPTIMAL_INFEAS;
    if (pass_found && sub_optimal && lp_optimal) *first_start = 1;
    if (sub_optimal || lp_optimal) break;
  }
  *objective = z;
  // The node LP's bounds back.
  const int restored = mip_load_node_bounds(env, node_lp, 0, saved_lb, saved_ub, nullptr);
  clk_charge(counter, 4u * static_cast<uint64_t>(n));
  release();
  return st ? st : restored;
}

// ---------------------------------------------------------------------------
// Processing

int mip_process_mip_starts(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int resolve, int *first_start,
                           int warn, double epint) {
  MipStartStore *store = mip_start_store(lp);
  const int k = mip_start_store_count(store);
  if (!store || k == 0 || !lp->mip) return 0;
  if (resolve && !store->starts_only) {
    bool all_rebuilt = true;
    for (int i = 0; i < k && all_rebuilt; ++i) all_rebuilt = store->effort[i] == -1;
    if (all_rebuilt) return 0;
  }
  MipObject *mip = mip_of(lp);
  if (!mip || !mip->incumbent) return 0;
  MipParams *M = env->mip_params;
  LpParams *P = env->lp_params;
  const SavedSettings saved{M->miqcpstrat, M->pool_heuristic_bound, M->pool_limit_only, P->objulim, P->objllim};
  M->miqcpstrat = 1;
  M->pool_heuristic_bound = 1;
  M->pool_limit_only = 3;
  ProblemData *d = lp->data;
  const int n = d->ncols;
  const int all = std::max(std::max(d->ncols_ext, n), 1);
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  const int display = M->mipdisplay;
  const bool master = mip_is_benders_master(lp) != 0;
  WorkCounter *counter = env_counter(env);
  IncumbentHolder *h = mip->incumbent;
  int st = 0;
  Scratch s(env);
  s.mark = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(k), sizeof(int)));
  s.ind = mem_alloc_n<int>(env, std::max(n, 1));
  s.val = mem_alloc_n<double>(env, std::max(n, 1));
  s.x = mem_alloc_n<double>(env, std::max(n, 1));
  s.lb = mem_alloc_n<double>(env, all);
  s.ub = mem_alloc_n<double>(env, all);
  s.work_int = mem_alloc_n<int>(env, std::max(n, 1));
  s.work_lb = mem_alloc_n<double>(env, all);
  s.work_ub = mem_alloc_n<double>(env, all);
  if (!s.mark || !s.ind || !s.val || !s.x || !s.lb || !s.ub || !s.work_int || !s.work_lb || !s.work_ub)
    st = VRNERR_NO_MEMORY;
  mip_incumbent_set_heuristic_pool_mode(h, 1);
  mip_incumbent_set_limit_only_mode(h, 3);
  mip->start_vector_flag = 0;
  // Delayed starts: lazy constraints the starts cannot see yet.
  int delayed = 0;
  const bool lazy = cut_num_lazy_constraints(lp) > 0;
  if (!st && M->delay_lazy_starts != 0 && (lazy || master || M->callbacks.lazy != nullptr)) {
    for (int i = 0; i < k; ++i)
      if (store->effort[i] != VRN_MIPSTART_NOCHECK) {
        s.mark[i] = 1;
        ++delayed;
      }
    if (display > 2)
      msg_printf(env, env->channel_ptr[2], "Processing of %d MIP starts delayed due to lazy constraint callback.\n",
                 delayed);
  }
  if (!st && !master && display > 2 && delayed < k)
    msg_printf(env, env->channel_ptr[2], "Processing %d MIP starts.\n", k - delayed);
  double best_checked = kNone, best_sub = kNone, best_defined = kNone;
  int best_index = -1, processed = 0, defined = 0, retained = 0, rebuilt_defined = 0, ending = 0;
  bool lazy_warned = false, sub_mip_ready = false;
  char name[32];
  for (int i = 0; i < k && !st && !ending; ++i) {
    clk_charge(counter, 4);
    const int stored = store->effort[i];
    if ((resolve && stored == -1) || (s.mark[i] && delayed)) continue;
    ++processed;
    int level = stored;
    if (level <= 0) level = i == 0 ? VRN_MIPSTART_REPAIR : VRN_MIPSTART_CHECKFEAS;
    if (lazy && level == VRN_MIPSTART_CHECKFEAS) {
      level = VRN_MIPSTART_SOLVEFIXED;
      if (!lazy_warned && !master)
        msg_printf(env, env->channel_ptr[1],
                   "Warning: Effort level 'CheckFeas' is incompatible with lazy constraints.\n"
                   "         Effort level increased to 'SolveFixed'.\n");
      lazy_warned = true;
    }
    int count = store->entry_count[i];
    std::memcpy(s.ind, store->indices[i], sizeof(int) * static_cast<size_t>(count));
    std::memcpy(s.val, store->values[i], sizeof(double) * static_cast<size_t>(count));
    clk_charge(counter, 3u * static_cast<uint64_t>(count));
    if (count != n && (st = complete_by_propagation(env, lp, &s, &count))) break;
    double objective = kNone;
    int accepted = 0, first = 0, result = 0;
    if (level == VRN_MIPSTART_CHECKFEAS || level == VRN_MIPSTART_NOCHECK) {
      mip_incumbent_set_heuristic_pool_mode(h, 1);
      mip_incumbent_set_limit_only_mode(h, 3);
      // The start must give a value below 1e19 to every column.
      int covered = 0;
      if (count >= n) {
        for (int j = 0; j < n; ++j) s.x[j] = 1e75;
        for (int q = 0; q < count; ++q)
          if (std::fabs(s.val[q]) < 1e19 && s.x[s.ind[q]] == 1e75) {
            s.x[s.ind[q]] = s.val[q];
            ++covered;
          }
      }
      if (covered == n) {
        int feasible = 1;
        if (level == VRN_MIPSTART_CHECKFEAS)
          st = brn_check_solution_feasible(env, lp, d->ctype, d->sos,
                                           static_cast<const IndicatorSet *>(d->indicators), d->gconstrs, s.x,
                                           &feasible);
        // A start whose integer columns carry noise is taken as its
        // rounding, or, where the noise alone held a row, as that rounding
        // with its continuous columns solved again; neither holding, it is
        // no solution (its value would beat every point it stands for).
        if (!st && feasible) {
          int changed = 0;
          st = post_settle_point_mip(env, lp, s.x, &feasible, nullptr, &changed);
        }
        // The quadratic constraints too: the row check reads none of them.
        if (!st && feasible && level == VRN_MIPSTART_CHECKFEAS && lp_is_qcp(lp))
          feasible = qc_point_satisfies_cones(env, lp, s.x);
        if (!st && feasible) {
          objective = sense * pre_compute_objective_value(lp, s.x, counter);
          int user_accepted = 1;
          st = brn_call_candidate_incumbent_callback(env, lp, VRN_CALLBACK_MIP_INCUMBENT_MIPSTART, s.x, objective,
                                                     &user_accepted);
          if (!st && user_accepted)
            st = mip_offer_incumbent(h, env, lp, lp, mip->working_pool, 0, objective, 0, 0, 0, -1, 0, s.x, 0, 0,
                                     nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
          // A start taken before the search prints its log gets its file at once.
          if (!st && accepted && mip->node_log && mip->node_log->id == 0)
            st = mip_log_write_incumbent_file(env, mip->node_log, lp, s.x, n);
        }
      }
      first = accepted;
    } else {
      // The node LP and the search structures the restricted sub-MIPs share.
      if (!sub_mip_ready) {
        sub_mip_ready = true;
        st = mip_setup_search_structures(env, lp, mip);
        if (!st) st = mip_create_search_record(env, lp);
        if (!st) st = mip_create_node_lp(env, lp);
        if (st) break;
      }
      st = mip_solve_mip_start(epint, best_checked, env, lp, stopwatch, resolve, count, s.ind, s.val, level,
                               &accepted, &first, &objective, s.work_int, s.work_lb, s.work_ub);
      if (st && mip_is_ending_status(st)) {
        result = st;
        st = 0;
      }
    }
    if (st) break;
    // A start that gave a solution may end the optimization (a solution
    // limit reached, time, abort): the limits are checked after every start
    // that defined one, whatever its level.
    if (!result && objective < kNone) result = check_termination(env, lp);
    if (result) ending = result;
    const bool checked = level == VRN_MIPSTART_CHECKFEAS || level == VRN_MIPSTART_NOCHECK;
    if (checked) best_checked = std::min(best_checked, objective);
    else best_sub = std::min(best_sub, objective);
    if (objective < kNone) {
      if (!master && display > 2) {
        msg_printf(env, env->channel_ptr[2], "MIP start '%s' defined solution with objective ",
                   mip_start_name(lp, i, name));
        print_objective(env, sense * objective);
      }
      if (best_index < 0 || objective < best_defined) {
        best_defined = objective;
        best_index = i;
      }
      ++defined;
      s.mark[i] = 0;
      if (stored == -1) ++rebuilt_defined;
    } else {
      if (!master && display > 2)
        msg_printf(env, env->channel_ptr[2], "MIP start '%s' defined no solution.\n", mip_start_name(lp, i, name));
      if (level == VRN_MIPSTART_REPAIR) {
        s.mark[i] = 1;
        ++retained;
      }
    }
    if (i == 0 && first_start) *first_start = first;
  }
  // The summary.
  if (!st && !master && display >= 1) {
    if (defined == 0) {
      if (processed > 0 && warn)
        msg_printf(env, env->channel_ptr[1], "Warning:  No solution found from %d MIP starts.\n", k);
    } else {
      msg_printf(env, env->channel_ptr[2], "%d of %d MIP starts provided solutions.\n", defined, k);
      msg_printf(env, env->channel_ptr[2], "MIP start '%s' defined initial solution with objective ",
                 mip_start_name(lp, best_index, name));
      print_objective(env, sense * best_defined);
    }
    if (retained == 1)
      msg_printf(env, env->channel_ptr[2], "Retaining values of one MIP start for possible repair.\n");
    else if (retained > 1)
      msg_printf(env, env->channel_ptr[2], "Retaining values of %d MIP starts for possible repair.\n", retained);
  }
  // The retained values: a dense vector per marked start.
  if (!st) {
    mip_free_retained_starts(env, lp);
    const int total = retained + delayed;
    if (total > 0) {
      mip->start_vectors = static_cast<double **>(mem_calloc(env->allocator, static_cast<size_t>(total),
                                                            sizeof(double *)));
      if (!mip->start_vectors) st = VRNERR_NO_MEMORY;
      int kept = 0;
      for (int i = 0; i < k && !st && kept < total; ++i) {
        if (!s.mark[i]) continue;
        double *v = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)),
                                                     sizeof(double)));
        if (!v) break;
        for (int q = 0; q < store->entry_count[i]; ++q) v[store->indices[i][q]] = store->values[i][q];
        mip->start_vectors[kept++] = v;
      }
      mip->start_vector_count = kept;
      if (kept == 0) mem_free(env->allocator, &mip->start_vectors);
      if (delayed) mip->start_vector_flag = 1;
    }
  }
  // Rebuilt starts that defined a solution were pool members already.
  if (!st && mip->working_pool && M->solnpoolintensity == 1 && !mip_pool_filters_phase2_started(lp))
    mip->working_pool->inherited_count = std::max(0, mip->working_pool->inherited_count - rebuilt_defined);
  int status = st ? st : ending;
  if (!st && mip_incumbent_exists(h, nullptr)) {
    if (status == 114) status = 113;
    else if (status == 108) status = 107;
    else if (status == 132) status = 131;
  }
  // The sub-MIPs' node LP and search record go with the call.
  if (sub_mip_ready) {
    lp_free_relaxation(env, lp);
    if (lp->mip) mip_free_search_record(env, &lp->mip->search, d->ncols_ext);
  }
  // Settings back.
  M->miqcpstrat = saved.miqcpstrat;
  M->pool_heuristic_bound = saved.heuristic_bound;
  M->pool_limit_only = saved.limit_only;
  P->objulim = saved.objulim;
  P->objllim = saved.objllim;
  mip_incumbent_set_heuristic_pool_mode(h, saved.heuristic_bound);
  mip_incumbent_set_limit_only_mode(h, saved.limit_only);
  if (status == 0 && store->starts_only) status = defined == 0 ? MIPST_INFEASIBLE : MIPST_SOL_LIM;
  return status;
}

// ---------------------------------------------------------------------------
// Retained values

void mip_free_retained_starts(Environment *env, vrnlp *lp) {
  MipObject *mip = mip_of(lp);
  if (!mip) return;
  for (int k = 0; k < mip->start_vector_count; ++k) mem_free(env->allocator, &mip->start_vectors[k]);
  clk_charge(env_counter(env), static_cast<uint64_t>(mip->start_vector_count));
  mem_free(env->allocator, &mip->start_vectors);
  mip->start_vector_count = mip->start_vector_flag = 0;
}

int mip_crush_retained_starts(Environment *env, vrnlp *lp, vrnlp *presolved) {
  MipObject *from = mip_of(lp), *to = mip_of(presolved);
  if (!from || !to) return 0;
  mip_free_retained_starts(env, presolved);
  if (from->start_vector_count == 0) return 0;
  to->start_vectors = static_cast<double **>(mem_calloc(env->allocator, static_cast<size_t>(from->start_vector_count),
                                                       sizeof(double *)));
  if (!to->start_vectors) return VRNERR_NO_MEMORY;
  const int m = std::max(presolved->data->ncols, 1);
  int kept = 0;
  for (int k = 0; k < from->start_vector_count; ++k) {
    double *v = mem_alloc_n<double>(env, m);
    if (!v) return VRNERR_NO_MEMORY;
    if (post_crush_x(env, lp, from->start_vectors[k], v) == 0) to->start_vectors[kept++] = v;
    else mem_free(env->allocator, &v);
  }
  to->start_vector_count = kept;
  to->start_vector_flag = from->start_vector_flag;
  if (kept == 0) mem_free(env->allocator, &to->start_vectors);
  return 0;
}

// ---------------------------------------------------------------------------
// Starts rebuilt from the solutions

int mip_starts_from_solutions(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return VRNERR_NULL_POINTER;
  mip_free_mip_starts(env, &lp->mip->starts);
  const vrnlp *holder = lp->pool_holder ? lp->pool_holder : lp;
  const SolutionPool *pool = holder->solution_pool;
  MipObject *mip = mip_of(lp);
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  const bool incumbent = h && mip_incumbent_exists(h, nullptr) && mip_incumbent_has_values(h);
  const int pool_count = pool && pool->model_change_level == 0 ? pool->count : 0;
  const int n = lp->data->ncols;
  if (!incumbent && pool_count == 0) return 0;
  const int k = pool_count > 0 ? pool_count : 1;
  Allocator *a = env->allocator;
  auto *effort = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(k), sizeof(int32_t)));
  auto *indices = static_cast<int32_t **>(mem_calloc(a, static_cast<size_t>(k), sizeof(int32_t *)));
  auto *values = static_cast<double **>(mem_calloc(a, static_cast<size_t>(k), sizeof(double *)));
  auto *counts = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(k), sizeof(int32_t)));
  int st = effort && indices && values && counts ? 0 : VRNERR_NO_MEMORY;
  for (int i = 0; i < k && !st; ++i) {
    effort[i] = -1;
    indices[i] = mem_alloc_n<int32_t>(env, std::max(n, 1));
    values[i] = mem_alloc_n<double>(env, std::max(n, 1));
    if (!indices[i] || !values[i]) st = VRNERR_NO_MEMORY;
    for (int j = 0; !st && j < n; ++j) indices[i][j] = j;
    counts[i] = n;
  }
  clk_charge(env_counter(env), (7u + static_cast<uint64_t>(n)) * static_cast<uint64_t>(k));
  // Start 0 is the incumbent; the pool's solutions follow, slot j into start
  // j (the incumbent stands in front of the pool after a solve).
  if (!st && incumbent) st = mip_read_incumbent_x(env, h, values[0]);
  if (!st && pool_count > 0) {
    for (int j = incumbent ? 1 : 0; j < pool_count; ++j)
      std::memcpy(values[j], pool->slots[j], sizeof(double) * static_cast<size_t>(n));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n) * static_cast<uint64_t>(pool_count));
  }
  MipStartStore *store = nullptr;
  if (!st) st = mip_build_mip_start_store(env, n, k, effort, indices, values, counts, &store);
  if (!st) {
    NameSet *names = util_create_name_set(a, k, 17 * static_cast<int64_t>(k), 'm', 1, &st);
    if (names && (st = util_add_names(a, names, k, nullptr))) util_free_name_set(a, &names);
    if (names) mip_set_mip_start_names(env, store, names);
    if (st) mip_free_mip_starts(env, &store);
    if (!st) lp->mip->starts = store;
    if (!st && env->lp_params->presolve_retry_mode == 2 && incumbent)
      st = lp_store_start(env, lp, nullptr, nullptr, store->values[0], nullptr, nullptr, nullptr, 2);
    return st;
  }
  for (int i = 0; i < k; ++i) {
    if (indices) mem_free(a, &indices[i]);
    if (values) mem_free(a, &values[i]);
  }
  mem_free(a, &effort);
  mem_free(a, &indices);
  mem_free(a, &values);
  mem_free(a, &counts);
  return st;
}
