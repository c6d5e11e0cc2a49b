// Points of mixed-integer QCPs carried into their presolved problems: the
// presolve puts the quadratic constraints into cone form (with columns for
// the scaled terms, the linear part, the objective's epigraph and the heads of
// headless cones) and disaggregates the large cones into linear rows over
// columns for their pieces.  A known-feasible point of each model (its
// optimum, found by enumeration in the test) crushed into the presolved
// problem meets every row, bound and cone there and every piece x_s^2 <= u t
// of a disaggregated cone; a point outside a cone does not.  A MIP start at
// that optimum is the first incumbent the presolved search sees (its values,
// read in an informational callback and taken back to the model, meet the
// model); a start outside a cone is refused and the search still ends at the
// optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mip/presolve/road.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "qcp_fixtures.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// A model, its optimum by enumeration (objective and every column by name).
struct StartCase {
  std::string name;
  std::string lp;
  double zstar = 0;
  std::map<std::string, double> xstar;
  std::string head;    // a cone head whose halving leaves the cone
};

// Every point of a box of integers (lo..hi in each of n coordinates).
void each_point(int n, int lo, int hi, const std::function<void(const std::vector<int> &)> &f) {
  std::vector<int> v(n, lo);
  for (;;) {
    f(v);
    int k = 0;
    while (k < n && v[k] == hi) v[k++] = lo;
    if (k == n) return;
    ++v[k];
  }
}

// Four assets of variances s_i, at most two held (w_i <= z_i), fully
// invested; minimise the risk t >= sqrt(sum s_i w_i^2) plus fixed costs.  For
// a support S the least risk is w_i = (1/s_i) / sum_S 1/s_j, of risk
// sqrt(1 / sum_S 1/s_j).  The weighted cone of four terms is disaggregated.
StartCase portfolio() {
  const double s[4] = {4, 1, 2, 3}, c[4] = {0.05, 0.4, 0.1, 0.02};
  StartCase k{"portfolio", "", 1e75, {}, "t"};
  for (int S = 1; S < 16; ++S) {
    if (__builtin_popcount(S) > 2) continue;
    double inv = 0, cost = 0;
    for (int i = 0; i < 4; ++i)
      if (S >> i & 1) inv += 1 / s[i], cost += c[i];
    const double z = std::sqrt(1 / inv) + cost;
    if (z >= k.zstar) continue;
    k.zstar = z;
    k.xstar["t"] = std::sqrt(1 / inv);
    for (int i = 0; i < 4; ++i) {
      k.xstar["z" + std::to_string(i)] = S >> i & 1;
      k.xstar["w" + std::to_string(i)] = (S >> i & 1) ? (1 / s[i]) / inv : 0.0;
    }
  }
  k.lp = qcfix::cardinality_portfolio_text(s, c);
  return k;
}

// A risk budget without a head:  max sum r_i x_i  s.t.  sum s_i x_i^2 <= 10.5,
// sum x_i <= 5, x_i integers in 0..2.  Presolve gives the cone a head of its
// own (bounded by sqrt 10.5) and columns for the weighted terms.
StartCase risk_budget() {
  const double r[5] = {3, 2, 4, 1.5, 2.2}, s[5] = {2, 1, 3, 0.5, 1};
  StartCase k{"risk-budget", "", -1e75, {}, ""};
  each_point(5, 0, 2, [&](const std::vector<int> &x) {
    double risk = 0, ret = 0;
    int sum = 0;
    for (int i = 0; i < 5; ++i) risk += s[i] * x[i] * x[i], ret += r[i] * x[i], sum += x[i];
    if (risk > 10.5 || sum > 5 || ret <= k.zstar) return;
    k.zstar = ret;
    for (int i = 0; i < 5; ++i) k.xstar["x" + std::to_string(i)] = x[i];
  });
  std::ostringstream o;
  o << "maximize\n obj:";
  for (int i = 0; i < 5; ++i) o << " + " << r[i] << " x" << i;
  o << "\nsubject to\n cnt: x0 + x1 + x2 + x3 + x4 <= 5\n risk: [";
  for (int i = 0; i < 5; ++i) o << (i ? " + " : " ") << s[i] << " x" << i << " ^ 2";
  o << " ] <= 10.5\nbounds\n";
  for (int i = 0; i < 5; ++i) o << " 0 <= x" << i << " <= 2\n";
  o << "general\n x0 x1 x2 x3 x4\nend\n";
  k.lp = o.str();
  return k;
}

