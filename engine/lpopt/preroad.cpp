// preroad: the presolve road of the LP solve driver.
//
// Presolve runs when VRN_PARAM_PREIND is on and no start on the problem asks
// for the direct road; the reduced problem is solved by the simplex of the
// method; its basis is mapped back as the problem's start, from which the
// driver's final simplex run on the problem itself finishes, normally in few
// iterations.  Presolve
// outcomes (infeasible, unbounded, aborted, limits) become solution statuses.
//
// A presolve record that setup marked as keepable (primal-only or dual-only
// reductions on a pure LP) survives the call: a later call with the same
// presolve parameters solves the kept presolved problem again from its own
// basis instead of presolving afresh.  Any model change drops the record
// (through the problem's change reports), and so does a change of the
// presolve parameters.
#include "lpopt/preroad.h"

#include "files/files.h"
#include "lpopt/lpdriver.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "virnolib.h"

namespace {

thread_local long long t_last_reduced_iterations = -1;
thread_local int t_last_reused = 0;
thread_local int t_last_accepted = 0;
thread_local int t_last_benders_presolved = 0;

// The method key that matches a record built for any method.
constexpr int kAnyMethod = 2100000000;
// The method code of the Benders road.
constexpr int kAlgBendersMethod = 13;
constexpr int kDualMethod = 2;

// True when the problem holds a start of the kind the method starts from.
bool has_start(const vrnlp *lp, int method) {
  if (lp_has_basis(lp)) return true;
  return method == 1 ? lp_has_primal_start(lp) : method == 2 ? lp_has_dual_start(lp) : false;
}

// Whether the problem's arrays are held compressed during the reduced solve:
// hidden parameter 1066 at 1, or at 0 with memory emphasis on; never for the
// node problems of a mixed-integer search.
bool compression_wanted(const Environment *env, const vrnlp *lp) {
  const LpParams *P = env->lp_params;
  if (lp->probtype == LP_PROB_NODELP || lp->probtype == LP_PROB_NODEQP || lp->probtype == LP_PROB_NODEQCP)
    return false;
  return P->presolve_compression == 1 || (P->presolve_compression == 0 && P->memoryemphasis != 0);
}

// The presolved run of the simplex's feasibility-first start: the problem
// (its objective already zero) is presolved, the presolved problem is run by
// the primal simplex, and its basis is postsolved into the problem's start.
// Presolve outcomes that end a solve (infeasible, unbounded, aborted, limits)
// only mean that no start is produced here; the driver's own run settles them.
int feasibility_start_presolved_run(Environment *env, vrnlp *lp, int *rule, int *abort_flag, int64_t *phase1,
                                    double *markowitz, int *produced) {
  LpParams *P = env->lp_params;
  lp_unscale_temporarily(env, lp);
  int st = 0;
  if (!lp->presolve) st = pre_run_presolve(env, lp, 1, opt_solve_lp);
  PresolveRecord *rec = lp->presolve;
  if (!st && rec && rec->reduced) {
    vrnlp *red = rec->reduced;
    st = lp_prepare_query(env, red);
    if (!st) {
      MatrixCompression comp;
      pre_reset_matrix_compression(&comp);
      if (compression_wanted(env, lp)) pre_compress_matrix(env, lp, &comp);
      Stopwatch sw;
      clk_init_stopwatch(&sw);
      int retry = 0;
      st = spx_primal_simplex(env, red, 0, 0, 0, &sw, P->ppriind, markowitz, *abort_flag, &retry, 0, nullptr);
      int es = pre_expand_matrix(env, lp, &comp);
      if (es) es = pre_expand_matrix(env, lp, &comp);
      if (es) {
        pre_abandon_matrix_compression(env, lp, &comp);
        return es;
      }
      if (st == 1001) st = 0;
      if (!st) {
        if (red->solnstat == 13) *abort_flag = 1;  // stopped by the user
        if (const PrimalState *ps = red->primal_state) *rule = ps->devex_pricing ? 1 : ps->pricing_rule;
        if (red->solinfo) *phase1 = red->solinfo->phase1_cnt;
        if (!lp_status_not_final(red)) lp_invalidate(env, red, LPCHG_SOLVE_UNFINISHED, env_counter(env));
        // The basis mapping of postsolve (mode 0; its final pass over fixed
        // columns runs only under memory emphasis).
        if (lp_has_lp_simplex_status(red))
          st = post_unpresolve(env, lp, 0);
        else
          lp_free_solution_info(env, lp);
        *produced = 1;
      }
    }
  } else if (!st && rec) {
    // Presolve removed the whole problem: its basis follows from the record.
    st = post_unpresolve(env, lp, 0);
    *produced = 1;
  }
  pre_discard_presolve(env, lp);
  switch (st) {
    case 1101: case 1106: case 1117: case 1118: case 1123: case 1124:
      return 0;
    default:
      return st;
  }
}

[[maybe_unused]] const bool kFeasibilityStartInstalled = [] {
  spx_feasibility_start_services.presolved_run = feasibility_start_presolved_run;
  return true;
}();

}  // namespace

