// bench_miqcp_enum: small convex mixed-integer QCPs and SOCPs drawn from a
// seed, each solved by VRNmipopt under several settings and checked against
// its optimum found by enumerating the integer assignments.  A case has 2 to
// 6 integer columns (binaries or domains of 2 or 3 values, at most 216
// assignments), 2 to 6 continuous columns, 1 to 4 linear rows and 1 to 3
// quadratic rows, each a convex quadratic row (a sum of squares of integer
// forms plus linear terms, <= side), a second-order cone (sum u_k^2 <= t^2,
// t >= 0) or a rotated cone (sum u_k^2 <= w z, w, z >= 0), whose members
// may be integer columns; the objective is linear, or (some minimised cases)
// has a diagonal convex quadratic part.  For each assignment the continuous
// QCP left with the integer columns fixed is solved by the barrier and its
// point checked by the sweep on the model's own data (bounds, rows, quadratic
// rows within 1e-5 relative); a case is "unsure" when a barrier solve ends in
// another status or with a point that fails the check.  Per setting the run
// prints the counts of cases found optimal, found infeasible, unsure and
// wrong, with a line for each wrong one (the seed, the setting and what is
// wrong: the status against the enumeration, an objective off the optimum by
// more than 2e-5 relative, a best bound past the optimum, an incumbent that
// fails a bound, integrality, a row or a quadratic row of the model as
// built), and exits non-zero when any is wrong.
//
// With --extended each case gets, from draws of its own (the case without
// them is the one of the plain family), now and then a full convex quadratic
// objective over a few columns (products of columns beside the squares), a
// free column defined by an equality row over the others that heads nothing
// but sits with integer columns in a cone of a new head, and a rotated cone
// x^2 <= u v over a column of the case and two new columns u, v >= 0 without
// upper bounds; the new columns cost what keeps them bounded.
//
// Usage: bench_miqcp_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump] [--extended]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case to
// miqcp-SEED.lp in the current folder.)
#include "enum_support.h"

namespace {

using venum::Model;
using venum::QuadRow;
using venum::Rng;

// With --dump, the file name of the fixed QCP of an unsure assignment.
std::string g_dump_fixed;

Model make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 777};
  Model m;
  const int ni = r.draw(2, 6), nc = r.draw(2, 6), n = ni + nc;
  m.objsen = r.draw(0, 1) ? 1 : -1;
  int assignments = 1;
  for (int j = 0; j < ni; ++j) venum::add_int_column(&m, r, -2, 2, 2, 9, &assignments, 216);
  for (int j = 0; j < nc; ++j) {
    const double lo = r.draw(-4, 0);
    m.lb.push_back(lo);
    m.ub.push_back(lo + r.draw(2, 8));
    m.ctype += 'C';
    m.obj.push_back(r.draw(-900, 900) / 100.0);
  }
  if (m.objsen == 1 && r.draw(0, 3) == 0) {
    m.qobj.assign(n, 0.0);
    for (int j = 0; j < n; ++j) m.qobj[j] = r.draw(0, 3);
  }
  // A point of the box that the rows are built around.
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j)
    p[j] = j < ni ? m.lb[j] + r.draw(0, static_cast<int>(m.ub[j] - m.lb[j]))
                  : m.lb[j] + r.draw(0, 10) * (m.ub[j] - m.lb[j]) / 10.0;
  // Quadratic rows.  A cone's head columns (t, or w and z) are continuous
  // columns that no other quadratic row uses.
  std::vector<int> role(n, 0);  // 0 free, 1 member of a row, 2 head
  const int k = r.draw(1, 3);
  for (int c = 0; c < k; ++c) {
    int kind = r.draw(0, 2);
    std::vector<int> free_cont, members;
    for (int j = ni; j < n; ++j)
      if (role[j] == 0) free_cont.push_back(j);
    if (kind > 0 && static_cast<int>(free_cont.size()) < kind + 1) kind = 0;
    QuadRow q;
    std::vector<int> heads;
    for (int h = 0; h < (kind == 0 ? 0 : kind); ++h) {
      const int pick = r.draw(0, static_cast<int>(free_cont.size()) - 1);
      heads.push_back(free_cont[pick]);
      free_cont.erase(free_cont.begin() + pick);
    }
    for (int h : heads) role[h] = 2;
    const int size = r.draw(1, 3) + (kind == 0 ? 1 : 0);
    for (int t = 0; t < size * 3 && static_cast<int>(members.size()) < size; ++t) {
      const int j = r.draw(0, n - 1);
      if (role[j] == 2 || std::find(members.begin(), members.end(), j) != members.end()) continue;
      members.push_back(j);
    }
    if (members.empty()) continue;
    for (int j : members) role[j] = 1;
    if (kind == 0) {
      // A sum of one or two squares of integer forms over the members.
      venum::add_squares_of_forms(&q, r, members, 2, 2, 1.0);
      venum::add_linear_terms(&q, r, n, ni);
      q.rhs = venum::quad_activity(q, p.data()) + r.draw(0, 3);
      if (r.draw(0, 7) == 0) q.rhs -= 1;
    } else {
      venum::add_cone(&m, &q, r, members, heads, &p);
      // Now and then a cone whose head is pushed low enough to cut the point off.
      if (r.draw(0, 7) == 0) m.ub[heads[0]] = std::max(0.0, std::floor(p[heads[0]] / 2));
      for (int h : heads) p[h] = std::min(p[h], m.ub[h]);
      q.rhs = 0;
    }
    m.quads.push_back(q);
  }
  const int rows = r.draw(1, 4);
  // Coefficients of two decimals on the continuous columns; now and then a row that cuts the point off.
  const venum::RowShape shape{2, 6, 600, 100.0, 4, 7, 8, 3, 6, 9, 2, 2};
  for (int i = 0; i < rows; ++i) venum::add_random_row(&m, r, p, ni, shape);
  return m;
}

