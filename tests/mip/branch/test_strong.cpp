// Strong branching on small LPs: every value VRNstrongbranch reports equals
// the optimum the test gets by re-solving a copy of the problem with that one
// bound changed; the problem's solution, basis, dual norms and parameters are
// unchanged afterwards; a split over worker environments gives the serial
// results; and the refusals and the warning of the operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "mip/branch/strong.h"
#include "problem/problem.h"
#include "runtime/error.h"
#include "problem/model/problem_record.h"
#include "simplex/simplex.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/param.h"
#include "runtime/par.h"
#include "busy_thread.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Case {
  std::string name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
};

// Knapsack-like relaxations whose optimal bases hold fractional columns, a
// maximisation and a minimisation, one with a branch that is infeasible.
std::vector<Case> cases() {
  return {
      {"knapsack_max", -1, {5, 4, 3, 7, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
       {{2, 3, 1, 4, 5}, {1, 1, 1, 1, 1}}, "LL", {7.5, 3.5}},
      {"cover_min", 1, {3, 2, 4, 5}, {0, 0, 0, 0}, {4, 4, 4, 4},
       {{1, 2, 1, 3}, {2, 1, 3, 1}, {1, 1, 0, 0}}, "GGL", {7.3, 6.6, 2.5}},
      {"tight_min", 1, {1, 1, 2}, {0, 0, 0}, {1, 1, 10},
       {{1, 1, 0}, {1, -1, 1}, {0, 1, 2}}, "EGG", {1.5, 0.2, 1.1}},
      {"binaries_min", 1, {3, 2, 4, 2, 5, 3}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1},
       {{1, 1, 0, 0, 1, 0}, {0, 1, 1, 0, 0, 1}, {1, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 1}}, "GGGG", {1.5, 1, 1.2, 1}},
      {"equality_max", -1, {2, 3, 1, 1}, {0, 0, 0, 0}, {3, 3, 3, 3},
       {{1, 1, 1, 1}, {2, 5, 1, 0}, {0, 1, 0, 1}}, "ELL", {4.5, 9.7, 2.2}},
  };
}

double objective_with(VRNENVptr env, VRNLPptr lp, int j, char lu, double bound, int *stat) {
  int st = 0;
  VRNLPptr copy = VRNcloneprob(env, lp, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(VRNchgbds(env, copy, 1, &j, &lu, &bound), 0);
  EXPECT_EQ(VRNlpopt(env, copy), 0);
  *stat = VRNgetstat(env, copy);
  double z = 0;
  if (*stat == VRN_STAT_OPTIMAL) {
    EXPECT_EQ(VRNgetobjval(env, copy, &z), 0);
  }
  VRNfreeprob(env, &copy);
  return z;
}

struct Solved {
  std::vector<double> x, pi, dj, norms;
  std::vector<int> cstat, rstat, heads;
  double z = 0;
  int status = 0;
  void read(VRNENVptr env, VRNLPptr lp) {
    const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
    x.assign(n, 0);
    dj.assign(n, 0);
    pi.assign(m, 0);
    cstat.assign(n, 0);
    rstat.assign(m, 0);
    norms.assign(m, 0);
    heads.assign(m, 0);
    status = VRNgetstat(env, lp);
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetpi(env, lp, pi.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetdj(env, lp, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0);
    int len = 0;
    if (VRNgetdnorms(env, lp, norms.data(), heads.data(), &len) == 0) {
      norms.resize(len);
      heads.resize(len);
    } else {
      norms.clear();
      heads.clear();
    }
  }
};

void expect_same(const Solved &a, const Solved &b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.pi, b.pi);
  EXPECT_EQ(a.dj, b.dj);
  EXPECT_EQ(a.cstat, b.cstat);
  EXPECT_EQ(a.rstat, b.rstat);
  EXPECT_EQ(a.norms, b.norms);
  EXPECT_EQ(a.heads, b.heads);
}

// Every value strong branching gave for the problem of case c (solved as
// `before`) against the optimum of a copy with that one bound changed: a
// nonbasic column gets no trial, an infeasible side the infinite value.
void expect_reoptima(VRNENVptr env, VRNLPptr lp, const Case &c, const Solved &before, const std::vector<double> &down,
                     const std::vector<double> &up) {
  const int n = static_cast<int>(c.obj.size());
  int fractional_basic = 0;
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE("column " + std::to_string(j));
    if (before.cstat[j] != VRN_BASIC) {
      EXPECT_EQ(down[j], -c.objsen * 1e20);
      EXPECT_EQ(up[j], -c.objsen * 1e20);
      continue;
    }
    const double f = std::floor(before.x[j]);
    fractional_basic += before.x[j] - f > 1e-6;
    for (int side = 0; side < 2; ++side) {
      int stat = 0;
      // The branch bounds stay within the column's own bounds.
      const double ref = side == 0 ? objective_with(env, lp, j, 'U', std::max(f, c.lb[j]), &stat)
                                   : objective_with(env, lp, j, 'L', std::min(f + 1, c.ub[j]), &stat);
      const double got = side == 0 ? down[j] : up[j];
      if (stat == VRN_STAT_INFEASIBLE) {
        EXPECT_EQ(got, c.objsen * 1e75) << "side " << side;
      } else {
        ASSERT_EQ(stat, VRN_STAT_OPTIMAL);
        EXPECT_NEAR(got, ref, 1e-7 * (1 + std::fabs(ref))) << "side " << side;
      }
    }
  }
  EXPECT_GT(fractional_basic, 0) << "the case must branch on something";
}

