// slack_rounding: node-LP slack rounding and the optimal-face search of the root LP
// (see slack_rounding.h).
#include "mip/node/slack_rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/structure/cliques.h"
#include "mip/node/fractional.h"
#include "mip/records/object.h"
#include "mip/structure/lp_bounds.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

// The six parameters the search changes, put back when it ends.
struct SavedParameters {
  Environment *env;
  int32_t advind = 0, preind = 0;
  int64_t itlim = 0;
  double objulim = 0, objllim = 0, dettilim = 0;
  explicit SavedParameters(Environment *e) : env(e) {
    prm_get_int(env, VRN_PARAM_ADVIND, &advind);
    prm_get_int(env, VRN_PARAM_PREIND, &preind);
    prm_get_long(env, VRN_PARAM_ITLIM, &itlim);
    prm_get_double(env, VRN_PARAM_OBJULIM, &objulim);
    prm_get_double(env, VRN_PARAM_OBJLLIM, &objllim);
    prm_get_double(env, VRN_PARAM_DETTILIM, &dettilim);
  }
  void restore_limits() {
    prm_set_long(env, VRN_PARAM_ITLIM, itlim);
    prm_set_double(env, VRN_PARAM_DETTILIM, dettilim);
  }
  ~SavedParameters() {
    prm_set_int(env, VRN_PARAM_ADVIND, advind);
    prm_set_int(env, VRN_PARAM_PREIND, preind);
    prm_set_double(env, VRN_PARAM_OBJULIM, objulim);
    prm_set_double(env, VRN_PARAM_OBJLLIM, objllim);
    restore_limits();
  }
};

// The generator of the search: a 64-bit linear congruence.
struct Draws {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>((state >> 32) & 0x7fffffff) * 4.656612873077392578125e-10;   // 2^-31
  }
};

void push(SlackFixings *f, int j, char letter, double value) {
  f->column[f->count] = j;
  f->letter[f->count] = letter;
  f->value[f->count] = value;
  ++f->count;
}

int count_fractional(double t, const double *lb, const double *ub, const char *ctype, const double *x, int n,
                     WorkCounter *wc) {
  int k = 0;
  for (int j = 0; j < n; ++j) k += mip_slack_is_fractional(t, lb, ub, ctype, x, j) ? 1 : 0;
  clk_charge(wc, 2 * static_cast<uint64_t>(n));
  return k;
}

}  // namespace

bool mip_slack_is_fractional(double tolerance, const double *lower, const double *upper, const char *ctype,
                             const double *x, int j) {
  if (!ctype || ctype[j] == 'C') return false;
  if (!(upper[j] - lower[j] < 1.5)) return false;
  return lower[j] + tolerance < x[j] && x[j] < upper[j] - tolerance;
}

void mip_slack_fix_column(const CliqueTable *cliques, const double *lower, const double *upper, const char *ctype,
                          int *state, SlackFixings *fixings, int j, int new_state, int *infeasible,
                          WorkCounter *counter) {
  *infeasible = 0;
  if (state[j] != SLACK_FREE || new_state == SLACK_FREE) return;
  if (new_state == SLACK_AT_UPPER) push(fixings, j, 'L', upper[j]);
  else push(fixings, j, 'U', lower[j]);
  state[j] = new_state;
  if (!cliques || !ctype || ctype[j] != 'B') return;
  const CliqueTable *table = mip_clique_storage(cliques);
  if (!table || j >= mip_clique_num_columns(table)) return;
  // The literal made true: x_j = 1 at the upper side, 1 - x_j at the lower.
  const double v = new_state == SLACK_AT_UPPER ? upper[j] : lower[j];
  const CliquePolarity p = v > 0.5 ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
  const int32_t *list = mip_clique_literal_list(table, j, p);
  const int lists = mip_clique_literal_count(table, j, p);
  uint64_t units = 0;
  for (int q = 0; list && q < lists; ++q) {
    const int c = list[q];
    const int32_t *members = mip_clique_members(table, c);
    const int size = mip_clique_size(table, c);
    units += 2;
    for (int e = 0; members && e < size; ++e) {
      units += 2;
      const int k = clique_literal_column(members[e]);
      if (k == j || state[k] != SLACK_FREE) continue;
      // Every other literal of the clique is false.
      if (clique_literal_polarity(members[e]) == CLIQUE_POSITIVE) {
        push(fixings, k, 'U', 0.0);
        state[k] = SLACK_AT_LOWER;
      } else {
        push(fixings, k, 'L', 1.0);
        state[k] = SLACK_AT_UPPER;
      }
    }
  }
  if (counter) clk_charge(counter, units);
}

