// conflict_refiner: the conflict refiner's entry, its record and queries, and the IIS
// path (see conflict_refiner.h).
//
// Both refine workers run in one frame: the Benders strategy held at -1, one
// run-limit frame around the whole refinement, the lazy constraints, user cuts
// and cut callbacks taken off, the solution pool closed; each is put back on
// every path.  conf_run_refiner chooses the IIS path (algorithm 0 on a
// continuous problem, or 4) or the refinement search, and stores the result.
#include <cstring>

#include "analysis/refiner_int.h"
#include "analysis/iis.h"
#include "analysis/toolframe.h"
#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Bounds at or beyond this size count as absent here, and the same value is written to free a
// bound or a row, so the test and the edit must go on using one constant.
constexpr double kInfBound = 1e20;

WorkCounter *counter(Environment *env) { return env_counter(env); }

// Lowers a proven status to its possible form.
int32_t possible_form(int32_t s) {
  switch (s) {
    case CONF_POSSIBLE_LB:
    case CONF_LB: return CONF_POSSIBLE_LB;
    case CONF_POSSIBLE_UB:
    case CONF_UB: return CONF_POSSIBLE_UB;
    case CONF_EXCLUDED: return CONF_EXCLUDED;
    // Both CONF_MEMBER and CONF_POSSIBLE_MEMBER land here, so lowering a status twice gives the
    // same result as lowering it once.
    default: return CONF_POSSIBLE_MEMBER;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

void conf_free_groups(Environment *env, ConflictGroups **slot) {
  // One free is enough because create_groups lays the record and its five arrays in a single
  // block; no array may be freed or resized on its own. An empty slot is accepted, which
  // continue_refinement relies on after it has handed its record back.
  if (!slot || !*slot) return;
  mem_free(env->allocator, slot);
}

bool conf_has_conflict(Environment *env, vrnlp *lp) {
  // An invalid environment is reported and answered with false; a null problem gives false without
  // a report.
  if (!lp_env_is_valid(env)) {
    int st = VRNERR_NO_ENVIRONMENT;
    err_report(env, &st);
    return false;
  }
  return lp && lp->conflict;
}

namespace {

// A new record holding copies of the arrays; null for status 30 (and *status
// 0) or when memory is short (*status 1001).
ConflictGroups *create_groups(Environment *env, vrnlp *lp, int cstat, int algorithm, int64_t iterations,
                              int64_t groups, int64_t members, const double *preferences, const int64_t *begins,
                              const int *indices, const char *kinds, const int32_t *statuses, int *status) {
  *status = 0;
  // A feasible outcome has no conflict to store, so the null returned here goes with status 0.
  // Callers must look at the status to tell it from a failed allocation.
  if (cstat == CONF_STAT_FEASIBLE) return nullptr;
  size_t bytes = 0;
  const size_t G = static_cast<size_t>(groups), N = static_cast<size_t>(members);
  // The total is built by a helper that can refuse it, so that huge group or member counts end as
  // a memory error and not as a block that is too small for the copies below.
  if (!mem_add_size(&bytes, 6, sizeof(ConflictGroups), size_t{1}, sizeof(double), G, sizeof(int64_t), G,
                    sizeof(int32_t), N, sizeof(int8_t), N, sizeof(int32_t), G)) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *base = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!base) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  // Each array starts at a multiple of 16 bytes from the base, which keeps the doubles and 64-bit
  // integers aligned after the shorter arrays. With three groups the preferences take 24 bytes and
  // the next array starts 32 bytes further on.
  auto round16 = [](size_t b) { return (b + 15) & ~size_t{15}; };
  auto *r = reinterpret_cast<ConflictGroups *>(base);
  size_t at = round16(sizeof(ConflictGroups));
  r->preferences = reinterpret_cast<double *>(base + at);
  at += round16(sizeof(double) * G);
  r->begins = reinterpret_cast<int64_t *>(base + at);
  at += round16(sizeof(int64_t) * G);
  // The order of these offsets is free, but each step must use the element size and count of the
  // array just placed; a mismatch would make two arrays overlap.
  r->indices = reinterpret_cast<int32_t *>(base + at);
  at += round16(sizeof(int32_t) * N);
  r->kinds = reinterpret_cast<int8_t *>(base + at);
  at += round16(sizeof(int8_t) * N);
  r->statuses = reinterpret_cast<int32_t *>(base + at);
  r->status = cstat;
  r->algorithm = algorithm;
  r->iterations = iterations;
  r->groups = groups;
  r->members = members;
  // The copies are skipped for a zero count, since the source pointers may then be null.
  if (G) {
    std::memcpy(r->preferences, preferences, sizeof(double) * G);
    std::memcpy(r->begins, begins, sizeof(int64_t) * G);
    std::memcpy(r->statuses, statuses, sizeof(int32_t) * G);
  }
  if (N) {
    std::memcpy(r->indices, indices, sizeof(int32_t) * N);
    std::memcpy(r->kinds, kinds, N);
  }
  const int type = lp_get_probtype(lp);
  // Only these algorithms, and algorithm 4 on problem types 0 and 5, may keep statuses that claim
  // proof. For all others the loop below lowers them in the copy, and the caller's status array
  // stays as it was.
  const bool proven = algorithm == 6 || algorithm == 7 || (algorithm == 4 && (type == 0 || type == 5));
  uint64_t work = 5u * G + N + N / 4;
  if (!proven) {
    for (size_t g = 0; g < G; ++g) r->statuses[g] = possible_form(r->statuses[g]);
    work += G;
  }
  clk_charge(counter(env), work);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// The IIS path

namespace {

// Statuses of a solve that come with a feasible point: an LP optimum, or a
// mixed-integer solution (also when a limit stopped the search after it).
bool has_feasible_point(int stat) {
  switch (stat) {
    case 1: case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113: case 116: case 127:
    case 131: return true;
    default: return false;
  }
}

// A limit status of a solve as an IIS search status (0 for none).
int limit_as_search_status(int stat) {
  switch (stat) {
    // The returned values are the codes that conf_refine_by_iis turns into a conflict status, so a
    // limit hit by the settling solve is reported just like a limit hit by the IIS search itself.
    case 10: case 203: case 204: return CONF_IIS_IT_LIM;
    case 11: case 107: case 108: return CONF_IIS_TIME_LIM;
    case 13: case 113: case 114: return CONF_IIS_USER;
    case 25: case 131: case 132: return CONF_IIS_DETTIME_LIM;
    default: return 0;
  }
}

// The IIS search found no set: the model's last status or the IIS LP said
// that the model is feasible, or the IIS LP was not solved.  Neither proves
// anything.  The problem as it stands (the excluded members out) is decided
// by a feasibility solve of a copy of its own (zero objective, a quadratic
// one dropped, the dual simplex, presolve off): a point that holds on the
// problem's data within the feasibility tolerance proves it feasible
// (*feasible); a continuous copy shown infeasible is searched again, its
// proof feeding the sensitivity filter and its basis starting the IIS LP
// (*fst and *result the outcome); a limit gives its search status; anything
// else, a problem no optimizer here solves among it, leaves *fst at 1704,
// not proven.
int settle_unproven(Environment *env, vrnlp *lp, int activity, const int *priority, int *fst, IisResult **result,
                    bool *feasible) {
  *feasible = false;
  *fst = CONF_IIS_NOT_PROVEN;
  int st = 0;
  // The work is done on a clone because the objective, the problem type and the solution are all
  // changed by it; the caller's problem must keep its own.
  vrnlp *c = lp_clone_problem(env, lp, &st);
  if (!c) return st ? st : VRNERR_NO_MEMORY;
  const int n = c->data->ncols;
  double *x = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!x) st = VRNERR_NO_MEMORY;
  // The objective goes first, and a quadratic problem is then turned into its linear type, so that
  // only the constraints decide the outcome.
  if (!st) st = lp_zero_objective(env, c);
  if (!st && lp_get_probtype(c) == LP_PROB_QP) st = mip_change_problem_type(env, c, LP_PROB_LP, nullptr);
  if (!st && lp_get_probtype(c) == LP_PROB_MIQP) st = mip_change_problem_type(env, c, LP_PROB_MILP, nullptr);
  int stat = 0;
  {
    // The guard lives in its own block and is restored before the branches below, so the second
    // conf_find_iis call runs under the caller's parameters and not with presolve off and the
    // method forced.
    ParamGuard guard(env);
    if (!st) st = guard.set_int(VRN_PARAM_PREIND, 0);
    if (!st) st = guard.set_int(VRN_PARAM_LPMETHOD, 2);
    if (!st) {
      st = ana_solve_by_type(env, c);
      // A problem type that cannot be solved is no failure of the refinement: the error is cleared
      // and stat stays 0, which matches none of the branches below.
      if (st == VRNERR_UNSUPPORTED_OPERATION) st = 0;
      else stat = lp_get_stat(c);
    }
    const int r = guard.restore();
    if (!st) st = r;
  }
  // The point is looked for before the limits because some codes are in both lists. Status 107,
  // for example, is a time limit with a solution at hand, and that solution may settle the
  // question. The point is checked against the constraints again, not taken on the solver's word.
  if (!st && has_feasible_point(stat)) {
    if (n > 0) st = lp_get_x(env, c, x, 0, n - 1);
    if (!st) st = ana_point_holds(env, c, x, env->lp_params->eprhs, feasible);
  } else if (!st && stat == VRN_STAT_INFEASIBLE && !lp_is_mip(c)) {
    // Only a continuous problem comes here, as the search needs the infeasible LP's outcome and
    // basis. The counts are dropped because the caller reads the set from the result.
    int nr = 0, nc = 0;
    *fst = conf_find_iis(env, c, &nr, &nc, 1, lp_has_basis(c), activity, priority, result);
  } else if (!st && limit_as_search_status(stat)) {
    *fst = limit_as_search_status(stat);
  }
  mem_free_env(env, &x);
  lp_free_problem(env, &c);
  return st;
}

}  // namespace

int conf_refine_by_iis(Environment *env, vrnlp *lp, int activity, int settle, int64_t groups, int64_t members,
                       const double *preferences, const int64_t *begins, const int *indices, const char *kinds,
                       int32_t *statuses, int *cstat) {
  // The problem is edited in place for the search and put back at the end, also when a step in
  // between fails. The returns before the first edit need no such repair. The statuses are written
  // only if the outcome is not feasible and no error occurred.
  const int m = lp->data->nrows, n = lp->data->ncols;
  int *priority = mem_alloc_n<int>(env, m);
  int *freed = mem_alloc_n<int>(env, m);
  int *rowstat = mem_alloc_n<int>(env, m), *colstat = mem_alloc_n<int>(env, n);
  double *lb = mem_alloc_n<double>(env, n), *ub = mem_alloc_n<double>(env, n);
  char *sense = nullptr;
  double *rhs = nullptr;
  int st = 0;
  // The captures are by reference, so the sense and right-hand side arrays, allocated only later,
  // are released by the same call.
  auto free_all = [&] {
    mem_free_env(env, &priority);
    mem_free_env(env, &freed);
    mem_free_env(env, &rowstat);
    mem_free_env(env, &colstat);
    mem_free_env(env, &lb);
    mem_free_env(env, &ub);
    mem_free_env(env, &sense);
    mem_free_env(env, &rhs);
  };
  if (!priority || !freed || !rowstat || !colstat || !lb || !ub) {
    free_all();
    return VRNERR_NO_MEMORY;
  }
  // Rows that no group mentions keep this top value, the same one that a preference of 0 gives.
  for (int i = 0; i < m; ++i) priority[i] = 100000;
  if (n > 0) {
    // These are the original bounds, read before any of them is widened; the restoring step at the
    // end depends on them.
    st = lp_get_lb(env, lp, lb, 0, n - 1);
    if (!st) st = lp_get_ub(env, lp, ub, 0, n - 1);
  }
  if (st) {
    free_all();
    return st;
  }
  int nfreed = 0;
  bool bounds_changed = false;
  uint64_t work = 0;
  for (int64_t g = 0; g < groups && !st; ++g) {
    const double p = preferences[g];
    // A group runs up to the start of the next one, and the last group up to the member count.
    // With begins {0, 2} and 5 members, group 0 holds members 0 and 1 and group 1 holds members 2
    // to 4.
    const int64_t end = g + 1 < groups ? begins[g + 1] : members;
    for (int64_t k = begins[g]; k < end && !st; ++k) {
      ++work;
      const int x = indices[k];
      const int kind = kinds[k];
      // A negative preference takes the group out of the search. Its bounds are widened at once,
      // while its rows are only collected here, since their old sense and right-hand side must be
      // saved before they are changed.
      if (p < 0) {
        if (kind == CONF_KIND_LINEAR) {
          freed[nfreed++] = x;
        } else if (kind == CONF_KIND_LOWER || kind == CONF_KIND_UPPER) {
          const char lu = kind == CONF_KIND_LOWER ? 'L' : 'U';
          const double v = kind == CONF_KIND_LOWER ? -kInfBound : kInfBound;
          st = lp_chg_bounds(env, lp, 1, &x, &lu, &v);
          bounds_changed = true;
        }
      } else if (kind == CONF_KIND_LINEAR && p >= 0) {
        // A higher preference gives a lower priority number: preference 0 gives 100000, 1 gives
        // 50000 and 4 gives 20000. The cast cuts off fractions, so 2 gives 33333. Bounds get no
        // priority of their own.
        priority[x] = static_cast<int>(100000.0 / (p + 1.0));
      }
    }
  }
  clk_charge(counter(env), 2 * work + 2u * static_cast<uint64_t>(m + n));
  // The basis is offered as a start only if the problem's status is still "infeasible" at this
  // point, that is, after the bounds were widened and before the rows are freed.
  const int warm = lp_get_stat(lp) == VRN_STAT_INFEASIBLE ? lp_has_basis(lp) : 0;
  bool rows_saved = false;
  if (!st && nfreed > 0) {
    sense = mem_alloc_n<char>(env, m);
    rhs = mem_alloc_n<double>(env, m);
    if (!sense || !rhs) st = VRNERR_NO_MEMORY;
    if (!st) st = lp_get_rhs(env, lp, rhs, 0, m - 1);
    if (!st) st = lp_get_sense(env, lp, sense, 0, m - 1);
    // Set only when both arrays were read completely. Without this flag the restoring step could
    // write unread values into the rows.
    rows_saved = st == 0;
    for (int k = 0; k < nfreed && !st; ++k) {
      const char L = 'L';
      const double big = kInfBound;
      // A row turned into "at most 1e20" no longer restricts anything, yet it keeps its index, so
      // the priorities and the result's row numbers still fit the original problem.
      st = lp_chg_sense(env, lp, 1, &freed[k], &L);
      if (!st) st = lp_chg_rhs(env, lp, 1, &freed[k], &big);
    }
  }
  IisResult *result = nullptr;
  int mapped = 0;
  if (!st) {
    int nr = 0, nc = 0;
    int fst = conf_find_iis(env, lp, &nr, &nc, 1, warm, activity, priority, &result);
    // "Feasible" from the search is a claim, not a proof: only a feasible
    // point settles it; unsettled, every candidate stays possible.
    bool feasible = !settle;
    if (settle && (fst == CONF_IIS_FEASIBLE || fst == CONF_IIS_NOT_PROVEN || fst == CONF_IIS_OPTIMAL_INFEAS)) {
      // This call may replace both the search status and the result, so a first answer of
      // "feasible" can still end as a found set with status 0. An error from settling takes the
      // place of the search status and reaches the default case below.
      const int sst = settle_unproven(env, lp, activity, priority, &fst, &result, &feasible);
      if (sst) fst = sst;
    }
    // The slot's old result is freed only if it is another object than the new one; otherwise the
    // set just found would be freed before it is mapped.
    if (result && lp->iis != result) {
      lp_free_iis(env, lp);
      lp->iis = result;
    }
    switch (fst) {
      // Only a result of kind 1 counts as minimal. Any other set, or none, is reported as a
      // contradiction without the claim that nothing more can be removed.
      case 0: *cstat = result && result->kind == 1 ? CONF_STAT_MINIMAL : CONF_STAT_CONTRADICTION; break;
      case CONF_IIS_FEASIBLE:
      case CONF_IIS_NOT_PROVEN:
      case CONF_IIS_OPTIMAL_INFEAS: *cstat = feasible ? CONF_STAT_FEASIBLE : CONF_STAT_CONTRADICTION; break;
      case CONF_IIS_UNHANDLED: st = VRNERR_NO_CONFLICT_AVAILABLE; break;
      case CONF_IIS_OBJ_LIM: *cstat = CONF_STAT_OBJ_LIM; break;
      case CONF_IIS_IT_LIM: *cstat = CONF_STAT_IT_LIM; break;
      case CONF_IIS_TIME_LIM: *cstat = CONF_STAT_TIME_LIM; break;
      case CONF_IIS_USER: *cstat = CONF_STAT_USER; break;
      case CONF_IIS_DETTIME_LIM: *cstat = CONF_STAT_DETTIME_LIM; break;
      default: st = fst; break;
    }
    // A feasible outcome leaves the statuses unwritten, which is harmless because create_groups
    // returns before it reads them in that case.
    mapped = !st && *cstat != CONF_STAT_FEASIBLE;
  }
  if (mapped) {
    // Everything starts as excluded, so rows and columns that the result does not list count as
    // outside the conflict.
    for (int i = 0; i < m; ++i) rowstat[i] = -1;
    for (int j = 0; j < n; ++j) colstat[j] = -1;
    // A result of kind 2 is only a candidate set; its members are reported in their possible form.
    bool proven = result && result->kind != 2;
    if (result) {
      for (int k = 0; k < result->nrows; ++k) rowstat[result->rows[k]] = result->rowstat[k];
      for (int k = 0; k < result->ncols; ++k) colstat[result->cols[k]] = result->colstat[k];
    } else {
      // A search stopped before it had even a candidate set has excluded
      // nothing: every row and bound stays a possible member, so that a
      // later call continuing from this record searches all of them again.
      for (int i = 0; i < m; ++i) rowstat[i] = CONF_MEMBER;
      for (int j = 0; j < n; ++j) colstat[j] = CONF_MEMBER;
    }
    for (int64_t g = 0; g < groups; ++g) {
      const double p = preferences[g];
      // Groups with a negative preference were out of the search and stay excluded. Groups with
      // preference 0 are taken as part of the conflict from the start and are marked possible
      // without a look at the set.
      int32_t s = CONF_EXCLUDED;
      if (p == 0) s = CONF_POSSIBLE_MEMBER;
      if (p > 0) {
        const int64_t end = g + 1 < groups ? begins[g + 1] : members;
        for (int64_t k = begins[g]; k < end; ++k) {
          const int x = indices[k];
          const int kind = kinds[k];
          // A column status of CONF_MEMBER means that both of its bounds take part, so it matches
          // an upper as well as a lower bound member. A bound match does not end the scan: a later
          // row of the same group can still turn the status into plain membership, and a later
          // bound can replace it.
          if (kind == CONF_KIND_UPPER && (colstat[x] == CONF_UB || colstat[x] == CONF_MEMBER)) {
            s = proven ? CONF_UB : CONF_POSSIBLE_UB;
          } else if (kind == CONF_KIND_LOWER && (colstat[x] == CONF_LB || colstat[x] == CONF_MEMBER)) {
            s = proven ? CONF_LB : CONF_POSSIBLE_LB;
          } else if (kind == CONF_KIND_LINEAR && rowstat[x] >= 0) {
            s = proven ? CONF_MEMBER : CONF_POSSIBLE_MEMBER;
            break;
          } else if (!result && kind > CONF_KIND_LINEAR) {
            // The search works on the rows and bounds alone: without a set
            // of its own it has shown nothing about a quadratic constraint
            // or any other kind, which stays a possible member.
            s = CONF_POSSIBLE_MEMBER;
            break;
          }
        }
      }
      statuses[g] = s;
    }
    clk_charge(counter(env), 3u * static_cast<uint64_t>(groups) + static_cast<uint64_t>(members));
  }
  // Put the problem back; the result stays in the IIS slot.
  void *kept_iis = lp->iis;
  // The slot is emptied while rows and bounds are written back, so these edits find no IIS result
  // to discard. The kept pointer goes back in after the last edit.
  lp->iis = nullptr;
  int rst = 0;
  if (rows_saved) {
    // All collected rows are written back, even if freeing them stopped halfway; rows not yet
    // changed just get their own values again. A failed write does not stop the loop, and the
    // first error is the one kept.
    for (int k = 0; k < nfreed; ++k) {
      const int i = freed[k];
      int a = lp_chg_sense(env, lp, 1, &i, &sense[i]);
      int b = lp_chg_rhs(env, lp, 1, &i, &rhs[i]);
      if (!rst) rst = a ? a : b;
    }
    clk_charge(counter(env), 6u * static_cast<uint64_t>(nfreed));
  }
  if (bounds_changed) {
    int *idx = mem_alloc_n<int>(env, n);
    char *lu = mem_alloc_n<char>(env, n);
    if (!idx || !lu) {
      rst = rst ? rst : VRNERR_NO_MEMORY;
    } else {
      // All columns are restored in two passes, lower bounds and then upper bounds, since no list
      // was kept of the bounds that were widened.
      for (int j = 0; j < n; ++j) {
        idx[j] = j;
        lu[j] = 'L';
      }
      int a = lp_chg_bounds(env, lp, n, idx, lu, lb);
      std::memset(lu, 'U', static_cast<size_t>(n));
      int b = lp_chg_bounds(env, lp, n, idx, lu, ub);
      if (!rst) rst = a ? a : b;
    }
    mem_free_env(env, &idx);
    mem_free_env(env, &lu);
  }
  // Whatever IIS the edits may have left in the slot is freed before the search's own result
  // returns to it.
  lp_free_iis(env, lp);
  lp->iis = kept_iis;
  free_all();
  // An error of the search comes before an error of the restoring step, which is reported only if
  // the search went well.
  return st ? st : rst;
}

// ---------------------------------------------------------------------------
// The common body

namespace {

// The statuses of a solved model that end a refinement at once (with the
// advanced start on): it is not infeasible.
bool concludes_feasible(int stat) {
  // Status 30 is the refiner's own "feasible", so the outcome of an earlier refinement is
  // recognised here as well as that of an ordinary solve.
  switch (stat) {
    case 1: case 5: case 6: case 23: case 30: case 101: case 102: case 104: case 105: case 107: case 109:
    case 111: case 113: case 116: case 127: case 131: case 203: return true;
    default: return false;
  }
}

int run_refiner(Environment *env, vrnlp *lp, int64_t groups, int64_t members, const double *preferences,
                const int64_t *begins, const int *indices, const char *kinds, int32_t *statuses, int algorithm,
                int64_t known) {
  // Sets up the parameters, picks one of the two paths and replaces the problem's record and
  // solution status. The known argument counts groups already proven by an earlier run; it is 0
  // for a fresh one.
  ParamGuard guard(env);
  int st = guard.set_str(VRN_PARAM_INTSOLFILEPREFIX, "");
  // The cutoffs and objective limits are moved out of reach, so that a test solve cannot end
  // because of an objective value and be mistaken for an infeasible one. For the same reason one
  // integer solution is enough: it already shows feasibility.
  if (!st) st = guard.set_double(VRN_PARAM_CUTUP, 1e75);
  if (!st) st = guard.set_double(VRN_PARAM_CUTLO, -1e75);
  if (!st) st = guard.set_double(VRN_PARAM_OBJULIM, 1e75);
  if (!st) st = guard.set_double(VRN_PARAM_OBJLLIM, -1e75);
  if (!st) st = guard.set_long(VRN_PARAM_INTSOLLIM, 1);
  if (st) return st;
  if (env->lp_params->reduce != 3) pre_discard_presolve(env, lp);
  if (env->lp_params->conflictdisplay < 2) {
    const int quiet[] = {VRN_PARAM_SIMDISPLAY, 1043, VRN_PARAM_SIFTDISPLAY, VRN_PARAM_BARDISPLAY,
                         VRN_PARAM_MIPDISPLAY};
    for (int p : quiet)
      if (!st) st = guard.set_int(p, 0);
    if (st) return st;
  }
  // The old record is freed before the search starts, so a caller that still needs it must detach
  // it first, as continue_refinement does.
  conf_free_groups(env, &lp->conflict);
  ConflictGroups *made = nullptr;
  // Algorithm 0 takes the IIS path only for continuous problems without quadratic constraints;
  // algorithm 4 takes it whatever the problem's type.
  const bool iis_path = (algorithm == 0 && !lp_is_mip(lp) && !lp_is_qcp(lp)) || algorithm == 4;
  if (iis_path) {
    int cstat = 0;
    st = conf_refine_by_iis(env, lp, 1, 1, groups, members, preferences, begins, indices, kinds, statuses, &cstat);
    if (!st) {
      // The record is stored as algorithm 4 even if 0 was asked for, and this stored number
      // decides in create_groups whether the statuses may claim proof.
      made = create_groups(env, lp, cstat, 4, 1, groups, members, preferences, begins, indices, kinds, statuses, &st);
      lp->solnstat = cstat;
    }
  } else {
    lp->solnstat = 0;
    ConflictRefiner *r = conf_create_refiner(env, lp, algorithm, groups, members, preferences, begins, indices,
                                             kinds, statuses, &st);
    if (r) {
      // The proven groups raise both limits on the member count, because they belong to the
      // conflict but are not searched for again.
      r->min_members = known;
      r->max_members += known;
      st = conf_refine_iteratively(env, r);
      if (st == 0 || st == VRNERR_INFEAS_NOT_REPRODUCED) {
        // A second status variable is needed: create_groups sets its status to 0 on entry, which
        // would wipe out the "not reproduced" error that has to reach the caller along with the
        // record.
        int cst = 0;
        made = create_groups(env, lp, r->status, r->mode, r->iterations, groups, members, preferences, begins,
                             r->indices, reinterpret_cast<const char *>(r->kinds), statuses, &cst);
        if (cst) st = cst;
        lp->solnstat = r->status;
      }
      const int fst = conf_free_refiner(env, &r);
      if (!st && fst) st = fst;
    }
  }
  // Also runs after an error, so the slot holds either the new record or null and never the one
  // freed above.
  lp->conflict = made;
  if (lp->solnstat != CONF_STAT_FEASIBLE && lp->mip && mip_start_store(lp)) mip_free_mip_starts(env, &lp->mip->starts);
  const int rst = guard.restore();
  return st ? st : rst;
}

// Whether the stored record has the same groups.
bool same_groups(Environment *env, const ConflictGroups *c, int64_t groups, int64_t members, const double *pref,
                 const int64_t *begins, const int *indices, const char *kinds) {
  // The comparison follows the order of the groups and members: the same groups listed in another
  // order do not match, and the caller then refines from the start.
  if (!c || c->groups != groups || c->members != members) return false;
  uint64_t work = 0;
  bool same = true;
  for (int64_t g = 0; g < groups && same; ++g) {
    work += 2;
    const double d = c->preferences[g] - pref[g];
    // Preferences may differ by up to 1e-10; starts, indices and kinds must be equal. A preference
    // that is not a number fails both comparisons and so never matches.
    same = d <= 1e-10 && d >= -1e-10 && c->begins[g] == begins[g];
  }
  for (int64_t k = 0; k < members && same; ++k) {
    work += 4;
    same = c->indices[k] == indices[k] && c->kinds[k] == kinds[k];
  }
  clk_charge(env_counter(env), work);
  return same;
}

// Reruns the refiner from the problem's earlier conflict of the same groups.
int continue_refinement(Environment *env, vrnlp *lp, int64_t groups, int64_t members, const double *preferences,
                        const int64_t *begins, const int *indices, const char *kinds, int32_t *statuses) {
  ConflictGroups *earlier = lp->conflict;
  // Detached because run_refiner frees whatever record the problem holds, while the old statuses
  // are still needed after the run.
  lp->conflict = nullptr;
  double *pref = mem_alloc_n<double>(env, groups);
  if (!pref) {
    lp->conflict = earlier;
    return VRNERR_NO_MEMORY;
  }
  int64_t known = 0;
  // Earlier verdicts become preferences: excluded groups get -1 and stay out, proven ones get 0
  // and are counted, and undecided ones keep the caller's value. Statuses {member, excluded,
  // possible} with preferences {1, 1, 2} give {0, -1, 2} and a known count of 1.
  for (int64_t g = 0; g < groups; ++g) {
    const int32_t s = earlier->statuses[g];
    if (s == CONF_EXCLUDED) {
      pref[g] = -1.0;
    } else if (s == CONF_MEMBER || s == CONF_LB || s == CONF_UB) {
      pref[g] = 0.0;
      ++known;
    } else {
      pref[g] = preferences[g];
    }
  }
  int algorithm = env->lp_params->conflictalg;
  // With automatic choice, a conflict found by algorithm 6 is continued by algorithm 6 and does
  // not switch to the IIS path.
  if (algorithm == 0 && earlier->algorithm == 6) algorithm = 6;
  int st = run_refiner(env, lp, groups, members, pref, begins, indices, kinds, statuses, algorithm, known);
  uint64_t work = 3u * static_cast<uint64_t>(groups);
  if (st == 0) {
    // Success without a record is what a rerun that ends feasible leaves. The earlier record goes
    // back to the problem, and the local pointer is cleared so that the free below does not
    // release it.
    if (!lp->conflict) {
      lp->conflict = earlier;
      earlier = nullptr;
    } else {
      for (int64_t g = 0; g < groups; ++g) {
        const int32_t s = earlier->statuses[g];
        // The rerun saw settled groups only as preferences 0 and -1, and the IIS path, for one,
        // reports preference 0 as merely possible. Copying the old verdicts over the new record
        // keeps what was already proven.
        if (s == CONF_EXCLUDED || s == CONF_MEMBER || s == CONF_LB || s == CONF_UB) lp->conflict->statuses[g] = s;
      }
      work += 2u * static_cast<uint64_t>(groups);
    }
  }
  clk_charge(env_counter(env), work);
  conf_free_groups(env, &earlier);
  mem_free_env(env, &pref);
  return st;
}

// The frame both workers share: Benders strategy, run-limit frame, cuts and
// callbacks, pool capacity, restored on every path.
struct RefineFrame {
  Environment *env;
  vrnlp *lp;
  ParamGuard guard;
  // Cleared at the start because the destructor hands it to ana_reattach_cuts even when open
  // failed and nothing was ever detached.
  CutDetachment cuts{};
  bool limits = false;
  RefineFrame(Environment *e, vrnlp *l) : env(e), lp(l), guard(e) {}
  // Undoes the steps in reverse: cuts go back first, then the run limits are popped, and the
  // parameters come last. Because this is a destructor, the workers can return from any point
  // after the frame is built.
  ~RefineFrame() {
    ana_reattach_cuts(env, lp, &cuts);
    if (limits) env_pop_limits(env);
    guard.restore();
  }
  int open() {
    int st = guard.set_int(VRN_PARAM_BENDERSSTRATEGY, -1);
    if (st) return st;
    st = env_push_limits(env);
    limits = true;
    if (st) return st;
    return lp_prepare_query(env, lp);
  }
  void detach() {
    ana_detach_cuts(env, lp, &cuts);
    // The pool capacity is only remembered here. It is changed later, in warn_and_close_pool, and
    // only if a refinement is really going to run.
    guard.save(VRN_PARAM_SOLNPOOLCAPACITY);
  }
  // Must follow detach, which fills in the flags tested here. The workers call it after the early
  // conclusion has been ruled out, so a call that ends there prints no warnings.
  void warn_and_close_pool() {
    vrnchannel *w = env->channel_ptr[1];
    if (cuts.had_lazy) msg_printf(env, w, "Warning:  Lazy constraints ignored during conflict refinement.\n");
    if (cuts.had_usercuts) msg_printf(env, w, "Warning:  User cuts ignored during conflict refinement.\n");
    if (cuts.had_callbacks) msg_printf(env, w, "Warning:  Cut callbacks ignored during conflict refinement.\n");
    if (env->mip_params->solnpoolcapacity > 0) guard.set_int(VRN_PARAM_SOLNPOOLCAPACITY, 0);
  }
};

// The early conclusion: a solved model that is not infeasible.
bool early_conclusion(Environment *env, vrnlp *lp) {
  // Without the advanced start, an earlier solution status may not be used and the refinement has
  // to run.
  if (env->lp_params->advind == 0) return false;
  const int s = lp_get_stat(lp);
  if (!concludes_feasible(s)) return false;
  // Algorithm 7 does not accept the "feasible" of an earlier refinement and searches again; a
  // feasible status from an ordinary solve still ends the call.
  if (s == CONF_STAT_FEASIBLE && env->lp_params->conflictalg == 7) return false;
  lp->solnstat = CONF_STAT_FEASIBLE;
  return true;
}

// The groups' structure, checked at every data-check setting: begins
// ascending within 0..members, kinds 1..26, each index within its kind.
int check_group_structure(Environment *env, vrnlp *lp, int64_t groups, int64_t members, const int64_t *begins,
                          const int *indices, const char *kinds) {
  // Equal starts are allowed and describe an empty group. For begins {0, 2, 1} the message names
  // group 3, as groups are counted from 1 there. Errors whose message is printed here are returned
  // negated, unlike the plain range errors.
  for (int64_t g = 1; g < groups; ++g)
    if (begins[g] < begins[g - 1]) {
      const char *line = err_format_message(env, VRNERR_ARRAY_NOT_ASCENDING);
      msg_printf(env, env->channel_ptr[0], line, static_cast<long long>(g + 1));
      return -VRNERR_ARRAY_NOT_ASCENDING;
    }
  // Reading begins[0] needs at least one group, which the caller has made sure of. Since the
  // starts ascend, checking the first and the last covers all of them. A last start equal to the
  // member count is an empty last group.
  if (begins[0] < 0 || begins[groups - 1] > members) return VRNERR_INDEX_RANGE;
  for (int64_t k = 0; k < members; ++k)
    if (kinds[k] < 1 || kinds[k] >= CONF_KIND_LAST) {
      const char *line = err_format_message(env, VRNERR_UNSUPPORTED_CONSTRAINT_TYPE);
      msg_printf(env, env->channel_ptr[0], "%s", line);
      return -VRNERR_UNSUPPORTED_CONSTRAINT_TYPE;
    }
  int count[CONF_KIND_LAST];
  // Entry 0 stays unset; it is never read because the loop above has already refused kinds below
  // 1. The kind check must therefore stay ahead of the index check.
  for (int k = 1; k < CONF_KIND_LAST; ++k) count[k] = gc_count_by_kind(env, lp, lp->data->gconstrs, k);
  // Members before the first group's start belong to no group, so their indices are not checked,
  // though their kinds were.
  for (int64_t k = begins[0]; k < members; ++k)
    if (indices[k] < 0 || indices[k] >= count[static_cast<int>(kinds[k])]) return VRNERR_INDEX_RANGE;
  clk_charge(env_counter(env), static_cast<uint64_t>(groups + 2 * members));
  return 0;
}

}  // namespace

// An optional hook, null unless someone sets it. Both workers call it first, before any parameter,
// cut or limit has been touched.
void (*conf_refine_observer)(Environment *env, vrnlp *lp) = nullptr;

int conf_refine_conflict(Environment *env, vrnlp *lp, int *rows, int *columns) {
  if (conf_refine_observer) conf_refine_observer(env, lp);
  RefineFrame frame(env, lp);
  int st = frame.open();
  if (st) return st;
  frame.detach();
  // The two counts are left unwritten on this path.
  if (early_conclusion(env, lp)) return 0;
  frame.warn_and_close_pool();
  // One group per row, then per finite lower bound, then per finite upper bound.
  const int m = lp->data->nrows, n = lp->data->ncols;
  const double *lb = lp->data->lb, *ub = lp->data->ub;
  const char *ctype = lp->data->ctype;
  double *lo = mem_alloc_n<double>(env, n), *hi = mem_alloc_n<double>(env, n);
  if (!lo || !hi) {
    mem_free_env(env, &lo);
    mem_free_env(env, &hi);
    return VRNERR_NO_MEMORY;
  }
  if (n > 0) {
    st = lp_get_lb(env, lp, lo, 0, n - 1);
    if (!st) st = lp_get_ub(env, lp, hi, 0, n - 1);
  }
  (void)lb;
  (void)ub;
  // Counts the groups with the same tests that fill them below; the two must be changed together,
  // or the fill would run past the arrays. A binary's bounds of 0 and 1 follow from its type and
  // get no group, but a binary fixed at 1 has a lower bound group. Two rows, a column in [0, 10],
  // a free binary and a column with only an upper bound of 5 give 2 + 2 + 0 + 1 = 5.
  int64_t G = m;
  for (int j = 0; j < n; ++j) {
    const bool bin = ctype && ctype[j] == 'B';
    if (lo[j] > -kInfBound && !(bin && lo[j] < 0.5)) ++G;
    if (hi[j] < kInfBound && !(bin && hi[j] > 0.5)) ++G;
  }
  double *pref = mem_alloc_n<double>(env, G);
  int64_t *beg = mem_alloc_n<int64_t>(env, G);
  int *idx = mem_alloc_n<int>(env, G);
  char *kind = mem_alloc_n<char>(env, G);
  int32_t *stat = mem_alloc_n<int32_t>(env, G);
  if (!pref || !beg || !idx || !kind || !stat) st = VRNERR_NO_MEMORY;
  if (!st) {
    int64_t g = 0;
    // Every group has exactly one member, so its start equals its own number and G serves below as
    // both the group and the member count.
    auto add = [&](int k, int i, double p) {
      beg[g] = g;
      idx[g] = i;
      kind[g] = static_cast<char>(k);
      pref[g++] = p;
    };
    // The order of rows, lower bounds and upper bounds has to stay fixed, because same_groups
    // compares position by position to recognise an earlier record.
    for (int i = 0; i < m; ++i) add(CONF_KIND_LINEAR, i, 1.0);
    for (int j = 0; j < n; ++j)
      if (lo[j] > -kInfBound && !(ctype && ctype[j] == 'B' && lo[j] < 0.5)) add(CONF_KIND_LOWER, j, 2.0);
    for (int j = 0; j < n; ++j)
      if (hi[j] < kInfBound && !(ctype && ctype[j] == 'B' && hi[j] > 0.5)) add(CONF_KIND_UPPER, j, 2.0);
    clk_charge(env_counter(env), 4u * m + 6u * n + 3u * static_cast<uint64_t>(G - m));
    // Algorithm 7 never continues an earlier record, and a record made by it is never continued
    // here.
    const bool reuse = env->lp_params->advind != 0 && lp->conflict && env->lp_params->conflictalg != 7 &&
                       lp->conflict->algorithm != 7 &&
                       same_groups(env, lp->conflict, G, G, pref, beg, idx, kind);
    if (reuse) {
      // A minimal conflict of the same groups cannot be narrowed any further, so nothing is run
      // and the counts below come from the stored record.
      if (lp->conflict->status != CONF_STAT_MINIMAL)
        st = continue_refinement(env, lp, G, G, pref, beg, idx, kind, stat);
    } else {
      st = run_refiner(env, lp, G, G, pref, beg, idx, kind, stat, env->lp_params->conflictalg, 0);
    }
    if ((st == 0 || st == VRNERR_INFEAS_NOT_REPRODUCED) && lp->solnstat != CONF_STAT_FEASIBLE && lp->conflict) {
      // Counts from the stored record (also when it was reused).
      const ConflictGroups *c = lp->conflict;
      unsigned char *seen = mem_alloc_n<unsigned char>(env, n);
      if (!seen) {
        if (!st) st = VRNERR_NO_MEMORY;
      } else {
        std::memset(seen, 0, static_cast<size_t>(n));
        int nr = 0, nc = 0;
        // Excluded groups are skipped, and a column counts once even if both of its bounds are in
        // the conflict: one row plus the lower and upper bound of one column give 1 row and 1
        // column.
        for (int64_t k = 0; k < c->groups; ++k) {
          if (c->statuses[k] == CONF_EXCLUDED) continue;
          const int x = c->indices[c->begins[k]];
          if (c->kinds[c->begins[k]] == CONF_KIND_LINEAR) {
            ++nr;
          } else if (!seen[x]) {
            seen[x] = 1;
            ++nc;
          }
        }
        clk_charge(env_counter(env), static_cast<uint64_t>(m) + 2u * n + 2u * static_cast<uint64_t>(G - m));
        if (rows) *rows = nr;
        if (columns) *columns = nc;
        mem_free_env(env, &seen);
      }
    }
  }
  mem_free_env(env, &lo);
  mem_free_env(env, &hi);
  mem_free_env(env, &pref);
  mem_free_env(env, &beg);
  mem_free_env(env, &idx);
  mem_free_env(env, &kind);
  mem_free_env(env, &stat);
  return st;
}

int conf_refine_conflict_ext(Environment *env, vrnlp *lp, int64_t groups, int64_t members, const double *preferences,
                             const int64_t *begins, const int *indices, const char *kinds) {
  if (conf_refine_observer) conf_refine_observer(env, lp);
  RefineFrame frame(env, lp);
  int st = frame.open();
  if (st) return st;
  // An empty request succeeds before the arrays are looked at, so null pointers are accepted along
  // with zero groups.
  if (groups < 1 || members < 1) return 0;
  frame.detach();
  if (!preferences || !begins || !indices || !kinds) return VRNERR_NULL_POINTER;
  st = check_group_structure(env, lp, groups, members, begins, indices, kinds);
  if (st) return st;
  if (env->lp_params->datacheck != 0) {
    // These further checks depend on the data-check setting, while the structure check above
    // always runs, since the later loops index by the starts, kinds and indices. The second check
    // takes the group count as an int and is left out when the count does not fit.
    st = api_check_finite(env, groups, preferences);
    if (!st && groups <= 2147483647)
      st = api_check_constraint_groups(env, lp, static_cast<int>(groups), members, begins, indices, kinds);
    if (st) return st;
  }
  int32_t *stat = mem_alloc_n<int32_t>(env, groups);
  if (!stat) return VRNERR_NO_MEMORY;
  // The stored record is consulted before the early conclusion, the reverse of the order in
  // conf_refine_conflict, so a matching conflict is used even if the problem's status would end
  // the call.
  const bool reuse = env->lp_params->advind != 0 && lp->conflict &&
                     same_groups(env, lp->conflict, groups, members, preferences, begins, indices, kinds);
  if (reuse) {
    if (lp->conflict->status != CONF_STAT_MINIMAL)
      st = continue_refinement(env, lp, groups, members, preferences, begins, indices, kinds, stat);
  } else if (!early_conclusion(env, lp)) {
    frame.warn_and_close_pool();
    st = run_refiner(env, lp, groups, members, preferences, begins, indices, kinds, stat,
                     env->lp_params->conflictalg, 0);
  }
  mem_free_env(env, &stat);
  return st;
}

// ---------------------------------------------------------------------------
// API bodies

namespace {

// Carries the arguments of either entry: ext tells whether the group arrays or the two count
// pointers are in use. The pointers are borrowed, which works because the job finishes before the
// entry returns.
struct RefineJob {
  vrnlp *lp;
  int *rows, *columns;
  int64_t groups, members;
  const double *preferences;
  const int64_t *begins;
  const int *indices;
  const char *kinds;
  bool ext;
};

int refine_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<RefineJob *>(job->data);
  if (a->ext)
    return conf_refine_conflict_ext(env, a->lp, a->groups, a->members, a->preferences, a->begins, a->indices,
                                    a->kinds);
  return conf_refine_conflict(env, a->lp, a->rows, a->columns);
}

// The refinement runs in the caller's thread one run level deeper, as the
// MIP optimizer's body does: its test solves (MIP solves among them) open
// their own thread teams, which a team job around them would hold up.
int run_refine(Environment *env, RefineJob *a) {
  lp_apply_advance_setting(env, a->lp);
  OptimizerJob job{a->lp, 1, a};
  // The depth must be lowered again on every path, so no return may be placed between these two
  // calls.
  env_add_run_depth(env, 1);
  const int st = refine_job(env, &job);
  env_add_run_depth(env, -1);
  return st;
}

}  // namespace

int opt_refineconflict_body(Environment *env, vrnlp *lp, int *rows, int *columns) {
  // The values are matched to the fields by position, so a change in the order of the fields of
  // RefineJob must be carried over here and in the entry below.
  RefineJob a{lp, rows, columns, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
  return run_refine(env, &a);
}

int opt_refineconflictext_body(Environment *env, vrnlp *lp, int64_t groups, int64_t members,
                               const double *preferences, const int64_t *begins, const int *indices,
                               const char *kinds) {
  RefineJob a{lp, nullptr, nullptr, groups, members, preferences, begins, indices, kinds, true};
  return run_refine(env, &a);
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// The status of a column listed by a first bound member.
int32_t first_bound_status(int kind, int32_t s) {
  // A group holding a bound may carry the general member status; the member's kind then tells
  // which side of the column is meant. Statuses that already name a side pass unchanged.
  if (s == CONF_POSSIBLE_MEMBER) return kind == CONF_KIND_LOWER ? CONF_POSSIBLE_LB : CONF_POSSIBLE_UB;
  if (s == CONF_MEMBER) return kind == CONF_KIND_LOWER ? CONF_LB : CONF_UB;
  return s;
}

// Merges a further bound member of a listed column.
int32_t merge_bound_status(int kind, int32_t member, int32_t listed) {
  // The new status stands for its own side and the listed one for the other. Each is reduced to 0
  // for proven, 1 for possible or 2 for not involved, and the table joins them. A listed lower
  // bound (4) and a proven upper bound (5) give [0][0], a full member (3); with an upper bound
  // that is only possible (2) they give [0][1], a possible member (0).
  const int32_t L = kind == CONF_KIND_LOWER ? member : listed;
  const int32_t U = kind == CONF_KIND_UPPER ? member : listed;
  const int l = (L == 3 || L == 4) ? 0 : (L == 0 || L == 1) ? 1 : 2;
  const int u = (U == 3 || U == 5) ? 0 : (U == 0 || U == 2) ? 1 : 2;
  static const int32_t table[3][3] = {{3, 0, 4}, {0, 0, 1}, {5, 2, -1}};
  return table[l][u];
}

// Walks the members as one member per group: rows and columns with their
// statuses (each output may be null).
int walk_conflict(Environment *env, vrnlp *lp, int *rowind, int *rowstat, int *nrows, int *colind, int *colstat,
                  int *ncols) {
  const ConflictGroups *c = lp->conflict;
  const int n = lp->data->ncols;
  int *map = mem_alloc_n<int>(env, n);
  if (!map) return VRNERR_NO_MEMORY;
  // The map holds each column's position in the output, or -1 while it is unlisted, so that its
  // second bound finds the entry to merge into.
  for (int j = 0; j < n; ++j) map[j] = -1;
  int nr = 0, nc = 0;
  int32_t *cstat_local = nullptr;
  // Column statuses are merged in place; without the caller's array a scratch one serves.
  int32_t *cs = colstat;
  if (!cs) {
    cstat_local = mem_alloc_n<int32_t>(env, n);
    if (!cstat_local) {
      mem_free_env(env, &map);
      return VRNERR_NO_MEMORY;
    }
    cs = cstat_local;
  }
  const int64_t start = c->groups > 0 ? c->begins[0] : 0;
  for (int64_t i = start; i < c->members && i < c->groups; ++i) {
    const int32_t s = c->statuses[i];
    if (s == CONF_EXCLUDED) continue;
    const int kind = c->kinds[i];
    const int x = c->indices[i];
    if (kind == CONF_KIND_LINEAR) {
      if (rowind) rowind[nr] = x;
      // Rows have no sides, so the statuses shrink to 3 for proven and 0 for possible.
      if (rowstat) rowstat[nr] = (s == 3 || s == 4 || s == 5) ? 3 : 0;
      ++nr;
    } else if ((kind == CONF_KIND_LOWER || kind == CONF_KIND_UPPER) && x >= 0 && x < n) {
      if (map[x] < 0) {
        map[x] = nc;
        if (colind) colind[nc] = x;
        cs[nc++] = first_bound_status(kind, s);
      } else {
        cs[map[x]] = merge_bound_status(kind, s, cs[map[x]]);
      }
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(c->members) + 2u * (nr + nc) + n);
  if (nrows) *nrows = nr;
  if (ncols) *ncols = nc;
  mem_free_env(env, &map);
  mem_free_env(env, &cstat_local);
  return 0;
}

}  // namespace

int conf_get_conflict(Environment *env, vrnlp *lp, int *confstat, int *rowind, int *rowstat, int *nrows, int *colind,
                      int *colstat, int *ncols) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Written before the record is looked for, so the caller learns the status even when the call
  // returns that no conflict is available.
  if (confstat) *confstat = lp_get_stat(lp);
  if (!lp->conflict) return VRNERR_NO_CONFLICT_AVAILABLE;
  return walk_conflict(env, lp, rowind, rowstat, nrows, colind, colstat, ncols);
}

namespace {

int count_conflict(Environment *env, vrnlp *lp, int *status, bool rows) {
  int st = env_check(env, lp);
  vrnlp *p = lp;
  // From here on the resolved problem p is used and not the handle that was passed in, as the two
  // can differ.
  if (!st && (!lp || !lp_resolve_fixed(lp, &p) || !p)) st = VRNERR_NO_PROBLEM;
  if (!st) st = lp_prepare_query(env, p);
  if (!st && !p->conflict) st = VRNERR_NO_CONFLICT_AVAILABLE;
  int nr = 0, nc = 0;
  // Only the counters are passed; walk_conflict merges the column statuses in a scratch array of
  // its own.
  if (!st) st = walk_conflict(env, p, nullptr, nullptr, &nr, nullptr, nullptr, &nc);
  if (st) {
    // The report works on a copy, so the caller's status gets the original code whatever
    // err_report does with its argument. The returned count is 0 on any error.
    int s = st;
    err_report(env, &s);
    if (status) *status = st;
    return 0;
  }
  if (status) *status = 0;
  return rows ? nr : nc;
}

}  // namespace

int conf_count_conflict_rows(Environment *env, vrnlp *lp, int *status) { return count_conflict(env, lp, status, true); }
int conf_count_conflict_cols(Environment *env, vrnlp *lp, int *status) {
  return count_conflict(env, lp, status, false);
}

int conf_get_conflict_ext(Environment *env, vrnlp *lp, int *grpstat, int64_t begin, int64_t end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ConflictGroups *c = lp->conflict;
  if (!c) return VRNERR_NO_CONFLICT_AVAILABLE;
  // Both ends are inclusive, so begin 2 and end 4 fill three entries, the first of them for group
  // 2.
  if (!util_check_begin_end(env, "VRNgetconflictext", begin, end, 0, c->groups)) return VRNERR_INDEX_RANGE;
  if (grpstat)
    for (int64_t i = begin; i <= end; ++i) {
      const int32_t s = c->statuses[i];
      // The bound forms are folded into the general ones: 0 to 2 become 0 (possible), 3 to 5
      // become 3 (proven), and an excluded group keeps its own value.
      grpstat[i - begin] = (s >= 0 && s <= 2) ? 0 : (s >= 3 && s <= 5) ? 3 : s;
    }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

// The problem's invalidation table and destroy path free the conflict groups
// through the problem's release table (problem/model/services.h).
namespace {
// The variable exists only for its initializer, which registers the release function during static
// initialization, so that no caller has to install it by hand.
[[maybe_unused]] const bool kConflictReleaseInstalled = [] {
  lp_release_services.free_conflict = conf_free_groups;
  return true;
}();
}  // namespace
