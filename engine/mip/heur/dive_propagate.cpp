// dive_propagate: the node heuristic driver and the propagation-based dives (see
// dive_propagate.h).
#include "mip/heur/dive_propagate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/sep_farkas.h"
#include "mip/heur/dispatch.h"
#include "mip/heur/common.h"
#include "mip/heur/node_submip.h"
#include "mip/heur/submip.h"
#include "mip/subsolve/subsolve.h"
#include "mip/node/callback_invoke.h"
#include "mip/structure/cliques.h"
#include "mip/structure/propagation.h"
#include "mip/tree/node.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/row_view.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The draw loop indexes this map with i from 1 to 4, so the drawn methods are ids 4 to 7. Id 3 has
// its own call in the fixed list.
constexpr int kMethodMap[5] = {3, 4, 5, 6, 7};
// Ids tried in this order at the root, each asked for only while there is still no incumbent.
constexpr int kLooseMap[4] = {14, 15, 16, 17};

// An infinite cutoff (1e75 or more) stands for "no incumbent". Any finite cutoff in the incumbent
// record makes this false.
bool no_incumbent(const MipObject *mip) { return mip_incumbent_cutoff_unlocked(mip->incumbent) >= 1e75; }

// The MIP object's binary and general-integer counts, counted on first use.
void count_integer_columns(Environment *env, MipObject *mip, const vrnlp *problem) {
  // A negative count means "not counted yet", so the scan and its work charge happen once per MIP
  // object.
  if (mip->binary_count >= 0 && mip->integer_count >= 0) return;
  const ProblemData *d = problem->data;
  int b = 0, g = 0;
  // Letters other than 'B' and 'I' add to neither count, so one such column keeps the sum below
  // ncols and the driver does not take the model as fully integral. Without a type array both
  // counts become 0.
  for (int j = 0; d->ctype && j < d->ncols; ++j) {
    b += d->ctype[j] == 'B';
    g += d->ctype[j] == 'I';
  }
  mip->binary_count = b;
  mip->integer_count = g;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
}

}  // namespace

// Runs the heuristics of one node, or of one root round, in a fixed order through the two lambdas
// below. Both write st, and a nonzero st ends the driver and is returned. When several heuristics
// find an incumbent, *objective is that of the last one. The gate decides how far the list goes:
// with gate 0 it ends after the fixed list.
int heur_run_node_heuristics(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                             MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int at_root,
                             int64_t pump_block, int gate, int thread_slot, int worker_arg, int log_open_adjust,
                             int64_t log_iter_offset) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return 0;
  WorkCounter *counter = env_counter(env);
  const MipParams *mp = env->mip_params;
  HeuristicScheduleState &state = rec->heuristic_schedule;
  // Cleared on entry at the root so that the LP-based ids can run there. The last lines of the
  // driver set it from the parameters for the node calls that follow.
  if (at_root) rec->skip_lp_heuristics = 0;
  // The message timer of the root.
  Stopwatch timer;
  clk_init_stopwatch(&timer);
  const bool timed = at_root && mip->mode == 0 && rec->display > 0;
  if (timed) clk_start_stopwatch(env, &timer);
  else clk_clear_stopwatch(&timer);

  int st = 0;
  uint64_t type_work = 0;
  // One dispatcher call; true when the driver must end.
  auto run = [&](int id, const double *point, int *got) {
    double obj = 1e75;
    *got = 0;
    // Every id goes through this one call, with no auxiliary problem and start index -1. The
    // status lands in the captured st, so a caller that breaks out still returns it.
    st = heur_run_heuristic(env, mip->heuristic_stats, id, mip, problem, nullptr, node_lp, node_ctx, lp_ctx, node,
                            point, thread_slot, worker_arg, log_open_adjust, log_iter_offset, got, &obj, -1);
    if (*got) {
      *found = 1;
      *objective = obj;
      state.fail_streak = 0;
      if (timed) clk_mark_stopwatch_ticks(env, &timer);
    }
    return st != 0;
  };
  // The impact dive, called directly: its own line and termination question.
  auto run_impact = [&]() {
    int dive_found = 0;
    double obj = 1e75;
    {
      HeurSourceScope source(HEUR_SOURCE_IMPACT_DIVE);
      // This dive does not pass through the dispatcher, so the guard is taken here. Its status is
      // read before the dive starts, and finish receives the dive's status and gives the one to go
      // on with. The inner block ends guard and source scope before the termination question
      // below.
      HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
      st = guard.status();
      if (!st) st = heur_impact_dive(env, mip, problem, node_lp, node_ctx, lp_ctx, node, &dive_found, &obj, thread_slot);
      st = guard.finish(st);
    }
    // A deterministic limit hit inside the dive ends the dive alone. Cleared here, it does not end
    // the driver, and the heuristics after it still run.
    if (env_is_dettime_limit_status(st)) st = 0;
    if (st) return true;
    if (dive_found) {
      *found = 1;
      *objective = obj;
      state.fail_streak = 0;
    }
    if (dive_found || mp->pool_heuristic_bound) st = heur_check_termination(env, problem, mip, rec->solution_limit);
    return st != 0;
  };
  int got = 0;

  // A test filter: one id alone at the root, nothing elsewhere.
  if (const int only = env->sub_mip_depth == 0 ? heur_test_filter() : 0) {
    if (at_root) {
      // The filter may name an id to run before the wanted one, with 0 for none. Both use the same
      // path as the normal schedule, and a nonzero status from the first one keeps the second from
      // running.
      const int first = heur_test_filter_first();
      for (int id : {first, only}) {
        if (id == 0) continue;
        const bool end = id == HEUR_SOURCE_IMPACT_DIVE ? run_impact() : run(id, id == 8 ? rec->lp_x : nullptr, &got);
        if (end) break;
      }
    }
    return st;
  }

  // Thinning after many fruitless calls.
  if (rec->heuristic_frequency == 0) {
    // A stride below 1 is raised to 1, since it divides the node counter on the next line.
    const int64_t stride = std::max<int64_t>(rec->seqnum_stride, 1);
    const int64_t m = rec->node_counter / stride;
    const int64_t s = state.fail_streak;
    // The tests add up, so a longer streak must pass the shorter ones too. With a streak of 25, m
    // = 60 passes the first test (60 % 20 = 0) but fails the second (60 % 40 = 20), so the gate
    // closes; m = 80 passes both. From a streak of 41 on, m must be a multiple of 400.
    if ((s >= 11 && m % 20 != 0) || (s >= 21 && m % 40 != 0) || (s >= 31 && m % 80 != 0) ||
        (s >= 41 && m % 100 != 0))
      gate = 0;
  }

  // The loop body runs once. It exists so that each break, whether for a stop status or a closed
  // gate, lands on the bookkeeping below and does not return past it.
  do {
    // The fixed list.
    if (!rec->skip_lp_heuristics && run(2, nullptr, &got)) break;
    if (run(3, nullptr, &got)) break;
    // With gate 0 and frequency 0, id 8 is kept for models whose columns are all binary or general
    // integer. In the other cases it runs whatever the column types are, and the columns need not
    // be counted.
    bool integral_model = gate != 0 || rec->heuristic_frequency != 0;
    if (!integral_model) {
      count_integer_columns(env, mip, problem);
      integral_model = mip->binary_count + mip->integer_count == problem->data->ncols;
    }
    if (integral_model && run(8, rec->lp_x, &got)) break;
    if (at_root && mp->mipemphasis == 3 && cut_farkas_level(mip) != -1 && run(9, nullptr, &got)) break;
    // pump_block is the round number when the call comes from heur_root_round, so id 10 runs in
    // round 0 and not in later rounds.
    if (!rec->skip_lp_heuristics && at_root && pump_block == 0 && !lp_is_qcp(problem) && mp->fpheur >= 1 &&
        run(10, nullptr, &got))
      break;
    if (gate == 0) break;

    // The methods, drawn at nodes with probabilities that follow success.
    double p[5] = {0, 0, 0, 0, 0};
    // Each probability is (successes + 3) / (total + 12). With no success yet all four are 3/12 =
    // 0.25; after five successes of method 1 alone it has 8/17 = 0.47 and the others 3/17 = 0.18.
    // The added 3 keeps a method that never succeeded in the draw.
    const int64_t total = state.success[1] + state.success[2] + state.success[3] + state.success[4];
    for (int i = 1; i <= 4; ++i)
      p[i] = static_cast<double>(state.success[i] + 3) / static_cast<double>(total + 12);
    // The generator works on the state kept in the search record, so the draws continue from one
    // call to the next and do not restart at each node.
    HeurLcg rng(&state.rng_state);
    bool stop = false;
    for (int i = 1; i <= 4 && !stop; ++i) {
      // The number is drawn before the tests that may skip the method, so a pass of the loop uses
      // one number whether or not the method runs. The four draws are independent: a node may run
      // none of the methods or all of them.
      const double r = rng.next();
      if (timed && clk_ticks_interval_passed(env, &timer, -1)) {
        msg_printf(env, env->channel_ptr[2], "Heuristic still looking.\n");
        msg_flush_channel(env, env->channel_ptr[2]);
        msg_flush_channel(env, env->channel_ptr[3]);
      }
      // At the root the probabilities are ignored and every method is tried, subject to the
      // fractional count test for method 4.
      if (!at_root && !(p[i] > r)) continue;
      if (i == 4 && rec->fractional_count > 200) continue;
      stop = run(kMethodMap[i], nullptr, &got);
      // Only methods that really ran are counted, since the skips above continue past this. A find
      // raises the method's later probability; a miss lengthens the streak that thins future
      // calls.
      if (got) state.success[i] += 1;
      else state.fail_streak += 1;
    }
    if (stop) break;

    // The root extras, while there is no incumbent.
    if (at_root) {
      // The incumbent is asked for again before each extra, because one found by the previous id
      // makes the rest of this block needless.
      if (no_incumbent(mip) && run(12, nullptr, &got)) break;
      if (no_incumbent(mip) && run(13, nullptr, &got)) break;
      for (int id : kLooseMap)
        if (!stop && no_incumbent(mip)) stop = run(id, nullptr, &got);
      if (stop) break;
      if (no_incumbent(mip) && mp->impact_dive) {
        const ProblemData *d = problem->data;
        // The dive is meant for pure binary models, so the scan stops at the first other type. A
        // missing type array counts as not binary. j keeps the number of columns looked at, which
        // is charged as work.
        bool binary = d->ctype != nullptr;
        int j = 0;
        for (; binary && j < d->ncols; ++j)
          if (d->ctype[j] != 'B') binary = false;
        type_work += static_cast<uint64_t>(j);
        if (binary && run_impact()) break;
      }
      if (mp->heuristic_id_33 && no_incumbent(mip) && run(33, nullptr, &got)) break;
    }

    // The local search and integer diving.
    const int bit = at_root ? 2 : 4;
    // Bit value 2 of the parameter switches this part on at the root, bit value 4 at the nodes.
    if (mp->local_search_bits & bit) {
      if ((no_incumbent(mip) || (mp->local_search_target != 0 && mp->local_search_mode != 0)) &&
          run(34, nullptr, &got))
        break;
      // If the first run of id 34 left no incumbent, it gets a second run under a changed
      // parameter, for local search modes 0 and 1. The scope object lives just for this block, so
      // it covers the second run and not the id 18 dive below.
      if (no_incumbent(mip) && (mp->local_search_mode == 0 || mp->local_search_mode == 1)) {
        HeurParamScope mode(env, 2185, static_cast<int32_t>(2));
        if (run(34, nullptr, &got)) break;
      }
    }
    if (at_root && !rec->skip_lp_heuristics) {
      bool dive = false;
      // Setting 0 asks for a dive when the problem is not a QCP, the fpheur parameter is not
      // negative and there is no incumbent. Setting 1 asks only that there be no incumbent, 2
      // dives in any case, and other values switch the dive off.
      switch (mp->integer_diving) {
        case 0: dive = !lp_is_qcp(problem) && mp->fpheur >= 0 && no_incumbent(mip); break;
        case 1: dive = no_incumbent(mip); break;
        case 2: dive = true; break;
        default: dive = false;
      }
      if (dive && run(18, nullptr, &got)) break;
    }
  } while (false);

  // Needed although run already clears the streak on a find: if id 4 finds an incumbent and id 5
  // then fails, the streak stands at 1 here. A call that found something must end with 0.
  if (*found) state.fail_streak = 0;
  if (at_root) rec->skip_lp_heuristics = mp->skip_submip_schedules;
  clk_charge(counter, type_work);
  return st;
}

