// bench_qcp_status: the primal status and the point of small convex QCPs and
// SOCPs drawn from a seed, by VRNbaropt and VRNmipopt under several settings,
// each judged on what the sweep knows of its model by construction.
//
// Every case is built around a point p: 2 to 5 continuous columns and 0 to 2
// integer ones (p integral there) in boxes, 1 to 3 quadratic rows through p
// (a convex form, sum of squares of integer forms plus linear terms; a
// second-order cone sum a_k^2 u_k^2 <= t^2, t >= 0; a rotated cone
// sum a_k^2 u_k^2 <= w z, w, z >= 0; now and then written as '>=' by
// negation) and 1 to 3 linear rows through p of every sense.  Families:
//   bounded      nothing more: an optimum exists, and p is feasible;
//   unbounded    p stays feasible and the objective has no bound: a column
//                y >= 0 with an improving cost, in no quadratic row and in
//                linear rows only with signs that keep them as y grows; a cone
//                u^2 + v^2 <= t^2 with u, t unbounded and u improving (a ray);
//                a paraboloid u^2 <= z with z unbounded (no ray); or the
//                column y beside a quadratic row without quadratic terms;
//   infeasible   a disc and a linear row beyond it, two disjoint discs, or a
//                cone whose head bound is below a body member's lower bound;
//   equality     a convex form through p with sense 'E', now and then with a
//                free column of its own (one the aggregation of quadratic
//                equalities may eliminate);
//   other-sense  a quadratic row of sense 'R', 'N', '?' or 'l'.
// Right answers: bounded, an optimum whose point keeps the model (bounds,
// integrality, rows within 1e-6 and quadratic rows within 1e-5 relative) and
// whose objective is no worse than p's; unbounded, status 2 or 4 (118 or 119
// for the MIP); infeasible, status 3 or 4 (103 or 119); equality, by the
// barrier and the MIP search alike, either refused (5002 when the
// aggregation finds no column to eliminate or what it leaves is not convex,
// 6002) or answered with an optimum as for bounded; other-sense, refused
// with 6002 by both.  Any other claim is wrong: an optimum for a
// model without one, infeasible for a model with the point p, a point that
// fails the model, a refusal of a model the optimizers take.  A status that
// claims nothing (a limit, numerical trouble) counts as unsure, an error
// return other than the refusals above as failed.
//
// Per family and setting the run prints the counts of right, refused (as
// right), unsure, failed and wrong answers and every status met, a line for
// each wrong or failed answer (seed, family, setting, variant, what), and
// exits non-zero when any answer is wrong.
//
// Usage: bench_qcp_status [--count N] [--from S] [--only SETTING] [--verbose] [--dump]
// (defaults: 200 seeds from 1 per family; --dump writes each case as
// qcp-FAMILY-SEED.lp into the current folder.)
#include <map>

#include "enum_support.h"

