// Spatial branching on product columns, on data the test builds: the scoring
// of a candidate (violations, branching point, distances, winner) and the
// McCormick and secant inequalities, which every point (x, y, x*y) of the box
// satisfies and which a point of the relaxation violates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/branch/spatial.h"
#include "mip/branch/mccormick.h"
#include "mip/node/classify.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "problem/mip_data/type_changes.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Env {
  VRNENVptr env = nullptr;
  Env() {
    int st = 0;
    env = VRNopenVIRNO(&st);
  }
  ~Env() { VRNcloseVIRNO(&env); }
  Environment *e() const { return reinterpret_cast<Environment *>(env); }
};

// Column 0 = x in [0, 10], column 1 = y, column 2 = z standing for x*y.
struct Product {
  std::vector<double> values{9.9, 2.0, 10.0};
  int32_t factor = 1, product = 2;
  double coefficient = 1.0;
  QuadCandidate candidate(double lower = 0, double upper = 10) const {
    QuadCandidate c;
    c.column = 0;
    c.value = values[0];
    c.lower = lower;
    c.upper = upper;
    c.range = upper - lower;
    c.term_count = 1;
    c.factors = &factor;
    c.products = &product;
    c.coefficients = &coefficient;
    c.values = values.data();
    c.sense = 1;
    return c;
  }
};

TEST(QuadraticCandidate, BranchingPointAndDistances) {
  Env E;
  Product p;
  QuadCandidate c = p.candidate(), best;
  // Score rule 1 (violation sum), distance rule 4 (to the bounds).
  brn_score_quadratic_candidate(E.e(), nullptr, &c, 1, 4, 0.1, 1e-5, 0.25, &best);
  // The product is off by t*y - z = 19.8 - 10 = 9.8.
  EXPECT_NEAR(c.sum, 9.8, 1e-12);
  EXPECT_NEAR(c.largest, 9.8, 1e-12);
  // 0.75 * 5 + 0.25 * 9.9, inside [1, 9].
  EXPECT_NEAR(c.point, 6.225, 1e-12);
  EXPECT_NEAR(c.down_distance, 6.225, 1e-12);
  EXPECT_NEAR(c.up_distance, 10 - 6.225, 1e-12);
  EXPECT_NEAR(c.score, 9.8, 1e-12);
  EXPECT_EQ(best.column, 0);
  // The implied values of x: z / y = 5.
  EXPECT_NEAR(c.lo, 5, 1e-12);
  EXPECT_NEAR(c.hi, 9.9, 1e-12);
  // A value beyond the inner bounds is clamped there.
  p.values[0] = 20;
  QuadCandidate d = p.candidate(), best2;
  brn_score_quadratic_candidate(E.e(), nullptr, &d, 1, 4, 0.1, 1e-5, 0.25, &best2);
  EXPECT_NEAR(d.point, 0.75 * 5 + 0.25 * 10, 1e-12);
}

TEST(QuadraticCandidate, SmallRangesBranchAtTheMidpoint) {
  Env E;
  Product p;
  p.values = {0.9, 2.0, 1.0};   // x*y - z = 0.8
  // 0.8 r <= 100 * min_range: the midpoint.
  QuadCandidate c = p.candidate(0, 1), best;
  brn_score_quadratic_candidate(E.e(), nullptr, &c, 1, 1, 0.1, 0.01, 0.25, &best);
  EXPECT_NEAR(c.sum, 0.8, 1e-12);
  EXPECT_NEAR(c.point, 0.5, 1e-12);
  // Distance rule 1: the range times the violation sum on both sides.
  EXPECT_NEAR(c.down_distance, c.range * c.sum, 1e-12);
  EXPECT_NEAR(c.up_distance, c.range * c.sum, 1e-12);
}

