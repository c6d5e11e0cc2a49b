// sos_branch: branching on special ordered sets (see sos_branch.h).
#include "mip/branch/sos_branch.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>

#include "mip/records/bound_changes.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/records/work_arrays.h"
#include "mip/branch/variable_select.h"
#include "mip/branch/strong.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Stands for infinity in three places: the cutoff without an incumbent, the estimate of a child
// found cut off, and the penalty of a child that cannot zero its range.
constexpr double kBig = 1e75;

// Multiplying an unscaled value by this factor gives it in the units of the LP's stored matrix,
// costs and reduced costs; 1 when the LP holds no column scale.
double col_scale(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

// Tests the stored bounds directly. Such a member can no longer move, so it does not count towards
// a set's violation whatever its value.
bool fixed_at_zero(const vrnlp *lp, int j) {
  const ProblemData *d = lp->data;
  return std::fabs(d->lb[j]) < 1e-10 && std::fabs(d->ub[j]) < 1e-10;
}

// The zeroed range [first, last) of child kind at split t of set s.
void zeroed_range(const SosSetStore *sos, int s, int64_t t, char kind, int64_t *first, int64_t *last) {
  // With a set at positions 10 to 14 and split 12, a type '1' set gives 'L' the positions 10 and
  // 11 and 'R' 12 to 14. For type '2', 'L' zeroes only 10, so position 11 is in neither range and
  // each child keeps an adjacent pair available. A type '2' split at the set's start yields last
  // below first, so users of the range must treat last <= first as empty.
  const int64_t beg = sos->begins[s], end = sos->begins[s + 1];
  if (kind == 'L') {
    *first = beg;
    *last = sos->types[s] == '2' ? t - 1 : t;
  } else {
    *first = t;
    *last = end;
  }
  *first = std::max(*first, beg);
  *last = std::min(*last, end);
}

// Keeps the selection loops off sets of other types, which brn_sos_count_and_split would report as
// not violated anyway.
bool violated_type(char t) { return t == '1' || t == '2'; }

// The work of one SOS choice, laid over the search record's work arrays (kept
// between nodes, so a choice allocates nothing once an earlier node sized them).
struct SosWork {
  double *own_x = nullptr;            // [columns] the node solution when the record has none
  double *left = nullptr, *right = nullptr;  // [sets] trial bounds of the candidates
  double *row_a = nullptr, *row_b = nullptr;  // [rows] row work of the LP estimates
  int *sets = nullptr;                // [sets] candidate sets
  int *spare = nullptr;               // [sets] reordering room, then the near-tie list
  int64_t *splits = nullptr;          // [sets] split of each candidate
  int64_t *spare_splits = nullptr;    // [sets] reordering room
  int count = 0;                      // candidates listed
};

bool take_sos_work(Environment *env, vrnlp *lp, MipSearchRecord *search, const SosSetStore *sos, SosWork *w) {
  // Each size is at least 1, so no slice is empty for an LP without rows or columns.
  const int64_t n = std::max(lp->data->ncols, 1), k = std::max(sos->count, 1), m = std::max(lp->data->nrows, 1);
  // One block holds own_x, left, right, row_a and row_b in that order. With 5 columns, 2 sets and
  // 3 rows it has 15 entries, and the slices start at 0, 5, 7, 9 and 12; a new array needs both
  // its size here and its offset below.
  double *v = mip_work_doubles(env, search, MIP_WORK_SOS_VALUES, n + 2 * k + 2 * m);
  int32_t *ints = mip_work_ints(env, search, MIP_WORK_SOS_LISTS, 2 * k);
  int64_t *words = mip_work_words(env, search, MIP_WORK_SOS_SPLITS, 2 * k);
  if (!v || !ints || !words) return false;
  w->own_x = v;
  w->left = v + n;
  w->right = w->left + k;
  w->row_a = w->right + k;
  w->row_b = w->row_a + m;
  w->sets = ints;
  w->spare = ints + k;
  w->splits = words;
  w->spare_splits = words + k;
  w->count = 0;
  return true;
}

// The unscaled node solution: the search record's copy, else read anew.
const double *node_solution(Environment *env, vrnlp *lp, MipSearchRecord *s, double *own) {
  // The record's copy is returned without copying, so callers must treat the result as read-only
  // and not assume that it lies in own.
  if (s && s->lp_x) return s->lp_x;
  const int n = lp->data->ncols;
  std::fill(own, own + std::max(n, 1), 0.0);
  // A failed read gives null, on which brn_branch_on_sos makes no choice and builds no children.
  if (n > 0 && lp_read_lp_solution(env, lp, nullptr, nullptr, own, nullptr, nullptr, nullptr, 0, -1, 0, n - 1))
    return nullptr;
  return own;
}

// Hands out the current number and then advances by the stride: at 7 with stride 2 it returns 7
// and leaves 9.
int64_t next_seqnum(MipSearchRecord *s) {
  const int64_t k = s->next_seqnum;
  s->next_seqnum += s->seqnum_stride;
  return k;
}

// The outputs of a rule.
struct SosChoice {
  // A set of -1 means that no rule found a candidate; brn_branch_on_sos then leaves the existing
  // children as they are.
  int set = -1;
  int64_t split = -1;
  // 'L' or 'R' names the child that is placed first; 'N' builds no children.
  char direction = 'N';
  double left_estimate = 0, right_estimate = 0;
};

// Separates the outcomes that must end the node, an abort or a time limit inside strong branching,
// from all other failures, for which it returns 0. The sign of the status does not matter.
int stop_status(int st) {
  const int s = std::abs(st);
  if (s == VRNERR_ABORT_STRONGBRANCH) return MIPST_ABORT_INFEAS;
  if (s == VRNERR_TILIM_STRONGBRANCH) return MIPST_TIME_LIM_INFEAS;
  if (s == VRNERR_DETTILIM_STRONGBRANCH) return MIPST_DETTIME_LIM_INFEAS;
  return 0;
}

// The violated sets in set order: their indices and splits.
void collect_candidates(const vrnlp *lp, const SosSetStore *sos, const double *x, double tol, SosWork *w,
                        WorkCounter *counter) {
  // The count restarts here because the arrays are reused from node to node. One slot per set is
  // enough, as each set is listed at most once.
  w->count = 0;
  for (int s = 0; s < sos->count; ++s) {
    double inf = 0;
    int64_t t = -1;
    if (brn_sos_count_and_split(lp, sos, s, x, &inf, &t, tol, counter) >= 2) {
      w->sets[w->count] = s;
      w->splits[w->count] = t;
      ++w->count;
    }
  }
  clk_charge(counter, static_cast<uint64_t>(sos->count));
}

// The fixings of child kind into the node's own list, applied to the node LP.
int apply_child_to_node(Environment *env, vrnlp *lp, MipSearchRecord *search, const SosSetStore *sos,
                        const IndicatorSet *indicators, int set, int64_t split, char kind) {
  // The list may already hold changes made earlier at this node. The count taken before adding
  // marks where the new ones start, so only that tail is applied to the LP.
  BoundChangeList *list = search->changes;
  const int before = mip_bdchg_count(list);
  int st = brn_sos_child_bound_changes(env, lp, sos, indicators, set, static_cast<int>(split), kind, list);
  if (st) return st;
  int32_t *col = nullptr;
  char *sense = nullptr;
  double *val = nullptr;
  // The arrays are fetched after the additions, since growing the list may move them.
  mip_bdchg_arrays(list, &col, &sense, &val);
  const int added = mip_bdchg_count(list) - before;
  // Nothing was added when each member of the range already has bounds that allow no change, so
  // the LP need not be touched.
  if (added <= 0) return 0;
  return mip_apply_bound_changes(env, lp, added, col + before, sense + before, val + before, indicators, nullptr,
                                 nullptr);
}

// One-sided outcomes of n solved candidates; *applied the number of children
// found cut off.
int apply_one_sided(Environment *env, vrnlp *lp, MipSearchRecord *search, const SosSetStore *sos,
                    const IndicatorSet *indicators, int n, double cutoff, const int *sets, const int64_t *splits,
                    const double *left_obj, const double *right_obj, double sigma, SosChoice *c, int *applied) {
  // Objectives are compared as sigma times the value, which turns a maximisation into a
  // minimisation. d collects the strongest bound proved for the node and starts from its present
  // LP objective.
  double d = search->lp_objective;
  int count = 0, first = -1, reported = -1;
  bool reported_right_cut = false;
  WorkCounter *counter = env_counter(env);
  for (int g = 0; g < n; ++g) {
    clk_charge(counter, 5);
    // A side at or beyond the cutoff cannot improve on the incumbent, so the node may take the
    // other side's fixings. With cutoff 100, left 90 and right 120, the right child is cut off,
    // the 'L' fixings go into the node and d rises to at least 90.
    const bool right_cut = cutoff <= sigma * right_obj[g];
    const bool left_cut = cutoff <= sigma * left_obj[g];
    if (right_cut) {
      int st = apply_child_to_node(env, lp, search, sos, indicators, sets[g], splits[g], 'L');
      if (st) return st;
      d = std::max(d, sigma * left_obj[g]);
      if (first < 0) first = g;
      ++count;
    }
    if (left_cut) {
      int st = apply_child_to_node(env, lp, search, sos, indicators, sets[g], splits[g], 'R');
      if (st) return st;
      d = std::max(d, sigma * right_obj[g]);
      if (first < 0) first = g;
      ++count;
    }
    // With both sides cut off, no solution of this node can beat the cutoff. Both sets of fixings
    // are in the list by now, and further candidates have nothing to add.
    if (right_cut && left_cut) {
      reported = g;
      break;
    }
  }
  *applied = count;
  // Without a cut-off child the choice and the search record stay untouched, and the caller goes
  // on to score the candidates.
  if (count == 0) return 0;
  // The candidate with both sides cut off is reported if there is one, otherwise the first with
  // one side cut off.
  if (reported < 0) reported = first;
  reported_right_cut = cutoff <= sigma * right_obj[reported];
  c->set = sets[reported];
  c->split = splits[reported];
  search->lp_objective = d;
  // The surviving side is named as the direction with estimate 0 and the cut-off side gets kBig.
  // When both are cut off, 'L' is reported.
  if (reported_right_cut) {
    c->direction = 'L';
    c->left_estimate = 0;
    c->right_estimate = kBig;
  } else {
    c->direction = 'R';
    c->right_estimate = 0;
    c->left_estimate = kBig;
  }
  return 0;
}

// The LP-estimate choice among candidate sets (all sets when list is null).
int best_by_estimates(Environment *env, vrnlp *lp, MipSearchRecord *search, const SosSetStore *sos, const double *x,
                      int n, const int *list, double *node_estimate, double *best_score, SosChoice *c, SosWork *w) {
  // The row prices must be in place before the loop, which passes selection_a and selection_b to
  // brn_sos_lp_estimates.
  int st = brn_row_prices(env, lp, search);
  if (st) return st;
  const int m = lp->data->nrows;
  double *r1 = w->row_a, *r2 = w->row_b;
  std::fill(r1, r1 + std::max(m, 1), 0.0);
  std::fill(r2, r2 + std::max(m, 1), 0.0);
  WorkCounter *counter = env_counter(env);
  const double tol = search->integrality_tolerance;
  int win = -1;
  int64_t win_split = -1;
  double win_score = 0, win_inf = -1, win_right = 0, win_left = 0;
  for (int g = 0; g < n; ++g) {
    // Without a list the loop runs over the whole store, and the test below drops the sets that
    // are not violated.
    const int s = list ? list[g] : g;
    double inf = 0;
    int64_t t = -1;
    // The split is worked out again because the list carries set indices only.
    if (brn_sos_count_and_split(lp, sos, s, x, &inf, &t, tol, counter) < 2) continue;
    double er = 0, el = 0;
    brn_sos_lp_estimates(lp, sos, s, x, search->selection_a, search->selection_b, tol, t, r1, r2, &er,
                         &el, counter);
    *node_estimate += std::min(el, er);
    const double score = brn_score_product(er, el);
    // The first winner needs a score above 0, so a set whose product is 0 or less is passed over.
    // Equal scores are decided by the larger infeasibility, but only once there is a winner.
    if (score > win_score || (win >= 0 && score == win_score && inf > win_inf)) {
      win = s;
      win_split = t;
      win_score = score;
      win_inf = inf;
      win_right = er;
      win_left = el;
    }
    clk_charge(counter, 1);
  }
  *node_estimate = std::max(*node_estimate, 1e-10);
  if (win < 0) return 0;
  // Only rule 4 can turn the winner down: it must then match the score to beat, unless that score
  // is 0 or the split lies more than three positions into the set. With the set starting at 20, a
  // best score of 5 and a winning score of 2, split 22 is refused and split 24 accepted.
  const bool accept = *best_score == 0 || search->variable_select != 4 || win_split > sos->begins[win] + 3 ||
                      *best_score <= win_score;
  // A refusal leaves the choice and the best score unchanged, though the node estimate has already
  // grown.
  if (!accept) return 0;
  c->set = win;
  c->split = win_split;
  // The estimates stored with the choice come from the reduced costs; the row-price estimates el
  // and er decide only the score and the direction.
  brn_sos_child_penalties(env, lp, sos, x, win, win_split, tol, &c->left_estimate, &c->right_estimate);
  *best_score = win_score;
  // The child with the smaller estimate goes first, and equal estimates give 'R'.
  c->direction = win_right > win_left ? 'L' : 'R';
  return 0;
}

// Trials on the first n candidates; the middle candidate for an absorbed failure.
int solve_candidates(Environment *env, MipObject *, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                     const SosSetStore *sos, const IndicatorSet *indicators, int n, const int *sets,
                     const int64_t *splits, double *left, double *right, int strong_mode, SosChoice *c,
                     bool *absorbed) {
  *absorbed = false;
  // Only strong mode 1 lets the trials use the search's threads; other modes run them on one.
  const int threads = strong_mode == 1 ? std::max(search->mip_threads, 1) : 1;
  int st = brn_strong_branch_sets(env, lp, sos, indicators, ctype, sets, search->integrality_tolerance, splits, n,
                                  left, right, nullptr, nullptr, search->strong_iteration_limit, 0, threads);
  if (!st) return 0;
  // Limits and aborts go up to the caller. Any other failure is swallowed: the node still gets a
  // branching, on the middle candidate (index 2 of 5), with zero estimates because left and right
  // cannot be relied on.
  if (const int stop = stop_status(st)) return stop;
  *absorbed = true;
  c->set = sets[n / 2];
  c->split = splits[n / 2];
  c->direction = 'R';
  c->left_estimate = c->right_estimate = 0;
  return 0;
}

// Solves both children of the first candidates, turns any cut-off child into fixings of the node,
// and only if there is none picks the set with the best product of the two degradations.
int strong_rule(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                const SosSetStore *sos, const IndicatorSet *indicators, const double *x, double *node_estimate,
                double *best_score, int strong_mode, SosChoice *c, SosWork *w) {
  if (lp->solnstat == VRN_STAT_INFEASIBLE) return 0;
  WorkCounter *counter = env_counter(env);
  const double sigma = lp->data->objsen < 0 ? -1.0 : 1.0;
  const double cutoff = mip && mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : kBig;
  // Candidates come in set order, so the limit below keeps the first strongcandlim violated sets
  // rather than the most promising ones.
  collect_candidates(lp, sos, x, search->integrality_tolerance, w, counter);
  if (w->count == 0) return 0;
  const int *sets = w->sets;
  const int64_t *splits = w->splits;
  const int n = std::min<int>(env->mip_params->strongcandlim, w->count);
  double *left = w->left, *right = w->right;
  std::fill(left, left + n, 0.0);
  std::fill(right, right + n, 0.0);
  bool absorbed = false;
  int st = solve_candidates(env, mip, lp, search, ctype, sos, indicators, n, sets, splits, left, right, strong_mode,
                            c, &absorbed);
  // After an absorbed failure the choice is already filled in, and left and right must not be
  // scored.
  if (st || absorbed) return st;
  int applied = 0;
  st = apply_one_sided(env, lp, search, sos, indicators, n, cutoff, sets, splits, left, right, sigma, c, &applied);
  // Once fixings were applied, the node LP differs from the one the trials started from, so the
  // remaining degradations are not compared.
  if (st || applied > 0) return st;
  const double z = search->lp_objective;
  int win = -1;
  // Starting from the caller's best score means that a set must strictly beat whatever was
  // selected before.
  double win_score = *best_score, dl_w = 0, dr_w = 0;
  for (int g = 0; g < n; ++g) {
    // Degradations are taken in minimisation sense. For a maximisation with z = -50, a left trial
    // objective of 47 gives -47 + 50 = 3.
    const double dl = sigma * left[g] - z, dr = sigma * right[g] - z;
    const double score = brn_score_product(dl, dr);
    if (score > win_score) {
      win = g;
      win_score = score;
      dl_w = dl;
      dr_w = dr;
    }
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(n));
  if (win < 0) return 0;
  c->set = sets[win];
  c->split = splits[win];
  // A trial value below z would give a negative estimate, so the stored estimates are floored at
  // 0; the direction below compares these floored values.
  c->left_estimate = std::max(0.0, dl_w);
  c->right_estimate = std::max(0.0, dr_w);
  *node_estimate += std::min(dl_w, dr_w);
  *best_score = win_score;
  c->direction = c->left_estimate < c->right_estimate ? 'L' : 'R';
  return 0;
}

// Scores each violated set by unit costs times the shares of its split. Sets without recorded
// costs first get them from trial solves, and sets whose scores nearly tie are passed to
// best_by_estimates for the final choice.
int pseudocost_rule(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                    const SosSetStore *sos, const IndicatorSet *indicators, const double *x, double *node_estimate,
                    double *best_score, int strong_mode, SosChoice *c, SosWork *w) {
  if (lp->solnstat == VRN_STAT_INFEASIBLE) return 0;
  WorkCounter *counter = env_counter(env);
  const double sigma = lp->data->objsen < 0 ? -1.0 : 1.0;
  const double cutoff = mip && mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : kBig;
  const double z = search->lp_objective;
  // Upper limit for a unit cost stored below, so one extreme trial cannot record more than the
  // remaining gap to the cutoff; without an incumbent the limit is 1e37.
  const double gap = std::min(1e37, cutoff - z);
  SosPseudocostTable *table = mip ? mip->sos_pseudocosts : nullptr;
  collect_candidates(lp, sos, x, search->integrality_tolerance, w, counter);
  const int count = w->count;
  if (count == 0) return 0;
  // Unobserved sets first, each part in set order.
  auto observed = [&](int s) {
    // A cost at or below -1e20 marks a side with no record, and both sides are needed. Sets beyond
    // the table, or all sets when there is no table, count as unobserved and are tried again each
    // time.
    return table && s < table->set_count && table->left_costs[s] > -1e20 && table->right_costs[s] > -1e20;
  };
  int *sets = w->sets;
  int64_t *splits = w->splits;
  int u = 0, seen = 0;
  // A stable partition: unobserved sets move forward in place, which is possible because u never
  // passes g, while observed ones wait in the spare arrays. Sets 0, 2, 5, 7 with 0 and 5 observed
  // become 2, 7, 0, 5. Sets and splits must move together.
  for (int g = 0; g < count; ++g) {
    if (observed(sets[g])) {
      w->spare[seen] = sets[g];
      w->spare_splits[seen] = splits[g];
      ++seen;
    } else {
      sets[u] = sets[g];
      splits[u] = splits[g];
      ++u;
    }
  }
  std::copy(w->spare, w->spare + seen, sets + u);
  std::copy(w->spare_splits, w->spare_splits + seen, splits + u);
  clk_charge(counter, 2 * static_cast<uint64_t>(count));
  const ProblemData *d = lp->data;
  // Only the unobserved front part is solved, and strongcandlim does not limit it.
  if (u > 0) {
    double *left = w->left, *right = w->right;
    std::fill(left, left + u, 0.0);
    std::fill(right, right + u, 0.0);
    bool absorbed = false;
    int st = solve_candidates(env, mip, lp, search, ctype, sos, indicators, u, sets, splits, left, right,
                              strong_mode, c, &absorbed);
    if (st || absorbed) return st;
    for (int g = 0; g < u && table; ++g) {
      double ls = 0, rs = 0;
      brn_sos_child_shares(sos, sets[g], splits[g], x, d->lb, d->ub, &ls, &rs, counter);
      if (sets[g] >= table->set_count) continue;
      // Stores the degradation per unit of share: with z = 10, a left objective of 13 and a share
      // of 0.6 the cost is 3 / 0.6 = 5, capped at gap. Objectives of magnitude 1e20 or more are
      // not recorded.
      if (std::fabs(left[g]) < 1e20)
        table->left_costs[sets[g]] = std::min(gap, std::max(0.0, sigma * left[g] - z) / ls);
      if (std::fabs(right[g]) < 1e20)
        table->right_costs[sets[g]] = std::min(gap, std::max(0.0, sigma * right[g] - z) / rs);
    }
    clk_charge(counter, 5 * static_cast<uint64_t>(u));
    int applied = 0;
    // Runs after the costs are stored, because it may end the rule early and the trial results
    // would otherwise be lost to later nodes.
    st = apply_one_sided(env, lp, search, sos, indicators, u, cutoff, sets, splits, left, right, sigma, c, &applied);
    if (st || applied > 0) return st;
  }
  // Scores and the near-tie list.
  int *list = w->spare;
  // The list reuses the spare array, which is free again since its sets were copied back above. It
  // takes at most one entry per candidate.
  int listed = 0;
  double R = *best_score;
  bool chosen = false;
  for (int g = 0; g < count; ++g) {
    const int s = sets[g];
    double ls = 0, rs = 0;
    brn_sos_child_shares(sos, s, splits[g], x, d->lb, d->ub, &ls, &rs, counter);
    // A set without a table entry gets the same small cost on both sides, so it is ranked by its
    // shares alone.
    const double lc = table && s < table->set_count ? table->left_costs[s] : 1e-4;
    const double rc = table && s < table->set_count ? table->right_costs[s] : 1e-4;
    const double score = brn_score_product(ls * lc, rs * rc);
    if (score <= R - 1e-4) continue;
    // A score more than 1e-4 above the reference restarts the list, since the sets gathered so far
    // no longer tie with it.
    if (score > R + 1e-4) {
      list[0] = s;
      listed = 1;
      chosen = true;
    } else if (!chosen) {
      // Until a set has been listed, the reference is the caller's best score, and being close to
      // it is not enough: it must be exceeded.
      if (score <= R) continue;
      list[0] = s;
      listed = 1;
      chosen = true;
    } else {
      list[listed++] = s;
    }
    // The reference follows the last accepted score, even downwards. Scores 0.5, 0.49995 and
    // 0.49986 are all listed, although the third lies more than 1e-4 below the first.
    R = score;
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(count));
  if (listed == 0) return 0;
  // The near ties are scored afresh from the row prices, and the best score becomes that new score
  // rather than the pseudocost one.
  return best_by_estimates(env, lp, search, sos, x, listed, list, node_estimate, best_score, c, w);
}

}  // namespace