class StrongBranchCases : public ::testing::TestWithParam<Case> {};

TEST_P(StrongBranchCases, EachValueIsTheOptimumWithThatBoundChanged) {
  const Case &c = GetParam();
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  Solved before;
  before.read(m.env, m.lp);
  const int n = static_cast<int>(c.obj.size());
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  std::vector<double> down(n, -7), up(n, -7);
  LpParams *P = E(m.env)->lp_params;
  const LpParamValues params = *P;
  ASSERT_EQ(VRNstrongbranch(m.env, m.lp, all.data(), n, down.data(), up.data(), 100000), 0);
  // Every parameter is back, and so is the problem's solution.
  EXPECT_EQ(std::memcmp(&params, static_cast<LpParamValues *>(P), sizeof params), 0);
  Solved after;
  after.read(m.env, m.lp);
  expect_same(before, after);
  std::vector<double> lb(n), ub(n);
  ASSERT_EQ(VRNgetlb(m.env, m.lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(m.env, m.lp, ub.data(), 0, n - 1), 0);
  EXPECT_EQ(lb, c.lb);
  EXPECT_EQ(ub, c.ub);
  expect_reoptima(m.env, m.lp, c, before, down, up);
}

INSTANTIATE_TEST_SUITE_P(Lps, StrongBranchCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// The split over three worker environments answers as the serial trials do:
// every value without status arrays (the form VRNstrongbranch uses), and every
// side both runs settled with them (implied results and the skip rule settle
// different sides in different blocks).
TEST(StrongBranchSplit, ThreeWorkersGiveTheSerialResults) {
  const Case c = cases()[1];
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  const int n = static_cast<int>(c.obj.size());
  std::vector<int> cols;
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < n; ++j) cols.push_back(j);
  const int k = static_cast<int>(cols.size());
  Solved before;
  before.read(m.env, m.lp);
  for (int with_status = 0; with_status < 2; ++with_status) {
    SCOPED_TRACE(with_status ? "status arrays" : "no status arrays");
    std::vector<double> d[2], u[2];
    std::vector<int> ds[2], us[2];
    for (int run = 0; run < 2; ++run) {
      d[run].assign(k, 0);
      u[run].assign(k, 0);
      ds[run].assign(k, 0);
      us[run].assign(k, 0);
      int *dsp = with_status ? ds[run].data() : nullptr, *usp = with_status ? us[run].data() : nullptr;
      if (run == 0) {
        ASSERT_EQ(brn_strong_branch_columns(E(m.env), L(m.lp), nullptr, nullptr, nullptr, cols.data(), 1e-6, k,
                                            d[run].data(), u[run].data(), dsp, usp, nullptr, 1000,
                                            BRN_NO_LOOK_AHEAD, 1, 1, nullptr),
                  0);
      } else {
        // The split itself (without a thread team its workers run in turn).
        ASSERT_EQ(brn_strong_branch_parallel(E(m.env), L(m.lp), nullptr, nullptr, nullptr, cols.data(), 1e-6, k,
                                             d[run].data(), u[run].data(), dsp, usp, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, nullptr, nullptr, 1000, 1, nullptr, 3),
                  0);
      }
    }
    EXPECT_EQ(E(m.env)->clone_count, 3);
    for (int i = 0; i < k; ++i) {
      if (!with_status || (ds[0][i] >= 0 && ds[1][i] >= 0)) {
        EXPECT_NEAR(d[0][i], d[1][i], 1e-9 * (1 + std::fabs(d[0][i]))) << i;
      }
      if (!with_status || (us[0][i] >= 0 && us[1][i] >= 0)) {
        EXPECT_NEAR(u[0][i], u[1][i], 1e-9 * (1 + std::fabs(u[0][i]))) << i;
      }
    }
  }
  Solved after;
  after.read(m.env, m.lp);
  expect_same(before, after);
}

TEST(StrongBranchSplit, BlocksFollowTheWorkerCount) {
  int first = 0, length = 0;
  const int expect[3][2] = {{0, 4}, {4, 3}, {7, 3}};
  for (int b = 0; b < 3; ++b) {
    brn_strong_branch_block(10, 3, b, &first, &length);
    EXPECT_EQ(first, expect[b][0]);
    EXPECT_EQ(length, expect[b][1]);
  }
}

// A split on a thread team of k threads: the caller and its k - 1 idle
// threads run the k workers (asked for more, the split takes the team's size),
// and the values are those of the serial trials.  With one of the team's
// threads held by another task the k workers run in turn, with the same values.
struct TeamSplit {
  VRNENVptr env;
  VRNLPptr lp;
  std::vector<int> cols;
  int ask = 0;
  bool busy = false;
  int status = -1;
  int clones = -1;
  std::vector<double> down, up;
};

int team_split_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<TeamSplit *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->busy && !busy.emplace(env).started()) return -1;
  const int k = static_cast<int>(r->cols.size());
  r->down.assign(k, 0);
  r->up.assign(k, 0);
  r->status = brn_strong_branch_columns(env, L(r->lp), nullptr, nullptr, nullptr, r->cols.data(), 1e-6, k,
                                        r->down.data(), r->up.data(), nullptr, nullptr, nullptr, 1000,
                                        BRN_NO_LOOK_AHEAD, 1, r->ask, nullptr);
  r->clones = env->clone_count;
  return 0;
}