// Appends a continuous column of bounds [lo, hi] and cost c, with a zero
// entry in every row (every row has a place for each column).
int add_column(Model *m, double lo, double hi, double c) {
  m->lb.push_back(lo);
  m->ub.push_back(hi);
  m->ctype += 'C';
  m->obj.push_back(c);
  for (auto &row : m->rows) row.push_back(0.0);
  if (!m->qobj.empty()) m->qobj.push_back(0.0);
  return m->cols() - 1;
}

// The parts of the extended family (see the head comment), drawn from a
// generator of their own so that the plain case stays as it is.
void extend_case(Model *m, uint64_t seed) {
  Rng r{seed * 0x9E3779B97F4A7C15ULL + 4242};
  const int n0 = m->cols();
  int ni = 0;
  while (ni < n0 && m->integral(ni)) ++ni;
  // Under maximisation the new parts enter negated: the objective stays
  // concave, the costs of the new columns keep them bounded.
  const double s = m->objsen;
  auto cost = [&]() { return s * r.draw(20, 200) / 100.0; };
  if (r.draw(0, 1) == 0) {
    // A full convex (concave when maximised) Q: one or two squares of integer
    // forms over two to four columns, beside the diagonal the case has.
    if (m->qobj.empty()) m->qobj.assign(n0, 0.0);
    std::vector<int> cols;
    const int k = std::min(n0, r.draw(2, 4));
    for (int t = 0; t < 3 * k && static_cast<int>(cols.size()) < k; ++t) {
      const int j = r.draw(0, n0 - 1);
      if (std::find(cols.begin(), cols.end(), j) == cols.end()) cols.push_back(j);
    }
    std::vector<std::vector<double>> Q(cols.size(), std::vector<double>(cols.size(), 0.0));
    for (int f = r.draw(1, 2); f > 0; --f) {
      std::vector<double> g(cols.size());
      for (double &v : g) v = r.draw(-2, 2) / 2.0;
      g[r.draw(0, static_cast<int>(cols.size()) - 1)] = 1;
      for (size_t a = 0; a < cols.size(); ++a)
        for (size_t b = 0; b < cols.size(); ++b) Q[a][b] += g[a] * g[b];
    }
    for (size_t a = 0; a < cols.size(); ++a) {
      m->qobj[cols[a]] += s * Q[a][a];
      for (size_t b = a + 1; b < cols.size(); ++b) {
        if (Q[a][b] == 0) continue;
        m->qoff_row.push_back(std::min(cols[a], cols[b]));
        m->qoff_col.push_back(std::max(cols[a], cols[b]));
        m->qoff_val.push_back(s * Q[a][b]);
      }
    }
  }
  if (r.draw(0, 1) == 0 && ni > 0) {
    // A free column f defined by an equality row, in a cone
    // f^2 + sum of squares of integer columns <= t^2 with a new head t.
    const int f = add_column(m, -1e20, 1e20, 0.0);
    const int t = add_column(m, 0.0, 1e20, cost());
    std::vector<double> row(m->cols(), 0.0);
    for (int j = 0; j < n0; ++j)
      if (r.draw(0, 2) == 0) row[j] = j < ni ? r.draw(-2, 2) : r.draw(-200, 200) / 100.0;
    row[f] = 1;
    m->rows.push_back(row);
    m->sense += 'E';
    m->rhs.push_back(r.draw(-300, 300) / 100.0);
    m->rng.push_back(0);
    QuadRow q;
    q.qr = {f};
    q.qc = {f};
    q.qv = {1};
    for (int c = r.draw(1, 2); c > 0; --c) {
      const int j = r.draw(0, ni - 1);
      if (std::find(q.qr.begin(), q.qr.end(), j) != q.qr.end()) continue;
      q.qr.push_back(j);
      q.qc.push_back(j);
      q.qv.push_back(1);
    }
    q.qr.push_back(t);
    q.qc.push_back(t);
    q.qv.push_back(-1);
    m->quads.push_back(q);
  }
  if (r.draw(0, 1) == 0) {
    // A rotated cone x^2 <= u v over a column x of the case.
    const int x = r.draw(0, n0 - 1);
    const int u = add_column(m, 0.0, 1e20, cost()), v = add_column(m, 0.0, 1e20, cost());
    QuadRow q;
    q.qr = {x, u};
    q.qc = {x, v};
    q.qv = {1, -1};
    m->quads.push_back(q);
  }
}

