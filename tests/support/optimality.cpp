/*
 * Checks a solution against the model's own data, recomputing activities, reduced costs and
 * objective instead of relying on the solver's figures. A model comes either from the problem
 * through the API or from a dense test table, in both cases as an LpModel with column starts; the
 * solution is read into an LpSolution. optimality_fault compares the two and returns text in which
 * an empty string means that no fault was found. The two functions at the end combine these steps
 * for the tests.
 */
#include "optimality.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "runtime/infinity.h"

namespace vtest {

namespace {

// The faults found, the first few kept as text.
struct Faults {
  // Counts every fault, including those whose text is not kept.
  int count = 0;
  std::string text;
  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    // Counting comes before the cut-off, so the total stays right after the tenth message. Longer
    // messages are cut to the buffer by vsnprintf.
    if (++count > 10) return;
    char buf[320];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (!text.empty()) text += "\n";
    text += buf;
  }
  std::string result() const {
    if (count <= 10) return text;
    return text + "\n... " + std::to_string(count) + " faults in all";
  }
};

}  // namespace

// The output is reset first, and a false return can leave it partly filled. The queries take
// inclusive index ranges, so they are skipped when there are no columns or rows and the last index
// would be -1.
bool read_lp_model(VRNENVptr env, VRNLPptr lp, LpModel *o) {
  *o = LpModel{};
  o->n = VRNgetnumcols(env, lp);
  o->m = VRNgetnumrows(env, lp);
  o->objsen = VRNgetobjsen(env, lp);
  if (o->n < 0 || o->m < 0) return false;
  const int n = o->n, m = o->m;
  o->obj.assign(n, 0);
  o->lb.assign(n, 0);
  o->ub.assign(n, 0);
  o->rhs.assign(m, 0);
  o->rng.assign(m, 0);
  o->sense.assign(m, 'E');
  if (n && (VRNgetobj(env, lp, o->obj.data(), 0, n - 1) || VRNgetlb(env, lp, o->lb.data(), 0, n - 1) ||
            VRNgetub(env, lp, o->ub.data(), 0, n - 1)))
    return false;
  if (m && (VRNgetrhs(env, lp, o->rhs.data(), 0, m - 1) || VRNgetsense(env, lp, &o->sense[0], 0, m - 1) ||
            VRNgetrngval(env, lp, o->rng.data(), 0, m - 1)))
    return false;
  const int nz = VRNgetnumnz(env, lp);
  int got = 0, surplus = 0;
  o->beg.assign(n + 1, 0);
  // At least one element is allocated, so the arrays have a valid address even for a matrix
  // without nonzeros.
  o->ind.assign(std::max(nz, 1), 0);
  o->val.assign(std::max(nz, 1), 0);
  if (n && VRNgetcols(env, lp, &got, o->beg.data(), o->ind.data(), o->val.data(), std::max(nz, 1), &surplus, 0,
                      n - 1))
    return false;
  // The extra start closes the last column, so the entries of every column j run from beg[j] to
  // beg[j + 1] without a special case.
  o->beg[n] = got;
  // The offset is taken straight from the problem record, and counts as 0 when there is no record.
  o->objoffset = lp->data ? lp->data->objoffset : 0.0;
  return true;
}

// Compresses the dense rows by column and drops zeros. Rows {1, 0} and {2, 3} give beg 0, 2, 3,
// ind 0, 1, 1 and val 1, 2, 3. Empty ranges become zeros, one per row.
LpModel dense_lp_model(const DenseLp &t) {
  LpModel o;
  o.n = static_cast<int>(t.obj.size());
  o.m = static_cast<int>(t.rows.size());
  o.objsen = t.objsen;
  o.obj = t.obj;
  o.lb = t.lb;
  o.ub = t.ub;
  o.rhs = t.rhs;
  o.rng = t.rng.empty() ? std::vector<double>(o.m, 0.0) : t.rng;
  o.sense = t.sense;
  o.beg.assign(o.n + 1, 0);
  for (int j = 0; j < o.n; ++j) {
    for (int i = 0; i < o.m; ++i) {
      if (t.rows[i][j] != 0) {
        o.ind.push_back(i);
        o.val.push_back(t.rows[i][j]);
      }
    }
    o.beg[j + 1] = static_cast<int>(o.ind.size());
  }
  return o;
}