TEST(StrongBranchSplit, ATeamOfKThreadsRunsKWorkers) {
  const Case c = cases()[1];
  const int n = static_cast<int>(c.obj.size());
  std::vector<int> cols;
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < n; ++j) cols.push_back(j);
  const int count = static_cast<int>(cols.size());
  const struct {
    int team, ask;
    bool busy;
  } runs[] = {{2, 2, false}, {3, 3, false}, {4, 4, false}, {4, 9, false}, {4, 4, true}, {3, 3, true}};
  for (const auto &run : runs) {
    SCOPED_TRACE("team " + std::to_string(run.team) + " asked " + std::to_string(run.ask) +
                 (run.busy ? " one thread busy" : ""));
    vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    Solved before;
    before.read(m.env, m.lp);
    std::vector<double> d(count), u(count);
    ASSERT_EQ(brn_strong_branch_columns(E(m.env), L(m.lp), nullptr, nullptr, nullptr, cols.data(), 1e-6, count,
                                        d.data(), u.data(), nullptr, nullptr, nullptr, 1000, BRN_NO_LOOK_AHEAD, 1, 1,
                                        nullptr),
              0);
    TeamSplit r{m.env, m.lp, cols, run.ask, run.busy};
    OptimizerJob job{nullptr, 0, &r};
    // A held thread never advances its work count: the busy case runs on an
    // opportunistic team.
    ASSERT_EQ(thr_run_on_new_team(E(m.env), &job, team_split_body, run.team, run.busy ? 0 : 1), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.clones, run.team);
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(r.down[i], d[i], 1e-9 * (1 + std::fabs(d[i]))) << i;
      EXPECT_NEAR(r.up[i], u[i], 1e-9 * (1 + std::fabs(u[i]))) << i;
    }
    Solved after;
    after.read(m.env, m.lp);
    expect_same(before, after);
  }
}

// VRNstrongbranch's trials called inside a deterministic team of four while
// another task holds `held` of its threads: the values are those of the
// trials outside a team, and the values and the work charged are the same
// whatever the team holds (the split follows the team's size).
struct TeamApiRun {
  VRNENVptr env;
  VRNLPptr lp;
  std::vector<int> cols;
  int held = 0;
  bool held_started = true;
  int status = -1;
  uint64_t units = 0;
  std::vector<double> down, up;
};

int team_api_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<TeamApiRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->held > 0 && !busy.emplace(env, r->held).started()) r->held_started = false;
  // Without threads held, a child environment of the caller still exists as
  // the holding task's does: the number of the caller's children shows in
  // the work of creating the workers' clones.
  int cst = 0;
  Environment *extra = r->held == 0 ? env_create_child(env, 1, &cst) : nullptr;
  const int k = static_cast<int>(r->cols.size());
  r->down.assign(k, 0);
  r->up.assign(k, 0);
  const uint64_t before = thr_count_load(env_counter(env));
  r->status = brn_strong_branch_api(env, L(r->lp), r->cols.data(), k, r->down.data(), r->up.data(), 1000);
  r->units = thr_count_load(env_counter(env)) - before;
  if (extra) env_free_child(env, &extra);
  return 0;
}

TEST(StrongBranchApi, InADeterministicTeamRepeatsWhateverTheTeamHolds) {
  const int team = 4;
  for (const Case &c : {cases()[1], cases()[3]}) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.obj.size());
    std::vector<int> cols;
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < n; ++j) cols.push_back(j);
    const int count = static_cast<int>(cols.size());
    std::optional<TeamApiRun> first;
    for (int held : {0, 1, team - 1}) {
      SCOPED_TRACE(std::to_string(held) + " threads held");
      vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
      ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
      std::vector<double> d(count), u(count);
      ASSERT_EQ(VRNstrongbranch(m.env, m.lp, cols.data(), count, d.data(), u.data(), 1000), 0);
      Solved before;
      before.read(m.env, m.lp);
      TeamApiRun r{m.env, m.lp, cols, held};
      OptimizerJob job{nullptr, 0, &r};
      ASSERT_EQ(thr_run_on_new_team(E(m.env), &job, team_api_body, team, 1), 0);
      EXPECT_TRUE(r.held_started);
      ASSERT_EQ(r.status, 0);
      for (int i = 0; i < count; ++i) {
        EXPECT_NEAR(r.down[i], d[i], 1e-9 * (1 + std::fabs(d[i]))) << i;
        EXPECT_NEAR(r.up[i], u[i], 1e-9 * (1 + std::fabs(u[i]))) << i;
      }
      Solved after;
      after.read(m.env, m.lp);
      expect_same(before, after);
      if (!first) {
        first = r;
        continue;
      }
      EXPECT_EQ(r.down, first->down);
      EXPECT_EQ(r.up, first->up);
      EXPECT_EQ(r.units, first->units);
    }
  }
}

