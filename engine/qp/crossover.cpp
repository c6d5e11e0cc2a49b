// crossover: QP crossover, the removal of the primal superbasics that the
// crossover start left in the KKT problem (see crossover.h).
//
// The list is worked from its end to its front; position m is the entry being
// removed and the entries 0 .. postponed - 1 are the superbasics given up on,
// left to the QP simplex.  A removal pushes the superbasic towards its target;
// when the push lets a basic variable other than its partner leave, a pair is
// pending and complementary pivots follow (the entering column is the
// complement of the column that left last) until a member of the pending pair
// leaves.  A pending loop that fails, or needs more than 200 pivots, gives the
// pair up: the pending pair's reduced cost leaves the basis at its value (and
// becomes the superbasic of the entry), the first pair with no basic member
// gets its reduced cost basic, and the entry is postponed.  An entry never
// names a basic column: the QP simplex reads every listed column as nonbasic.
//
// Working bounds and right-hand sides shifted by the start, the pushes and the
// pivots are put back at the end; the basis stays and the QP simplex
// recomputes its values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "lu/lu.h"
#include "qp/crossover.h"
#include "qp/kkt.h"
#include "qp/pricing.h"
#include "qp/state.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

constexpr int kPendingPivotLimit = 200;

int partner_of(const QpSimplexState *st, int h) {
  if (h < st->pairs) return st->dual_offset + h;
  if (h >= st->dual_offset) return h - st->dual_offset;
  return -1;
}

// The first pair with neither member basic, -1 when none.
int first_open_pair(const vrnlp *kkt, WorkCounter *wc) {
  const QpSimplexState *st = qp_state_of(kkt);
  const int32_t *cstat = kkt->solinfo->cstat;
  for (int k = 0; k < st->pairs; ++k)
    if (cstat[k] != 1 && cstat[st->dual_offset + k] != 1) {
      clk_charge(wc, static_cast<uint64_t>(k) + 1);
      return k;
    }
  clk_charge(wc, static_cast<uint64_t>(st->pairs));
  return -1;
}

// The state of one crossover.
struct Run {
  Environment *env;
  vrnlp *qp;
  vrnlp *kkt;
  int m = 0;               // list position of the superbasic being removed
  int postponed = 0;       // superbasics given up on, at the front of the list
  int callback_offset = 0; // minus the postponed count
  bool carry = false;      // the current superbasic was postponed
  int last = 0;            // status of the last push or pivot
  int stopped = 0;
  Stopwatch watch;
  bool display = false;
};

SuperbasicList *list_of(Run &r) { return &r.kkt->solinfo->primal_superbasics; }

bool callback_set(const Run &r) { return r.env->lp_params->callbacks.lp.func != nullptr; }

// The LP callback at where-from 4; its record answers the move counts and
// the superbasics left from the KKT problem's SolutionInfo.
int call_callback(Run &r) {
  return env_call_lp_callback(r.env, r.kkt, VRN_CALLBACK_PRIMAL_CROSSOVER, opt_cross_callback_info, nullptr);
}

void postpone(Run &r) {
  SuperbasicList *sb = list_of(r);
  spx_superbasic_swap(sb, r.m, r.postponed);
  ++r.postponed;
  --r.callback_offset;
  r.carry = true;
  r.kkt->solnstat = 0;
  r.last = 0;
}

void progress_line(Run &r, int count) {
  if (!r.display || count == 0 || !clk_ticks_interval_passed(r.env, &r.watch, -10000)) return;
  clk_print_elapsed(r.env, results(r.env), "   Elapsed crossover time = ", &r.watch, count, "Superbasics left");
  double primal = 0, dual = 0;
  qp_max_infeasibilities(r.env, r.kkt, &primal, &dual, 0.0, clk_get_default_counter());
  msg_printf(r.env, results(r.env), "     Infeasibility: ");
  msg_printf(r.env, results(r.env), "   Primal %15.8e  ", primal);
  msg_printf(r.env, results(r.env), "   Dual %15.8e\n", dual);
  msg_flush_channel(results(r.env));
}

