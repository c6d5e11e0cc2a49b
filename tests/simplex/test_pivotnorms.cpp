// The pivot set-up and the start's pricing norms: a tableau query on a solved
// problem loads the stored primal steepest-edge norms into the primal pricing
// record when the primal pricing in force uses them, so that the store that
// closes the query keeps them; with another pricing, or with VRN_PARAM_ADVIND
// off (norms computed anew), the given values do not come back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

struct Solved {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int n = 0, m = 0;
  std::string sense;
  explicit Solved(const std::string &name) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = VRNcreateprob(env, &st, "p");
    EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
    EXPECT_EQ(VRNdualopt(env, lp), 0);
    n = VRNgetnumcols(env, lp);
    m = VRNgetnumrows(env, lp);
    sense.resize(static_cast<size_t>(m));
    EXPECT_EQ(VRNgetsense(env, lp, sense.data(), 0, m - 1), 0);
    double z = 0, known = 0;
    EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_TRUE(vtest::known_optimum("netlib", name, &known));
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
  }
  ~Solved() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

// Norms no pricing would compute: 7 + j / 8 per column, 3 + i / 4 per row
// (1 for a row without a slack, which keeps no norm of its own).
void given_norms(const Solved &S, std::vector<double> &c, std::vector<double> &r) {
  c.resize(static_cast<size_t>(S.n));
  r.resize(static_cast<size_t>(S.m));
  for (int j = 0; j < S.n; ++j) c[static_cast<size_t>(j)] = 7 + j / 8.0;
  for (int i = 0; i < S.m; ++i) r[static_cast<size_t>(i)] = S.sense[static_cast<size_t>(i)] == 'E' ? 1.0 : 3 + i / 4.0;
}

TEST(PivotSetupNorms, AQueryKeepsTheStoredPrimalNormsForSteepestEdge) {
  for (const char *name : {"afiro", "sc50a", "blend", "kb2", "share2b", "sc105"}) {
    SCOPED_TRACE(name);
    Solved S(name);
    std::vector<double> c, r;
    given_norms(S, c, r);
    ASSERT_EQ(VRNcopypnorms(S.env, S.lp, c.data(), r.data(), S.n), 0);
    ASSERT_EQ(VRNsetintparam(S.env, VRN_PARAM_PPRIIND, 2), 0);
    ASSERT_EQ(VRNsetintparam(S.env, VRN_PARAM_ADVIND, 1), 0);
    int worst = 0;
    ASSERT_EQ(VRNcheckdfeas(S.env, S.lp, &worst), 0);
    EXPECT_EQ(worst, VRN_BIGINT) << "an optimal basis has no dual infeasibility";
    std::vector<double> c2(static_cast<size_t>(S.n), -1), r2(static_cast<size_t>(S.m), -1);
    int len = 0;
    ASSERT_EQ(VRNgetpnorms(S.env, S.lp, c2.data(), r2.data(), &len), 0);
    EXPECT_EQ(len, S.n);
    EXPECT_EQ(c2, c);
    EXPECT_EQ(r2, r);
  }
}

TEST(PivotSetupNorms, NormsNotUsedByThePricingOrNotReusedDoNotComeBack) {
  std::vector<double> c, r;
  {
    // Devex pricing has no use for them: the closing store drops them.
    Solved S("afiro");
    given_norms(S, c, r);
    ASSERT_EQ(VRNcopypnorms(S.env, S.lp, c.data(), r.data(), S.n), 0);
    ASSERT_EQ(VRNsetintparam(S.env, VRN_PARAM_PPRIIND, 1), 0);
    int worst = 0;
    ASSERT_EQ(VRNcheckdfeas(S.env, S.lp, &worst), 0);
    std::vector<double> c2(static_cast<size_t>(S.n), -1), r2(static_cast<size_t>(S.m), -1);
    int len = 0;
    int st = VRNgetpnorms(S.env, S.lp, c2.data(), r2.data(), &len);
    EXPECT_TRUE(st != 0 || c2 != c) << "the given norms survived a query under devex pricing";
  }
  {
    // With ADVIND off the norms are computed for the basis: steepest-edge
    // norms 1 + ||B^-1 a_j||^2 are at least 1, and none is a given value.
    Solved S("afiro");
    given_norms(S, c, r);
    ASSERT_EQ(VRNcopypnorms(S.env, S.lp, c.data(), r.data(), S.n), 0);
    ASSERT_EQ(VRNsetintparam(S.env, VRN_PARAM_PPRIIND, 2), 0);
    ASSERT_EQ(VRNsetintparam(S.env, VRN_PARAM_ADVIND, 0), 0);
    int worst = 0;
    ASSERT_EQ(VRNcheckdfeas(S.env, S.lp, &worst), 0);
    std::vector<double> c2(static_cast<size_t>(S.n), -1), r2(static_cast<size_t>(S.m), -1);
    int len = 0;
    ASSERT_EQ(VRNgetpnorms(S.env, S.lp, c2.data(), r2.data(), &len), 0);
    ASSERT_EQ(len, S.n);
    EXPECT_NE(c2, c);
    for (int j = 0; j < S.n; ++j) EXPECT_GE(c2[static_cast<size_t>(j)], 1.0 - 1e-12) << j;
  }
}

// Without a basis there are no pricing norms: VRNgetdnorms answers 1264 (as
// VRNgetpnorms does; VRNgetbase answers 1262) with a length of 0; norms copied
// with a basis come back.
TEST(StoredNorms, NoneWithoutABasis) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = vtest::read_netlib(env, "afiro");
  ASSERT_NE(lp, nullptr);
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> norms(static_cast<size_t>(m), -1), c(static_cast<size_t>(n)), r(static_cast<size_t>(m));
  std::vector<int> head(static_cast<size_t>(m), -7), cstat(static_cast<size_t>(n), 0), rstat(static_cast<size_t>(m), 1);
  int len = 99;
  EXPECT_EQ(VRNgetdnorms(env, lp, norms.data(), head.data(), &len), 1264);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(VRNgetdnorms(env, lp, nullptr, nullptr, nullptr), 1264);
  EXPECT_EQ(VRNgetpnorms(env, lp, c.data(), r.data(), &len), 1264);
  EXPECT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 1262);
  // The slack basis with its unit norms.
  std::vector<double> given(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    head[static_cast<size_t>(i)] = -1 - i;
    given[static_cast<size_t>(i)] = 1 + i / 8.0;
  }
  ASSERT_EQ(VRNcopybase(env, lp, cstat.data(), rstat.data()), 0);
  EXPECT_EQ(VRNgetdnorms(env, lp, norms.data(), head.data(), &len), 1264) << "a basis without norms";
  ASSERT_EQ(VRNcopydnorms(env, lp, given.data(), head.data(), m), 0);
  std::vector<int> head2(static_cast<size_t>(m), 0);
  ASSERT_EQ(VRNgetdnorms(env, lp, norms.data(), head2.data(), &len), 0);
  EXPECT_EQ(len, m);
  EXPECT_EQ(norms, given);
  EXPECT_EQ(head2, head);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
