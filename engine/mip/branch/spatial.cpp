// spatial: scoring of the candidates of a spatial branching (see spatial.h).
#include "mip/branch/spatial.h"

#include <algorithm>
#include <cmath>

#include "mip/branch/mccormick.h"
#include "mip/records/bound_changes.h"
#include "mip/node/classify.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Chooses a column and point for splitting a node on violated products of columns, and tightens
// the LP around those products. brn_branch_quadratic builds a candidate per column from the node's
// LP point, and the scorer below measures its violations and copies it over the best so far when
// it wins. The winner becomes two child records, each with local cuts that
// brn_quadratic_child_cuts builds under that child's bound. brn_quadratic_root_cuts applies the
// same McCormick routine to all products and installs the result as rows. Bounds in the LP data
// are scaled, while LP values, candidates and branching points are unscaled.
void brn_score_quadratic_candidate(Environment *env, MipObject *mip, QuadCandidate *c, int score_rule,
                                   int distance_rule, double inner, double min_range, double weight,
                                   QuadCandidate *best) {
  const double t = c->value;
  // lo and hi start at the LP value, so the interval they end up spanning contains it. smallest
  // keeps 1e10 when no violation exceeds 1e-10.
  double lo = t, hi = t, largest = 0, largest_signed = 0, sum = 0, smallest = 1e10;
  for (int k = 0; k < c->term_count; ++k) {
    const int z = c->products[k];
    if (z < 0) continue;
    const int y = c->factors[k];
    const double C = c->values[z], A = c->coefficients[k];
    const double B = y == c->column ? t : c->values[y];
    if (y == c->column) {
      // For a square, the product column's value C is matched by -sqrt(C) and sqrt(C): C = 4 with
      // t = 1 widens the interval to [-2, 2]. A slightly negative C counts as 0, which keeps the
      // root defined.
      const double r = std::sqrt(std::max(C, 0.0));
      lo = std::min(lo, -r);
      hi = std::max(hi, r);
    } else {
      // The value this column would need for the product to equal C at the partner's value. C = 6
      // and B = -2 give 3, then -3 once the sign is restored. The floor of 1e-5 prevents division
      // by zero.
      double d = C / std::max(1e-5, std::fabs(B));
      if (B < 0) d = -d;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    const double D = t * B - C;
    // Positive when the product column's value errs in the direction that flatters the objective.
    // With t = 2, B = 3, C = 5, A = 1 and sense 1, D and F are 1; with C = 7, F is -1 and the term
    // adds nothing to the sum.
    double F = A * c->sense * D;
    if (score_rule == 5) F /= std::fabs(B + t) + 1;
    if (F >= 0) {
      largest = std::max(largest, F);
      largest_signed = std::max({largest_signed, A * c->sense >= 0 ? D : -D, 0.0});
      sum += F;
      if (F > 1e-10 && F < smallest) smallest = F;
    }
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(c->term_count));
  c->lo = lo;
  c->hi = hi;
  c->largest = largest;
  c->sum = sum;
  c->smallest = smallest;
  // No term is violated in the harmful direction, so the candidate leaves with score 0 and no
  // branching point, and best stays as it was.
  if (largest_signed <= 0) {
    c->score = c->down_distance = c->up_distance = 0;
    return;
  }
  // The branching point: the midpoint moved towards the value, kept away from the bounds.
  const double m = (c->lower + c->upper) / 2;
  const double L = c->lower + inner * c->range, U = c->upper - inner * c->range;
  double p = m;
  // With bounds 0 and 10, t = 8, inner 0.1 and weight 0.25, p is 0.75 * 5 + 0.25 * 8 = 5.75,
  // inside [1, 9]. When the inner interval is no longer than 100 * min_range, the plain midpoint
  // is kept.
  if (U > 100 * min_range + L) p = std::clamp((1 - weight) * m + weight * std::max(c->lower, std::min(c->upper, t)), L, U);
  c->point = p;
  switch (distance_rule) {
    case 2:
      c->down_distance = (p - c->lower) * sum;
      c->up_distance = (c->upper - p) * sum;
      break;
    case 3:
      c->down_distance = p - lo;
      c->up_distance = hi - p;
      break;
    case 4:
      c->down_distance = p - c->lower;
      c->up_distance = c->upper - p;
      break;
    default: c->down_distance = c->up_distance = c->range * sum;
  }
  switch (score_rule) {
    case 0: {
      PseudocostTable *table = mip ? mip->pseudocosts : nullptr;
      // The sign of the distance tells the estimate which side is meant: negative for down,
      // positive for up. Without a table the distances themselves are multiplied.
      const double d = table ? brn_pseudocost_estimate(env, table, c->column, -c->down_distance) : c->down_distance;
      const double u = table ? brn_pseudocost_estimate(env, table, c->column, c->up_distance) : c->up_distance;
      c->score = brn_score_product(d, u);
      break;
    }
    case 2: c->score = c->range * sum; break;
    case 3: c->score = hi - lo; break;
    case 4: c->score = c->range; break;
    // Rule 5 also ends here; its difference lies in the terms, which were already divided by |B +
    // t| + 1 before summing.
    default: c->score = sum;
  }
  // The strict comparison lets the earlier candidate win a tie. The copy is shallow, so best
  // shares the term arrays of the winner.
  if (sum > min_range && c->score > best->score) *best = *c;
}

namespace {

double scale_at(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

double unscaled_bound(const vrnlp *lp, const double *b, int j) {
  // Magnitudes of 1e20 and more mean no bound and must not be divided, or a scale above 1 would
  // make them look finite. A stored 6 at scale 2 is an actual 3.
  return std::fabs(b[j]) < 1e20 ? b[j] / scale_at(lp, j) : b[j];
}

// Hands out the current number and advances by the stride: with next 7 and stride 4 it returns 7
// and leaves 11.
int64_t next_sequence_number(MipSearchRecord *s) {
  const int64_t k = s->next_seqnum;
  s->next_seqnum += s->seqnum_stride;
  return k;
}

// The bound a child of kind 'U' or 'D' gets at point p (brn_create_children's
// rule for the column's type).
double child_bound(char type, char kind, double p) {
  if (type == 'C' || type == 'S') return p;
  if (type == 'B') return kind == 'U' ? 1.0 : 0.0;
  // p = 2.4 gives 2 for 'D' and 3 for 'U', so the children share no integer value. The 1e-10 lets
  // a point just under 3 count as 3, giving 3 and 4.
  return kind == 'U' ? std::floor(p + 1e-10) + 1.0 : std::floor(p + 1e-10);
}

}  // namespace

// Builds the cuts of one child by placing its bound in the node LP for the duration of the call.
// new_bound is unscaled. position is an index into the square list, or the start of the column's
// product slice when prod_beg exists.
int brn_quadratic_child_cuts(Environment *env, vrnlp *node_lp, const MipQuadData *q, int column,
                             int64_t position, char kind, CutSet *set, double new_bound) {
  ProblemData *d = node_lp->data;
  const double *scale = d->colscale_applied;
  double *bound = kind == 'U' ? d->lb : d->ub;
  const double saved = bound[column];
  // The LP arrays hold scaled bounds, so a finite bound is multiplied by the column's scale; an
  // infinite one goes in unchanged.
  bound[column] = scale && std::fabs(new_bound) < 1e20 ? new_bound * scale[column] : new_bound;
  int32_t ind[3];
  double val[3];
  int st = 0;
  if (!q->prod_beg) {
    const int32_t x = q->sq_var[position], z = q->sq_col[position];
    const double coefficient = d->obj[z];
    st = brn_mccormick_cuts(env, column, kind, 0, 1, &x, d->objsen < 0 ? -1.0 : 1.0, &z, &coefficient, d->lb, d->ub,
                            scale, ind, val, CUT_LOCAL, set);
  } else {
    // The record's coefficients are those of the searched problem, which
    // presolve built as a minimisation.
    st = brn_mccormick_cuts(env, column, kind, 0, q->prod_cnt[column], q->prod_ind + position, 1.0,
                            q->prod_col + position, q->prod_val + position, d->lb, d->ub, scale, ind, val, CUT_LOCAL,
                            set);
  }
  // Restored before the status is returned, so a failed call also leaves the node's bounds intact
  // for the other child.
  bound[column] = saved;
  return st;
}

// Returns 0 both when it branches and when it does nothing; the caller tells them apart by
// *nchildren, the child records and *state. Children already present are overwritten only once a
// candidate has won.
int brn_branch_quadratic(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search, int *state,
                         ChildBranch **branches, int *capacity, int *nchildren) {
  vrnlp *owner = mip ? mip->quad_problem : nullptr;
  const MipQuadData *q = owner ? owner->quad_data : nullptr;
  if (!q || !search || !search->lp_x || !node_lp || !node_lp->data) return 0;
  ProblemData *d = node_lp->data;
  const int n = d->ncols;
  // Column indices of the quadratic data are used directly on the node LP's arrays and on x, so
  // both problems must have the same columns.
  if (n != owner->data->ncols || q->ncols > n) return 0;
  WorkCounter *counter = env_counter(env);
  const double *x = search->lp_x;
  // 1. A column branching on a column of range at least 3 may be replaced.
  if (*nchildren > 0) {
    int kind = 0, column = -1;
    brn_child_get_fields(&(*branches)[0], &kind, &column, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Only a branching on a single column with at most two children can be replaced; anything else
    // already in the array stands.
    if (column < 0 || column >= n || (kind != 'D' && kind != 'U') || *nchildren > 2) return 0;
    if (unscaled_bound(node_lp, d->ub, column) - unscaled_bound(node_lp, d->lb, column) < 3) return 0;
  }
  // 2. Crossing bounds: the node is infeasible.
  for (int j = 0; j < n; ++j) {
    // Compared in unscaled terms, so the 1e-10 tolerance means the same for each column.
    // Infeasibility is reported through *state, with return value 0.
    if (d->ub[j] < 1e20 && unscaled_bound(node_lp, d->ub, j) - unscaled_bound(node_lp, d->lb, j) < -1e-10) {
      clk_charge(counter, (2 + (d->colscale_applied ? 1u : 0u)) * static_cast<uint64_t>(j + 1));
      *state = MIP_STATE_INFEASIBLE;
      return 0;
    }
  }
  clk_charge(counter, (2 + (d->colscale_applied ? 1u : 0u)) * static_cast<uint64_t>(n));
  // 3. The candidates.
  const MipParams *mp = env->mip_params;
  const int score_rule = env->qp_params ? env->qp_params->qc_branch_score_rule : 0;
  const int distance_rule = env->qp_params ? env->qp_params->qc_branch_distance_rule : 1;
  const double weight = env->qp_params ? env->qp_params->qc_branch_value_weight : 0.25;
  const double min_range = mp->branching_min_range;
  QuadCandidate best;
  int64_t best_position = -1;
  auto consider = [&](QuadCandidate *c, int64_t position) {
    const int column = best.column;
    const double score = best.score;
    brn_score_quadratic_candidate(env, mip, c, score_rule, distance_rule, 0.1, min_range, weight, &best);
    // best does not record where its terms came from, so a win is detected by a change in column
    // or score. The score matters when the same column appears twice in the square list.
    if (best.column != column || best.score != score) best_position = position;
  };
  auto fill = [&](QuadCandidate *c, int column) {
    c->column = column;
    c->value = x[column];
    c->lower = unscaled_bound(node_lp, d->lb, column);
    c->upper = unscaled_bound(node_lp, d->ub, column);
    c->range = c->upper - c->lower;
    c->values = x;
    c->score = -1;
  };
  // Declared outside the loop because candidates, and the copy in best, keep its address. Each
  // pass overwrites it, so it is meaningful only while its own candidate is being scored.
  double square_coefficient = 0;
  if (!q->prod_beg) {
    const double sense = d->objsen < 0 ? -1.0 : 1.0;
    for (int p = 0; p < q->nsq; ++p) {
      QuadCandidate c;
      fill(&c, q->sq_var[p]);
      // A column with hardly any range left gains nothing from a split; the negated test also
      // drops a NaN range.
      if (!(c.range > min_range)) continue;
      square_coefficient = d->obj[q->sq_col[p]];
      c.term_count = 1;
      c.factors = &q->sq_var[p];
      c.products = &q->sq_col[p];
      c.coefficients = &square_coefficient;
      c.sense = sense;
      consider(&c, p);
    }
    clk_charge(counter, 5 * static_cast<uint64_t>(q->nsq));
  } else {
    for (int i = 0; i < q->ncols; ++i) {
      if (q->prod_cnt[i] == 0) continue;
      QuadCandidate c;
      fill(&c, i);
      if (!(c.range > min_range)) continue;
      const int64_t b = q->prod_beg[i];
      c.term_count = q->prod_cnt[i];
      c.factors = q->prod_ind + b;
      c.products = q->prod_col + b;
      c.coefficients = q->prod_val + b;
      c.sense = 1.0;
      consider(&c, b);
    }
    clk_charge(counter, 8 * static_cast<uint64_t>(q->ncols));
  }
  // 4. No winner.
  if (best.column < 0 || best_position < 0) return 0;
  // 5. Two records and the direction.
  const int held = *nchildren;
  int st = 0;
  // Growing may move the array, so the pointers to the two records are taken after it.
  if (*capacity < 2 && (st = brn_grow_child_branches(env, branches, capacity, 2))) return st;
  const int f = best.column;
  // Direction 1 puts the up child first and -1 the down child. Otherwise, with dive type 3, the
  // side holding the incumbent goes first: point 2.5 and incumbent value 4 put up first. Existence
  // is checked before the value is read.
  bool up_first = search->branch_direction == 1;
  if (!up_first && search->branch_direction != -1 && search->dive_type == 3 && mip->incumbent &&
      mip_incumbent_exists(mip->incumbent, nullptr) && mip_incumbent_or_history_exists(mip->incumbent) &&
      mip_incumbent_value_of(env, mip->incumbent, f) > best.point)
    up_first = true;
  ChildBranch *up = &(*branches)[up_first ? 0 : 1], *down = &(*branches)[up_first ? 1 : 0];
  // 6. Sequence numbers: new ones for the records the array did not hold.
  const int64_t down_seq = held > (up_first ? 1 : 0) ? brn_child_get_seqnum(down) : next_sequence_number(search);
  const int64_t up_seq = held > (up_first ? 0 : 1) ? brn_child_get_seqnum(up) : next_sequence_number(search);
  *nchildren = 2;
  // 7. The children with their distances and local inequalities (each
  // record's constraint set made after its initialisation, which frees one).
  const char type = owner->data->ctype ? owner->data->ctype[f] : 'C';
  brn_init_child_branch(env, up, 'U', f, -1, up_seq, best.point, search->lp_objective, 0.0);
  brn_child_set_distance(up, best.up_distance);
  brn_init_child_branch(env, down, 'D', f, -1, down_seq, best.point, search->lp_objective, 0.0);
  brn_child_set_distance(down, best.down_distance);
  for (ChildBranch *b : {up, down}) {
    mip_bdchg_clear(b->implied_changes);
    b->extra_distance = -1;
    if ((st = cut_create_cutset(env, 1, 12, -2, 0, nullptr, &b->constraints))) return st;
  }
  // Cuts use the bound the child will really have, not the raw point: for an integer column split
  // at 2.4, up uses lower bound 3 and down upper bound 2. They are marked local since they rely on
  // that bound.
  st = brn_quadratic_child_cuts(env, node_lp, q, f, best_position, 'U', up->constraints,
                                child_bound(type, 'U', best.point));
  if (st) return st;
  return brn_quadratic_child_cuts(env, node_lp, q, f, best_position, 'D', down->constraints,
                                  child_bound(type, 'D', best.point));
}

// Gathers cuts for all products under the node LP's current bounds in the thread's slot, merges
// them into the pool, then installs them as rows. Returns 0 without work when the quadratic data,
// pool or slot set is absent, or the column counts differ.
int brn_quadratic_root_cuts(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search, int thread) {
  vrnlp *owner = mip ? mip->quad_problem : nullptr;
  const MipQuadData *q = owner ? owner->quad_data : nullptr;
  CutPool *pool = mip ? mip->transformed_cuts : nullptr;
  if (!q || !pool || !node_lp || !node_lp->data || node_lp->data->ncols != owner->data->ncols) return 0;
  CutSet *set = cut_slot_cutset(pool, thread);
  if (!set) return 0;
  ProblemData *d = node_lp->data;
  const double *scale = d->colscale_applied;
  int32_t ind[3];
  double val[3];
  int st = 0;
  if (!q->prod_beg) {
    const double sense = d->objsen < 0 ? -1.0 : 1.0;
    for (int p = 0; p < q->nsq && !st; ++p) {
      const int32_t x = q->sq_var[p], z = q->sq_col[p];
      const double coefficient = d->obj[z];
      // Passing x as its own partner describes the square x * x as a product with a single term.
      st = brn_mccormick_cuts(env, x, 'B', 0, 1, &x, sense, &z, &coefficient, d->lb, d->ub, scale, ind, val,
                              CUT_MCCORMICK, set);
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(q->nsq));
  } else {
    for (int i = 0; i < q->ncols && !st; ++i) {
      if (q->prod_cnt[i] == 0) continue;
      const int64_t b = q->prod_beg[i];
      st = brn_mccormick_cuts(env, i, 'B', 1, q->prod_cnt[i], q->prod_ind + b, 1.0, q->prod_col + b,
                              q->prod_val + b, d->lb, d->ub, scale, ind, val, CUT_MCCORMICK, set);
      // A square entry (the column's own partner) gets its secant too.
      for (int64_t e = b; e < b + q->prod_cnt[i] && !st; ++e)
        if (q->prod_ind[e] == i)
          st = brn_mccormick_cuts(env, i, 'B', 0, 1, q->prod_ind + e, 1.0, q->prod_col + e, q->prod_val + e, d->lb,
                                  d->ub, scale, ind, val, CUT_MCCORMICK, set);
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(q->ncols));
  }
  // Stands in for the search record's position when there is no record, as the merge is given an
  // address either way.
  int position = 0;
  if (!st) st = cut_merge_slot_into_pool(env, pool, thread, search ? &search->cut_active_position : &position, nullptr);
  if (!st) st = cut_install_cuts_as_rows(env, node_lp, pool, thread);
  // Runs after a failure too, so cuts of this round do not linger in the thread's slot; st still
  // carries the first error.
  cut_pool_clear_slot(env, pool, thread);
  return st;
}
