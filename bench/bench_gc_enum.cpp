// bench_gc_enum: small integer models with general constraints drawn from a
// seed, each solved by VRNmipopt under several settings and checked against
// its optimum found by enumerating every point of its integer box.  A case
// has 3 to 6 general integer columns with bounds in [-3, 4] (some binaries),
// 1 to 4 rows of integer coefficients, and 1 to 3 general constraints, each
// with its own resultant column (continuous, its bounds sometimes binding):
// an absolute value y = |x|, a minimum or maximum y = min/max(e_1, e_2[, c])
// of integer forms over one or two integer columns, or a piecewise-linear
// y = f(x) (integer breakpoints, slopes at both ends), and 0 to 2 indicators
// z = 1 (or 0) -> a.x <= / >= / = b over the integer columns.  The rows and
// the objective take the resultants too.  Every resultant is a function of
// the integer point, so the enumeration computes it, checks its bounds, the
// rows and the indicators, and keeps the best objective.  Per setting the run
// prints the counts of cases found optimal, found infeasible and wrong, with
// a line for each wrong one (the seed, the setting and what is wrong: the
// status against the enumeration, an objective off the optimum, a best bound
// past it, an incumbent that fails a bound, integrality, a row, an indicator
// or a general constraint), and exits non-zero when any is wrong.
//
// Usage: bench_gc_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump] [--reduce]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case to
// gc-SEED.lp and gc-SEED.sav in the current folder; --reduce prints each
// wrong case made as small as it stays wrong, which --dump then also writes,
// as gc-(SEED + 1000000).lp and .sav.)
#include "enum_support.h"