int mip_slack_presolve_fixings(Environment *env, const CliqueTable *cliques, vrnlp *copy, const double *lower,
                               const double *upper, const char *ctype, int *state, SlackFixings *fixings,
                               int *free_count, int *infeasible) {
  *infeasible = 0;
  const int n = copy->data->ncols;
  // The presolve outcomes that prove the copy infeasible or unbounded
  // (flagged as printed they come negated).
  constexpr int kInfeasibleOrUnbounded = 1101, kInfeasible = 1117, kUnbounded = 1118;
  constexpr int kDualSimplexMethod = 2;
  const int outcome = std::abs(pre_presolve_problem(env, copy, kDualSimplexMethod));
  if (outcome == kInfeasibleOrUnbounded || outcome == kInfeasible || outcome == kUnbounded) {
    *infeasible = 1;
    pre_free_presolve(env, copy);
    return 0;
  }
  const int *code = nullptr;
  if (outcome || !copy->presolve || post_get_index_maps(env, copy, &code, nullptr) || !code) {
    pre_free_presolve(env, copy);
    return 0;
  }
  WorkCounter *wc = env_counter(env);
  const int before = fixings->count;
  int ignored = 0;
  for (int j = 0; j < n; ++j) {
    if (state[j] != SLACK_FREE) continue;
    const int side = pre_code_setup_bound(code[j]);
    if (!pre_code_is_fixed(code[j]) || side == 0) continue;
    mip_slack_fix_column(cliques, lower, upper, ctype, state, fixings, j, side < 0 ? SLACK_AT_LOWER : SLACK_AT_UPPER,
                         &ignored, wc);
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(n));
  // The record describes the copy before these fixings: no later solve may
  // start from it.
  copy->presolve->keep_state = 0;
  const int fixed = fixings->count - before;
  *free_count -= fixed;
  int st = 0;
  if (fixed > 0) st = lp_chg_bounds(env, copy, fixed, fixings->column + before, fixings->letter + before,
                                    fixings->value + before);
  fixings->count = before;
  return st;
}