// A ball with a linear part:  max 3x + 2y + z + 2w  s.t.
// x^2 + y^2 + z^2 + w^2 + 2x + y <= 9, integers in -3..3.  Presolve writes
// the linear part as the difference of two squares over two new columns.
StartCase shifted_ball() {
  StartCase k{"shifted-ball", "", -1e75, {}, ""};
  const char *names[4] = {"x", "y", "z", "w"};
  each_point(4, -3, 3, [&](const std::vector<int> &v) {
    const double q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3] + 2.0 * v[0] + v[1];
    const double f = 3.0 * v[0] + 2.0 * v[1] + v[2] + 2.0 * v[3];
    if (q > 9 || f <= k.zstar) return;
    k.zstar = f;
    for (int i = 0; i < 4; ++i) k.xstar[names[i]] = v[i];
  });
  k.lp =
      "maximize\n obj: 3 x + 2 y + z + 2 w\nsubject to\n ball: 2 x + y + [ x ^ 2 + y ^ 2 + z ^ 2 + w ^ 2 ] <= 9\n"
      "bounds\n -3 <= x <= 3\n -3 <= y <= 3\n -3 <= z <= 3\n -3 <= w <= 3\ngeneral\n x y z w\nend\n";
  return k;
}

// A quadratic objective with a cone:  min x^2 + 2y^2 + z^2 + 3w^2 - 4x - 6y -
// 3z - 8w  s.t.  x + y + z + w >= 4, x^2 + y^2 + z^2 + w^2 <= t^2, t <= 3,
// integers in 0..3.  The objective becomes the cone of an epigraph column.
StartCase quadratic_objective() {
  StartCase k{"quadratic-objective", "", 1e75, {}, "t"};
  each_point(4, 0, 3, [&](const std::vector<int> &v) {
    const double n2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
    if (v[0] + v[1] + v[2] + v[3] < 4 || n2 > 9) return;
    const double f = v[0] * v[0] + 2.0 * v[1] * v[1] + v[2] * v[2] + 3.0 * v[3] * v[3] - 4.0 * v[0] - 6.0 * v[1] -
                     3.0 * v[2] - 8.0 * v[3];
    if (f >= k.zstar) return;
    k.zstar = f;
    k.xstar = {{"x", v[0]}, {"y", v[1]}, {"z", v[2]}, {"w", v[3]}, {"t", std::sqrt(n2)}};
  });
  k.lp =
      "minimize\n obj: - 4 x - 6 y - 3 z - 8 w + [ 2 x ^ 2 + 4 y ^ 2 + 2 z ^ 2 + 6 w ^ 2 ] / 2\n"
      "subject to\n sum: x + y + z + w >= 4\n c: [ x ^ 2 + y ^ 2 + z ^ 2 + w ^ 2 - t ^ 2 ] <= 0\n"
      "bounds\n 0 <= x <= 3\n 0 <= y <= 3\n 0 <= z <= 3\n 0 <= w <= 3\n 0 <= t <= 3\ngeneral\n x y z w\nend\n";
  return k;
}