namespace {

using venum::Model;
using venum::QuadRow;
using venum::Rng;

enum Family { kBounded, kUnbounded, kInfeasible, kEquality, kOtherSense, kFamilies };
const char *const kFamilyNames[kFamilies] = {"bounded", "unbounded", "infeasible", "equality", "other-sense"};

struct Case {
  Model m;
  std::vector<double> p;  // a point of the model (every family but infeasible)
  std::string kind;       // the variant of the family
};

constexpr double kInf = 1e20;

int add_column(Case *c, double lo, double hi, double obj, char type, double at) {
  c->m.lb.push_back(lo);
  c->m.ub.push_back(hi);
  c->m.obj.push_back(obj);
  c->m.ctype += type;
  c->p.push_back(at);
  // A new column enters the rows built so far with 0.
  for (std::vector<double> &row : c->m.rows) row.push_back(0.0);
  return c->m.cols() - 1;
}

// Negates a quadratic row into its '>=' form now and then.
void maybe_flip(QuadRow *q, Rng &r, int one_in) {
  if (r.draw(0, one_in - 1) != 0) return;
  for (double &v : q->lin_val) v = -v;
  for (double &v : q->qv) v = -v;
  q->rhs = -q->rhs;
  q->sense = 'G';
}

// A convex form over the members (venum::add_squares_of_forms) with up to two
// linear terms; its side lies `slack` beyond its activity at p.
QuadRow convex_form(Rng &r, const std::vector<int> &members, const std::vector<double> &p, int ni, double slack) {
  QuadRow q;
  venum::add_squares_of_forms(&q, r, members, 2, 2, 1.0);
  venum::add_linear_terms(&q, r, static_cast<int>(p.size()), ni);
  q.rhs = venum::quad_activity(q, p.data()) + slack;
  return q;
}

// (x_a - c_a)^2 + (x_b - c_b)^2 <= rr, expanded.
QuadRow disc(int a, int b, double ca, double cb, double rr) {
  QuadRow q;
  q.qr = {a, b};
  q.qc = {a, b};
  q.qv = {1, 1};
  q.lin_ind = {a, b};
  q.lin_val = {-2 * ca, -2 * cb};
  q.rhs = rr - ca * ca - cb * cb;
  return q;
}

// The common part: columns, quadratic rows and linear rows through p.
Case base_case(Rng &r) {
  Case c;
  Model &m = c.m;
  const int ni = r.draw(0, 2), nc = r.draw(2, 5), n = ni + nc;
  m.objsen = r.draw(0, 1) ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const double lo = r.draw(-4, 0), hi = lo + r.draw(2, 8);
    const double at = j < ni ? lo + r.draw(0, static_cast<int>(hi - lo)) : lo + r.draw(0, 10) * (hi - lo) / 10.0;
    add_column(&c, lo, hi, r.draw(-900, 900) / 100.0, j < ni ? 'I' : 'C', at);
  }
  std::vector<int> role(n, 0);  // 0 unused, 1 member of a quadratic row, 2 head
  const int k = r.draw(1, 3);
  for (int t = 0; t < k; ++t) {
    int kind = r.draw(0, 2);
    const std::vector<int> heads = venum::draw_heads(r, ni, n, &kind, role);
    const int size = r.draw(1, 3);
    const std::vector<int> members = venum::draw_members(r, n, size, role);
    if (members.empty()) {
      for (int h : heads) role[h] = 0;
      continue;
    }
    for (int j : members) role[j] = 1;
    QuadRow q;
    if (kind == 0) {
      q = convex_form(r, members, c.p, ni, r.draw(0, 3));
      // Its linear columns keep their values at p: no later cone takes them
      // for a head.
      for (int j : q.lin_ind) role[j] = std::max(role[j], 1);
      maybe_flip(&q, r, 3);
    } else {
      // A rotated cone's z sits at half its upper bound in p: within it.
      if (kind == 2) m.ub[heads[1]] = std::max(m.ub[heads[1]], 2.0);
      venum::add_cone(&m, &q, r, members, heads, &c.p);
      maybe_flip(&q, r, 4);
    }
    m.quads.push_back(q);
  }
  // Rows that keep p (a cut is as good as never drawn).
  const venum::RowShape shape{2, 4, 600, 100.0, 4, 7, 8, 3, 6, 1 << 30, 0, 0};
  const int rows = r.draw(1, 3);
  for (int i = 0; i < rows; ++i) {
    venum::add_random_row(&m, r, c.p, ni, shape);
    // A ranged row reaches up to p at least.
    const double gap = venum::row_activity(m, i, c.p.data()) - m.rhs[i];
    if (m.sense[i] == 'R' && m.rng[i] < gap) m.rng[i] = gap + r.draw(0, 2);
  }
  return c;
}

// A cost that improves as its column grows.
double improving(const Model &m, Rng &r) { return -m.objsen * static_cast<double>(r.draw(1, 9)); }

// The column y >= 0 of the unbounded family: in the linear rows only where
// growing keeps them ('L' rows with a coefficient <= 0, 'G' rows >= 0).
void add_ray_column(Case *c, Rng &r) {
  const int y = add_column(c, 0, kInf, improving(c->m, r), r.draw(0, 1) ? 'I' : 'C', 0);
  for (int i = 0; i < c->m.nrows(); ++i) {
    if (r.draw(0, 1) == 0) continue;
    if (c->m.sense[i] == 'L') c->m.rows[i][y] = -r.draw(0, 3);
    if (c->m.sense[i] == 'G') c->m.rows[i][y] = r.draw(0, 3);
  }
}