TEST(QuadraticCandidate, NoViolationNeverWins) {
  Env E;
  Product p;
  p.values = {2.0, 3.0, 6.0};   // z = x*y exactly
  QuadCandidate c = p.candidate(), best;
  brn_score_quadratic_candidate(E.e(), nullptr, &c, 1, 4, 0.1, 1e-5, 0.25, &best);
  EXPECT_EQ(c.score, 0);
  EXPECT_EQ(best.column, -1);
  // A better candidate replaces a worse best, a worse one does not.
  Product q;
  QuadCandidate a = q.candidate();
  brn_score_quadratic_candidate(E.e(), nullptr, &a, 1, 4, 0.1, 1e-5, 0.25, &best);
  EXPECT_EQ(best.column, 0);
  const double s = best.score;
  q.values[2] = 18;  // smaller violation
  QuadCandidate b = q.candidate();
  b.column = 7;
  brn_score_quadratic_candidate(E.e(), nullptr, &b, 1, 4, 0.1, 1e-5, 0.25, &best);
  EXPECT_EQ(best.column, 0);
  EXPECT_EQ(best.score, s);
}

// The cuts of a set as (coefficients over columns 0..2, rhs) with sense 'L'.
struct Row {
  double a[3];
  double rhs;
};

std::vector<Row> rows_of(CutSet *set) {
  std::vector<Row> out;
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, p, &c) || !c || c->rank < 0) continue;
    Row r{{0, 0, 0}, c->rhs};
    for (int k = 0; k < c->nnz; ++k) r.a[c->ind[k]] = c->val[k];
    EXPECT_EQ(c->sense, 'L');
    out.push_back(r);
  }
  return out;
}

double lhs(const Row &r, double x, double y, double z) { return r.a[0] * x + r.a[1] * y + r.a[2] * z; }

struct McCormickCase {
  char kind;
  double coefficient;   // sign of the term: under- or overestimation of z
  size_t count;
};

TEST(McCormick, ValidOnTheBoxAndCutOffTheRelaxationPoint) {
  Env E;
  const double lower[] = {1, -2, -1e20}, upper[] = {4, 3, 1e20};
  const int32_t factor = 1, product = 2;
  const McCormickCase cases[] = {{'B', 1, 2}, {'U', 1, 1}, {'D', 1, 1}, {'B', -1, 2}, {'U', -1, 1}, {'D', -1, 1}};
  for (const McCormickCase &mc : cases) {
    SCOPED_TRACE(std::string(1, mc.kind) + (mc.coefficient > 0 ? " under" : " over"));
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(E.e(), 8, 24, 0, 0, nullptr, &set), 0);
    int32_t ind[3];
    double val[3];
    ASSERT_EQ(brn_mccormick_cuts(E.e(), 0, mc.kind, 0, 1, &factor, 1.0, &product, &mc.coefficient, lower, upper,
                                 nullptr, ind, val, 23, set),
              0);
    const std::vector<Row> rows = rows_of(set);
    EXPECT_EQ(rows.size(), mc.count);
    for (const Row &r : rows)
      for (double x = 1; x <= 4; x += 0.5)
        for (double y = -2; y <= 3; y += 0.5)
          EXPECT_LE(lhs(r, x, y, x * y), r.rhs + 1e-9 * (1 + std::fabs(r.rhs))) << x << " " << y;
    // Every inequality is tight at a corner it is built from and cuts off a
    // point of the box whose z lies on the wrong side of x*y.
    for (const Row &r : rows) {
      bool tight = false, cuts = false;
      for (double x : {1.0, 4.0})
        for (double y : {-2.0, 3.0}) tight = tight || std::fabs(lhs(r, x, y, x * y) - r.rhs) < 1e-9;
      for (double x = 1; x <= 4 && !cuts; x += 0.5)
        for (double y = -2; y <= 3 && !cuts; y += 0.5)
          cuts = lhs(r, x, y, x * y - mc.coefficient * 3) > r.rhs + 1e-6;
      EXPECT_TRUE(tight);
      EXPECT_TRUE(cuts);
    }
    // Under 'U' the inequality uses the lower bound of x: it holds with x at
    // its lower bound tightly for both bounds of y being met at a corner with
    // x = 1; under 'D' at x = 4.
    if (mc.kind != 'B') {
      const double x = mc.kind == 'U' ? 1.0 : 4.0;
      bool at = false;
      for (double y : {-2.0, 3.0}) at = at || std::fabs(lhs(rows[0], x, y, x * y) - rows[0].rhs) < 1e-9;
      EXPECT_TRUE(at);
    }
    cut_free_cutset(&set);
  }
}