// A cone whose head is tied to a body column:  max 1.3 z1 + 0.9 z2 + 2 o  s.t.
// t + o = 3, z1^2 + z2^2 + o^2 <= t^2, z integers in -3..3, o free.  With
// t = 3 - o the cone reads z1^2 + z2^2 <= 9 - 6 o, so o = (9 - z1^2 - z2^2) / 6
// at the optimum; the disaggregation rewrites it as squares under a linear row.
StartCase rotated_cone() {
  StartCase k{"rotated-cone", "", -1e75, {}, ""};
  each_point(2, -3, 3, [&](const std::vector<int> &v) {
    const double o = (9.0 - v[0] * v[0] - v[1] * v[1]) / 6;
    const double f = 1.3 * v[0] + 0.9 * v[1] + 2 * o;
    if (f <= k.zstar) return;
    k.zstar = f;
    k.xstar = {{"z1", v[0]}, {"z2", v[1]}, {"o", o}, {"t", 3 - o}};
  });
  k.lp =
      "maximize\n obj: 1.3 z1 + 0.9 z2 + 2 o\nsubject to\n tie: t + o = 3\n"
      " c: [ z1 ^ 2 + z2 ^ 2 + o ^ 2 - t ^ 2 ] <= 0\nbounds\n -3 <= z1 <= 3\n -3 <= z2 <= 3\n o free\n"
      "general\n z1 z2\nend\n";
  return k;
}

// A norm with a floor:  min t + 0.3 x + 0.2 y + 0.1 z  s.t.  x + y + z >= 2,
// x^2 + y^2 + z^2 + 1 <= t^2, integers in 0..2.  The cone's constant alone
// has it disaggregated, with a column u0 for the constant (piece 1 <= u0 t).
StartCase floored_norm() {
  StartCase k{"floored-norm", "", 1e75, {}, "t"};
  each_point(3, 0, 2, [&](const std::vector<int> &v) {
    if (v[0] + v[1] + v[2] < 2) return;
    const double t = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + 1.0);
    const double f = t + 0.3 * v[0] + 0.2 * v[1] + 0.1 * v[2];
    if (f >= k.zstar) return;
    k.zstar = f;
    k.xstar = {{"x", v[0]}, {"y", v[1]}, {"z", v[2]}, {"t", t}};
  });
  k.lp =
      "minimize\n obj: t + 0.3 x + 0.2 y + 0.1 z\nsubject to\n sum: x + y + z >= 2\n"
      " c: [ x ^ 2 + y ^ 2 + z ^ 2 - t ^ 2 ] <= -1\n"
      "bounds\n 0 <= x <= 2\n 0 <= y <= 2\n 0 <= z <= 2\n 0 <= t <= 10\ngeneral\n x y z\nend\n";
  return k;
}

std::vector<StartCase> cases() {
  return {portfolio(), risk_budget(), shifted_ball(), quadratic_objective(), rotated_cone(), floored_norm()};
}

struct Model {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Environment *E = nullptr;
  vrnlp *L = nullptr;
  explicit Model(const StartCase &k) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, 0);
    lp = VRNcreateprob(env, &st, "start");
    EXPECT_EQ(VRNEreadcopyprob(env, lp, "m.lp", k.lp.data(), static_cast<VRNLONG>(k.lp.size()), nullptr), 0);
    E = reinterpret_cast<Environment *>(env);
    L = reinterpret_cast<vrnlp *>(lp);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // The point of the model that values names, every column named.
  std::vector<double> point(const std::map<std::string, double> &values) const {
    std::vector<double> x(VRNgetnumcols(env, lp), 0.0);
    for (const auto &[name, v] : values) {
      int j = -1;
      EXPECT_EQ(VRNgetcolindex(env, lp, name.c_str(), &j), 0) << name;
      if (j >= 0) x[j] = v;
    }
    return x;
  }
};

