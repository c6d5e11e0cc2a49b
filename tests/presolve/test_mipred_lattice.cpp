// The variable lattice record: the merge rule of a new lattice into a column's
// pair, rounding of bounds onto a lattice, the row rewrites into lattice
// variables and back, and the common divisors of reals that the rule uses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "presolve/presolve.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Lattice {
  vtest::TestEnv env;
  VarGcdRecord *rec = nullptr;
  explicit Lattice(int n, const char *types = nullptr) {
    EXPECT_EQ(pre_vargcd_create(env, n, types, &rec), 0);
  }
  ~Lattice() { pre_vargcd_free(env, &rec); }
  void set(int j, double s, double o) {
    pre_vargcd_pairs_mut(rec)[j] = VarGcdPair{s, o};
  }
};

struct MergeCase {
  double s, o;       // pair before
  double t, m;       // lattice merged
  double want_s, want_o;
  int changed, conflict;
};

TEST(VarGcdRecord, MergeRuleTable) {
  const MergeCase cases[] = {
      {3, 1, 2, 1, 6, 1, 1, 0},            // common multiple of compatible lattices
      {4, 0, 2, 0, 4, 0, 0, 0},            // the present lattice is already finer
      {2, 1, 4, 3, 4, 3, 1, 0},            // another residue with a larger step
      {2, 1, 2, 0, 2, 1, 0, 0},            // equal steps are skipped
      {2, 1, 2.000000000001, 0, 2, 1, 0, 1},  // rounds to the same step, residues clash
      {2.5, 0, 1, 0, 5, 0, 1, 0},          // integer column with a fractional step
      {0.4, 0.2, 1, 0, 1, 0, 1, 0},        // back to plain integrality
      {0, 0, 1e-5, 0, 0, 0, 0, 0},         // too small a step
      {0, 0, 1, 100000, 0, 0, 0, 0},       // offset too far from the step
      {0, 0, 0.5, 0.25, 0.5, 0.25, 1, 0},  // a continuous column receives a lattice
      {1, 0, 3, 7, 3, 1, 1, 0},            // the offset is reduced modulo the step
  };
  for (const MergeCase &c : cases) {
    Lattice L(1);
    L.set(0, c.s, c.o);
    int changed = -1, conflict = -1;
    pre_vargcd_merge(L.env, L.rec, 0, c.t, c.m, &changed, &conflict);
    SCOPED_TRACE(testing::Message() << "(" << c.t << "," << c.m << ") into (" << c.s << "," << c.o << ")");
    EXPECT_NEAR(pre_vargcd_step(L.rec, 0), c.want_s, 1e-12);
    EXPECT_NEAR(pre_vargcd_offset(L.rec, 0), c.want_o, 1e-12);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(conflict, c.conflict);
  }
}

TEST(VarGcdRecord, CreateResizeTypesAndTriviality) {
  Lattice L(3, "CIB");
  EXPECT_EQ(pre_vargcd_step(L.rec, 0), 0);
  EXPECT_EQ(pre_vargcd_step(L.rec, 1), 1);
  EXPECT_EQ(pre_vargcd_is_trivial(L.rec, 0), 1);
  EXPECT_EQ(pre_vargcd_is_trivial(L.rec, 1), 1);
  EXPECT_EQ(pre_vargcd_is_trivial(L.rec, 7), 1);
  L.set(2, 2, 1);
  EXPECT_EQ(pre_vargcd_is_trivial(L.rec, 2), 0);
  ASSERT_EQ(pre_vargcd_resize(L.env, L.rec, 40), 0);
  EXPECT_EQ(pre_vargcd_count(L.rec), 40);
  EXPECT_EQ(pre_vargcd_step(L.rec, 2), 2);
  EXPECT_EQ(pre_vargcd_step(L.rec, 39), 0);
  pre_vargcd_set_from_type(L.rec, 39, 'I');
  EXPECT_EQ(pre_vargcd_step(L.rec, 39), 1);
  VarGcdRecord *copy = nullptr;
  ASSERT_EQ(pre_vargcd_copy(L.env, &copy, L.rec), 0);
  EXPECT_EQ(pre_vargcd_step(copy, 2), 2);
  EXPECT_EQ(pre_vargcd_offset(copy, 2), 1);
  pre_vargcd_free(L.env, &copy);
  EXPECT_EQ(copy, nullptr);
  // Normalization returns integer columns with a fractional step to (1, 0)
  // and leaves continuous columns alone.
  Lattice N(2, "IC");
  N.set(0, 0.5, 0.25);
  N.set(1, 0.5, 0.25);
  pre_vargcd_normalize(N.env, N.rec, "IC");
  EXPECT_EQ(pre_vargcd_step(N.rec, 0), 1);
  EXPECT_EQ(pre_vargcd_step(N.rec, 1), 0.5);
}