// Separates a reason to end the search from an error. Stop statuses go to *stop with return value
// 0; what remains is returned as an error with *stop at 0. Four of them come in pairs chosen by
// whether an incumbent exists: 108 with an incumbent gives *stop = 107, without one 108. A status
// of 1001 comes back as 1001.
int heur_split_stop_status(int status, int has_incumbent, int *stop) {
  *stop = 0;
  switch (status) {
    case 0: return 0;
    case 108: *stop = has_incumbent ? 107 : 108; return 0;
    case 132: *stop = has_incumbent ? 131 : 132; return 0;
    case 114: *stop = has_incumbent ? 113 : 114; return 0;
    case 204: *stop = has_incumbent ? 203 : 204; return 0;
    default: break;
  }
  // The other statuses of this range are passed on unchanged. 204 lies outside the range, which is
  // why it needs its own case above.
  if (status >= 101 && status <= 132) {
    *stop = status;
    return 0;
  }
  return status;
}

// One heuristic round at the root: the node driver first, then heuristic 37 if nothing was found
// and its conditions hold. A heuristic frequency of -1 switches the whole round off, with both
// outputs at 0.
int heur_root_round(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *node_ctx,
                    MipCallbackData *lp_ctx, int64_t round, int *found, int *stop) {
  *found = 0;
  *stop = 0;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent || rec->heuristic_frequency == -1) return 0;
  double objective = 1e75;
  MipNode *node = rec->current_node;
  // The arguments after &objective are at_root = 1, the round as pump_block and gate = 0, so the
  // driver runs its fixed list and leaves before the drawn methods.
  int st = heur_run_node_heuristics(env, mip, problem, node_lp, node_ctx, lp_ctx, node, found, &objective, 1, round,
                                    0, 0, 1, 1, 0);
  // Heuristic 37 once per solve: in round 0 of the first pass only, and not
  // in the search of a sub-MIP, where its own sub-MIP would nest one level
  // deeper and spend the budget of the heuristic that made the sub-MIP.
  const int only = env->sub_mip_depth == 0 ? heur_test_filter() : 0;
  if (!st && !*found && round == 0 && env->sub_mip_depth < 1 && mip->summary.restart_count == 0 &&
      !lp_is_qcp(problem) && no_incumbent(mip) && (only == 0 || only == 37)) {
    st = heur_run_heuristic(env, mip->heuristic_stats, 37, mip, problem, nullptr, node_lp, node_ctx, lp_ctx, node,
                            nullptr, 0, 1, 1, 0, found, &objective, -1);
  }
  // The incumbent is asked for after both runs, so one found in this very round already selects
  // the "with incumbent" member of a status pair.
  return heur_split_stop_status(st, mip_incumbent_exists(mip->incumbent, nullptr), stop);
}

// Runs the sub-MIP schedule again between root rounds, but only when enough has changed since the
// run recorded in the memo. The caller owns the memo and must keep it from round to round.
int heur_root_round_repair(Environment *env, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp, MipObject *mip,
                           MipHolder *node_ctx, MipCallbackData *lp_ctx, int64_t round, int64_t lp_work,
                           HeurRoundRepair *memo, int *found, int *stop) {
  *found = 0;
  *stop = 0;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent || rec->heuristic_frequency == -1) return 0;
  const double z = mip_incumbent_exists(mip->incumbent, nullptr) ? mip_incumbent_objective(mip->incumbent) : 1e75;
  // All three must hold: three rounds since the last run, 100000000 units of LP work since then,
  // and an objective below 0.999 times the remembered one. With 1000 remembered, 999.5 is not
  // enough and 998 is. Without an incumbent z is 1e75 and the last test fails, so the schedule
  // needs an incumbent to start from.
  if (round < memo->round + 3 || lp_work - memo->lp_work < 100000000 || !(z < 0.999 * memo->objective)) return 0;
  double objective = 1e75;
  const int st = heur_run_submip_schedule(env, mip, problem, user_problem ? user_problem : problem, node_lp, node_ctx,
                                          lp_ctx, rec->current_node, found, &objective, 0, 1, 1, 0, 1, 0);
  // The objective is read again after the schedule, so an improvement made by the schedule itself
  // does not count as the progress that allows the next run. The memo moves on even when the run
  // failed.
  memo->objective = mip_incumbent_exists(mip->incumbent, nullptr) ? mip_incumbent_objective(mip->incumbent) : 1e75;
  memo->round = round;
  memo->lp_work = lp_work;
  return heur_split_stop_status(st, mip_incumbent_exists(mip->incumbent, nullptr), stop);
}

// ===========================================================================
// The fixing and propagation engine of the dives
//
// Working bounds of every column, the minimum and maximum activity of every
// model row and of the objective (entry m), a queue of row sides and SOS sets
// to revisit, and a log of the bound changes of the current step for undoing.
// Rows are read through the MIP object's row view, whose entries list the
// binaries first, then the general integers, each by decreasing |a|.

