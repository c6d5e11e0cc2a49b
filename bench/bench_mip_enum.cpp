// bench_mip_enum: small pure-integer MIPs drawn from a seed, each solved by
// VRNmipopt under several settings and checked against its optimum found by
// enumerating every integer point of its box.  A case has 4 to 8 general
// integer columns with bounds in [-3, 4] (some binaries), 2 to 6 rows of
// integer coefficients in [-6, 6] with senses L, G, E and R (a range of 0 to
// 6), and an objective of integer coefficients (every third case has
// fractional ones), minimised or maximised.  Per setting the run prints the
// counts of cases found optimal, found infeasible and wrong, with a line for
// each wrong one (the seed, the setting and what is wrong: the status against
// the enumeration, an objective off the optimum by more than 1e-6 relative,
// a best bound past the optimum, an incumbent that fails a bound, a row or
// integrality on the model as built), and exits non-zero when any is wrong.
//
// Usage: bench_mip_enum [--count N] [--from S] [--only SETTING] [--verbose] [--large] [--mixed] [--dump]
//                       [--semi]
// (defaults: 2000 cases from seed 1, every setting; --large draws 8 to 14
// columns, all but three of them binaries, and 4 to 10 rows; --mixed adds one
// or two continuous columns in [0, 5] with coefficients of two decimals, their
// best values for each integer point found from the vertices of the LP over
// them; --semi makes some integer columns semi-integer and, with --mixed,
// some continuous ones semi-continuous; --dump prints each case and the
// answer found, and writes the case to enum-SEED.sav and enum-SEED.lp in the
// current folder.)
#include "enum_support.h"

namespace {

// A case: linear rows only, no quadratic part.
using Case = venum::Model;
using venum::Rng;
using venum::Setting;

// The size range of the cases (--large: 8 to 14 columns, 4 to 10 rows, most
// of them binaries).
bool g_large = false;
// --mixed: one or two continuous columns in [0, 5] beside the integer ones,
// with coefficients of two decimals in the rows and the objective.
bool g_mixed = false;
// --dump: the case and the answer of every solve printed.
bool g_dump = false;
// --semi: some integer columns semi-integer (0 or in [l, u], l of 1 or 2) and,
// with --mixed, some continuous ones semi-continuous (0 or in [l, 5]).
bool g_semi = false;

bool is_semi(char t) { return t == 'N' || t == 'S'; }
bool is_continuous(char t) { return t == 'C' || t == 'S'; }

Case make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 12345};
  Case c;
  const int n = g_large ? r.draw(8, 14) : r.draw(4, 8), m = g_large ? r.draw(4, 10) : r.draw(2, 6);
  c.objsen = r.draw(0, 1) ? 1 : -1;
  const bool fractional = seed % 3 == 0;
  for (int j = 0; j < n; ++j) {
    double lo = r.draw(-3, 1), hi = lo + r.draw(1, 4);
    if (r.draw(0, 2) == 0 || (g_large && j >= 3)) lo = 0, hi = 1;
    char t = (lo == 0 && hi == 1) ? 'B' : 'I';
    if (g_semi && r.draw(0, 2) == 0) {
      lo = r.draw(1, 2);
      hi = lo + r.draw(1, 3);
      t = 'N';
    }
    c.lb.push_back(lo);
    c.ub.push_back(hi);
    c.ctype += t;
    double o = r.draw(-9, 9);
    if (fractional) o += r.draw(0, 99) / 100.0;
    c.obj.push_back(o);
  }
  const int nc = g_mixed ? r.draw(1, 2) : 0;
  for (int j = 0; j < nc; ++j) {
    const bool semi = g_semi && r.draw(0, 1) == 0;
    c.lb.push_back(semi ? r.draw(1, 2) : 0);
    c.ub.push_back(5);
    c.ctype += semi ? 'S' : 'C';
    c.obj.push_back(r.draw(-900, 900) / 100.0);
  }
  // The rows go through a point of the box, so most cases are feasible.
  std::vector<double> p(n + nc);
  for (int j = 0; j < n; ++j) p[j] = c.lb[j] + r.draw(0, static_cast<int>(c.ub[j] - c.lb[j]));
  for (int j = n; j < n + nc; ++j)
    p[j] = g_semi ? c.lb[j] + r.draw(0, 10) * (c.ub[j] - c.lb[j]) / 10.0 : r.draw(0, 50) / 10.0;
  for (int j = 0; j < n + nc && g_semi; ++j)
    if (is_semi(c.ctype[j]) && r.draw(0, 2) == 0) p[j] = 0;
  // Coefficients of two decimals on the continuous columns; now and then a row that cuts the point off.
  const venum::RowShape shape{3, 6, 600, 100.0, 4, 7, 9, 3, 6, 7, 2, 2};
  for (int i = 0; i < m; ++i) venum::add_random_row(&c, r, p, n, shape);
  return c;
}