// The MIP search's strong branching (the column entry with status arrays and
// side codes, and the SOS entry) called inside a deterministic team of four
// asking for four workers while another task holds `held` of the team's
// threads: values, statuses and the work charged are the same whatever the
// team holds (the split runs on a team of its own of that size, never in
// turn for want of idle threads), and the values are the serial trials'.
struct TeamTreeRun {
  VRNLPptr lp;
  const SosSetStore *sos;
  std::vector<int> cols;
  std::vector<int> sets;
  std::vector<int64_t> splits;
  int held = 0;
  bool held_started = true;
  int column_status = -1, set_status = -1;
  uint64_t units = 0;
  std::vector<double> down, up, left, right;
  std::vector<int> down_status, up_status;
};

int team_tree_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<TeamTreeRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->held > 0 && !busy.emplace(env, r->held).started()) r->held_started = false;
  // Without threads held a child environment of the caller exists as the
  // holding task's does (their number shows in the work of the clones).
  int cst = 0;
  Environment *extra = r->held == 0 ? env_create_child(env, 1, &cst) : nullptr;
  const int k = static_cast<int>(r->cols.size()), b = static_cast<int>(r->sets.size());
  r->down.assign(k, 0);
  r->up.assign(k, 0);
  r->down_status.assign(k, 0);
  r->up_status.assign(k, 0);
  r->left.assign(b, 0);
  r->right.assign(b, 0);
  const std::string sides(static_cast<size_t>(k), 'B');
  vrnlp *lp = L(r->lp);
  const uint64_t before = thr_count_load(env_counter(env));
  r->column_status = brn_strong_branch_columns(env, lp, r->sos, nullptr, nullptr, r->cols.data(), 1e-6, k,
                                               r->down.data(), r->up.data(), r->down_status.data(),
                                               r->up_status.data(), sides.c_str(), 1000, BRN_NO_LOOK_AHEAD, 1, 4,
                                               nullptr);
  r->set_status = brn_strong_branch_sets(env, lp, r->sos, nullptr, nullptr, r->sets.data(), 1e-6,
                                         r->splits.data(), b, r->left.data(), r->right.data(), nullptr, nullptr, 1000,
                                         0, 4);
  r->units = thr_count_load(env_counter(env)) - before;
  if (extra) env_free_child(env, &extra);
  return 0;
}

TEST(StrongBranchTree, InADeterministicTeamRepeatsWhateverTheTeamHolds) {
  const int team = 4;
  const Case c = cases()[1];
  const int n = static_cast<int>(c.obj.size());
  std::vector<int> cols;
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < n; ++j) cols.push_back(j);
  const int count = static_cast<int>(cols.size());
  // One type-1 set over the six columns, its branches split after each member.
  std::vector<int> sets;
  std::vector<int64_t> splits;
  for (int t = 0; t + 1 < n; ++t) {
    sets.push_back(0);
    splits.push_back(t);
  }
  const int branches = static_cast<int>(sets.size());
  std::optional<TeamTreeRun> first;
  for (int held : {0, 1, team - 1}) {
    SCOPED_TRACE(std::to_string(held) + " threads held");
    vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    // The set lives on a copy of the problem, as the MIP search's sets live on
    // its problem beside the node LP.
    int cst = 0;
    VRNLPptr with_set = VRNcloneprob(m.env, m.lp, &cst);
    ASSERT_EQ(cst, 0);
    std::vector<int> ind(n);
    std::vector<double> wt(n);
    for (int j = 0; j < n; ++j) {
      ind[j] = j;
      wt[j] = j + 1;
    }
    const int beg = 0;
    ASSERT_EQ(VRNaddsos(m.env, with_set, 1, n, "1", &beg, ind.data(), wt.data(), nullptr), 0);
    const SosSetStore *sos = L(with_set)->data->sos;
    ASSERT_NE(sos, nullptr);
    // The serial trials outside a team.
    std::vector<double> d(count), u(count), lf(branches), rt(branches);
    ASSERT_EQ(brn_strong_branch_columns(E(m.env), L(m.lp), sos, nullptr, nullptr, cols.data(), 1e-6, count, d.data(),
                                        u.data(), nullptr, nullptr, nullptr, 1000, BRN_NO_LOOK_AHEAD, 1, 1, nullptr),
              0);
    ASSERT_EQ(brn_strong_branch_sets(E(m.env), L(m.lp), sos, nullptr, nullptr, sets.data(), 1e-6, splits.data(),
                                     branches, lf.data(), rt.data(), nullptr, nullptr, 1000, 0, 1),
              0);
    TeamTreeRun r{m.lp, sos, cols, sets, splits, held};
    OptimizerJob job{nullptr, 0, &r};
    const int ran = thr_run_on_new_team(E(m.env), &job, team_tree_body, team, 1);
    VRNfreeprob(m.env, &with_set);
    r.sos = nullptr;
    ASSERT_EQ(ran, 0);
    EXPECT_TRUE(r.held_started);
    ASSERT_EQ(r.column_status, 0);
    ASSERT_EQ(r.set_status, 0);
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(r.down[i], d[i], 1e-9 * (1 + std::fabs(d[i]))) << i;
      EXPECT_NEAR(r.up[i], u[i], 1e-9 * (1 + std::fabs(u[i]))) << i;
    }
    for (int i = 0; i < branches; ++i) {
      EXPECT_NEAR(r.left[i], lf[i], 1e-9 * (1 + std::fabs(lf[i]))) << i;
      EXPECT_NEAR(r.right[i], rt[i], 1e-9 * (1 + std::fabs(rt[i]))) << i;
    }
    if (!first) {
      first = r;
      continue;
    }
    EXPECT_EQ(r.down, first->down);
    EXPECT_EQ(r.up, first->up);
    EXPECT_EQ(r.down_status, first->down_status);
    EXPECT_EQ(r.up_status, first->up_status);
    EXPECT_EQ(r.left, first->left);
    EXPECT_EQ(r.right, first->right);
    EXPECT_EQ(r.units, first->units);
  }
}