namespace {

// Working bounds are cut to this size so that the activities remain finite sums when a column is
// unbounded. tighten_row also drops a derived bound that lies beyond it.
constexpr double kClamp = 2.1e9;

// The model pointers are borrowed from the problem, the MIP object and its row view, which must
// outlive the state. Owned are the block and the two objective arrays, freed by prop_free. The
// order of use is prop_alloc, prop_setup, then prop_full or the fixing walks.
struct PropagationState {
  Environment *env;
  WorkCounter *counter;
  int m, n, S;
  // the model
  const int64_t *rbeg, *rend;
  const int32_t *rind;
  const double *rval;
  const int64_t *cbeg;
  const int32_t *ccnt, *cind;
  const double *cval;
  const double *rhs;
  const char *sense;
  const char *ptype;   // the problem's column types
  const char *mtype;   // the MIP object's column types
  const double *obj;
  // 1 for minimisation and -1 for maximisation. Objective coefficients and offset are multiplied
  // by it, so a smaller objective activity is better in both cases.
  double objsen;
  double offset;
  // objective row (minimisation form), ordered like a model row
  int32_t *oind;
  double *oval;
  int64_t onnz;
  // SOS sets and the sets of each column
  const int64_t *sbeg;
  const int32_t *smem;
  const char *stype;
  const int64_t *csos_beg;
  const int32_t *csos;
  // the state
  double *lower, *upper;
  double *min_act, *max_act;
  // Position of the next entry of the row's binary or integer group that may still be fixed. -2
  // means not determined yet, -1 that the group is empty or used up.
  int32_t *bin_cursor, *int_cursor;
  // Per row, the position of its first entry that is not an integer column
  // (-1: not found yet); the types do not change during a dive.
  int32_t *first_other;
  // Largest |coefficient| times bound range among the row's entries after the cursors, or -1 when
  // it must be computed again.
  double *range_cache;
  // A ring buffer of qsize places starting at qhead. queued holds one flag per item, so an item is
  // in the ring at most once and the ring cannot overflow.
  int32_t *queue;
  char *queued;
  int64_t qhead, qcount, qsize;
  // The log holds the old values of bounds changed in the current step. log_flag has one entry per
  // bound, j for the lower and n + j for the upper one of column j, and -1 means not logged; this
  // bounds the log by 2n entries.
  int32_t *log_col;
  double *log_old;
  char *log_side;
  int32_t log_count;
  int32_t *log_flag;
  // Compared with the limit of a fixing walk. What counts as fixed depends on the mode given to
  // count_step: usually a column moved off the LP point, in mode 4 a column whose bounds have met.
  int32_t fixed_count;
  double tau, eps;
  // Work not charged yet. Whoever charges it in the middle of a walk must set it back to 0, or it
  // would be charged twice.
  uint64_t work;
  uint64_t *rng;
  // the block holding every array above
  void *block;
};

bool is_int(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// prop_alloc clears the state and sets env before it can fail, so its callers call this after a
// failed prop_alloc as well. All working arrays but the objective row go with the one block.
void prop_free(PropagationState *p) {
  if (p->block) mem_free(p->env->allocator, &p->block);
  mem_free(p->env->allocator, &p->oind);
  mem_free(p->env->allocator, &p->oval);
}

// The state over the problem and the MIP object's row view; 1001, or -1 when
// the structures the engine reads are not there (the caller does nothing).
int prop_alloc(Environment *env, vrnlp *problem, MipObject *mip, MipSearchRecord *rec, PropagationState *p) {
  std::memset(p, 0, sizeof *p);
  p->env = env;
  p->counter = env_counter(env);
  MipRowView view;
  const ProblemData *d = problem->data;
  // The engine pairs rows from the view with columns from the problem, so both must have the same
  // size. It also needs column types and unscaled data; otherwise the result is -1 and the caller
  // does nothing.
  if (!mip_row_view_get(mip, &view) || view.rows != d->nrows || view.columns != d->ncols || !d->ctype ||
      d->colscale_applied)
    return -1;
  p->m = d->nrows;
  p->n = d->ncols;
  p->rbeg = view.row_begin;
  p->rend = view.structural_end;
  p->rind = view.column;
  p->rval = view.value;
  p->cbeg = d->matbeg;
  p->ccnt = d->matcnt;
  p->cind = d->matind;
  p->cval = d->matval;
  p->rhs = d->rhs;
  p->sense = d->sense;
  p->ptype = d->ctype;
  // Two type arrays are kept on purpose. ptype matches the grouping of the row entries and drives
  // the propagation; mtype, the MIP object's current types when there are any, decides which
  // columns the dives may choose.
  p->mtype = static_cast<const char *>(mip->column_types.current) ? static_cast<const char *>(mip->column_types.current)
                                                                  : d->ctype;
  p->obj = d->obj;
  p->objsen = d->objsen < 0 ? -1.0 : 1.0;
  p->offset = p->objsen * d->objoffset;
  // Without sets, or without the view's index from columns to sets, S stays 0 and csos_beg null,
  // and apply_change then queues no set.
  if (d->sos && d->sos->count > 0 && view.sos_begin) {
    p->S = d->sos->count;
    p->sbeg = d->sos->begins;
    p->smem = d->sos->members;
    p->stype = d->sos->types;
    p->csos_beg = view.sos_begin;
    p->csos = view.sos_sets;
  }
  p->tau = env->lp_params->eprhs;
  p->eps = rec->integrality_tolerance;
  p->rng = &rec->heuristic_schedule.rng_state;
  const int m1 = p->m + 1, n = p->n;
  // Two sides for each row and for the objective, plus the sets. With m = 3 and S = 2 there are 10
  // items: 0 to 3 for the ≤ sides, 4 to 7 for the ≥ sides, 8 and 9 for the sets.
  p->qsize = 2 * static_cast<int64_t>(m1) + p->S;
  size_t bytes = 0;
  // This list must name the same arrays, with the same sizes and in the same order, as the calls
  // of take below. An array added in one place only would make the last ones run past the block.
  if (!mem_add_size(&bytes, 12, sizeof(double), static_cast<size_t>(n), sizeof(double), static_cast<size_t>(n),
                    sizeof(double), static_cast<size_t>(m1), sizeof(double), static_cast<size_t>(m1), sizeof(int32_t),
                    static_cast<size_t>(m1), sizeof(int32_t), static_cast<size_t>(m1), sizeof(int32_t),
                    static_cast<size_t>(m1), sizeof(double),
                    static_cast<size_t>(m1), sizeof(int32_t), static_cast<size_t>(p->qsize), sizeof(char),
                    static_cast<size_t>(p->qsize), sizeof(int32_t), 2 * static_cast<size_t>(n) + 2, sizeof(double),
                    2 * static_cast<size_t>(n) + 2) ||
      !mem_add_size(&bytes, 2, sizeof(char), 2 * static_cast<size_t>(n) + 2, sizeof(int32_t),
                    2 * static_cast<size_t>(n) + 2))
    return VRNERR_NO_MEMORY;
  auto *base = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!base) return VRNERR_NO_MEMORY;
  p->block = base;
  size_t at = 0;
  auto take = [&](size_t size, size_t count) {
    void *q = base + at;
    size_t b = 0;
    mem_add_size(&b, 1, size, count);
    at += b;
    return q;
  };
  p->lower = static_cast<double *>(take(sizeof(double), n));
  p->upper = static_cast<double *>(take(sizeof(double), n));
  p->min_act = static_cast<double *>(take(sizeof(double), m1));
  p->max_act = static_cast<double *>(take(sizeof(double), m1));
  p->bin_cursor = static_cast<int32_t *>(take(sizeof(int32_t), m1));
  p->int_cursor = static_cast<int32_t *>(take(sizeof(int32_t), m1));
  p->first_other = static_cast<int32_t *>(take(sizeof(int32_t), m1));
  p->range_cache = static_cast<double *>(take(sizeof(double), m1));
  p->queue = static_cast<int32_t *>(take(sizeof(int32_t), p->qsize));
  p->queued = static_cast<char *>(take(sizeof(char), p->qsize));
  p->log_col = static_cast<int32_t *>(take(sizeof(int32_t), 2 * static_cast<size_t>(n) + 2));
  p->log_old = static_cast<double *>(take(sizeof(double), 2 * static_cast<size_t>(n) + 2));
  p->log_side = static_cast<char *>(take(sizeof(char), 2 * static_cast<size_t>(n) + 2));
  p->log_flag = static_cast<int32_t *>(take(sizeof(int32_t), 2 * static_cast<size_t>(n) + 2));
  // Only the queue flags, first_other and the log flags get starting values here. Bounds,
  // activities, cursors and range caches are filled by prop_setup, which must run before any
  // propagation.
  std::memset(p->queued, 0, static_cast<size_t>(p->qsize));
  for (int r = 0; r < m1; ++r) p->first_other[r] = -1;
  for (int k = 0; k < 2 * n; ++k) p->log_flag[k] = -1;
  p->work += 2 * static_cast<uint64_t>(n);
  // The objective row: binaries, then general integers, each by decreasing
  // |c|, then the others.
  int64_t k = 0;
  // The count is raised to at least 1 for the allocation, so that an objective without nonzeros
  // still gives pointers and null keeps meaning out of memory.
  for (int j = 0; j < n; ++j) k += p->obj[j] != 0;
  p->oind = mem_alloc_n<int32_t>(env, std::max<int64_t>(k, 1));
  p->oval = mem_alloc_n<double>(env, std::max<int64_t>(k, 1));
  if (!p->oind || !p->oval) return VRNERR_NO_MEMORY;
  p->onnz = 0;
  for (int j = 0; j < n; ++j)
    if (p->obj[j] != 0) {
      p->oind[p->onnz] = j;
      p->oval[p->onnz++] = p->objsen * p->obj[j];
    }
  // tighten_row stops at the first entry of a group that is small enough, so the objective must
  // have the same order as the model rows: grouped by type and by decreasing size.
  mip_order_sparse_row(static_cast<int>(p->onnz), p->oind, p->oval, p->ptype, p->counter);
  return 0;
}

// Entries of row r (r == m: the objective row).
void row_entries(const PropagationState *p, int r, const int32_t **ind, const double **val, int64_t *len) {
  if (r == p->m) {
    *ind = p->oind;
    *val = p->oval;
    *len = p->onnz;
  } else {
    *ind = p->rind + p->rbeg[r];
    *val = p->rval + p->rbeg[r];
    *len = p->rend[r] - p->rbeg[r];
  }
}

// The objective acts as a ≤ row whose right-hand side is the cutoff.
double row_rhs(const PropagationState *p, int r, double cutoff) { return r == p->m ? cutoff : p->rhs[r]; }

void compute_activity(PropagationState *p, int r) {
  const int32_t *ind;
  const double *val;
  int64_t len;
  row_entries(p, r, &ind, &val, &len);
  // The offset belongs to the objective row alone and makes its activity comparable with the
  // cutoff. For a row 2x - 3y with both columns in [0, 1], the loop gives a minimum of -3 and a
  // maximum of 2.
  double lo = r == p->m ? p->offset : 0.0, hi = lo;
  for (int64_t k = 0; k < len; ++k) {
    const double a = val[k];
    const int j = ind[k];
    if (a > 0) {
      lo += a * p->lower[j];
      hi += a * p->upper[j];
    } else {
      lo += a * p->upper[j];
      hi += a * p->lower[j];
    }
  }
  p->min_act[r] = lo;
  p->max_act[r] = hi;
  p->work += 3;
}

void push_item(PropagationState *p, int item) {
  if (item < 0 || item >= p->qsize || p->queued[item]) return;
  p->queued[item] = 1;
  p->queue[(p->qhead + p->qcount) % p->qsize] = item;
  ++p->qcount;
}

int pop_item(PropagationState *p) {
  const int item = p->queue[p->qhead];
  p->qhead = (p->qhead + 1) % p->qsize;
  --p->qcount;
  // The flag is cleared before the item is processed, so bound changes made while working on a row
  // can queue that row again.
  p->queued[item] = 0;
  return item;
}

void clear_queue(PropagationState *p) {
  while (p->qcount > 0) pop_item(p);
  p->qhead = 0;
}

// Queue index of the ≤ side of row r is r, of the ≥ side m + 1 + r (the
// objective is row m), of SOS set k 2(m + 1) + k.
int le_item(const PropagationState *, int r) { return r; }
int ge_item(const PropagationState *p, int r) { return p->m + 1 + r; }
int sos_item(const PropagationState *p, int k) { return 2 * (p->m + 1) + k; }

// One bound of column j moved by c (new value b).
void apply_change(PropagationState *p, int j, char side, double b, double c) {
  // Holds for a bound that moves inward, a raised lower or a lowered upper one. Then a positive a
  // * c can only raise the row's minimum activity and a negative one only lower its maximum. Just
  // the side whose slack shrank is queued, and only if the row's sense has that side. undo_change
  // does the outward direction.
  if (std::fabs(c) <= 1e-10) return;
  const int64_t e = p->cbeg[j] + p->ccnt[j];
  for (int64_t k = p->cbeg[j]; k < e; ++k) {
    const int i = p->cind[k];
    const double h = p->cval[k] * c;
    if (h > 1e-10) {
      p->min_act[i] += h;
      if (p->sense[i] == 'L' || p->sense[i] == 'E') push_item(p, le_item(p, i));
    } else if (h < -1e-10) {
      p->max_act[i] += h;
      if (p->sense[i] == 'G' || p->sense[i] == 'E') push_item(p, ge_item(p, i));
    }
  }
  p->work += 2 * static_cast<uint64_t>(p->ccnt[j]);
  // A lower bound that passes 1e-5 makes the column nonzero in its SOS sets, so they are queued.
  // The second test compares the old value b - c and keeps a column that was nonzero before from
  // queueing them again.
  if (side == 'L' && b > 1e-5 && b - c < 1e-5 && p->csos_beg) {
    for (int64_t k = p->csos_beg[j]; k < p->csos_beg[j + 1]; ++k) push_item(p, sos_item(p, p->csos[k]));
    p->work += static_cast<uint64_t>(p->csos_beg[j + 1] - p->csos_beg[j]);
  }
  // The objective's activity follows every change, but its row is not queued. prop_run compares
  // its minimum with the cutoff instead, and enforce_cutoff tightens the row when that is wanted.
  if (p->obj[j] != 0) {
    const double g = p->objsen * c * p->obj[j];
    if (g > 0) p->min_act[p->m] += g;
    else p->max_act[p->m] += g;
  }
}

// Logs the old value of one bound (once per step) and sets the new one.
void set_bound(PropagationState *p, int j, char side, double value) {
  double &bound = side == 'L' ? p->lower[j] : p->upper[j];
  const int flag = side == 'L' ? j : p->n + j;
  // The first change in a step logs the value and later ones find the flag set, so undoing returns
  // to the bound at the start of the step and not to one in between.
  if (p->log_flag[flag] < 0) {
    p->log_flag[flag] = 1;
    p->log_col[p->log_count] = j;
    p->log_old[p->log_count] = bound;
    p->log_side[p->log_count] = side;
    ++p->log_count;
  }
  // The old bound must be read before it is overwritten, because the activities are updated by the
  // difference. A bound written without this function leaves them wrong.
  const double old = bound;
  bound = value;
  apply_change(p, j, side, value, value - old);
  p->work += 3;
}

void reset_row_cache(PropagationState *p, int r) {
  p->bin_cursor[r] = p->int_cursor[r] = -2;
  p->range_cache[r] = -1;
}

// The mirror of apply_change for a bound that moves outward: positive products go back to the
// maximum activity and negative ones to the minimum. The rows are not queued, since a looser bound
// gives nothing new to derive.
void undo_change(PropagationState *p, int j, char side, double old) {
  double &bound = side == 'L' ? p->lower[j] : p->upper[j];
  const double delta = old - bound;
  bound = old;
  p->log_flag[side == 'L' ? j : p->n + j] = -1;
  const int64_t e = p->cbeg[j] + p->ccnt[j];
  for (int64_t k = p->cbeg[j]; k < e; ++k) {
    const int i = p->cind[k];
    const double h = p->cval[k] * delta;
    if (h > 0) p->max_act[i] += h;
    else p->min_act[i] += h;
    // Cursors and range caches rely on slacks and ranges that only shrink. Undoing widens them
    // again, so both must be found anew for each row of the column.
    reset_row_cache(p, i);
  }
  p->work += 7 * static_cast<uint64_t>(p->ccnt[j]);
  if (p->obj[j] != 0) {
    const double h = p->objsen * p->obj[j] * delta;
    if (h > 0) p->max_act[p->m] += h;
    else p->min_act[p->m] += h;
    reset_row_cache(p, p->m);
  }
}

// Undoes the changes logged from position `from` on.
void undo_from(PropagationState *p, int from) {
  for (int k = p->log_count - 1; k >= from; --k) undo_change(p, p->log_col[k], p->log_side[k], p->log_old[k]);
  p->log_count = from;
}

// Bound changes from one side of row r with slack g (o = 1 for the ≤ side).
void tighten_row(PropagationState *p, int r, int o, double g) {
  const int32_t *ind;
  const double *val;
  int64_t len;
  row_entries(p, r, &ind, &val, &len);
  if (len == 0) return;
  auto group_end = [&](int64_t k, char type) { return k >= len || p->ptype[ind[k]] != type; };
  // Binaries come first in a row, so the integer group begins where they end. A group that is
  // absent gets -1.
  if (p->bin_cursor[r] == -2 || p->int_cursor[r] == -2) {
    p->bin_cursor[r] = p->ptype[ind[0]] == 'B' ? 0 : -1;
    int64_t k = 0;
    while (k < len && p->ptype[ind[k]] == 'B') ++k;
    p->int_cursor[r] = k < len && p->ptype[ind[k]] == 'I' ? static_cast<int32_t>(k) : -1;
    p->work += 2 * static_cast<uint64_t>(len);
  }
  for (int group = 0; group < 2; ++group) {
    int32_t &cursor = group == 0 ? p->bin_cursor[r] : p->int_cursor[r];
    const char type = group == 0 ? 'B' : 'I';
    // Moving such a column by one unit would use more than the slack, so it must stay at the bound
    // that the activity already assumes. Within a propagation the slack only shrinks, so entries
    // passed once need no second look until an undo.
    while (cursor >= 0 && std::fabs(val[cursor]) > g) {
      const int k = cursor;
      cursor = group_end(k + 1, type) ? -1 : k + 1;
      p->work += 5;
      const int j = ind[k];
      if (p->upper[j] - p->lower[j] <= 1e-10) continue;
      // For a positive val * o the activity assumes the lower bound, so the upper one is pulled
      // down to it; for a negative one the reverse.
      if (val[k] * o > 0) set_bound(p, j, 'U', p->lower[j]);
      else set_bound(p, j, 'L', p->upper[j]);
    }
  }
  // The entries after the integers' cursor: binaries and integers passed by,
  // then the others.
  int64_t first = p->int_cursor[r];
  // When integers are left, the scan starts at their cursor and runs on through the other types.
  // With the group empty or used up it starts at the first entry that is not an integer column.
  if (first < 0) {
    if (p->first_other[r] < 0) {
      int64_t k = 0;
      while (k < len && is_int(p->ptype[ind[k]])) ++k;
      p->first_other[r] = static_cast<int32_t>(k);
    }
    first = p->first_other[r];
  }
  auto cache = [&]() {
    double big = 0;
    for (int64_t k = first; k < len; ++k)
      big = std::max(big, std::fabs((p->upper[ind[k]] - p->lower[ind[k]]) * val[k]));
    p->work += 6 * static_cast<uint64_t>(len - first);
    return big;
  };
  // An entry can be tightened only if its coefficient times its range exceeds g, so a slack at or
  // above the largest such product ends the work here. A cached value may have become too large as
  // ranges shrank, which costs a scan but misses nothing.
  if (p->range_cache[r] < 0) p->range_cache[r] = cache();
  if (g >= p->range_cache[r]) return;
  for (int64_t k = first; k < len; ++k) {
    const int j = ind[k];
    const double a = val[k];
    const double R = p->upper[j] - p->lower[j];
    p->work += 7;
    if (!(std::fabs(a * R) > g + 1e-10)) continue;
    // The signed distance the slack allows: up from the lower bound if positive, down from the
    // upper bound if negative. With x in [0, 10], g = 6 and o = 1, a coefficient of 2 gives 3 and
    // the new upper bound 3; a coefficient of -2 gives -3 and the new lower bound 7.
    const double x = g / (a * o);
    const bool integer = is_int(p->ptype[j]);
    // A new bound is taken only if it cuts off more than a tenth of the range. With a range of 10,
    // a distance of 9.5 is ignored, which avoids long chains of tiny changes running from row to
    // row.
    if (1e-10 * R < x && x < 0.9 * R && std::fabs(x - R) > 1e-10 * std::fabs(p->upper[j])) {
      double v = p->lower[j] + x;
      // The 1e-5 keeps rounding noise from costing a whole unit: 2.999999 becomes 3 and not 2.
      if (integer) v = std::floor(v + 1e-5);
      if (v > kClamp) v = p->upper[j];
      if (v < p->upper[j]) set_bound(p, j, 'U', v);
    } else if (1e-10 * R < -x && -x < 0.9 * R && std::fabs(x) > 1e-10 * std::fabs(p->lower[j])) {
      double v = p->upper[j] + x;
      if (integer) v = std::ceil(v - 1e-5);
      if (v < -kClamp) v = p->lower[j];
      if (v > p->lower[j]) set_bound(p, j, 'L', v);
    }
  }
  p->range_cache[r] = cache();
}

// Empties the queue; 0 consistent, 1 infeasible, 2 cut off.
int prop_run(PropagationState *p, double cutoff) {
  // Works off row sides and SOS sets until the queue is empty or a status is set. Changes made on
  // the way go through set_bound, which queues what they affect, so the loop runs until nothing
  // more follows.
  int status = 0;
  const int M = p->m + 1;
  while (p->qcount > 0 && status == 0) {
    const int item = pop_item(p);
    p->work += 1;
    if (item < 2 * M) {
      const bool le = item < M;
      const int r = le ? item : item - M;
      const double rhs = row_rhs(p, r, cutoff);
      const double slack = le ? rhs - p->min_act[r] : p->max_act[r] - rhs;
      // The row's own feasibility is tested first, with the tolerance, so tau added below leaves
      // tighten_row a slack that is not negative. The objective is compared with the cutoff at
      // each row item and not just at the end.
      if (slack + p->tau < 0) status = 1;
      else if (cutoff <= p->min_act[p->m]) status = 2;
      else tighten_row(p, r, le ? 1 : -1, slack + p->tau);
      continue;
    }
    const int k = item - 2 * M;
    const int64_t b = p->sbeg[k], e = p->sbeg[k + 1];
    int nonzero = 0;
    int64_t first = -1, second = -1;
    for (int64_t q = b; q < e; ++q)
      if (p->lower[p->smem[q]] > p->eps) {
        if (nonzero == 0) first = q;
        else if (nonzero == 1) second = q;
        ++nonzero;
      }
    p->work += static_cast<uint64_t>(e - b);
    if (nonzero == 0) continue;
    if (p->stype[k] == '1') {
      if (nonzero >= 2) {
        status = 1;
        continue;
      }
      // One nonzero member forces the others of a type 1 set to 0. Uppers already at 0 are passed
      // over so that they are not logged as changes.
      for (int64_t q = b; q < e; ++q)
        if (q != first && p->upper[p->smem[q]] >= 1e-10) set_bound(p, p->smem[q], 'U', 0.0);
    } else {
      if (nonzero >= 3 || (nonzero == 2 && second != first + 1)) {
        status = 1;
        continue;
      }
      for (int64_t q = b; q < e; ++q) {
        // A type 2 set allows two neighbours. With one nonzero member at position 5, positions 4
        // to 6 stay open and the others go to 0; with two, just these two stay.
        const bool keep = nonzero == 2 ? (q == first || q == second) : (q >= first - 1 && q <= first + 1);
        if (!keep && p->upper[p->smem[q]] >= 1e-10) set_bound(p, p->smem[q], 'U', 0.0);
      }
    }
  }
  // After an early end, items of the failed step are still queued. They are dropped so that they
  // do not mix with the next step, which starts from other bounds.
  clear_queue(p);
  // The flags are cleared but the log entries stay, because callers still need them for undo_from
  // and count_step. A further run on the same log must set the flags again first, as
  // enforce_cutoff does.
  for (int k = 0; k < p->log_count; ++k) p->log_flag[p->log_side[k] == 'L' ? p->log_col[k] : p->n + p->log_col[k]] = -1;
  if (status == 0 && cutoff + p->tau < p->min_act[p->m]) status = 2;
  return status;
}

// Fills the working bounds from the node and the activities; narrows the
// general integers around x for methods 0 and 2.  key names the node whose
// propagated bounds the node bound cache may hold (-1: none); *cached (may be
// null) tells whether the bounds came from that cache.
int prop_setup(Environment *env, vrnlp *node_lp, MipObject *mip, MipSearchRecord *rec, const double *x, int method,
               int64_t key, PropagationState *p, int *cached) {
  const int n = p->n;
  int st = mip_get_node_bounds(env, mip, node_lp, rec, p->ptype, key, p->lower, p->upper, nullptr, 0, n - 1, cached);
  if (st) return st;
  for (int j = 0; j < n; ++j) {
    // A bound is cut to the clamp only if the other one lies inside it. Otherwise the column's
    // range would be turned inside out.
    if (p->lower[j] <= -kClamp && p->upper[j] > -kClamp) p->lower[j] = -kClamp;
    if (p->upper[j] >= kClamp && p->lower[j] < kClamp) p->upper[j] = kClamp;
  }
  p->work += 2 * static_cast<uint64_t>(n);
  // Methods 1 and 3 keep the full integer ranges, as does a call without a point. The others
  // narrow a general integer to one unit around x, so that the walks can treat it like a binary.
  if (x && method != 1 && method != 3) {
    for (int j = 0; j < n; ++j) {
      if (p->mtype[j] != 'I' || p->upper[j] < p->lower[j] + 1) continue;
      double t;
      if (x[j] > kClamp) t = 2100000000.0;
      else if (x[j] > p->upper[j]) t = p->upper[j];
      else if (x[j] < -kClamp) t = -2100000000.0;
      else if (x[j] < p->lower[j]) t = p->lower[j];
      else t = std::floor(x[j] + p->eps);
      // With bounds [0, 10], x = 4.3 gives [4, 5]. For x = 10 the floor equals the upper bound, so
      // the unit is taken below it: [9, 10].
      if (t != p->upper[j]) {
        p->lower[j] = t;
        p->upper[j] = t + 1;
      } else {
        p->lower[j] = t - 1;
        p->upper[j] = t;
      }
    }
    p->work += static_cast<uint64_t>(n);
  }
  // Activities are computed from scratch, objective row included, and must come after the last
  // direct write to the bounds. From here on bounds change through set_bound and undo_change.
  for (int r = 0; r <= p->m; ++r) {
    compute_activity(p, r);
    reset_row_cache(p, r);
  }
  p->work += 3 * static_cast<uint64_t>(p->m + 1);
  return 0;
}

// Queues every row side and propagates.
int prop_full(PropagationState *p, double cutoff) {
  for (int i = 0; i < p->m; ++i) {
    if (p->sense[i] == 'L' || p->sense[i] == 'E') push_item(p, le_item(p, i));
    if (p->sense[i] == 'G' || p->sense[i] == 'E') push_item(p, ge_item(p, i));
  }
  p->work += static_cast<uint64_t>(p->m);
  // The first propagation starts a fresh log. The next step resets the log in turn, so these
  // changes become the base that later undoing returns to.
  p->log_count = 0;
  return prop_run(p, cutoff);
}

// Fixes column j at v (both bounds); the changes are logged.
void fix_at(PropagationState *p, int j, double v) {
  // v must lie within the current bounds. A bound already at v is neither logged nor propagated.
  if (v > p->lower[j]) set_bound(p, j, 'L', v);
  if (v < p->upper[j]) set_bound(p, j, 'U', v);
}

// The cutoff held after a flip that succeeded where the first try was cut off.
// The step's logged bounds are flagged again first, so that the further run
// logs each bound of the step at most once and the log keeps its 2n entries.
int enforce_cutoff(PropagationState *p, double cutoff) {
  const double g = cutoff - p->min_act[p->m] + p->tau;
  if (g < 0) return 2;
  for (int k = 0; k < p->log_count; ++k) p->log_flag[p->log_side[k] == 'L' ? p->log_col[k] : p->n + p->log_col[k]] = 1;
  // The objective row is tightened directly because bound changes do not queue it. The run after
  // it carries the new bounds into the model rows.
  tighten_row(p, p->m, 1, g);
  return prop_run(p, cutoff);
}

// Counts the step's changed integer columns from log position `from` on.
void count_step(PropagationState *p, int from, const double *x, int mode) {
  for (int k = from; k < p->log_count; ++k) {
    const int j = p->log_col[k];
    if (!is_int(p->ptype[j])) continue;
    // A column logged for both sides counts once (at its first entry).
    bool seen = false;
    for (int q = from; q < k && !seen; ++q) seen = p->log_col[q] == j;
    if (seen) continue;
    // Mode 4 counts integer columns whose bounds have met. Otherwise a column counts when its
    // lower bound is away from its LP value: one fixed at 1 where x = 1 does not count, one fixed
    // at 0 where x = 0.4 does. The limits thus measure how far the step leaves the LP point.
    if (mode & 4) p->fixed_count += std::fabs(p->lower[j] - p->upper[j]) < 1e-10;
    else p->fixed_count += !x || std::fabs(p->lower[j] - x[j]) > p->eps;
    p->work += 4;
  }
}

// Walks the codes (u < n toward x, n <= u < 2n down, u >= 2n up) while the
// status is 0 and fewer than `limit` columns are counted fixed; *status the
// propagation status.  Returns a stop status of the termination poll, else 0.
int prop_fix_list(PropagationState *p, const int32_t *codes, int64_t count, int limit, const double *x,
                  double cutoff, int mode, int *status) {
  *status = 0;
  const int n = p->n;
  // At most 10 failing columns of this walk are retried the other way.
  int flips = 0;
  for (int64_t q = 0; q < count && *status == 0 && p->fixed_count < limit; ++q) {
    p->work += 6;
    // At every hundredth code the gathered work is charged first, so that the termination poll
    // sees it, and the local sum starts again at 0.
    if (q % 100 == 99) {
      clk_charge(p->counter, p->work);
      p->work = 0;
      if (const int stop = env_check_termination(p->env)) return env_map_stop_status_to_mip(stop);
    }
    const int u = codes[q];
    // With n = 10, code 3 moves column 3 toward x, code 13 moves it down and code 23 up.
    const int j = u < n ? u : u < 2 * n ? u - n : u - 2 * n;
    const int dir = u < n ? 0 : u < 2 * n ? -1 : 1;   // 0 toward x
    const double lo = p->lower[j], up = p->upper[j];
    if (lo == up) continue;
    // Without a point the lower bound stands in for x. Callers without a point give codes with a
    // set direction.
    const double xj = x ? x[j] : lo;
    double target;
    bool upward;
    // A range of at most one unit leaves the two bounds as targets. A value exactly halfway goes
    // to the lower one.
    if (up - lo <= 1.0000000001) {
      upward = dir > 0 || (dir == 0 && xj - lo > 0.5);
      target = upward ? up : lo;
    } else {
      // In a wider range the target is one of the integers around x: with [0, 10] and x = 7.6, v
      // is 7 and the target 8, while a down code gives 7. At or above the upper bound v is up - 1,
      // so that v + 1 still lies within the bounds.
      const double v = xj <= lo ? lo : xj >= up ? up - 1 : std::floor(xj);
      upward = dir > 0 || (dir == 0 && std::fabs(xj - v) > 0.5);
      target = upward ? v + 1 : v;
    }
    // The log holds the changes of this step only.
    p->log_count = 0;
    const int from = 0;
    fix_at(p, j, target);
    int result = prop_run(p, cutoff);
    if (result != 0 && flips < 10) {
      ++flips;
      const int first_result = result;
      undo_from(p, from);
      double other;
      // The second try takes the other bound, or in a wide range the neighbouring integer on the
      // other side, kept within the bounds: after a failed 8 reached upward it is 7.
      if (up - lo <= 1.0000000001) other = upward ? lo : up;
      else if (upward) other = target - 1 >= lo ? target - 1 : lo + 1;
      else other = target + 1 <= up ? target + 1 : up - 1;
      fix_at(p, j, other);
      result = prop_run(p, cutoff);
      // The first value was refused because of the cutoff, so the flipped one must also meet it
      // through the objective row. After a plain infeasibility this extra step is not made.
      if (result == 0 && first_result == 2) result = enforce_cutoff(p, cutoff);
    }
    // Mode bits 1 and 2 undo a failed column, and bit 2 also clears the result so that the walk
    // goes on. Without them the failing bounds stay and the nonzero status ends the walk, so the
    // caller must not use the bounds.
    if (result != 0 && (mode & 3)) {
      undo_from(p, from);
      if (mode & 2) result = 0;
    } else if (result == 0) {
      count_step(p, from, x, mode);
    }
    *status = result;
  }
  return 0;
}

// Fixes columns clique by clique from the LP point, starting at a random
// clique; *status the propagation status.
void prop_fix_cliques(PropagationState *p, const CliqueTable *table, const double *x, double cutoff, int limit,
                      int *status) {
  *status = 0;
  const CliqueTable *t = table && table->base ? table->base : table;
  if (!t || t->count <= 0) return;
  HeurLcg rng(p->rng);
  const int K = t->count;
  // The start is drawn from the record's generator and the index wraps around, so every clique is
  // visited at most once, wherever the walk begins.
  const int start = static_cast<int>(rng.next_bits() % static_cast<uint32_t>(K));
  // At most 10 failing cliques of this walk are retried the other way.
  int flips = 0;
  for (int v = 0; v < K && *status == 0 && p->fixed_count < limit; ++v) {
    const int c = (start + v) % K;
    const int size = t->sizes[c];
    p->work += 2;
    if (size <= 0 || !t->member_arrays[c]) continue;
    const int32_t *lits = t->member_arrays[c];
    int chosen = -1;
    double best = -1, sum = 0;
    bool satisfied = false;
    for (int q = 0; q < size; ++q) {
      const int j = clique_literal_column(lits[q]);
      if (j >= p->n) continue;
      const bool pos = clique_literal_polarity(lits[q]) == CLIQUE_POSITIVE;
      p->work += 4;
      // A literal that is already true settles the clique, so it needs no choice. Literals that
      // are already false are passed over just below and do not enter the sum.
      if (pos ? p->lower[j] > 0.5 : p->upper[j] < 0.5) {
        satisfied = true;
        break;
      }
      const bool can = pos ? p->upper[j] > 0.5 : p->lower[j] < 0.5;
      if (!can) continue;
      const double value = pos ? x[j] : 1 - x[j];
      sum += value;
      if (value > best) {
        best = value;
        chosen = q;
      }
    }
    // Acts when the literals sum to more than 1.05, or to about 1 without one literal holding it
    // all. Values 0.5, 0.3 and 0.2 qualify, while a single 1.0 does not, since the LP point has
    // already decided that clique.
    if (satisfied || chosen < 0 || !(sum > 1.05 || (sum > 0.9999 && best < 0.9999))) continue;
    // A literal made true or false puts its column at 1 or 0.
    auto set_literal = [&](int q, bool truth) {
      const int j = clique_literal_column(lits[q]);
      if (j >= p->n || p->lower[j] == p->upper[j]) return;
      const bool pos = clique_literal_polarity(lits[q]) == CLIQUE_POSITIVE;
      // Making a negative literal true puts its column at 0, making it false puts it at 1; a
      // positive literal works the other way round.
      fix_at(p, j, truth == pos ? 1.0 : 0.0);
      p->work += 3;
    };
    auto assign = [&](int choose_true) {
      // The first try makes the chosen literal true and the others false. The retry only makes the
      // chosen one false and leaves the others open.
      if (!choose_true) {
        set_literal(chosen, false);
        return;
      }
      for (int q = 0; q < size; ++q) set_literal(q, q == chosen);
    };
    p->log_count = 0;
    const int from = 0;
    assign(1);
    int result = prop_run(p, cutoff);
    if (result != 0 && flips < 10) {
      ++flips;
      const int first_result = result;
      undo_from(p, from);
      assign(0);
      result = prop_run(p, cutoff);
      if (result == 0 && first_result == 2) result = enforce_cutoff(p, cutoff);
    }
    if (result == 0) count_step(p, from, x, 0);
    *status = result;
  }
}

// The unfixed integer columns with |x| < 2.1e9 by increasing fractionality:
// the basic ones when the node LP has a basis head, else all.
int64_t prop_fractional_list(PropagationState *p, vrnlp *node_lp, const double *x, int32_t *list, double *keys) {
  int64_t c = 0;
  const int32_t *head = heur_basis_head(node_lp);
  const int count = head ? node_lp->data->nrows : p->n;
  for (int q = 0; q < count; ++q) {
    const int j = head ? head[q] : q;
    p->work += 3;
    // A basis head may hold entries that are not structural columns. They are skipped.
    if (j < 0 || j >= p->n) continue;
    if (!is_int(p->mtype[j]) || p->lower[j] == p->upper[j] || std::fabs(x[j]) >= kClamp) continue;
    // The tolerance makes a value just under an integer count as that integer. The key is the
    // distance to the nearer integer, so 2.9 gets 0.1 and the almost integral columns are fixed
    // first.
    const double d = std::fabs(x[j] - std::floor(x[j] + p->eps));
    keys[c] = std::min(d, 1 - d);
    list[c++] = j;
  }
  util_sort_double_int(c, keys, list, p->counter);
  return c;
}

// Shuffles a list with the record's generator.
void shuffle(PropagationState *p, int32_t *list, int64_t count) {
  HeurLcg rng(p->rng);
  for (int64_t k = 0; k < count; ++k) {
    // Fills the list from the back, drawing each place from the entries not yet placed, itself
    // included. The same generator state and list thus give the same order.
    const int64_t pos = count - 1 - k;
    const int64_t r = static_cast<int64_t>(rng.next_bits()) % (count - k);
    std::swap(list[pos], list[r]);
  }
  p->work += 4 * static_cast<uint64_t>(count);
}

// The objective test: the working bounds' objective minimum reaches the cutoff.
int objective_test(const PropagationState *p, double cutoff, int status) {
  if (status == 0 && cutoff <= p->min_act[p->m]) return 2;
  return status;
}

// Installs the fixings of the working bounds into the node LP.
int install_fixings(Environment *env, PropagationState *p, vrnlp *node_lp, const IndicatorSet *indicators,
                    int32_t *cols, char *senses, double *vals) {
  const ProblemData *nd = node_lp->data;
  int k = 0;
  for (int j = 0; j < p->n; ++j) {
    if (p->ptype[j] == 'C' || p->lower[j] != p->upper[j]) continue;
    // Working bounds are in unscaled terms while the node LP may be scaled, so its finite bounds
    // are divided by the column scale before they are compared. Bounds of 1e20 and beyond stand
    // for infinity and stay as they are.
    const double s = nd->colscale_applied ? nd->colscale_applied[j] : 1.0;
    const double lo = std::fabs(nd->lb[j]) < 1e20 ? nd->lb[j] / s : nd->lb[j];
    const double up = std::fabs(nd->ub[j]) < 1e20 ? nd->ub[j] / s : nd->ub[j];
    // Columns the node LP already holds fixed are left out, so the change list has only new
    // fixings. An empty list returns 0 without a call.
    if (up - lo <= 1e-10) continue;
    cols[k] = j;
    senses[k] = 'B';
    vals[k++] = p->lower[j];
  }
  p->work += 2 * static_cast<uint64_t>(p->n);
  return k > 0 ? mip_apply_bound_changes(env, node_lp, k, cols, senses, vals, indicators, nullptr, nullptr) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ids 3 to 6: the method dive

namespace {

// Work arrays of a dive, freed on every exit.
struct DiveArrays {
  Environment *env;
  double *x = nullptr, *dj = nullptr, *keys = nullptr;
  int32_t *codes = nullptr, *cstat = nullptr, *rstat = nullptr, *cols = nullptr;
  char *senses = nullptr;
  double *vals = nullptr;
  // Sizes are at least 1, so a null pointer always means a failed allocation, which ok reports.
  // The caller must ask before using the arrays.
  DiveArrays(Environment *e, int n, int m) : env(e) {
    x = mem_alloc_n<double>(e, std::max(n, 1));
    dj = mem_alloc_n<double>(e, std::max(n, 1));
    keys = mem_alloc_n<double>(e, std::max(n, 1));
    codes = mem_alloc_n<int32_t>(e, std::max(n, 1));
    cstat = mem_alloc_n<int32_t>(e, std::max(n, 1));
    rstat = mem_alloc_n<int32_t>(e, std::max(m, 1));
    rows = std::max(m, 1);
    cols = mem_alloc_n<int32_t>(e, std::max(n, 1));
    senses = mem_alloc_n<char>(e, std::max(n, 1));
    vals = mem_alloc_n<double>(e, std::max(n, 1));
  }
  ~DiveArrays() {
    Allocator *a = env->allocator;
    mem_free(a, &x);
    mem_free(a, &dj);
    mem_free(a, &keys);
    mem_free(a, &codes);
    mem_free(a, &cstat);
    mem_free(a, &rstat);
    mem_free(a, &cols);
    mem_free(a, &senses);
    mem_free(a, &vals);
  }
  bool ok() const { return x && dj && keys && codes && cstat && rstat && cols && senses && vals; }
  // Room for the row statuses of an LP of m rows: the node LP may gain rows
  // during the dive (lazy constraints met at a candidate stay in it).
  bool fit_rows(int m) {
    // The old contents are not copied, as the row statuses are read anew in each round. The old
    // array is freed only once the larger one exists, so after a failure the struct is still
    // whole.
    if (m <= rows) return true;
    int32_t *grown = mem_alloc_n<int32_t>(env, m);
    if (!grown) return false;
    mem_free(env->allocator, &rstat);
    rstat = grown;
    rows = m;
    return true;
  }
  int rows = 1;
};

// The round of methods 0, 1 and 3 (with a basis and duals) and of method 2.
void lp_fixing_round(PropagationState *p, vrnlp *node_lp, const CliqueTable *cliques, DiveArrays &a, int method,
                     int limit, double cutoff, double gap, int *status, int *stop) {
  const int n = p->n;
  *status = 0;
  *stop = 0;
  // Reduced-cost fixing.
  if (gap < kClamp) {
    // A nonbasic integer column whose reduced cost reaches the gap cannot move one unit off its LP
    // value without reaching the cutoff. With z = 90 and a cutoff of 100 the gap is 10, and a
    // reduced cost of 12 fixes the column. Without an incumbent the gap is 1e75 and the pass is
    // skipped.
    for (int j = 0; j < n; ++j) {
      p->work += 3;
      if (!is_int(p->mtype[j]) || a.cstat[j] == 1 || p->lower[j] == p->upper[j]) continue;
      if (std::fabs(a.dj[j]) < gap) continue;
      const double t = std::floor(a.x[j] + p->eps);
      if (std::fabs(t - p->lower[j]) > p->eps && t > p->lower[j]) set_bound(p, j, 'L', t);
      if (std::fabs(t - p->upper[j]) > p->eps && t < p->upper[j]) set_bound(p, j, 'U', t);
      p->fixed_count += 1;
    }
    *status = prop_run(p, cutoff);
  }
  // Does nothing once a status, a stop or the limit is reached, so the method sequence below can
  // call it without tests of its own.
  auto fractional = [&]() {
    if (*status || *stop || p->fixed_count >= limit) return;
    const int64_t c = prop_fractional_list(p, node_lp, a.x, a.codes, a.keys);
    *stop = prop_fix_list(p, a.codes, c, limit, a.x, cutoff, 0, status);
  };
  if (method == 2) {
    double fmin = 1e75, fmax = -1e75;
    for (int j = 0; j < n; ++j) {
      if (!is_int(p->mtype[j]) || p->upper[j] - p->lower[j] <= 1e-10 || std::fabs(a.x[j]) >= kClamp) continue;
      const double f = std::fabs(a.x[j] - std::floor(a.x[j] + p->eps));
      if (f > p->eps) {
        fmin = std::min(fmin, f);
        fmax = std::max(fmax, f);
      }
    }
    int64_t c = 0;
    for (int j = 0; j < n; ++j) {
      p->work += 7;
      if (!is_int(p->mtype[j]) || p->upper[j] - p->lower[j] <= 1e-10) continue;
      const double f = std::fabs(a.x[j] - std::floor(a.x[j] + p->eps));
      if (f > p->eps) {
        // Only the extremes are taken: with fractions 0.1, 0.5 and 0.8, the first goes down, the
        // last up and the middle one is left alone. The key -1e75 puts them ahead of the integral
        // columns.
        if (f <= fmin + 1e-5) a.codes[c] = n + j;
        else if (f >= fmax - 1e-5) a.codes[c] = 2 * n + j;
        else continue;
        a.keys[c++] = -1e75;
      } else if (f < p->eps && std::fabs(a.x[j]) > p->eps && std::fabs(a.x[j]) < kClamp) {
        a.codes[c] = j;
        // The keys are sorted upward, so the negated size puts the largest reduced costs first.
        // These columns are the most costly to move and are fixed at their LP value.
        a.keys[c++] = -std::fabs(a.dj[j]);
      }
    }
    util_sort_double_int(c, a.keys, a.codes, p->counter);
    if (*status == 0) *stop = prop_fix_list(p, a.codes, c, limit, a.x, cutoff, 0, status);
    *status = objective_test(p, cutoff, *status);
    return;
  }
  // Method 3 fixes the fractional columns before the cliques and the reduced-cost order, methods 0
  // and 1 after them. Since fixed_count runs on through all parts, the early ones get the limit
  // first.
  if (method == 3) fractional();
  if (*status == 0 && !*stop) {
    if (cliques) prop_fix_cliques(p, cliques, a.x, cutoff, limit, status);
    if (*status == 0 && p->fixed_count < limit) {
      int64_t c = 0;
      for (int j = 0; j < n; ++j) {
        p->work += 2;
        if (!is_int(p->mtype[j]) || a.cstat[j] == 1 || p->lower[j] == p->upper[j] || std::fabs(a.x[j]) >= kClamp)
          continue;
        a.codes[c] = j;
        a.keys[c++] = -std::fabs(a.dj[j]);
      }
      util_sort_double_int(c, a.keys, a.codes, p->counter);
      *stop = prop_fix_list(p, a.codes, c, limit, a.x, cutoff, 0, status);
    }
  }
  if (method == 0 || method == 1) fractional();
  // What is still open is fixed in random order. With a practically unlimited count this completes
  // the integer columns, unless a status ends the round earlier.
  if (*status == 0 && !*stop && p->fixed_count < limit) {
    int64_t c = 0;
    for (int j = 0; j < n; ++j)
      if (is_int(p->mtype[j]) && p->lower[j] != p->upper[j]) a.codes[c++] = j;
    shuffle(p, a.codes, c);
    *stop = prop_fix_list(p, a.codes, c, limit, a.x, cutoff, 0, status);
  }
  *status = objective_test(p, cutoff, *status);
}

// The round without a usable basis.
void point_round(PropagationState *p, const CliqueTable *cliques, DiveArrays &a, int method, int limit,
                 double cutoff, int *status, int *stop) {
  const int n = p->n;
  *status = 0;
  *stop = 0;
  if (method == 0 && cliques) prop_fix_cliques(p, cliques, a.x, cutoff, limit, status);
  // The first pass takes the columns whose LP value is integral, the second all that are left.
  // Without reduced costs there is no better ranking, so both are shuffled.
  for (int pass = 0; pass < 2 && *status == 0 && !*stop && p->fixed_count < limit; ++pass) {
    int64_t c = 0;
    for (int j = 0; j < n; ++j) {
      p->work += 2;
      if (!is_int(p->mtype[j]) || p->lower[j] == p->upper[j]) continue;
      if (pass == 0 && !(a.x[j] - std::floor(a.x[j] + p->eps) < p->eps)) continue;
      a.codes[c++] = j;
    }
    shuffle(p, a.codes, c);
    *stop = prop_fix_list(p, a.codes, c, limit, a.x, cutoff, 0, status);
  }
  *status = objective_test(p, cutoff, *status);
}

}  // namespace

// Dives by rounds: fix some columns by propagation, install the fixings in the node LP, solve it
// again and test the point for integrality. It ends on a find, a dead end, a cutoff or after its
// round limit. The node LP is restored at the end, whatever the status of the rounds was.
int heur_method_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int method,
                     int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return 0;
  const ProblemData *d = problem->data;
  const auto *indicators = static_cast<const IndicatorSet *>(d->indicators);
  PropagationState p;
  int st = prop_alloc(env, problem, mip, rec, &p);
  // A negative result means that the engine cannot read this model. The dive then reports no error
  // and no incumbent.
  if (st) {
    prop_free(&p);
    return st < 0 ? 0 : st;
  }
  DiveArrays a(env, p.n, node_lp->data->nrows);
  if (!a.ok()) {
    prop_free(&p);
    return VRNERR_NO_MEMORY;
  }
  double z = 1e75;
  st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x);
  if (st || !lp_is_optimal(node_lp)) {
    prop_free(&p);
    return st;
  }
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) {
    prop_free(&p);
    return st;
  }
  int o = 0;
  int k = 0;
  const CliqueTable *cliques = mip->cliques && mip->cliques->count > 0 ? mip->cliques : nullptr;
  do {
    if ((st = lp_get_x(env, node_lp, a.x, 0, p.n - 1))) break;
    // The count of fractional columns at the start sets the size of the fixing limits and the
    // number of rounds.
    if ((st = heur_count_infeasibilities(env, problem, node_lp, a.x, p.eps, &o))) break;
    // The node's bounds as its propagation left them when the node bound
    // cache still holds them (nothing to propagate again); otherwise the
    // LP's bounds within the global ones, propagated in full.
    int cached = 0;
    const int64_t key = rec->current_node ? rec->current_node->seqnum : -1;
    if ((st = prop_setup(env, node_lp, mip, rec, a.x, method, key, &p, &cached))) break;
    if (!cached && prop_full(&p, 1e75) != 0) break;
    for (;; ) {
      // With o = 200, method 1 may move 10 columns per round and method 3 may move 20. With o = 60
      // the floors of 5 and 10 apply. Other methods fix as much as they can.
      int limit = method == 1 ? std::max(5, o / 20) : method == 3 ? std::max(10, o / 10) : 2100000000;
      // After o or 20 rounds, whichever comes first, one last round with method 0 and no limit
      // tries to fix everything that is left.
      if (k >= o || k >= 20) {
        limit = 2100000000;
        method = 0;
      }
      // The cutoff is read again in each round, as a find elsewhere may have lowered it. A smaller
      // gap also lets reduced costs fix more columns.
      const double C = mip_get_cutoff(env, mip->incumbent);
      const double G = C < 1e75 ? C - z : 1e75;
      p.fixed_count = 0;
      p.log_count = 0;
      int status = 0, stop = 0;
      if ((st = lp_get_x(env, node_lp, a.x, 0, p.n - 1))) break;
      if (!a.fit_rows(node_lp->data->nrows)) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      // The round by reduced costs needs basis and duals of an LP solved to strict optimality. If
      // any of them is missing or cannot be read, the round works from the point alone and this is
      // no error.
      if (lp_is_strictly_optimal(node_lp) && lp_has_basis(node_lp) && lp_has_dual_solution(node_lp) &&
          lp_get_dj(env, node_lp, a.dj, 0, p.n - 1) == 0 && lp_get_basis(env, node_lp, a.cstat, a.rstat) == 0) {
        for (int j = 0; j < p.n; ++j) a.dj[j] *= p.objsen;
        lp_fixing_round(&p, node_lp, cliques, a, method, limit, C, G, &status, &stop);
      } else {
        point_round(&p, cliques, a, method, limit, C, &status, &stop);
      }
      ++k;
      if (stop) {
        st = stop;
        break;
      }
      // A count of 0 means that no column left its LP value, so another solve would bring the dive
      // no further.
      if (status != 0 || p.fixed_count < 1) break;
      if ((st = install_fixings(env, &p, node_lp, indicators, a.cols, a.senses, a.vals))) break;
      if ((st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x))) break;
      if (!lp_is_optimal(node_lp) || z >= C) break;
      int h = 0, got = 0;
      double obj = 1e75;
      if ((st = heur_try_if_integral(env, mip, problem, node_lp, node_ctx, lp_ctx, rec->lp_x, p.eps, &z, &h, &got,
                                     &obj, thread_slot)))
        break;
      if (h > 0) {
        // With columns still fractional, method 2 goes on while their number is not above the
        // starting one. The others go on while k ≤ o and k < 21: with o = 30 the last solve is
        // that of round 21, the unlimited one.
        if (method == 2 ? h > o : !(o >= k && k < 21)) break;
        continue;
      }
      if (got) {
        *found = 1;
        *objective = obj;
        break;
      }
      // The point was integral but gave no incumbent. The dive goes on from the current LP if that
      // is still optimal and below the cutoff.
      if (!lp_is_optimal(node_lp) || z >= mip_get_cutoff(env, mip->incumbent)) break;
    }
  } while (false);
  clk_charge(env_counter(env), p.work + static_cast<uint64_t>(k));
  prop_free(&p);
  // The restore takes the dive's status and returns the one to report, and the guard finishes
  // last. Both also run after an error in the loop.
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos, indicators, node, 0, st);
  return guard.finish(st);
}