// How far x leaves the presolved problem P: the worst violation of a bound, a
// row (by its sense and range) and a quadratic constraint, and of the piece
// x_s^2 <= u t (x_s^2 <= v for a rotated cone) of every added column of a
// disaggregation.  what names the worst.
double violation(Environment *E, vrnlp *P, const std::vector<double> &x, std::string *what) {
  const int n = lp_get_numcols(E, P), m = lp_get_numrows(E, P);
  double worst = 0;
  auto note = [&](double v, const std::string &w) {
    if (v > worst) worst = v, *what = w;
  };
  std::vector<double> lb(n), ub(n);
  lp_get_lb(E, P, lb.data(), 0, n - 1);
  lp_get_ub(E, P, ub.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) {
    note(lb[j] - x[j], "lower bound " + std::to_string(j));
    note(x[j] - ub[j], "upper bound " + std::to_string(j));
  }
  std::vector<int> ind(n + 1);
  std::vector<double> val(n + 1);
  for (int i = 0; i < m; ++i) {
    int64_t nz = 0, beg = 0, surplus = 0;
    EXPECT_EQ(lp_get_rows(E, P, &nz, &beg, ind.data(), val.data(), n + 1, &surplus, i, i), 0);
    double a = 0, rhs = 0, rng = 0;
    char sense = 0;
    for (int64_t e = 0; e < nz; ++e) a += val[e] * x[ind[e]];
    lp_get_rhs(E, P, &rhs, i, i);
    lp_get_sense(E, P, &sense, i, i);
    if (sense == 'R') lp_get_rngval(E, P, &rng, i, i);
    const double lo = sense == 'L' ? -1e300 : sense == 'R' ? std::min(rhs, rhs + rng) : rhs;
    const double hi = sense == 'G' ? 1e300 : sense == 'R' ? std::max(rhs, rhs + rng) : rhs;
    note((lo - a) / (1 + std::fabs(lo)), "row " + std::to_string(i));
    note((a - hi) / (1 + std::fabs(hi)), "row " + std::to_string(i));
  }
  const QconstrSet *set = P->qconstrs;
  for (int q = 0; set && q < set->count; ++q) {
    const Qconstr *c = set->items[q];
    double a = 0;
    for (int t = 0; t < c->linnz; ++t) a += c->linval[t] * x[c->linind[t]];
    for (int64_t t = 0; t < c->qnz; ++t) a += c->qval[t] * x[c->qrow[t]] * x[c->qcol[t]];
    note((c->sense == 'G' ? c->rhs - a : a - c->rhs) / (1 + std::fabs(c->rhs)), "cone " + std::to_string(q));
  }
  if (qc_has_disagg(P)) {
    const ConeDisaggregation *d = P->qconstrs->disagg;
    const ProblemData *pd = P->data;
    for (int k = 0; k < d->added_cols; ++k) {
      const int u = d->cols_before + k;
      for (int64_t e = pd->matbeg[u]; e < pd->matbeg[u] + pd->matcnt[u]; ++e)
        for (int q = 0; q < d->cone_count; ++q) {
          if (d->kind[q] == 2 || d->cone_row[q] != pd->matind[e]) continue;
          // The constant's column u0 (no source) has the piece 1 <= u0 t.
          const double f = d->source_map[k] < 0 ? 1.0 : x[d->source_map[k]];
          const double t = d->kind[q] == 1 ? x[d->cone_head[q]] : 1.0;
          note((f * f - x[u] * t) / (1 + f * f), "piece of column " + std::to_string(u));
        }
    }
  }
  return worst;
}