// The enumerated optimum: 1 feasible (optimum in *best), 0 infeasible, -1
// unsure (a barrier solve ended otherwise or with a point that fails; *best
// is then the best of the other assignments, when *found).
int enumerate(const Model &m, double *best, bool *found, std::string *why) {
  int verdict = 0;
  bool unsure = false;
  VRNENVptr env = venum::open_env(30.0);
  venum::for_each_assignment(m, [&](const std::vector<std::pair<int, double>> &a) {
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, "fixed");
    if (!venum::load(env, lp, m, false, &a)) {
      unsure = true;
      *why = "cannot load a fixed QCP";
    } else {
      const int rc = VRNbaropt(env, lp);
      const int stat = VRNgetstat(env, lp);
      if (rc) {
        unsure = true;
        *why = "VRNbaropt returned " + std::to_string(rc);
      } else if (stat == VRN_STAT_OPTIMAL) {
        std::vector<double> x(m.cols());
        VRNgetx(env, lp, x.data(), 0, m.cols() - 1);
        const std::string v = venum::violation(m, x.data(), 1e-6, 1e-5, false);
        if (!v.empty()) {
          unsure = true;
          *why = "barrier point of a fixed QCP: " + v;
        } else {
          const double z = venum::objective(m, x.data());
          if (verdict == 0 || m.objsen * z < m.objsen * *best) *best = z;
          verdict = 1;
        }
      } else if (stat != VRN_STAT_INFEASIBLE && stat != VRN_STAT_INForUNBD) {
        unsure = true;
        *why = "barrier status " + std::to_string(stat) + " on a fixed QCP";
      }
    }
    if (unsure && !g_dump_fixed.empty()) {
      VRNwriteprob(env, lp, g_dump_fixed.c_str(), nullptr);
      g_dump_fixed.clear();
    }
    VRNfreeprob(env, &lp);
  });
  VRNcloseVIRNO(&env);
  *found = verdict == 1;
  return unsure ? -1 : verdict;
}

std::vector<venum::Setting> settings() {
  std::vector<venum::Setting> all = venum::mip_settings(
      {"default", "presolve-off", "presolve-off-qcp", "cuts-off", "qcp-nodes", "oa-nodes", "threads-4-det", "threads-4-opp"});
  // The strategies and thread counts the table does not pair with presolve off.
  all.push_back({"presolve-off-oa", [](VRNENVptr e) {
                   VRNsetintparam(e, VRN_PARAM_PREIND, 0);
                   VRNsetintparam(e, VRN_PARAM_MIQCPSTRAT, 2);
                 }});
  all.push_back({"threads-4-off", [](VRNENVptr e) {
                   VRNsetintparam(e, VRN_PARAM_PREIND, 0);
                   VRNsetintparam(e, VRN_PARAM_THREADS, 4);
                   VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
                 }});
  all.push_back({"threads-4-qcp", [](VRNENVptr e) {
                   VRNsetintparam(e, VRN_PARAM_MIQCPSTRAT, 1);
                   VRNsetintparam(e, VRN_PARAM_THREADS, 4);
                   VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
                 }});
  return all;
}

