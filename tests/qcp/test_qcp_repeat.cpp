// Repeatability of the cone barrier at 1, 2 and 4 threads: two solves of the
// same model through VRNbaropt at one thread count give the same barrier
// iterations, the same deterministic ticks, the same log (the seconds of its
// timing lines blanked) and the same solution, bit for bit.  The models are
// shared fixtures, a model of many portfolios coupled by two dense rows and a
// linear objective over a dense ellipsoid, large enough that the products and
// the factor run on every thread.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qcp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// K copies of the fixtures' portfolio (optimum w = (4, 3, 2)/9, value 16/9
// each), the copies coupled by the rows  Σ_b w1_b <= K  and  Σ_b w3_b <= K,
// slack at the optimum (each w1 is 4/9, each w3 2/9), so the optimum is the
// copies' own: K · 16/9.
std::string portfolios(int K) {
  std::ostringstream s;
  s << "maximize\n obj:";
  for (int b = 0; b < K; ++b) s << " + w1_" << b << " + 2 w2_" << b << " + 3 w3_" << b << "\n";
  s << "subject to\n";
  for (int b = 0; b < K; ++b) {
    s << " budget" << b << ": w1_" << b << " + w2_" << b << " + w3_" << b << " = 1\n";
    s << " risk" << b << ": [ 81 w1_" << b << " ^ 2 + 162 w2_" << b << " ^ 2 + 324 w3_" << b << " ^ 2 ] <= 50\n";
  }
  for (const char *w : {"w1_", "w3_"}) {
    s << " couple_" << w << ":";
    for (int b = 0; b < K; ++b) s << " + " << w << b << "\n";
    s << " <= " << K << "\n";
  }
  s << "end\n";
  return s.str();
}

// A linear objective over a dense ellipsoid:  min cᵀx  s.t.  xᵀDx <= 1, x free,
// D = FᵀF with F upper triangular (2 on the diagonal, seeded entries in
// [−0.1, 0.1] above it), and n/4 dense rows a_kᵀx <= b_k that are slack at
// the optimum.  x* = −D⁻¹c / √(cᵀD⁻¹c) and z* = −√(cᵀD⁻¹c), D⁻¹c by the two
// triangular solves with F.  The dense rows and the dense factor of D make
// the normal matrix dense, so that its factor runs on every thread.
struct DenseEllipsoid {
  std::string text;
  double zstar = 0;
};

DenseEllipsoid dense_ellipsoid(int n) {
  std::mt19937 gen(20270103);
  std::uniform_real_distribution<double> u(-0.1, 0.1), cu(-1, 1);
  std::vector<std::vector<double>> F(n, std::vector<double>(n, 0.0));
  std::vector<double> c(n);
  for (int i = 0; i < n; ++i) {
    F[i][i] = 2.0;
    for (int j = i + 1; j < n; ++j) F[i][j] = u(gen);
    c[i] = cu(gen);
  }
  // Fᵀv = c (Fᵀ lower triangular), then F y = v: y = D⁻¹c.
  std::vector<double> v(n), y(n);
  for (int i = 0; i < n; ++i) {
    double t = c[i];
    for (int k = 0; k < i; ++k) t -= F[k][i] * v[k];
    v[i] = t / F[i][i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double t = v[i];
    for (int k = i + 1; k < n; ++k) t -= F[i][k] * y[k];
    y[i] = t / F[i][i];
  }
  double cy = 0;
  for (int i = 0; i < n; ++i) cy += c[i] * y[i];
  std::ostringstream s;
  s.precision(17);
  s << "minimize\n obj:";
  for (int i = 0; i < n; ++i) s << " + " << c[i] << " x" << i << "\n";
  s << "subject to\n ell: [";
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      double d = 0;   // (FᵀF)_ij
      for (int k = 0; k <= i; ++k) d += F[k][i] * F[k][j];
      s << " + " << (i == j ? d : 2 * d) << " x" << i;
      if (i == j) s << " ^ 2\n";
      else s << " * x" << j << "\n";
    }
  s << " ] <= 1\n";
  // Dense rows slack at the optimum (b_k above Σ_j |a_kj x*_j|), so that the
  // columns stay in rows of their own beside the cone.
  std::vector<double> xs(n);
  for (int j = 0; j < n; ++j) xs[j] = -y[j] / std::sqrt(cy);
  for (int k = 0; k < n / 4; ++k) {
    double b = 1.0;
    s << " dense" << k << ":";
    for (int j = 0; j < n; ++j) {
      const double a = cu(gen);
      b += std::fabs(a * xs[j]);
      s << " + " << a << " x" << j << "\n";
    }
    s << " <= " << b << "\n";
  }
  s << "bounds\n";
  for (int i = 0; i < n; ++i) s << " x" << i << " free\n";
  s << "end\n";
  return {s.str(), -std::sqrt(cy)};
}