TEST(VarGcdRecord, CreateFailsCleanly) {
  for (int budget = 0; budget < 2; ++budget) {
    vtest::FailingEnv fe(budget);
    VarGcdRecord *r = reinterpret_cast<VarGcdRecord *>(1);
    EXPECT_EQ(pre_vargcd_create(&fe.env, 10, "IIIIIIIIII", &r), VRNERR_NO_MEMORY);
    EXPECT_EQ(r, nullptr);
  }
}

TEST(VarGcdRecord, RoundingOntoTheLattice) {
  Lattice L(2);
  L.set(0, 3, 1);
  double lo = 2, hi = 9;
  pre_vargcd_round_bounds(L.rec, 0, &lo, &hi, 1e-5);
  EXPECT_EQ(lo, 4);
  EXPECT_EQ(hi, 7);
  lo = -1e20, hi = 1e21;
  pre_vargcd_round_bounds(L.rec, 0, &lo, &hi, 1e-5);
  EXPECT_EQ(lo, -1e20);
  EXPECT_EQ(hi, 1e21);
  lo = 0.3, hi = 0.7;  // no lattice: unchanged
  pre_vargcd_round_bounds(L.rec, 1, &lo, &hi, 1e-5);
  EXPECT_EQ(lo, 0.3);
  EXPECT_EQ(hi, 0.7);
}

TEST(VarGcdRecord, RowRewritesAreInverse) {
  // 2 x0 + 3 x1 + x2 <= 20 with x0 = 3 y0 + 1, x1 plain integer, x2 = 0.5 y2 + 0.25.
  Lattice L(3);
  L.set(0, 3, 1);
  L.set(1, 1, 0);
  L.set(2, 0.5, 0.25);
  const double lb[] = {1, 0, 0.25}, ub[] = {10, 5, 3}, x[] = {4, 2, 1.75};
  const char types[] = {'I', 'I', 'C'};
  const int ind[] = {0, 1, 2};
  const double val[] = {2, 3, 1};
  double olb[3], oub[3], ox[3], orhs, oval[3];
  char otypes[3];
  pre_vargcd_row_to_lattice(L.rec, lb, ub, types, x, 3, 20, ind, val, olb, oub, otypes, ox, &orhs, oval, nullptr);
  EXPECT_EQ(oval[0], 6);
  EXPECT_EQ(oval[1], 3);
  EXPECT_EQ(oval[2], 0.5);
  EXPECT_EQ(otypes[2], 'I');
  EXPECT_EQ(otypes[1], 'I');
  EXPECT_EQ(olb[0], 0);
  EXPECT_EQ(oub[0], 3);
  EXPECT_EQ(olb[2], 0);
  EXPECT_EQ(oub[2], 5);
  EXPECT_NEAR(orhs, 20 - 2 - 0.25, 1e-12);
  // The row's activity is the same in both spaces.
  EXPECT_NEAR(oval[0] * ox[0] + oval[1] * ox[1] + oval[2] * ox[2] - orhs, 2 * 4 + 3 * 2 + 1.75 - 20, 1e-12);
  pre_vargcd_row_from_lattice(L.rec, 3, &orhs, ind, oval, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(oval[k], val[k], 1e-12);
  EXPECT_NEAR(orhs, 20, 1e-12);
}

TEST(VarGcdRecord, CommonDivisors) {
  const std::vector<double> equal = {0.7, 0.7, 0.7};
  EXPECT_NEAR(mip_coef_gcd(3, equal.data(), nullptr, 1e-10), 0.7, 1e-15);
  const std::vector<double> ints = {6, -9, 15};
  EXPECT_EQ(mip_coef_gcd(3, ints.data(), nullptr, 1e-10), 3);
  const std::vector<double> thirds = {1.0 / 3, 2.0 / 3, 0.5};
  EXPECT_NEAR(mip_coef_gcd(3, thirds.data(), nullptr, 1e-10), 1.0 / 6, 1e-12);
  const std::vector<double> none = {1, std::sqrt(2.0)};
  EXPECT_EQ(mip_coef_gcd(2, none.data(), nullptr, 1e-10), 0);
  EXPECT_NEAR(mip_real_gcd2(2.5, 1, 1e-10), 0.5, 1e-12);
  EXPECT_NEAR(mip_real_lcm(2.5, 1, 1e-10), 5, 1e-12);
  EXPECT_EQ(mip_real_mod(7, 3), 1);
  EXPECT_EQ(mip_real_mod(3 - 1e-12, 3), 0);
  EXPECT_NEAR(mip_real_mod(-1, 3), 2, 1e-15);
}

}  // namespace
