// MIPLIB 3 models that close fast, given a positive semi-definite Q by the
// test and solved as MIQPs: the incumbent holds on the model as read, its
// objective (recomputed with Q) is the reported one, the bound never passes
// it, and presolve on and off give one optimum.  A diagonal Q over binaries is
// linear on the 0/1 points (x² = x), so that MIQP's optimum is the optimum of
// the MILP with the costs c + ½ diag(Q), which the test solves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "miqp_fixture.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

constexpr int kMipOptimal = 101, kMipOptimalTol = 102;

bool optimal(int status) { return status == kMipOptimal || status == kMipOptimalTol; }

// Q of the test: a diagonal d over the binary columns (all of them, weights
// from a fixed sequence), plus, when `coupled`, v vᵀ over the first k
// binaries (v_j alternating ±1): positive semi-definite either way.
struct TestQ {
  int n = 0;
  std::vector<double> diag;              // [n]
  std::vector<int> coupled_cols;         // columns of v
  std::vector<double> v;                 // their entries
  double value(const std::vector<double> &x) const {  // ½ x'Qx
    double z = 0, t = 0;
    for (int j = 0; j < n; ++j) z += 0.5 * diag[j] * x[j] * x[j];
    for (size_t k = 0; k < coupled_cols.size(); ++k) t += v[k] * x[coupled_cols[k]];
    return z + 0.5 * t * t;
  }
};

TestQ make_q(VRNENVptr env, VRNLPptr lp, bool coupled, double scale) {
  TestQ q;
  q.n = VRNgetnumcols(env, lp);
  std::vector<char> ctype(q.n);
  VRNgetctype(env, lp, ctype.data(), 0, q.n - 1);
  q.diag.assign(q.n, 0.0);
  int binaries = 0;
  for (int j = 0; j < q.n; ++j)
    if (ctype[j] == 'B') {
      q.diag[j] = scale * (1 + (j * 7) % 5);
      if (coupled && binaries < 6) {
        q.coupled_cols.push_back(j);
        q.v.push_back(std::sqrt(scale) * (binaries % 2 ? -1.0 : 1.0));
      }
      ++binaries;
    }
  return q;
}

// Loads Q into the problem (both triangles).
void install_q(VRNENVptr env, VRNLPptr lp, const TestQ &q) {
  std::vector<std::vector<std::pair<int, double>>> cols(q.n);
  for (int j = 0; j < q.n; ++j)
    if (q.diag[j] != 0) cols[j].emplace_back(j, q.diag[j]);
  for (size_t a = 0; a < q.coupled_cols.size(); ++a)
    for (size_t b = 0; b < q.coupled_cols.size(); ++b) {
      const int i = q.coupled_cols[a], j = q.coupled_cols[b];
      bool found = false;
      for (auto &e : cols[j])
        if (e.first == i) {
          e.second += q.v[a] * q.v[b];
          found = true;
        }
      if (!found) cols[j].emplace_back(i, q.v[a] * q.v[b]);
    }
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < q.n; ++j) {
    std::sort(cols[j].begin(), cols[j].end());
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(cols[j].size()));
    for (const auto &e : cols[j]) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
  }
  ind.push_back(0);
  val.push_back(0);
  ASSERT_EQ(VRNcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
}

struct MiqpRun {
  int status = 0;
  double objval = 0, bound = 0;
  std::vector<double> x;
};

// The model with the test's Q, solved; the incumbent checked on the model.
MiqpRun solve_miqp(const std::string &name, bool coupled, double scale, int preind, int varsel = 0) {
  MiqpRun r;
  MiplibModel m(name, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(env, VRN_PARAM_VARSEL, varsel);
  });
  EXPECT_EQ(m.read, 0);
  const TestQ q = make_q(m.env, m.lp, coupled, scale);
  install_q(m.env, m.lp, q);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  r.status = VRNgetstat(m.env, m.lp);
  VRNgetobjval(m.env, m.lp, &r.objval);
  VRNgetbestobjval(m.env, m.lp, &r.bound);
  r.x = miptest::incumbent_x(m.env, m.lp);
  EXPECT_EQ(static_cast<int>(r.x.size()), q.n);
  if (static_cast<int>(r.x.size()) != q.n) return r;
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, r.x, 1e-5);
  EXPECT_TRUE(c.feasible) << c.why;
  // The objective with Q: the linear part from the model, ½ x'Qx from the test.
  std::vector<double> obj(q.n);
  VRNgetobj(m.env, m.lp, obj.data(), 0, q.n - 1);
  double z = q.value(r.x);
  for (int j = 0; j < q.n; ++j) z += obj[j] * r.x[j];
  EXPECT_NEAR(z, r.objval, 1e-6 * (1 + std::fabs(z)));
  const int sense = VRNgetobjsen(m.env, m.lp);
  EXPECT_LE(sense * (r.bound - r.objval), 1e-6 * (1 + std::fabs(r.objval)));
  return r;
}