struct Solve {
  int rc = -1, stat = -1;
  long long iterations = -1;
  double ticks = -1, obj = 0;
  std::vector<double> x;
  std::string log;
};

Solve solve(const std::string &text, int threads) {
  Solve r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return r;
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 1);
  vtest::TextCapture cap;
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  VRNgetchannels(env, &res, &warn, &err, &log);
  VRNaddfuncdest(env, res, &cap, &vtest::TextCapture::put);
  VRNaddfuncdest(env, warn, &cap, &vtest::TextCapture::put);
  VRNLPptr lp = VRNcreateprob(env, &st, "repeat");
  if (lp && VRNEreadcopyprob(env, lp, "repeat.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr) == 0) {
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    r.rc = VRNbaropt(env, lp);
    VRNgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.stat = VRNgetstat(env, lp);
    r.iterations = VRNgetbaritcnt(env, lp);
    VRNgetobjval(env, lp, &r.obj);
    const int n = VRNgetnumcols(env, lp);
    r.x.assign(static_cast<size_t>(n > 0 ? n : 0), 0.0);
    if (n > 0) VRNgetx(env, lp, r.x.data(), 0, n - 1);
  }
  VRNdelfuncdest(env, res, &cap, &vtest::TextCapture::put);
  VRNdelfuncdest(env, warn, &cap, &vtest::TextCapture::put);
  r.log = vtest::without_times(cap.text);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

struct Model {
  std::string name, text;
  double zstar;
};

std::vector<Model> models() {
  std::vector<Model> out;
  for (const qcfix::QcpModel &m :
       {qcfix::portfolio(), qcfix::shared_member(), qcfix::rotated_cone(), qcfix::g_cone(), qcfix::paraboloid()})
    if (m.ranges.empty()) out.push_back({m.name, m.lp, m.zstar});
  out.push_back({"portfolios-400", portfolios(400), 400 * 16.0 / 9});
  const DenseEllipsoid e = dense_ellipsoid(160);
  out.push_back({"dense-ellipsoid-160", e.text, e.zstar});
  return out;
}

TEST(QcpRepeat, RunsRepeatTheirIterationsTicksLogAndSolutionAtEachThreadCount) {
  for (const Model &m : models()) {
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(m.name + " at " + std::to_string(threads) + " threads");
      const Solve a = solve(m.text, threads), b = solve(m.text, threads);
      ASSERT_EQ(a.rc, 0);
      ASSERT_EQ(b.rc, 0);
      EXPECT_EQ(a.stat, VRN_STAT_OPTIMAL);
      EXPECT_NEAR(a.obj, m.zstar, 1e-6 * (1 + std::fabs(m.zstar)));
      EXPECT_GT(a.iterations, 0);
      EXPECT_GT(a.ticks, 0);
      EXPECT_NE(a.log.find("Itn"), std::string::npos) << a.log;
      EXPECT_EQ(a.stat, b.stat);
      EXPECT_EQ(a.iterations, b.iterations);
      EXPECT_EQ(a.ticks, b.ticks);
      EXPECT_EQ(a.log, b.log);
      EXPECT_EQ(a.obj, b.obj);
      EXPECT_EQ(a.x, b.x);
    }
  }
}

}  // namespace