// Returns the number of nonzero members of a violated set, or 0 with split -1 when the set is
// satisfied. A type '1' set with weights 1, 2, 3, 4 and values 0.5, 0, 0, 0.5 has infeasibility
// 0.5 and mean weight 2.5, so it splits at its third member.
int brn_sos_count_and_split(const vrnlp *lp, const SosSetStore *sos, int set, const double *v, double *infeasibility,
                            int64_t *split, double tol, WorkCounter *counter) {
  *infeasibility = 0;
  *split = -1;
  const int64_t beg = sos->begins[set], end = sos->begins[set + 1];
  int k = 0;
  double S = 0, M = 0, wsum = 0;
  int64_t last = -1, prev = -1;
  for (int64_t q = beg; q < end; ++q) {
    const int j = sos->members[q];
    const double a = std::fabs(v[j]);
    if (a <= tol || fixed_at_zero(lp, j)) continue;
    ++k;
    S += a;
    M = std::max(M, a);
    wsum += sos->weights[q] * a;
    // Remembers the positions of the last two nonzeros. They are positions in the set and not
    // column indices, because adjacency is a matter of set order.
    prev = last;
    last = q;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(end - beg));
  const char type = sos->types[set];
  // Type '1' allows one nonzero; type '2' allows two if they are neighbours. Any other type is
  // never violated.
  const bool violated = (type == '1' && k >= 2) || (type == '2' && (k >= 3 || (k == 2 && prev + 1 != last)));
  if (!violated) return 0;
  *infeasibility = 1.0 - M / S;
  // The mean weight under the absolute values; S is positive because a violated set has at least
  // two nonzeros. The first member heavier than the mean starts the right part, and the last
  // nonzero serves when none before it qualifies.
  const double c = wsum / S;
  int64_t t = last;
  for (int64_t q = beg; q < last; ++q) {
    clk_charge(counter, 1);
    if (sos->weights[q] > c) {
      t = q;
      break;
    }
  }
  // The 'L' child of a type '2' set zeroes only positions below t - 1, so without a nonzero there
  // it would not exclude the current solution. Values 0.9, 0, 0.1 with weights 1, 2, 3 have mean
  // 1.2 and t at the second member; moving it to the third lets 'L' zero the first member and 'R'
  // the last.
  if (type == '2') {
    bool below = false;
    for (int64_t q = beg; q <= t - 2 && !below; ++q) {
      clk_charge(counter, 3);
      const int j = sos->members[q];
      below = std::fabs(v[j]) > tol && !fixed_at_zero(lp, j);
    }
    if (!below) t += 1;
  }
  *split = t;
  return k;
}

