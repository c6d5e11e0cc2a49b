// The clique, zero-half and parity cut families in whole MIP solves: each
// family alone (its switch 2, every other family off) on its models reaches
// the known optimum; at the root with the known solution as the reference
// point (presolve and heuristics off) no cut of the family cuts it off and
// the root bound lies between the LP relaxation and the optimum; the parity
// link cuts close the root gap of a fixture whose LP bound they raise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "problem/problem.h"
#include "virnolib.h"

namespace {

const int kFamilies[] = {VRN_PARAM_CLIQUES,  VRN_PARAM_COVERS,   VRN_PARAM_FLOWCOVERS,   VRN_PARAM_FLOWPATHS,
                         VRN_PARAM_IMPLBD,   VRN_PARAM_LOCALIMPLBD, VRN_PARAM_GUBCOVERS, VRN_PARAM_FRACCUTS,
                         VRN_PARAM_DISJCUTS, VRN_PARAM_MIRCUTS,  VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,
                         VRN_PARAM_LANDPCUTS};

// Every family off but `family`, which is set to 2.
void family_alone(VRNENVptr env, int family) {
  for (int p : kFamilies) VRNsetintparam(env, p, p == family ? 2 : -1);
}

// A family, the models it solves alone to the optimum, and the models whose
// root it is checked on against the known solution.
struct Row {
  int family;
  const char *name;
  int cut_type;
  std::vector<std::string> solved;
  std::vector<std::string> root;
};

const std::vector<Row> &rows() {
  static const std::vector<Row> r = {
      {VRN_PARAM_CLIQUES, "cliques", CUT_CLIQUE, {"air03"}, {"air03", "10teams", "p0282"}},
      {VRN_PARAM_ZEROHALFCUTS, "zero-half", CUT_ZEROHALF, {"stein27", "p0033"}, {"stein27", "p0033", "misc03"}},
  };
  return r;
}

struct Case {
  size_t row;
  std::string model;
};
std::vector<Case> cases(bool solved) {
  std::vector<Case> v;
  for (size_t r = 0; r < rows().size(); ++r)
    for (const auto &m : solved ? rows()[r].solved : rows()[r].root) v.push_back({r, m});
  return v;
}
std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  std::string s = std::string(rows()[i.param.row].name) + "_" + i.param.model;
  for (char &c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

class FamilyAlone : public ::testing::TestWithParam<Case> {};
class FamilyAtRoot : public ::testing::TestWithParam<Case> {};

TEST_P(FamilyAlone, ReachesTheKnownOptimum) {
  const Row &row = rows()[GetParam().row];
  const std::string name = GetParam().model;
  miptest::MiplibModel m(name, [&](VRNENVptr env) {
    family_alone(env, row.family);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  });
  miptest::expect_known_optimum(m, name);
}

TEST_P(FamilyAtRoot, CutsHoldAtTheKnownSolution) {
  const Row &row = rows()[GetParam().row];
  const std::string name = GetParam().model;
  miptest::MiplibModel m(name, [&](VRNENVptr env) {
    family_alone(env, row.family);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    VRNsetlongparam(env, VRN_PARAM_NODELIM, 1);
    VRNsetintparam(env, 1085, 2);
  });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> opt = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(opt.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, opt, 1e-6));
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  ASSERT_EQ(VRNcopystart(m.env, m.lp, nullptr, nullptr, opt.data(), nullptr, nullptr, nullptr), 0);
  // The start is the reference point of the check.
  ASSERT_TRUE(lp_has_primal_start(reinterpret_cast<vrnlp *>(m.lp))) << name;
  const long long before_family = cut_reference_violation_count(row.cut_type);
  const long long before_total = cut_reference_violation_total();
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(cut_reference_violation_count(row.cut_type) - before_family, 0) << name << ": " << row.name;
  EXPECT_EQ(cut_reference_violation_total() - before_total, 0) << name << ": " << row.name;
  // The root bound between the LP relaxation and the optimum.
  const double sense = VRNgetobjsen(m.env, m.lp);
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  const double scale = std::max(1.0, std::fabs(optimum));
  EXPECT_LE(sense * bound, sense * optimum + 1e-6 * scale) << name << ": " << row.name;
  int st = 0;
  VRNLPptr relax = VRNcloneprob(m.env, m.lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(VRNchgprobtype(m.env, relax, 0), 0);
  ASSERT_EQ(VRNlpopt(m.env, relax), 0);
  double lp_bound = 0;
  ASSERT_EQ(VRNgetobjval(m.env, relax, &lp_bound), 0);
  EXPECT_GE(sense * bound, sense * lp_bound - 1e-6 * scale) << name << ": " << row.name;
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Miplib, FamilyAlone, ::testing::ValuesIn(cases(true)), case_name);
INSTANTIATE_TEST_SUITE_P(Miplib, FamilyAtRoot, ::testing::ValuesIn(cases(false)), case_name);

// Three binaries a, b, c with XOR links on (a,b) and (a,c) and an XNOR link
// on (b,c), each auxiliary of cost 1: at every feasible point one auxiliary
// is 1 (the three exclusive ors have even parity), so the optimum is 1 while
// the LP relaxation (every partner 1/2) has bound 0.  A cover of the
// partners, a + b + c >= 1, keeps them out of the trivial corner.
TEST(ParityLinkCuts, CloseTheRootGapOfAnOddTriangle) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNsetlongparam(env, VRN_PARAM_NODELIM, 1);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNLPptr lp = VRNcreateprob(env, &st, "triangle");
  // Columns a, b, c, y_ab, y_ac, z_bc; rows in >= form.
  const int n = 6;
  std::vector<std::vector<double>> R = {
      {1, -1, 0, 1, 0, 0}, {-1, 1, 0, 1, 0, 0},     // y_ab >= |a - b|
      {1, 0, -1, 0, 1, 0}, {-1, 0, 1, 0, 1, 0},     // y_ac >= |a - c|
      {0, 1, 1, 0, 0, 1},  {0, -1, -1, 0, 0, 1},    // z_bc >= |1 - b - c|
      {1, 1, 1, 0, 0, 0}};
  std::vector<double> rhs = {0, 0, 0, 0, 1, -1, 1};
  std::string sense(R.size(), 'G');
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    int c = 0;
    for (size_t i = 0; i < R.size(); ++i)
      if (R[i][static_cast<size_t>(j)] != 0) {
        ind.push_back(static_cast<int>(i));
        val.push_back(R[i][static_cast<size_t>(j)]);
        ++c;
      }
    cnt.push_back(c);
  }
  std::vector<double> obj = {0, 0, 0, 1, 1, 1}, lb(n, 0.0), ub(n, 1.0);
  ASSERT_EQ(VRNcopylp(env, lp, n, static_cast<int>(R.size()), 1, obj.data(), rhs.data(), sense.c_str(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  ASSERT_EQ(VRNcopyctype(env, lp, "BBBBBB"), 0);
  // Only the parity link cuts (they run under the lift-and-project switch).
  for (int p : kFamilies) VRNsetintparam(env, p, -1);
  VRNsetintparam(env, VRN_PARAM_LANDPCUTS, 0);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  EXPECT_NEAR(bound, 1.0, 1e-6);
  // With the switch off the root bound stays below the optimum or the search
  // has to branch; either way the optimum is 1.
  VRNsetlongparam(env, VRN_PARAM_NODELIM, 9223372036800000000LL);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 1.0, 1e-9);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
