// quadratic_constraint_queries: the read side of the quadratic constraints and
// their two name edits.
//
// The activity of a constraint at x sums, in this order, linval[k]·x[linind[k]]
// over the linear terms and then (qval[k]·x[qrow[k]])·x[qcol[k]] over the
// quadratic terms; the slack is rhs − activity.  Every routine here uses that
// order of operations.
#include "problem/quadratic/quadratic_constraint_queries.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "problem/model/services.h"
#include "problem/model/solution.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/runtime.h"

namespace {

// Reads a problem's quadratic constraints from the set attached to the problem record and edits
// the names kept in that set. A typical query calls lp_prepare_query, fetches the set, checks the
// index or range, and only then computes, so a refused call leaves the result arrays alone.
// Slacks, infeasibilities and activities share one evaluator, qc_compute_qconstr_slack, reached
// through slacks_at with either the caller's x or a temporary vector holding the current solution.
// A null set stands for no constraints, and a set may exist without names. A static object at the
// end registers the name removal with the problem record's upkeep table.
const QconstrSet *set_of(const vrnlp *lp) { return lp && lp_is_valid(lp) ? lp->qconstrs : nullptr; }

int count_of(const vrnlp *lp) {
  const QconstrSet *s = set_of(lp);
  return s ? s->count : 0;
}

// The slacks of constraints begin..end at x into out[0..end-begin].
void slacks_at(Environment *env, const QconstrSet *set, const double *x, double *out, int begin, int end) {
  WorkCounter *counter = env_counter(env);
  // No bounds are tested here; the callers have already compared begin and end with set->count.
  // With begin 2 and end 4 the results land in out[0] to out[2].
  for (int i = begin; i <= end; ++i) qc_compute_qconstr_slack(set->items[i], x, &out[i - begin], counter);
}

// The current solution's x for every column into a new vector (*x, freed by
// the caller); the status of lp_get_x or 1001.
int current_x(Environment *env, vrnlp *lp, double **x) {
  const int n = lp->data->ncols;
  *x = static_cast<double *>(mem_alloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
  if (!*x) return VRNERR_NO_MEMORY;
  // The vector stays with the caller even when lp_get_x fails, so callers free it on every path
  // and not only after success.
  return n > 0 ? lp_get_x(env, lp, *x, 0, n - 1) : 0;
}

}  // namespace

int qc_get_num_qconstrs(Environment *, vrnlp *lp) { return count_of(lp); }

// Tests the record directly without lp_is_valid, unlike the counts that go through set_of; a set
// that exists but is empty gives 0.
int lp_has_qconstrs(const vrnlp *lp) { return lp && lp->qconstrs && lp->qconstrs->count > 0; }

namespace {

// 1 when some quadratic constraint's sense passes the test; one unit per
// constraint read.
template <class Test> int has_qconstr_sense(const vrnlp *lp, WorkCounter *counter, Test test) {
  const QconstrSet *set = lp ? lp->qconstrs : nullptr;
  if (!set) return 0;
  int k = 0;
  // The scan stops at the first match and k keeps its position, which gives both the answer and
  // the charge: with 5 constraints and a first match at index 2 the charge is 3, with no match it
  // is 5.
  for (; k < set->count; ++k)
    if (test(set->items[k]->sense)) break;
  if (counter) clk_charge(counter, static_cast<uint64_t>(k < set->count ? k + 1 : k));
  return k < set->count;
}

}  // namespace

int lp_has_equality_qconstr(const vrnlp *lp, WorkCounter *counter) {
  return has_qconstr_sense(lp, counter, [](char s) { return s == 'E'; });
}

int lp_has_qconstr_sense_outside(const vrnlp *lp, const char *senses, WorkCounter *counter) {
  // strchr also finds the terminating null of senses, so a null sense would count as a listed
  // letter; it is tested separately to be reported as outside.
  return has_qconstr_sense(lp, counter, [senses](char s) { return s == '\0' || !std::strchr(senses, s); });
}

// The objective is one free column t, outside the linear rows and the
// quadratic terms, that the single quadratic constraint bounds with the
// objective's own coefficient: min c t with c t >= q(x) (sense 'L' written as
// q(x) - c t <= rhs, 'G' as c t - q(x) >= rhs).
int lp_is_qcp_epigraph(const vrnlp *lp, WorkCounter *counter) {
  if (!lp_is_valid(lp) || lp->qp || !lp->qconstrs || lp->qconstrs->count != 1) return 0;
  const ProblemData *d = lp->data;
  uint64_t work = 0;
  // j is -1 while no objective column has been found and -2 once a second one turns up; both fail
  // the j >= 0 test below, which also keeps them from being used as an index.
  int j = -1;
  for (int k = 0; k < d->ncols; ++k) {
    ++work;
    // A coefficient of magnitude 1e-13 or less counts as zero, so such a column neither becomes t
    // nor disqualifies another one.
    if (!(std::fabs(d->obj[k]) > 1e-13)) continue;
    if (j >= 0) {
      j = -2;
      break;
    }
    j = k;
  }
  // The begin comparison holds exactly when matcnt[j] is 0, meaning that t is in no linear row.
  // Bounds of magnitude 1e20 or more count as infinite.
  bool ok = j >= 0 && d->matbeg[j] == d->matbeg[j] + d->matcnt[j] && d->ub[j] >= 1e20 && d->lb[j] <= -1e20;
  const Qconstr *c = lp->qconstrs->items[0];
  if (ok) {
    // Multiplying by objsen turns a maximisation into the equivalent minimisation. For min 2t the
    // target is 2, and q(x) - 2t <= rhs stores a = -2, so -a equals the target and the constraint
    // qualifies.
    const double target = d->objsen * d->obj[j];
    bool found = false;
    for (int t = 0; t < c->linnz && !found; ++t) {
      ++work;
      if (c->linind[t] != j) continue;
      found = true;
      const double a = c->linval[t];
      if ((c->sense == 'L' || c->sense == 'E') && !(-a == target)) ok = false;
      if (c->sense == 'G' && !(a == target)) ok = false;
    }
    // Without a linear term on t the constraint does not bound the objective at all, so a column
    // that was never found is a refusal too.
    ok = ok && found;
  }
  // The quadratic terms are read only while the earlier tests still hold, so a problem already
  // refused is charged nothing for them.
  for (int64_t t = 0; ok && t < c->qnz; ++t) {
    ++work;
    if (c->qrow[t] == j || c->qcol[t] == j) ok = false;
  }
  if (counter) clk_charge(counter, work);
  return ok ? 1 : 0;
}

int qc_has_qconstr_names(const vrnlp *lp) {
  const QconstrSet *s = set_of(lp);
  return s && s->names ? 1 : 0;
}

int qc_count_quadratic_rows(const vrnlp *lp) { return count_of(lp); }

int qc_get_qconstr_index(Environment *env, vrnlp *lp, const char *name, int *index) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The set is fetched after lp_prepare_query, so the pointer reflects whatever that call did to
  // the problem.
  const QconstrSet *s = set_of(lp);
  if (!s || !s->names || !name) return VRNERR_NAME_NOT_FOUND;
  const int k = util_find_name(s->names, name);
  if (k < 0) return VRNERR_NAME_NOT_FOUND;
  *index = k;
  return 0;
}