// Weighs each child by what it would zero: the count of nonzeros times their mass, as a fraction
// of both sides' total. The two shares add up to 1.
void brn_sos_child_shares(const SosSetStore *sos, int set, int64_t split, const double *x, const double *,
                          const double *, double *left_share, double *right_share, WorkCounter *counter) {
  int64_t lf = 0, ll = 0, rf = 0, rl = 0;
  zeroed_range(sos, set, split, 'L', &lf, &ll);
  zeroed_range(sos, set, split, 'R', &rf, &rl);
  auto mass = [&](int64_t a, int64_t b, double *m) {
    // The mass starts at a tiny positive value, but a range without nonzeros still weighs 0
    // because its count is 0.
    int cnt = 0;
    *m = 1e-10;
    for (int64_t q = a; q < b; ++q) {
      const double v = std::fabs(x[sos->members[q]]);
      if (v > 1e-10) {
        ++cnt;
        *m += v;
      }
    }
    return cnt;
  };
  double mr = 0, ml = 0;
  const int nr = mass(rf, rl, &mr), nl = mass(lf, ll, &ml);
  // With one nonzero of 0.6 on the left and two summing to 0.4 on the right, D is 0.6 + 0.8 = 1.4
  // and the shares are about 0.43 and 0.57. When neither range holds a nonzero, both shares are
  // 0.5.
  const double D = nr * mr + nl * ml;
  *left_share = D > 0 ? nl * ml / D : 0.5;
  *right_share = D > 0 ? nr * mr / D : 0.5;
  clk_charge(counter, 3 * static_cast<uint64_t>(sos->begins[set + 1] - sos->begins[set]));
}