int mip_face_search(Environment *env, MipObject *mip, vrnlp *lp, const char *ctype) {
  if (!lp || !lp->data || !ctype) return 0;
  const int n = lp->data->ncols, m = lp->data->nrows;
  if (n <= 0) return 0;
  WorkCounter *wc = env_counter(env);
  SavedParameters saved(env);
  prm_set_int(env, VRN_PARAM_ADVIND, 1);
  prm_set_int(env, VRN_PARAM_PREIND, 1);
  prm_set_double(env, VRN_PARAM_OBJULIM, 1e75);
  prm_set_double(env, VRN_PARAM_OBJLLIM, -1e75);
  uint64_t lp_units = 0;
  for (int64_t w : mip->lp_work) lp_units += static_cast<uint64_t>(std::max<int64_t>(w, 0));
  prm_set_double(env, VRN_PARAM_DETTILIM,
                 std::min({5 * clk_ticks_from_units(lp_units) + 5000, saved.dettilim, 1e75}));
  int32_t seed = 0;
  prm_get_int(env, VRN_PARAM_RANDOMSEED, &seed);
  Draws rng{static_cast<uint64_t>(seed)};
  const double t = std::max(env->mip_params->epint, 1e-9);
  const int free_limit = static_cast<int>(0.5 * n + 10000);

  // Scratch: bounds, point, reduced costs, duals, bases, states, objective.
  // A column pass lists a column's objective change up to twice (its reset
  // and its new coefficient), and the picked column once more after the
  // pass: the change list holds 2 n + 1 entries.
  const int change_capacity = 2 * n + 1;
  double *lb = mem_alloc_n<double>(env, n), *ub = mem_alloc_n<double>(env, n), *x = mem_alloc_n<double>(env, n);
  double *dj = mem_alloc_n<double>(env, n), *pi = mem_alloc_n<double>(env, std::max(m, 1));
  double *cobj = mem_alloc_n<double>(env, n), *change = mem_alloc_n<double>(env, change_capacity);
  int *cstat = mem_alloc_n<int>(env, n), *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  int *bcstat = mem_alloc_n<int>(env, n), *brstat = mem_alloc_n<int>(env, std::max(m, 1));
  int *state = mem_alloc_n<int>(env, n), *best_state = mem_alloc_n<int>(env, n);
  int *changed = mem_alloc_n<int>(env, change_capacity), *rows = mem_alloc_n<int>(env, std::max(m, 1));
  char *senses = mem_alloc_n<char>(env, std::max(m, 1));
  SlackFixings fix{mem_alloc_n<int32_t>(env, 2 * n), mem_alloc_n<char>(env, 2 * n), mem_alloc_n<double>(env, 2 * n),
                   0, 2 * n};
  vrnlp *copy = nullptr;
  auto release = [&]() {
    if (copy) lp_free_problem(env, &copy);
    for (double **p : {&lb, &ub, &x, &dj, &pi, &cobj, &change}) mem_free(env->allocator, p);
    for (int **p : {&cstat, &rstat, &bcstat, &brstat, &state, &best_state, &changed, &rows})
      mem_free(env->allocator, p);
    mem_free(env->allocator, &senses);
    mem_free(env->allocator, &fix.column);
    mem_free(env->allocator, &fix.letter);
    mem_free(env->allocator, &fix.value);
  };
  if (!lb || !ub || !x || !dj || !pi || !cobj || !change || !cstat || !rstat || !bcstat || !brstat || !state ||
      !best_state || !changed || !rows || !senses || !fix.column || !fix.letter || !fix.value) {
    release();
    return VRNERR_NO_MEMORY;
  }
  int st = lp_get_lb(env, lp, lb, 0, n - 1);
  if (!st) st = lp_get_ub(env, lp, ub, 0, n - 1);
  if (!st) st = lp_get_x(env, lp, x, 0, n - 1);
  if (st) {
    release();
    return st;
  }
  // 2. Too few fractional columns: nothing to gain.
  const int start_count = count_fractional(t, lb, ub, ctype, x, n, wc);
  if (start_count < 10) {
    release();
    return 0;
  }
  // 3. Duals, reduced costs, the basis, the copy.
  if (!lp_has_basis(lp)) {
    release();
    return VRNERR_NO_BASIS;
  }
  st = lp_get_dj(env, lp, dj, 0, n - 1);
  if (!st && m > 0) st = lp_get_pi(env, lp, pi, 0, m - 1);
  if (!st) st = lp_get_basis(env, lp, cstat, rstat);
  // The copy holds the model as the LP stores it, which after a scaled solve
  // is the scaled data: it takes the scale factors along, so that every value
  // read from it or written to it (bounds, fixings, the point) is in the LP's
  // own units.
  if (!st && !(copy = lp_clone_core(env, lp, &st)) && !st) st = VRNERR_NO_MEMORY;
  if (!st && lp_is_scaled(lp)) st = lp_copy_scale_factors(env, copy, lp);
  if (st) {
    release();
    return st;
  }
  const CliqueTable *cliques = mip->cliques;
  for (int j = 0; j < n; ++j) state[j] = SLACK_FREE;
  // 4. The optimal face: columns held at a bound by their reduced cost.
  int infeasible = 0;
  for (int j = 0; j < n; ++j) {
    if (cstat[j] == 1 || cstat[j] == 3) continue;   // basic or superbasic
    if (std::fabs(dj[j]) > 1e-10) {
      mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, cstat[j] == 2 ? SLACK_AT_UPPER : SLACK_AT_LOWER,
                           &infeasible, wc);
    } else if (ub[j] - lb[j] <= 1e-10) {
      mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, dj[j] < 0 ? SLACK_AT_UPPER : SLACK_AT_LOWER,
                           &infeasible, wc);
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(n));
  if (fix.count > 0) st = lp_chg_bounds(env, copy, fix.count, fix.column, fix.letter, fix.value);
  int free_count = n;
  for (int j = 0; j < n; ++j) free_count -= state[j] != SLACK_FREE;
  fix.count = 0;
  // 5. Rows with a nonzero dual hold with equality; no objective.
  int neq = 0;
  if (!st && m > 0) st = lp_get_sense(env, copy, senses, 0, m - 1);
  for (int i = 0; !st && i < m; ++i)
    if (senses[i] != 'E' && std::fabs(pi[i]) > 1e-10) {
      rows[neq] = i;
      senses[neq++] = 'E';
    }
  if (!st && neq > 0) st = lp_chg_sense(env, copy, neq, rows, senses);
  if (!st) st = lp_chg_objsen(env, copy, 1);
  for (int j = 0; j < n; ++j) {
    cobj[j] = 0.0;
    changed[j] = j;
  }
  if (!st) st = lp_chg_obj(env, copy, n, changed, cobj);
  clk_charge(wc, 2 * static_cast<uint64_t>(m) + static_cast<uint64_t>(n));
  // 6. What presolve of the copy fixes at a bound is fixed there; a copy that
  // presolve proves infeasible ends the search with the LP as it is.
  if (!st) st = mip_slack_presolve_fixings(env, cliques, copy, lb, ub, ctype, state, &fix, &free_count, &infeasible);
  if (!st && infeasible) {
    release();
    return 0;
  }
  // 7. Random fixings down to the free-column limit: columns nonbasic at
  // their upper bound first, then those at their lower bound.
  if (!st && free_count > free_limit) {
    int excess = free_count - free_limit;
    int upper_left = 0, lower_left = 0;
    for (int j = 0; j < n; ++j) {
      if (state[j] != SLACK_FREE) continue;
      upper_left += cstat[j] == 2;
      lower_left += cstat[j] == 0;
    }
    for (int pass = 0; pass < 2 && excess > 0; ++pass) {
      const int side = pass == 0 ? 2 : 0;
      for (int j = 0; j < n && excess > 0; ++j) {
        if (state[j] != SLACK_FREE || cstat[j] != side) continue;
        const int left = pass == 0 ? upper_left : upper_left + lower_left;
        const double p = left > 0 ? static_cast<double>(excess) / left : 1.0;
        if (pass == 0) --upper_left;
        else --lower_left;
        if (rng.next() >= p) continue;
        const int before = fix.count;
        mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, side == 2 ? SLACK_AT_UPPER : SLACK_AT_LOWER,
                             &infeasible, wc);
        excess -= fix.count - before;
      }
    }
    if (fix.count > 0) st = lp_chg_bounds(env, copy, fix.count, fix.column, fix.letter, fix.value);
    free_count -= fix.count;
    fix.count = 0;
  }
  // 8. The entry as the best so far.
  int best_count = start_count;
  bool improved = false;
  std::copy(state, state + n, best_state);
  std::copy(cstat, cstat + n, bcstat);
  std::copy(rstat, rstat + m, brstat);
  // 9. Rounds.
  const double *cx = x;   // the copy's point (the LP's before the first solve)
  int64_t last_iterations = 1;
  int counted = 0, last_improvement = 0, since_presolve = 0;
  bool first_solve = true;
  while (!st && best_count > 0) {
    if (last_iterations > 0) ++counted;
    if (counted - last_improvement > 5) break;
    // Column pass.
    int nchanged = 0, forced = 0, pick = -1;
    for (int j = 0; j < n; ++j) {
      if (state[j] != SLACK_FREE || ctype[j] == 'C') continue;
      const bool finite_lo = lb[j] > -1e20, finite_up = ub[j] < 1e20;
      if (!finite_lo && !finite_up) continue;
      double c = cobj[j];
      if (std::fabs(c) >= 1000 && rng.next() < 0.5) {
        c = 0.0;
        cobj[j] = 0.0;
        change[nchanged] = 0.0;
        changed[nchanged++] = j;
      }
      if (c >= 1000) {
        if (cx[j] <= lb[j] + t) mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, SLACK_AT_LOWER, &infeasible, wc);
        else if (finite_up) mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, SLACK_AT_UPPER, &infeasible, wc);
      } else if (c <= -1000) {
        if (cx[j] >= ub[j] - t) mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, SLACK_AT_UPPER, &infeasible, wc);
        else if (finite_lo) mip_slack_fix_column(cliques, lb, ub, ctype, state, &fix, j, SLACK_AT_LOWER, &infeasible, wc);
      }
      if (fix.count > 0.05 * free_count) break;
      if (fix.count > 0) continue;
      // A new coefficient while the round has no fixing.
      double d;
      if (!finite_lo) d = -1;
      else if (!finite_up) d = 1;
      else if (cx[j] >= ub[j] - t) d = -1;
      else if (cx[j] <= lb[j] + t) d = 1;
      else {
        const double mid = (lb[j] + ub[j]) / 2;
        d = cx[j] >= mid ? -0.8 * (cx[j] - mid) / (ub[j] - mid) : 0.8 * (mid - cx[j]) / (mid - lb[j]);
      }
      if (mip_slack_is_fractional(t, lb, ub, ctype, cx, j)) {
        if (rng.next() < 0.2) {
          d = d > 0 ? 1000 : -1000;
          ++forced;
        } else {
          pick = j;
        }
      }
      d *= 1 + 0.01 / (static_cast<double>(n) + j);
      if (std::fabs(d - c) > 0.001) {
        cobj[j] = d;
        change[nchanged] = d;
        changed[nchanged++] = j;
      }
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(n));
    if (copy->presolve) copy->presolve->keep_state = 0;
    int64_t its = 0;
    if (fix.count == 0) {
      // No fixing: the objective moves.
      if (forced == 0 && pick >= 0) {
        cobj[pick] = cobj[pick] <= 0 ? -1000 : 1000;
        change[nchanged] = cobj[pick];
        changed[nchanged++] = pick;
      }
      if (nchanged == 0 && (forced > 0 || pick < 0)) break;
      if (nchanged > 0 && (st = lp_chg_obj(env, copy, nchanged, changed, change))) break;
      st = first_solve ? opt_dual_internal(env, copy, nullptr) : opt_primal_internal(env, copy, nullptr);
    } else {
      if ((st = lp_chg_bounds(env, copy, fix.count, fix.column, fix.letter, fix.value))) break;
      free_count -= fix.count;
      since_presolve += fix.count;
      fix.count = 0;
      // Presolve again once the fixings since the last presolve pass exceed
      // 1% of the free columns.
      if (since_presolve > 0.01 * free_count) {
        if ((st = mip_slack_presolve_fixings(env, cliques, copy, lb, ub, ctype, state, &fix, &free_count,
                                             &infeasible)))
          break;
        since_presolve = 0;
        if (infeasible) break;
      }
      st = opt_dual_internal(env, copy, nullptr);
    }
    first_solve = false;
    if (st || !lp_is_optimal(copy)) {
      st = 0;   // a failing or unfinished solve ends the search quietly
      break;
    }
    its = copy->solinfo ? copy->solinfo->itcnt : 0;
    last_iterations = its;
    if ((st = lp_get_x(env, copy, x, 0, n - 1))) break;
    const int k = count_fractional(t, lb, ub, ctype, x, n, wc);
    if (k < best_count) {
      best_count = k;
      last_improvement = counted;
      improved = true;
      std::copy(state, state + n, best_state);
      if ((st = lp_get_basis(env, copy, bcstat, brstat))) break;
    }
  }
  // 10. The root LP from the best basis: columns fixed there and not basic
  // sit at their fixed side.
  if (!st && improved) {
    for (int j = 0; j < n; ++j) {
      if (bcstat[j] == 1) continue;
      if (best_state[j] == SLACK_AT_LOWER) bcstat[j] = 0;
      else if (best_state[j] == SLACK_AT_UPPER) bcstat[j] = 2;
    }
    st = lp_copy_basis(env, lp, bcstat, brstat);
    if (!st) st = prm_set_long(env, VRN_PARAM_ITLIM, 2000);
    if (!st) st = opt_primal_internal(env, lp, nullptr);
    if (!st && !lp_is_optimal(lp)) {
      saved.restore_limits();
      st = lp_copy_basis(env, lp, cstat, rstat);
      if (!st) st = opt_dual_internal(env, lp, nullptr);
    }
  }
  release();
  return st;
}

