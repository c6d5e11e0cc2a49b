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

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "degenerate_sweep_lp.h"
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

// On this LP the barrier without crossover ended optimal (objective -26575
// at t = 1) at a point near |x| = 1e9 whose rows miss their sides by up to
// 0.5, residuals of 1e-13 beside the point's size.  An optimum keeps every
// row within the feasibility tolerance (1e-6, the sides are 0) and t within
// its bounds, and its objective is c'x and the known optimum 0.
TEST(BarrierVerdicts, RefinerIisLpOptimumKeepsItsRows) {
  using namespace refiner_iis_lp;
  for (int alg : {1, 2, 3})
    for (int presolve : {1, 0})
      for (int scaling : {-1, 0, 1})
        for (int threads : {1, 2, 3}) {
          const BarRun r{false, presolve, scaling, threads};
          const std::string name = trace("iis", r) + " baralg " + std::to_string(alg);
          int st = 0;
          VRNENVptr env = VRNopenVIRNO(&st);
          ASSERT_TRUE(env);
          VRNLPptr lp = VRNcreateprob(env, &st, "iis");
          ASSERT_TRUE(lp);
          ASSERT_EQ(load_iis_lp(env, lp), 0);
          VRNsetintparam(env, VRN_PARAM_BARALG, alg);
          const int status = solve(env, lp, r);
          EXPECT_NE(status, VRN_STAT_UNBOUNDED) << name;
          EXPECT_NE(status, VRN_STAT_INFEASIBLE) << name;
          if (status == VRN_STAT_OPTIMAL) {
            std::vector<double> x(kCols);
            ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, kCols - 1), 0);
            double z = 0;
            ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(kCostT * x[kT], z, 1e-9 * std::fabs(kCostT)) << name;
            EXPECT_NEAR(z, 0.0, 1e-6 * (1 + std::fabs(kCostT))) << name;  // the known optimum
            std::vector<double> act(kRows, 0.0);
            for (int j = 0; j < kCols; ++j)
              for (const auto &[i, v] : columns()[j]) act[i] += v * x[j];
            for (int i = 0; i < kRows; ++i) EXPECT_LE(act[i], 1e-6) << "row " << i << " " << name;
            EXPECT_GE(x[kT], -1e-6) << name;
            EXPECT_LE(x[kT], 1 + 1e-6) << name;
          }
          VRNfreeprob(env, &lp);
          VRNcloseVIRNO(&env);
        }
}