// The linear and the quadratic part are handled independently, each with its own room, count and
// surplus. A room of 0 asks only for the size, a nonzero room requires all outputs of that part,
// and a short room is filled as far as it goes. The counts and surpluses are cleared first, so
// they read 0 on an early error.
int qc_get_qconstr(Environment *env, vrnlp *lp, int *linnz, int64_t *qnz, double *rhs, char *sense, int *linind,
                   double *linval, int linspace, int *linsurplus, int *qrow, int *qcol, double *qval,
                   int64_t qspace, int64_t *qsurplus, int i) {
  if (linnz) *linnz = 0;
  if (qnz) *qnz = 0;
  if (linsurplus) *linsurplus = 0;
  if (qsurplus) *qsurplus = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const QconstrSet *s = set_of(lp);
  if (!s || i < 0 || i >= s->count) return VRNERR_INDEX_RANGE;
  const Qconstr *c = s->items[i];
  if (rhs) *rhs = c->rhs;
  if (sense) *sense = c->sense;
  // Size query: a constraint with 3 linear terms gives *linsurplus = -3 while *linnz stays 0. One
  // without linear terms gives 0 and no error, and a null linsurplus skips the part silently.
  if (linspace == 0) {
    if (linsurplus) {
      *linsurplus = -c->linnz;
      if (*linsurplus < 0) st = VRNERR_NEGATIVE_SURPLUS;
    }
  } else if (!linnz || !linind || !linval || !linsurplus) {
    return VRNERR_NULL_POINTER;
  }
  // Both parts have their pointers checked before either is copied, so a missing quadratic output
  // leaves the linear arrays unwritten; rhs and sense may already be set by then.
  if (qspace == 0) {
    if (qsurplus) {
      *qsurplus = -c->qnz;
      if (*qsurplus < 0 && !st) st = VRNERR_NEGATIVE_SURPLUS;
    }
  } else if (!qnz || !qrow || !qcol || !qval || !qsurplus) {
    return VRNERR_NULL_POINTER;
  }
  WorkCounter *counter = env_counter(env);
  if (linspace != 0) {
    const int n = c->linnz < linspace ? c->linnz : linspace;
    if (n > 0) {
      std::memcpy(linind, c->linind, static_cast<size_t>(n) * sizeof(int));
      std::memcpy(linval, c->linval, static_cast<size_t>(n) * sizeof(double));
    }
    clk_charge(counter, 4u * static_cast<uint64_t>(n > 0 ? n : 0));
    *linsurplus = linspace - c->linnz;
    *linnz = c->linnz;
    // With 3 terms and room for 2, two are copied, the surplus is -1 and the count is lowered to
    // 2, so *linnz tells how many entries of the arrays are filled.
    if (*linsurplus < 0) {
      *linnz = linspace;
      if (!st) st = VRNERR_NEGATIVE_SURPLUS;
    }
  }
  if (qspace != 0) {
    const int64_t n = c->qnz < qspace ? c->qnz : qspace;
    if (n > 0) {
      std::memcpy(qrow, c->qrow, static_cast<size_t>(n) * sizeof(int));
      std::memcpy(qcol, c->qcol, static_cast<size_t>(n) * sizeof(int));
      std::memcpy(qval, c->qval, static_cast<size_t>(n) * sizeof(double));
    }
    clk_charge(counter, 6u * static_cast<uint64_t>(n > 0 ? n : 0));
    *qsurplus = qspace - c->qnz;
    *qnz = c->qnz;
    if (*qsurplus < 0) {
      *qnz = qspace;
      if (!st) st = VRNERR_NEGATIVE_SURPLUS;
    }
  }
  return st;
}