long long opt_presolve_road_last_reduced_iterations() { return t_last_reduced_iterations; }

int opt_map_back_presolved_optimum(Environment *env, vrnlp *lp) {
  const PresolveRecord *rec = lp->presolve;
  if (!rec) return -1;
  if (rec->reduced && (rec->reduced->solnstat != VRN_STAT_OPTIMAL || rec->dual_formed == 1)) return -1;
  return post_unpresolve(env, lp, 0) ? -1 : 0;
}

int opt_presolve_road(Environment *env, vrnlp *lp, int method, Stopwatch *sw, double *markowitz, int *retry,
                      PresolveRoadResult *out) {
  *out = PresolveRoadResult{};
  t_last_reduced_iterations = -1;
  t_last_reused = 0;
  t_last_accepted = 0;
  LpParams *P = env->lp_params;
  // A stored presolve: with the advanced start off it goes with the start;
  // otherwise it stays only while presolve is on and the parameters it was
  // built under still hold (for any method when a start is kept, since the
  // start, not the method, then decides where the solve begins).
  if (P->advind == 0) {
    lp_free_presolve_and_start(env, lp);
  } else if (lp->presolve) {
    const vrnlp *red = lp->presolve->reduced;
    const int key = lp_has_start_record(lp) || (red && lp_has_start_record(red)) ? kAnyMethod : method;
    if (!P->preind || !lp_presolve_matches_params(env, lp, key)) pre_discard_presolve(env, lp);
  }
  bool allowed = true;
  if (lp->presolve) {
    // A start on the problem that the presolved problem does not share asks
    // for the direct road from that start.
    const bool start_wanted = P->advind == 1 || (P->advind == 2 && P->predual == 1);
    const vrnlp *red = lp->presolve->reduced;
    if (start_wanted && !(red && has_start(red, method)) && has_start(lp, method)) {
      pre_discard_presolve(env, lp);
      allowed = false;
    }
  } else {
    if (P->advind == 2 && P->predual == 1) allowed = false;
    if (P->advind == 1 && has_start(lp, method)) allowed = false;
  }
  if (!P->preind || !allowed || (method != 1 && method != 2)) return 0;

  lp_invalidate(env, lp, method == 1 ? LPCHG_PRIMAL_RUN : LPCHG_DUAL_RUN, env_counter(env));
  lp_unscale_temporarily(env, lp);
  if (!lp->presolve) {
    // A start to carry over keeps presolve from forming the dual problem.
    const bool carry = P->advind == 2 && has_start(lp, method);
    const int predual = P->predual;
    if (carry) P->predual = -1;
    int st = pre_run_presolve(env, lp, method, opt_solve_lp);
    P->predual = predual;
    if (st == 1001) {
      if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "Insufficient memory for presolve.\n");
      return 0;
    }
    if (st) {
      out->handled = 1;
      return pre_status_from_presolve_error(env, lp, st);
    }
  } else {
    t_last_reused = 1;
  }
  PresolveRecord *rec = lp->presolve;
  if (!rec) return 0;
  // The start of the problem, carried into the presolved problem as values;
  // when that fails the problem is solved directly from its own start.
  if (P->advind == 2 && rec->reduced && rec->dual_formed <= 0 && has_start(lp, method) &&
      !has_start(rec->reduced, method) && pre_crush_start(env, lp, method)) {
    pre_discard_presolve(env, lp);
    return 0;
  }
  rec = lp->presolve;
  if (!rec) return 0;
  t_last_reduced_iterations = 0;
  vrnlp *red = rec->reduced;
  if (red) {
    int rs = lp_prepare_query(env, red);
    if (rs) {
      pre_discard_presolve(env, lp);
      return rs;
    }
    // The reduced problem is solved with the requested method; the final run
    // on the problem itself is the driver's.  Meanwhile the problem's own
    // arrays may be held compressed.  A formed dual is solved with the other
    // method: the dual simplex on the dual is the primal simplex on the primal.
    // A restart basis file, when asked for, gives the presolved problem its
    // start.
    if (P->load_restart_basis && io_load_restart_basis(env, red, method) == 0) P->advind = 1;
    MatrixCompression comp;
    pre_reset_matrix_compression(&comp);
    if (compression_wanted(env, lp)) pre_compress_matrix(env, lp, &comp);
    const bool dual_formed = rec->dual_formed == 1;
    const int red_method = (method == 2) != dual_formed ? 2 : 1;
    rs = opt_run_simplex(env, red, red_method, 0, 0, 0, sw, red_method == 2 ? P->dpriind : P->ppriind, markowitz, 0,
                         retry, 0);
    int es = pre_expand_matrix(env, lp, &comp);
    // A failure for lack of memory may pass on a second try; otherwise the
    // problem is lost and only its freeing remains possible.
    if (es) es = pre_expand_matrix(env, lp, &comp);
    if (es) {
      pre_abandon_matrix_compression(env, lp, &comp);
      out->handled = 1;
      return es;
    }
    if (rs == 1001) rs = 0;
    if (rs) {
      pre_discard_presolve(env, lp);
      return rs;
    }
    // The final run starts in the precision the reduced solve ended in.
    out->extended = red->factor ? red->factor->extended : 0;
    out->stop_after_setup = red->solnstat == 13;
    if (red->solinfo) {
      if (P->factor_stop_poll == 0) P->factor_stop_poll = -1;
      out->it = red->solinfo->itcnt;
      t_last_reduced_iterations = out->it;
      out->ph1 = red->solinfo->phase1_cnt;
      out->third = red->solinfo->degenerate_cnt;
      out->sift_it = red->solinfo->sift_itcnt;
      out->sift_ph1 = red->solinfo->sift_phase1_cnt;
    }
    if (!lp_has_lp_simplex_status(red) || (dual_formed && red->solnstat != VRN_STAT_OPTIMAL)) {
      // Nothing to map back (or a formed dual without optimum, whose meaning
      // for the problem the final run settles): the problem is solved directly.
      pre_discard_presolve(env, lp);
      lp_free_solution_info(env, lp);
      return 0;
    }
  }
  // Under memory emphasis an optimum that holds on the problem itself ends
  // the call without a final run.
  if (spx_accept_postsolved_optimum(env, lp, method, opt_map_back_presolved_optimum) == 0) {
    if (lp->solinfo) {
      lp->solinfo->itcnt = out->it;
      lp->solinfo->phase1_cnt = out->ph1;
      lp->solinfo->degenerate_cnt = out->third;
      lp->solinfo->sift_itcnt = out->sift_it;
      lp->solinfo->sift_phase1_cnt = out->sift_ph1;
    }
    out->handled = 1;
    t_last_accepted = 1;
    return 0;
  }
  if (post_unpresolve(env, lp, 0) == 0) out->postsolved = 1;
  else pre_discard_presolve(env, lp);
  // The record stays for a later call when it is kept, or when the presolved
  // problem can be restarted (its solve did not finish).
  if (lp->presolve && lp->presolve->keep_state == 0 && !lp_has_restart_data(lp->presolve->reduced))
    pre_discard_presolve(env, lp);
  // A kept presolved problem that finished keeps its solution and basis (the
  // next call restarts from them) but not its factor and working states.
  if (lp->presolve && lp->presolve->reduced && !lp_status_not_final(lp->presolve->reduced))
    lp_invalidate(env, lp->presolve->reduced, LPCHG_SOLVE_UNFINISHED, env_counter(env));
  if (out->postsolved) {
    P->advind = 1;
    P->perind = 0;
  }
  return 0;
}

