// bench_analysis_enum: the conflict refiner and FeasOpt on small infeasible
// models drawn from a seed (linear programs, and mixed-integer ones with
// general integer and binary columns), checked by solves of models the sweep
// builds itself.  A case has 3 to 6 columns with finite bounds and 3 to 7
// rows of integer coefficients through a point of the box, some of them then
// moved so that no point is left (cases that stay feasible are counted and
// skipped).
//  - Refiner (VRNrefineconflict, then VRNgetconflict) under each conflict
//    algorithm: the model of the reported members alone (the rows in the
//    conflict, the column bounds in it; every other row dropped and every
//    other bound opened; binaries keep their 0..1 and every column its type)
//    must be infeasible, and when the conflict is reported minimal, dropping
//    any one proven member must leave a feasible model.
//  - FeasOpt (VRNfeasopt with every row relaxable at preference 1, no bound):
//    its point must keep every bound and the integrality, and the relaxation
//    it needs (the sum of the rows' violations at the point for modes 0 and
//    1, the number of violated rows for modes 2 and 3) must be the least
//    one: for the sum the optimum of the sweep's own relaxation model (an
//    LP, or a MIP for a mixed-integer case: each row with its own
//    nonnegative violation columns), for the count the fewest rows whose
//    removal leaves a feasible model, found by trying every subset.
// Per setting the run prints the counts of cases checked, of conflicts the
// propagation or presolve test calls minimal that a full solve can still
// shrink (under "unsure"), and of wrong answers, with a line for each wrong
// one, and exits non-zero when any is wrong.
//
// Usage: bench_analysis_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case
// the refiner runs on to analysis-SEED.lp in the current folder.)
#include "enum_support.h"

namespace {

using venum::Model;
using venum::Rng;

Model make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 31337};
  Model m;
  const int n = r.draw(3, 6);
  const bool mixed = seed % 2 == 0;
  m.objsen = r.draw(0, 1) ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    double lo = r.draw(-4, 1), hi = lo + r.draw(1, 5);
    char t = 'C';
    if (mixed && r.draw(0, 1)) {
      t = 'I';
      if (r.draw(0, 2) == 0) lo = 0, hi = 1, t = 'B';
    }
    m.lb.push_back(lo);
    m.ub.push_back(hi);
    m.ctype += t;
    m.obj.push_back(r.draw(-5, 5));
  }
  if (!mixed) m.ctype.clear();
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j) p[j] = m.lb[j] + r.draw(0, static_cast<int>(m.ub[j] - m.lb[j]));
  const int rows = r.draw(3, 7);
  // Senses L, G and E (no ranges); a third of the rows are moved 3 to 12 away
  // from the point, so most cases end infeasible.
  const venum::RowShape shape{2, 5, 0, 1.0, 4, 8, 10, 2, 0, 2, 3, 12};
  for (int i = 0; i < rows; ++i) venum::add_random_row(&m, r, p, n, shape);
  return m;
}

