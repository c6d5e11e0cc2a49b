// bench_pool_enum: the solution pool of VRNpopulate on small pure-integer
// models drawn from a seed, checked against the list of every feasible point
// found by enumerating the integer box.  A case has 3 to 6 general integer
// columns (binaries or domains of 2 to 4 values, at most 600 points), 1 to 4
// rows of integer coefficients and an integer objective (minimised or
// maximised).  Each setting populates the pool and the run checks every
// pool solution on the model as built (bounds, integrality, rows), its
// objective as the pool reports it against the one computed from its values,
// that none is better than the enumerated optimum, that no two are the same
// point, that the pool keeps its capacity and, where the setting asks for all
// solutions (intensity 4 with limits above the point count), that the pool
// holds exactly the feasible points within the pool gap.  Per setting the run
// prints the counts of cases checked, of infeasible cases, and of wrong
// answers, with a line for each wrong one, and exits non-zero when any is
// wrong.
//
// Usage: bench_pool_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case to
// pool-SEED.lp in the current folder.)
#include <map>
#include <set>

#include "enum_support.h"

namespace {

using venum::Model;
using venum::Rng;

Model make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 9001};
  Model m;
  const int n = r.draw(3, 6);
  m.objsen = r.draw(0, 1) ? 1 : -1;
  int points = 1;
  // Small objective coefficients, so that many points share a value.
  for (int j = 0; j < n; ++j) venum::add_int_column(&m, r, -2, 3, 2, 3, &points, 600);
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j) p[j] = m.lb[j] + r.draw(0, static_cast<int>(m.ub[j] - m.lb[j]));
  const int rows = r.draw(1, 4);
  // Senses L, G and E (no ranges); now and then a row that cuts the point off.
  const venum::RowShape shape{2, 5, 0, 1.0, 4, 8, 10, 4, 0, 9, 3, 3};
  for (int i = 0; i < rows; ++i) venum::add_random_row(&m, r, p, n, shape);
  return m;
}

// Every feasible point of the box with its objective.
std::vector<std::pair<std::vector<double>, double>> enumerate(const Model &m) {
  std::vector<std::pair<std::vector<double>, double>> out;
  venum::for_each_assignment(m, [&](const std::vector<std::pair<int, double>> &a) {
    std::vector<double> x(m.cols());
    for (const auto &c : a) x[c.first] = c.second;
    if (venum::violation(m, x.data(), 1e-9, 1e-9, true).empty()) out.push_back({x, venum::objective(m, x.data())});
  });
  return out;
}

struct PoolSetting {
  const char *name;
  int intensity;    // VRN_PARAM_SOLNPOOLINTENSITY
  int capacity;     // VRN_PARAM_SOLNPOOLCAPACITY (-1: default)
  int replace;      // VRN_PARAM_SOLNPOOLREPLACE (-1: default)
  double agap;      // VRN_PARAM_SOLNPOOLAGAP (-1: default)
  int limit;        // VRN_PARAM_POPULATELIM (-1: default)
  bool complete;    // the pool must hold every point within the gap
  int preind = 1;   // VRN_PARAM_PREIND
  int threads = 1;
};

std::vector<PoolSetting> settings() {
  return {
      {"all", 4, -1, -1, -1, 100000, true},
      {"all-presolve-off", 4, -1, -1, -1, 100000, true, 0},
      {"all-threads-4", 4, -1, -1, -1, 100000, true, 1, 4},
      {"gap-2", 4, -1, -1, 2.0, 100000, true},
      {"gap-0", 4, -1, -1, 0.0, 100000, true},
      {"cap-3-fifo", 4, 3, 0, -1, 100000, false},
      {"cap-3-best", 4, 3, 1, -1, 100000, false},
      {"cap-3-diverse", 4, 3, 2, -1, 100000, false},
      {"default-limit-20", 0, -1, -1, -1, 20, false},
      {"intensity-2", 2, -1, -1, -1, 50, false},
  };
}