bool row_holds(const Case &c, int i, double a, double tol) {
  return venum::side_holds(c.sense[i], a, c.rhs[i], c.rng[i], tol);
}

// The best value of the continuous columns (at most two, boxed) for the
// integer part fixed in x: the LP over them is solved by trying every vertex,
// the meeting point of one or two of its constraint lines (rows and bounds)
// that keeps every constraint within 1e-9.  False when none does.
bool best_continuous_in(const Case &c, std::vector<double> &x, int ni, const double *cl, const double *cu,
                        double *value) {
  const int n = static_cast<int>(c.obj.size()), nc = n - ni;
  // Each constraint as g . y <= h or g . y == h over the continuous columns y.
  struct Line {
    double g[2];
    double h;
  };
  std::vector<Line> lines;  // every side as a line, for the vertices
  for (int k = 0; k < nc; ++k) {
    Line lo{{0, 0}, cl[k]}, hi{{0, 0}, cu[k]};
    lo.g[k] = hi.g[k] = 1;
    lines.push_back(lo);
    lines.push_back(hi);
  }
  std::vector<double> fixed(c.rows.size(), 0.0);
  for (size_t i = 0; i < c.rows.size(); ++i) {
    for (int j = 0; j < ni; ++j) fixed[i] += c.rows[i][j] * x[j];
    Line l{{0, 0}, 0};
    for (int k = 0; k < nc; ++k) l.g[k] = c.rows[i][ni + k];
    const double lo = c.sense[i] == 'L' ? -1e30 : c.rhs[i];
    const double hi = c.sense[i] == 'G' ? 1e30 : c.sense[i] == 'R' ? c.rhs[i] + c.rng[i] : c.rhs[i];
    if (lo > -1e30) lines.push_back({{l.g[0], l.g[1]}, lo - fixed[i]});
    if (hi < 1e30 && hi != lo) lines.push_back({{l.g[0], l.g[1]}, hi - fixed[i]});
  }
  auto feasible = [&](const double *y) {
    for (int k = 0; k < nc; ++k)
      if (y[k] < cl[k] - 1e-9 || y[k] > cu[k] + 1e-9) return false;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      double a = fixed[i];
      for (int k = 0; k < nc; ++k) a += c.rows[i][ni + k] * y[k];
      if (!row_holds(c, static_cast<int>(i), a, 1e-9)) return false;
    }
    return true;
  };
  bool found = false;
  auto consider = [&](const double *y) {
    if (!feasible(y)) return;
    double z = 0;
    for (int k = 0; k < nc; ++k) z += c.obj[ni + k] * y[k];
    if (!found || c.objsen * z < c.objsen * *value) {
      *value = z;
      for (int k = 0; k < nc; ++k) x[ni + k] = y[k];
    }
    found = true;
  };
  const size_t L = lines.size();
  if (nc == 1) {
    for (size_t a = 0; a < L; ++a)
      if (std::fabs(lines[a].g[0]) > 1e-12) {
        const double y[2] = {lines[a].h / lines[a].g[0], 0};
        consider(y);
      }
  } else {
    for (size_t a = 0; a < L; ++a)
      for (size_t b = a + 1; b < L; ++b) {
        const Line &p = lines[a], &q = lines[b];
        const double det = p.g[0] * q.g[1] - p.g[1] * q.g[0];
        if (std::fabs(det) < 1e-12) continue;
        const double y[2] = {(p.h * q.g[1] - p.g[1] * q.h) / det, (p.g[0] * q.h - p.h * q.g[0]) / det};
        consider(y);
      }
  }
  return found;
}