// Estimates each child as if the set's whole mass were moved onto the member next to the split
// that the child may keep. The change in cost and the priced change in row activity make up the
// estimate. The arrays a and r are work space of one entry per row and are overwritten.
void brn_sos_lp_estimates(const vrnlp *lp, const SosSetStore *sos, int set, const double *x,
                          const double *down_prices, const double *up_prices, double tol, int64_t split, double *a,
                          double *r, double *right_estimate, double *left_estimate, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const double b = d->objsen < 0 ? -1.0 : 1.0;
  for (int i = 0; i < m; ++i) a[i] = 0;
  double sum = 0, total = 0;
  uint64_t work = 0;
  const int64_t beg = sos->begins[set], end = sos->begins[set + 1];
  for (int64_t q = beg; q < end; ++q) {
    const int j = sos->members[q];
    if (std::fabs(x[j]) < tol) continue;
    const double dj = std::fabs(x[j]) * col_scale(lp, j);
    // Takes the contribution of each nonzero member out of the rows, so a holds the activity
    // change of emptying the set.
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) a[d->matind[e]] -= dj * d->matval[e];
    sum -= dj * d->obj[j];
    total += std::fabs(x[j]);
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
  }
  // The right child works on a copy because the left child needs the same emptied state; a itself
  // is used up last.
  for (int i = 0; i < m; ++i) r[i] = a[i];
  // The mass goes to position split - 1 for the right child and to split for the left, both
  // clamped to the set.
  const int64_t pp = std::max(split - 1, beg), qq = std::min(split, end - 1);
  const int p = sos->members[pp], q = sos->members[qq];
  const double sp = col_scale(lp, p), sq = col_scale(lp, q);
  auto price = [&](const double *w) {
    double e = 0;
    for (int i = 0; i < m; ++i) {
      // A fall in row activity is paid at the down price and a rise at the up price. Changes
      // within 1e-13 are taken as rounding, and a null price array costs nothing.
      if (w[i] < -1e-13) e += -w[i] * (down_prices ? down_prices[i] : 0);
      else if (w[i] > 1e-13) e += w[i] * (up_prices ? up_prices[i] : 0);
    }
    return e;
  };
  // Cost change in minimisation sense, floored at 0 so that a gain does not offset the row prices.
  // Members at 0.5 each with costs 3 and 5 give sum -4 and total 1: moving to the first yields
  // max(0, 3 - 4) = 0, to the second 5 - 4 = 1.
  double er = std::max(0.0, b * (total * d->obj[p] * sp + sum));
  for (int64_t e = d->matbeg[p]; e < d->matbeg[p] + d->matcnt[p]; ++e) r[d->matind[e]] += sp * total * d->matval[e];
  er += price(r);
  double el = std::max(0.0, b * (sum + total * d->obj[q] * sq));
  for (int64_t e = d->matbeg[q]; e < d->matbeg[q] + d->matcnt[q]; ++e) a[d->matind[e]] += sq * total * d->matval[e];
  el += price(a);
  *right_estimate = er;
  *left_estimate = el;
  work += 3 * static_cast<uint64_t>(d->matcnt[p] + d->matcnt[q]) + 4 * static_cast<uint64_t>(end - beg) +
          9 * static_cast<uint64_t>(m);
  clk_charge(counter, work);
}