namespace {

using venum::Rng;

// One general constraint with its resultant column y.
struct Gc {
  int kind = 0;  // 0 abs, 1 min, 2 max, 3 piecewise linear
  int y = -1;
  int x = -1;                                // abs and piecewise linear: the argument
  std::vector<std::vector<std::pair<int, double>>> exprs;  // min/max: the forms
  bool has_constant = false;
  double constant = 0;
  std::vector<double> bx, by;  // piecewise linear: breakpoints
  double pre = 0, post = 0;    // and the slopes before the first and after the last
};

struct Indicator {
  int z = -1;
  int complemented = 0;
  std::vector<std::pair<int, double>> terms;
  char sense = 'L';
  double rhs = 0;
};

struct Case {
  venum::Model m;  // integer columns first, then one resultant per general constraint
  int ni = 0;
  std::vector<Gc> gcs;
  std::vector<Indicator> inds;
};

double eval(const Gc &g, const std::vector<double> &x) {
  switch (g.kind) {
    case 0: return std::fabs(x[g.x]);
    case 1:
    case 2: {
      double v = g.kind == 1 ? 1e300 : -1e300;
      for (const auto &e : g.exprs) {
        double s = 0;
        for (const auto &t : e) s += t.second * x[t.first];
        v = g.kind == 1 ? std::min(v, s) : std::max(v, s);
      }
      if (g.has_constant) v = g.kind == 1 ? std::min(v, g.constant) : std::max(v, g.constant);
      return v;
    }
    default: {
      const double t = x[g.x];
      const size_t n = g.bx.size();
      if (t <= g.bx[0]) return g.by[0] + g.pre * (t - g.bx[0]);
      if (t >= g.bx[n - 1]) return g.by[n - 1] + g.post * (t - g.bx[n - 1]);
      for (size_t k = 0; k + 1 < n; ++k)
        if (t <= g.bx[k + 1]) return g.by[k] + (g.by[k + 1] - g.by[k]) * (t - g.bx[k]) / (g.bx[k + 1] - g.bx[k]);
      return g.by[n - 1];
    }
  }
}

bool indicator_holds(const Indicator &d, const std::vector<double> &x, double tol) {
  const bool on = std::lround(x[d.z]) == (d.complemented ? 0 : 1);
  if (!on) return true;
  double a = 0;
  for (const auto &t : d.terms) a += t.second * x[t.first];
  return venum::side_holds(d.sense, a, d.rhs, 0, tol);
}

Case make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 4242};
  Case c;
  venum::Model &m = c.m;
  const int ni = r.draw(3, 6), ng = r.draw(1, 3);
  c.ni = ni;
  m.objsen = r.draw(0, 1) ? 1 : -1;
  for (int j = 0; j < ni; ++j) venum::add_int_column(&m, r, -3, 3, 2, 9);
  auto pick_int = [&]() { return r.draw(0, ni - 1); };
  for (int k = 0; k < ng; ++k) {
    Gc g;
    g.kind = r.draw(0, 3);
    g.y = ni + k;
    if (g.kind == 0 || g.kind == 3) g.x = pick_int();
    if (g.kind == 1 || g.kind == 2) {
      const int ne = r.draw(1, 2);
      for (int e = 0; e < ne; ++e) {
        std::vector<std::pair<int, double>> form;
        const int a = pick_int(), b = pick_int();
        form.push_back({a, static_cast<double>(r.draw(1, 3) * (r.draw(0, 1) ? 1 : -1))});
        if (b != a && r.draw(0, 1)) form.push_back({b, static_cast<double>(r.draw(-3, 3))});
        g.exprs.push_back(form);
      }
      g.has_constant = r.draw(0, 1) == 0;
      g.constant = r.draw(-4, 4);
    }
    if (g.kind == 3) {
      const int nb = r.draw(2, 4);
      double t = m.lb[g.x] + r.draw(-1, 1);
      for (int b = 0; b < nb; ++b) {
        g.bx.push_back(t);
        g.by.push_back(r.draw(-5, 5));
        t += r.draw(1, 2);
      }
      g.pre = r.draw(-3, 3);
      g.post = r.draw(-3, 3);
    }
    // The resultant: continuous, its bounds wide or now and then binding.
    double lo = -60, hi = 60;
    if (r.draw(0, 3) == 0) hi = r.draw(0, 4);
    if (r.draw(0, 3) == 0) lo = r.draw(-4, 0);
    m.lb.push_back(lo);
    m.ub.push_back(hi);
    m.ctype += 'C';
    m.obj.push_back(r.draw(-900, 900) / 100.0);
    c.gcs.push_back(g);
  }
  const int n = ni + ng;
  // A point of the integer box, with its resultants, for the rows to pass through.
  std::vector<double> p(n, 0.0);
  for (int j = 0; j < ni; ++j) p[j] = m.lb[j] + r.draw(0, static_cast<int>(m.ub[j] - m.lb[j]));
  for (const Gc &g : c.gcs) p[g.y] = eval(g, p);
  const int rows = r.draw(1, 4);
  // Integer coefficients, smaller on the resultants; now and then a row that cuts the point off.
  const venum::RowShape shape{2, 6, 3, 1.0, 4, 7, 9, 3, 6, 7, 2, 2};
  for (int i = 0; i < rows; ++i) venum::add_random_row(&m, r, p, ni, shape);
  // Indicators on binaries.
  std::vector<int> bins;
  for (int j = 0; j < ni; ++j)
    if (m.ctype[j] == 'B') bins.push_back(j);
  const int nd = bins.empty() ? 0 : r.draw(0, 2);
  for (int k = 0; k < nd; ++k) {
    Indicator d;
    d.z = bins[r.draw(0, static_cast<int>(bins.size()) - 1)];
    d.complemented = r.draw(0, 3) == 0;
    double a = 0;
    for (int t = 0; t < 2; ++t) {
      const int j = pick_int();
      if (j == d.z) continue;
      const double v = r.draw(-4, 4);
      if (v == 0) continue;
      d.terms.push_back({j, v});
      a += v * p[j];
    }
    if (d.terms.empty()) continue;
    const int s = r.draw(0, 2);
    d.sense = s == 0 ? 'L' : s == 1 ? 'G' : 'E';
    d.rhs = d.sense == 'L' ? a - r.draw(-1, 2) : d.sense == 'G' ? a + r.draw(-1, 2) : a + r.draw(-1, 1);
    c.inds.push_back(d);
  }
  return c;
}