TEST(McCormick, SecantOfASquareAndOrderedPairs) {
  Env E;
  const double lower[] = {-1, 0, 0}, upper[] = {3, 5, 1e20};
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(E.e(), 8, 24, 0, 0, nullptr, &set), 0);
  int32_t ind[3];
  double val[3];
  const int32_t factor = 0, product = 2;
  const double coefficient = 1;
  ASSERT_EQ(brn_mccormick_cuts(E.e(), 0, 'B', 0, 1, &factor, 1.0, &product, &coefficient, lower, upper, nullptr, ind,
                               val, 29, set),
            0);
  const std::vector<Row> rows = rows_of(set);
  ASSERT_EQ(rows.size(), 1u);
  // z <= (l + u) x - l u: valid on the square, tight at both bounds.
  for (double x = -1; x <= 3; x += 0.25) EXPECT_LE(lhs(rows[0], x, 0, x * x), rows[0].rhs + 1e-9);
  EXPECT_NEAR(lhs(rows[0], -1, 0, 1), rows[0].rhs, 1e-9);
  EXPECT_NEAR(lhs(rows[0], 3, 0, 9), rows[0].rhs, 1e-9);
  // With only_ordered a term whose other factor comes before x is skipped.
  CutSet *none = nullptr;
  ASSERT_EQ(cut_create_cutset(E.e(), 8, 24, 0, 0, nullptr, &none), 0);
  const int32_t before = 0, z = 2;
  ASSERT_EQ(brn_mccormick_cuts(E.e(), 1, 'B', 1, 1, &before, 1.0, &z, &coefficient, lower, upper, nullptr, ind, val,
                               29, none),
            0);
  EXPECT_EQ(cut_cutset_live_count(none), 0);
  cut_free_cutset(&set);
  cut_free_cutset(&none);
}

// A node of the linearised problem min z1 - z2 over x in [0, 4], y in
// [-1, 3], k in {0..5} with z1 = x y, z2 = x k (columns 3, 4): the record
// holds both products in product form, and the search record the node's
// point.  The spatial branching splits one factor of a violated product
// into two children whose bounds cover the node's range and whose local
// inequalities hold at every point (x, y, k, x y, x k) of their boxes.
struct SpatialNode {
  Env E;
  vrnlp *lp = nullptr;
  MipObject *mip = nullptr;
  MipSearchRecord search{};
  std::vector<double> x;
  ChildBranch *children = nullptr;
  int capacity = 0, nchildren = 0;
  SpatialNode(std::vector<double> point, const double *lb, const double *ub) : x(std::move(point)) {
    Environment *env = E.e();
    int st = 0;
    lp = lp_create_problem(env, &st, "spatial");
    const double obj[] = {0, 0, 0, 1, -1};
    const int64_t beg[] = {0, 0, 0, 0, 0};
    const int cnt[] = {0, 0, 0, 0, 0}, ind[] = {0};
    const double val[] = {0};
    EXPECT_EQ(lp_copy_lp(env, lp, 5, 0, 1, obj, nullptr, nullptr, beg, cnt, ind, val, lb, ub, nullptr, nullptr,
                         nullptr),
              0);
    EXPECT_EQ(mip_copy_ctypes(env, lp, "CCICC"), 0);
    EXPECT_EQ(qc_create_mip_quad_data(env, lp), 0);
    MipQuadData *q = lp->quad_data;
    q->ncols = 3;
    q->nadded = 2;
    q->prod_nnz = 4;
    q->prod_beg = mem_alloc_n<int64_t>(env, 4);
    q->prod_cnt = mem_alloc_n<int32_t>(env, 3);
    q->prod_col = mem_alloc_n<int32_t>(env, 4);
    q->prod_ind = mem_alloc_n<int32_t>(env, 4);
    q->prod_val = mem_alloc_n<double>(env, 4);
    const int64_t b[] = {0, 2, 3, 4};
    const int32_t c[] = {2, 1, 1}, partner[] = {1, 2, 0, 0}, product[] = {3, 4, 3, 4};
    const double coef[] = {1, -1, 1, -1};
    for (int i = 0; i < 4; ++i) {
      q->prod_beg[i] = b[i];
      q->prod_ind[i] = partner[i];
      q->prod_col[i] = product[i];
      q->prod_val[i] = coef[i];
    }
    for (int i = 0; i < 3; ++i) q->prod_cnt[i] = c[i];
    mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
    mip->quad_problem = lp;
    search.lp_x = x.data();
    search.next_seqnum = 10;
    search.seqnum_stride = 1;
  }
  ~SpatialNode() {
    brn_free_child_branches(E.e(), &children, capacity);
    mem_free(E.e()->allocator, &mip);
    lp_free_problem(E.e(), &lp);
  }
  int branch(int *state) {
    return brn_branch_quadratic(E.e(), mip, lp, &search, state, &children, &capacity, &nchildren);
  }
};