TEST(MiqcpStarts, CrushedOptimumMeetsEveryPresolvedRowConeAndPiece) {
  for (const StartCase &k : cases()) {
    SCOPED_TRACE(k.name);
    Model md(k);
    ASSERT_EQ(pre_mip_presolve(md.E, md.L, 0, nullptr), 0);
    vrnlp *P = md.L->presolve ? md.L->presolve->reduced : nullptr;
    ASSERT_NE(P, nullptr);
    ASSERT_TRUE(lp_is_qcp(P));
    // The disaggregation pieces (and, but for the rotated cone, columns of the
    // cone form), whose values the crush must make.
    ASSERT_TRUE(qc_has_disagg(P));
    const std::vector<double> x = md.point(k.xstar);
    std::vector<double> px(lp_get_numcols(md.E, P), -7.0);
    ASSERT_EQ(post_crush_x(md.E, md.L, x.data(), px.data()), 0);
    std::string what;
    EXPECT_LE(violation(md.E, P, px, &what), 1e-9) << what;
    // Back to the model: the same point.
    std::vector<double> back(x.size(), -7.0);
    ASSERT_EQ(post_uncrush_x(md.E, md.L, back.data(), px.data(), static_cast<int>(back.size())), 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(back[j], x[j], 1e-9) << "column " << j;
    // A point outside the model's cone is outside the presolved problem.
    if (!k.head.empty()) {
      std::map<std::string, double> out = k.xstar;
      out[k.head] *= 0.5;
      const std::vector<double> y = md.point(out);
      ASSERT_EQ(post_crush_x(md.E, md.L, y.data(), px.data()), 0);
      EXPECT_GT(violation(md.E, P, px, &what), 1e-6);
    }
  }
}

// The cone form of a continuous QCP moves columns onto their bounds: its
// points are not carried over (1031), while the same model with integers is.
TEST(MiqcpStarts, OnlyTheMixedIntegerConeFormCarriesPoints) {
  StartCase k = shifted_ball();
  for (const bool integer : {false, true}) {
    SCOPED_TRACE(integer ? "integer" : "continuous");
    StartCase m = k;
    if (!integer) m.lp.replace(m.lp.find("general"), std::string("general\n x y z w\n").size(), "");
    Model md(m);
    ASSERT_EQ(integer ? pre_mip_presolve(md.E, md.L, 0, nullptr) : VRNpresolve(md.env, md.lp, VRN_ALG_BARRIER), 0);
    vrnlp *P = md.L->presolve ? md.L->presolve->reduced : nullptr;
    ASSERT_NE(P, nullptr);
    const std::vector<double> x = md.point(k.xstar);
    std::vector<double> px(lp_get_numcols(md.E, P), 0.0);
    EXPECT_EQ(VRNcrushx(md.env, md.lp, x.data(), px.data()), integer ? 0 : VRNERR_NOT_FOR_QCP);
  }
}

// The presolved search's view of its incumbent at its first informational
// callback: whether one exists with values, its objective, and its values
// taken back to the model.
struct FirstView {
  VRNLPptr lp = nullptr;
  int calls = 0, feasible = -1, values = -1;
  double best = 0;
  std::vector<double> x;
};

int first_view(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *v = static_cast<FirstView *>(handle);
  if (v->calls++ > 0) return 0;
  vrnlp *L = reinterpret_cast<vrnlp *>(v->lp);
  const vrnlp *P = L->presolve ? L->presolve->reduced : nullptr;
  if (!P) return 0;
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_FEAS, &v->feasible);
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_INTEGER, &v->best);
  std::vector<double> px(P->data->ncols);
  v->values = VRNgetcallbackincumbent(env, cbdata, wherefrom, px.data(), 0, P->data->ncols - 1);
  if (v->values == 0) {
    v->x.assign(L->data->ncols, 0.0);
    // (The public uncrush is refused inside an informational callback.)
    Environment *E = reinterpret_cast<Environment *>(const_cast<vrnenv *>(env));
    if (post_uncrush_x(E, L, v->x.data(), px.data(), L->data->ncols)) v->x.clear();
  }
  return 0;
}

struct StartRun {
  int rc = -1, stat = 0;
  double z = 0, bound = 0;
  std::string why;  // what the check of the final incumbent found
  FirstView view;
};