// Sets the bounds of the partner's position for a push of primal column c in
// the direction.
void partner_bounds(vrnlp *kkt, int b, char direction) {
  if (b < 0) return;
  SolutionInfo *si = kkt->solinfo;
  if (direction == 'D') {
    si->work_b[b] = 0;
    si->work_c[b] = kInf;
  } else {
    si->work_b[b] = -kInf;
    si->work_c[b] = 0;
  }
}

// Removes the superbasic at position m.  0 (go on), or an exit status.
int remove_superbasic(Run &r) {
  vrnlp *kkt = r.kkt;
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  WorkCounter *wc = env_counter(r.env);
  const LpParams *P = r.env->lp_params;
  SuperbasicList *sb = list_of(r);
  const int c = sb->columns[r.m];
  const double v = sb->values[r.m];
  const int Y = st->dual_offset;
  if (st->basis_pos[c] >= 0 || si->cstat[c] == 1) {
    --r.m;
    return 0;
  }
  const int partner = partner_of(st, c);
  const int b = partner >= 0 ? st->basis_pos[partner] : -1;
  st->entering_partner_pos = b;
  qp_ftran_column(kkt, c, wc);
  bh->entering = c;
  bh->pivot_row = -1;
  char direction;
  bool retry = false;
  if (c >= Y) {
    si->method = 2;
    direction = v > 0 ? 'D' : 'I';
  } else {
    si->method = 1;
    const double z = b >= 0 ? si->xbasic[b] : 0.0;
    if (std::fabs(z) < P->epopt) {
      const double l = st->work_lb[c], u = st->work_ub[c];
      if (l <= -kInf && u >= kInf) direction = v < 0 ? 'I' : 'D';
      else direction = v - l < u - v ? 'D' : 'I';
      retry = true;
    } else {
      direction = z > 0 ? 'D' : 'I';
    }
    partner_bounds(kkt, b, direction);
  }
  double step = 0;
  int status = qp_xover_push(r.env, kkt, direction, &step, v);
  for (;;) {
    if (status == 0) {
      if (st->pending_pair < 0) --r.m;
      r.last = 0;
      return 0;
    }
    if (status != ISTAT_PIVOT_REJECTED && (status >= 1000 || status <= -1000)) return status;
    if (status == VRN_STAT_ABORT_TIME_LIM || status == VRN_STAT_ABORT_USER || status == VRN_STAT_ABORT_DETTIME_LIM)
      return status;
    if (!retry) break;
    retry = false;
    bh->pivot_row = -1;
    kkt->solnstat = 0;
    direction = direction == 'D' ? 'I' : 'D';
    if (c < Y) partner_bounds(kkt, b, direction);
    qp_ftran_column(kkt, c, wc);
    bh->entering = c;
    status = qp_xover_push(r.env, kkt, direction, &step, v);
  }
  postpone(r);
  return 0;
}

// Gives up on the pending pair (qp_xover_release_pending_pair) and postpones
// the entry at m.  termination is the last termination status,
// callback_stop a remembered callback answer.  0 to go on, 1 when the
// crossover ends with *status.
int give_up(Run &r, int termination, bool callback_stop, int *status) {
  vrnlp *kkt = r.kkt;
  *status = 0;
  if (termination >= 1000 || termination <= -1000) {
    *status = termination;
    return 1;
  }
  int dropped = 0;
  const int st_factor = qp_xover_release_pending_pair(r.env, kkt, r.m, &dropped);
  if (st_factor) {
    *status = st_factor;
    return 1;
  }
  kkt->solnstat = 0;
  if (dropped) {
    // The entry left the list: the next entry is the one to remove.
    --r.m;
    r.carry = true;
    r.last = 0;
  } else if (r.m >= r.postponed) {
    postpone(r);
  }
  if (termination == VRN_STAT_ABORT_TIME_LIM || termination == VRN_STAT_ABORT_DETTIME_LIM) {
    kkt->solnstat = callback_stop ? VRN_STAT_ABORT_USER : termination;
    r.stopped = 1;
    return 1;
  }
  if (callback_stop) {
    kkt->solnstat = VRN_STAT_ABORT_USER;
    r.stopped = 1;
    return 1;
  }
  return 0;
}