// The optimum over the integer box (resultants computed); false when no point is feasible.
bool enumerate(const Case &c, double *best) {
  const venum::Model &m = c.m;
  const int n = m.cols();
  std::vector<double> x(n, 0.0);
  bool found = false;
  std::function<void(int)> rec = [&](int j) {
    if (j == c.ni) {
      for (const Gc &g : c.gcs) {
        x[g.y] = eval(g, x);
        if (x[g.y] < m.lb[g.y] - 1e-9 || x[g.y] > m.ub[g.y] + 1e-9) return;
      }
      if (!venum::violation(m, x.data(), 1e-9, 1e-9, true).empty()) return;
      for (const Indicator &d : c.inds)
        if (!indicator_holds(d, x, 1e-9)) return;
      const double z = venum::objective(m, x.data());
      if (!found || m.objsen * z < m.objsen * *best) *best = z;
      found = true;
      return;
    }
    for (double v = m.lb[j]; v <= m.ub[j]; v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
  return found;
}

bool load(VRNENVptr env, VRNLPptr lp, const Case &c) {
  if (!venum::load(env, lp, c.m, true)) return false;
  for (const Gc &g : c.gcs) {
    int st = 0;
    if (g.kind == 0) {
      st = VRNEaddabs(env, lp, g.y, g.x, nullptr);
    } else if (g.kind == 1 || g.kind == 2) {
      std::vector<int> beg, ind;
      std::vector<double> val;
      for (const auto &e : g.exprs) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto &t : e) ind.push_back(t.first), val.push_back(t.second);
      }
      const double constant = g.has_constant ? g.constant : (g.kind == 1 ? 1e20 : -1e20);
      st = (g.kind == 1 ? VRNEaddminexpr : VRNEaddmaxexpr)(env, lp, g.y, static_cast<int>(g.exprs.size()),
                                                          static_cast<int>(ind.size()), beg.data(), constant,
                                                          ind.data(), val.data(), nullptr);
    } else {
      st = VRNaddpwl(env, lp, g.y, g.x, g.pre, g.post, static_cast<int>(g.bx.size()), g.bx.data(), g.by.data(),
                     nullptr);
    }
    if (st) return false;
  }
  for (const Indicator &d : c.inds) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &t : d.terms) ind.push_back(t.first), val.push_back(t.second);
    if (VRNaddindconstr(env, lp, d.z, d.complemented, static_cast<int>(ind.size()), d.rhs, d.sense, ind.data(),
                        val.data(), nullptr))
      return false;
  }
  return true;
}

std::vector<venum::Setting> settings() {
  return venum::mip_settings({"default", "presolve-off", "plain", "emphasis-1", "threads-4-det", "threads-4-opp"});
}

std::string judge(VRNENVptr env, VRNLPptr lp, const Case &c, bool feasible, double optimum) {
  const venum::Model &m = c.m;
  const int stat = VRNgetstat(env, lp);
  char buf[320];
  if (!feasible) {
    if (stat == VRNMIP_INFEASIBLE || stat == VRNMIP_INForUNBD) return "";
    std::snprintf(buf, sizeof buf, "status %d on an infeasible case", stat);
    return buf;
  }
  if (stat != VRNMIP_OPTIMAL && stat != VRNMIP_OPTIMAL_TOL) {
    std::snprintf(buf, sizeof buf, "status %d, optimum %.10g", stat, optimum);
    return buf;
  }
  std::vector<double> x;
  double z = 0, bound = 0;
  const std::string v = venum::read_answer(env, lp, m, 1e-6, "incumbent: ", &x, &z, &bound);
  if (!v.empty()) return v;
  for (size_t k = 0; k < c.gcs.size(); ++k) {
    const double f = eval(c.gcs[k], x);
    if (std::fabs(x[c.gcs[k].y] - f) > 1e-6 * std::max(1.0, std::fabs(f))) {
      std::snprintf(buf, sizeof buf, "general constraint %zu (kind %d): resultant %.10g, function %.10g", k,
                    c.gcs[k].kind, x[c.gcs[k].y], f);
      return buf;
    }
  }
  for (size_t k = 0; k < c.inds.size(); ++k)
    if (!indicator_holds(c.inds[k], x, 1e-6)) {
      std::snprintf(buf, sizeof buf, "indicator %zu fails", k);
      return buf;
    }
  return venum::judge_optimum(m.objsen, z, venum::objective(m, x.data()), bound, optimum,
                              1e-6 * std::max(1.0, std::fabs(optimum)));
}

// The answer of one solve of c under setting s: "" when right, else why not.
std::string solve_and_judge(const Case &c, const venum::Setting &s, bool dump, uint64_t seed) {
  double optimum = 0;
  const bool feasible = enumerate(c, &optimum);
  venum::SolveSteps steps{s.apply, [&](VRNENVptr env, VRNLPptr lp) { return load(env, lp, c); }, nullptr, VRNmipopt,
                          [&](VRNENVptr env, VRNLPptr lp) { return judge(env, lp, c, feasible, optimum); }};
  if (dump)
    steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
      VRNwriteprob(env, lp, ("gc-" + std::to_string(seed) + ".lp").c_str(), nullptr);
      VRNwriteprob(env, lp, ("gc-" + std::to_string(seed) + ".sav").c_str(), nullptr);
    };
  return venum::solve_case("gc", "VRNmipopt", steps);
}

