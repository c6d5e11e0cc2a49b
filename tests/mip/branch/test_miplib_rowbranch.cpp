// Branching on a whole row on csched008 (MIPLIB 2017), a scheduling model whose
// start times s_j = sum_t t x_jt are continuous in the model, implied integer
// for the root, and linked to the start binaries x_jt of each job (a GUB link
// that the root turns into a branching row).  The known optimal schedule,
// checked on the model as read at the optimum of optima.tsv, must stay in a
// child of every row branching the root sets up, with presolve on and off; and
// (long) the search's best bound, through the restarts of the search, must stay
// at or below the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mip_check.h"
#include "mip/branch/row_branch.h"
#include "mip/records/bound_changes.h"
#include "mip/presolve/road.h"
#include "mip/records/object.h"
#include "mip/tree/node.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "child_admits.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

const char *const kModel = "csched008";

// The start period of each job 1..50 in an optimal schedule (makespan 173).
const std::vector<std::pair<int, int>> kStarts = {
    {1, 2},    {2, 44},   {3, 39},   {4, 127},  {5, 89},   {6, 125},  {7, 90},   {8, 48},   {9, 116},  {10, 79},
    {11, 114}, {12, 59},  {13, 87},  {14, 3},   {15, 153}, {16, 71},  {17, 157}, {18, 129}, {19, 151}, {20, 142},
    {21, 141}, {22, 155}, {23, 131}, {24, 151}, {25, 7},   {26, 61},  {27, 70},  {28, 14},  {29, 81},  {30, 36},
    {31, 35},  {32, 59},  {33, 75},  {34, 161}, {35, 107}, {36, 16},  {37, 90},  {38, 141}, {39, 19},  {40, 7},
    {41, 118}, {42, 100}, {43, 17},  {44, 98},  {45, 47},  {46, 52},  {47, 67},  {48, 129}, {49, 160}, {50, 13}};

// csched008 read with the display off, on one thread.
struct Model : miptest::MiplibModel {
  Model() : miptest::MiplibModel(kModel, {}, "miplib2017") {}
};

double optimum() {
  double z = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib2017", kModel, &z));
  return z;
}

// The whole optimal solution: the start binaries fixed at the schedule (every
// other start binary at 0) in a copy of the model, which then leaves only the
// continuous columns to settle; checked on the model as read.  Empty when it
// cannot be had.
std::vector<double> known_solution(Model &m) {
  int st = 0;
  VRNLPptr fixed = VRNcloneprob(m.env, m.lp, &st);
  if (st || !fixed) return {};
  const int n = VRNgetnumcols(m.env, m.lp);
  std::vector<char> types(static_cast<size_t>(n));
  VRNgetctype(m.env, m.lp, types.data(), 0, n - 1);
  std::vector<int> idx;
  std::vector<char> lu;
  std::vector<double> bd;
  for (int j = 0; j < n; ++j)
    if (types[static_cast<size_t>(j)] == 'B') {
      idx.push_back(j);
      lu.push_back('U');
      bd.push_back(0.0);
    }
  for (const auto &[job, start] : kStarts) {
    const std::string name = "x#" + std::to_string(job) + "#" + std::to_string(start);
    int j = -1;
    if (VRNgetcolindex(m.env, m.lp, name.c_str(), &j) || j < 0) return {};
    for (size_t k = 0; k < idx.size(); ++k)
      if (idx[k] == j) bd[k] = 1.0;
    idx.push_back(j);
    lu.push_back('L');
    bd.push_back(1.0);
  }
  std::vector<double> x;
  if (VRNchgbds(m.env, fixed, static_cast<int>(idx.size()), idx.data(), lu.data(), bd.data()) == 0 &&
      VRNmipopt(m.env, fixed) == 0 && VRNgetstat(m.env, fixed) == 101) {
    x.resize(static_cast<size_t>(n));
    if (VRNgetx(m.env, fixed, x.data(), 0, n - 1)) x.clear();
  }
  VRNfreeprob(m.env, &fixed);
  if (x.empty()) return {};
  const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, 1e-6);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, optimum(), 1e-6);
  return check.feasible ? x : std::vector<double>{};
}

bool admits(const ChildBranch &child, const std::vector<double> &x) { return miptest::child_admits(child, x, 1e-6); }

class Csched008RowBranching : public ::testing::TestWithParam<bool> {};

// The root's preparation on the problem searched (the presolved problem, or the
// model itself without presolve), then a branching on each row the columns are
// assigned to: the known solution, in the searched problem's columns, lies in
// one of the two children of each.
TEST_P(Csched008RowBranching, KnownSolutionStaysInAChild) {
  const bool presolve = GetParam();
  Model m;
  ASSERT_EQ(m.read, 0);
  const std::vector<double> xs = known_solution(m);
  ASSERT_FALSE(xs.empty());
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  vrnlp *P = lp;
  std::vector<double> px = xs;
  if (presolve) {
    ASSERT_EQ(pre_mip_presolve(env, lp, 0, nullptr), 0);
    ASSERT_TRUE(lp->presolve && lp->presolve->reduced);
    P = lp->presolve->reduced;
    px.assign(static_cast<size_t>(std::max(P->data->ncols, 1)), 0.0);
    ASSERT_EQ(post_crush_x(env, lp, xs.data(), px.data()), 0);
    px.resize(static_cast<size_t>(P->data->ncols));
  }
  if (!P->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, P), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, P, 0, 0, nullptr), 0);
  MipObject *mip = P->mip->mip_object;
  MipRootPrepCounts counts{};
  ASSERT_EQ(mip_prepare_root(env, P, lp, mip, &counts), 0);
  const auto *group = static_cast<const int32_t *>(mip->column_group_index.current);
  ASSERT_NE(group, nullptr) << "no branching rows: the model no longer shows the case";
  std::set<int> rows;
  int branched = 0;
  for (int j = 0; j < P->data->ncols; ++j) {
    if (group[j] < 0 || !rows.insert(group[j]).second) continue;
    ChildBranch down{}, up{};
    int done = 0;
    ASSERT_EQ(brn_branch_on_row(env, P, mip, px.data(), &down, 1, 0.0, 0.5, &up, 2, group[j], j, &done), 0);
    if (done) {
      ++branched;
      EXPECT_TRUE(admits(down, px) || admits(up, px)) << "row " << group[j] << " cuts off the known solution";
    }
    mip_bdchg_free(env, &down.bound_changes);
    mip_bdchg_free(env, &up.bound_changes);
  }
  EXPECT_GT(branched, 0);
}

INSTANTIATE_TEST_SUITE_P(Miplib, Csched008RowBranching, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Presolved" : "NoPresolve"; });

// The default search on one thread restarts twice within its first 3,400
// nodes; without an incumbent its best bound must not pass the optimum.
TEST(LongCsched008, BoundThroughRestartsStaysAtOrBelowOptimum) {
  Model m;
  ASSERT_EQ(m.read, 0);
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 3400);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum());
}

}  // namespace