// Pivot with rejection of the single entering column e.  The result of the
// pivot, 9003, or an error.
int pivot_with_rejection(Run &r, int e) {
  Environment *env = r.env;
  vrnlp *kkt = r.kkt;
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  RatioTestData *R = st->ratio;
  R->pivot_tol = 1e-8;
  bh->entering = e;
  const int partner_pos = st->entering_partner_pos;
  double dz = 0;
  R->leaving = -1;
  int status = qp_xover_pivot(env, kkt, 0, &dz);
  if (status != ISTAT_PIVOT_REJECTED) return status;
  // Rejected.
  if (bh->colmark[e] != 33) {
    bh->colmark[e] = 33;
    st->rejected_count += 1;
  }
  st->rejected_cands[0] = e;
  st->rejected_partner_pos[0] = partner_pos;
  if (st->pricing_mode < 1.0) {
    const int32_t one = e;
    qp_price_variables(env, kkt, 1, &one);
  }
  bool best = false, acceptable = false;
  if (R->leaving >= 0) {
    const double alpha = std::fabs(bh->work.values[R->leaving]);
    const double ratio = R->largest_pivot > 0 ? alpha / R->largest_pivot : 0.0;
    best = true;
    acceptable = alpha >= 1e-8 && ratio >= 1e-8;
  }
  if (bh->markowitz < 0.1 && !acceptable) {
    const double old = lu_raise_markowitz_threshold(&bh->markowitz);
    if (env->lp_params->simdisplay >= 1 && bh->markowitz - old > 0.01)
      msg_printf(env, warnings(env), "Markowitz threshold set to %g\n", bh->markowitz);
  }
  const int updates = kkt->factor ? lu_update_count_of_variant(kkt->factor) : 0;
  if (updates >= 2 || (updates == 1 && util_random_double(env) > 0.5)) {
    status = qp_xover_refactor(env, kkt);
    return status ? status : ISTAT_PIVOT_REJECTED;
  }
  if (!best) {
    kkt->solnstat = VRN_STAT_UNBOUNDED;
    qp_set_feasible_flags(si, 1, 0);
    return 0;
  }
  bh->entering = e;
  st->entering_partner_pos = partner_pos;
  status = qp_xover_pivot(env, kkt, 1, &dz);
  if (kkt->solnstat == VRN_STAT_UNBOUNDED && kkt->factor && lu_update_count_of_variant(kkt->factor) > 0) {
    // Unboundedness right after updates is verified on a fresh factor.
    kkt->solnstat = 0;
    qp_set_feasible_flags(si, 0, 0);
    const int64_t resets = st->reset_count;
    status = qp_xover_refactor(env, kkt);
    if (status) return status;
    if (st->reset_count != resets) return ISTAT_PIVOT_REJECTED;
    bh->entering = e;
    st->entering_partner_pos = partner_pos;
    status = qp_xover_pivot(env, kkt, 0, &dz);
  }
  return status;
}

// The complementary pivots while a pair is pending.  0 to go on, 1 when the
// crossover ends with *status.
int pending_loop(Run &r, int *status) {
  Environment *env = r.env;
  vrnlp *kkt = r.kkt;
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env_counter(env);
  const int Y = st->dual_offset;
  *status = 0;
  st->phase = 2;
  const int phase_cb = ((r.m + r.callback_offset) % 100 + 100) % 100;
  const int count0 = r.m;
  bool callback_stop = false;
  int result = 0;
  for (int j = 1;; ++j) {
    st->removal_pivot = 0;
    int e = -1;
    if (st->last_leaving >= 0) e = partner_of(st, st->last_leaving);
    if (e < 0) {
      const int k = first_open_pair(kkt, wc);
      if (k >= 0) e = qp_in_primal_mode(kkt) ? Y + k : k;
    }
    st->entering_partner_pos = -1;
    if (e < 0 || st->basis_pos[e] >= 0) {
      // No complement to enter: the pair cannot be resolved here.
      return give_up(r, 0, callback_stop, status);
    }
    result = pivot_with_rejection(r, e);
    if (callback_set(r) && phase_cb == 0 && call_callback(r) != 0) callback_stop = true;
    if (result != 0 && result != ISTAT_PIVOT_REJECTED) {
      if (st->pending_pair >= 0 && result < 1000 && result > -1000) return give_up(r, 0, callback_stop, status);
      *status = result;
      return 1;
    }
    if (kkt->solnstat == VRN_STAT_UNBOUNDED && st->pending_pair >= 0) return give_up(r, 0, callback_stop, status);
    if (st->pending_pair < 0) break;
    if (j <= kPendingPivotLimit) {
      const int termination = env_check_termination(env);
      if (termination || callback_stop) return give_up(r, termination, callback_stop, status);
    } else {
      return give_up(r, 0, callback_stop, status);
    }
    progress_line(r, count0);
  }
  (void)si;
  progress_line(r, count0);
  if (callback_stop) {
    kkt->solnstat = VRN_STAT_ABORT_USER;
    r.stopped = 1;
    return 1;
  }
  if (result == 0 && !r.carry) --r.m;
  r.last = 0;
  return 0;
}