// The model solved with one start (effort CheckFeas), node limit `nodes`, no
// heuristics, the presolved search watched by an informational callback.
StartRun run_with_start(const StartCase &k, const std::map<std::string, double> &start, long long nodes) {
  StartRun r;
  Model md(k);
  VRNsetlongparam(md.env, VRN_PARAM_NODELIM, nodes);
  VRNsetlongparam(md.env, VRN_PARAM_HEURFREQ, -1);
  const std::vector<double> x = md.point(start);
  const int n = static_cast<int>(x.size());
  std::vector<int> ind(n);
  for (int j = 0; j < n; ++j) ind[j] = j;
  int beg = 0, effort = VRN_MIPSTART_CHECKFEAS;
  EXPECT_EQ(VRNaddmipstarts(md.env, md.lp, 1, n, &beg, ind.data(), x.data(), &effort, nullptr), 0);
  r.view.lp = md.lp;
  VRNsetinfocallbackfunc(md.env, first_view, &r.view);
  r.rc = VRNmipopt(md.env, md.lp);
  if (r.rc) return r;
  r.stat = VRNgetstat(md.env, md.lp);
  VRNgetobjval(md.env, md.lp, &r.z);
  VRNgetbestobjval(md.env, md.lp, &r.bound);
  std::vector<double> y(n);
  if (VRNgetx(md.env, md.lp, y.data(), 0, n - 1)) {
    r.why = "no x";
    return r;
  }
  // Rows, bounds, integrality and each quadratic constraint of the model.
  qpfix::QpCase c;
  std::vector<qcfix::QcRow> qcs;
  if (qpfix::from_problem(md.env, md.lp, &c) || qcfix::read_qconstrs(md.env, md.lp, &qcs)) {
    r.why = "model not read";
    return r;
  }
  auto check = [&](const std::vector<double> &p) {
    std::ostringstream o;
    std::vector<char> ctype(n);
    VRNgetctype(md.env, md.lp, ctype.data(), 0, n - 1);
    std::vector<double> act(c.m, 0.0);
    for (int j = 0; j < n; ++j) {
      if (p[j] < c.lb[j] - 1e-6 || p[j] > c.ub[j] + 1e-6) o << "column " << j << " out of bounds; ";
      if (ctype[j] != 'C' && std::fabs(p[j] - std::round(p[j])) > 1e-6) o << "column " << j << " fractional; ";
      for (const auto &e : c.a[j]) act[e.first] += e.second * p[j];
    }
    for (int i = 0; i < c.m; ++i) {
      const auto [lo, hi] = qpfix::row_ends(c, i);
      if (act[i] < lo - 1e-6 * (1 + std::fabs(lo)) || act[i] > hi + 1e-6 * (1 + std::fabs(hi))) o << "row " << i << "; ";
    }
    for (size_t q = 0; q < qcs.size(); ++q) {
      const double a = qcs[q].activity(p), b = qcs[q].rhs;
      if (qcs[q].sense == 'L' ? a > b + 1e-6 : a < b - 1e-6) o << "quadratic constraint " << q << "; ";
    }
    return o.str();
  };
  r.why = check(y);
  if (!r.view.x.empty()) {
    const std::string w = check(r.view.x);
    if (!w.empty()) r.why += "first incumbent: " + w;
  }
  return r;
}

TEST(MiqcpStarts, AStartAtTheOptimumIsThePresolvedSearchsFirstIncumbent) {
  for (const StartCase &k : cases()) {
    SCOPED_TRACE(k.name);
    const StartRun r = run_with_start(k, k.xstar, 1);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.why, "");
    ASSERT_GT(r.view.calls, 0);
    // The presolved search holds the start's values from its first callback on.
    EXPECT_EQ(r.view.feasible, 1);
    EXPECT_EQ(r.view.values, 0);
    EXPECT_NEAR(r.view.best, k.zstar, 1e-6 * (1 + std::fabs(k.zstar)));
    EXPECT_FALSE(r.view.x.empty());
    EXPECT_NEAR(r.z, k.zstar, 1e-6 * (1 + std::fabs(k.zstar)));
    // No bound past the optimum.
    const int sense = k.lp.rfind("maximize", 0) == 0 ? -1 : 1;
    EXPECT_LE(sense * (r.bound - k.zstar), 1e-6 * (1 + std::fabs(k.zstar))) << r.bound;
  }
}

