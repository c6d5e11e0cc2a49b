// The cones of a quadratically constrained MIP as its search sees them: the
// cone list built from the node QCP's constraints (the head is the one square
// term of the sign opposite to the sense, whatever its coefficient), the cone
// test of a point (each cone judged with its coefficients), and the tangent
// cuts of type 28 with the trivial bound cuts.  Every cut is checked to hold
// at sampled points of its cone and to cut off the point it was made at;
// which cones are cut under each mode and history is a table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mip/structure/cone_cuts.h"
#include "mip/records/cone_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// One quadratic constraint of square terms: sum q_j x_j^2 (sense) rhs.
struct Sq {
  std::vector<int> col;
  std::vector<double> q;
  char sense = 'L';
  double rhs = 0;
};

// A model of n continuous columns in [-10, 10] (heads in [0, 10]) with the
// given square constraints and one optional row.
struct Model {
  vtest::DenseModel d;
  Environment *env;
  vrnlp *lp;
  MipObject *mip = nullptr;
  Model(int n, const std::vector<Sq> &qcs, const std::vector<std::vector<double>> &rows = {},
        const std::string &sense = "", const std::vector<double> &rhs = {})
      : d(1, std::vector<double>(n, 0.0), std::vector<double>(n, -10.0), std::vector<double>(n, 10.0),
          rows.empty() ? std::vector<std::vector<double>>{std::vector<double>(n, 0.0)} : rows,
          rows.empty() ? std::string("L") : sense, rows.empty() ? std::vector<double>{1e6} : rhs),
        env(reinterpret_cast<Environment *>(d.env)),
        lp(reinterpret_cast<vrnlp *>(d.lp)) {
    for (const Sq &c : qcs)
      EXPECT_EQ(VRNaddqconstr(d.env, d.lp, 0, static_cast<int>(c.col.size()), c.rhs, c.sense, nullptr, nullptr,
                              c.col.data(), c.col.data(), c.q.data(), nullptr),
                0);
    int st = -1;
    mip = mip_create_mip_object(env, lp, &st);
    EXPECT_EQ(st, 0);
  }
  ~Model() { mip_free_mip_object(env, &mip); }
  const MipConeList *list() const { return static_cast<const MipConeList *>(mip->cone_data.current); }
};

// Value of cut c at x minus its right-hand side (positive: violated).
double excess(const Cut *c, const std::vector<double> &x) {
  double a = 0;
  for (int p = 0; p < c->nnz; ++p) a += c->val[p] * x[c->ind[p]];
  return a - c->rhs;
}

std::vector<const Cut *> cuts_of(CutSet *set) {
  std::vector<const Cut *> out;
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (!cut_cutset_get(set, p, &c) && c && c->rank >= 0) out.push_back(c);
  }
  return out;
}

// Points of cone  sum_body w_j x_j^2 <= w_h x_h^2  (x_h >= 0): random body,
// the head at the cone's surface or above it.
std::vector<std::vector<double>> cone_points(int n, int head, double wh, const std::vector<int> &body,
                                             const std::vector<double> &wb, int count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-3.0, 3.0), up(0.0, 1.0);
  std::vector<std::vector<double>> pts;
  for (int i = 0; i < count; ++i) {
    std::vector<double> x(n, 0.0);
    double s = 0;
    for (size_t k = 0; k < body.size(); ++k) {
      x[body[k]] = u(gen);
      s += wb[k] * x[body[k]] * x[body[k]];
    }
    x[head] = std::sqrt(s / wh) * (i % 2 ? 1.0 : 1.0 + up(gen));
    pts.push_back(x);
  }
  return pts;
}

// ---------------------------------------------------------------------------
// Cone list

