// The check of a candidate against the cones of the node QCP and its repair:
// the node QCP solved with the integer columns fixed at the candidate.  The
// fixture is the nearest integer point to p = (1.3, 2.6) under the Euclidean
// norm: with x = 1, y = 3 fixed the repaired point has u = -0.3, v = 0.4 and
// t = 0.5, which the test derives itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/node/node_lp.h"
#include "mip/node/node_qcp.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

const char *kModel =
    "minimize\n obj: t\nsubject to\n du: u - x = -1.3\n dv: v - y = -2.6\n"
    " c: [ u ^ 2 + v ^ 2 - t ^ 2 ] <= 0\nbounds\n u free\n v free\n 0 <= x <= 5\n 0 <= y <= 5\n"
    "general\n x y\nend\n";

struct Fixture {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  MipObject *mip = nullptr;
  vrnlp *node_lp = nullptr;
  int t = 0, u = 0, v = 0, x = 0, y = 0;
  Fixture() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
    lp = VRNcreateprob(env, &st, "repair");
    const std::string text = kModel;
    EXPECT_EQ(VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    vrnlp *p = L(lp);
    if (!p->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), p), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), p, 0, 0, nullptr), 0);
    mip = p->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), p, mip), 0);
    if (!p->relaxation_lp) {
      EXPECT_EQ(mip_create_node_lp(E(env), p), 0);
    }
    node_lp = p->relaxation_lp;
    int *idx[] = {&t, &u, &v, &x, &y};
    const char *names[] = {"t", "u", "v", "x", "y"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(VRNgetcolindex(env, lp, names[k], idx[k]), 0);
  }
  ~Fixture() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  struct Check {
    int st = -1, rejected = -1, accepted = -1, unchanged = -1;
    double z = 0;
    std::vector<double> point;
  };
  Check check(std::vector<double> point) {
    Check c;
    c.st = qc_check_candidate_cones(E(env), mip, L(lp)->mip, L(lp)->data->ctype, node_lp, point.data(), &c.z,
                                    &c.rejected, &c.accepted, &c.unchanged);
    c.point = point;
    return c;
  }
  std::vector<double> at(double tv, double uv, double vv, double xv, double yv) const {
    std::vector<double> p(5);
    p[t] = tv, p[u] = uv, p[v] = vv, p[x] = xv, p[y] = yv;
    return p;
  }
};

TEST(CandidateCones, PointOnTheConesIsAcceptedUnchanged) {
  Fixture f;
  ASSERT_NE(f.node_lp, nullptr);
  ASSERT_NE(f.node_lp->node_qcp, nullptr);
  const auto p = f.at(0.5 + 1e-9, -0.3, 0.4, 1, 3);
  const auto c = f.check(p);
  EXPECT_EQ(c.st, 0);
  EXPECT_EQ(c.accepted, 1);
  EXPECT_EQ(c.unchanged, 1);
  EXPECT_EQ(c.rejected, 0);
  EXPECT_EQ(c.point, p);
}

TEST(CandidateCones, RepairedCandidateIsAcceptedWhenFeasible) {
  Fixture f;
  ASSERT_NE(f.node_lp, nullptr);
  // Integer columns at (1, 3), the last within the integrality tolerance; the
  // continuous part on its rows but off its cone (t short by 0.4).
  const auto c = f.check(f.at(0.1, -0.3, 0.4, 1.0, 3.0 - 1e-7));
  ASSERT_EQ(c.st, 0);
  EXPECT_EQ(c.accepted, 1);
  EXPECT_EQ(c.rejected, 0);
  EXPECT_EQ(c.unchanged, 0);
  EXPECT_NEAR(c.z, 0.5, 1e-6);
  const auto &q = c.point;
  EXPECT_EQ(q[f.x], 1.0);
  EXPECT_EQ(q[f.y], 3.0);
  // The repaired point meets the rows and the cone.
  EXPECT_NEAR(q[f.u] - q[f.x], -1.3, 1e-6);
  EXPECT_NEAR(q[f.v] - q[f.y], -2.6, 1e-6);
  EXPECT_LE(q[f.u] * q[f.u] + q[f.v] * q[f.v] - q[f.t] * q[f.t], 1e-6);
  EXPECT_NEAR(q[f.t], 0.5, 1e-6);
}

TEST(CandidateCones, RepairedCandidateBelowTheBestBoundIsRejected) {
  Fixture f;
  ASSERT_NE(f.node_lp, nullptr);
  ASSERT_NE(f.mip->best_bound, nullptr);
  // A best bound of 0.6 claims no point is below it; the repair's 0.5 lies
  // below by more than (|B| + 0.01) 1e-4: numerically doubtful.
  mip_set_best_bound(f.mip->best_bound, 0.6);
  const auto c = f.check(f.at(0.1, -0.3, 0.4, 1.0, 3.0));
  ASSERT_EQ(c.st, 0);
  EXPECT_EQ(c.rejected, 1);
  EXPECT_EQ(c.accepted, 0);
  EXPECT_NEAR(c.z, 0.5, 1e-6);
  // Within the allowance it is accepted.
  mip_set_best_bound(f.mip->best_bound, 0.5 + 0.5 * (0.51 * 1e-4));
  const auto d = f.check(f.at(0.1, -0.3, 0.4, 1.0, 3.0));
  ASSERT_EQ(d.st, 0);
  EXPECT_EQ(d.rejected, 0);
  EXPECT_EQ(d.accepted, 1);
}