TEST(MiqcpStarts, AStartOutsideAConeIsRefused) {
  for (const StartCase &k : cases()) {
    if (k.head.empty()) continue;
    SCOPED_TRACE(k.name);
    std::map<std::string, double> out = k.xstar;
    out[k.head] *= 0.5;
    const StartRun r = run_with_start(k, out, 9223372036800000000LL);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
    EXPECT_EQ(r.why, "");
    // Within the default relative gap.
    const double tol = 1e-4 * (1 + std::fabs(k.zstar));
    EXPECT_NEAR(r.z, k.zstar, tol);
    const int sense = k.lp.rfind("maximize", 0) == 0 ? -1 : 1;
    EXPECT_LE(sense * (r.bound - k.zstar), tol) << r.bound;
  }
}

// A heuristic callback that hands over, once and asking for the check, the
// portfolio's optimum with its risk t halved: cheaper than the optimum and
// outside the cone, in the space the callback sees (the model, or the
// presolved problem, where the point is crushed and its disaggregation
// pieces are set to 0 so that only the cone is left violated).
struct BadHeuristic {
  VRNLPptr lp = nullptr;
  std::vector<double> bad;  // in the model's columns
  int calls = 0, set = 0;
};

int bad_heuristic(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double *objval, double *x,
                  int *checkfeas, int *useraction) {
  auto *h = static_cast<BadHeuristic *>(handle);
  *useraction = VRN_CALLBACK_DEFAULT;
  if (h->calls++ > 0) return 0;
  vrnlp *L = reinterpret_cast<vrnlp *>(h->lp);
  const vrnlp *P = L->presolve ? L->presolve->reduced : nullptr;
  int reduced = 1;
  VRNgetintparam(env, VRN_PARAM_MIPCBREDLP, &reduced);
  if (reduced && P) {
    Environment *E = reinterpret_cast<Environment *>(const_cast<vrnenv *>(env));
    if (post_crush_x(E, L, h->bad.data(), x)) return 0;
    // The pieces at 0: the disaggregated rows hold, only the cone does not.
    if (qc_has_disagg(P))
      for (int j = 0; j < qc_disagg_num_added_columns(P); ++j) x[P->qconstrs->disagg->cols_before + j] = 0;
  } else {
    std::copy(h->bad.begin(), h->bad.end(), x);
  }
  *objval = 0;
  *checkfeas = 1;
  *useraction = VRN_CALLBACK_SET;
  h->set = 1;
  return 0;
}

TEST(MiqcpStarts, AHeuristicSolutionOutsideAConeIsRefused) {
  const StartCase k = portfolio();
  for (const int reduced : {0, 1}) {
    SCOPED_TRACE(reduced ? "presolved space" : "model space");
    Model md(k);
    VRNsetintparam(md.env, VRN_PARAM_MIPCBREDLP, reduced);
    std::map<std::string, double> out = k.xstar;
    out[k.head] *= 0.5;
    BadHeuristic h;
    h.lp = md.lp;
    h.bad = md.point(out);
    VRNsetheuristiccallbackfunc(md.env, bad_heuristic, &h);
    ASSERT_EQ(VRNmipopt(md.env, md.lp), 0);
    EXPECT_EQ(h.set, 1);
    const int stat = VRNgetstat(md.env, md.lp);
    EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
    double z = 0, bound = 0;
    VRNgetobjval(md.env, md.lp, &z);
    VRNgetbestobjval(md.env, md.lp, &bound);
    const double tol = 1e-4 * (1 + std::fabs(k.zstar));
    EXPECT_NEAR(z, k.zstar, tol);
    EXPECT_LE(bound, k.zstar + tol);
  }
}

}  // namespace