// Heads found by sign whatever their coefficient and place; a 'G' cone; a
// cone with no opposite-sign term keeps its first term in front.
TEST(MipConeList, HeadIsTheOneOppositeSignTerm) {
  Model m(7, {{{0, 1, 2}, {1, 1, -4}},           // x0^2 + x1^2 <= 4 x2^2: head x2 (not -1)
              {{3, 4}, {-1, 9}, 'G'},            // 9 x4^2 - x3^2 >= 0: head x4
              {{5, 6}, {2, 3}}});                // 2 x5^2 + 3 x6^2 <= 0: no head
  ASSERT_EQ(qc_setup_mip_cones(m.env, m.lp, m.mip), 0);
  const MipConeList *l = m.list();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(qc_mip_cone_count(l), 3);
  EXPECT_EQ(l->cone_beg[3], 7);
  EXPECT_EQ(l->cone_cols[l->cone_beg[0]], 2);
  EXPECT_DOUBLE_EQ(l->cone_coefs[l->cone_beg[0]], -4.0);
  EXPECT_EQ(l->cone_cols[l->cone_beg[1]], 4);
  EXPECT_DOUBLE_EQ(l->cone_coefs[l->cone_beg[1]], -9.0);
  EXPECT_DOUBLE_EQ(l->cone_coefs[l->cone_beg[1] + 1], 1.0);
  EXPECT_EQ(l->cone_cols[l->cone_beg[2]], 5);
  EXPECT_DOUBLE_EQ(l->cone_coefs[l->cone_beg[2]], 2.0);
  // The squared terms carry the signed coefficients (sum <= 0).
  for (int64_t p = 0; p < 7; ++p) EXPECT_DOUBLE_EQ(l->quad_coefs[p], l->cone_coefs[p]);
  // Every column's cones.
  ASSERT_NE(l->col_beg, nullptr);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(l->col_beg[j + 1] - l->col_beg[j], 1) << j;
}

// A member whose only entry lies in a homogeneous two-entry equality stands
// in the squared terms as the other column with the square of the ratio; an
// inequality ties nothing, nor does a row with a right-hand side.
TEST(MipConeList, LinkedMemberEntersAsItsPartner) {
  // rows: x1 - 2 x3 = 0 (links x1 to x3, which has a further entry),
  // x2 + x3 - x4 <= 0 (three entries), x0 - x5 = 1 (a right-hand side),
  // x6 - 2 x5 <= 0 (an inequality), x7 - x8 = 0 (x8 later, with no other entry).
  Model m(9, {{{0, 1, 2, 6, 7}, {-1, 1, 1, 1, 1}}},
          {{0, 1, 0, -2, 0, 0, 0, 0, 0},
           {0, 0, 1, 1, -1, 0, 0, 0, 0},
           {1, 0, 0, 0, 0, -1, 0, 0, 0},
           {0, 0, 0, 0, 0, -2, 1, 0, 0},
           {0, 0, 0, 0, 0, 0, 0, 1, -1}},
          "ELELE", {0, 0, 1, 0, 0});
  ASSERT_EQ(qc_setup_mip_cones(m.env, m.lp, m.mip), 0);
  const MipConeList *l = m.list();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->cone_cols[0], 0);
  for (int64_t p = 0; p < 5; ++p) {
    const int j = l->cone_cols[p];
    SCOPED_TRACE(j);
    EXPECT_EQ(l->quad_cols[p], j == 1 ? 3 : j);
    EXPECT_DOUBLE_EQ(l->quad_coefs[p], j == 1 ? 4.0 : (j == 0 ? -1.0 : 1.0));
  }
}