int qc_get_qconstr_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                         int begin, int end) {
  vrnlp *single = nullptr;
  int st = env_check_problem_or_wrapper(env, lp, &single);
  if (st) return st;
  if ((st = lp_prepare_query(env, lp))) return st;
  const QconstrSet *s = set_of(lp);
  if (!s || !s->names) return VRNERR_NO_NAMES;
  if (!util_check_begin_end(env, "VRNPgetqconstrnames", begin, end, 0, s->count)) return VRNERR_INDEX_RANGE;
  return util_get_names(s->names, names, store, space, surplus, begin, end);
}

int qc_copy_qconstr_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, int i) {
  if (surplus) *surplus = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const QconstrSet *s = set_of(lp);
  if (!s || i < 0 || i >= s->count) return VRNERR_INDEX_RANGE;
  if (!s->names) return VRNERR_NO_NAMES;
  // Stands in for a surplus the caller did not ask for, so util_copy_name gets a valid pointer
  // either way.
  int64_t dummy = 0;
  return util_copy_name(s->names, buf, space, surplus ? surplus : &dummy, i);
}

// A stored name is returned without touching buffer, so callers must use the returned pointer and
// not read buffer. The default is used both when the set has no names and when this index yields
// none.
const char *qc_get_qconstr_name(vrnlp *lp, int i, char *buffer) {
  const QconstrSet *s = set_of(lp);
  if (s && s->names) {
    const char *name = util_get_name(s->names, i);
    if (name) return name;
  }
  // The index is widened before 1 is added, so the largest int cannot overflow; index 0 gives
  // "q1".
  std::snprintf(buffer, 24, "q%lld%c", static_cast<long long>(i) + 1, '\0');
  return buffer;
}

double qc_compute_qconstr_slack(const Qconstr *c, const double *x, double *slack, WorkCounter *counter) {
  double act = 0;
  for (int32_t k = 0; k < c->linnz; ++k) act += c->linval[k] * x[c->linind[k]];
  for (int64_t k = 0; k < c->qnz; ++k) act += (c->qval[k] * x[c->qrow[k]]) * x[c->qcol[k]];
  *slack = c->rhs - act;
  clk_charge(counter, 3u * static_cast<uint64_t>(c->linnz) + 5u * static_cast<uint64_t>(c->qnz) + 1u);
  return act;
}

int qc_get_qconstr_slack(Environment *env, vrnlp *lp, double *out, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const QconstrSet *s = set_of(lp);
  // An empty range (begin > end) is refused like an index outside the set, so the loops that
  // follow handle at least one constraint.
  if (!s || begin < 0 || end >= s->count || begin > end) return VRNERR_INDEX_RANGE;
  double *x = nullptr;
  st = current_x(env, lp, &x);
  if (!st) slacks_at(env, s, x, out, begin, end);
  mem_free(env->allocator, &x);
  return st;
}

