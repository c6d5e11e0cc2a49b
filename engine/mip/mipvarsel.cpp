// mipvarsel: the branching-variable selection of a node and the estimates the
// branching rules share.
#include "mip/mipvarsel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/mipbdchg.h"
#include "mip/mipcliq.h"
#include "mip/mipincumbent.h"
#include "problem/problem.h"
#include "mip/mipnode.h"
#include "mip/mipnodebounds.h"
#include "mip/mipobject.h"
#include "mip/mippseudo.h"
#include "mip/miprootbd.h"
#include "mip/miprowclass.h"
#include "mip/mipsearch.h"
#include "mip/mipconflict.h"
#include "mip/mipservices.h"
#include "mip/mipwork.h"
#include "runtime/runtime.h"

namespace {

// Largest magnitude of a branching value that brn_select_branch_var accepts. It lies a little
// under the 32-bit signed maximum 2147483647, and anything beyond it ends the selection with an
// error.
constexpr double kIntLimit = 2.1e9;

// Decides how a candidate entry is read: true means entries are positions in the basis head, false
// means they are column numbers. cand_column and cand_value both ask it, so the two agree on the
// meaning of an entry as long as the solution record is unchanged.
bool has_head(const vrnlp *lp) {
  const SolutionInfo *s = lp->solinfo;
  return s && s->available && s->head && s->xbasic && (s->method == 1 || s->method == 2);
}

// A stored solution value is divided by this factor to unscale it, while a stored objective or
// matrix coefficient is multiplied by it, so coefficient times value does not depend on the column
// scale. With factor 4 a stored value of 2 reads as 0.5.
double col_scale(const vrnlp *lp, int j) {
  const double *c = lp->data->colscale_applied;
  return c ? c[j] : 1.0;
}

// Column and (unscaled) value of candidate entry idx.
int cand_column(const vrnlp *lp, int idx) { return has_head(lp) ? lp->solinfo->head[idx] : idx; }

// Without any solution the value is 0. With a basis head the entry selects from xbasic, and the
// scale must be that of the head's column, not of the entry number.
double cand_value(const vrnlp *lp, int idx) {
  const SolutionInfo *s = lp->solinfo;
  if (!s) return 0.0;
  if (has_head(lp)) {
    int j = s->head[idx];
    return s->xbasic[idx] / col_scale(lp, j);
  }
  return s->x ? s->x[idx] / col_scale(lp, idx) : 0.0;
}

// Candidate arrays of the search record: entry indices, fractional parts, the
// down and up estimates.
struct Candidates {
  // Entries, not columns: pass them through cand_column before indexing column data.
  int32_t *index;
  double *frac;
  // A negative value marks the candidate as excluded. The scoring passes skip such entries, so a
  // genuine score has to be nonnegative.
  double *down;
  double *up;
};

// Only pointers are taken, so writing through the result changes the search record itself. The
// record's arrays must not be reallocated while the result is in use.
Candidates candidates_of(MipSearchRecord *s) {
  return {s->fractional_index, s->fractional_value, s->special_work_a, s->special_work_b};
}

// Product-score pass over the candidates not excluded: the first best, and
// when the runner-up reaches the shrunk best, the exclusion of every candidate
// below it.  Returns the best entry (-1 for none) and sets *tie.
int product_pass(int n, double *down, double *up, double *best, bool *tie, WorkCounter *counter) {
  int b = -1;
  // Both start below any real score, so a single candidate leaves second at -1e75 and normally
  // reports no tie.
  double bs = -1e75, second = -1e75;
  for (int i = 0; i < n; ++i) {
    if (down[i] < 0) continue;
    double sc = brn_score_product(down[i], up[i]);
    // The strict comparison keeps the first of equal scores as the winner and sends the later one
    // to second. Scores 5, 3, 5 give entry 0 with best 5 and second 5, which counts as a tie.
    if (sc > bs) {
      second = bs;
      bs = sc;
      b = i;
    } else if (sc > second) {
      second = sc;
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  *best = bs;
  *tie = false;
  // Reached when there are no candidates or all are excluded; best then stays at -1e75.
  if (b < 0) return -1;
  double t = brn_score_shrink(bs);
  if (second >= t) {
    *tie = true;
    // Marks are set only in down and survive into the next pass, so successive tie-breaks can only
    // narrow the field. Without a tie nothing is marked.
    for (int i = 0; i < n; ++i)
      if (down[i] >= 0 && brn_score_product(down[i], up[i]) < t) down[i] = -1.0;
  }
  return b;
}

// A tie-break pass: the scores of the remaining candidates were replaced; the
// first-pass winner stays unless the pass excluded it.
int tie_break(int n, double *down, double *up, int winner, bool *tie, WorkCounter *counter) {
  // The replacement scores are on another scale, so their best is dropped here and the caller
  // keeps the score of its first pass.
  double best = 0;
  int b = product_pass(n, down, up, &best, tie, counter);
  // Surviving is enough: the earlier winner stays even if another survivor scored somewhat higher
  // in this pass. The new best is used only when the winner was excluded.
  if (winner >= 0 && down[winner] >= 0) return winner;
  return b;
}

// Node objective of the search record in the form the children carry.
double node_objective(const MipSearchRecord *s) { return s->lp_objective; }

// Returns either the stored name or the caller's buffer, so the buffer must live as long as the
// result. Generated names count from 1: column 0 becomes x1.
const char *column_name(const vrnlp *lp, int j, char *buffer, size_t size) {
  const ProblemData *d = lp->data;
  if (d->colname && d->colname[j]) return d->colname[j];
  std::snprintf(buffer, size, "x%d", j + 1);
  return buffer;
}

// Rules 1 and -1 over the column candidates.
int infeasibility_rule(Environment *env, vrnlp *lp, MipSearchRecord *s, int rule, int c, int *chosen,
                       double *score) {
  const double *f = s->fractional_value;
  int b = -1;
  double bs = -1e75;
  // Strict improvement means the lowest entry wins among equals.
  auto consider = [&](int i, double sc) {
    if (sc > bs) {
      bs = sc;
      b = i;
    }
  };
  // Rule 1 looks for the value farthest from an integer: fractions 0.1, 0.45 and 0.8 score 0.1,
  // 0.45 and 0.2, so the second is chosen. Rule -1 below looks for the nearest one, measured
  // towards the branching direction if one is set.
  if (rule == 1) {
    for (int i = 0; i < c; ++i) consider(i, std::min(f[i], 1.0 - f[i]));
  } else if (s->branch_direction == 1) {
    for (int i = 0; i < c; ++i) consider(i, f[i]);
  } else if (s->branch_direction == -1) {
    for (int i = 0; i < c; ++i) consider(i, 1.0 - f[i]);
  } else {
    // With no set direction, candidates within 0.01 of an integer are passed over at first, since
    // branching on them would change little. Fractions 0.005, 0.1 and 0.4 choose 0.1 with score
    // 0.9.
    for (int i = 0; i < c; ++i) {
      double m = std::min(f[i], 1.0 - f[i]);
      if (m > 0.01) consider(i, 1.0 - m);
    }
    // If all candidates were that close to an integer, they are scored again without the cutoff,
    // so a nonempty list still yields a choice.
    if (b < 0)
      for (int i = 0; i < c; ++i) consider(i, 1.0 - std::min(f[i], 1.0 - f[i]));
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(c));
  (void)lp;
  *chosen = b;
  *score = bs;
  return 0;
}

// The one-step estimates, value and direction of the chosen candidate.
int finish_choice(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *s, int i, int *column,
                  double *value, double *down, double *up, char *direction) {
  double d = 0, u = 0;
  // The estimates are computed afresh for the one winner because tie-breaks may have replaced the
  // scores in the candidate arrays by violations or clique counts. The entry is passed as it
  // stands, since the estimates read it as a basis position. On failure the outputs remain
  // untouched.
  int st = brn_degradation_estimates(env, lp, s, 1, &s->fractional_index[i], &s->fractional_value[i], &d,
                                     s->integrality_tolerance, &u);
  if (st) return st;
  *column = cand_column(lp, s->fractional_index[i]);
  *value = cand_value(lp, s->fractional_index[i]);
  *down = d;
  *up = u;
  *direction = brn_choose_direction(env, mip, s, *column, 0, *value);
  return 0;
}

// The incumbent's value of a column, when an incumbent with values exists.
bool incumbent_value(Environment *env, MipObject *mip, int column, double *v) {
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return false;
  bool found = false;
  // The value is copied out while the read lock is held; the record pointer is not used after the
  // unlock. The column check protects against an incumbent with fewer columns.
  mip_incumbent_read_lock(env, h);
  IncumbentRecord *r = nullptr;
  if (mip_incumbent_exists(h, &r) && r && r->has_values && r->x && column < h->column_count) {
    *v = r->x[column];
    found = true;
  }
  mip_incumbent_unlock(h);
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Direction

char brn_choose_direction(Environment *env, MipObject *mip, MipSearchRecord *search, int column, int force,
                          double x) {
  // Adding the tolerance inside the floor keeps a value just below an integer from looking almost
  // fully fractional: 2.9999999 with tolerance 1e-5 gives a fraction near 0, not near 1.
  const double f = x - std::floor(search->integrality_tolerance + x);
  // The smallest difference between the two sides that counts, relative to the objective: 1e-4 for
  // objective 0, about 1 for objective 1e6.
  const double threshold = std::max(1e-4, (std::fabs(node_objective(search)) + 1.0) * 1e-6);
  PseudocostTable *t = mip ? mip->pseudocosts : nullptr;
  // Columns past the end of the table have no rates and go on to the other criteria.
  if (t && column < t->columns) {
    double dr = 0, ur = 0;
    thr_rwlock_read(env, t->lock);
    brn_pseudocost_rates(t, column, &dr, &ur);
    thr_rwlock_unlock(t->lock);
    // The reduced_cost_max entry serves as a stamp here: column_work_b and column_work_c replace
    // the table's rates only if it equals the current node counter. Each side also needs at least
    // 1e-4, otherwise its table rate stays.
    if (search->reduced_cost_max && search->reduced_cost_max[column] == static_cast<double>(search->node_counter)) {
      if (search->column_work_b[column] >= 1e-4) dr = search->column_work_b[column];
      if (search->column_work_c[column] >= 1e-4) ur = search->column_work_c[column];
    }
    // Rate times distance to the neighbouring integer. Fraction 0.25 with rates 4 down and 2 up
    // gives 1 against 1.5, so the down side is the cheaper one.
    double down = f * dr, up = (1.0 - f) * ur;
    // A difference below the threshold falls through to cliques, conflicts and finally rounding,
    // unless force demands an answer from the rates alone.
    if (std::fabs(down - up) >= threshold || force) return up < down ? 'U' : 'D';
  } else if (force) {
    return f > 0.5 ? 'U' : 'D';
  }
  if (mip && mip->cliques) {
    // The side whose literal appears in more cliques is preferred; equal counts decide nothing.
    int64_t one = mip_clique_literal_count(mip->cliques, column, CLIQUE_POSITIVE);
    int64_t zero = mip_clique_literal_count(mip->cliques, column, CLIQUE_NEGATIVE);
    if (one != zero) return one > zero ? 'U' : 'D';
  }
  if (mip && mip->conflict_record) {
    // The pool hands back the up score first and the down score second, the reverse of the
    // down-then-up order used for rates.
    double us = 0, ds = 0;
    mip_conflict_pool_read_lock(env, mip->conflict_record);
    mip_conflict_pool_column_scores(mip->conflict_record, column, &us, &ds);
    mip_conflict_pool_read_unlock(env, mip->conflict_record);
    if (us != ds) return us > ds ? 'U' : 'D';
  }
  // Last resort is the nearer integer, with an exact half going down.
  return f > 0.5 ? 'U' : 'D';
}

// ---------------------------------------------------------------------------
// Priorities

void brn_filter_by_priority(const vrnlp *lp, const IndicatorSet *, int *k, const int32_t *priorities,
                            int32_t *candidates, double *values, double *down, double *up, int *c, int *priority,
                            WorkCounter *counter) {
  // Without priorities nothing is touched, including the caller's priority value.
  if (!priorities) return;
  const int n = *c;
  // The incoming priority is a lower limit. Priorities 5, 3, 5 with an incoming 0 keep the first
  // and third candidates and return 5; an incoming 7 would keep none and leave the count at 0.
  int p = *priority;
  for (int i = 0; i < n; ++i) p = std::max(p, static_cast<int>(priorities[cand_column(lp, candidates[i])]));
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (priorities[cand_column(lp, candidates[i])] != p) continue;
    // Compacts in place and in order. All four arrays move together because they are parallel, and
    // kept never passes i, so no unread entry is overwritten.
    if (kept != i) {
      candidates[kept] = candidates[i];
      values[kept] = values[i];
      down[kept] = down[i];
      up[kept] = up[i];
      clk_charge(counter, 6);
    }
    ++kept;
  }
  *c = kept;
  *k = 0;
  *priority = p;
}

// ---------------------------------------------------------------------------
// Estimates

int brn_degradation_estimates(Environment *env, vrnlp *lp, MipSearchRecord *search, int n, const int32_t *columns,
                              const double *fractions, double *down_out, double tolerance, double *up_out) {
  // Zero estimates with status 0 are the answer whenever the node has no usable basis or optimal
  // solution, so callers do not have to treat that as an error.
  auto zero = [&]() {
    for (int i = 0; i < n; ++i) down_out[i] = up_out[i] = 0.0;
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
    return 0;
  };
  // The one-step estimates of a quadratic objective need the QP simplex, which
  // this build does not run at nodes: they stay 0.
  if (n <= 0 || lp_has_qp_data(lp) || lp->solnstat != VRN_STAT_OPTIMAL || !has_head(lp) || !lp->solinfo->dj)
    return zero();
  const ProblemData *d = lp->data;
  const int ncols = d->ncols, m = d->nrows;
  // Two column-length arrays (alpha, dj) and two row-length arrays (rowv, pi) share one block,
  // with two spare doubles. The slices below must match this sum.
  const int64_t block_size = 2 * static_cast<int64_t>(ncols) + 2 * m + 2;
  const int64_t status_size = static_cast<int64_t>(ncols) + m + 1;
  // The search record's arrays serve every call after the first; without a
  // record the arrays are the call's own.
  double *block = search ? mip_work_doubles(env, search, MIP_WORK_ESTIMATES, block_size)
                         : mem_alloc_n<double>(env, block_size);
  int32_t *status = search ? mip_work_statuses(env, search, status_size) : mem_alloc_n<int32_t>(env, status_size);
  // Arrays that belong to the search record must survive for later calls, so only the call's own
  // are freed. Every exit after the allocation has to pass through here.
  auto release = [&]() {
    if (search) return;
    mem_free(env->allocator, &block);
    mem_free(env->allocator, &status);
  };
  if (!block || !status) {
    release();
    return VRNERR_NO_MEMORY;
  }
  double *alpha = block, *dj = block + ncols, *rowv = dj + ncols, *pi = rowv + m;
  int32_t *cstat = status, *rstat = status + ncols;
  int st = lp_get_basis(env, lp, cstat, rstat);
  if (!st) st = lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, pi, nullptr, dj, 0, m - 1, 0, ncols - 1);
  // Failing to read the basis or the duals is not passed on as an error: the estimates simply
  // become 0.
  if (st) {
    release();
    return zero();
  }
  for (int i = 0; i < n; ++i) {
    down_out[i] = up_out[i] = 0.0;
    const double f = fractions[i];
    // Values already within tolerance of an integer keep estimates of 0.
    if (!(f > tolerance && f < 1.0 - tolerance)) continue;
    if (env_check_termination(env)) break;
    const int p = columns[i];
    // p is a basis position, which is why has_head is required above. If either row of the basis
    // inverse is not available, this candidate keeps 0 and the loop goes on.
    if (opt_get_binv_arow(env, lp, p, alpha) || opt_get_binv_row(env, lp, p, rowv)) continue;
    // x_B = const - sum alpha_k x_k over the nonbasic variables: a down move
    // of x_B needs alpha_k dx_k > 0, an up move alpha_k dx_k < 0; each unit
    // costs |d_k| / |alpha_k|.
    double down_rate = 1e75, up_rate = 1e75;
    // A dual ratio test for both directions at once. Each nonbasic variable offers a price per
    // unit of movement and the cheapest one sets the rate: reduced cost 3 with alpha 0.5 gives 6,
    // and a fraction of 0.4 then makes the down estimate 2.4. Tiny alphas are dropped to avoid
    // meaningless ratios.
    auto visit = [&](double a, double cost, bool can_up, bool can_down) {
      if (std::fabs(a) <= 1e-9) return;
      double r = std::fabs(cost) / std::fabs(a);
      if ((a > 0 && can_up) || (a < 0 && can_down)) down_rate = std::min(down_rate, r);
      if ((a < 0 && can_up) || (a > 0 && can_down)) up_rate = std::min(up_rate, r);
    };
    for (int k = 0; k < ncols; ++k) {
      // Basic columns are not part of the row's nonbasic sum, and fixed columns cannot move.
      if (cstat[k] == 1 || d->ub[k] - d->lb[k] < 1e-10) continue;
      // Status 0 is at the lower bound and may only rise, 2 is at the upper bound and may only
      // fall, and 3 is free and may do both.
      visit(alpha[k], dj[k], cstat[k] == 0 || cstat[k] == 3, cstat[k] == 2 || cstat[k] == 3);
    }
    for (int r = 0; r < m; ++r) {
      if (rstat[r] == 1) continue;
      char sense = d->sense[r];
      bool can_up = false, can_down = false;   // of the slack rhs - a x
      // The slack of an 'L' row sits at 0 and can only grow, that of a 'G' row can only fall.
      // Equality rows are skipped below because their slack cannot move.
      if (sense == 'L') can_up = true;
      else if (sense == 'G') can_down = true;
      else if (sense == 'R') {
        double range = d->rngval ? d->rngval[r] : 0.0;
        if (range == 0) continue;
        bool at_rhs = rstat[r] == 0;
        // A positive range lets the row run from rhs to rhs + range, a negative one from rhs +
        // range to rhs. With rhs 4 and range 3 the activity lies in 4..7; at the right-hand side
        // the slack is 0 and can only fall, towards -3.
        bool positive = range > 0;
        (at_rhs == positive ? can_down : can_up) = true;
      } else {
        continue;
      }
      visit(rowv[r], pi[r], can_up, can_down);
    }
    // A rate still at 1e75 means that no nonbasic variable can push the value that way. It is
    // passed on unmultiplied so that the marker stays recognisable.
    down_out[i] = down_rate >= 1e75 ? 1e75 : f * down_rate;
    up_out[i] = up_rate >= 1e75 ? 1e75 : (1.0 - f) * up_rate;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  release();
  return 0;
}

// Splits each row dual into a down and an up price in selection_a and selection_b. word_59 marks
// them as current, so repeated calls at one node cost nothing; brn_select_branch_var clears it at
// the start of each selection.
int brn_row_prices(Environment *env, vrnlp *lp, MipSearchRecord *search) {
  if (search->word_59) return 0;
  const int m = lp->data->nrows;
  if (search->selection_row_count < m || !search->selection_a || !search->selection_b) {
    // At least one element, so that a problem without rows still gets arrays that pass the null
    // test above.
    int cap = std::max(m, 1);
    auto *a = static_cast<double *>(mem_alloc_array(env, cap, sizeof(double)));
    auto *b = static_cast<double *>(mem_alloc_array(env, cap, sizeof(double)));
    // Both new arrays must exist before the old ones are released, so running out of memory leaves
    // the record as it was.
    if (!a || !b) {
      mem_free(env->allocator, &a);
      mem_free(env->allocator, &b);
      return VRNERR_NO_MEMORY;
    }
    mem_free(env->allocator, &search->selection_a);
    mem_free(env->allocator, &search->selection_b);
    search->selection_a = a;
    search->selection_b = b;
    search->selection_row_count = cap;
  }
  double *down = search->selection_a, *up = search->selection_b;
  const SolutionInfo *s = lp->solinfo;
  if (lp->solnstat == VRN_STAT_OPTIMAL && s && s->pi) {
    // The stored duals are of the minimisation form: sigma pi of the user's
    // sense, as the prices want them.
    for (int i = 0; i < m; ++i) {
      // At most one of the two is positive: a dual of -2 gives down 2 and up 0.
      down[i] = std::max(0.0, -s->pi[i]);
      up[i] = std::max(0.0, s->pi[i]);
    }
    search->word_59 = 1;
  } else {
    // Without optimal duals the prices are 0 and word_59 stays clear, so a later call tries again.
    for (int i = 0; i < m; ++i) down[i] = up[i] = 0.0;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m));
  return 0;
}

int brn_pseudo_reduced_cost_estimates(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                      const IndicatorSet *, const double *values, const int32_t *candidates,
                                      int with_pseudocosts, double *down, double *up) {
  // Must come first: it may replace the selection arrays whose pointers are taken below.
  int st = brn_row_prices(env, lp, search);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double sigma = d->objsen;
  const double *dprice = search->selection_a, *uprice = search->selection_b;
  const int c = search->fractional_count;
  PseudocostTable *t = with_pseudocosts && mip ? mip->pseudocosts : nullptr;
  // One read lock covers the whole loop, which has no early exit, so the unlock after it is always
  // reached.
  if (t) thr_rwlock_read(env, t->lock);
  uint64_t work = 0;
  for (int i = 0; i < c; ++i) {
    if (down[i] < 0) continue;
    const int j = cand_column(lp, candidates[i]);
    const double f = values[i];
    if (t && j < t->columns) {
      double dr = 0, ur = 0;
      brn_pseudocost_rates(t, j, &dr, &ur);
      down[i] = f * dr;
      up[i] = (1.0 - f) * ur;
    } else {
      // Columns without pseudocosts get a small uniform rate, leaving the objective and row prices
      // to tell them apart.
      down[i] = f * 1e-4;
      up[i] = (1.0 - f) * 1e-4;
    }
    // The objective coefficient, turned to minimisation by sigma, is charged to the up side if
    // positive and to the down side if negative.
    double u = std::max(0.0, -sigma * d->obj[j]);
    double tt = std::max(0.0, sigma * d->obj[j]);
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; ++q) {
      const int r = d->matind[q];
      const double a = d->matval[q];
      // In both cases tt collects the positive part of a times the row dual and u the negative
      // part. With a = -2 and dual -3 the down price is 3, so tt grows by 6 and u by 0.
      if (a > 0) {
        tt += a * uprice[r];
        u += a * dprice[r];
      } else {
        tt -= a * dprice[r];
        u -= a * uprice[r];
      }
    }
    work += 4 * static_cast<uint64_t>(e - b);
    const double sj = col_scale(lp, j);
    // The scale factor brings the column's sums back to unscaled units. The added 1e-4 keeps
    // either side from being 0, which would hide the other side in a product score, and lets both
    // reach the 1e-4 minimum of brn_add_conflict_scores.
    down[i] += sj * f * u + 1e-4;
    up[i] += sj * (1.0 - f) * tt + 1e-4;
  }
  if (t) thr_rwlock_unlock(t->lock);
  clk_charge(env_counter(env), work);
  return 0;
}

void brn_add_conflict_scores(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, double *down,
                             double *up) {
  if (!mip || !mip->conflict_record) return;
  const int c = search->fractional_count;
  double m = 0;
  // The largest estimate sets the size of the bonus, so conflict scores can shift a close choice
  // without swamping the estimates.
  for (int i = 0; i < c; ++i) m = std::max(m, std::max(down[i], up[i]));
  if (m < 1e-4 || mip_conflict_pool_count(mip->conflict_record) <= 0) return;
  // Held over both loops, so the scores added are the same ones the scaling was derived from.
  mip_conflict_pool_read_lock(env, mip->conflict_record);
  double g = 0;
  for (int i = 0; i < c; ++i) {
    double us = 0, ds = 0;
    mip_conflict_pool_column_scores(mip->conflict_record, cand_column(lp, search->fractional_index[i]), &us, &ds);
    g = std::max(g, std::max(us, ds));
  }
  g = std::floor(g);
  // With largest estimate 9 and largest conflict score 4.7, floored to 4, h is 10 * 0.1 / 5 = 0.2
  // and the biggest bonus is 0.94. No bonus reaches a tenth of m + 1.
  const double h = (m + 1.0) * 0.1 / (g + 1.0);
  for (int i = 0; i < c; ++i) {
    // Also leaves excluded candidates alone, as their down value is negative and a bonus could
    // make them look active again.
    if (down[i] < 1e-4 || up[i] < 1e-4) continue;
    double us = 0, ds = 0;
    mip_conflict_pool_column_scores(mip->conflict_record, cand_column(lp, search->fractional_index[i]), &us, &ds);
    down[i] += ds * h;
    up[i] += us * h;
  }
  mip_conflict_pool_read_unlock(env, mip->conflict_record);
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(c));
}

