// The Netlib LPs with presolve on (the default): every readable model reaches
// its optimum in optima.tsv to a relative 1e-6 through VRNprimopt, VRNlpopt
// and VRNdualopt (when the dual simplex is available), the final solution is
// optimal in the original problem as an independent check computes it, the
// solution that postsolve maps back (before the final run) passes the same
// check, and hidden parameter 1085 = 3 (a reference solution checked after
// every pass) finds no reduction that cuts the reference off.  The whole set
// carries the CTest label netlib and runs on a Release build.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/preint.h"
#include "presolve/presolve.h"
#include "presolve_check.h"
#include "problem/load.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

std::vector<Optimum> optima() { return vtest::known_optima("netlib"); }

std::string model_name(const ::testing::TestParamInfo<Optimum> &info) {
  std::string s = info.param.name;
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

bool close(double z, double opt) { return std::fabs(z - opt) <= 1e-6 * std::max(1.0, std::fabs(opt)); }

// The largest model is solved once only (its extra runs would dominate the suite).
bool heavy(const std::string &n) { return n == "dfl001"; }

VRNLPptr read_model(VRNENVptr env, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  if (VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr)) {
    VRNfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}

class PresolvedNetlib : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(PresolvedNetlib, OptimalThroughEveryEntryAndInTheOriginalProblem) {
  const Optimum &o = GetParam();
  std::vector<int> entries = {1};
  if (!heavy(o.name)) entries = {1, 0, 2};
  for (int entry : entries) {
    SCOPED_TRACE(entry == 1 ? "VRNprimopt" : entry == 0 ? "VRNlpopt" : "VRNdualopt");
    // A fresh problem each time: a basis left by an earlier solve would skip presolve.
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNLPptr lp = read_model(env, o.name);
    if (!lp) {
      VRNcloseVIRNO(&env);
      GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
    }
    pcheck::Model model;
    ASSERT_TRUE(pcheck::load(env, lp, &model));
    std::vector<double> x(model.n), pi(model.m);
    st = entry == 1 ? VRNprimopt(env, lp) : entry == 0 ? VRNlpopt(env, lp) : VRNdualopt(env, lp);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(VRNgetstat(env, lp), 1);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_TRUE(close(z, o.value)) << z << " against " << o.value;
    ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(pcheck::check(model, x, pi), "");
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

TEST_P(PresolvedNetlib, PostsolvedSolutionIsOptimalInTheOriginalProblem) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = read_model(env, o.name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  }
  pcheck::Model model;
  ASSERT_TRUE(pcheck::load(env, lp, &model));
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(pre_run_presolve(e, p, 1), 0);
  if (!p->presolve) {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << o.name << ": presolve reduces nothing";
  }
  if (vrnlp *red = p->presolve->reduced) {
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNprimopt(env, reinterpret_cast<VRNLPptr>(red)), 0);
    ASSERT_EQ(VRNgetstat(env, reinterpret_cast<VRNLPptr>(red)), 1);
  }
  std::vector<double> x(model.n), pi(model.m);
  std::vector<int> cstat(model.n), rstat(model.m);
  ASSERT_EQ(post_build_original_solution(e, p, x.data(), pi.data(), nullptr, nullptr, cstat.data(), rstat.data()), 0);
  EXPECT_EQ(pcheck::check(model, x, pi), "");
  EXPECT_EQ(pcheck::check_basis(model, x, cstat, rstat), "");
  double z = pcheck::objective(model, x, p->data->objoffset);
  EXPECT_TRUE(close(z, o.value)) << z << " against " << o.value;
  pre_discard_presolve(e, p);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST_P(PresolvedNetlib, ReferenceSolutionCheckedAfterEveryPass) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, 1085, 3);
  VRNLPptr lp = read_model(env, o.name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  }
  long long before = pre_reference_violation_count();
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_TRUE(close(z, o.value)) << z << " against " << o.value;
  EXPECT_EQ(pre_reference_violation_count(), before) << "a reduction cut the reference solution off";
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// The reductions off by default — dependent rows (DEPIND 3) and bound
// strengthening (BNDSTRENIND 1) — with the dual simplex's presolve: the values
// postsolve maps back pass the independent check, and a solve with the
// reference solution checked after every pass (and after the strengthening)
// reaches the optimum without a violation.
TEST_P(PresolvedNetlib, FurtherReductionsKeepTheOptimumAndTheReference) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_DEPIND, 3);
  VRNsetintparam(env, VRN_PARAM_BNDSTRENIND, 1);
  VRNLPptr lp = read_model(env, o.name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  }
  pcheck::Model model;
  ASSERT_TRUE(pcheck::load(env, lp, &model));
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(pre_run_presolve(e, p, 2), 0);
  if (p->presolve) {
    if (vrnlp *red = p->presolve->reduced) {
      VRNsetintparam(env, VRN_PARAM_PREIND, 0);
      ASSERT_EQ(VRNprimopt(env, reinterpret_cast<VRNLPptr>(red)), 0);
      ASSERT_EQ(VRNgetstat(env, reinterpret_cast<VRNLPptr>(red)), 1);
      VRNsetintparam(env, VRN_PARAM_PREIND, 1);
    }
    std::vector<double> x(model.n), pi(model.m);
    std::vector<int> cstat(model.n), rstat(model.m);
    ASSERT_EQ(post_build_original_solution(e, p, x.data(), pi.data(), nullptr, nullptr, cstat.data(), rstat.data()),
              0);
    EXPECT_EQ(pcheck::check(model, x, pi), "");
    EXPECT_EQ(pcheck::check_basis(model, x, cstat, rstat), "");
    double z = pcheck::objective(model, x, p->data->objoffset);
    EXPECT_TRUE(close(z, o.value)) << z << " against " << o.value;
    pre_discard_presolve(e, p);
  }
  VRNsetintparam(env, 1085, 3);
  long long before = pre_reference_violation_count();
  ASSERT_EQ(VRNdualopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_TRUE(close(z, o.value)) << z << " against " << o.value;
  EXPECT_EQ(pre_reference_violation_count(), before) << "a reduction cut the reference solution off";
  std::vector<double> x(model.n), pi(model.m);
  ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  EXPECT_EQ(pcheck::check(model, x, pi), "");
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// The dual handed to the optimizer (VRN_PARAM_PREDUAL 1): where presolve forms
// it (no ranged row left), the dual's solution mapped back passes the
// independent check in the original problem, and VRNprimopt finishes at the
// optimum from the mapped basis.
TEST_P(PresolvedNetlib, FormedDualMapsBackToTheOptimum) {
  const Optimum &o = GetParam();
  if (heavy(o.name)) GTEST_SKIP() << "solved once in the entry test";
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREDUAL, 1);
  VRNLPptr lp = read_model(env, o.name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  }
  pcheck::Model model;
  ASSERT_TRUE(pcheck::load(env, lp, &model));
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(pre_run_presolve(e, p, 1), 0);
  if (p->presolve && p->presolve->reduced && p->presolve->dual_formed == 1) {
    VRNLPptr red = reinterpret_cast<VRNLPptr>(p->presolve->reduced);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNdualopt(env, red), 0);
    ASSERT_EQ(VRNgetstat(env, red), 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, 1);
    std::vector<double> x(model.n), pi(model.m);
    std::vector<int> cstat(model.n), rstat(model.m);
    ASSERT_EQ(post_build_original_solution(e, p, x.data(), pi.data(), nullptr, nullptr, cstat.data(), rstat.data()),
              0);
    EXPECT_EQ(pcheck::check(model, x, pi), "");
    EXPECT_EQ(pcheck::check_basis(model, x, cstat, rstat), "");
    double z = pcheck::objective(model, x, p->data->objoffset), zd = 0;
    VRNgetobjval(env, red, &zd);
    // The mapped values carry the dual's objective value exactly; the dual
    // simplex on the dual of an ill-conditioned model (pilot) stops within
    // 1e-5 of the optimum, which the final run then reaches.
    EXPECT_TRUE(close(z, zd)) << z << " against the dual's " << zd;
    EXPECT_LE(std::fabs(z - o.value), 1e-5 * std::max(1.0, std::fabs(o.value))) << z << " against " << o.value;
  }
  pre_discard_presolve(e, p);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_TRUE(close(z, o.value)) << z << " against " << o.value;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