Case make_case(uint64_t seed, int family) {
  Rng r{seed * 2654435761ULL + 1000003ULL * static_cast<uint64_t>(family + 1)};
  Case c = base_case(r);
  Model &m = c.m;
  const int n = m.cols();
  switch (family) {
    case kBounded:
      c.kind = "base";
      break;
    case kUnbounded: {
      const int v = r.draw(0, 3);
      if (v == 0) {
        c.kind = "column";
        add_ray_column(&c, r);
      } else if (v == 1) {
        c.kind = "cone-ray";
        const int u = add_column(&c, r.draw(0, 1) ? -kInf : 0, kInf, improving(m, r), 'C', 0);
        const int w = add_column(&c, -1, 1, 0, 'C', 0);
        const int t = add_column(&c, 0, kInf, 0, 'C', r.draw(1, 3));
        QuadRow q;
        q.qr = {u, w, t};
        q.qc = {u, w, t};
        q.qv = {1, 1, -1};
        maybe_flip(&q, r, 3);
        m.quads.push_back(q);
      } else if (v == 2) {
        c.kind = "paraboloid";
        const int u = add_column(&c, -kInf, kInf, improving(m, r), 'C', 0);
        const int z = add_column(&c, 0, kInf, 0, 'C', r.draw(0, 2));
        QuadRow q;
        q.qr = {u};
        q.qc = {u};
        q.qv = {1};
        q.lin_ind = {z};
        q.lin_val = {-1};
        maybe_flip(&q, r, 3);
        m.quads.push_back(q);
      } else {
        c.kind = "no-terms";
        QuadRow q;
        const int j = r.draw(0, n - 1);
        q.lin_ind = {j};
        q.lin_val = {static_cast<double>(r.draw(-3, 3))};
        q.rhs = q.lin_val[0] * c.p[j] + r.draw(0, 2);
        m.quads.push_back(q);
        add_ray_column(&c, r);
      }
      break;
    }
    case kInfeasible: {
      const int v = r.draw(0, 2);
      // Two fresh continuous columns, so that the contradiction stands alone.
      const int a = add_column(&c, -10, 10, 0, 'C', 0), b = add_column(&c, -10, 10, 0, 'C', 0);
      const double ca = r.draw(-3, 3), cb = r.draw(-3, 3), rad = r.draw(1, 3);
      if (v == 0) {
        c.kind = "disc-and-row";
        QuadRow q = disc(a, b, ca, cb, rad * rad);
        maybe_flip(&q, r, 3);
        m.quads.push_back(q);
        const double ga = r.draw(1, 3) * (r.draw(0, 1) ? 1 : -1), gb = r.draw(-3, 3);
        std::vector<double> row(m.cols(), 0.0);
        row[a] = ga;
        row[b] = gb;
        m.rows.push_back(row);
        m.sense += 'G';
        m.rhs.push_back(ga * ca + gb * cb + std::sqrt(ga * ga + gb * gb) * rad + 0.5);
        m.rng.push_back(0);
      } else if (v == 1) {
        c.kind = "two-discs";
        QuadRow q1 = disc(a, b, ca, cb, rad * rad), q2 = disc(a, b, ca + 2.5 * rad, cb, rad * rad);
        maybe_flip(&q1, r, 3);
        maybe_flip(&q2, r, 3);
        m.quads.push_back(q1);
        m.quads.push_back(q2);
      } else {
        c.kind = "low-head";
        // u^2 <= t^2 with t <= 1 and u >= 2.
        m.lb[a] = 2;
        m.lb[b] = 0;
        m.ub[b] = 1;
        QuadRow q;
        q.qr = {a, b};
        q.qc = {a, b};
        q.qv = {1, -1};
        maybe_flip(&q, r, 3);
        m.quads.push_back(q);
      }
      break;
    }
    case kEquality: {
      c.kind = "equality";
      std::vector<int> members;
      const int size = r.draw(1, 3);
      for (int t = 0; t < 3 * size && static_cast<int>(members.size()) < size; ++t) {
        const int j = r.draw(0, n - 1);
        if (std::find(members.begin(), members.end(), j) == members.end()) members.push_back(j);
      }
      int ni = 0;
      while (ni < n && m.ctype[ni] == 'I') ++ni;
      QuadRow q = convex_form(r, members, c.p, ni, 0);
      q.sense = 'E';
      if (r.draw(0, 1)) {
        // A free column of its own in the row, which the MIP search's
        // aggregation can eliminate.
        c.kind = "equality-free-column";
        const int f = add_column(&c, -kInf, kInf, 0, 'C', r.draw(-2, 2));
        const double a = r.draw(1, 3) * (r.draw(0, 1) ? 1 : -1);
        q.lin_ind.push_back(f);
        q.lin_val.push_back(a);
        q.rhs += a * c.p[f];
      }
      m.quads.push_back(q);
      break;
    }
    default: {
      static const char kSenses[] = {'R', 'N', '?', 'l'};
      c.kind = std::string("sense ") + kSenses[r.draw(0, 3)];
      std::vector<int> members = {r.draw(0, n - 1)};
      QuadRow q = convex_form(r, members, c.p, 0, 1);
      q.sense = c.kind.back();
      m.quads.push_back(q);
      break;
    }
  }
  return c;
}