// Takes the set as it stands, without lp_prepare_query, and returns 0 even when there is nothing
// to compute. x is read directly while out is being written, so the two must not overlap; out
// needs one slot for each constraint.
int qc_compute_qconstr_slack_from_x(Environment *env, vrnlp *lp, const double *x, double *out) {
  const QconstrSet *s = set_of(lp);
  if (s && s->count > 0) slacks_at(env, s, x, out, 0, s->count - 1);
  return 0;
}

int qc_get_qconstr_infeas(Environment *env, vrnlp *lp, const double *x, double *out, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const QconstrSet *s = set_of(lp);
  if (!s || begin < 0 || end >= s->count || begin > end) return VRNERR_INDEX_RANGE;
  double *w = nullptr;
  // The caller's x is copied before anything is written, so out may share memory with it; only the
  // evaluation further down reads the copy.
  if (x) {
    const int n = lp->data->ncols;
    w = static_cast<double *>(mem_alloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
    if (!w) return VRNERR_NO_MEMORY;
    if (n > 0) std::memcpy(w, x, static_cast<size_t>(n) * sizeof(double));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n > 0 ? n : 0));
  } else {
    st = current_x(env, lp, &w);
  }
  if (!st) {
    slacks_at(env, s, w, out, begin, end);
    for (int i = begin; i <= end; ++i) {
      double &v = out[i - begin];
      const char sense = s->items[i]->sense;
      // The slack is turned into a signed violation. A slack of -2 becomes 2 for 'L' and 0 for
      // 'G', and a slack of 3 becomes 0 for 'L' and -3 for 'G'. A constraint of any other sense
      // keeps its slack unchanged.
      if (sense == 'L')
        v = v > 0 ? 0 : -v;
      else if (sense == 'G')
        v = v < 0 ? 0 : -v;
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - begin + 1));
  }
  mem_free(env->allocator, &w);
  return st;
}

int qc_get_xqxax(Environment *env, vrnlp *lp, double *out, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The incumbent service is a function pointer that may be unset, so it is tested before the
  // call. Either a solution or an incumbent is enough, and having neither is reported ahead of a
  // bad range.
  const bool incumbent = mip_data_services.has_incumbent && mip_data_services.has_incumbent(lp, 0, nullptr);
  if (!lp_has_solution(lp) && !incumbent) return VRNERR_NO_SOLN;
  const QconstrSet *s = set_of(lp);
  if (!s || begin < 0 || end >= s->count || begin > end) return VRNERR_INDEX_RANGE;
  double *x = nullptr;
  st = current_x(env, lp, &x);
  if (!st) {
    slacks_at(env, s, x, out, begin, end);
    // The activity is recovered from the slack: rhs 10 and slack 4 give 6. The two subtractions
    // round, so the result can differ in the last bits from the activity that
    // qc_compute_qconstr_slack returns.
    for (int i = begin; i <= end; ++i) out[i - begin] = s->items[i]->rhs - out[i - begin];
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - begin + 1));
  }
  mem_free(env->allocator, &x);
  return st;
}

// Works on the stored, normalised terms: qrow is not below qcol, and terms given at mirrored
// positions count as their sum. Coefficients 2 at (0,1) and 2 at (1,0) are seen as a single 4 at
// row 1, column 0.
void qc_quad_coef_stats(const vrnlp *lp, double *min, int *min_q, int *min_qrow, int *min_qcol, double *max,
                        int *max_q, int *max_qrow, int *max_qcol, WorkCounter *counter) {
  double lo = 1e75, hi = 0;
  int lq = -1, lr = -1, lc = -1, hq = -1, hr = -1, hc = -1;
  const QconstrSet *s = set_of(lp);
  uint64_t work = 0;
  for (int i = 0; s && i < s->count; ++i) {
    const Qconstr *c = s->items[i];
    for (int64_t k = 0; k < c->qnz; ++k) {
      const double v = std::fabs(c->qval[k]);
      if (v == 0) continue;
      // The comparisons are strict, so the first of several equal magnitudes supplies the indices.
      // A single nonzero coefficient sets both ends, since these are two separate tests.
      if (v < lo) lo = v, lq = i, lr = c->qrow[k], lc = c->qcol[k];
      if (v > hi) hi = v, hq = i, hr = c->qrow[k], hc = c->qcol[k];
    }
    work += 2u * static_cast<uint64_t>(c->qnz) + 1u;
  }
  clk_charge(counter, work);
  if (min) *min = lo;
  if (min_q) *min_q = lq;
  if (min_qrow) *min_qrow = lr;
  if (min_qcol) *min_qcol = lc;
  if (max) *max = hi;
  if (max_q) *max_q = hq;
  if (max_qrow) *max_qrow = hr;
  if (max_qcol) *max_qcol = hc;
}