struct ErrorCapture {
  vtest::TextCapture warning, error;
  explicit ErrorCapture(VRNENVptr env) {
    VRNCHANNELptr w = nullptr, e = nullptr;
    VRNgetchannels(env, nullptr, &w, &e, nullptr);
    VRNaddfuncdest(env, w, &warning, &vtest::TextCapture::put);
    VRNaddfuncdest(env, e, &error, &vtest::TextCapture::put);
  }
};

TEST(StrongBranchApi, RefusalsAndWarning) {
  const Case c = cases()[0];
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
  ErrorCapture cap(m.env);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  double d[2], u[2];
  int cols[2] = {0, 1};
  EXPECT_EQ(VRNstrongbranch(m.env, m.lp, cols, 0, d, u, 10), 0);
  EXPECT_NE(cap.warning.text.find("Warning:  Variable list empty.\n"), std::string::npos);
  EXPECT_EQ(VRNstrongbranch(m.env, m.lp, cols, -1, d, u, 10), 1003);
  Solved before;
  before.read(m.env, m.lp);
  int bad[1] = {-1};
  EXPECT_EQ(VRNstrongbranch(m.env, m.lp, bad, 1, d, u, 10), 1201);
  EXPECT_NE(cap.error.text.find("Column index -1 out of range"), std::string::npos) << cap.error.text;
  Solved after;
  after.read(m.env, m.lp);
  expect_same(before, after);
  // A mixed-integer problem is refused.
  const char types[] = "IIIII";
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, types), 0);
  EXPECT_EQ(VRNstrongbranch(m.env, m.lp, cols, 2, d, u, 10), 1017);
}

// The binary column of an indicator is tried even while nonbasic, each side
// with the bound its indicator implies on that side: min -s - 0.5 z - 0.1 y
// with s + y <= 7.5 leaves z nonbasic at 1 and s at 7.5.  Each side's value
// is the optimum the test gets by re-solving a copy with z fixed and, when
// the indicator is active there, the bound on s set; an implied bound that
// crosses s's bounds makes the side infeasible without a solve, one the row
// forbids is infeasible after it.  The integral sides report 0 broken
// indicators or fractional columns.
TEST(StrongBranchIndicators, SidesCarryTheBoundsTheIndicatorsImply) {
  struct Entry {
    std::string name;
    int complemented;
    char sense;
    double rhs;
  };
  const std::vector<Entry> entries = {
      {"active_at_one_caps_s", 0, 'L', 2},
      {"active_at_one_beyond_the_bound", 0, 'G', 11},
      {"active_at_zero_caps_s", 1, 'L', 1},
      {"active_at_zero_raises_s", 1, 'G', 6},
      {"active_at_zero_beyond_the_row", 1, 'G', 8},
  };
  const int z = 0, s_col = 1;
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.name);
    vtest::DenseModel m(1, {-0.5, -1, -0.1}, {0, 0, 0}, {1, 10, 1}, {{0, 1, 1}}, "L", {7.5});
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    Environment *env = E(m.env);
    IndicatorSet *set = nullptr;
    ASSERT_EQ(mip_create_indicator_set(env, 1, &set), 0);
    ASSERT_EQ(mip_add_indicator_to_set(env, set, z, s_col, e.complemented, e.sense, e.rhs, -1, nullptr), 0);
    ASSERT_EQ(mip_index_indicators_by_indicator_column(env, set, 3, 1), 0);
    const int cols[1] = {z};
    double down = 0, up = 0;
    int ds = -1, us = -1;
    const char ctype[] = "BCC";
    ASSERT_EQ(brn_strong_branch_trials(env, L(m.lp), nullptr, set, ctype, cols, 1e-5, 1, &down, &up, &ds, &us,
                                       nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1000,
                                       BRN_NO_LOOK_AHEAD, 1, nullptr),
              0);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side == 0 ? "down" : "up");
      const double got = side == 0 ? down : up;
      const int status = side == 0 ? ds : us;
      double lb_s = 0, ub_s = 10;
      const bool active = e.complemented ? side == 0 : side == 1;
      if (active && e.sense == 'L') ub_s = std::min(ub_s, e.rhs);
      if (active && e.sense == 'G') lb_s = std::max(lb_s, e.rhs);
      if (lb_s > ub_s) {
        EXPECT_EQ(got, 1e75);
        EXPECT_EQ(status, BRN_TRIAL_OTHER);
        continue;
      }
      int st = 0;
      VRNLPptr copy = VRNcloneprob(m.env, m.lp, &st);
      ASSERT_EQ(st, 0);
      const int idx[3] = {z, z, s_col};
      const char lu[3] = {'L', 'U', 'B'};
      const double v = side;
      const double bd[3] = {v, v, 0};
      ASSERT_EQ(VRNchgbds(m.env, copy, 2, idx, lu, bd), 0);
      const int sidx[2] = {s_col, s_col};
      const char slu[2] = {'L', 'U'};
      const double sbd[2] = {lb_s, ub_s};
      ASSERT_EQ(VRNchgbds(m.env, copy, 2, sidx, slu, sbd), 0);
      ASSERT_EQ(VRNlpopt(m.env, copy), 0);
      const int stat = VRNgetstat(m.env, copy);
      double want = 1e75;
      if (stat == VRN_STAT_OPTIMAL) {
        ASSERT_EQ(VRNgetobjval(m.env, copy, &want), 0);
      } else {
        EXPECT_EQ(stat, VRN_STAT_INFEASIBLE);
      }
      VRNfreeprob(m.env, &copy);
      EXPECT_NEAR(got, want, 1e-9);
      EXPECT_EQ(status, stat == VRN_STAT_OPTIMAL ? 0 : BRN_TRIAL_OTHER);
    }
    mip_free_indicator_set(env, &set);
  }
}