// A cone whose head h is tied to a member a by h - a = 2 and defined by
// h + 3x + y + z = 5 encodes a convex quadratic constraint: with h = 5 - 3x -
// y - z and a = h - 2, h^2 - a^2 = 2 (2h - 2) = 16 - 12x - 4y - 4z, so
//   w^2 + x^2 + y^2 + a^2 <= h^2   reads   w^2 + (x^2 + 12x) + (y^2 + 4y) + 4z <= 16:
// w stays squared, x and y become mixed terms, z a linear term.  A second,
// plain cone keeps its squared terms (the head first).  At points meeting
// both rows the two forms differ by exactly 0.
TEST(MipConeList, ConeOfAConvexQuadraticConstraintIsRewritten) {
  // columns: 0 h, 1 a, 2 x, 3 y, 4 w, 5 z, 6 t
  Model m(7, {{{0, 1, 2, 3, 4}, {-1, 1, 1, 1, 1}}, {{6, 4}, {-1, 1}}},
          {{1, -1, 0, 0, 0, 0, 0}, {1, 0, 3, 1, 0, 1, 0}}, "EE", {2, 5});
  ASSERT_EQ(qc_setup_mip_cones(m.env, m.lp, m.mip), 0);
  const MipConeList *l = m.list();
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->lin_beg, nullptr);
  ASSERT_NE(l->mixed_beg, nullptr);
  auto squared = [&](int k) {
    std::vector<std::pair<int, double>> out;
    for (int64_t p = l->quad_beg[k]; p < l->quad_beg[k + 1]; ++p) out.push_back({l->quad_cols[p], l->quad_coefs[p]});
    return out;
  };
  EXPECT_EQ(squared(0), (std::vector<std::pair<int, double>>{{4, 1.0}}));
  EXPECT_EQ(squared(1), (std::vector<std::pair<int, double>>{{6, -1.0}, {4, 1.0}}));
  std::vector<std::tuple<int, double, double>> mixed;
  for (int64_t p = l->mixed_beg[0]; p < l->mixed_beg[1]; ++p)
    mixed.push_back({l->mixed_cols[p], l->mixed_quad[p], l->mixed_lin[p]});
  EXPECT_EQ(mixed, (std::vector<std::tuple<int, double, double>>{{2, 1.0, 12.0}, {3, 1.0, 4.0}}));
  EXPECT_EQ(l->mixed_beg[2], l->mixed_beg[1]);
  ASSERT_EQ(l->lin_beg[1] - l->lin_beg[0], 1);
  EXPECT_EQ(l->lin_cols[l->lin_beg[0]], 5);
  EXPECT_DOUBLE_EQ(l->lin_coefs[l->lin_beg[0]], 4.0);
  EXPECT_EQ(l->lin_beg[2], l->lin_beg[1]);
  EXPECT_DOUBLE_EQ(l->cone_rhs[0], 16.0);
  // The two forms agree at points of the rows.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int i = 0; i < 20; ++i) {
    std::vector<double> x(7, 0.0);
    for (int j : {2, 3, 4, 5}) x[j] = u(gen);
    x[0] = 5 - 3 * x[2] - x[3] - x[5];
    x[1] = x[0] - 2;
    const double cone = x[4] * x[4] + x[2] * x[2] + x[3] * x[3] + x[1] * x[1] - x[0] * x[0];
    double rewritten = -l->cone_rhs[0];
    for (int64_t p = l->quad_beg[0]; p < l->quad_beg[1]; ++p) rewritten += l->quad_coefs[p] * x[l->quad_cols[p]] * x[l->quad_cols[p]];
    for (int64_t p = l->mixed_beg[0]; p < l->mixed_beg[1]; ++p) {
      const double v = x[l->mixed_cols[p]];
      rewritten += l->mixed_quad[p] * v * v + l->mixed_lin[p] * v;
    }
    for (int64_t p = l->lin_beg[0]; p < l->lin_beg[1]; ++p) rewritten += l->lin_coefs[p] * x[l->lin_cols[p]];
    EXPECT_NEAR(rewritten, cone, 1e-9 * (1 + std::fabs(cone)));
  }
  // Every column's cones: each occurrence in a squared, mixed or linear list.
  ASSERT_NE(l->col_beg, nullptr);
  const std::vector<int> occurrences = {0, 0, 1, 1, 2, 1, 1};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(l->col_beg[j + 1] - l->col_beg[j], occurrences[j]) << j;
}

// Only cones are approximated: a constraint with a right-hand side, a
// product term or two opposite-sign terms is refused and the slot stays empty.
TEST(MipConeList, ConstraintNotInConeFormIsRefused) {
  const std::vector<Sq> refused = {{{0, 1}, {1, 1}, 'L', 4},     // a ball with its radius
                                   {{0, 1, 2}, {1, -1, -1}}};    // two terms opposite to the sense
  for (const Sq &c : refused) {
    Model m(3, {{{0, 2}, {1, -1}}, c});
    EXPECT_EQ(qc_setup_mip_cones(m.env, m.lp, m.mip), 1811);
    EXPECT_EQ(m.list(), nullptr);
  }
}