// Replaces the scores of the remaining candidates by the total row violation that rounding the
// column down or up, with all others held still, would cause.
int brn_row_violation_scores(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, double *down,
                             double *up) {
  const ProblemData *d = lp->data;
  // Rows beyond the MIP's own row count get no score, and the limit never exceeds the rows the LP
  // has.
  const int rows = std::min(mip && mip->row_count >= 0 ? mip->row_count : d->nrows, d->nrows);
  double *slack = search ? mip_work_doubles(env, search, MIP_WORK_ROW_SLACK, std::max(rows, 1))
                         : mem_alloc_n<double>(env, std::max(rows, 1));
  if (!slack) return VRNERR_NO_MEMORY;
  // If the slacks cannot be read the rows are treated as tight. The column range 0..-1 is empty
  // because only slacks are wanted.
  if (rows > 0 && lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr, 0, rows - 1, 0, -1))
    for (int i = 0; i < rows; ++i) slack[i] = 0.0;
  const double *rs = d->rowscale_applied;
  const int c = search->fractional_count;
  uint64_t work = 0;
  for (int i = 0; i < c; ++i) {
    if (down[i] < 0) continue;
    const int j = cand_column(lp, search->fractional_index[i]);
    const double f = search->fractional_value[i];
    double ds = 0, us = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; ++q) {
      const int r = d->matind[q];
      if (r >= rows) continue;
      // Undoes both scalings, so the coefficient matches the fraction, which is in unscaled units.
      double a = d->matval[q] * col_scale(lp, j) * (rs ? rs[r] : 1.0);
      // Rows carry no weights of their own in this build: each counts 1.
      const double w = 1.0;
      // An equality has no room on either side, so any move counts in full.
      if (d->sense[r] == 'E') {
        us += std::fabs(a * (1.0 - f)) / w;
        ds += std::fabs(a * f) / w;
        continue;
      }
      double s = slack[r];
      // Negating slack and coefficient turns a 'G' row into 'L' form for the test below.
      if (d->sense[r] == 'G') {
        s = -s;
        a = -a;
      }
      // Only the part beyond the slack counts. For a = 3, fraction 0.25 and slack 1, rounding up
      // moves the row by 2.25 and scores 1.25; rounding down relaxes it and scores 0.
      if (a > 0) us += std::max(0.0, a * (1.0 - f) - s) / w;
      else ds += std::max(0.0, -a * f - s) / w;
    }
    work += 3 * static_cast<uint64_t>(e - b);
    down[i] = ds;
    up[i] = us;
  }
  if (!search) mem_free(env->allocator, &slack);
  clk_charge(env_counter(env), work);
  return 0;
}