// Bounds the cost of zeroing each child's range from the reduced costs of an optimal basis;
// without one, the penalty of a range that can be zeroed comes from e = 0.
void brn_sos_child_penalties(Environment *env, const vrnlp *lp, const SosSetStore *sos, const double *x, int set,
                             int64_t split, double, double *left_penalty, double *right_penalty) {
  const ProblemData *d = lp->data;
  WorkCounter *counter = env_counter(env);
  auto penalty = [&](char kind) {
    int64_t a = 0, b = 0;
    zeroed_range(sos, set, split, kind, &a, &b);
    double e = 0;
    for (int64_t q = a; q < b; ++q) {
      const int j = sos->members[q];
      clk_charge(counter, 2);
      // Bounds that exclude 0 make the child infeasible, so the whole penalty is kBig whatever the
      // other members cost.
      if (d->lb[j] > 1e-10 || d->ub[j] < -1e-10) return kBig;
    }
    const SolutionInfo *si = lp->solinfo;
    if (x && si && si->cstat && si->dj && (lp->solnstat == VRN_STAT_OPTIMAL)) {
      double h = 0;
      for (int64_t q = a; q < b; ++q) {
        const int j = sos->members[q];
        const double v = std::fabs(x[j]) * col_scale(lp, j);
        // Members of status 0 add their reduced cost times the distance to zero and those of
        // status 2 subtract it; other members contribute nothing.
        if (si->cstat[j] == 0) h += v * si->dj[j];
        else if (si->cstat[j] == 2) h -= v * si->dj[j];
      }
      clk_charge(counter, 4 * static_cast<uint64_t>(b - a));
      // A negative total counts as 0.
      e = std::max(e, h);
    }
    // A child that can zero the range is no infeasible child: its penalty
    // stays below that mark, however large the reduced costs.
    return brn_finite_degradation(e);
  };
  *left_penalty = penalty('L');
  *right_penalty = penalty('R');
}