namespace {

// A sparse LP with m rows and n columns: row i holds three columns with
// coefficients in [1, 2), sense 'L', right-hand side 25; 0 <= x <= 10;
// maximise the sum of x.
VRNLPptr sparse_lp(VRNENVptr env, int m, int n) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "sparse");
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  unsigned s = 12345;
  auto rnd = [&s]() {
    s = s * 1103515245u + 12345u;
    return 1.0 + (s >> 8) / 16777216.0;
  };
  for (int i = 0; i < m; ++i) {
    int a = i % n, b = (i * 7 + 1) % n, c = (i * 13 + 5) % n;
    for (int j : {a, b, c}) {
      bool seen = false;
      for (auto &e : cols[j]) seen = seen || e.first == i;
      if (!seen) cols[j].push_back({i, rnd()});
    }
  }
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<double> val, obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(m, 25.0);
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (auto &e : cols[j]) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
    cnt[j] = static_cast<int>(cols[j].size());
  }
  std::string sense(m, 'L');
  EXPECT_EQ(VRNcopylp(env, lp, n, m, -1, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(),
                      val.data(), lb.data(), ub.data(), nullptr),
            0);
  return lp;
}

}  // namespace

// The automatic dual decision end to end: a model of 5100 rows and 1200
// columns gets its dual, announced on the results channel, and the solution
// is optimal in the problem as the independent check computes it.
TEST(PresolvedDual, AutomaticDualFormedAndOptimal) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  // The presolve messages need the simplex display on.
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
  vtest::TextCapture out;
  VRNCHANNELptr res = nullptr;
  VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
  VRNLPptr lp = sparse_lp(env, 5100, 1200);
  pcheck::Model model;
  ASSERT_TRUE(pcheck::load(env, lp, &model));
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  std::vector<double> x(model.n), pi(model.m);
  ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  EXPECT_EQ(pcheck::check(model, x, pi), "");
  EXPECT_NE(out.text.find("DUAL formed by presolve\n"), std::string::npos) << out.text.substr(0, 2000);
  VRNdelfuncdest(env, res, &out, &vtest::TextCapture::put);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Netlib, PresolvedNetlib, ::testing::ValuesIn(optima()), model_name);