// ---------------------------------------------------------------------------
// Id 33: the propagation dive

int heur_propagation_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                          MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  // This dive propagates through mip_propagate_bounds and not through the engine above, so it
  // needs the MIP object's rows and bounds and an unscaled problem.
  if (!rec || !mip || !mip->incumbent || !mip->row_begin.current || !mip->lower_bounds) return 0;
  const ProblemData *d = problem->data;
  if (!d->ctype || lp_is_scaled(problem)) return 0;
  const auto *indicators = static_cast<const IndicatorSet *>(d->indicators);
  const int n = d->ncols;
  WorkCounter *counter = env_counter(env);
  DiveArrays a(env, n, 1);
  double *lower = mem_alloc_n<double>(env, std::max(n, 1)), *upper = mem_alloc_n<double>(env, std::max(n, 1));
  double *save_lo = mem_alloc_n<double>(env, std::max(n, 1)), *save_up = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *lflag = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 4));
  int32_t *uflag = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 4));
  auto release = [&]() {
    mem_free(env->allocator, &lower);
    mem_free(env->allocator, &upper);
    mem_free(env->allocator, &save_lo);
    mem_free(env->allocator, &save_up);
    mem_free(env->allocator, &lflag);
    mem_free(env->allocator, &uflag);
  };
  if (!a.ok() || !lower || !upper || !save_lo || !save_up || !lflag || !uflag) {
    release();
    return VRNERR_NO_MEMORY;
  }
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, a.x);
  if (st || !lp_is_optimal(node_lp)) {
    release();
    return st;
  }
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) {
    release();
    return st;
  }
  uint64_t work = 4 * static_cast<uint64_t>(n);
  st = mip_get_node_bounds(env, mip, node_lp, rec, d->ctype, -1, lower, upper, nullptr, 0, n - 1, nullptr);
  PropagationView view;
  mip_fill_propagation_view(&view, problem, mip, rec, nullptr, nullptr, d->sense, nullptr);
  // The view points at the local arrays, so propagation tightens these copies. That is why a
  // failed try can be undone by copying the saved bounds back.
  view.lower = lower;
  view.upper = upper;
  const char *stype = static_cast<const char *>(mip->extended_types.current);
  if (!stype) stype = d->ctype;
  const double *nobj = node_lp->data->obj;
  // Candidates: non-continuous columns with a range, in column order.
  int64_t N = 0;
  for (int j = 0; !st && j < n; ++j)
    if (stype[j] != 'C' && upper[j] - lower[j] > 1e-10) a.codes[N++] = j;
  work += static_cast<uint64_t>(N);
  const int64_t N0 = N;
  int64_t fixed = 0, rounds = 0;
  bool contradiction = false;
  // Picks the smallest range, then the smallest objective coefficient in size; the first column
  // wins a tie. Binaries therefore come before integers with wide ranges.
  auto select = [&]() {
    int64_t best = -1;
    for (int64_t q = 0; q < N; ++q) {
      const int j = a.codes[q];
      if (best < 0) {
        best = q;
        continue;
      }
      const int b = a.codes[best];
      const double rj = upper[j] - lower[j], rb = upper[b] - lower[b];
      if (rj < rb || (rj == rb && std::fabs(nobj[j]) < std::fabs(nobj[b]))) best = q;
    }
    return best;
  };
  int64_t pick = st ? -1 : select();
  while (!st && pick >= 0) {
    ++rounds;
    if (rounds % 10 == 0) {
      clk_charge(counter, work);
      work = 0;
      if (const int stop = env_check_termination(env)) {
        st = env_map_stop_status_to_mip(stop);
        break;
      }
    }
    const int j = a.codes[pick];
    // Propagation may change any column, so all bounds are saved and not just those of column j.
    std::memcpy(save_lo, lower, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(save_up, upper, sizeof(double) * static_cast<size_t>(n));
    work += 4 * static_cast<uint64_t>(n);
    int64_t count = 0;
    // The column is first tried at its upper bound. If that is infeasible, the saved bounds come
    // back and it is fixed at its lower bound instead.
    lower[j] = upper[j];
    char kind = 'U';
    int infeasible = mip_propagate_bounds(nullptr, env, mip, rec, &view, 2, 0, 0, 0, 0, &j, &kind, 1, lflag, uflag,
                                          &count, nullptr, nullptr, nullptr, nullptr);
    if (infeasible) {
      std::memcpy(lower, save_lo, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(upper, save_up, sizeof(double) * static_cast<size_t>(n));
      upper[j] = lower[j];
      kind = 'D';
      if (mip_propagate_bounds(nullptr, env, mip, rec, &view, 2, 0, 0, 0, 0, &j, &kind, 1, lflag, uflag, &count,
                               nullptr, nullptr, nullptr, nullptr)) {
        // Neither bound of the column can be kept, so the dive gives up. No fixing is installed
        // and no LP is solved for it.
        contradiction = true;
        break;
      }
    }
    // Removes the columns that are fixed by now, including those fixed as a consequence. The list
    // is packed in place and keeps its column order, which the tie rule of select relies on.
    int64_t kept = 0;
    for (int64_t q = 0; q < N; ++q) {
      const int c = a.codes[q];
      work += 4;
      if (upper[c] - lower[c] > 1e-10) a.codes[kept++] = c;
      else ++fixed;
    }
    N = kept;
    if (fixed >= N0 || N == 0) break;
    pick = select();
  }
  // Columns whose bounds have met are handed to the node LP; ranges that were merely narrowed are
  // not. The LP then sets the continuous columns and the point is tested below the cutoff.
  if (!st && !contradiction) {
    int k = 0;
    for (int j = 0; j < n; ++j) {
      if (d->ctype[j] == 'C' || lower[j] != upper[j]) continue;
      a.cols[k] = j;
      a.senses[k] = 'B';
      a.vals[k++] = lower[j];
    }
    work += 2 * static_cast<uint64_t>(n) + 3 * static_cast<uint64_t>(rounds);
    if (k > 0) st = mip_apply_bound_changes(env, node_lp, k, a.cols, a.senses, a.vals, indicators, nullptr, nullptr);
    if (!st) st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x);
    if (!st && lp_is_optimal(node_lp) && z < mip_get_cutoff(env, mip->incumbent))
      st = heur_try_if_integral(env, mip, problem, node_lp, node_ctx, lp_ctx, rec->lp_x, rec->integrality_tolerance,
                                &z, nullptr, found, objective, thread_slot);
  }
  clk_charge(counter, work);
  release();
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos, indicators, node, 0, st);
  return guard.finish(st);
}