// A case made smaller while its answer stays wrong: rows, indicators and
// general constraints (a resultant leaves the rows and the objective, fixed
// at 0) dropped, integer columns fixed at a bound, one at a time.
Case reduce(Case c, const venum::Setting &s) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = 0; i < c.m.nrows() && !changed; ++i) {
      Case t = c;
      t.m.rows.erase(t.m.rows.begin() + i);
      t.m.sense.erase(t.m.sense.begin() + i);
      t.m.rhs.erase(t.m.rhs.begin() + i);
      t.m.rng.erase(t.m.rng.begin() + i);
      if (!solve_and_judge(t, s, false, 0).empty()) c = t, changed = true;
    }
    for (size_t k = 0; k < c.inds.size() && !changed; ++k) {
      Case t = c;
      t.inds.erase(t.inds.begin() + static_cast<long>(k));
      if (!solve_and_judge(t, s, false, 0).empty()) c = t, changed = true;
    }
    for (size_t k = 0; k < c.gcs.size() && !changed; ++k) {
      Case t = c;
      const int y = t.gcs[k].y;
      for (auto &row : t.m.rows) row[y] = 0;
      t.m.obj[y] = 0;
      t.m.lb[y] = t.m.ub[y] = 0;
      t.gcs.erase(t.gcs.begin() + static_cast<long>(k));
      if (!solve_and_judge(t, s, false, 0).empty()) c = t, changed = true;
    }
    for (int j = 0; j < c.ni && !changed; ++j) {
      if (c.m.lb[j] == c.m.ub[j]) continue;
      for (int side = 0; side < 2 && !changed; ++side) {
        Case t = c;
        if (side == 0) t.m.ub[j] = t.m.lb[j];
        else t.m.lb[j] = t.m.ub[j];
        if (!solve_and_judge(t, s, false, 0).empty()) c = t, changed = true;
      }
    }
  }
  return c;
}

void print_case(const Case &c) {
  const venum::Model &m = c.m;
  std::printf("%s", m.objsen == 1 ? "minimize" : "maximize");
  for (int j = 0; j < m.cols(); ++j)
    if (m.obj[j] != 0) std::printf(" %+g x%d", m.obj[j], j);
  std::printf("\n");
  for (int i = 0; i < m.nrows(); ++i) {
    std::printf(" row %d:", i);
    for (int j = 0; j < m.cols(); ++j)
      if (m.rows[i][j] != 0) std::printf(" %+g x%d", m.rows[i][j], j);
    std::printf(" %c %g (range %g)\n", m.sense[i], m.rhs[i], m.rng[i]);
  }
  for (int j = 0; j < m.cols(); ++j) std::printf(" x%d %c [%g, %g]\n", j, m.ctype[j], m.lb[j], m.ub[j]);
  for (const Gc &g : c.gcs) {
    std::printf(" gc kind %d: x%d = ", g.kind, g.y);
    if (g.kind == 0) std::printf("|x%d|", g.x);
    if (g.kind == 1 || g.kind == 2) {
      std::printf("%s(", g.kind == 1 ? "min" : "max");
      for (const auto &e : g.exprs) {
        for (const auto &t : e) std::printf(" %+g x%d", t.second, t.first);
        std::printf(";");
      }
      if (g.has_constant) std::printf(" %g", g.constant);
      std::printf(")");
    }
    if (g.kind == 3) {
      std::printf("pwl(x%d; pre %g", g.x, g.pre);
      for (size_t k = 0; k < g.bx.size(); ++k) std::printf(" (%g, %g)", g.bx[k], g.by[k]);
      std::printf(" post %g)", g.post);
    }
    std::printf("\n");
  }
  for (const Indicator &d : c.inds) {
    std::printf(" ind x%d = %d ->", d.z, d.complemented ? 0 : 1);
    for (const auto &t : d.terms) std::printf(" %+g x%d", t.second, t.first);
    std::printf(" %c %g\n", d.sense, d.rhs);
  }
}

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_gc_enum", "dump reduce", &o)) return 2;
  const std::vector<venum::Setting> all = settings();
  std::vector<venum::Tally> tally(all.size());
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    const Case c = make_case(seed);
    double optimum = 0;
    const bool feasible = enumerate(c, &optimum);
    for (size_t s = 0; s < all.size(); ++s) {
      if (!o.only.empty() && o.only != all[s].name) continue;
      const std::string why = solve_and_judge(c, all[s], o.dump, seed);
      venum::count(&tally[s], why, feasible, seed, all[s].name, o.verbose);
      if (!why.empty() && o.reduce) {
        const Case small = reduce(c, all[s]);
        std::printf("reduced (%s):\n", solve_and_judge(small, all[s], o.dump, seed + 1000000).c_str());
        print_case(small);
      }
    }
  }
  const int wrong = venum::print_tallies(all, tally, o.only);
  std::printf("cases %d, wrong answers %d\n", o.count, wrong);
  return wrong ? 1 : 0;
}
