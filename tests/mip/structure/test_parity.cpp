// The parity-link reduction of the MIP presolve on tiny models, with the
// reduction and with it masked (hidden parameter 2200, bit 15): the search
// ends at the optimum of exhaustive search either way, and the solution mapped
// back holds on the model as given.  Where the other reductions leave the
// links alone (two links at one partner), the reduction leaves fewer columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/presolve/road.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Loaded {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  bool ok = false;
  Loaded(const miptest::SmallMip &t, bool parity) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    if (!parity) VRNsetlongparam(env, 2200, 1LL << 15);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    ok = miptest::copy_small_mip(env, lp, t);
  }
  ~Loaded() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // Columns of the presolved problem (0 when presolve eliminated everything).
  int presolved_columns() {
    if (pre_mip_presolve(E(env), L(lp), 0, nullptr) != 0) return -1;
    vrnlp *red = nullptr;
    pre_get_presolved_problem(E(env), L(lp), &red);
    const int cols = red ? VRNgetnumcols(env, reinterpret_cast<VRNLPptr>(red)) : 0;
    pre_discard_presolve(E(env), L(lp));
    return cols;
  }
};

// Columns: binaries; rows over them.
struct Case {
  const char *name;
  miptest::SmallMip mip;
  int reduces;   // 1: the reduction leaves fewer columns; 0: as many; -1: the other reductions decide
};

miptest::SmallMip make(const char *name, int objsen, std::vector<double> obj, std::vector<std::vector<double>> rows,
                       std::string sense, std::vector<double> rhs) {
  miptest::SmallMip t;
  t.name = name;
  t.objsen = objsen;
  const size_t n = obj.size();
  t.obj = std::move(obj);
  t.lb.assign(n, 0.0);
  t.ub.assign(n, 1.0);
  t.ctype = std::string(n, 'B');
  t.rows = std::move(rows);
  t.sense = std::move(sense);
  t.rhs = std::move(rhs);
  return t;
}

std::vector<Case> cases() {
  // Columns x1, x2, y, z, w: y links x1 and x2; x2, z and w meet in two more
  // rows, so that x2 is tied elsewhere while x1 lies only in the link rows.
  const std::vector<double> side1 = {0, 1, 0, 1, 1}, side2 = {0, 1, 0, -1, 1};
  std::vector<Case> c;
  c.push_back({"xor link ('G' rows)",
               make("xor", 1, {0, 0, 1, 3, -2}, {{-1, 1, 1, 0, 0}, {1, -1, 1, 0, 0}, side1, side2}, "GGGL",
                    {0, 0, 1, 1}),
               -1});
  c.push_back({"xor link ('L' rows)",
               make("xorl", 1, {0, 0, 1, 3, -2}, {{1, -1, -1, 0, 0}, {-1, 1, -1, 0, 0}, side1, side2}, "LLGL",
                    {0, 0, 1, 1}),
               -1});
  c.push_back({"xnor link",
               make("xnor", 1, {0, 0, 1, 3, -2}, {{1, 1, 1, 0, 0}, {-1, -1, 1, 0, 0}, side1, side2}, "GGGL",
                    {1, -1, 1, 1}),
               -1});
  c.push_back({"maximisation: the auxiliary's cost is negative",
               make("max", -1, {0, 0, -1, -3, 2}, {{-1, 1, 1, 0, 0}, {1, -1, 1, 0, 0}, side1, side2}, "GGGL",
                    {0, 0, 1, 1}),
               -1});
  c.push_back({"an auxiliary without cost is no link",
               make("free", 1, {0, 0, 0, 3, -2}, {{-1, 1, 1, 0, 0}, {1, -1, 1, 0, 0}, side1, side2}, "GGGL",
                    {0, 0, 1, 1}),
               -1});
  // x (column 0) in two XOR links, with a (1; aux 3, cost 5) and b (2; aux 4,
  // cost 3); a and b meet in two rows with z (5) and w (6).
  c.push_back({"two xor links over different partners",
               make("two", 1, {0, 0, 0, 5, 3, 2, -1},
                    {{-1, 1, 0, 1, 0, 0, 0},
                     {1, -1, 0, 1, 0, 0, 0},
                     {-1, 0, 1, 0, 1, 0, 0},
                     {1, 0, -1, 0, 1, 0, 0},
                     {0, 1, 1, 0, 0, 1, 0},
                     {0, 1, -1, 0, 0, 0, 1}},
                    "GGGGGL", {0, 0, 0, 0, 1, 0}),
               1});
  // x (0) and a (1) in two links with auxiliaries y1 (2, cost 2) and y2 (3,
  // cost 5); a meets z (4) and w (5) in two more rows.
  const std::vector<double> tie1 = {0, 1, 0, 0, 1, 0}, tie2 = {0, 1, 0, 0, -1, 1};
  c.push_back({"two xor links over one partner: the second duplicates the first",
               make("dup", 1, {0, 0, 2, 5, 2, -1},
                    {{-1, 1, 1, 0, 0, 0}, {1, -1, 1, 0, 0, 0}, {-1, 1, 0, 1, 0, 0}, {1, -1, 0, 1, 0, 0}, tie1, tie2},
                    "GGGGGL", {0, 0, 0, 0, 1, 1}),
               1});
  c.push_back({"an xor and an xnor link over one partner: the cheaper auxiliary is 1",
               make("mixed", 1, {0, 0, 2, 5, 2, -1},
                    {{-1, 1, 1, 0, 0, 0}, {1, -1, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0}, {-1, -1, 0, 1, 0, 0}, tie1, tie2},
                    "GGGGGL", {0, 0, 1, -1, 1, 1}),
               1});
  return c;
}

TEST(ParityPresolve, LinksGoAndTheOptimumStays) {
  for (const Case &c : cases()) {
    double best = 0;
    ASSERT_TRUE(miptest::enumerate_optimum(c.mip, c.mip.lb, c.mip.ub, &best)) << c.name;
    int columns[2] = {0, 0};
    for (int parity : {0, 1}) {
      {
        Loaded m(c.mip, parity != 0);
        ASSERT_TRUE(m.ok) << c.name;
        columns[parity] = m.presolved_columns();
        ASSERT_GE(columns[parity], 0) << c.name;
      }
      Loaded m(c.mip, parity != 0);
      ASSERT_TRUE(m.ok) << c.name;
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << c.name;
      ASSERT_EQ(VRNgetstat(m.env, m.lp), 101) << c.name << (parity ? "" : " (masked)");
      double z = 0;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-9) << c.name << (parity ? "" : " (masked)");
      const auto x = miptest::incumbent_x(m.env, m.lp);
      const auto check = miptest::check_incumbent(m.env, m.lp, x, 1e-9, 1e-9);
      EXPECT_TRUE(check.feasible) << c.name << ": " << check.why;
      EXPECT_NEAR(check.objective, best, 1e-9) << c.name;
    }
    if (c.reduces == 1) {
      EXPECT_LT(columns[1], columns[0]) << c.name;
    } else if (c.reduces == 0) {
      EXPECT_EQ(columns[1], columns[0]) << c.name;
    }
  }
}

}  // namespace