// ---------------------------------------------------------------------------
// The impact dive of pure binary problems

namespace {

// Walks `list` (columns) fixing each unfixed one with different impacts in
// the chosen direction, until the list ends, a status is set or the fixed
// count reaches `limit`.  Returns a stop status of the termination poll.
int impact_stage(PropagationState *p, const int32_t *list, int64_t count, const double *U, const double *D,
                 bool larger, int limit, int *status) {
  const int n = p->n;
  for (int64_t q = 0; q < count && *status == 0 && p->fixed_count < limit; ++q) {
    const int k = list[q];
    p->work += 2;
    if (p->lower[k] == p->upper[k] || U[k] == D[k]) continue;
    // Goes the way that forces more columns if larger is set, else the way that forces fewer.
    // Equal impacts give no preference and were skipped above.
    const bool up = larger ? U[k] > D[k] : U[k] < D[k];
    const int32_t code = up ? 2 * n + k : n + k;
    p->log_count = 0;
    // Called with one code at a time, so each column has its own retry the other way. Mode 4
    // counts the consequences too, and since fixed_count is not reset here, the limit holds for
    // the dive's total.
    if (const int stop = prop_fix_list(p, &code, 1, limit, nullptr, 1e75, 4, status)) return stop;
  }
  return 0;
}

}  // namespace