// "" when the answer of the solved lp agrees with the enumeration, else why not.
std::string judge(VRNENVptr env, VRNLPptr lp, const Model &m, int verdict, bool found, double optimum) {
  const int stat = VRNgetstat(env, lp);
  char buf[320];
  const bool claims_optimal = stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL;
  if (verdict == 0) {
    if (stat == VRNMIP_INFEASIBLE || stat == VRNMIP_INForUNBD) return "";
    std::snprintf(buf, sizeof buf, "status %d on an infeasible case", stat);
    if (!claims_optimal) return buf;
  } else if (!claims_optimal) {
    if (verdict < 0) return "";
    std::snprintf(buf, sizeof buf, "status %d, optimum %.10g", stat, optimum);
    return buf;
  }
  std::vector<double> x;
  double z = 0, bound = 0;
  const std::string v = venum::read_answer(env, lp, m, 1e-5, "incumbent: ", &x, &z, &bound);
  if (!v.empty()) return v;
  const double zx = venum::objective(m, x.data());
  if (std::fabs(z - zx) > 1e-6 * std::max(1.0, std::fabs(z))) {
    std::snprintf(buf, sizeof buf, "objective %.10g, at its x %.10g", z, zx);
    return buf;
  }
  if (verdict == 0) {
    std::snprintf(buf, sizeof buf, "a feasible incumbent (objective %.10g) on a case enumerated infeasible", z);
    return buf;
  }
  if (!found) return "";
  const double tol = 2e-5 * std::max(1.0, std::fabs(optimum));
  // An unsure case's optimum may lie at the assignment the barrier did not
  // settle: only an answer worse than the assignments it did is judged.
  if (verdict < 0) {
    if (m.objsen * (z - optimum) > tol) {
      std::snprintf(buf, sizeof buf, "objective %.10g, worse than the enumerated %.10g", z, optimum);
      return buf;
    }
    return "";
  }
  if (m.objsen * (z - optimum) < -tol) {
    std::snprintf(buf, sizeof buf, "incumbent %.10g better than the enumerated optimum %.10g", z, optimum);
    return buf;
  }
  if (m.objsen * (z - optimum) > tol) {
    std::snprintf(buf, sizeof buf, "objective %.10g, optimum %.10g", z, optimum);
    return buf;
  }
  if (m.objsen * (bound - optimum) > tol) {
    std::snprintf(buf, sizeof buf, "best bound %.10g past the optimum %.10g", bound, optimum);
    return buf;
  }
  return "";
}

}  // namespace

int main(int argc, char **argv) {
  // --extended is this sweep's own flag; the others go to the common parser.
  bool extended = false;
  std::vector<char *> args;
  for (int a = 0; a < argc; ++a) {
    if (a > 0 && !std::strcmp(argv[a], "--extended")) extended = true;
    else args.push_back(argv[a]);
  }
  venum::Options o;
  if (!venum::parse(static_cast<int>(args.size()), args.data(), "bench_miqcp_enum", "dump", &o)) return 2;
  const std::vector<venum::Setting> all = settings();
  std::vector<venum::Tally> tally(all.size());
  int unsure_cases = 0;
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    Model m = make_case(seed);
    if (extended) extend_case(&m, seed);
    double optimum = 0;
    std::string unsure_why;
    bool found = false;
    if (o.dump) g_dump_fixed = "fixed-" + std::to_string(seed) + ".lp";
    const int verdict = enumerate(m, &optimum, &found, &unsure_why);
    if (verdict < 0) {
      ++unsure_cases;
      std::printf("UNSURE seed %llu: %s\n", static_cast<unsigned long long>(seed), unsure_why.c_str());
    }
    for (size_t s = 0; s < all.size(); ++s) {
      if (!o.only.empty() && o.only != all[s].name) continue;
      venum::SolveSteps steps{all[s].apply, [&](VRNENVptr env, VRNLPptr lp) { return venum::load(env, lp, m, true); },
                              nullptr, VRNmipopt,
                              [&](VRNENVptr env, VRNLPptr lp) { return judge(env, lp, m, verdict, found, optimum); }};
      if (o.dump)
        steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
          VRNwriteprob(env, lp, ("miqcp-" + std::to_string(seed) + ".lp").c_str(), nullptr);
        };
      int rc = 0;
      std::string why = venum::solve_case("miqcp", "VRNmipopt", steps, &rc);
      // A model the search refuses as unsupported is counted apart: no answer
      // is given, so none is wrong.
      if (rc == VRNERR_UNSUPPORTED_OPERATION) why = "REFUSED (1811)";
      else if (why.empty() && verdict < 0) why = "UNSURE";
      venum::count(&tally[s], why, verdict == 1, seed, all[s].name, o.verbose);
    }
  }
  const int wrong = venum::print_tallies(all, tally, o.only);
  std::printf("cases %d, unsure %d, wrong answers %d\n", o.count, unsure_cases, wrong);
  return wrong ? 1 : 0;
}