// Unbounded LPs of the sweep on which the barrier without crossover ended
// optimal: each has a ray on one or two columns (entries 1) whose objective
// falls by far more than its rounding but by little beside the costs (2465:
// costs of 2.6e5 that cancel to -8.2e-5), so that the barrier's dual
// infeasibility stays within its relative tolerance; on some (2465, 2693,
// 1126, 2155 with scaling -1) the iterate's duals are off their signs
// by 1e-9 only, on rows whose entries of 1e5 carry the ray's gain.
const std::vector<Lp> &unbounded_lps() {
  static const std::vector<Lp> lps = {
    // seed 2465 of the sweep
    {"seed2465", 1,
     {956.54367922635618, 263336.02074835123, -263336.02083073463, -6.3083894047846341e-05, -6.9526544490478026e-05, 236144.17106877864, 0.0033263004829091401, 54.543832578657884},
     kZero, kInfs,
     {{0.0042037653061997686, 0.016394910587459236, 179994.36940874779, -0.010176651438875185, 0, 0, 0, 329.30010302587687},
      {-3.4474904614057119e-06, -132106.80231578686, 0.00011032058008128753, 0, -0.7153881712936706, 4.1190696739819499, 513.91259066551527, 0.0082707014419125396},
      {-0.0020429589927320182, 399601.04966375674, 0, 0, 8.6847916700151053, 6.9979355710293498e-05, 0, -23.121769056528237},
      {0, 101.93619676973466, -101.93619676973466, -4.1827869891222973e-06, -2241.155772543716, 0, 0, 3.2222621736894869e-06},
      {-0.0040540371869837227, -0.00016891079942368847, 0, 0, 2.5237128039425927e-06, 5.3012114145247438, 0, 55.691234688854252},
      {0, 0.74929607760234684, -0.74929607760234684, 0, -0.1807100168758963, 5478.1825925235726, 0, 0}},
     "GLGELE",
     {85669.510756203701, -106.41790045896356, -24.708330539919785, -341908.15784343536, 3253.2812447445849, 2927.3199297513293}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 2693 of the sweep
    {"seed2693", 1,
     {-0.077816543887072293, -0.68935317218663861, 1.264557479249884e-05, 0.0045923012173830127, 26.473508243454628, 1478.5224428223819, -1478.5224511556394, 10.647220303090741},
     kZero, kInfs,
     {{477465.39404246112, 0, 628.96589560432346, 2023.8476719581263, 1979.6320164084407, 5.030287105828012e-06, 0, 2.5400324584419025e-05},
      {-0.18499922729378815, 0, 6.2939743338356541e-06, 0, 1159.2428819118086, -3.0225145735613826e-06, 743.6263646644087, -126.06386706454992},
      {0.0019555141402282277, 0, 0, 0, 0, -0.00022724409569127644, 0.00022724409569127644, 0},
      {0, 0, 0, -1.734112879277292e-05, 3.3600404965299653, -0.14377123649266788, -65405.904713816017, 0},
      {-2421.4978678937027, 0, -0.00033640637045322699, 53.363856362930875, 0, 0, 0, 0},
      {0, -1.1721706163514174e-05, 0, -3035.1220198419142, -8222.2362456674218, -0.60871958546977478, 0.60871958546977478, 0}},
     "GGELGE",
     {1043986.924582636, 514257.17330380529, 0.00067624730464597906, 1490.7283279642936, -822.07558248496775, -3648779.715430724}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 1950 of the sweep
    {"seed1950", 1,
     {-2.7563420254326489, 0.0092166841672362016, -0.34212839951487606, -0.00038635450200840972, -0.087375003264010959, 11.998206581366087, 0.087315839401289674, -0.00028240117861324561},
     kZero, kInfs,
     {{0, 4.1797957292082535e-06, 0, 0, -1053.474831534066, 0, 1053.474831534066, 0},
      {-430759.17964287242, 0, -0.00036624165570978893, 0, 0, 0, 0, 0},
      {0, 0.0048268932214201605, 0, 4.0094844533863743, -426980.02722767158, -36.422192368404893, 2.4037627669878204e-06, 0},
      {0, 0, 0, -50.08541318439044, 0.00028753703552736787, 0, -0.00028753703552736787, 2.4210591888361646},
      {0, 0, 0, 1.393488236890839e-05, 0, -3.0673829535248627e-05, 0, 0},
      {-0.00010937286957506463, 0, 6.1663322967249362e-05, 0, 0, 0, 0, 0}},
     "EELEEE",
     {0, -0.015596450910907791, 2451.7392613283832, 0.38516684141867641, 0, 0.0026259410273752003}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 1687 of the sweep
    {"seed1687", 1,
     {11317.517023649703, -915860.67776120489, -4.032387700550797e-05, 128.300997264719, -132.59141875449043, 0.040821537671105225, -23679.888243408896, -1013.3280700558649},
     kZero, kInfs,
     {{-0.039581640067208095, 0, 3.8086511363787748e-05, 4401.743867728871, -4401.743867728871, 0, 0, -0.00019586295213316511},
      {4.0057701316653879e-05, 0.019516984883618884, 0, 0, -0, 0.001585042444908002, 11654.196761864256, 0},
      {0, 0, 0, 0.0015173801535549294, -0.028366951575811618, 0, 0, 0},
      {0.14004450591491394, -25386.204653003417, 0, 0, 0, -0.0042240414090135413, -3057.7845708950331, -1.6933149220107278e-05},
      {1.4737706190421159e-05, 0, 229258.6846268104, 0, -3020.8054426755284, 0, 0, 0},
      {0, -0.05736431286146574, -1.5393408827153778e-05, -2.1131024078551479, 2.1131024078551479, 20.586127122474277, 60160.266687203446, 5.0244559968726142e-06}},
     "ELLELE",
     {53860.188055021368, 43918.510797051953, 0.018574288766791781, -11522.78694178504, 34360.664007649088, 226812.15726204906}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 2212 of the sweep
    {"seed2212", 1,
     {-665396.23451879912, 813.81501876053562, -1.9263593950926422e-06, -4.8225636754018233e-05, -69847.790462909586, 0.062673285048291102, 69847.38423184464, 507.62648056157957},
     kZero, kInfs,
     {{0, 0, 0, 21776.586331683888, 0.002535830099594447, 9.3147726653734547e-05, 3.5022863926096648e-06, 2.3495862124553959},
      {-3.4394868828596751e-05, 0, 0, 0, 281794.39847455884, 0, 0, 0},
      {0, 0, 0, 0, -0, -0.092621351499084972, 0, 0},
      {-0.50770954345998054, 0, 0, -4200.5002275869683, 1.9212030079570955e-06, 0, 0, -7.7717996088908501e-05},
      {0, 790926.37048621301, 0, 0, 6.8792784494108004, 0.046209963935245506, -6.8792784494108004, 0},
      {0, 2.1131674325828823e-05, 0.0014676213115137084, 0.00063567647652529704, -7896.6209918773502, 0, 7896.6209918773502, 0}},
     "GGLGEE",
     {7390293.2769776145, 116573091.72457047, 1.2830368598367595e-06, -2241661.9065415803, 8010.6310951425176, -3223000.3295725635}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 1044 of the sweep
    {"seed1044", 1,
     {-1.8832773936730592e-05, 50.891518780993401, -0.071233737442059755, 4.0938206829843287, -3.2976167107535109e-05, -334206.20945444918, -9.6465283498599547e-05, -0.00010074915384489595},
     kZero, kInfs,
     {{-0.00014720570880158204, 0, 0, 0, 0.00014720570880158204, 0, 0, 0},
      {-77.609617866484001, 0, -21.599258075178771, -109596.25823799751, 77.609617866484001, 0, 0, 0.063974334441457545},
      {-0.072170587557106203, 0, -0.0006241789647424723, 0.0031561527562146341, 43.534315187262138, -0.00091131997237476063, -2.5076850917929964e-06, -69.562424228503772},
      {0, -2.3353073556087716e-05, 0, 0, 0, -0.0071569781249470592, 0, 0},
      {0, 0, 119.91548541029974, -0.0011542106955339583, 0, 2.9944570362374025e-06, 0, 0},
      {0, 0, 4.4266710299997171e-05, 0, -0, 0, -1.9781267737055694, -5.0873110095427972e-05}},
     "EEGEEL",
     {0.0038642484475364591, 43.456844255300439, 1142.7952269537789, -0.063887549428262524, 5.7321846057733816e-06, -1282.9281900403837}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 1126 of the sweep
    {"seed1126", 1,
     {0.025680303835513781, -12764.15658091445, 4.0059376734722286e-05, 0.00024973464062316399, -5.6413870051228487, -0.00028876196177819052, -0.0087645613053697734, 13682.015194348187},
     kZero, kInfs,
     {{0, 0, 0, 0, 0, 0, 0, -145.40742522819431},
      {0, 1858.2315154580801, 686.90070832339416, 0, 0, 0, 0, 0},
      {-1.937817979420658, 0, 0, -1.0680157399928113e-05, -1.5969144811181632e-06, 0, -3.5734932552551369e-06, 0},
      {0, 0, 0, 0, -85.782230447860584, 0, -6.1609521359960775, 0},
      {10247.791355620799, 0, 20.096675740976156, -106501.16295467014, 0, 106501.16295467014, 0, 0},
      {0, -1.1254947387966026e-05, 0, 147337.60526847205, 0, -0.095442373101469857, 0, 0}},
     "EELEEG",
     {-94.790084997143111, 33.129994903255302, 2.0625714702671729, -721.53348913479851, -3504.75301473113, 6591.3297062453166}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 2155 of the sweep
    {"seed2155", 1,
     {400471.26288141997, 8119.3708835738598, 0.00017634018641670337, -0.00026394652888884259, 5.6539755712551865e-05, -0.020475560614955347, 430.98861205818343, -400471.26296351518},
     kZero, kInfs,
     {{0, -0.002536675092379783, 0, 556.25731496648427, 0, 3.0095553163984206, 0, 0},
      {0, -21.344907140785274, 1.6715526328462904e-06, 0, -570287.98521639989, 0, 0, 0},
      {-2040.8753369123569, 0, -0.22223847364371324, 0, 0, 0, 0, 2040.8753369123569},
      {-3.8673566358089655, 0, 0.012005441387815166, 0, -52.458087331692425, 0, 0, 3.8673566358089655},
      {0, 0, 0, 0, 9.136886982273557e-06, 0, 271330.59960365866, 2066.3833821872422},
      {99535.320460749077, 0, 0, 0, -1.5398604124841475, 0, -0.01192179720103439, 0}},
     "EEEEGG",
     {0, 5.4525083959344891e-06, -204018.21992618573, -386.5637827020833, 24137.305663082501, 9951876.2363930829}, {}, VRN_STAT_UNBOUNDED, 0},
    // seed 693 of the sweep: its ray e3 + e5 improves the objective by 2.7
    // while the rows of entries 2e4 carry duals near 1e13 at the basis the
    // crossover reaches, so that the reduced cost of column 3 (-5e-11)
    // shows nothing of it: presolve off, scaling 0 or 1 ended optimal with
    // crossover and without it.
    {"seed693", 1,
     {-2.5465143886872919, -10.812572485275261, 65.85242897477012, 0.0014132277840551305, -1.2561609415616519e-05, -2.6974421425173976, 788.52013007183928, -7.4265407158011362e-05},
     kZero, kInfs,
     {{0, 0, 0, -23566.729349382291, 0, 23566.729349382291, 0, -2.0002887483130116e-05},
      {0, 0, 0, -0, 0.00010384816986678447, 0, 0, 0},
      {0, 0, -0.049072337971735873, -11726.568295584746, -0.025947888450466038, 11726.568295584746, 0, -0.00052438594666055327},
      {0, 3.8540203022312714e-06, 15952.211542865845, 0, 0, 0, 0, -1773.0001581953038},
      {68956.020260882098, 0, 0, 0, -53.392685659839572, 303.07682151885422, 0.0014230501634189359, 0},
      {-678010.06263884972, 0, 32.628766512719395, 1.26794517571793e-05, -3.1055671403734295e-06, -1.26794517571793e-05, 0, -0.0004782014380604579}},
     "ELEEGE",
     {0, 152.63117273187422, -0.0012875264571808303, 6.5007325516175805e-06, -2.6493290788656938, -1.5409731182617245e-07}, {}, VRN_STAT_UNBOUNDED, 0},
    // seeds 3887 and 3934 of the sweep: the barrier itself ends unbounded,
    // under every presolve and scaling setting of 3887's runs.
    {"seed3887", 1,
     {3.7037021750918196e-05, 0.5123657446303248, -0.0016319605389578699, -20883.512765862943, 239138.16225594387, 1.1984891457282263, -0.053050727443093748, -0.59446196062668577},
     kZero, kInfs,
     {{-0.8268159439652818, -7.902697732011216e-06, -0.0074106556472920831, 0, 0, 0, -7.8416579063193232e-06, 0.8268159439652818},
      {0, 0, -257115.32514438481, 0, 0, 0, 0, 0.54330793799766308},
      {0, 0, 0, 0.0005524638224793277, 0, 0, 0, -0},
      {0, 0, 0, 0, -1520.838771840946, 1.4659913469272591e-05, -1.0956621257889804e-05, -0.00011031382004475058},
      {0, 0.71461174573902819, 0, 0, 0.1081162914835171, 0, 0, 1934.261352092379},
      {0, 0, 0, 0, -432552.5983461538, 82.163896282506002, 395646.08302630438, -31534.933911447075}},
     "EGLLGL",
     {-1.8526608017984458, 0, 6.1170224474653403e-06, 818.80255157747138, 3.465718733648842, -199.84060271754902}, {}, VRN_STAT_UNBOUNDED, 0},
    {"seed3934", 1,
     {63560.742098750976, -899.00019114011354, -0.00015387181846008468, -2.2966012844063371e-05, 0.00012133305704214912, 17.905080162279084, 16.707538839091523, 0.0023760957312017033},
     kZero, kInfs,
     {{0, 0, -5.8658163827106788e-05, 6.0409481811384452e-06, 0, 0, 0, 4.7856249611216581},
      {-37085.885377052109, 0, -4280.6495130725552, -6.6190715994048123e-05, 4280.6495130725552, -0.00010628353964156139, 0, 0},
      {-0.0062263121919029808, 0, -0, 0, 0, -36468.851000194052, 2.020337846817498, 18.344505506259893},
      {-5212.0378599304768, 0, -122.67109017422929, 0, -0.1847323195599333, 2.404421050311897, 9.7006766644086572e-06, 0},
      {0, 72833.042465094011, -0.032053404491586591, 0, 0.0048044559707708353, -5.0790459006213036e-05, 0, -1.5646083713224244e-06},
      {0, 24271.112793488577, -0, -4.4047434472605769, 0, 0, -10.076596108983711, 0}},
     "LELLLL",
     {-0.0014083485511954803, -1239980.1171826303, -1647614.4629995257, -400335.48692300671, 1.1256536229610368, 0.30727546010103551}, {}, VRN_STAT_UNBOUNDED, 0}
  };
  return lps;
}

// The barrier's answer on an unbounded LP is never optimal, with crossover
// or without it; when it is unbounded, VRNgetray gives its ray (the
// barrier's own certificate, or the ray of the basis the simplex finished
// with), checked here on the LP's own data: x >= 0 in direction, every row
// within its sense, c'z < 0.
void expect_ray_of_unbounded_answer(VRNENVptr env, VRNLPptr lp, const Lp &t, int n, const std::string &name) {
  std::vector<double> z(n);
  ASSERT_EQ(VRNgetray(env, lp, z.data()), 0) << name;
  double size = 0, f = 0, fm = 0;
  for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(z[j]));
  ASSERT_GT(size, 0) << name;
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(z[j], -1e-9 * size) << "column " << j << " " << name;  // x >= 0
    f += t.objsen * t.obj[j] * z[j];
    fm += std::fabs(t.obj[j] * z[j]);
  }
  EXPECT_LT(f, -1e-12 * fm) << name;
  vtest::expect_ray_keeps_rows(t, z, size);
}

TEST(BarrierVerdicts, UnboundedLpsAreNeverOptimal) {
  for (const Lp &t : unbounded_lps())
    for (int alg : {1, 2, 3})
      for (const BarRun &r : sweep_runs()) {
        vtest::LoadedLp l(t, true);
        VRNsetintparam(l.env, VRN_PARAM_BARALG, alg);
        const std::string name = trace(t.name, r) + " baralg " + std::to_string(alg);
        const int status = solve(l.env, l.lp, r);
        EXPECT_NE(status, VRN_STAT_OPTIMAL) << name;
        EXPECT_NE(status, VRN_STAT_OPTIMAL_INFEAS) << name;
        EXPECT_NE(status, VRN_STAT_INFEASIBLE) << name;
        if (status == VRN_STAT_UNBOUNDED) expect_ray_of_unbounded_answer(l.env, l.lp, t, l.n, name);
      }
}

// Seed 2859 of the sweep (degenerate_sweep_lp.h): its optimal duals form a
// face reaching far out.  The barrier's reduced presolve takes every row and
// column out and its postsolve gives duals near 1e14 on that face, whose
// terms b_i pi_i (near 1e16) cancel to an objective that misses c'x by 2e-5
// relative: an "optimal" answer without a certificate.  Without crossover,
// every run must end optimal at the known optimum with a point that keeps
// its rows and bounds, duals of the rows' signs, reduced costs d = c - A'pi
// of their columns' sign and a dual objective b'pi within 1e-6 of c'x, all
// computed here on the model's data.

TEST(BarrierVerdicts, DegenerateOptimumClosesItsDualityGap) {
  const Lp &t = vtest::degenerate_sweep_lp();
  for (int alg : {1, 2, 3})
    for (const BarRun &r : sweep_runs()) {
      if (r.crossover) continue;
      vtest::LoadedLp l(t, true);
      VRNsetintparam(l.env, VRN_PARAM_BARALG, alg);
      const std::string name = trace(t.name, r) + " baralg " + std::to_string(alg);
      ASSERT_EQ(solve(l.env, l.lp, r), VRN_STAT_OPTIMAL) << name;
      const int n = l.n, m = l.m;
      std::vector<double> x(n), pi(m);
      ASSERT_EQ(VRNgetx(l.env, l.lp, x.data(), 0, n - 1), 0) << name;
      ASSERT_EQ(VRNgetpi(l.env, l.lp, pi.data(), 0, m - 1), 0) << name;
      double primal = 0, dual = 0;
      for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], -1e-6) << "column " << j << " " << name;
        primal += t.obj[j] * x[j];
      }
      for (int i = 0; i < m; ++i) {
        double act = 0, size = 0;
        for (int j = 0; j < n; ++j) {
          act += t.rows[i][j] * x[j];
          size += std::fabs(t.rows[i][j] * x[j]);
        }
        const double tol = 1e-6 * (1 + std::fabs(t.rhs[i])) + 1e-9 * size;
        if (t.sense[i] != 'G') {
          EXPECT_LE(act, t.rhs[i] + tol) << "row " << i << " " << name;
        }
        if (t.sense[i] != 'L') {
          EXPECT_GE(act, t.rhs[i] - tol) << "row " << i << " " << name;
        }
        if (t.sense[i] == 'G') {
          EXPECT_GE(pi[i], -1e-6) << "row " << i << " " << name;
        }
        if (t.sense[i] == 'L') {
          EXPECT_LE(pi[i], 1e-6) << "row " << i << " " << name;
        }
        dual += t.rhs[i] * pi[i];  // every bound is 0: the reduced costs add nothing
      }
      for (int j = 0; j < n; ++j) {
        double d = t.obj[j], size = std::fabs(t.obj[j]);
        for (int i = 0; i < m; ++i) {
          d -= t.rows[i][j] * pi[i];
          size += std::fabs(t.rows[i][j] * pi[i]);
        }
        EXPECT_GE(d, -1e-6 - 1e-9 * size) << "reduced cost " << j << " " << name;
      }
      const double scale = std::max({1.0, std::fabs(primal), std::fabs(dual)});
      EXPECT_LE(std::fabs(primal - dual), 1e-6 * scale) << "c'x " << primal << " b'pi " << dual << " " << name;
      EXPECT_NEAR(primal, t.objval, 1e-6 * (1 + std::fabs(t.objval))) << name;
      double z = 0;
      ASSERT_EQ(VRNgetobjval(l.env, l.lp, &z), 0) << name;
      EXPECT_NEAR(z, primal, 1e-9 * scale) << name;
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
      if (status == VRN_STAT_UNBOUNDED) expect_ray_of_unbounded_answer(l.env, l.lp, t, l.n, trace(t.name, r));
    }
}

}  // namespace