// The same over the pieces of the semi-continuous columns: each at 0 or in
// its range.
bool best_continuous(const Case &c, std::vector<double> &x, int ni, double *value) {
  const int nc = static_cast<int>(c.obj.size()) - ni;
  bool found = false;
  std::vector<double> keep(x);
  for (int mask = 0; mask < (1 << nc); ++mask) {
    double cl[2], cu[2];
    bool skip = false;
    for (int k = 0; k < nc; ++k) {
      const bool zero = (mask >> k) & 1;
      if (zero && !is_semi(c.ctype[ni + k])) skip = true;
      cl[k] = zero ? 0 : c.lb[ni + k];
      cu[k] = zero ? 0 : c.ub[ni + k];
    }
    if (skip) continue;
    double v = 0;
    std::vector<double> y(x);
    if (!best_continuous_in(c, y, ni, cl, cu, &v)) continue;
    if (!found || c.objsen * v < c.objsen * *value) {
      *value = v;
      keep = y;
    }
    found = true;
  }
  x = keep;
  return found;
}

// The optimum over every integer point of the box (the continuous columns at
// their best for each); false when none is feasible.
bool enumerate(const Case &c, double *best) {
  const int n = static_cast<int>(c.obj.size());
  int ni = 0;
  while (ni < n && !is_continuous(c.ctype[ni])) ++ni;
  std::vector<double> x(n, 0.0);
  bool found = false;
  std::function<void(int)> rec = [&](int j) {
    if (j == ni) {
      double zc = 0;
      if (ni < n) {
        if (!best_continuous(c, x, ni, &zc)) return;
      } else {
        for (size_t i = 0; i < c.rows.size(); ++i) {
          double a = 0;
          for (int k = 0; k < n; ++k) a += c.rows[i][k] * x[k];
          if (!row_holds(c, static_cast<int>(i), a, 1e-9)) return;
        }
      }
      double z = zc;
      for (int k = 0; k < ni; ++k) z += c.obj[k] * x[k];
      if (!found || c.objsen * z < c.objsen * *best) *best = z;
      found = true;
      return;
    }
    if (c.ctype[j] == 'N') {
      x[j] = 0;
      rec(j + 1);
    }
    for (double v = c.lb[j]; v <= c.ub[j]; v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
  return found;
}

std::vector<Setting> settings() {
  return venum::mip_settings({"default", "presolve-off", "plain", "heur-every-node", "emphasis-1", "emphasis-3",
                              "numerical", "threads-4-det", "threads-4-opp"});
}

// "" when the answer of the solved lp agrees with the enumeration, else why not.
std::string judge(VRNENVptr env, VRNLPptr lp, const Case &c, bool feasible, double optimum) {
  const int stat = VRNgetstat(env, lp);
  char buf[256];
  if (!feasible) {
    if (stat == VRNMIP_INFEASIBLE) return "";
    double z = 0;
    VRNgetobjval(env, lp, &z);
    std::snprintf(buf, sizeof buf, "status %d on an infeasible case (objective %.10g)", stat, z);
    return buf;
  }
  if (stat != VRNMIP_OPTIMAL && stat != VRNMIP_OPTIMAL_TOL) {
    std::snprintf(buf, sizeof buf, "status %d, optimum %.10g", stat, optimum);
    return buf;
  }
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> x(n);
  double z = 0, bound = 0;
  VRNgetobjval(env, lp, &z);
  VRNgetbestobjval(env, lp, &bound);
  if (VRNgetx(env, lp, x.data(), 0, n - 1)) return "no values";
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  if (g_dump) {
    std::printf("objsen %d, objective %.12g, bound %.12g, optimum %.12g\n", c.objsen, z, bound, optimum);
    for (int j = 0; j < n; ++j)
      std::printf("  x%d %c [%g, %g] obj %g: %.12g\n", j, c.ctype[j], c.lb[j], c.ub[j], c.obj[j], x[j]);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      double a = 0;
      std::printf("  row %zu:", i);
      for (int j = 0; j < n; ++j) {
        a += c.rows[i][j] * x[j];
        if (c.rows[i][j] != 0) std::printf(" %+g x%d", c.rows[i][j], j);
      }
      std::printf(" %c %g (range %g); activity %.12g\n", c.sense[i], c.rhs[i], c.rng[i], a);
    }
  }
  double zx = 0;
  for (int j = 0; j < n; ++j) {
    const bool at_zero = is_semi(c.ctype[j]) && std::fabs(x[j]) <= 1e-6;
    if (!at_zero && (x[j] < c.lb[j] - 1e-6 || x[j] > c.ub[j] + 1e-6)) {
      std::snprintf(buf, sizeof buf, "column %d at %.10g outside [%g, %g]", j, x[j], c.lb[j], c.ub[j]);
      return buf;
    }
    if (!is_continuous(c.ctype[j]) && std::fabs(x[j] - std::round(x[j])) > 1e-5) {
      std::snprintf(buf, sizeof buf, "column %d at %.10g not integral", j, x[j]);
      return buf;
    }
    zx += c.obj[j] * x[j];
  }
  for (size_t i = 0; i < c.rows.size(); ++i) {
    double a = 0, size = std::fabs(c.rhs[i]);
    for (int j = 0; j < n; ++j) {
      a += c.rows[i][j] * x[j];
      size = std::max(size, std::fabs(c.rows[i][j] * x[j]));
    }
    if (!row_holds(c, static_cast<int>(i), a, 1e-6 * std::max(1.0, size))) {
      std::snprintf(buf, sizeof buf, "row %zu (%c) activity %.10g, side %g", i, c.sense[i], a, c.rhs[i]);
      return buf;
    }
  }
  if (std::fabs(z - optimum) > tol || std::fabs(zx - optimum) > tol) {
    std::snprintf(buf, sizeof buf, "objective %.10g (at x %.10g), optimum %.10g", z, zx, optimum);
    return buf;
  }
  if (c.objsen * (bound - optimum) > tol) {
    std::snprintf(buf, sizeof buf, "best bound %.10g past the optimum %.10g", bound, optimum);
    return buf;
  }
  return "";
}

}  // namespace