std::string judge(VRNENVptr env, VRNLPptr lp, const Model &m, const PoolSetting &s,
                  const std::vector<std::pair<std::vector<double>, double>> &points) {
  char buf[320];
  const int n = m.cols();
  const int count = VRNgetsolnpoolnumsolns(env, lp);
  if (points.empty()) {
    if (count != 0) {
      std::snprintf(buf, sizeof buf, "%d pool solutions on an infeasible case", count);
      return buf;
    }
    return "";
  }
  double optimum = points[0].second;
  for (const auto &p : points)
    if (m.objsen * p.second < m.objsen * optimum) optimum = p.second;
  if (count <= 0) return "an empty pool on a feasible case";
  if (s.capacity > 0 && count > s.capacity) {
    std::snprintf(buf, sizeof buf, "%d pool solutions beyond the capacity %d", count, s.capacity);
    return buf;
  }
  std::set<std::vector<long>> seen;
  double best = 0;
  for (int k = 0; k < count; ++k) {
    std::vector<double> x(n);
    double z = 0;
    if (VRNgetsolnpoolx(env, lp, k, x.data(), 0, n - 1) || VRNgetsolnpoolobjval(env, lp, k, &z)) {
      std::snprintf(buf, sizeof buf, "pool solution %d not read", k);
      return buf;
    }
    const std::string v = venum::violation(m, x.data(), 1e-6, 1e-6, true);
    if (!v.empty()) {
      std::snprintf(buf, sizeof buf, "pool solution %d: %s", k, v.c_str());
      return buf;
    }
    const double zx = venum::objective(m, x.data());
    if (std::fabs(z - zx) > 1e-6 * std::max(1.0, std::fabs(zx))) {
      std::snprintf(buf, sizeof buf, "pool solution %d: objective %.10g, at its x %.10g", k, z, zx);
      return buf;
    }
    if (m.objsen * (zx - optimum) < -1e-6) {
      std::snprintf(buf, sizeof buf, "pool solution %d: objective %.10g better than the optimum %.10g", k, zx, optimum);
      return buf;
    }
    if (s.agap >= 0 && m.objsen * (zx - optimum) > s.agap + 1e-6) {
      std::snprintf(buf, sizeof buf, "pool solution %d: objective %.10g beyond the gap %g of the optimum %.10g", k, zx,
                    s.agap, optimum);
      return buf;
    }
    std::vector<long> key;
    for (double v2 : x) key.push_back(std::lround(v2));
    if (!seen.insert(key).second) {
      std::snprintf(buf, sizeof buf, "pool solution %d repeats a point", k);
      return buf;
    }
    if (k == 0 || m.objsen * zx < m.objsen * best) best = zx;
  }
  // The incumbent of the search is optimal: the pool's best is the optimum
  // (the replacement that keeps the best objectives, and every complete pool).
  if ((s.complete || s.replace == 1) && std::fabs(best - optimum) > 1e-6) {
    std::snprintf(buf, sizeof buf, "pool best %.10g, optimum %.10g", best, optimum);
    return buf;
  }
  if (s.complete) {
    int within = 0;
    for (const auto &p : points)
      if (s.agap < 0 || m.objsen * (p.second - optimum) <= s.agap + 1e-9) ++within;
    if (count != within) {
      std::snprintf(buf, sizeof buf, "%d pool solutions, %d feasible points within the gap (status %d)", count, within,
                    VRNgetstat(env, lp));
      return buf;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_pool_enum", "dump", &o)) return 2;
  const std::vector<PoolSetting> all = settings();
  std::vector<venum::Tally> tally(all.size());
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    const Model m = make_case(seed);
    const auto points = enumerate(m);
    for (size_t s = 0; s < all.size(); ++s) {
      const PoolSetting &ps = all[s];
      if (!o.only.empty() && o.only != ps.name) continue;
      const auto setup = [&](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_SOLNPOOLINTENSITY, ps.intensity);
        if (ps.capacity >= 0) VRNsetintparam(env, VRN_PARAM_SOLNPOOLCAPACITY, ps.capacity);
        if (ps.replace >= 0) VRNsetintparam(env, VRN_PARAM_SOLNPOOLREPLACE, ps.replace);
        if (ps.agap >= 0) VRNsetdblparam(env, VRN_PARAM_SOLNPOOLAGAP, ps.agap);
        if (ps.limit >= 0) VRNsetintparam(env, VRN_PARAM_POPULATELIM, ps.limit);
        VRNsetintparam(env, VRN_PARAM_PREIND, ps.preind);
        VRNsetintparam(env, VRN_PARAM_THREADS, ps.threads);
      };
      venum::SolveSteps steps{setup, [&](VRNENVptr env, VRNLPptr lp) { return venum::load(env, lp, m, true); },
                              nullptr, VRNpopulate,
                              [&](VRNENVptr env, VRNLPptr lp) { return judge(env, lp, m, ps, points); }};
      if (o.dump)
        steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
          VRNwriteprob(env, lp, ("pool-" + std::to_string(seed) + ".lp").c_str(), nullptr);
        };
      const std::string why = venum::solve_case("pool", "VRNpopulate", steps);
      venum::count(&tally[s], why, !points.empty(), seed, ps.name, o.verbose);
    }
  }
  const int wrong = venum::print_tallies(all, tally, o.only);
  std::printf("cases %d, wrong answers %d\n", o.count, wrong);
  return wrong ? 1 : 0;
}