// Statuses of the nonbasic primal pair columns against the KKT problem's own
// bounds.
void repair_statuses(Environment *env, vrnlp *kkt) {
  const QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  for (int k = 0; k < st->pairs; ++k) {
    int &s = si->cstat[k];
    if (s == 1) continue;
    const bool lo = d->lb[k] > -kInf, hi = d->ub[k] < kInf;
    if (!lo && !hi) s = 3;
    else if (!lo) {
      if (s == 0 || s == 3) s = 2;
    } else if (!hi) {
      if (s == 2 || s == 3) s = 0;
    } else if (s == 3) {
      s = 0;
    }
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(st->pairs));
}

}  // namespace

int qp_xover_release_pending_pair(Environment *env, vrnlp *kkt, int position, int *dropped) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env_counter(env);
  SuperbasicList *sb = &si->primal_superbasics;
  *dropped = 0;
  const int p = st->pending_pair, Y = st->dual_offset;
  if (p < 0) return 0;
  const int pos = st->basis_pos[Y + p];
  const double value = pos >= 0 ? si->xbasic[pos] : 0.0;
  si->cstat[Y + p] = 3;
  st->basis_pos[Y + p] = -1;
  const int k = first_open_pair(kkt, wc);
  if (pos >= 0 && k >= 0) {
    si->cstat[Y + k] = 1;
    si->head[pos] = Y + k;
    st->basis_pos[Y + k] = pos;
  }
  st->pending_pair = -1;
  // The reduced cost d_p keeps its value as a superbasic.  The entry names
  // it in place of a column that the pivots made basic: a listed column is
  // nonbasic, or the basic values computed from the list would take d_p at
  // zero and move away from the point.
  if (position >= 0 && position < sb->count) {
    const int c = sb->columns[position];
    const int elsewhere = c == Y + p ? -1 : spx_superbasic_find(sb, Y + p);
    if (elsewhere >= 0) {
      sb->values[elsewhere] = value;
      if (si->cstat[c] == 1) {
        spx_superbasic_remove_at(sb, position);
        *dropped = 1;
      } else {
        sb->values[position] = value;
      }
    } else if (c == Y + p || si->cstat[c] == 1) {
      spx_superbasic_place(sb, position, Y + p);
      sb->values[position] = value;
    } else if (int e = spx_superbasic_set(env, sb, Y + p, value)) {
      return e;
    }
  } else if (int e = spx_superbasic_set(env, sb, Y + p, value)) {
    return e;
  }
  lu_reset_factor_of_variant(env, kkt);
  return qp_xover_refactor(env, kkt);
}

