// The barrier's unbounded and infeasible verdicts stand only on their
// certificate on the user's data: a ray for unbounded, a Farkas proof for
// infeasible.  The LPs here are bounded and feasible, and each made the
// barrier (or the simplex that finishes its crossover) end unbounded or
// infeasible on the evidence of its working units and tolerances: the IIS LP
// of a conflict refiner's run, whose rows allow t > 0 only in the limit of x
// without bound, and badly scaled random 6x8 LPs of known optimum (entries,
// costs and sides over twelve orders of magnitude, built from a primal-dual
// pair that meets the optimality conditions exactly).  No such answer may be
// unbounded or infeasible; an optimum of a run with crossover is checked on
// the model's own data.  The infeasible and unbounded fixtures at the end keep
// their verdicts through the same checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "refiner_iis_lp.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;

// How the barrier runs: without crossover (VRNbaropt) or with it (VRNlpopt
// with the barrier method), presolve and scaling, on a number of threads.
struct BarRun {
  bool crossover;
  int presolve, scaling, threads;
};

std::string trace(const std::string &name, const BarRun &r) {
  return name + (r.crossover ? " with crossover" : " without crossover") + " presolve " + std::to_string(r.presolve) +
         " scaling " + std::to_string(r.scaling) + " threads " + std::to_string(r.threads);
}

// The status of the barrier's run r on the loaded problem.
int solve(VRNENVptr env, VRNLPptr lp, const BarRun &r) {
  VRNsetintparam(env, VRN_PARAM_PREIND, r.presolve);
  VRNsetintparam(env, VRN_PARAM_SCAIND, r.scaling);
  VRNsetintparam(env, VRN_PARAM_THREADS, r.threads);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_BARRIER);
  EXPECT_EQ(r.crossover ? VRNlpopt(env, lp) : VRNbaropt(env, lp), 0);
  return VRNgetstat(env, lp);
}

// The IIS LP loaded into lp.
int load_iis_lp(VRNENVptr env, VRNLPptr lp) {
  using namespace refiner_iis_lp;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val, obj(kCols, 0.0), lb(kCols, -kInf), ub(kCols, kInf), rhs(kRows, 0.0);
  for (const auto &col : columns()) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(col.size()));
    for (const auto &[i, v] : col) {
      ind.push_back(i);
      val.push_back(v);
    }
  }
  obj[kT] = kCostT;
  lb[kT] = 0;
  ub[kT] = 1;
  const std::string sense(kRows, 'L');
  return VRNcopylp(env, lp, kCols, kRows, VRN_MIN, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                   ind.data(), val.data(), lb.data(), ub.data(), nullptr);
}

// On three threads the barrier ends its run on this LP optimal at a point
// far out (|x| near 1e11) whose rows miss their sides by 1e-2, and the dual
// simplex that finishes the crossover from it ended unbounded.  An optimum
// after crossover is the problem's: 0, at t = 0, with every row within its
// side.
TEST(BarrierVerdicts, RefinerIisLpIsNeverUnbounded) {
  using namespace refiner_iis_lp;
  for (const BarRun &r : {BarRun{true, 1, 0, 3}, BarRun{true, 1, 0, 1}, BarRun{false, 1, 0, 3}, BarRun{true, 1, -1, 3},
                       BarRun{true, 0, 0, 3}}) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_TRUE(env);
    VRNLPptr lp = VRNcreateprob(env, &st, "iis");
    ASSERT_TRUE(lp);
    ASSERT_EQ(load_iis_lp(env, lp), 0);
    const int status = solve(env, lp, r);
    EXPECT_NE(status, VRN_STAT_UNBOUNDED) << trace("iis", r);
    EXPECT_NE(status, VRN_STAT_INFEASIBLE) << trace("iis", r);
    EXPECT_NE(status, VRN_STAT_INForUNBD) << trace("iis", r);
    if (r.crossover && status == VRN_STAT_OPTIMAL) {
      std::vector<double> x(kCols);
      ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, kCols - 1), 0);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, 0.0, 1e-6) << trace("iis", r);
      EXPECT_NEAR(kCostT * x[kT], z, 1e-9 * std::fabs(kCostT)) << trace("iis", r);
      std::vector<double> act(kRows, 0.0), size(kRows, 0.0);
      for (int j = 0; j < kCols; ++j)
        for (const auto &[i, v] : columns()[j]) {
          act[i] += v * x[j];
          size[i] += std::fabs(v * x[j]);
        }
      for (int i = 0; i < kRows; ++i) EXPECT_LE(act[i], 1e-6 + 1e-9 * size[i]) << "row " << i << " " << trace("iis", r);
      EXPECT_GE(x[kT], -1e-6);
      EXPECT_LE(x[kT], 1 + 1e-6);
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