const double kLower[] = {0, -1, 0, -4, 0}, kUpper[] = {4, 3, 5, 12, 20};

// Every cut of a child's set at the point of the five columns.
bool child_cuts_hold(const ChildBranch &child, double x, double y, double k) {
  const double v[5] = {x, y, k, x * y, x * k};
  for (int p = 0; p < child.constraints->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(child.constraints, p, &c) || !c || c->rank < 0) continue;
    double a = 0;
    for (int e = 0; e < c->nnz; ++e) a += c->val[e] * v[c->ind[e]];
    const double slack = 1e-9 * (1 + std::fabs(c->rhs));
    if (c->sense == 'L' && a > c->rhs + slack) return false;
    if (c->sense == 'G' && a < c->rhs - slack) return false;
    if (c->sense == 'E' && std::fabs(a - c->rhs) > slack) return false;
  }
  return true;
}

TEST(SpatialBranching, ViolatedProductsSplitAFactorWithValidLocalCuts) {
  struct Case {
    const char *name;
    std::vector<double> point;
  };
  // z1 below x y (the objective pushes it down), z2 above x k (pushed up).
  const Case cases[] = {
      {"product below", {2, 1, 3, -1, 6}},
      {"product above", {1.5, 2, 2, 3, 5}},
      {"both", {3, -0.5, 4, -3, 14}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SpatialNode n(c.point, kLower, kUpper);
    int state = MIP_STATE_FRACTIONAL;
    ASSERT_EQ(n.branch(&state), 0);
    ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
    ASSERT_EQ(n.nchildren, 2);
    const ChildBranch &a = n.children[0], &b = n.children[1];
    ASSERT_EQ(a.column, b.column);
    const int f = a.column;
    ASSERT_TRUE(f >= 0 && f < 3);
    EXPECT_NE(a.kind, b.kind);
    EXPECT_TRUE((a.kind == 'U' || a.kind == 'D') && (b.kind == 'U' || b.kind == 'D'));
    EXPECT_EQ(a.value, b.value);
    // The point lies inside the column's range, a tenth of it from each bound.
    const double r = kUpper[f] - kLower[f];
    EXPECT_GE(a.value, kLower[f] + 0.1 * r - 1e-12);
    EXPECT_LE(a.value, kUpper[f] - 0.1 * r + 1e-12);
    EXPECT_NE(a.seqnum, b.seqnum);
    EXPECT_EQ(n.search.next_seqnum, 12);
    // The node's bounds are as they were.
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(n.lp->data->lb[j], kLower[j]);
      EXPECT_EQ(n.lp->data->ub[j], kUpper[j]);
    }
    // Each child's cuts hold over its box (a grid with the integer k at its
    // values; the child bound of an integer column is rounded).
    for (const ChildBranch *child : {&a, &b}) {
      ASSERT_NE(child->constraints, nullptr);
      EXPECT_GT(cut_cutset_live_count(child->constraints), 0);
      double lo[3] = {kLower[0], kLower[1], kLower[2]}, hi[3] = {kUpper[0], kUpper[1], kUpper[2]};
      const bool integer = f == 2;
      if (child->kind == 'U') lo[f] = integer ? std::floor(child->value + 1e-10) + 1 : child->value;
      else hi[f] = integer ? std::floor(child->value + 1e-10) : child->value;
      for (double x = lo[0]; x <= hi[0] + 1e-12; x += (hi[0] - lo[0]) / 8)
        for (double y = lo[1]; y <= hi[1] + 1e-12; y += (hi[1] - lo[1]) / 8)
          for (double k = lo[2]; k <= hi[2] + 1e-12; k += 1)
            EXPECT_TRUE(child_cuts_hold(*child, x, y, k)) << child->kind << " " << x << " " << y << " " << k;
    }
  }
}