int heur_impact_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot) {
  // Returns before the outputs are written, so the caller's starting values remain.
  if (!env->mip_params->impact_dive) return 0;
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return 0;
  const ProblemData *d = problem->data;
  PropagationState p;
  int st = prop_alloc(env, problem, mip, rec, &p);
  if (st) {
    prop_free(&p);
    return st < 0 ? 0 : st;
  }
  const int n = p.n, m = p.m;
  DiveArrays a(env, n, m);
  double *U = mem_alloc_n<double>(env, std::max(n, 1)), *Dn = mem_alloc_n<double>(env, std::max(n, 1));
  double *P = mem_alloc_n<double>(env, std::max(n, 1));
  double *rmin = mem_alloc_n<double>(env, std::max(m, 1)), *rmax = mem_alloc_n<double>(env, std::max(m, 1));
  int *rinf_min = mem_alloc_n<int>(env, std::max(m, 1)), *rinf_max = mem_alloc_n<int>(env, std::max(m, 1));
  auto release = [&]() {
    mem_free(env->allocator, &U);
    mem_free(env->allocator, &Dn);
    mem_free(env->allocator, &P);
    mem_free(env->allocator, &rmin);
    mem_free(env->allocator, &rmax);
    mem_free(env->allocator, &rinf_min);
    mem_free(env->allocator, &rinf_max);
    prop_free(&p);
  };
  if (!a.ok() || !U || !Dn || !P || !rmin || !rmax || !rinf_min || !rinf_max) {
    release();
    return VRNERR_NO_MEMORY;
  }
  bool non_binary = false;
  for (int j = 0; j < n && !non_binary; ++j) non_binary = d->ctype[j] != 'B';
  int status = 0, stop = 0;
  do {
    // Method 1 and no point: the bounds are taken as they are and not narrowed around an LP value.
    if ((st = prop_setup(env, node_lp, mip, rec, nullptr, 1, -1, &p, nullptr))) break;
    status = prop_full(&p, 1e75);
    if (status != 0) break;
    // Impacts from the rows' activities over the problem's own bounds.
    for (int i = 0; i < m; ++i) {
      const int64_t len = p.rend[i] - p.rbeg[i];
      mip_row_min_activity(i, len, p.rind + p.rbeg[i], p.rval + p.rbeg[i], d->lb, d->ub, 0, &rmin[i], &rinf_min[i],
                           p.counter);
      double negmax = 0;
      mip_row_min_activity(i, len, p.rind + p.rbeg[i], p.rval + p.rbeg[i], d->lb, d->ub, 1, &negmax, &rinf_max[i],
                           p.counter);
      // The second call works on the negated row, so its minimum with the sign turned is the row's
      // maximum activity.
      rmax[i] = -negmax;
      p.work += 6;
    }
    int64_t N = 0;
    for (int k = 0; k < n; ++k) {
      U[k] = Dn[k] = 0;
      P[k] = 0;
      p.work += 1;
      if (d->ctype[k] != 'B' || std::fabs(d->ub[k] - d->lb[k]) <= 1e-10) continue;
      // Both impacts start at 1, so the product stays positive for a binary that forces nothing in
      // one direction.
      U[k] = Dn[k] = 1;
      for (int64_t q = p.cbeg[k]; q < p.cbeg[k] + p.ccnt[k]; ++q) {
        const int i = p.cind[q];
        const double av = p.cval[q], b = p.rhs[i];
        const double len1 = static_cast<double>(p.rend[i] - p.rbeg[i] - 1);
        const char sn = p.sense[i];
        p.work += 2 + 4;
        // A direction earns the number of other entries of each row it makes tight, since these
        // are then forced. In x + y + z ≤ 1 over binaries the minimum is 0 and setting x to 1
        // reaches the right-hand side, so its up impact grows by 2. Rows with an infinite
        // contribution are left out.
        if ((sn == 'L' || sn == 'E') && rinf_min[i] == 0) {
          if (av > 0 && rmin[i] + av >= b - 1e-13) U[k] += len1;
          if (av < 0 && rmin[i] - av >= b - 1e-13) Dn[k] += len1;
        }
        if ((sn == 'G' || sn == 'E') && rinf_max[i] == 0) {
          if (av < 0 && rmax[i] + av <= b + 1e-13) U[k] += len1;
          if (av > 0 && rmax[i] - av <= b + 1e-13) Dn[k] += len1;
        }
      }
      P[k] = U[k] * Dn[k];
      p.work += 5;
      if (P[k] > 64) {
        a.codes[N] = k;
        a.keys[N++] = P[k];
      }
    }
    p.work += static_cast<uint64_t>(N);
    p.fixed_count = 0;
    // Stage 1: the cluster of the largest products.
    util_sort_double_int_desc(N, a.keys, a.codes, p.counter);
    // The cluster ends before the first drop by more than a factor of 1.5: products 400, 380 and
    // 200 give w = 2, as 380 > 1.5 * 200. Six tenths of it are walked, so with fewer than two
    // candidates first is 0 and the stage is skipped.
    int64_t w = N < 2 ? 1 : N;
    for (int64_t i = 0; N >= 2 && i + 1 < N; ++i)
      if (a.keys[i] > 1.5 * a.keys[i + 1]) {
        w = i + 1;
        break;
      }
    const int64_t first = static_cast<int64_t>(std::floor(0.6 * static_cast<double>(w)));
    if (first >= 1 && (stop = impact_stage(&p, a.codes, std::min(first, N), U, Dn, true,
                                           static_cast<int>(3 * w / 4), &status)))
      break;
    // Stages 2 to 5 over the binaries with an impact above 1.
    auto build = [&](bool by_product) {
      // Built anew for each stage, because the stages before it have fixed columns. The order is
      // by largest product or by shortest column first.
      int64_t c = 0;
      for (int k = 0; k < n; ++k) {
        if (d->ctype[k] != 'B' || p.lower[k] == p.upper[k] || !(U[k] > 1 || Dn[k] > 1)) continue;
        a.codes[c] = k;
        a.keys[c++] = by_product ? P[k] : static_cast<double>(p.ccnt[k]);
      }
      if (by_product) util_sort_double_int_desc(c, a.keys, a.codes, p.counter);
      else util_sort_double_int(c, a.keys, a.codes, p.counter);
      p.work += 3 * static_cast<uint64_t>(n) + 3 * static_cast<uint64_t>(c);
      return c;
    };
    struct Stage {
      bool by_product, larger;
      double share;
    };
    // The shares are goals for the total number of fixed columns. With n = 100 the stages run
    // until 50, 60, 80 and 90 columns are fixed, and a stage whose goal is already met does
    // nothing.
    const Stage stages[4] = {{false, true, 0.5}, {true, false, 0.6}, {false, false, 0.8}, {false, true, 0.9}};
    for (const Stage &sg : stages) {
      if (status != 0) break;
      const int64_t c = build(sg.by_product);
      if ((stop = impact_stage(&p, a.codes, c, U, Dn, sg.larger, static_cast<int>(std::floor(sg.share * n)),
                               &status)))
        break;
    }
    // More than three quarters of the columns must be fixed, or the remaining sub-MIP would be too
    // large for this dive. With n = 100, 75 are not enough and 76 are.
    if (stop || status != 0 || p.fixed_count <= 3 * n / 4) break;
    // The final stage: the columns left as a small sub-MIP.
    double *point = a.x;
    int unfixed = 0;
    for (int j = 0; j < n; ++j) unfixed += p.lower[j] != p.upper[j];
    if (unfixed == 0) {
      for (int j = 0; j < n; ++j) point[j] = p.lower[j];
    } else {
      HeurChildProblem sub{};
      if ((st = heur_make_child_problem(env, MIP_SUB_ENV_DEFAULTS, problem, node_lp->data->obj, p.lower, p.upper,
                                        &sub)))
        break;
      // The child runs without screen output, stops at its first solution and has a node limit, as
      // only some completion of the fixings is wanted.
      prm_set_int(sub.child, VRN_PARAM_SCRIND, 0);
      prm_set_long(sub.child, VRN_PARAM_INTSOLLIM, 1);
      prm_set_long(sub.child, VRN_PARAM_NODELIM, rec->submip_node_limit);
      heur_set_submip_params(sub.child);
      int stat = 0, have = 0;
      // The reduced-cost array serves as the buffer for the child's solution. The child is freed
      // before the status is looked at, so no way out leaks it.
      st = heur_solve_child_problem(&sub, &stat, &have, a.dj);
      heur_free_child_problem(env, &sub);
      if (st || !have) break;
      for (int j = 0; j < n; ++j) point[j] = d->ctype[j] == 'C' ? rec->lp_x[j] : a.dj[j];
    }
    // The completed point is then tried on the node LP itself, which decides whether it becomes an
    // incumbent and writes found and objective.
    st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, point, 0, 0, nullptr, 0, nullptr,
                                 nullptr, nullptr, found, nullptr, objective, thread_slot);
  } while (false);
  // A stop of the walks is reported only if no error came first.
  if (!st && stop) st = stop;
  clk_charge(env_counter(env), p.work);
  release();
  return heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                              static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
}