using Lp = vtest::DenseLp;
const std::vector<double> kZero(8, 0.0), kInfs(8, kInf);

// Bounded LPs on which the barrier alone, or its crossover, ended
// unbounded or infeasible under some of the runs below.
const std::vector<Lp> &bounded_lps() {
  static const std::vector<Lp> lps = {
    // seed 2216 of the sweep
    {"seed2216", 1,
     {166.56056702184125, 387366552.81832552, -19410291.843573187, -9051.0387402537326, -796.44357562668176, 10103.434821502402, 3.2598353797207835, -0.002837826779794105},
     kZero, kInfs,
     {{0, -530835.77621772117, 26707.377635363398, 0, 0, 0, 0, 3.8951036609870529e-06},
      {0.19194910756578945, 0, 0, 4705.2071659394014, 0, 0, 0, -2.3505313396640773e-06},
      {-33.560535895703481, 2.1948337408858551e-06, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 181306.9163150643, 0, 1.401991943256811e-06},
      {-0.070053914847519952, 0, 0, 0, 0, -658311.60415145243, 0, 0},
      {0, 0, 412340.55251660279, 0, -4163.8445550686538, 0, 1.4706272240569251e-06, 0}},
     "ELLELG",
     {1565513.3193217111, 0.00071135356487082423, -0.12438372545365936, 495907.83645350009, -1800603.5842930847, 24170273.692705519},
     {}, VRN_STAT_OPTIMAL, -1137750503.2329834},
    // seed 3869 of the sweep
    {"seed3869", 1,
     {3809782.5778566096, 3451.7670944687279, 0.053032992579811103, 6258.5354502411074, 82802.11449920309, 293081.70173401263, -0.00087855092590336198, -136749.7265717136},
     kZero, kInfs,
     {{0, 0, 561.50234896551308, 0, -3.4626327834062867e-06, 0.00012670047938729049, 0, 0},
      {0, 0, 0, -0.019488933647177395, 0, -83009.303398089367, 0, 0},
      {0, 0, 0, 68482.733200433388, 0, 0.0055605696868466304, 0, 0},
      {0, 0, 0, 0, 0, 5486.260135321344, 0, -2493.4671901344996},
      {0, 2125.9359297841647, 0, 3854.6184194442449, 50997.644237944311, 0, -0.00054109762576856971, 0},
      {-4.3169763539798014, 0, 0, 0, 0, 0.0088410999868309015, 0, 0}},
     "ELGEGL",
     {-2.5647739843827183e-06, 483472.67206841498, -0.88167322516989721, 189.52646833542499, 102245.50303110052, 0.00030542161971440816},
     {}, VRN_STAT_OPTIMAL, 176135.18916893532},
    // seed 1428 of the sweep
    {"seed1428", 1,
     {22185184.004067581, 0.60884917355338208, -1.7986818615988285, 4.9102795787819673, -0.58043630839751204, -13030.107122161098, 0, -2671.0961962268198},
     kZero, kInfs,
     {{6.0872361406426077, 0, 0, 0.00018829143346791953, 0, 0, 6.1064761134657441e-05, 1.8757193994649519},
      {172.14358866811651, -5857.46235976956, -82038.310186721748, 0.0018177892943365315, 0, 0, 0, 0.033090695239366065},
      {-0.059526352153077298, 0, 0, 0.31590905082151483, -0.037343104765591502, -838.27731806145619, 0, -171.84841660925051},
      {112.49553068566507, 3.7395650981305637e-06, 0, 0, 0, -2.6775709756290548e-06, 0, 0},
      {-1.1271757623655512e-06, 0, 0, 0, 0, 0, 0, -0.11618402932743369},
      {0, -0.00023241791590501029, -7.5197677585678896e-05, 1.6625579747630227e-05, 0, 0, -0.044107818680426118, 0}},
     "GEGELG",
     {0.063424040842521984, -2295.2253288330785, 86.990662531524492, 1.4656545569914344e-06, 0.29016628643982434, -21.660820267529161},
     {}, VRN_STAT_OPTIMAL, 1352.363464125702},
    // seed 2924 of the sweep
    {"seed2924", 1,
     {197.61278693096926, 124888.91870863068, 0.15563025652877838, 1605665161.0483649, 39873.392366923421, -0.43452128063006623, -4493.9968773442479, 118.13861534536824},
     kZero, kInfs,
     {{0, -0.00067715581353711878, 0, 0, 851636.04140521633, -2.9675946964391477e-05, 0, 0},
      {0, 0, 0, -740.94238767192962, -0.0033527563267147886, 0, 0, -0.0080548516904632005},
      {-0.0018382340421890112, 0, -4.4353091816598326e-06, -45758.498995376329, 0, 1.2373093122978111e-05, 0.12807454227597614, 0},
      {1.3663786952402699, 0, 0.78870960756588127, 0, 0, 0, 0, 0},
      {19029.859462164917, 0, 0, 0, -5799.7168843368863, -4.238537889525241, 0, -1.1812203304177701e-06},
      {0, 0, 0, -2.9856007945057481e-06, 0, 0.048765703368152322, 0, 0}},
     "LLLGGL",
     {0.58905158277437475, -3082.1547345254503, -190345.12901548189, 12.241110809857728, -1.6677348632128395, 3.7210240184025329e-05},
     {}, VRN_STAT_OPTIMAL, 6679208211.4908228}
  };
  return lps;
}