// A stop request ends the trials with the strong-branching abort status,
// which the MIP search turns into its own abort status.
TEST(StrongBranchApi, StopRequestEndsTheTrials) {
  const Case c = cases()[1];
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  volatile int stop = 1;
  ASSERT_EQ(VRNsetterminate(m.env, &stop), 0);
  const int n = static_cast<int>(c.obj.size());
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  std::vector<double> d(n), u(n);
  EXPECT_EQ(brn_strong_branch_trials(E(m.env), L(m.lp), nullptr, nullptr, nullptr, all.data(), 0, n, d.data(),
                                     u.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                     nullptr, 100, BRN_NO_LOOK_AHEAD, 0, nullptr),
            VRNERR_ABORT_STRONGBRANCH);
  VRNsetterminate(m.env, nullptr);
}

// A limit or a stop request that ends the re-solve before the trials (the
// node's bounds moved since its LP was solved) is the strong-branching stop
// of that limit, as in a trial: the MIP search then stops there instead of taking a failed trial and branching
// on the stopped solution.  The re-solve's status is not an optimum, so the
// trials alone would report only that they need one.
TEST(StrongBranchEntry, ALimitInTheReSolveIsTheLimitsStop) {
  const Case c = cases()[1];
  const int n = static_cast<int>(c.obj.size());
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  const struct {
    const char *what;
    bool terminate;   // else a deterministic time limit already spent
    int want;
  } runs[] = {{"stop request", true, VRNERR_ABORT_STRONGBRANCH},
              {"deterministic time limit", false, VRNERR_DETTILIM_STRONGBRANCH}};
  for (const auto &run : runs) {
    SCOPED_TRACE(run.what);
    vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    // A bound that cuts the optimum off: the re-solve has dual iterations to make.
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
    int moved = 0;
    while (moved < n && x[moved] < 0.5) ++moved;
    ASSERT_LT(moved, n);
    const char lu = 'U';
    const double bound = std::floor(x[moved] - 0.25);
    ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, &moved, &lu, &bound), 0);
    volatile int stop = 1;
    if (run.terminate) ASSERT_EQ(VRNsetterminate(m.env, &stop), 0);
    else ASSERT_EQ(env_push_limits_with(E(m.env), 1e75, 0.0), 0);
    std::vector<double> d(n), u(n);
    std::vector<int> ds(n), us(n);
    const int st = brn_strong_branch_columns(E(m.env), L(m.lp), nullptr, nullptr, nullptr, all.data(), 1e-6, n,
                                             d.data(), u.data(), ds.data(), us.data(), nullptr, 100,
                                             BRN_NO_LOOK_AHEAD, 1, 1, nullptr);
    if (run.terminate) VRNsetterminate(m.env, nullptr);
    else env_pop_limits(E(m.env));
    EXPECT_EQ(st, run.want);
  }
}

// What every dual simplex run of a trial side reads from the parameters.
struct TrialSolveSeen {
  int runs = 0;
  std::vector<double> markowitz;
  std::vector<int64_t> itlim;
  std::vector<int> advind, h1017, reinv;
};
TrialSolveSeen g_seen;

void record_trial_solve(const Environment *env, const vrnlp *) {
  const LpParams *P = env->lp_params;
  ++g_seen.runs;
  g_seen.markowitz.push_back(P->epmrk);
  g_seen.itlim.push_back(P->itlim);
  g_seen.advind.push_back(P->advind);
  g_seen.h1017.push_back(P->pi_dense_recompute);
  g_seen.reinv.push_back(P->reinv);
}

// VRNstrongbranch over every column of lp (n columns) with `hook` seeing each
// trial solve, the values into down and up; the call's status.  Every
// parameter is back afterwards.
int strong_branch_all(VRNENVptr env, VRNLPptr lp, int n, TrialSolveHook hook, int64_t limit, std::vector<double> *down,
                      std::vector<double> *up) {
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  down->assign(n, 0);
  up->assign(n, 0);
  LpParams *P = E(env)->lp_params;
  const LpParamValues params = *P;
  brn_set_trial_solve_hook(hook);
  const int st = VRNstrongbranch(env, lp, all.data(), n, down->data(), up->data(), limit);
  brn_set_trial_solve_hook(nullptr);
  EXPECT_EQ(std::memcmp(&params, static_cast<LpParamValues *>(P), sizeof params), 0);
  return st;
}