// Turns sense, rhs and range into a lower and an upper side. A range may be negative: rhs 10 with
// rng -4 gives [6, 10]. Any sense other than L, G or R is treated as an equality.
void row_sides(const LpModel &o, int i, double *lo, double *hi) {
  const double b = o.rhs[i];
  switch (o.sense[i]) {
    case 'L': *lo = -kInf; *hi = b; break;
    case 'G': *lo = b; *hi = kInf; break;
    case 'R':
      *lo = std::min(b, b + o.rng[i]);
      *hi = std::max(b, b + o.rng[i]);
      break;
    default: *lo = *hi = b;
  }
}

double objective_of(const LpModel &o, const std::vector<double> &x, double offset) {
  double z = offset;
  for (int j = 0; j < o.n; ++j) z += o.obj[j] * x[j];
  return z;
}

// Size mismatches in x, pi or the statuses return at once, since the loops below index by them.
// Empty pi turns off the dual checks, and empty statuses turn off the basis checks.
std::string optimality_fault(const LpModel &o, const LpSolution &s, const OptimalityCheck &tol) {
  const int n = o.n, m = o.m;
  if (static_cast<int>(s.x.size()) != n) return "x has " + std::to_string(s.x.size()) + " entries for " +
                                                std::to_string(n) + " columns";
  const std::vector<double> &x = s.x;
  const bool dual = !s.pi.empty();
  if (dual && static_cast<int>(s.pi.size()) != m) return "pi has " + std::to_string(s.pi.size()) + " entries";
  const bool basis = !s.cstat.empty() || !s.rstat.empty();
  if (basis && (static_cast<int>(s.cstat.size()) != n || static_cast<int>(s.rstat.size()) != m))
    return "the statuses do not cover every column and row";
  // t scaled by the size of what it is compared with (unless absolute).
  auto scaled = [&](double t, double size) { return tol.absolute ? t : t * size; };

  // Row activities a'x and d = c - A'pi, with the largest term summed into each.
  std::vector<double> act(m, 0.0), big(m, 1.0), d(o.obj), dbig(n, 1.0);
  // Sums the absolute terms, so the objective tolerance allows for cancellation: terms of 1e6 and
  // -1e6 give a value near 0 but a size of 2e6.
  double zabs = std::fabs(o.objoffset);
  for (int j = 0; j < n; ++j) {
    zabs += std::fabs(o.obj[j] * x[j]);
    for (int k = o.beg[j]; k < o.beg[j + 1]; ++k) {
      const int i = o.ind[k];
      act[i] += o.val[k] * x[j];
      big[i] = std::max(big[i], std::fabs(o.val[k] * x[j]));
      if (dual) {
        d[j] -= o.val[k] * s.pi[i];
        dbig[j] = std::max(dbig[j], std::fabs(o.val[k] * s.pi[i]));
      }
    }
  }
  const double sg = o.objsen;  // the minimisation form: sg * d and sg * pi
  Faults f;

  // Primal feasibility and the reported slacks and objective value.
  for (int j = 0; j < n; ++j) {
    const double l = o.lb[j], u = o.ub[j];
    if (l > -kInf && x[j] < l - scaled(tol.primal, std::max(1.0, std::fabs(l))))
      f.add("column %d below its lower bound: x %.10g < %.10g", j, x[j], l);
    if (u < kInf && x[j] > u + scaled(tol.primal, std::max(1.0, std::fabs(u))))
      f.add("column %d above its upper bound: x %.10g > %.10g", j, x[j], u);
  }
  std::vector<double> lo(m), hi(m), tlo(m), thi(m);
  for (int i = 0; i < m; ++i) {
    row_sides(o, i, &lo[i], &hi[i]);
    const double size = tol.rows_by_terms ? big[i] : 1.0;
    // For an infinite side this tolerance has no meaning; each use tests the side against kInf
    // first.
    tlo[i] = scaled(tol.primal, std::max(size, std::fabs(lo[i])));
    thi[i] = scaled(tol.primal, std::max(size, std::fabs(hi[i])));
    if ((lo[i] > -kInf && act[i] < lo[i] - tlo[i]) || (hi[i] < kInf && act[i] > hi[i] + thi[i]))
      f.add("row %d infeasible: activity %.10g outside [%.10g, %.10g]", i, act[i], lo[i], hi[i]);
    if (static_cast<int>(s.slack.size()) == m) {
      // Slack is rhs minus activity, except on ranged rows, where it is activity minus rhs. With
      // rhs 4 and activity 6, a G row has slack -2 and an R row has 2.
      const double want = o.sense[i] == 'R' ? act[i] - o.rhs[i] : o.rhs[i] - act[i];
      if (std::fabs(s.slack[i] - want) > scaled(tol.agree, std::max(big[i], std::fabs(o.rhs[i]))))
        f.add("row %d: slack %.10g, recomputed %.10g", i, s.slack[i], want);
    }
  }
  // NaN stands for an objective value that was not supplied, and skips the comparison.
  if (!std::isnan(s.objval)) {
    const double z = objective_of(o, x, o.objoffset);
    if (std::fabs(s.objval - z) > scaled(tol.agree, std::max(1.0, zabs)))
      f.add("objective value %.15g, c'x + offset %.15g", s.objval, z);
  }

  // Dual feasibility and complementary slackness.
  if (dual) {
    for (int j = 0; j < n; ++j) {
      const double l = o.lb[j], u = o.ub[j];
      if (static_cast<int>(s.dj.size()) == n &&
          std::fabs(s.dj[j] - d[j]) > scaled(tol.agree, std::max(dbig[j], std::fabs(o.obj[j]))))
        f.add("column %d: reduced cost %.10g, recomputed c - A'pi %.10g", j, s.dj[j], d[j]);
      const double td = scaled(tol.dual, std::max(1.0, std::fabs(o.obj[j])));
      // These two flags say whether x has room to move down or up. An infinite bound always leaves
      // room, and a value within the primal tolerance of a bound counts as being on it.
      const bool above_l = l <= -kInf || x[j] > l + scaled(tol.primal, std::max(1.0, std::fabs(l)));
      const bool below_u = u >= kInf || x[j] < u - scaled(tol.primal, std::max(1.0, std::fabs(u)));
      // In minimisation form a positive reduced cost is allowed only at the lower bound and a
      // negative one only at the upper. For x in [0, 5] with value -2, x = 5 passes and x = 3 is a
      // fault. A fixed column has no room either way, so any sign passes.
      if ((above_l && sg * d[j] > td) || (below_u && sg * d[j] < -td))
        f.add("column %d: reduced cost %.10g at x %.10g in [%.10g, %.10g]", j, d[j], x[j], l, u);
    }
    const double td = scaled(tol.dual, 1.0);
    for (int i = 0; i < m; ++i) {
      const double y = sg * s.pi[i];
      const bool above_lo = lo[i] <= -kInf || act[i] > lo[i] + tlo[i];
      const bool below_hi = hi[i] >= kInf || act[i] < hi[i] - thi[i];
      // The same rule for rows: a positive dual needs the activity at the lower side, a negative
      // one at the upper. An equality row that is met accepts both signs.
      if ((above_lo && y > td) || (below_hi && y < -td))
        f.add("row %d: dual %.10g at activity %.10g in [%.10g, %.10g]", i, s.pi[i], act[i], lo[i], hi[i]);
    }
  }

  // The basis: one basic variable per row, nonbasic ones at a bound or side.
  if (basis) {
    int basics = 0;
    for (int j = 0; j < n; ++j) {
      const int st = s.cstat[j];
      if (st < VRN_AT_LOWER || st > VRN_FREE_SUPER) {
        f.add("column %d: status %d", j, st);
        continue;
      }
      if (st == VRN_AT_LOWER || st == VRN_AT_UPPER) {
        const double at = st == VRN_AT_LOWER ? o.lb[j] : o.ub[j];
        // A status that names an infinite bound is a fault in itself, whatever x is.
        if (std::fabs(at) >= kInf || std::fabs(x[j] - at) > scaled(tol.primal, std::max(1.0, std::fabs(at))))
          f.add("column %d: status %d but x %.10g, bound %.10g", j, st, x[j], at);
      } else {
        // Both remaining statuses need a zero reduced cost, but only basic columns count towards
        // the size of the basis.
        basics += st == VRN_BASIC;
        if (dual && tol.basis_duals && std::fabs(d[j]) > scaled(tol.dual, std::max(1.0, std::fabs(o.obj[j]))))
          f.add("column %d: status %d with reduced cost %.10g", j, st, d[j]);
      }
    }
    for (int i = 0; i < m; ++i) {
      const int st = s.rstat[i];
      if (st == VRN_BASIC) {
        ++basics;
        if (dual && tol.basis_duals && std::fabs(s.pi[i]) > scaled(tol.dual, 1.0))
          f.add("row %d: basic with dual %.10g", i, s.pi[i]);
        continue;
      }
      // Only a ranged row may be nonbasic at upper. Other rows, L rows included, use the at-lower
      // status for activity equal to rhs.
      if (st != VRN_AT_LOWER && !(st == VRN_AT_UPPER && o.sense[i] == 'R')) {
        f.add("row %d (sense %c): status %d", i, o.sense[i], st);
        continue;
      }
      const double at = o.sense[i] == 'R' ? (st == VRN_AT_UPPER ? hi[i] : lo[i]) : o.rhs[i];
      if (std::fabs(act[i] - at) > scaled(tol.primal, std::max(tol.rows_by_terms ? big[i] : 1.0, std::fabs(at))))
        f.add("row %d: status %d but activity %.10g, side %.10g", i, st, act[i], at);
    }
    // Basic columns and basic rows together must number exactly m.
    if (basics != m) f.add("%d basic variables for %d rows", basics, m);
  }
  return f.result();
}

