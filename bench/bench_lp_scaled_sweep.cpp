// bench_lp_scaled_sweep: solves badly scaled random 6x8 LPs with the primal
// and the dual simplex, presolve on and off, scaling -1, 0 and 1 (12 solves
// per LP), and checks every answer on the LP's own data, independently of the
// solver.  With --barrier the two methods are the barrier without crossover
// (VRNbaropt) and with it (VRNlpopt with the barrier method); --baralg N sets
// the barrier algorithm of those runs (VRN_PARAM_BARALG).
//
// Usage: bench_lp_scaled_sweep [--seeds FIRST-LAST] [--jobs N] [--itlim N] [--verbose] [--dump SEED]
//                              [--show SETTING] [--barrier] [--baralg N]
//
// The default seeds are 1000-3999 (36,000 solves).  Each seed makes one LP
// with x >= 0, entries of the matrix, of the costs and of the sides spread
// over twelve orders of magnitude (1e-6 to 1e6 for the generated numbers),
// of one of two classes:
//  - bounded: built from a chosen primal-dual pair (x*, y*) that meets the
//    optimality conditions exactly before rounding, so the LP is feasible and
//    bounded with the known optimum c'x*;
//  - unbounded: a feasible point x0 and a ray z >= 0 on one or two columns
//    (entries 1) with c'z < 0 and Az within the row senses exactly (an
//    equality row's entries on the ray cancel exactly), so the LP is
//    unbounded by construction.
// The check of an answer:
//  - status 1 on an unbounded LP is wrong whatever the residuals; on a
//    bounded LP x must keep its bounds and the rows, d = c - A'pi and pi must
//    have the signs of an optimum, a reduced cost or dual beyond the
//    tolerance must sit at its bound or active row, and the objective must be
//    c'x; each within 1e-6 plus 1e-9 times the size of the terms summed (the
//    row's |a_ij x_j| and |b_i|, the column's |c_j| and |a_ij pi_i|); an
//    answer without a basis (the barrier's interior point) need not sit at
//    its bounds and active rows but must close the duality gap, c'x against
//    b'pi to 1e-6 relative;
//  - status 2 on a bounded LP is wrong; on an unbounded one the ray of
//    VRNgetray must improve the objective by more than the rounding of c'z
//    (1e-12 of its terms), with and without its entries below 0, and keep
//    every row and bound (1e-9 of the terms);
//  - status 3 is wrong (every LP is feasible), so is status 4 on a bounded LP;
//  - the other statuses (5 optimal with unscaled infeasibilities, 4 on an
//    unbounded LP, limits) say the answer is unreliable: counted, not wrong.
// Printed: the count of each status per setting and class, then every wrong
// answer with its reason (--verbose lists the unreliable ones too).  --dump
// prints the LP of one seed as a dense test LP and solves nothing; --show K
// solves the first seed under the K-th setting (0-11, in the order printed)
// with the simplex log and prints its answer.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "virnolib.h"