// The trial solves run with the Markowitz tolerance 0.9 when numerical
// emphasis is on and the user's tolerance is the default 0.01, else with the
// user's; with the iteration limit asked for (a refactorization interval
// below a limit of at most 200 raised above the limit); with the advanced start and the
// trial setting of the hidden simplex mode.  Every parameter is back after
// the call.
TEST(StrongBranchApi, TrialSolvesSeeTheTrialParameters) {
  struct Setting {
    int emphasis;
    double epmrk;
    int64_t limit;
    double want_markowitz;
  };
  const Setting settings[] = {
      {1, 0.01, 7, 0.9}, {1, 0.05, 7, 0.05}, {0, 0.01, 150, 0.01}, {0, 0.3, 250, 0.3}, {1, 0.01, 250, 0.9}};
  const Case c = cases()[0];
  for (const Setting &s : settings) {
    SCOPED_TRACE(std::to_string(s.emphasis) + " " + std::to_string(s.epmrk) + " " + std::to_string(s.limit));
    vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_NUMERICALEMPHASIS, s.emphasis), 0);
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPMRK, s.epmrk), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REINV, 100), 0);
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    const int n = static_cast<int>(c.obj.size());
    std::vector<double> down, up;
    g_seen = TrialSolveSeen{};
    ASSERT_EQ(strong_branch_all(m.env, m.lp, n, record_trial_solve, s.limit, &down, &up), 0);
    LpParams *P = E(m.env)->lp_params;
    EXPECT_EQ(P->epmrk, s.epmrk);
    ASSERT_GE(g_seen.runs, 2);   // at least one branch, both sides
    for (int r = 0; r < g_seen.runs; ++r) {
      EXPECT_EQ(g_seen.markowitz[r], s.want_markowitz) << r;
      EXPECT_EQ(g_seen.itlim[r], s.limit) << r;
      EXPECT_EQ(g_seen.advind[r], 1) << r;
      EXPECT_EQ(g_seen.h1017[r], 3) << r;
      EXPECT_EQ(g_seen.reinv[r], 100 < s.limit && s.limit <= 200 ? s.limit + 1 : 100) << r;
    }
  }
}

// What the row copy a trial solve starts from holds against the row copy the
// trial's basis asks for: per row, the nonbasic columns that are not marked
// fixed, a structural column at its upper bound negated.
struct TrialRowCopySeen {
  int runs = 0, stale = 0, wrong = 0;
};
TrialRowCopySeen g_rows;

void check_trial_row_copy(const Environment *, const vrnlp *lp) {
  ++g_rows.runs;
  const NonbasicRowCopy *c = lp->row_copy;
  if (!c || !c->valid) {
    ++g_rows.stale;
    return;
  }
  const ProblemData *d = lp->data;
  const int32_t *st = lp->solinfo->cstat;
  const BasisHeader *bh = lp->basis_header;
  std::vector<std::vector<std::pair<int, double>>> want(d->nrows), got(d->nrows);
  for (int j = 0; j < d->nlogical_end; ++j) {
    if (st[j] == 1 || (j < d->ncols_ext && bh && bh->colmark && bh->colmark[j] == 2)) continue;
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        want[d->matind[q]].emplace_back(j, st[j] == 2 ? -d->matval[q] : d->matval[q]);
    } else {
      want[d->slackrow[j - d->ncols_ext]].emplace_back(j, d->slackcoef[j - d->ncols_ext]);
    }
  }
  for (int i = 0; i < d->nrows; ++i) {
    for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p) got[i].emplace_back(c->entry_column[p], c->entry_value[p]);
    std::sort(want[i].begin(), want[i].end());
    std::sort(got[i].begin(), got[i].end());
    g_rows.wrong += want[i] != got[i];
  }
}

// Every trial solve starts from a current row copy that holds the nonbasic
// columns of the node's basis (taken from the node's own copy, not left for the
// simplex to rebuild), and the values stay the re-solved optima.
TEST(StrongBranchApi, TrialsStartFromTheNodesRowCopy) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    const int n = static_cast<int>(c.obj.size());
    std::vector<int> all(n);
    for (int j = 0; j < n; ++j) all[j] = j;
    std::vector<double> down(n), up(n);
    g_rows = TrialRowCopySeen{};
    brn_set_trial_solve_hook(check_trial_row_copy);
    const int st = VRNstrongbranch(m.env, m.lp, all.data(), n, down.data(), up.data(), 100000);
    brn_set_trial_solve_hook(nullptr);
    ASSERT_EQ(st, 0);
    ASSERT_GE(g_rows.runs, 2);
    EXPECT_EQ(g_rows.stale, 0);
    EXPECT_EQ(g_rows.wrong, 0);
  }
}