// ---------------------------------------------------------------------------
// Slack rounding

namespace {

constexpr int kSlackRounds = 10;

// The iterations one re-solve of a round may take: moving k basic columns to a
// bound needs about k pivots, so a re-solve far beyond that is not a rounding
// any more but a new optimization of the whole LP (on large LPs with cuts it
// can cost more than the root solve).  A re-solve that reaches the cap ends
// the rounding and the entry basis is taken back.
int64_t round_iteration_cap(int moves) { return 10 * static_cast<int64_t>(moves) + 100; }

// The scratch arrays of one slack rounding.
struct SlackWork {
  Environment *env;
  int n = 0, m = 0;
  double *x = nullptr, *lb = nullptr, *ub = nullptr, *room = nullptr, *colval = nullptr;
  int *cstat = nullptr, *rstat = nullptr, *entry_cstat = nullptr, *entry_rstat = nullptr, *colind = nullptr;
  int *candidates = nullptr, *moved = nullptr, *listed = nullptr, *listed_index = nullptr;
  double *listed_value = nullptr;
  char *sense = nullptr, *direction = nullptr, *listed_flag = nullptr;
  int listed_count = 0;
  explicit SlackWork(Environment *e) : env(e) {}
  bool allocate(int cols, int rows) {
    n = cols;
    m = rows;
    const int mm = std::max(m, 1);
    x = mem_alloc_n<double>(env, n);
    lb = mem_alloc_n<double>(env, n);
    ub = mem_alloc_n<double>(env, n);
    room = mem_alloc_n<double>(env, mm);
    colval = mem_alloc_n<double>(env, mm);
    cstat = mem_alloc_n<int>(env, n);
    rstat = mem_alloc_n<int>(env, mm);
    entry_cstat = mem_alloc_n<int>(env, n);
    entry_rstat = mem_alloc_n<int>(env, mm);
    colind = mem_alloc_n<int>(env, mm);
    candidates = mem_alloc_n<int>(env, n);
    moved = mem_alloc_n<int>(env, n);
    sense = mem_alloc_n<char>(env, mm);
    direction = mem_alloc_n<char>(env, n);
    listed_index = mem_alloc_n<int>(env, mm);
    listed = mem_alloc_n<int>(env, mm);
    listed_value = mem_alloc_n<double>(env, mm);
    listed_flag = mem_alloc_n<char>(env, mm);
    if (listed_flag) std::memset(listed_flag, 0, static_cast<size_t>(mm));
    return x && lb && ub && room && colval && cstat && rstat && entry_cstat && entry_rstat && colind && candidates &&
           moved && sense && direction && listed && listed_index && listed_value && listed_flag;
  }
  ~SlackWork() {
    for (double **p : {&x, &lb, &ub, &room, &colval, &listed_value}) mem_free(env->allocator, p);
    for (int **p : {&cstat, &rstat, &entry_cstat, &entry_rstat, &colind, &candidates, &moved, &listed, &listed_index})
      mem_free(env->allocator, p);
    for (char **p : {&sense, &direction, &listed_flag}) mem_free(env->allocator, p);
  }
};

// The candidates of the LP's current solution: basic binaries of objective 0
// with bounds [0, 1] and a value more than t inside them.
int list_candidates(Environment *env, vrnlp *lp, const char *ctype, double t, SlackWork &w, int *count) {
  *count = 0;
  int st = lp_get_basis(env, lp, w.cstat, w.rstat);
  if (!st) st = lp_get_x(env, lp, w.x, 0, w.n - 1);
  if (!st) st = lp_get_lb(env, lp, w.lb, 0, w.n - 1);
  if (!st) st = lp_get_ub(env, lp, w.ub, 0, w.n - 1);
  if (st) return st;
  const double *obj = lp->data->obj;
  for (int j = 0; j < w.n; ++j) {
    if (w.cstat[j] != 1 || ctype[j] != 'B' || obj[j] != 0.0 || w.lb[j] != 0.0 || w.ub[j] != 1.0) continue;
    if (w.x[j] > t && w.x[j] < 1 - t) w.candidates[(*count)++] = j;
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(w.n));
  return 0;
}

// The moves of one round: a candidate goes up when no row's room forbids it,
// else down; the rooms follow each move.  *count the columns moved.
int choose_moves(Environment *env, vrnlp *lp, SlackWork &w, int candidates, int *count) {
  *count = 0;
  for (int q = 0; q < w.listed_count; ++q) w.listed_flag[w.listed[q]] = 0;
  w.listed_count = 0;
  int st = w.m > 0 ? lp_get_slack(env, lp, w.room, 0, w.m - 1) : 0;
  if (!st && w.m > 0) st = lp_get_sense(env, lp, w.sense, 0, w.m - 1);
  if (st) return st;
  // Every room in the <= direction.
  for (int i = 0; i < w.m; ++i)
    if (w.sense[i] == 'G') w.room[i] = -w.room[i];
  for (int k = 0; k < candidates; ++k) w.direction[k] = 0;
  uint64_t units = 2 * static_cast<uint64_t>(w.m);
  bool again = true;
  while (again) {
    again = false;
    for (int k = 0; k < candidates; ++k) {
      if (w.direction[k]) continue;
      const int j = w.candidates[k];
      const double v = w.x[j];
      int64_t nz = 0, beg = 0, surplus = 0;
      if ((st = lp_get_cols(env, lp, &nz, &beg, w.colind, w.colval, w.m, &surplus, j, j))) return st;
      bool up = true, down = true;
      for (int64_t e = 0; e < nz && (up || down); ++e) {
        const int i = w.colind[e];
        const char c = w.sense[i];
        if (c != 'L' && c != 'G') {
          up = down = false;
          break;
        }
        const double a = c == 'G' ? -w.colval[e] : w.colval[e];
        if (a > 0 && a * (1 - v) > w.room[i]) up = false;
        if (a < 0 && -a * v > w.room[i]) down = false;
      }
      units += 2 * static_cast<uint64_t>(nz) + 1;
      if (!up && !down) continue;
      const double delta = up ? 1 - v : -v;
      w.direction[k] = up ? 'U' : 'D';
      w.moved[(*count)++] = k;
      for (int64_t e = 0; e < nz; ++e) {
        const int i = w.colind[e];
        w.room[i] -= (w.sense[i] == 'G' ? -w.colval[e] : w.colval[e]) * delta;
        // A row whose slack is nonbasic cannot absorb the move in the basis:
        // its slack takes the new room as a superbasic value.
        if (w.rstat[i] != 1 && !w.listed_flag[i]) {
          w.listed_flag[i] = 1;
          w.listed[w.listed_count++] = i;
        }
      }
      units += static_cast<uint64_t>(nz);
      again = true;
    }
  }
  clk_charge(env_counter(env), units);
  return 0;
}

// Holds (hold) or frees the moved columns in place: a column moved up gets
// lower bound 1, one moved down upper bound 0, and back.  The setters keep the
// LP's basis statuses and bound scan, so the simplex data can be set up again
// from the current basis.
int set_moved_bounds(Environment *env, vrnlp *lp, SlackWork &w, int moves, bool hold) {
  for (int q = 0; q < moves; ++q) {
    const int k = w.moved[q], j = w.candidates[k];
    const bool up = w.direction[k] == 'U';
    const int st = up ? mip_set_lower_bound(env, lp, j, hold ? 1.0 : 0.0)
                      : mip_set_upper_bound(env, lp, j, hold ? 0.0 : 1.0);
    if (st) return st;
  }
  return 0;
}

// The listed rows' slacks at their new values (the room in the <= direction is
// the value of the row's logical column, divided by the row factor when the
// LP is scaled) made superbasic around the current basis, in which the moved
// columns are held at their new values; the clean-up then pushes every
// superbasic slack to a bound or into the basis, where the held columns leave
// it at their new values.  The moved columns' bounds come back, and the basic
// solution is checked against the tolerances: lp's status is 1 when it is
// optimal.  *superbasics_left reports primal superbasics still listed.
// The set-up sets the fixed columns aside (bounds 0, the right-hand side
// absorbing their values) until the solution is finished, so the solution is
// finished even when the clean-up stops early (a work deadline, a termination
// request): the node LP never keeps the shifted bounds as its own.
int move_around_basis(Environment *env, vrnlp *lp, SlackWork &w, int moves, bool *superbasics_left) {
  const double *rf = lp_is_scaled(lp) ? lp->data->rowscale_applied : nullptr;
  for (int q = 0; q < w.listed_count; ++q) {
    const int i = w.listed[q];
    w.listed_index[q] = ~i;
    w.listed_value[q] = rf ? w.room[i] / rf[i] : w.room[i];
  }
  int st = spx_setup_from_basis(env, lp, 1, 0);
  const bool set_up = st == 0;
  if (!st) st = spx_set_superbasic_values(env, lp, w.listed_count, w.listed_index, w.listed_value);
  if (!st) st = spx_clean_superbasics(-1e75, env, lp, 0);
  if (set_up) {
    spx_recompute_pivot_solution(env, lp);
    *superbasics_left = lp_has_primal_superbasics(lp);
    const int fs = spx_finish_pivot_solution(env, lp);
    if (!st) st = fs;
  }
  // A moved column that left the basis sits at the side it was moved to once
  // its bound is back: the bound setters keep statuses, so they are set here.
  if (!st) st = lp_get_basis(env, lp, w.cstat, w.rstat);
  const int bs = set_moved_bounds(env, lp, w, moves, false);
  if (!st) st = bs;
  if (st) return st;
  for (int q = 0; q < moves; ++q) {
    const int k = w.moved[q], j = w.candidates[k];
    if (w.cstat[j] != 1) w.cstat[j] = w.direction[k] == 'U' ? 2 : 0;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(moves));
  if ((st = lp_copy_basis(env, lp, w.cstat, w.rstat))) return st;
  if ((st = spx_setup_from_basis(env, lp, 1, 0))) return st;
  spx_recompute_pivot_solution(env, lp);
  spx_check_basic_solution(env, lp);
  const int optimal = lp->solnstat;
  st = spx_finish_pivot_solution(env, lp);
  lp->solnstat = optimal;
  return st;
}

}  // namespace