TEST(MipConeList, NoConstraintsGivesAnEmptyListAndEveryPointPasses) {
  Model m(2, {});
  ASSERT_EQ(qc_setup_mip_cones(m.env, m.lp, m.mip), 0);
  ASSERT_NE(m.list(), nullptr);
  EXPECT_EQ(qc_mip_cone_count(m.list()), 0);
  const double x[2] = {5, -7};
  EXPECT_EQ(qc_point_satisfies_cones(m.env, m.lp, x), 1);
}

// A head short of its cone is raised to the surface (with the coefficients),
// one inside is left alone, and the raised point passes the cone test.
TEST(MipConeList, RaisedHeadsMeetTheirCones) {
  Model m(5, {{{0, 1, 2}, {9, 16, -4}}, {{3, 4}, {1, -1}}});
  ASSERT_EQ(qc_setup_mip_cones(m.env, m.lp, m.mip), 0);
  std::vector<double> x = {1, 1, 0.5, 1, 2};  // 3 + 4 = 5 > 2 * 0.5; cone two holds
  EXPECT_EQ(qc_point_satisfies_cones(m.env, m.lp, x.data()), 0);
  qc_raise_cone_heads(m.list(), x.data(), 5);
  EXPECT_DOUBLE_EQ(x[2], 2.5);
  EXPECT_DOUBLE_EQ(x[4], 2.0);
  EXPECT_EQ(qc_point_satisfies_cones(m.env, m.lp, x.data()), 1);
}

// ---------------------------------------------------------------------------
// Cone test: each cone judged with its coefficients.

struct TestCase {
  const char *name;
  Sq cone;
  std::vector<double> x;
  int satisfied;
};

TEST(ConeTest, JudgesEachConeWithItsCoefficients) {
  const double eps = 1e-6 / 100;  // default VRN_PARAM_EPRHS / 100
  const std::vector<TestCase> cases = {
      // 4 x0^2 <= x1^2 at (0.4, 0.5): 0.8 > 0.5, outside (a test that ignores
      // the coefficients finds 0.4 <= 0.5).
      {"body-coefficient-outside", {{0, 1}, {4, -1}}, {0.4, 0.5}, 0},
      // x0^2 <= 4 x1^2 at (1.5, 1): 1.5 <= 2, inside (1.5 > 1 without them).
      {"head-coefficient-inside", {{0, 1}, {1, -4}}, {1.5, 1.0}, 1},
      {"head-coefficient-outside", {{0, 1}, {1, -4}}, {2.5, 1.0}, 0},
      // The head written first; then 'G' with the signs turned.
      {"head-first", {{1, 0}, {-1, 1}}, {3.0, 5.0}, 1},
      {"greater-equal-inside", {{0, 1}, {-1, 1}, 'G'}, {3.0, 5.0}, 1},
      {"greater-equal-outside", {{0, 1}, {-1, 1}, 'G'}, {6.0, 5.0}, 0},
      // An excess of exactly eps passes, more fails.
      {"at-the-tolerance", {{0, 1}, {1, -1}}, {1.0 + eps, 1.0}, 1},
      {"past-the-tolerance", {{0, 1}, {1, -1}}, {1.0 + 4 * eps, 1.0}, 0},
      // A negative head is outside however small the body.
      {"negative-head", {{0, 1}, {1, -1}}, {0.0, -1.0}, 0},
      // A constraint not in cone form is judged by its right-hand side.
      {"ball-inside", {{0, 1}, {1, 1}, 'L', 4}, {1.0, 1.5}, 1},
      {"ball-outside", {{0, 1}, {1, 1}, 'L', 4}, {1.5, 1.5}, 0},
  };
  for (const TestCase &c : cases) {
    SCOPED_TRACE(c.name);
    Model m(2, {c.cone});
    EXPECT_EQ(qc_point_satisfies_cones(m.env, m.lp, c.x.data()), c.satisfied);
  }
}

// ---------------------------------------------------------------------------
// Tangent cuts