struct RunSetting {
  const char *name;
  bool mip;
  std::function<void(VRNENVptr)> apply;
};

const std::vector<RunSetting> &settings() {
  static const std::vector<RunSetting> all = {
      {"barrier", false, [](VRNENVptr) {}},
      {"barrier-nopre", false, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_PREIND, 0); }},
      {"barrier-4thr", false, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_THREADS, 4); }},
      {"mip", true, [](VRNENVptr) {}},
      {"mip-nopre", true, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_PREIND, 0); }},
      {"mip-4thr", true, [](VRNENVptr e) {
         VRNsetintparam(e, VRN_PARAM_THREADS, 4);
         VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
       }},
  };
  return all;
}

// The answer read back: its status, and for an optimum the point against the
// model and its objective against p's.
std::string judge_optimum(VRNENVptr env, VRNLPptr lp, const Case &c, bool mip) {
  const int n = c.m.cols();
  std::vector<double> x(n, 0.0);
  double z = 0;
  if (VRNgetobjval(env, lp, &z) || VRNgetx(env, lp, x.data(), 0, n - 1)) return "no values";
  // The barrier's point of a model with integer columns is the relaxation's:
  // integrality is asked of the MIP's alone.
  const std::string v = venum::violation(c.m, x.data(), 1e-6, 1e-5, mip);
  if (!v.empty()) return "point: " + v;
  const double zx = venum::objective(c.m, x.data()), zp = venum::objective(c.m, c.p.data());
  char buf[200];
  if (std::fabs(z - zx) > 1e-6 * (1 + std::fabs(zx))) {
    std::snprintf(buf, sizeof buf, "objective %.10g, at its point %.10g", z, zx);
    return buf;
  }
  if (c.m.objsen * (zx - zp) > 1e-5 * (1 + std::fabs(zp))) {
    std::snprintf(buf, sizeof buf, "objective %.10g worse than the point's %.10g", zx, zp);
    return buf;
  }
  return "";
}

std::string judge(VRNENVptr env, VRNLPptr lp, const Case &c, int family, bool mip, int rc) {
  const int stat = rc ? 0 : VRNgetstat(env, lp);
  // An error return claims nothing of the model: it is counted apart from the
  // wrong claims, unless it refuses a model the optimizers take.
  const bool refusal = rc == VRNERR_QCP_SENSE || rc == VRNERR_Q_NOT_POS_DEF;
  const std::string said = rc ? (refusal ? "" : "FAILED ") + std::string("returned ") + std::to_string(rc)
                              : "status " + std::to_string(stat);
  const int opt = mip ? VRNMIP_OPTIMAL : VRN_STAT_OPTIMAL;
  const int opt_tol = mip ? VRNMIP_OPTIMAL_TOL : VRN_STAT_OPTIMAL;
  const int inf = mip ? VRNMIP_INFEASIBLE : VRN_STAT_INFEASIBLE;
  const int unb = mip ? VRNMIP_UNBOUNDED : VRN_STAT_UNBOUNDED;
  const int either = mip ? VRNMIP_INForUNBD : VRN_STAT_INForUNBD;
  const bool optimum = !rc && (stat == opt || stat == opt_tol);
  switch (family) {
    case kBounded:
      if (optimum) return judge_optimum(env, lp, c, mip);
      if (rc || stat == inf || stat == unb || stat == either) return said;
      return "UNSURE " + said;
    case kUnbounded:
      if (!rc && (stat == unb || stat == either)) return "";
      if (rc || optimum || stat == inf) return said;
      return "UNSURE " + said;
    case kInfeasible:
      if (!rc && (stat == inf || stat == either)) return "";
      if (rc || optimum || stat == unb) return said;
      return "UNSURE " + said;
    case kEquality:
      if (rc == VRNERR_QCP_SENSE || rc == VRNERR_Q_NOT_POS_DEF) return "REFUSED";
      if (optimum) return judge_optimum(env, lp, c, mip);
      if (rc || stat == inf || stat == unb || stat == either) return said;
      return "UNSURE " + said;
    default:
      return rc == VRNERR_QCP_SENSE ? "REFUSED" : said;
  }
}