void opt_presolve_road_finish(Environment *env, vrnlp *lp) {
  if (lp_is_valid(lp) && lp->presolve && !lp_has_restart_data(lp)) pre_discard_presolve(env, lp);
}

int opt_presolve_road_last_reused() { return t_last_reused; }

int opt_presolve_road_last_accepted() { return t_last_accepted; }

namespace {

// Whether a presolved problem can be decomposed as it stands: the Benders
// build takes rows of one side only.
bool benders_rows_usable(const vrnlp *red) {
  const ProblemData *d = red->data;
  if (d->ncols_ext > d->ncols) return false;
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'R') return false;
  return true;
}

// The statuses of a decomposition that cannot be made from the problem.
bool decomposition_failed(int status) { return status >= 2000 && status <= 2004; }

bool has_subproblems(Environment *env, const vrnlp *lp) {
  return !opt_benders_services.has_subproblems || opt_benders_services.has_subproblems(env, lp);
}

}  // namespace

int opt_benders_presolve_road(Environment *env, vrnlp *lp, Stopwatch *caller) {
  t_last_benders_presolved = 0;
  LpParams *P = env->lp_params;
  if (!opt_benders_services.solve_lp) return 1811;
  const auto ready = [](const vrnlp *p) {
    return opt_benders_services.decomposition_ready && opt_benders_services.decomposition_ready(p);
  };
  // A stored presolve goes with the advanced start off, and when presolve is
  // off or its parameters changed.
  if (P->advind == 0) {
    lp_free_presolve_and_start(env, lp);
  } else if (lp->presolve && (!P->preind || !lp_presolve_matches_params(env, lp, kAlgBendersMethod))) {
    pre_discard_presolve(env, lp);
  }
  // A problem whose own decomposition is built (a later call with its cuts)
  // is presolved only when a kept presolved problem is decomposed too; the
  // formed dual has no partition.
  bool allowed = true;
  if (ready(lp)) {
    const PresolveRecord *rec = lp->presolve;
    if (!rec || rec->dual_formed == 1 || !rec->reduced || !ready(rec->reduced)) {
      pre_discard_presolve(env, lp);
      allowed = false;
    }
  }
  if (P->predual == 1) {
    pre_discard_presolve(env, lp);
    allowed = false;
  }
  if (P->simdisplay == 0) P->presolve_outcome_messages = 0;
  lp_invalidate(env, lp, LPCHG_BENDERS_RUN, env_counter(env));
  lp_unscale_temporarily(env, lp);
  if (P->preind && allowed) {
    if (!lp->presolve) {
      // The decomposition solves the primal: presolve forms no dual.
      const int predual = P->predual;
      P->predual = -1;
      int st = pre_run_presolve(env, lp, kAlgBendersMethod, opt_solve_lp);
      P->predual = predual;
      if (st == 1001) {
        if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "Insufficient memory for presolve.\n");
      } else if (st == 1101) {
        // Infeasible or unbounded: the decomposition of the problem itself
        // tells which (its cut loop proves one or the other).
        pre_discard_presolve(env, lp);
      } else if (st) {
        return pre_status_from_presolve_error(env, lp, st);
      }
    }
    PresolveRecord *rec = lp->presolve;
    vrnlp *red = rec ? rec->reduced : nullptr;
    // A presolved problem that lost its partition (the formed dual) or took
    // ranged rows cannot be decomposed: the problem itself is.
    if (red && (!red->benders || rec->dual_formed == 1 || !benders_rows_usable(red))) red = nullptr;
    if (red) {
      int st = lp_prepare_query(env, red);
      if (!st && !has_subproblems(env, red) && has_subproblems(env, lp)) {
        // Presolve left no subproblem to decompose (their columns removed, or
        // too few rows or columns kept): the decomposition would be the
        // master alone, that is the whole presolved model.  The model is
        // solved whole, by the dual simplex; the refusal (its warning and
        // 2002) stays for a partition that decomposes nothing of the problem
        // itself.
        pre_discard_presolve(env, lp);
        return opt_solve_lp(env, lp, kDualMethod, caller);
      }
      if (!st) st = opt_benders_services.solve_lp(env, red, caller);
      if (st == 1001 || decomposition_failed(st)) {
        // Out of memory, or a presolved problem left without a usable split
        // (every subproblem column removed, an empty master): the problem
        // itself is decomposed.
        red = nullptr;
      } else if (st) {
        pre_discard_presolve(env, lp);
        return st;
      }
    }
    if (red && red->solinfo) {
      // The values of the presolved solution become the problem's solution.
      int st = lp_init_solution_info(env, lp, kAlgBendersMethod);
      if (!st) st = post_unpresolve(env, lp, 4);
      if (!st) {
        SolutionInfo *si = lp->solinfo;
        si->available = red->solinfo->available;
        si->itcnt = red->solinfo->itcnt;
        lp->solnstat = red->solnstat;
        t_last_benders_presolved = 1;
        return 0;
      }
      if (st != 1001) {
        pre_discard_presolve(env, lp);
        return st;
      }
      lp_free_solution_info(env, lp);
    }
  }
  // The direct road: the problem itself is decomposed.  A presolve record
  // left (everything removed, or a presolved problem that could not be
  // decomposed) goes first.
  pre_discard_presolve(env, lp);
  return opt_benders_services.solve_lp(env, lp, caller);
}

int opt_benders_road_last_presolved() { return t_last_benders_presolved; }