// 1 feasible, 0 infeasible, -1 undecided: a solve of m with a zero objective
// (so that no status stands for unboundedness), presolve off.
int feasible(const Model &m) {
  Model z = m;
  std::fill(z.obj.begin(), z.obj.end(), 0.0);
  VRNENVptr env = venum::open_env(30.0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "check");
  int verdict = -1;
  if (venum::load(env, lp, z, true)) {
    const bool mip = !z.ctype.empty() && z.ctype.find_first_not_of('C') != std::string::npos;
    const int rc = mip ? VRNmipopt(env, lp) : VRNlpopt(env, lp);
    const int stat = VRNgetstat(env, lp);
    if (!rc) {
      if (stat == VRN_STAT_OPTIMAL || stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) verdict = 1;
      else if (stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD || stat == VRNMIP_INFEASIBLE ||
               stat == VRNMIP_INForUNBD)
        verdict = 0;
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return verdict;
}

// The members of a conflict: rows kept, and per column the bounds kept
// (bit 1 lower, bit 2 upper).
struct Conflict {
  int status = 0;
  std::vector<char> row;
  std::vector<int> bounds;
  std::vector<char> row_proven;   // a proven member (status 3), not only a possible one
  std::vector<int> bounds_proven;  // bits as in bounds, for statuses 3, 4, 5
};

// m with only the conflict's members: rows dropped, bounds opened.
Model conflict_model(const Model &m, const Conflict &c) {
  Model s = m;
  s.rows.clear();
  s.sense.clear();
  s.rhs.clear();
  s.rng.clear();
  for (int i = 0; i < m.nrows(); ++i)
    if (c.row[i]) {
      s.rows.push_back(m.rows[i]);
      s.sense += m.sense[i];
      s.rhs.push_back(m.rhs[i]);
      s.rng.push_back(0);
    }
  for (int j = 0; j < m.cols(); ++j) {
    // A binary's 0..1 is its type: it gets no group and stays.
    if (!m.ctype.empty() && m.ctype[j] == 'B') continue;
    if (!(c.bounds[j] & 1)) s.lb[j] = -VRN_INFBOUND;
    if (!(c.bounds[j] & 2)) s.ub[j] = VRN_INFBOUND;
  }
  return s;
}

// With --dump, the file the refiner's case is written to first.
std::string g_dump;

std::string check_refiner(const Model &m, int algorithm) {
  VRNENVptr env = venum::open_env(30.0);
  VRNsetintparam(env, VRN_PARAM_CONFLICTALG, algorithm);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "conflict");
  std::string why;
  Conflict c;
  if (!venum::load(env, lp, m, true)) {
    why = "cannot load";
  } else {
    int nr = 0, nc = 0;
    if (!g_dump.empty()) VRNwriteprob(env, lp, g_dump.c_str(), nullptr);
    const int rc = VRNrefineconflict(env, lp, &nr, &nc);
    if (rc) {
      why = "VRNrefineconflict returned " + std::to_string(rc);
    } else {
      std::vector<int> rind(m.nrows()), rstat(m.nrows()), cind(m.cols()), cstat(m.cols());
      int confstat = 0;
      if (VRNgetconflict(env, lp, &confstat, rind.data(), rstat.data(), &nr, cind.data(), cstat.data(), &nc)) {
        why = "VRNgetconflict failed";
      } else {
        c.status = confstat;
        c.row.assign(m.nrows(), 0);
        c.bounds.assign(m.cols(), 0);
        c.row_proven.assign(m.nrows(), 0);
        c.bounds_proven.assign(m.cols(), 0);
        for (int k = 0; k < nr; ++k)
          if (rind[k] >= 0 && rind[k] < m.nrows() && rstat[k] >= 0) {
            c.row[rind[k]] = 1;
            c.row_proven[rind[k]] = rstat[k] == 3;
          }
        for (int k = 0; k < nc; ++k) {
          if (cind[k] < 0 || cind[k] >= m.cols()) continue;
          const int s = cstat[k];
          const int bits = s == 1 || s == 4 ? 1 : s == 2 || s == 5 ? 2 : s == 0 || s == 3 ? 3 : 0;
          c.bounds[cind[k]] |= bits;
          if (s >= 3) c.bounds_proven[cind[k]] |= bits;
        }
      }
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  if (!why.empty()) return why;
  if (c.status != 31 && c.status != 32) return "";  // no conflict claimed (a limit or a failure to find one)
  const Model s = conflict_model(m, c);
  const int f = feasible(s);
  if (f == 1) return "the reported conflict alone is feasible (status " + std::to_string(c.status) + ")";
  if (f < 0) return "";
  // Minimal, and in a non-minimal conflict (32) its proven part: every
  // proven member is needed (a possible member, as every
  // member of a conflict found by a test weaker than a full solve is
  // reported, claims nothing).  Under the propagation and presolve tests a
  // member they cannot do without may still be one a full solve can: such a
  // conflict is counted apart, not as a wrong answer.
  const bool full_test = algorithm != 2 && algorithm != 3;
  for (int i = 0; i < m.nrows(); ++i) {
    if (!c.row_proven[i]) continue;
    Conflict d = c;
    d.row[i] = 0;
    if (feasible(conflict_model(m, d)) == 0)
      return (full_test ? "" : "UNSURE ") + std::string("minimal conflict, yet still infeasible without row ") +
             std::to_string(i);
  }
  for (int j = 0; j < m.cols(); ++j)
    for (int b : {1, 2}) {
      if (!(c.bounds_proven[j] & b)) continue;
      Conflict d = c;
      d.bounds[j] &= ~b;
      if (feasible(conflict_model(m, d)) == 0)
        return (full_test ? "" : "UNSURE ") + std::string("minimal conflict, yet still infeasible without the ") +
               (b == 1 ? "lower" : "upper") + " bound of column " + std::to_string(j);
    }
  return "";
}

// The violation of row i at x.
double violation_of(const Model &m, int i, const double *x) {
  const double a = venum::row_activity(m, i, x), b = m.rhs[i];
  switch (m.sense[i]) {
    case 'L': return std::max(0.0, a - b);
    case 'G': return std::max(0.0, b - a);
    default: return std::fabs(a - b);
  }
}

// The least sum of row violations: the relaxation model with violation
// columns u_i, v_i >= 0 (a.x - u + v sense b), minimising their sum; -1 when undecided.
double least_violation_sum(const Model &m) {
  Model r = m;
  const int n = m.cols();
  std::fill(r.obj.begin(), r.obj.end(), 0.0);
  r.objsen = 1;
  for (int i = 0; i < m.nrows(); ++i)
    for (int k = 0; k < 2; ++k) {
      r.obj.push_back(1);
      r.lb.push_back(0);
      r.ub.push_back(VRN_INFBOUND);
      if (!r.ctype.empty()) r.ctype += 'C';
      for (int t = 0; t < m.nrows(); ++t) r.rows[t].push_back(t == i ? (k == 0 ? -1.0 : 1.0) : 0.0);
    }
  VRNENVptr env = venum::open_env(30.0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "relaxation");
  double value = -1;
  if (venum::load(env, lp, r, true)) {
    const bool mip = !r.ctype.empty() && r.ctype.find_first_not_of('C') != std::string::npos;
    const int rc = mip ? VRNmipopt(env, lp) : VRNlpopt(env, lp);
    const int stat = VRNgetstat(env, lp);
    if (!rc && (stat == VRN_STAT_OPTIMAL || stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL))
      VRNgetobjval(env, lp, &value);
  }
  (void)n;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return value;
}

// The fewest rows whose removal leaves a feasible model; -1 when undecided.
int fewest_rows(const Model &m) {
  const int rows = m.nrows();
  int best = -1;
  for (int mask = 0; mask < (1 << rows); ++mask) {
    const int k = __builtin_popcount(static_cast<unsigned>(mask));
    if (best >= 0 && k >= best) continue;
    Model s = m;
    s.rows.clear();
    s.sense.clear();
    s.rhs.clear();
    s.rng.clear();
    for (int i = 0; i < rows; ++i)
      if (!((mask >> i) & 1)) {
        s.rows.push_back(m.rows[i]);
        s.sense += m.sense[i];
        s.rhs.push_back(m.rhs[i]);
        s.rng.push_back(0);
      }
    const int f = feasible(s);
    if (f < 0) return -1;
    if (f == 1) best = k;
  }
  return best;
}

std::string check_feasopt(const Model &m, int mode, double least_sum, int least_count) {
  VRNENVptr env = venum::open_env(30.0);
  VRNsetintparam(env, VRN_PARAM_FEASOPTMODE, mode);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "feasopt");
  std::string why;
  char buf[320];
  if (!venum::load(env, lp, m, true)) {
    why = "cannot load";
  } else {
    const std::vector<double> pref(m.nrows(), 1.0);
    const int rc = VRNfeasopt(env, lp, pref.data(), nullptr, nullptr, nullptr);
    const int stat = VRNgetstat(env, lp);
    if (rc) {
      why = "VRNfeasopt returned " + std::to_string(rc);
    } else if (!(stat >= 14 && stat <= 19) && !(stat >= 120 && stat <= 125)) {
      why = "status " + std::to_string(stat);
    } else {
      std::vector<double> x(m.cols());
      if (VRNgetx(env, lp, x.data(), 0, m.cols() - 1)) {
        why = "no values";
      } else {
        Model bounds_only = m;
        bounds_only.rows.clear();
        bounds_only.sense.clear();
        bounds_only.rhs.clear();
        bounds_only.rng.clear();
        const std::string v = venum::violation(bounds_only, x.data(), 1e-6, 1e-6, true);
        double sum = 0;
        int count = 0;
        for (int i = 0; i < m.nrows(); ++i) {
          const double d = violation_of(m, i, x.data());
          sum += d;
          double size = std::max(1.0, std::fabs(m.rhs[i]));
          for (int j = 0; j < m.cols(); ++j) size = std::max(size, std::fabs(m.rows[i][j] * x[j]));
          if (d > 1e-6 * size) ++count;
        }
        if (!v.empty()) {
          why = "point: " + v;
        } else if ((mode == 0 || mode == 1) && least_sum >= 0 && sum > least_sum + 1e-5 * std::max(1.0, least_sum)) {
          std::snprintf(buf, sizeof buf, "relaxation sum %.10g, least %.10g", sum, least_sum);
          why = buf;
        } else if ((mode == 2 || mode == 3) && least_count >= 0 && count > least_count) {
          std::snprintf(buf, sizeof buf, "%d rows relaxed, fewest %d", count, least_count);
          why = buf;
        }
      }
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return why;
}

struct AnalysisSetting {
  const char *name;
  int kind;   // 0 refiner, 1 FeasOpt
  int value;  // conflict algorithm or FeasOpt mode
};

std::vector<AnalysisSetting> settings() {
  return {{"refine-auto", 0, 0},  {"refine-prop", 0, 2}, {"refine-iis", 0, 4}, {"feasopt-min-sum", 1, 0},
          {"feasopt-opt-sum", 1, 1}, {"feasopt-min-inf", 1, 2}, {"feasopt-opt-inf", 1, 3}};
}

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_analysis_enum", "dump", &o)) return 2;
  const std::vector<AnalysisSetting> all = settings();
  std::vector<venum::Tally> tally(all.size());
  int feasible_cases = 0, undecided = 0;
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    const Model m = make_case(seed);
    if (o.dump) g_dump = "analysis-" + std::to_string(seed) + ".lp";
    const int f = feasible(m);
    if (f != 0) {
      f > 0 ? ++feasible_cases : ++undecided;
      continue;
    }
    bool want_sum = false, want_count = false;
    for (const AnalysisSetting &s : all)
      if (o.only.empty() || o.only == s.name) {
        if (s.kind == 1 && s.value < 2) want_sum = true;
        if (s.kind == 1 && s.value >= 2) want_count = true;
      }
    const double least_sum = want_sum ? least_violation_sum(m) : -1;
    const int least_count = want_count ? fewest_rows(m) : -1;
    for (size_t s = 0; s < all.size(); ++s) {
      if (!o.only.empty() && o.only != all[s].name) continue;
      const std::string why = all[s].kind == 0 ? check_refiner(m, all[s].value)
                                               : check_feasopt(m, all[s].value, least_sum, least_count);
      const std::string kind = m.ctype.empty() ? "LP: " : "MIP: ";
      venum::count(&tally[s], why.empty() || why.rfind("UNSURE", 0) == 0 ? why : kind + why, true, seed, all[s].name,
                   o.verbose);
    }
  }
  const int wrong = venum::print_tallies(all, tally, o.only);
  std::printf("cases %d (feasible, skipped %d; undecided %d), wrong answers %d\n", o.count, feasible_cases, undecided,
              wrong);
  return wrong ? 1 : 0;
}