namespace {

constexpr int kRows = 6, kCols = 8;
constexpr double kInf = 1e20;
constexpr double kTolP = 1e-6, kTolD = 1e-6, kRel = 1e-9, kGap = 1e-6;

// A small deterministic generator (splitmix64), the same on every platform.
struct Random {
  uint64_t s;
  explicit Random(uint64_t seed) : s(seed) {
    // The seed itself is mixed first, so near seeds start far apart.
    s = next() ^ 0x5851F42D4C957F2Dull;
  }
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  bool chance(double p) { return unit() < p; }
  int below(int n) { return static_cast<int>(unit() * n); }
  // A magnitude from 1e-6 to 1e6, uniform in its exponent.
  double magnitude() { return std::pow(10.0, -6.0 + 12.0 * unit()); }
  double signed_magnitude() { return chance(0.5) ? magnitude() : -magnitude(); }
};

struct Lp {
  int seed = 0;
  bool unbounded = false;
  double a[kRows][kCols] = {};
  double c[kCols] = {}, b[kRows] = {};
  char sense[kRows] = {};
  double known = 0;  // the optimum of a bounded LP
  double xs[kCols] = {}, ys[kRows] = {};  // its chosen primal-dual pair
};

// Every row and column with at least one entry.
void fill_pattern(Random &r, Lp &lp) {
  for (int i = 0; i < kRows; ++i)
    for (int j = 0; j < kCols; ++j) lp.a[i][j] = r.chance(0.4) ? r.signed_magnitude() : 0.0;
  for (int i = 0; i < kRows; ++i) {
    bool any = false;
    for (int j = 0; j < kCols; ++j) any |= lp.a[i][j] != 0;
    if (!any) lp.a[i][r.below(kCols)] = r.signed_magnitude();
  }
  for (int j = 0; j < kCols; ++j) {
    bool any = false;
    for (int i = 0; i < kRows; ++i) any |= lp.a[i][j] != 0;
    if (!any) lp.a[r.below(kRows)][j] = r.signed_magnitude();
  }
}

char random_sense(Random &r) {
  const int k = r.below(3);
  return k == 0 ? 'L' : k == 1 ? 'G' : 'E';
}

// The sign of c - a_j'y, the products split exactly (fma) and summed with
// compensation: exact for the sign unless the sum is below 1e-30 of its terms.
int reduced_cost_sign(const Lp &lp, int j, double c, const double *y) {
  std::vector<double> t{c};
  for (int i = 0; i < kRows; ++i) {
    const double p = lp.a[i][j] * y[i];
    t.push_back(-p);
    t.push_back(-std::fma(lp.a[i][j], y[i], -p));
  }
  std::sort(t.begin(), t.end(), [](double u, double v) { return std::fabs(u) < std::fabs(v); });
  double sum = 0, comp = 0;
  for (double v : t) {
    const double u = sum + v;
    comp += std::fabs(sum) >= std::fabs(v) ? (sum - u) + v : (v - u) + sum;
    sum = u;
  }
  const double r = sum + comp;
  return r > 0 ? 1 : r < 0 ? -1 : 0;
}

// A bounded LP from x* >= 0 and y* with the signs of an optimum: the rows
// active at x* take their side from A x*, the others keep a slack and a zero
// dual; d* >= 0 vanishes where x* > 0, and c = A'y* + d*.  No more positive
// x* than active rows.
void make_bounded(Random &r, Lp &lp) {
  fill_pattern(r, lp);
  bool active[kRows];
  int nactive = 0;
  for (int i = 0; i < kRows; ++i) {
    lp.sense[i] = random_sense(r);
    active[i] = lp.sense[i] == 'E' || r.chance(0.6);
    nactive += active[i];
  }
  if (nactive == 0) {
    active[0] = true;
    nactive = 1;
  }
  double x[kCols] = {}, y[kRows] = {}, d[kCols] = {};
  int positive = 0;
  for (int j = 0; j < kCols; ++j) {
    if (positive < nactive && r.chance(0.5)) {
      x[j] = std::pow(10.0, -3.0 + 6.0 * r.unit());
      ++positive;
    } else {
      d[j] = r.chance(0.1) ? 0.0 : r.magnitude();
    }
  }
  for (int i = 0; i < kRows; ++i) {
    if (!active[i]) continue;
    const double v = r.magnitude();
    y[i] = lp.sense[i] == 'L' ? -v : lp.sense[i] == 'G' ? v : (r.chance(0.5) ? v : -v);
  }
  for (int j = 0; j < kCols; ++j) {
    double s = d[j];
    for (int i = 0; i < kRows; ++i) s += lp.a[i][j] * y[i];
    // The rounded cost is raised until c_j - a_j'y* >= 0 holds exactly, so
    // y* stays dual feasible and the LP bounded whatever the rounding.
    while (reduced_cost_sign(lp, j, s, y) < 0) s = std::nextafter(s, kInf);
    lp.c[j] = s;
  }
  lp.known = 0;
  for (int j = 0; j < kCols; ++j) {
    lp.known += lp.c[j] * x[j];
    lp.xs[j] = x[j];
  }
  for (int i = 0; i < kRows; ++i) lp.ys[i] = y[i];
  for (int i = 0; i < kRows; ++i) {
    double ax = 0;
    for (int j = 0; j < kCols; ++j) ax += lp.a[i][j] * x[j];
    if (active[i]) {
      lp.b[i] = ax;
    } else {
      const double s = r.magnitude();
      lp.b[i] = lp.sense[i] == 'L' ? ax + s : ax - s;
    }
  }
}

// An unbounded LP: a ray on one or two columns (entries 1) whose entries in
// each row keep the row's sense exactly, a negative cost along the ray, and a
// feasible point x0 >= 0.
void make_unbounded(Random &r, Lp &lp) {
  fill_pattern(r, lp);
  const int j0 = r.below(kCols);
  int j1 = -1;
  if (r.chance(0.5)) {
    j1 = r.below(kCols - 1);
    if (j1 >= j0) ++j1;
  }
  for (int i = 0; i < kRows; ++i) {
    lp.sense[i] = random_sense(r);
    double &p = lp.a[i][j0];
    if (j1 < 0) {
      if (lp.sense[i] == 'E') p = 0;
      else if (lp.sense[i] == 'L') p = -std::fabs(p);
      else p = std::fabs(p);
      continue;
    }
    double &q = lp.a[i][j1];
    if (lp.sense[i] == 'E') {
      if (p != 0 || q != 0) {
        if (p == 0) p = r.signed_magnitude();
        q = -p;
      }
    } else {
      // The larger entry takes the row's sign, so p + q keeps the sense.
      double &big = std::fabs(p) >= std::fabs(q) ? p : q;
      big = lp.sense[i] == 'L' ? -std::fabs(big) : std::fabs(big);
    }
  }
  // Every column and row keeps an entry after the changes above.
  for (int j = 0; j < kCols; ++j) {
    bool any = false;
    for (int i = 0; i < kRows; ++i) any |= lp.a[i][j] != 0;
    if (any) continue;
    for (int i = 0; i < kRows && !any; ++i)
      if (lp.sense[i] != 'E' && (j == j0 || j == j1)) {
        lp.a[i][j] = lp.sense[i] == 'L' ? -r.magnitude() : r.magnitude();
        if (j1 >= 0) {
          const int o = j == j0 ? j1 : j0;
          double &big = std::fabs(lp.a[i][j]) >= std::fabs(lp.a[i][o]) ? lp.a[i][j] : lp.a[i][o];
          big = lp.sense[i] == 'L' ? -std::fabs(big) : std::fabs(big);
        }
        any = true;
      }
    if (!any && j != j0 && j != j1) lp.a[r.below(kRows)][j] = r.signed_magnitude();
  }
  for (int j = 0; j < kCols; ++j) lp.c[j] = r.signed_magnitude();
  double cz = lp.c[j0] + (j1 >= 0 ? lp.c[j1] : 0.0);
  if (cz >= 0) lp.c[j0] = -(std::fabs(j1 >= 0 ? lp.c[j1] : 0.0) + r.magnitude());
  double x[kCols] = {};
  for (int j = 0; j < kCols; ++j) x[j] = r.chance(0.5) ? std::pow(10.0, -3.0 + 6.0 * r.unit()) : 0.0;
  for (int i = 0; i < kRows; ++i) {
    double ax = 0;
    for (int j = 0; j < kCols; ++j) ax += lp.a[i][j] * x[j];
    if (lp.sense[i] == 'E' || r.chance(0.4)) {
      lp.b[i] = ax;
    } else {
      const double s = r.magnitude();
      lp.b[i] = lp.sense[i] == 'L' ? ax + s : ax - s;
    }
  }
}

Lp make_lp(int seed) {
  Random r(static_cast<uint64_t>(seed));
  Lp lp;
  lp.seed = seed;
  lp.unbounded = r.chance(0.5);
  if (lp.unbounded)
    make_unbounded(r, lp);
  else
    make_bounded(r, lp);
  return lp;
}

// --barrier: the barrier takes the place of the simplex (crossover off for
// the primal's settings, on for the dual's); --baralg N its algorithm.
bool g_barrier = false;
int g_baralg = -1;

// The settings of the 12 solves.
struct Setting {
  bool dual;  // the dual simplex, or with --barrier the barrier with crossover
  int presolve, scaling;
};
std::vector<Setting> settings() {
  std::vector<Setting> s;
  for (bool dual : {false, true})
    for (int pre : {1, 0})
      for (int sc : {-1, 0, 1}) s.push_back({dual, pre, sc});
  return s;
}
std::string setting_name(const Setting &s) {
  const char *method = g_barrier ? (s.dual ? "bar+cross" : "bar      ") : (s.dual ? "dual  " : "primal");
  return std::string(method) + " pre " + std::to_string(s.presolve) + " sca " +
         (s.scaling < 0 ? "" : " ") + std::to_string(s.scaling);
}

struct Outcome {
  int status = 0;     // the solution status, or minus the optimizer's error code
  std::string fault;  // empty when the answer is right or says it is unreliable
  int iterations = 0;
};

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...) {
  char buf[320];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// The fault of an optimum (x, pi, dj, objval) on a bounded LP, or "".  A
// vertex (an answer with a basis) must meet complementarity element by
// element: a reduced cost or dual beyond the tolerance at its bound or active
// row.  An interior answer (no basis) never does: it must instead close the
// duality gap, |c'x - b'pi| within 1e-6 of max(1, |c'x|, |b'pi|).
std::string optimum_fault(const Lp &lp, const double *x, const double *pi, double objval, bool vertex) {
  double act[kRows], mag[kRows];
  for (int i = 0; i < kRows; ++i) {
    act[i] = 0;
    mag[i] = std::fabs(lp.b[i]);
    for (int j = 0; j < kCols; ++j) {
      act[i] += lp.a[i][j] * x[j];
      mag[i] += std::fabs(lp.a[i][j] * x[j]);
    }
  }
  for (int j = 0; j < kCols; ++j)
    if (x[j] < -kTolP) return format("x%d = %.3g below its bound 0", j, x[j]);
  bool at_side[kRows];
  for (int i = 0; i < kRows; ++i) {
    const double tol = kTolP + kRel * mag[i], r = act[i] - lp.b[i];
    if ((lp.sense[i] == 'L' && r > tol) || (lp.sense[i] == 'G' && r < -tol) || (lp.sense[i] == 'E' && std::fabs(r) > tol))
      return format("row %d (%c) off its side by %.3g (terms %.3g)", i, lp.sense[i], r, mag[i]);
    at_side[i] = std::fabs(r) <= tol;
  }
  for (int i = 0; i < kRows; ++i) {
    if ((lp.sense[i] == 'L' && pi[i] > kTolD) || (lp.sense[i] == 'G' && pi[i] < -kTolD))
      return format("row %d (%c) has a dual %.3g of the wrong sign", i, lp.sense[i], pi[i]);
    if (vertex && std::fabs(pi[i]) > kTolD && !at_side[i])
      return format("row %d has a dual %.3g off its side (activity %.6g, side %.6g)", i, pi[i], act[i], lp.b[i]);
  }
  for (int j = 0; j < kCols; ++j) {
    double d = lp.c[j], m = std::fabs(lp.c[j]);
    for (int i = 0; i < kRows; ++i) {
      d -= lp.a[i][j] * pi[i];
      m += std::fabs(lp.a[i][j] * pi[i]);
    }
    const double tol = kTolD + kRel * m;
    if (d < -tol) return format("x%d has a reduced cost %.3g < 0 (terms %.3g)", j, d, m);
    if (vertex && d > tol && x[j] > kTolP + kRel * std::fabs(x[j]))
      return format("x%d = %.3g off its bound with a reduced cost %.3g (terms %.3g)", j, x[j], d, m);
  }
  double z = 0, zm = 1;
  for (int j = 0; j < kCols; ++j) {
    z += lp.c[j] * x[j];
    zm += std::fabs(lp.c[j] * x[j]);
  }
  if (std::fabs(objval - z) > kTolP * zm) return format("objective %.10g but c'x %.10g", objval, z);
  if (!vertex) {
    double w = 0;
    for (int i = 0; i < kRows; ++i) w += lp.b[i] * pi[i];
    const double size = std::max({1.0, std::fabs(z), std::fabs(w)});
    if (std::fabs(z - w) > kGap * size) return format("duality gap: c'x %.10g but b'pi %.10g", z, w);
  }
  return "";
}

// The fault of a ray z on an unbounded LP, or "".
std::string ray_fault(const Lp &lp, const double *z) {
  double size = 0, cz = 0, cm = 0;
  for (int j = 0; j < kCols; ++j) {
    size = std::max(size, std::fabs(z[j]));
    cz += lp.c[j] * z[j];
    cm += std::fabs(lp.c[j] * z[j]);
  }
  if (!(size > 0)) return "the ray is zero";
  for (int j = 0; j < kCols; ++j)
    if (z[j] < -kRel * size) return format("ray entry %d = %.3g leaves the bound (size %.3g)", j, z[j], size);
  if (!(cz < -1e-12 * cm)) return format("the ray does not improve the objective: c'z = %.3g (terms %.3g)", cz, cm);
  // Nor without its entries below the bound 0 (within the tolerance above):
  // a tiny entry of a column with a huge cost can fake the improvement.
  double czp = 0, cmp = 0;
  for (int j = 0; j < kCols; ++j)
    if (z[j] > 0) {
      czp += lp.c[j] * z[j];
      cmp += std::fabs(lp.c[j] * z[j]);
    }
  if (!(czp < -1e-12 * cmp))
    return format("the ray does not improve the objective without its negative entries: c'z = %.3g (terms %.3g)", czp,
                  cmp);
  for (int i = 0; i < kRows; ++i) {
    double az = 0, m = 0;
    for (int j = 0; j < kCols; ++j) {
      az += lp.a[i][j] * z[j];
      m += std::fabs(lp.a[i][j] * z[j]);
    }
    const double tol = kRel * (m + size);
    if ((lp.sense[i] == 'L' && az > tol) || (lp.sense[i] == 'G' && az < -tol) || (lp.sense[i] == 'E' && std::fabs(az) > tol))
      return format("the ray leaves row %d (%c): a'z = %.3g (terms %.3g, size %.3g)", i, lp.sense[i], az, m, size);
  }
  return "";
}

// The LP as the initializer of a dense test LP (name, sense, costs, bounds,
// rows, senses, sides), with its class.
void dump(const Lp &lp) {
  std::printf("// seed %d, %s", lp.seed, lp.unbounded ? "unbounded" : "bounded");
  if (!lp.unbounded) std::printf(", optimum %.17g", lp.known);
  std::printf("\n{\"seed%d\", 1,\n {", lp.seed);
  for (int j = 0; j < kCols; ++j) std::printf("%s%.17g", j ? ", " : "", lp.c[j]);
  std::printf("},\n zero, inf,\n {");
  for (int i = 0; i < kRows; ++i) {
    std::printf("%s{", i ? ",\n  " : "");
    for (int j = 0; j < kCols; ++j) std::printf("%s%.17g", j ? ", " : "", lp.a[i][j]);
    std::printf("}");
  }
  std::printf("},\n \"%.*s\",\n {", kRows, lp.sense);
  for (int i = 0; i < kRows; ++i) std::printf("%s%.17g", i ? ", " : "", lp.b[i]);
  std::printf("}},\n");
  if (lp.unbounded) return;
  std::printf("// x*");
  for (int j = 0; j < kCols; ++j) std::printf(" %.17g", lp.xs[j]);
  std::printf("\n// y*");
  for (int i = 0; i < kRows; ++i) std::printf(" %.17g", lp.ys[i]);
  std::printf("\n");
}

Outcome solve(const Lp &lp, const Setting &s, long long itlim, bool show = false) {
  Outcome o;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) {
    o.status = -st;
    o.fault = "no environment";
    return o;
  }
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, show ? 2 : 0);
  if (show) VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_PREIND, s.presolve);
  VRNsetintparam(env, VRN_PARAM_SCAIND, s.scaling);
  VRNsetlongparam(env, VRN_PARAM_ITLIM, itlim);
  if (g_barrier) {
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, show ? 1 : 0);
    if (g_baralg >= 0) VRNsetintparam(env, VRN_PARAM_BARALG, g_baralg);
    VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_BARRIER);
  }
  VRNLPptr p = VRNcreateprob(env, &st, "sweep");
  std::vector<int> beg(kCols), cnt(kCols), ind;
  std::vector<double> val, lb(kCols, 0.0), ub(kCols, kInf);
  for (int j = 0; j < kCols; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < kRows; ++i)
      if (lp.a[i][j] != 0) {
        ind.push_back(i);
        val.push_back(lp.a[i][j]);
      }
    cnt[j] = static_cast<int>(ind.size()) - beg[j];
  }
  st = VRNcopylp(env, p, kCols, kRows, VRN_MIN, lp.c, lp.b, lp.sense, beg.data(), cnt.data(), ind.data(), val.data(),
                 lb.data(), ub.data(), nullptr);
  if (st == 0) {
    if (g_barrier) st = s.dual ? VRNlpopt(env, p) : VRNbaropt(env, p);
    else st = s.dual ? VRNdualopt(env, p) : VRNprimopt(env, p);
  }
  if (st != 0) {
    o.status = -st;
    o.fault = format("the optimizer failed with error %d", st);
  } else {
    o.status = VRNgetstat(env, p);
    o.iterations = g_barrier ? VRNgetbaritcnt(env, p) : VRNgetitcnt(env, p);
    if (show) {
      double x[kCols] = {}, pi[kRows] = {}, slack[kRows] = {}, dj[kCols] = {}, z = 0, ray[kCols] = {};
      int stat = 0;
      VRNsolution(env, p, &stat, &z, x, pi, slack, dj);
      const int rs = VRNgetray(env, p, ray);
      int cstat[kCols] = {}, rstat[kRows] = {};
      const bool base = VRNgetbase(env, p, cstat, rstat) == 0;
      std::printf("status %d, method %d, objective %.17g\n", o.status, VRNgetmethod(env, p), z);
      for (int j = 0; j < kCols; ++j)
        std::printf("  x%d %.17g dj %.17g basis %d%s%.17g\n", j, x[j], dj[j], base ? cstat[j] : -1,
                    rs ? "" : " ray ", rs ? 0.0 : ray[j]);
      for (int i = 0; i < kRows; ++i)
        std::printf("  row %d pi %.17g slack %.17g basis %d\n", i, pi[i], slack[i], base ? rstat[i] : -1);
    }
    switch (o.status) {
      case VRN_STAT_OPTIMAL: {
        if (lp.unbounded) {
          o.fault = "optimal on an unbounded LP";
          break;
        }
        double x[kCols], pi[kRows], slack[kRows], dj[kCols], z = 0;
        int stat = 0;
        if (VRNsolution(env, p, &stat, &z, x, pi, slack, dj) != 0) {
          o.fault = "optimal without a solution";
          break;
        }
        int method = 0, type = 0;
        const bool vertex = VRNsolninfo(env, p, &method, &type, nullptr, nullptr) == 0 && type == 1;
        o.fault = optimum_fault(lp, x, pi, z, vertex);
        break;
      }
      case VRN_STAT_UNBOUNDED: {
        double z[kCols] = {};
        const int rs = VRNgetray(env, p, z);
        o.fault = rs ? format("unbounded without a ray (VRNgetray error %d)", rs) : ray_fault(lp, z);
        if (!lp.unbounded) o.fault = "unbounded on a bounded LP (" + (o.fault.empty() ? "its ray holds" : o.fault) + ")";
        break;
      }
      case VRN_STAT_INFEASIBLE: o.fault = "infeasible on a feasible LP"; break;
      case VRN_STAT_INForUNBD:
        if (!lp.unbounded) o.fault = "infeasible or unbounded on a bounded LP";
        break;
      case 0: o.fault = "no status"; break;
      default: break;
    }
  }
  VRNfreeprob(env, &p);
  VRNcloseVIRNO(&env);
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  int first = 1000, last = 3999, jobs = 4;
  long long itlim = 10000;
  bool verbose = false;
  int dump_seed = -1, show = -1;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--seeds" && k + 1 < argc) {
      if (std::sscanf(argv[++k], "%d-%d", &first, &last) == 1) last = first;
    } else if (a == "--jobs" && k + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++k]));
    } else if (a == "--itlim" && k + 1 < argc) {
      itlim = std::atoll(argv[++k]);
    } else if (a == "--dump" && k + 1 < argc) {
      dump_seed = std::atoi(argv[++k]);
    } else if (a == "--show" && k + 1 < argc) {
      show = std::atoi(argv[++k]);
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--barrier") {
      g_barrier = true;
    } else if (a == "--baralg" && k + 1 < argc) {
      g_baralg = std::atoi(argv[++k]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seeds FIRST-LAST] [--jobs N] [--itlim N] [--verbose] [--dump SEED] [--show SETTING] "
                   "[--barrier] [--baralg N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (dump_seed >= 0) {
    dump(make_lp(dump_seed));
    return 0;
  }
  const std::vector<Setting> set = settings();
  if (show >= 0) {
    // One seed (--seeds FIRST) under one setting, with the log and the answer.
    const Outcome o = solve(make_lp(first), set[static_cast<size_t>(show % 12)], itlim, true);
    std::printf("%s: status %d%s%s\n", setting_name(set[static_cast<size_t>(show % 12)]).c_str(), o.status,
                o.fault.empty() ? "" : ": ", o.fault.c_str());
    return 0;
  }
  const int nseeds = last - first + 1, ns = static_cast<int>(set.size());
  if (nseeds <= 0) return 2;
  std::vector<Outcome> out(static_cast<size_t>(nseeds) * ns);
  std::vector<char> kind(static_cast<size_t>(nseeds));
  std::atomic<int> next{0};
  auto work = [&]() {
    for (int k; (k = next.fetch_add(1)) < nseeds;) {
      const Lp lp = make_lp(first + k);
      kind[k] = lp.unbounded ? 'U' : 'B';
      for (int q = 0; q < ns; ++q) out[static_cast<size_t>(k) * ns + q] = solve(lp, set[q], itlim);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < jobs; ++t) pool.emplace_back(work);
  for (auto &t : pool) t.join();

  // The count of each status per setting and class.
  int bounded = 0;
  for (char c : kind) bounded += c == 'B';
  std::printf("LP sweep: seeds %d-%d, %d bounded and %d unbounded LPs, %d solves\n", first, last, bounded,
              nseeds - bounded, nseeds * ns);
  int wrong = 0;
  std::map<int, int> total;
  for (int q = 0; q < ns; ++q) {
    for (char c : {'B', 'U'}) {
      std::map<int, int> count;
      int bad = 0;
      for (int k = 0; k < nseeds; ++k) {
        if (kind[k] != c) continue;
        const Outcome &o = out[static_cast<size_t>(k) * ns + q];
        ++count[o.status];
        ++total[o.status];
        bad += !o.fault.empty();
      }
      std::printf("%s %s:", setting_name(set[q]).c_str(), c == 'B' ? "bounded  " : "unbounded");
      for (const auto &[stat, n] : count) std::printf("  status %d: %d", stat, n);
      std::printf("  wrong: %d\n", bad);
      wrong += bad;
    }
  }
  std::printf("all:");
  for (const auto &[stat, n] : total) std::printf("  status %d: %d", stat, n);
  std::printf("\n");
  std::printf("wrong answers: %d\n", wrong);
  for (int k = 0; k < nseeds; ++k)
    for (int q = 0; q < ns; ++q) {
      const Outcome &o = out[static_cast<size_t>(k) * ns + q];
      if (o.fault.empty() && !(verbose && o.status != 1 && o.status != 2)) continue;
      std::printf("  seed %d (%s) %s: status %d, %d iterations%s%s\n", first + k,
                  kind[k] == 'B' ? "bounded" : "unbounded", setting_name(set[q]).c_str(), o.status, o.iterations,
                  o.fault.empty() ? "" : ": ", o.fault.c_str());
    }
  return 0;
}