// Appends to the list the bound changes that force the child's range to zero. It does not clear
// the list, so the caller decides whether earlier entries stay.
int brn_sos_child_bound_changes(Environment *env, const vrnlp *lp, const SosSetStore *sos, const IndicatorSet *,
                                int set, int split, char kind, BoundChangeList *list) {
  if (kind != 'L' && kind != 'R') return 0;
  int64_t a = 0, b = 0;
  zeroed_range(sos, set, split, kind, &a, &b);
  // Also catches the reversed range of a type '2' set split at its start.
  if (b <= a) return 0;
  int st = mip_bdchg_reserve(env, list, mip_bdchg_count(list) + static_cast<int>(b - a));
  if (st) return st;
  const ProblemData *d = lp->data;
  for (int64_t q = a; q < b && !st; ++q) {
    const int j = sos->members[q];
    // Only the bounds that exclude nonzero values are changed: [0, 5] gets upper bound 0, [-2, 5]
    // is fixed at zero, [-3, 0] gets lower bound 0, and [0, 0] gets no entry. Comparing with 0 is
    // unaffected by column scaling.
    if (d->lb[j] >= 0) {
      if (d->ub[j] > 0) st = mip_bdchg_add(env, list, j, 'U', 'C', 0.0);
    } else if (d->ub[j] > 0) {
      st = mip_bdchg_fix_zero(env, list, 1, &j);
    } else {
      st = mip_bdchg_add(env, list, j, 'L', 'C', 0.0);
    }
  }
  return st;
}