struct SepFixture : Model {
  CutSet *set = nullptr;
  SepFixture(int n, const std::vector<Sq> &qcs) : Model(n, qcs) {
    EXPECT_EQ(qc_setup_mip_cones(env, lp, mip), 0);
    EXPECT_EQ(cut_create_cutset(env, 100, 100, 0, 0, nullptr, &set), 0);
  }
  ~SepFixture() {
    if (set) cut_free_cutset(&set);
  }
  int separate(const std::vector<double> &x, int mode, double *viol, int *uncut, double ratio = 1e10) {
    int cuts = -1;
    int64_t nnz = -1;
    EXPECT_EQ(qc_oa_separate(env, mip, lp, set, x.data(), &cuts, ratio, &nnz, uncut, viol, mode, 0), 0);
    return cuts;
  }
};

// Cones of unit and other coefficients: every tangent cut cuts off the point
// it was made at and holds at sampled points of its cone.
TEST(ConeCuts, TangentCutsHoldOnTheConeAndCutOffThePoint) {
  struct C {
    int head;
    double wh;
    std::vector<int> body;
    std::vector<double> wb;
  };
  const std::vector<C> cones = {{0, 1, {1, 2}, {1, 1}},
                                {3, 4, {4, 5, 6}, {1, 2, 9}},
                                {7, 0.25, {8, 9, 10, 11, 12}, {1, 1, 3, 1, 0.5}}};
  std::vector<Sq> qcs;
  for (const C &c : cones) {
    Sq q;
    q.col = c.body;
    q.q = c.wb;
    q.col.push_back(c.head);  // head last: the builder moves it to the front
    q.q.push_back(-c.wh);
    qcs.push_back(q);
  }
  SepFixture f(13, qcs);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int round = 0; round < 10; ++round) {
    std::vector<double> x(13);
    for (double &v : x) v = u(gen);
    for (const C &c : cones) x[c.head] = std::fabs(x[c.head]) * 0.1;  // well inside the body: violated
    cut_clear_cutset(f.env, f.set);
    int uncut = -1;
    std::vector<double> viol(3, 1e75);
    EXPECT_EQ(f.separate(x, 1, viol.data(), &uncut), 3);
    EXPECT_EQ(uncut, 0);
    const auto cuts = cuts_of(f.set);
    ASSERT_EQ(cuts.size(), 3u);
    for (const Cut *c : cuts) {
      EXPECT_EQ(c->type, 28);
      EXPECT_GT(excess(c, x), 1e-9);
    }
    for (size_t k = 0; k < cones.size(); ++k) {
      const C &c = cones[k];
      double s = 0;
      for (size_t i = 0; i < c.body.size(); ++i) s += c.wb[i] * x[c.body[i]] * x[c.body[i]];
      EXPECT_NEAR(viol[k], std::sqrt(s) - std::sqrt(c.wh) * x[c.head], 1e-12);
      for (const auto &p : cone_points(13, c.head, c.wh, c.body, c.wb, 50, 100 + round))
        for (const Cut *cut : cuts) EXPECT_LE(excess(cut, p) / (1 + std::fabs(p[c.head])), 1e-9);
    }
  }
}