TEST(CandidateCones, InfeasibleRepairIsNeitherAcceptedNorRejected) {
  Fixture f;
  ASSERT_NE(f.node_lp, nullptr);
  // t bounded by 0.1 in the node: with (1, 3) fixed no point meets the cone.
  int j = f.t;
  char letter = 'U';
  double b = 0.1;
  ASSERT_EQ(lp_chg_bounds(E(f.env), f.node_lp, 1, &j, &letter, &b), 0);
  const auto c = f.check(f.at(0.1, -0.3, 0.4, 1.0, 3.0));
  ASSERT_EQ(c.st, 0);
  EXPECT_EQ(c.accepted, 0);
  EXPECT_EQ(c.rejected, 0);
  EXPECT_GE(c.z, 1e75);
}

}  // namespace

namespace {

// The rows of lp past first, each as (column, value) pairs.
std::vector<std::vector<std::pair<int, double>>> rows_from(VRNENVptr env, vrnlp *lp, int first) {
  std::vector<std::vector<std::pair<int, double>>> out;
  const int m = lp->data->nrows, n = lp->data->ncols;
  for (int i = first; i < m; ++i) {
    std::vector<int> ind(n + 1);
    std::vector<double> val(n + 1);
    int64_t nz = 0, beg = 0, surplus = 0;
    EXPECT_EQ(lp_get_rows(E(env), lp, &nz, &beg, ind.data(), val.data(), n + 1, &surplus, i, i), 0);
    std::vector<std::pair<int, double>> r;
    for (int64_t k = 0; k < nz; ++k) r.push_back({ind[k], val[k]});
    std::sort(r.begin(), r.end());
    out.push_back(r);
  }
  return out;
}

// The node QCP's cut rows are the search's active cuts: all of them but the
// cones' own tangents, or only the user's cuts; each load replaces the rows
// of the previous one (and any other row past the problem's).
TEST(NodeQcpRows, ActiveCutsReplaceTheCutRows) {
  Fixture f;
  vrnlp *q = f.node_lp->node_qcp;
  ASSERT_NE(q, nullptr);
  const int base = f.mip->transformed_rows;
  ASSERT_EQ(q->data->nrows, base);
  CutPool *pool = f.mip->transformed_cuts;
  ASSERT_NE(pool, nullptr);
  struct Offered {
    int type;
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
  };
  const std::vector<Offered> offered = {{CUT_MIR, {f.x, f.y}, {1, 1}, 7},
                                        {CUT_CONE, {f.u, f.t}, {1, -1}, 0},
                                        {CUT_USER, {f.x}, {1}, 4}};
  for (const Offered &o : offered) {
    std::vector<int32_t> ind(o.ind.begin(), o.ind.end());
    std::vector<double> val = o.val;
    int duplicate = 0, position = -1, rejected = 0;
    ASSERT_EQ(cut_add_to_slot(E(f.env), pool, 0, o.type, 0, static_cast<int>(ind.size()), 'L', o.rhs, 1e10,
                              ind.data(), val.data(), &duplicate, &position, &rejected),
              0);
  }
  int active = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(E(f.env), pool, 0, &active, nullptr), 0);
  ASSERT_EQ(cut_active_count(pool), 3);
  // A stale row past the problem's.
  const double one = 1, rhs = 100;
  const char sense = 'L';
  const int64_t beg = 0;
  const int col = f.y;
  ASSERT_EQ(lp_add_rows(E(f.env), q, 0, 1, 1, &rhs, &sense, &beg, &col, &one, nullptr, nullptr), 0);
  // The cuts are normalised to largest coefficient 1: x + y <= 7 and x <= 4.
  const std::vector<std::pair<int, double>> mir = {{std::min(f.x, f.y), 1.0}, {std::max(f.x, f.y), 1.0}},
                                            user = {{f.x, 1.0}};
  ASSERT_EQ(qc_load_node_qcp_rows(E(f.env), f.mip, q, 0), 0);
  EXPECT_EQ(rows_from(f.env, q, base), (std::vector<std::vector<std::pair<int, double>>>{mir, user}));
  ASSERT_EQ(qc_load_node_qcp_rows(E(f.env), f.mip, q, 1), 0);
  EXPECT_EQ(rows_from(f.env, q, base), (std::vector<std::vector<std::pair<int, double>>>{user}));
  double r = 0;
  ASSERT_EQ(lp_get_rhs(E(f.env), q, &r, base, base), 0);
  EXPECT_EQ(r, 4.0);
  ASSERT_EQ(qc_load_node_qcp_rows(E(f.env), f.mip, q, 0), 0);
  EXPECT_EQ(q->data->nrows, base + 2);
}

}  // namespace