// ---------------------------------------------------------------------------
// Rule 4

int brn_select_by_pseudo_reduced_costs(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                       const IndicatorSet *indicators, int *column, double *value,
                                       double *down_estimate, double *up_estimate, double *best_score,
                                       char *direction) {
  *column = -1;
  Candidates k = candidates_of(search);
  const int c = search->fractional_count;
  // Status 0 with column -1 tells the caller that there is nothing to branch on.
  if (c <= 0) return 0;
  int st = brn_pseudo_reduced_cost_estimates(env, lp, mip, search, indicators, k.frac, k.index, 1, k.down, k.up);
  if (st) return st;
  // Has to follow the estimates, since it scales its bonus by them, and precede the first pass,
  // which ranks the sum.
  brn_add_conflict_scores(env, mip, lp, search, k.down, k.up);
  WorkCounter *counter = env_counter(env);
  double best = -1e75;
  bool tie = false;
  int winner = product_pass(c, k.down, k.up, &best, &tie, counter);
  // The winner must beat the score handed in, so that value acts as a threshold; otherwise the
  // column stays -1.
  if (winner < 0 || best <= *best_score) return 0;
  // Ties are settled in stages, row violations first and clique counts next, each run only while
  // the tie lasts and only on candidates still in the field.
  if (tie) {
    if ((st = brn_row_violation_scores(env, lp, mip, search, k.down, k.up))) return st;
    winner = tie_break(c, k.down, k.up, winner, &tie, counter);
  }
  if (tie && mip && mip->cliques) {
    for (int i = 0; i < c; ++i) {
      if (k.down[i] < 0) continue;
      const int j = cand_column(lp, k.index[i]);
      // Rounding down is scored by the cliques holding the negative literal, rounding up by those
      // holding the positive one.
      k.down[i] = static_cast<double>(mip_clique_literal_count(mip->cliques, j, CLIQUE_NEGATIVE));
      k.up[i] = static_cast<double>(mip_clique_literal_count(mip->cliques, j, CLIQUE_POSITIVE));
    }
    winner = tie_break(c, k.down, k.up, winner, &tie, counter);
  }
  if ((st = finish_choice(env, lp, mip, search, winner, column, value, down_estimate, up_estimate, direction)))
    return st;
  *best_score = best;
  return 0;
}