// Arrays of length zero are passed as null pointers. The solver's solution status is not
// requested, so callers judge optimality from the values alone.
bool read_lp_solution(VRNENVptr env, VRNLPptr lp, bool with_basis, LpSolution *s) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  if (n < 0 || m < 0) return false;
  *s = LpSolution{};
  s->x.assign(n, 0);
  s->dj.assign(n, 0);
  s->pi.assign(m, 0);
  s->slack.assign(m, 0);
  double z = 0;
  if (VRNsolution(env, lp, nullptr, &z, n ? s->x.data() : nullptr, m ? s->pi.data() : nullptr,
                  m ? s->slack.data() : nullptr, n ? s->dj.data() : nullptr))
    return false;
  s->objval = z;
  if (with_basis) {
    s->cstat.assign(n, -1);
    s->rstat.assign(m, -1);
    if (VRNgetbase(env, lp, n ? s->cstat.data() : nullptr, m ? s->rstat.data() : nullptr)) return false;
  }
  return true;
}

// The model is read back from the problem, so the solution is measured against what the problem
// holds now, not against the data it was loaded from.
std::string solution_fault(VRNENVptr env, VRNLPptr lp, bool with_basis, const OptimalityCheck &tol) {
  LpModel model;
  if (!read_lp_model(env, lp, &model)) return "the model cannot be read";
  LpSolution s;
  if (!read_lp_solution(env, lp, with_basis, &s)) return with_basis ? "no solution or no basis" : "no solution";
  return optimality_fault(model, s, tol);
}

std::string dense_optimum_fault(const DenseLp &t, const LoadedLp &L, double tol) {
  LpSolution s;
  if (!read_lp_solution(L.env, L.lp, true, &s)) return "no solution or no basis";
  std::string fault;
  // The tolerance is relative with a floor: an expected value of 100 and tol 1e-6 allow a
  // difference of 1.01e-4.
  if (std::fabs(s.objval - t.objval) > tol * (1 + std::fabs(t.objval))) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "objective value %.15g against %.15g", s.objval, t.objval);
    fault = buf;
  }
  // The model is built from the table itself, so a difference between the table and the loaded
  // problem can show up here as a fault. This check runs even when the objective already differs,
  // and both texts are returned.
  const std::string more = optimality_fault(dense_lp_model(t), s, {tol, tol, 1e-9, true});
  if (!fault.empty() && !more.empty()) fault += "\n";
  return fault + more;
}

}  // namespace vtest