int main(int argc, char **argv) {
  int count = 2000;
  uint64_t from = 1;
  std::string only;
  bool verbose = false;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--count") && a + 1 < argc) count = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--from") && a + 1 < argc) from = std::strtoull(argv[++a], nullptr, 10);
    else if (!std::strcmp(argv[a], "--only") && a + 1 < argc) only = argv[++a];
    else if (!std::strcmp(argv[a], "--verbose")) verbose = true;
    else if (!std::strcmp(argv[a], "--large")) g_large = true;
    else if (!std::strcmp(argv[a], "--mixed")) g_mixed = true;
    else if (!std::strcmp(argv[a], "--dump")) g_dump = true;
    else if (!std::strcmp(argv[a], "--semi")) g_semi = true;
    else {
      std::fprintf(stderr, "usage: bench_mip_enum [--count N] [--from S] [--only SETTING] [--verbose] [--large] [--mixed] [--dump] [--semi]\n");
      return 2;
    }
  }
  const std::vector<Setting> all = settings();
  int wrong_total = 0;
  for (const Setting &s : all) {
    if (!only.empty() && only != s.name) continue;
    int optimal = 0, infeasible = 0, wrong = 0;
    for (uint64_t seed = from; seed < from + static_cast<uint64_t>(count); ++seed) {
      const Case c = make_case(seed);
      double optimum = 0;
      const bool feasible = enumerate(c, &optimum);
      venum::SolveSteps steps{s.apply, [&](VRNENVptr env, VRNLPptr lp) { return venum::load(env, lp, c, true); },
                              nullptr, VRNmipopt,
                              [&](VRNENVptr env, VRNLPptr lp) { return judge(env, lp, c, feasible, optimum); }};
      if (g_dump)
        steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
          VRNwriteprob(env, lp, ("enum-" + std::to_string(seed) + ".sav").c_str(), nullptr);
          VRNwriteprob(env, lp, ("enum-" + std::to_string(seed) + ".lp").c_str(), nullptr);
        };
      const std::string why = venum::solve_case("enum", "VRNmipopt", steps);
      if (why.empty()) {
        feasible ? ++optimal : ++infeasible;
        if (verbose) std::printf("seed %llu %s: ok\n", static_cast<unsigned long long>(seed), s.name);
      } else {
        ++wrong;
        std::printf("WRONG seed %llu %s: %s\n", static_cast<unsigned long long>(seed), s.name, why.c_str());
        std::fflush(stdout);
      }
    }
    std::printf("%-16s optimal %d, infeasible %d, wrong %d\n", s.name, optimal, infeasible, wrong);
    std::fflush(stdout);
    wrong_total += wrong;
  }
  return wrong_total ? 1 : 0;
}