// ---------------------------------------------------------------------------
// The selection of a node

int brn_select_branch_var(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *thread, const char *ctype,
                          const SosSetStore *sos, double estimate_factor, const IndicatorSet *indicators,
                          double *node_estimate, int *priority, double *best_score, int *strong_decided, int,
                          int, int64_t node_counter, ChildBranch **children, int *capacity, int *nchildren) {
  MipSearchRecord *s = thread->search;
  const MipParams *p = env->mip_params;
  WorkCounter *counter = env_counter(env);
  // Both fields may be changed for the duration of this call and are put back at finish, so no
  // path after this point may return directly.
  const double saved_tolerance = s->integrality_tolerance;
  const int saved_rule = s->variable_select;
  int column = -1;
  char direction = 'N';
  double value = 0, down_est = 0, up_est = 0;
  bool estimate_arrays = false;
  int st = 0;
  *nchildren = 0;
  *best_score = -1e75;
  *strong_decided = 0;
  // The row prices cached in the record belong to an earlier LP solution and must be rebuilt for
  // this one.
  s->word_59 = 0;

  int rule = s->variable_select;
  const int sos_count = sos ? sos->count : 0;
  if (s->fractional_count > 0 && rule == 2 && s->strong_iteration_limit > 1 && s->integrality_tolerance > 1e-6 &&
      sos_count == 0 && !indicators) {
    // Collects the candidates again with a tighter tolerance, so values between 1e-6 and the usual
    // tolerance from an integer can also be branched on.
    s->integrality_tolerance = 1e-6;
    st = mip_collect_fractional(env, node_lp, s, ctype, sos, indicators, 0);
  }
  if (!st && node_counter == s->word_82 && rule == 3) rule = 2;

  Candidates k = candidates_of(s);
  int c = s->fractional_count;
  if (!st && c > 0) {
    // Clears scores and exclusion marks left by the previous selection; a leftover negative would
    // silently drop a candidate.
    for (int i = 0; i < c; ++i) k.down[i] = k.up[i] = 0.0;
    int kk = 0;
    brn_filter_by_priority(node_lp, indicators, &kk, mip ? mip->column_priority : nullptr, k.index, k.frac, k.down,
                           k.up, &c, priority, counter);
    // The estimate routines loop over the record's count, not over c, so it has to shrink before
    // any rule runs.
    s->fractional_count = c;
  }

  if (!st) {
    switch (rule) {
      case 1:
      case -1: {
        int chosen = -1;
        double score = -1e75;
        infeasibility_rule(env, node_lp, s, rule, c, &chosen, &score);
        if (chosen >= 0) {
          st = finish_choice(env, node_lp, mip, s, chosen, &column, &value, &down_est, &up_est, &direction);
          *best_score = score;
        }
        break;
      }
      case 0:
      case 2:
      case 3:
      case 4:
        // The pseudocost rule with its reliability trials and strong branching
        // are not part of this build: every rule that needs them is served by
        // the pseudo-reduced-cost rule.
        st = brn_select_by_pseudo_reduced_costs(env, node_lp, mip, s, indicators, &column, &value, &down_est, &up_est,
                                                best_score, &direction);
        estimate_arrays = true;
        break;
      default: break;
    }
  }

  // Checked before any child is built. The message is printed here and the negated code returned,
  // with the child count still 0.
  if (!st && column >= 0 && std::fabs(value) > kIntLimit) {
    char name[32];
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_INT_TOO_BIG),
               column_name(node_lp, column, name, sizeof name), value, 2100000000);
    st = -VRNERR_INT_TOO_BIG;
  }

  if (!st) {
    if (estimate_arrays) {
      double sum = 0;
      for (int i = 0; i < c; ++i) sum += std::min(k.down[i], k.up[i]);
      *node_estimate = sum + (std::fabs(node_objective(s)) + 1.0) * 1e-6 * c;
      clk_charge(counter, 2 * static_cast<uint64_t>(c));
    } else {
      *node_estimate = s->infeasibility_sum * estimate_factor;
    }
  }

  bool apply_root_changes = !st;
  if (!st && column >= 0) {
    const double tol = s->integrality_tolerance;
    const int32_t *pref = mip ? mip->column_direction : nullptr;
    // Applies only to general integers without a preferred direction. If the recorded changes hold
    // just one of the two bounds for this column, the first branch is turned to the opposite side;
    // with both or neither the direction stands.
    if (ctype && ctype[column] == 'I' && s->branch_direction == 0 && !(pref && pref[column] != 0)) {
      int li = -1, ui = -1;
      mip_bdchg_find(s->changes, column, &li, &ui, counter);
      if (direction == 'U' && li >= 0 && ui < 0) direction = 'D';
      else if (direction == 'D' && ui >= 0 && li < 0) direction = 'U';
    }
    // Must come before the child pointers are taken, as growing may move the array.
    if ((st = brn_grow_child_branches(env, children, capacity, std::max(*capacity, 2)))) goto finish;
    *nchildren = 2;

    char first = direction;
    if (!*strong_decided) {
      // Order of precedence: the column's own preference, the global direction, the incumbent's
      // value on guided nodes, then the direction from the estimates. A preference of 1 means up,
      // any other nonzero value down.
      if (pref && pref[column] != 0) {
        first = pref[column] == 1 ? 'U' : 'D';
      } else if (s->branch_direction == 1) {
        first = 'U';
      } else if (s->branch_direction == -1) {
        first = 'D';
      } else {
        // Dive type 3 is guided at every node, type 0 only at node counters 18, 37, 56 and so on.
        bool guided = s->dive_type == 3 || (s->dive_type == 0 && node_counter % 19 == 18);
        double iv = 0;
        // Heads for the incumbent's side: at value 2.6 an incumbent value of 2 picks down and 3
        // picks up.
        if (guided && incumbent_value(env, mip, column, &iv)) first = iv < value + tol ? 'D' : 'U';
      }
    }
    // Anything other than 'U', including the initial 'N', is treated as down.
    if (first != 'U') first = 'D';

    // The down child takes the earlier number whichever side goes first. From 10 with stride 4,
    // down gets 10, up gets 14 and the next free number is 18.
    const int64_t down_seq = s->next_seqnum;
    s->next_seqnum += s->seqnum_stride;
    const int64_t up_seq = s->next_seqnum;
    s->next_seqnum += s->seqnum_stride;
    // Slot 0 holds the side chosen to go first.
    ChildBranch *up_child = &(*children)[first == 'U' ? 0 : 1];
    ChildBranch *down_child = &(*children)[first == 'U' ? 1 : 0];
    const double z = node_objective(s);

    const int32_t *group = mip ? static_cast<const int32_t *>(mip->column_group_index.current) : nullptr;
    if (group && group[column] >= 0) {
      // A column with a group is first offered to row branching. Only if that reports neither an
      // error nor done are the ordinary two children built.
      int done = 0;
      st = brn_branch_on_row(env, node_lp, mip, nullptr, down_child, down_seq, z, value, up_child, up_seq,
                             group[column], column, &done);
      if (st || done) {
        apply_root_changes = false;
        goto finish;
      }
    }

    // General disjunctions (hidden parameter 2086) are not built here: the
    // column dichotomy is always used.
    double up_obj = z + up_est, down_obj = z + down_est;
    // For binaries, the thresholds recorded at the root for fixing the column at 1 or 0 can raise
    // a child's objective estimate but never lower it.
    if (ctype && ctype[column] == 'B' && p->incumbent_reductions && mip && mip->root_bounds) {
      up_obj = std::max(up_obj, brn_root_record_threshold(mip->root_bounds, column, 1));
      down_obj = std::max(down_obj, brn_root_record_threshold(mip->root_bounds, column, 0));
    }
    brn_init_child_branch(env, up_child, 'U', column, -1, up_seq, value, up_obj, 0.0);
    brn_init_child_branch(env, down_child, 'D', column, -1, down_seq, value, down_obj, 0.0);
  }

finish:
  // Recorded bound changes are applied to the MIP only at the root, node counter 0, and not after
  // a branch on a row.
  if (apply_root_changes && s->node_counter == 0 && mip && mip_bdchg_count(s->changes) > 0) {
    int32_t *cols = nullptr;
    char *senses = nullptr;
    double *vals = nullptr;
    mip_bdchg_arrays(s->changes, &cols, &senses, &vals);
    int st2 = mip_apply_bound_changes_search(env, mip, mip_bdchg_count(s->changes), cols, senses, vals, indicators,
                                             nullptr, nullptr);
    // An earlier error takes precedence over one from applying the changes.
    if (!st) st = st2;
  }
  s->integrality_tolerance = saved_tolerance;
  s->variable_select = saved_rule;
  return st;
}