struct Count {
  int right = 0, refused = 0, unsure = 0, failed = 0, wrong = 0;
  std::map<std::string, int> statuses;
};

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_qcp_status", "dump", &o)) return 2;
  const std::vector<RunSetting> &all = settings();
  std::vector<std::vector<Count>> counts(kFamilies, std::vector<Count>(all.size()));
  for (int family = 0; family < kFamilies; ++family) {
    for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
      const Case c = make_case(seed, family);
      // The point the judgement leans on keeps the model it was built for.
      const bool has_point = family == kBounded || family == kUnbounded || family == kEquality;
      const std::string off = has_point ? venum::violation(c.m, c.p.data(), 1e-9, 1e-9, true) : "";
      if (!off.empty()) {
        std::printf("seed %llu %s: the point fails the model (%s)\n", static_cast<unsigned long long>(seed),
                    kFamilyNames[family], off.c_str());
        return 2;
      }
      bool dumped = false;
      for (size_t s = 0; s < all.size(); ++s) {
        const RunSetting &set = all[s];
        if (!o.only.empty() && o.only != set.name) continue;
        int rc = 0, stat = 0;
        venum::SolveSteps steps;
        steps.setup = set.apply;
        steps.load = [&](VRNENVptr env, VRNLPptr lp) { return venum::load(env, lp, c.m, set.mip); };
        // With --dump each case is written once, by the first setting run.
        if (o.dump && !dumped) {
          dumped = true;
          steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
            const std::string file =
                std::string("qcp-") + kFamilyNames[family] + "-" + std::to_string(seed) + ".lp";
            VRNwriteprob(env, lp, file.c_str(), nullptr);
          };
        }
        steps.solve = [&](VRNENVptr env, VRNLPptr lp) {
          return set.mip ? VRNmipopt(env, lp) : VRNbaropt(env, lp);
        };
        steps.judge = [&](VRNENVptr env, VRNLPptr lp) {
          stat = VRNgetstat(env, lp);
          return judge(env, lp, c, family, set.mip, 0);
        };
        std::string why = venum::solve_case("qcp", "", steps, &rc);
        // A refusal is judged on its code (solve_case reports it as returned).
        if (rc) why = judge(nullptr, nullptr, c, family, set.mip, rc);
        Count &k = counts[family][s];
        ++k.statuses[rc ? "rc " + std::to_string(rc) : std::to_string(stat)];
        const unsigned long long sd = static_cast<unsigned long long>(seed);
        const bool failed = why.rfind("FAILED", 0) == 0, unsure = why.rfind("UNSURE", 0) == 0;
        const bool wrong_answer = !why.empty() && why != "REFUSED" && !failed && !unsure;
        if (why.empty()) ++k.right;
        else if (why == "REFUSED") ++k.refused;
        else if (failed) ++k.failed;
        else if (unsure) ++k.unsure;
        else ++k.wrong;
        if (wrong_answer || failed || (unsure && o.verbose))
          std::printf("%sseed %llu %s %s (%s): %s\n", wrong_answer ? "WRONG " : "", sd, kFamilyNames[family],
                      set.name, c.kind.c_str(), why.c_str());
        std::fflush(stdout);
      }
    }
  }
  int wrong = 0;
  for (int family = 0; family < kFamilies; ++family)
    for (size_t s = 0; s < all.size(); ++s) {
      if (!o.only.empty() && o.only != all[s].name) continue;
      const Count &k = counts[family][s];
      std::printf("%-12s %-14s right %4d, refused %4d, unsure %3d, failed %3d, wrong %3d; statuses",
                  kFamilyNames[family], all[s].name, k.right, k.refused, k.unsure, k.failed, k.wrong);
      for (const auto &e : k.statuses) std::printf(" %s: %d", e.first.c_str(), e.second);
      std::printf("\n");
      wrong += k.wrong;
    }
  return wrong ? 1 : 0;
}