// The problem's own data in the units the simplex works in: what the saved
// basis and factor of a solved problem depend on.
struct WorkingData {
  int scalemode = 0, total = 0;
  std::vector<double> matval, lb, ub, rhs, obj, slackcoef;
  std::vector<int> slackrow;
  void read(const vrnlp *lp) {
    const ProblemData *d = lp->data;
    scalemode = d->scalemode;
    total = d->ncols_total;
    matval.clear();
    for (int j = 0; j < d->ncols_ext; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) matval.push_back(d->matval[q]);
    lb.assign(d->lb, d->lb + d->ncols_ext);
    ub.assign(d->ub, d->ub + d->ncols_ext);
    obj.assign(d->obj, d->obj + d->ncols_ext);
    rhs.assign(d->rhs, d->rhs + d->nrows);
    slackrow.assign(d->slackrow, d->slackrow + (d->ncols_total - d->ncols_ext));
    slackcoef.assign(d->slackcoef, d->slackcoef + (d->ncols_total - d->ncols_ext));
  }
  bool operator==(const WorkingData &) const = default;
};

// The largest entry of B·(B⁻¹·(B·v)) - B·v over a vector v by basis position,
// with B the basis matrix of the problem's basis head in its working data and
// B⁻¹ applied through the problem's factor.
double factor_solve_error(vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const int32_t *head = lp->solinfo->head;
  auto times_basis = [&](const std::vector<double> &v) {
    std::vector<double> a(m, 0.0);
    for (int p = 0; p < m; ++p) {
      const int j = head[p];
      if (j < d->ncols_ext) {
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) a[d->matind[q]] += d->matval[q] * v[p];
      } else {
        a[d->slackrow[j - d->ncols_ext]] += d->slackcoef[j - d->ncols_ext] * v[p];
      }
    }
    return a;
  };
  std::vector<double> v(m);
  for (int p = 0; p < m; ++p) v[p] = 1.0 + 0.25 * p;
  const std::vector<double> a = times_basis(v);
  std::vector<double> x(m, 0.0);
  lu_ftran_dense_of_variant(lp->factor, x.data(), a.data(), clk_get_default_counter());
  const std::vector<double> back = times_basis(x);
  double err = 0, size = 0;
  for (int i = 0; i < m; ++i) {
    err = std::max(err, std::fabs(back[i] - a[i]));
    size = std::max(size, std::fabs(a[i]));
  }
  return err / (1 + size);
}

// The largest factor error over the starts of the trial solves (their copies
// of the node's factor and basis against the working data).
struct TrialFactorSeen {
  int runs = 0;
  double worst = 0;
};
TrialFactorSeen g_factor;

void check_trial_factor(const Environment *, const vrnlp *lp) {
  ++g_factor.runs;
  if (lp->factor && lp->solinfo)
    g_factor.worst = std::max(g_factor.worst, factor_solve_error(const_cast<vrnlp *>(lp)));
  else
    g_factor.worst = 1e300;
}

// A problem solved unscaled while the scaling parameter asks for scaling (as a
// solve that ends with its unscaled re-solve leaves it): the trials solve in
// the units of the saved basis and factor, so every value is the re-solved
// optimum, the call leaves the working data (scaling, matrix, bounds, logical
// and artificial columns) as it found them, and the factor still solves the
// basis afterwards.
TEST(StrongBranchApi, TrialsKeepTheScalingTheNodeWasSolvedIn) {
  // Rows whose entries span seven orders of magnitude: the problem is scaled
  // whenever the parameter allows it.
  const Case c{"badly_scaled", -1, {5, 4, 3, 7, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
               {{200, 300, 100, 400, 500}, {1e-3, 2e-3, 1e-3, 1e-3, 3e-3}, {1e4, 0, 3e4, 2e4, 0}}, "LLL",
               {750, 4.5e-3, 4.5e4}};
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SCAIND, -1), 0);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(L(m.lp)->data->scalemode, -1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SCAIND, 0), 0);
  ASSERT_LT(factor_solve_error(L(m.lp)), 1e-9);
  Solved before;
  before.read(m.env, m.lp);
  WorkingData data_before;
  data_before.read(L(m.lp));
  std::vector<double> down, up;
  g_factor = TrialFactorSeen{};
  // The scaling parameter is back with the others.
  ASSERT_EQ(strong_branch_all(m.env, m.lp, static_cast<int>(c.obj.size()), check_trial_factor, 100000, &down, &up), 0);
  // Every trial starts from a factor that solves its basis.
  ASSERT_GE(g_factor.runs, 2);
  EXPECT_LT(g_factor.worst, 1e-9);
  WorkingData data_after;
  data_after.read(L(m.lp));
  EXPECT_EQ(data_after.scalemode, data_before.scalemode);
  EXPECT_TRUE(data_after == data_before);
  Solved after;
  after.read(m.env, m.lp);
  expect_same(before, after);
  ASSERT_NE(L(m.lp)->factor, nullptr);
  EXPECT_LT(factor_solve_error(L(m.lp)), 1e-9);
  expect_reoptima(m.env, m.lp, c, before, down, up);
}

TEST(StrongBranchApi, UnsolvedProblemNeedsAnOptimum) {
  // An infeasible LP: the re-solve cannot give the optimum the trials need.
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "G", {3});
  double d[1], u[1];
  int cols[1] = {0};
  EXPECT_EQ(VRNstrongbranch(m.env, m.lp, cols, 1, d, u, 10), 1252);
}

}  // namespace