// The MILP whose costs take ½ diag(Q) over the binaries: the optimum of the
// diagonal MIQP on the 0/1 points.
double linearized_optimum(const std::string &name, double scale) {
  MiplibModel m(name);
  EXPECT_EQ(m.read, 0);
  const TestQ q = make_q(m.env, m.lp, false, scale);
  std::vector<double> obj(q.n);
  VRNgetobj(m.env, m.lp, obj.data(), 0, q.n - 1);
  std::vector<int> idx(q.n);
  for (int j = 0; j < q.n; ++j) {
    idx[j] = j;
    obj[j] += 0.5 * q.diag[j];
  }
  EXPECT_EQ(VRNchgobj(m.env, m.lp, q.n, idx.data(), obj.data()), 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_TRUE(optimal(VRNgetstat(m.env, m.lp)));
  double z = 0;
  VRNgetobjval(m.env, m.lp, &z);
  return z;
}

}  // namespace

// A diagonal Q over binaries: the MIQP reaches the optimum of the linearized
// MILP, presolve and strong branching on and off.
TEST(MiplibMiqp, DiagonalQOverBinariesReachesTheLinearizedOptimum) {
  for (const char *name : {"p0033", "enigma"}) {
    SCOPED_TRACE(name);
    const double scale = 40.0;
    const double expected = linearized_optimum(name, scale);
    for (int preind : {0, 1})
      for (int varsel : {0, 3}) {
        SCOPED_TRACE("preind " + std::to_string(preind) + " varsel " + std::to_string(varsel));
        const MiqpRun r = solve_miqp(name, false, scale, preind, varsel);
        EXPECT_TRUE(optimal(r.status)) << r.status;
        // Within the default relative gap.
        EXPECT_NEAR(r.objval, expected, 1e-4 * (1 + std::fabs(expected)));
      }
  }
}

// A Q coupling binaries: valid incumbents, no bound past them, and presolve
// on and off agree on the optimum.
TEST(MiplibMiqp, CoupledQGivesOneOptimumPresolveOnAndOff) {
  for (const char *name : {"p0033", "enigma"}) {
    SCOPED_TRACE(name);
    const MiqpRun off = solve_miqp(name, true, 40.0, 0);
    const MiqpRun on = solve_miqp(name, true, 40.0, 1);
    EXPECT_TRUE(optimal(off.status)) << off.status;
    EXPECT_TRUE(optimal(on.status)) << on.status;
    EXPECT_NEAR(on.objval, off.objval, 1e-4 * (1 + std::fabs(off.objval)));
  }
}

// A generated MIQP with twelve binary columns: the optimum the test finds
// by enumerating the 4096 integer points (each fixed QP KKT-checked) is
// reached with presolve and strong branching on and off, the incumbent valid
// on the original; 1, 2 and 4 threads give the same nodes, ticks and
// incumbent.
TEST(MiplibMiqp, TwelveIntegerColumnsReachTheEnumeratedOptimum) {
  miqpfix::MiqpOptions o;
  o.name = "twelve";
  o.seed = 77;
  o.binaries = 12;
  o.integers = 0;
  o.continuous = 5;
  o.pure_rows = 4;
  o.mixed_rows = 4;
  const miqpfix::MiqpCase mc = miqpfix::generate(o);
  const miqpfix::Enumerated e = miqpfix::enumerate(mc);
  ASSERT_TRUE(e.found);
  struct Outcome {
    int status = 0;
    double objval = 0, ticks = 0;
    long long nodes = 0;
    std::vector<double> x;
  };
  auto run = [&](int preind, int varsel, int threads) {
    Outcome r;
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(api.env, VRN_PARAM_VARSEL, varsel);
    VRNsetintparam(api.env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(api.env, VRN_PARAM_PARALLELMODE, 1);
    VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
    VRNsetdblparam(api.env, VRN_PARAM_EPAGAP, 1e-9);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, "twelve");
    EXPECT_EQ(miqpfix::load(api.env, lp, mc), 0);
    double t0 = 0;
    VRNgetdettime(api.env, &t0);
    EXPECT_EQ(VRNmipopt(api.env, lp), 0);
    VRNgetdettime(api.env, &r.ticks);
    r.ticks -= t0;
    r.status = VRNgetstat(api.env, lp);
    VRNgetobjval(api.env, lp, &r.objval);
    r.nodes = VRNgetnodecnt(api.env, lp);
    r.x.assign(mc.qp.n, 0);
    EXPECT_EQ(VRNgetx(api.env, lp, r.x.data(), 0, mc.qp.n - 1), 0);
    VRNfreeprob(api.env, &lp);
    return r;
  };
  for (int preind : {0, 1})
    for (int varsel : {0, 3}) {
      SCOPED_TRACE("preind " + std::to_string(preind) + " varsel " + std::to_string(varsel));
      const Outcome first = run(preind, varsel, 1);
      EXPECT_EQ(first.status, kMipOptimal);
      EXPECT_NEAR(first.objval, e.z, 1e-6 * (1 + std::fabs(e.z)));
      miqpfix::expect_valid_incumbent(mc, first.x, first.objval);
      for (int threads : {2, 4}) {
        const Outcome r = run(preind, varsel, threads);
        EXPECT_EQ(r.nodes, first.nodes) << threads;
        EXPECT_EQ(r.ticks, first.ticks) << threads;
        EXPECT_EQ(r.x, first.x) << threads;
      }
    }
}