int mip_slack_round_node_lp(Environment *env, vrnlp *lp, const char *ctype, double tolerance) {
  if (!lp || !lp->data || !ctype || !lp_has_basis(lp) || !lp_is_optimal(lp)) return 0;
  const int n = lp->data->ncols, m = lp->data->nrows;
  if (n <= 0) return 0;
  // A quick look for a candidate before anything is set up: only basic
  // binaries of objective 0 can be candidates, so the basis head (m positions)
  // decides, not a pass over the columns; the full test follows below.
  {
    const double *obj = lp->data->obj;
    const int32_t *head = lp->solinfo ? lp->solinfo->head : nullptr;
    bool any = false;
    if (head) {
      for (int i = 0; i < m && !any; ++i) {
        const int j = head[i];
        any = j >= 0 && j < n && ctype[j] == 'B' && obj[j] == 0.0;
      }
      clk_charge(env_counter(env), static_cast<uint64_t>(m));
    } else {
      for (int j = 0; j < n && !any; ++j) any = ctype[j] == 'B' && obj[j] == 0.0;
      clk_charge(env_counter(env), static_cast<uint64_t>(n));
    }
    if (!any) return 0;
  }
  SlackWork w(env);
  if (!w.allocate(n, m)) return VRNERR_NO_MEMORY;
  int candidates = 0;
  int st = list_candidates(env, lp, ctype, tolerance, w, &candidates);
  if (st || candidates == 0) return st;
  std::copy(w.cstat, w.cstat + n, w.entry_cstat);
  std::copy(w.rstat, w.rstat + m, w.entry_rstat);
  LpParams *P = env->lp_params;
  const int32_t advind = P->advind;
  const int method = lp->solinfo ? lp->solinfo->method : 0;
  int64_t itlim = 0;
  if ((st = prm_get_long(env, VRN_PARAM_ITLIM, &itlim))) return st;
  P->advind = 1;
  if (lp->solinfo) {
    lp->solinfo->itcnt = 0;
    lp->solinfo->phase1_cnt = 0;
  }
  // The fractional-column query of the entry solution (its work only).
  int frac = 0;
  double frac_sum = 0;
  mip_find_fractional_vars(env, lp, ctype, 0, &frac, &frac_sum, tolerance, nullptr, nullptr);
  int moves = 0;
  bool held = false, undo = false;
  for (int round = 0; round < kSlackRounds && !st && candidates > 0; ++round) {
    if ((st = choose_moves(env, lp, w, candidates, &moves))) break;
    if (moves == 0 || w.listed_count == 0) break;
    // The moved columns held at their new values: the moved point is
    // feasible at the same objective, and only the listed slacks move.
    if ((st = set_moved_bounds(env, lp, w, moves, true))) break;
    held = true;
    bool superbasics_left = false;
    st = move_around_basis(env, lp, w, moves, &superbasics_left);
    held = false;
    if (st) break;
    mip_find_fractional_vars(env, lp, ctype, 0, &frac, &frac_sum, tolerance, nullptr, nullptr);
    if (lp_is_optimal(lp) && !superbasics_left) {
      if (w.listed_count == moves) break;
      if ((st = list_candidates(env, lp, ctype, tolerance, w, &candidates))) break;
      continue;
    }
    // The basis after the pushes is not optimal: the remembered method
    // finishes, within the iterations a rounding may take.
    const int64_t cap = std::min(itlim, round_iteration_cap(moves));
    if ((st = prm_set_long(env, VRN_PARAM_ITLIM, cap))) break;
    st = method == 1 ? opt_primal_internal(env, lp, nullptr) : opt_dual_internal(env, lp, nullptr);
    if (!st) st = prm_set_long(env, VRN_PARAM_ITLIM, itlim);
    if (!st && !lp_is_optimal(lp)) undo = true;
    break;
  }
  if (held) {
    const int bs = set_moved_bounds(env, lp, w, moves, false);
    if (!st) st = bs;
  }
  // The caller's iteration limit back before any solve below.
  const int ls = prm_set_long(env, VRN_PARAM_ITLIM, itlim);
  if (!st) st = ls;
  if (st || undo) {
    // Everything as it was: the entry basis and the LP solved again by the
    // remembered method (a solve that did not end optimal is no failure of
    // the node LP).
    if (lp_copy_basis(env, lp, w.entry_cstat, w.entry_rstat) == 0) {
      if (method == 1) opt_primal_internal(env, lp, nullptr);
      else opt_dual_internal(env, lp, nullptr);
    }
  }
  if (lp->solinfo) lp->solinfo->method = method;
  P->advind = advind;
  return st;
}