int qp_run_crossover(Environment *env, vrnlp *qp, vrnlp *kkt, int *stopped) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const ProblemData *d = kkt->data;
  const LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  Run r{env, qp, kkt};
  st->pending_pair = -1;
  *stopped = 0;
  const int saved_kind = si->method;
  r.display = P->simdisplay >= 1;
  SuperbasicList *sb = list_of(r);
  if (r.display) {
    msg_printf(env, results(env), "\nQP crossover.\n");
    if (sb->count == 1) msg_printf(env, results(env), "  Primal and Dual:  Fixing 1 variable.\n");
    else if (sb->count > 1)
      msg_printf(env, results(env), "  Primal and Dual:  Fixing %lld variables.\n", static_cast<long long>(sb->count));
    msg_flush_channel(results(env));
  }
  clk_init_stopwatch(&r.watch);
  clk_start_stopwatch(env, &r.watch);
  // The checkpoint is the start basis.
  qp_store_checkpoint(kkt, -1);
  int result = 0;
  if (sb->count > 0) {
    r.m = sb->count - 1;
    for (;;) {
      if (callback_set(r) && ((r.m + r.callback_offset) % 100 + 100) % 100 == 0 && call_callback(r) != 0) {
        kkt->solnstat = VRN_STAT_ABORT_USER;
        r.stopped = 1;
        break;
      }
      const int termination = env_check_termination(env);
      if (termination) {
        r.stopped = 1;
        if (termination >= 1000 || termination <= -1000) result = termination;
        else kkt->solnstat = termination;
        break;
      }
      if (st->pending_pair < 0 && r.m < sb->count - 1 && r.last == 0 && !r.carry)
        spx_superbasic_remove_at(sb, sb->count - 1);
      r.carry = false;
      if (st->pending_pair < 0) {
        const int s = remove_superbasic(r);
        if (s) {
          result = s;
          if (s == VRN_STAT_ABORT_TIME_LIM || s == VRN_STAT_ABORT_USER || s == VRN_STAT_ABORT_DETTIME_LIM) {
            kkt->solnstat = s;
            r.stopped = 1;
            result = 0;
          }
          break;
        }
        progress_line(r, r.m);
      } else {
        int s = 0;
        if (pending_loop(r, &s)) {
          result = s;
          break;
        }
      }
      if (r.m < r.postponed) {
        // End of the pass.
        while (sb->count > r.postponed) spx_superbasic_remove_at(sb, sb->count - 1);
        if (kkt->factor && lu_update_count_of_variant(kkt->factor) > 0) result = qp_xover_refactor(env, kkt);
        break;
      }
    }
  }

  // Exit.
  if (r.display) {
    const int64_t pp = si->cross_ppush, pe = si->cross_pexch, dp = si->cross_dpush, de = si->cross_dexch;
    if (pp + pe != 0)
      msg_printf(env, results(env), "  Primal:  Pushed %lld, exchanged %lld.\n", static_cast<long long>(pp),
                 static_cast<long long>(pe));
    else
      msg_printf(env, results(env), "  Primal:  Fixed no variables.\n");
    if (dp + de != 0)
      msg_printf(env, results(env), "  Dual  :  Pushed %lld, exchanged %lld.\n", static_cast<long long>(dp),
                 static_cast<long long>(de));
    else
      msg_printf(env, results(env), "  Dual  :  Fixed no variables.\n");
    msg_flush_channel(results(env));
  }
  if (result == VRN_STAT_UNBOUNDED || result == ISTAT_PIVOT_REJECTED) result = 0;
  if (!r.stopped) kkt->solnstat = 0;
  si->method = saved_kind;
  const int E = st->ncols, rows = d->nrows;
  std::memcpy(st->work_lb, d->lb, sizeof(double) * static_cast<size_t>(E));
  std::memcpy(st->work_ub, d->ub, sizeof(double) * static_cast<size_t>(E));
  std::memcpy(st->work_rhs, d->rhs, sizeof(double) * static_cast<size_t>(rows));
  bh->saved_objoffset = st->saved_objoffset;
  st->perturbation.shift_count = 0;
  for (int j = 0; j < E; ++j)
    if (bh->colmark[j] == 33) bh->colmark[j] = 0;
  st->rejected_count = 0;
  st->pending_pair = -1;
  clk_charge(wc, 3u * static_cast<uint64_t>(E) + static_cast<uint64_t>(rows));
  if (result == VRNERR_SINGULAR) {
    msg_printf(env, warnings(env), "Warning: Crossover terminates with a singular basis.\n");
    kkt->solnstat = 0;
    lu_reset_factor_of_variant(env, kkt);
    qp_compute_start_basis(env, nullptr, kkt, si->cstat, si->head, 0, 0);
    result = 0;
  }
  *stopped = r.stopped;
  if (result) return result;
  repair_statuses(env, kkt);
  return 0;
}