// Which cones are cut under each mode and history.
TEST(ConeCuts, ModesAndHistoryDecideWhichConesAreCut) {
  struct Row {
    const char *name;
    int mode;
    double prev;
    std::vector<double> x;  // (head, body0, body1)
    int cuts, uncut;
  };
  // Violations: (0, 3, 4) gives 5; (4.4, 3, 4) 0.6; (4.6, 3, 4) 0.4; (6, 3, 4) -1.
  const std::vector<Row> rows = {
      {"mode1-violated", 1, 1e75, {4.4, 3, 4}, 1, 0},
      {"mode1-inside", 1, 1e75, {6, 3, 4}, 0, 0},
      {"mode0-first", 0, 1e75, {4.4, 3, 4}, 1, 0},
      {"mode0-no-progress", 0, 1.0, {4.4, 3, 4}, 0, 1},
      {"mode0-halved", 0, 1.0, {4.6, 3, 4}, 1, 0},
      {"mode2-inside", 2, 1e75, {6, 3, 4}, 1, 0},
      {"mode2-far-inside", 2, 1e75, {1e9 + 5, 3, 4}, 0, 0},
      {"mode3-far-inside", 3, 1e75, {1e9 + 5, 3, 4}, 1, 0},
      {"zero-body", 3, 1e75, {-1, 0, 0}, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    SepFixture f(3, {{{1, 2, 0}, {1, 1, -1}}});
    double viol = r.prev;
    int uncut = -1;
    EXPECT_EQ(f.separate(r.x, r.mode, &viol, &uncut), r.cuts);
    EXPECT_EQ(uncut, r.uncut);
    if (r.x[1] == 0 && r.x[2] == 0) EXPECT_EQ(viol, 0.0);
    else EXPECT_NEAR(viol, 5 - r.x[0], 1e-6);
  }
}

// A tiny body value stays out of the cut, the head's coefficient being the
// norm of the values that entered; a cut past the ratio limit is not added;
// the same point twice adds nothing and counts the violated cone as uncut.
TEST(ConeCuts, SmallValuesRatioLimitAndDuplicates) {
  {
    SepFixture f(3, {{{0, 1, 2}, {-1, 1, 1}}});
    int uncut = -1;
    EXPECT_EQ(f.separate({1.0, 5.0, 1e-11}, 1, nullptr, &uncut), 1);
    const auto cuts = cuts_of(f.set);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0]->nnz, 2);
    // Normalised to largest magnitude 1: x1 - x0 <= 0.
    for (int p = 0; p < cuts[0]->nnz; ++p) EXPECT_NEAR(std::fabs(cuts[0]->val[p]), 1.0, 1e-12);
    EXPECT_EQ(f.separate({1.0, 5.0, 1e-11}, 1, nullptr, &uncut), 0);
    EXPECT_EQ(uncut, 1);
  }
  {
    SepFixture f(3, {{{0, 1, 2}, {-1, 1, 1}}});
    int uncut = -1;
    EXPECT_EQ(f.separate({0.0, 5.0, 1e-3}, 1, nullptr, &uncut, 1e3), 0);
    EXPECT_EQ(uncut, 1);
    EXPECT_EQ(f.separate({0.0, 5.0, 1e-3}, 1, nullptr, &uncut, 1e10), 1);
  }
}

// The separator at every node's cut loop: once its first call has sized the
// work arrays, further calls at the same point (every cut already in the set)
// allocate nothing, however many there are, and find the same violations.
TEST(ConeCuts, RepeatedSeparationAllocatesNothingAfterTheFirstCall) {
  SepFixture f(7, {{{1, 2, 3, 0}, {1, 2, 1, -1}}, {{5, 6, 4}, {1, 1, -4}}});
  const std::vector<double> x = {0.5, 1, -2, 1.5, 0.1, 3, -1};
  std::vector<double> first(2, 1e75);
  int uncut = -1;
  EXPECT_EQ(f.separate(x, 3, first.data(), &uncut), 2);
  for (int calls : {1, 10, 100}) {
    SCOPED_TRACE(calls);
    vtest::CountingEnvAllocator counting(f.env);
    for (int k = 0; k < calls; ++k) {
      std::vector<double> viol(2, 1e75);
      EXPECT_EQ(f.separate(x, 3, viol.data(), &uncut), 0);
      EXPECT_EQ(viol, first);
      EXPECT_EQ(uncut, 2);
    }
    EXPECT_EQ(counting.blocks, 0);
  }
}

// The trivial cuts: two per body column, all new the first time, none the
// second, each holding on its cone.
TEST(ConeCuts, BoundCutsHoldOnTheCone) {
  SepFixture f(5, {{{1, 2, 0}, {1, 4, -1}}, {{3, 4}, {9, -4}}});
  int fresh = -1;
  ASSERT_EQ(qc_oa_add_bound_cuts(f.env, f.list(), f.set, &fresh), 0);
  EXPECT_EQ(fresh, 6);
  ASSERT_EQ(qc_oa_add_bound_cuts(f.env, f.list(), f.set, &fresh), 0);
  EXPECT_EQ(fresh, 0);
  const auto cuts = cuts_of(f.set);
  auto pts = cone_points(5, 0, 1, {1, 2}, {1, 4}, 40, 3);
  for (auto &p : cone_points(5, 4, 4, {3}, {9}, 40, 4)) pts.push_back(p);
  for (const auto &p : pts)
    for (const Cut *c : cuts) EXPECT_LE(excess(c, p), 1e-9);
}

}  // namespace