std::vector<BarRun> sweep_runs() {
  std::vector<BarRun> runs;
  for (bool crossover : {false, true})
    for (int presolve : {1, 0})
      for (int scaling : {-1, 0, 1}) runs.push_back({crossover, presolve, scaling, 1});
  return runs;
}

TEST(BarrierVerdicts, BadlyScaledBoundedLpsAreNeverUnboundedNorInfeasible) {
  for (const Lp &t : bounded_lps())
    for (const BarRun &r : sweep_runs()) {
      vtest::LoadedLp l(t, true);
      const int status = solve(l.env, l.lp, r);
      EXPECT_NE(status, VRN_STAT_UNBOUNDED) << trace(t.name, r);
      EXPECT_NE(status, VRN_STAT_INFEASIBLE) << trace(t.name, r);
      if (r.crossover && status == VRN_STAT_OPTIMAL) {
        double z = 0;
        ASSERT_EQ(VRNgetobjval(l.env, l.lp, &z), 0);
        EXPECT_NEAR(z, t.objval, 1e-6 * (1 + std::fabs(t.objval))) << trace(t.name, r);
      }
    }
}

// Problems that are infeasible or unbounded keep the verdict: the certificate
// the barrier's iterate holds passes the checks.
TEST(BarrierVerdicts, InfeasibleAndUnboundedProblemsKeepTheirVerdicts) {
  const std::vector<Lp> lps = {
      // x0 + x1 <= 1 and x0 + x1 >= 3.
      {"infeasible rows", 1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, "LG", {1, 3}, {}, VRN_STAT_INFEASIBLE, 0},
      // x0 + 2 x1 = 4 with x0, x1 in [0, 1].
      {"infeasible bounds", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 2}}, "E", {4}, {}, VRN_STAT_INFEASIBLE, 0},
      // min -x0 - x1 with x0 - x1 <= 1, x >= 0.
      {"unbounded ray", 1, {-1, -1}, {0, 0}, {kInf, kInf}, {{1, -1}}, "L", {1}, {}, VRN_STAT_UNBOUNDED, 0},
  };
  for (const Lp &t : lps)
    for (const BarRun &r : {BarRun{false, 0, 0, 1}, BarRun{true, 0, 0, 1}}) {
      vtest::LoadedLp l(t, true);
      const int status = solve(l.env, l.lp, r);
      // Presolve may settle an unbounded problem as infeasible or unbounded.
      EXPECT_TRUE(status == t.status || (t.status == VRN_STAT_UNBOUNDED && status == VRN_STAT_INForUNBD))
          << trace(t.name, r) << " status " << status;
    }
}

}  // namespace