// Picks a violated set by the rule in variable_select and turns it into two children, replacing
// children already in the array. When no set is chosen, those children and their count stay.
int brn_branch_on_sos(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                      const SosSetStore *sos, const IndicatorSet *indicators, double *node_estimate,
                      int *chosen_priority, double *best_score, ChildBranch **branches, int *capacity,
                      int *nbranches, int strong_mode) {
  WorkCounter *counter = env_counter(env);
  SosChoice c;
  int st = 0;
  const int sos_priority = 0;
  SosWork w;
  // Must come before the solution is read, since own_x lies in these arrays.
  if (sos && sos->count > 0 && !take_sos_work(env, lp, search, sos, &w)) return VRNERR_NO_MEMORY;
  const double *x = sos && sos->count > 0 ? node_solution(env, lp, search, w.own_x) : nullptr;
  // Children already made with a priority above that of the sets are kept, and no set is examined.
  if (x && !(*chosen_priority > sos_priority && *nbranches > 0)) {
    const double tol = search->integrality_tolerance;
    const int rule = search->variable_select;
    if (rule == -1) {
      double best = *best_score;
      int best_k = 0;
      for (int s = 0; s < sos->count; ++s) {
        if (!violated_type(sos->types[s])) continue;
        double inf = 0;
        int64_t t = -1;
        const int k = brn_sos_count_and_split(lp, sos, s, x, &inf, &t, tol, counter);
        if (k < 2) continue;
        // This rule prefers the least violated set: the score is the share of the largest member
        // in the total, 0.9 for values 0.9 and 0.1.
        const double score = 1.0 - inf;
        if (score > best || (c.set >= 0 && score == best && k > best_k)) {
          best = score;
          best_k = k;
          c.set = s;
          c.split = t;
        }
      }
      if (c.set >= 0) *best_score = best;
    } else if (rule == 3) {
      st = strong_rule(env, mip, lp, search, ctype, sos, indicators, x, node_estimate, best_score, strong_mode, &c, &w);
    } else if (rule == 2) {
      st = pseudocost_rule(env, mip, lp, search, ctype, sos, indicators, x, node_estimate, best_score, strong_mode,
                           &c, &w);
    } else if (rule == 4) {
      st = best_by_estimates(env, lp, search, sos, x, sos->count, nullptr, node_estimate, best_score, &c, &w);
    } else {
      double best = *best_score;
      int best_k = 0;
      for (int s = 0; s < sos->count; ++s) {
        if (!violated_type(sos->types[s])) continue;
        double inf = 0;
        int64_t t = -1;
        const int k = brn_sos_count_and_split(lp, sos, s, x, &inf, &t, tol, counter);
        if (k < 2) continue;
        // The default rule takes the most violated set. An equal infeasibility wins only against a
        // set chosen in this loop and only with more nonzeros.
        if (inf > best || (c.set >= 0 && inf == best && k > best_k)) {
          best = inf;
          best_k = k;
          c.set = s;
          c.split = t;
        }
      }
      if (c.set >= 0) *best_score = best;
    }
    // Rules 2, 3 and 4 have filled in direction and estimates themselves, so this step serves only
    // the two loops above.
    if (!st && c.set >= 0 && (rule == -1 || (rule != 2 && rule != 3 && rule != 4))) {
      const int64_t beg = sos->begins[c.set], end = sos->begins[c.set + 1];
      double L = 0, T = 0;
      for (int64_t q = beg; q < end; ++q) {
        const double v = std::fabs(x[sos->members[q]]);
        T += v;
        if (q < c.split) L += v;
      }
      const double ratio = T > 0 ? L / T : 0.5;
      // The child that keeps the heavier side goes first: with 0.7 of the mass before the split,
      // 'R' leads because it zeroes the lighter rest. At an even split the longer side is zeroed
      // first.
      if (ratio > 0.5) c.direction = 'R';
      else if (ratio < 0.5) c.direction = 'L';
      else c.direction = c.split - beg < end - c.split ? 'R' : 'L';
      brn_sos_child_penalties(env, lp, sos, x, c.set, c.split, tol, &c.left_estimate, &c.right_estimate);
    }
    if (!st && c.set >= 0 && c.direction != 'N') {
      const ProblemData *d = lp->data;
      double ls = 0, rs = 0;
      brn_sos_child_shares(sos, c.set, c.split, x, d->lb, d->ub, &ls, &rs, counter);
      const int had = *nbranches;
      if (*capacity < 2) st = brn_grow_child_branches(env, branches, capacity, 2);
      for (int k = 0; k < 2 && !st; ++k) {
        ChildBranch *b = &(*branches)[k];
        if (!b->bound_changes && !(b->bound_changes = mip_bdchg_create(env, &st))) break;
        // Reused records may still carry the changes of an earlier branching, and the set's
        // fixings are only appended.
        mip_bdchg_clear(b->bound_changes);
      }
      if (!st) {
        // Sequence numbers of children already present are reused, and new ones are drawn only for
        // those that are lacking. They must be read before brn_init_child_branch refills the
        // records.
        const int64_t lseq = had >= 1 ? brn_child_get_seqnum(&(*branches)[0]) : next_seqnum(search);
        const int64_t rseq = had >= 2 ? brn_child_get_seqnum(&(*branches)[1]) : next_seqnum(search);
        ChildBranch *first = &(*branches)[0], *second = &(*branches)[1];
        // The preferred child takes the first slot, while lseq stays with 'L' and rseq with 'R'
        // whichever slot they land in.
        ChildBranch *lb = c.direction == 'L' ? first : second, *rb = c.direction == 'L' ? second : first;
        const double z = search->lp_objective;
        // The set's branching is recorded under the member just before the split, or the first
        // member when the split is at the start.
        const int column = sos->members[std::max(c.split - 1, sos->begins[c.set])];
        *nbranches = 2;
        // The child's share of the split is passed as its value, and its objective is the node's
        // plus the estimate; a side found cut off thus carries about 1e75.
        brn_init_child_branch(env, lb, 'L', column, c.set, lseq, ls, z + c.left_estimate, 0.0);
        st = brn_sos_child_bound_changes(env, lp, sos, indicators, c.set, static_cast<int>(c.split), 'L',
                                         lb->bound_changes);
        if (!st) {
          brn_init_child_branch(env, rb, 'R', column, c.set, rseq, rs, z + c.right_estimate, 0.0);
          st = brn_sos_child_bound_changes(env, lp, sos, indicators, c.set, static_cast<int>(c.split), 'R',
                                           rb->bound_changes);
        }
      }
    }
  }
  // While node_counter is 0, the fixings in the node's list are also handed to the search's own
  // problem. This covers entries that were in the list before this call and happens even when no
  // set was branched on.
  if (search->node_counter == 0 && mip && mip_bdchg_count(search->changes) > 0) {
    int32_t *cols = nullptr;
    char *senses = nullptr;
    double *vals = nullptr;
    mip_bdchg_arrays(search->changes, &cols, &senses, &vals);
    mip_apply_bound_changes_search(env, mip, mip_bdchg_count(search->changes), cols, senses, vals, indicators,
                                   nullptr, nullptr);
  }
  return st;
}