void qc_linear_coef_stats(const vrnlp *lp, double *min, int *min_q, int *min_col, double *max, int *max_q,
                          int *max_col, WorkCounter *counter) {
  double lo = 1e75, hi = 0;
  int lq = -1, lc = -1, hq = -1, hc = -1;
  const QconstrSet *s = set_of(lp);
  uint64_t work = 0;
  for (int i = 0; s && i < s->count; ++i) {
    const Qconstr *c = s->items[i];
    for (int32_t k = 0; k < c->linnz; ++k) {
      const double v = std::fabs(c->linval[k]);
      // Zeros are passed over, otherwise a single stored zero would be reported as the smallest
      // magnitude.
      if (v == 0) continue;
      if (v < lo) lo = v, lq = i, lc = c->linind[k];
      if (v > hi) hi = v, hq = i, hc = c->linind[k];
    }
    work += 2u * static_cast<uint64_t>(c->linnz) + 1u;
  }
  clk_charge(counter, work);
  if (min) *min = lo;
  if (min_q) *min_q = lq;
  if (min_col) *min_col = lc;
  if (max) *max = hi;
  if (max_q) *max_q = hq;
  if (max_col) *max_col = hc;
}

void qc_rhs_stats(const vrnlp *lp, double *min, int *min_q, double *max, int *max_q, WorkCounter *counter) {
  double lo = 1e75, hi = 0;
  int lq = -1, hq = -1;
  const QconstrSet *s = set_of(lp);
  for (int i = 0; s && i < s->count; ++i) {
    const double v = std::fabs(s->items[i]->rhs);
    // A right-hand side of 0 is common and says nothing about scaling, so it never becomes the
    // minimum; if all are 0 the indices stay -1.
    if (v == 0) continue;
    if (v < lo) lo = v, lq = i;
    if (v > hi) hi = v, hq = i;
  }
  clk_charge(counter, static_cast<uint64_t>(s ? s->count : 0));
  if (min) *min = lo;
  if (min_q) *min_q = lq;
  if (max) *max = hi;
  if (max_q) *max_q = hq;
}

int qc_change_qconstr_names(Environment *env, vrnlp *lp, int n, const int *indices, const char *const *names) {
  // The indices are checked whatever the data-check parameter says: one
  // outside the constraints would change a name the set does not hold.
  int st = api_check_index_array(env, 'r', count_of(lp), n, indices);
  if (!st) st = api_check_name_array(env, n, names);
  if (st) return st;
  // Invalidation comes after both argument checks and before the edit, so refused arguments leave
  // the problem's state as it was.
  lp_invalidate(env, lp, LPCHG_NAMES, env_counter(env));
  QconstrSet *s = lp->qconstrs;
  if (!s) return 0;
  Allocator *a = env->allocator;
  // A set without names first gets default names for all its constraints, because the change works
  // on existing entries. Renaming index 1 of 3 unnamed constraints leaves q1, the new name and q3.
  if (!s->names) {
    s->names = util_create_name_set(a, s->count, 17 * static_cast<int64_t>(s->count), 'q', 1, &st);
    if (!s->names) return st ? st : VRNERR_NO_MEMORY;
    if (s->count > 0 && (st = util_add_names(a, s->names, s->count, nullptr))) {
      // A half-filled name set is removed again; a non-null names pointer must mean that every
      // constraint has an entry.
      util_free_name_set(a, &s->names);
      return st;
    }
  }
  return util_change_names(a, s->names, n, indices, names);
}

int qc_delete_qconstr_names(Environment *env, vrnlp *lp) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Only the names go; the constraints stay, and qc_get_qconstr_name then builds its defaults.
  if (lp->qconstrs) util_free_name_set(env->allocator, &lp->qconstrs->names);
  return 0;
}

namespace {

struct UpkeepFiller {
  // Runs during static initialisation and stores the function in the upkeep table, so the problem
  // record can reach it through a pointer.
  UpkeepFiller() { lp_quadratic_upkeep.delete_qconstr_names = qc_delete_qconstr_names; }
} upkeep_filler;

}  // namespace