TEST(SpatialBranching, WhatItLeavesAlone) {
  // Every product exact at the point: no candidate, no child.
  {
    SpatialNode n({2, 1, 3, 2, 6}, kLower, kUpper);
    int state = MIP_STATE_FRACTIONAL;
    ASSERT_EQ(n.branch(&state), 0);
    EXPECT_EQ(n.nchildren, 0);
  }
  // A product violated only against the objective's push (z1 above x y,
  // which the objective would lower) is no reason to branch.
  {
    SpatialNode n({2, 1, 3, 4, 6}, kLower, kUpper);
    int state = MIP_STATE_FRACTIONAL;
    ASSERT_EQ(n.branch(&state), 0);
    EXPECT_EQ(n.nchildren, 0);
  }
  // Crossing bounds: the node is infeasible, without children.
  {
    double ub[5];
    std::copy(kUpper, kUpper + 5, ub);
    ub[1] = -2;
    SpatialNode n({2, 1, 3, -1, 6}, kLower, ub);
    int state = MIP_STATE_FRACTIONAL;
    ASSERT_EQ(n.branch(&state), 0);
    EXPECT_EQ(state, MIP_STATE_INFEASIBLE);
    EXPECT_EQ(n.nchildren, 0);
  }
  // A column branching already chosen: kept on a column of range below 3,
  // replaced on one of range at least 3.
  for (const double k_upper : {2.0, 5.0}) {
    double ub[5];
    std::copy(kUpper, kUpper + 5, ub);
    ub[2] = k_upper;
    SpatialNode n({2, 1, 1.5, -1, 3}, kLower, ub);
    ASSERT_EQ(brn_grow_child_branches(n.E.e(), &n.children, &n.capacity, 2), 0);
    brn_init_child_branch(n.E.e(), &n.children[0], 'D', 2, -1, 3, 1.5, 0, 0);
    brn_init_child_branch(n.E.e(), &n.children[1], 'U', 2, -1, 4, 1.5, 0, 0);
    n.nchildren = 2;
    int state = MIP_STATE_FRACTIONAL;
    ASSERT_EQ(n.branch(&state), 0);
    ASSERT_EQ(n.nchildren, 2);
    if (k_upper < 3) {
      EXPECT_EQ(n.children[0].column, 2);
      EXPECT_EQ(n.children[0].value, 1.5);
      EXPECT_EQ(n.children[0].constraints, nullptr);
    } else {
      EXPECT_NE(n.children[0].value, 1.5);
      EXPECT_NE(n.children[0].constraints, nullptr);
      // The records keep their sequence numbers.
      EXPECT_EQ(n.children[0].seqnum + n.children[1].seqnum, 7);
      EXPECT_EQ(n.search.next_seqnum, 10);
    }
  }
}

}  // namespace

