// The check of a finished simplex answer on the user's data: badly scaled
// random 6x8 LPs (entries, costs and sides spread over twelve orders of
// magnitude, x >= 0) on which a simplex run ended with an answer its own
// certificate does not carry.  Each LP is of known class: the bounded ones
// are built from a primal-dual pair (x*, y*) that meets the optimality
// conditions exactly, the unbounded ones hold a ray z >= 0 of one or two unit
// entries whose rows keep their senses exactly.  The test checks each answer
// itself on the LP's data: an optimum against the optimality conditions and
// the known optimum, a ray against the rows, the bounds and the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "degenerate_sweep_lp.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Lp = vtest::DenseLp;
constexpr double kInf = 1e20;

const std::vector<double> kZero(8, 0.0), kInfs(8, kInf);

// One run of an LP: the method, presolve and scaling it was solved with.
// lpmethod -1 runs the primal or the dual simplex (dual) through its own
// entry; any other value runs VRNlpopt with that VRN_PARAM_LPMETHOD.
struct Setting {
  int lp;
  bool dual;
  int presolve, scaling;
  int lpmethod = -1;
};

// The answer of lp under run r, in its own environment.
struct Solved : vtest::LoadedLp {
  int status = 0;
  Solved(const Lp &t, const Setting &r) : vtest::LoadedLp(t, true) {
    VRNsetintparam(env, VRN_PARAM_PREIND, r.presolve);
    VRNsetintparam(env, VRN_PARAM_SCAIND, r.scaling);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    if (r.lpmethod >= 0) {
      VRNsetintparam(env, VRN_PARAM_LPMETHOD, r.lpmethod);
      VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
      EXPECT_EQ(VRNlpopt(env, lp), 0);
    } else {
      EXPECT_EQ(r.dual ? VRNdualopt(env, lp) : VRNprimopt(env, lp), 0);
    }
    status = VRNgetstat(env, lp);
  }
};

std::string trace(const Lp &t, const Setting &r) {
  const std::string method = r.lpmethod >= 0 ? " lpmethod " + std::to_string(r.lpmethod) : r.dual ? " dual" : " primal";
  return t.name + method + " presolve " + std::to_string(r.presolve) + " scaling " +
         std::to_string(r.scaling);
}

// The optimum S holds meets the optimality conditions on t's own data, each
// within 1e-6 plus 1e-9 of the size of the terms summed (a row's |a_ij x_j|
// and |b_i|, a column's |c_j| and |a_ij pi_i|): x within its bounds and the
// rows, pi of the signs of the row senses and 0 off an active row, reduced
// costs d = c - A'pi of the sign of an optimum and 0 off a bound.  The
// objective reported is c'x to rounding (1e-9 of its terms), and c'x is the
// optimum to what the feasibility tolerance allows (1e-6 of |optimum| + 1 and
// of the costs' sizes: every value moved by 1e-6).
void expect_optimum(const Lp &t, const Solved &S) {
  ASSERT_EQ(S.status, VRN_STAT_OPTIMAL);
  const size_t n = t.obj.size(), m = t.rows.size();
  std::vector<double> x(n), pi(m), slack(m), dj(n);
  int stat = 0;
  double objval = 0;
  ASSERT_EQ(VRNsolution(S.env, S.lp, &stat, &objval, x.data(), pi.data(), slack.data(), dj.data()), 0);
  const double tol = 1e-6, rel = 1e-9;
  for (size_t j = 0; j < n; ++j) EXPECT_GE(x[j], -tol) << "x" << j;
  for (size_t i = 0; i < m; ++i) {
    double act = 0, mag = std::fabs(t.rhs[i]);
    for (size_t j = 0; j < n; ++j) {
      act += t.rows[i][j] * x[j];
      mag += std::fabs(t.rows[i][j] * x[j]);
    }
    const double r = act - t.rhs[i], rt = tol + rel * mag;
    if (t.sense[i] == 'L') EXPECT_LE(r, rt) << "row " << i;
    else if (t.sense[i] == 'G') EXPECT_GE(r, -rt) << "row " << i;
    else EXPECT_LE(std::fabs(r), rt) << "row " << i;
    if (t.sense[i] == 'L') {
      EXPECT_LE(pi[i], tol) << "dual of row " << i;
    } else if (t.sense[i] == 'G') {
      EXPECT_GE(pi[i], -tol) << "dual of row " << i;
    }
    if (std::fabs(pi[i]) > tol) {
      EXPECT_LE(std::fabs(r), rt) << "row " << i << " off its side with dual " << pi[i];
    }
  }
  double cx = 0, cxm = 0, cm = 0;
  for (size_t j = 0; j < n; ++j) {
    double d = t.obj[j], mag = std::fabs(t.obj[j]);
    for (size_t i = 0; i < m; ++i) {
      d -= t.rows[i][j] * pi[i];
      mag += std::fabs(t.rows[i][j] * pi[i]);
    }
    const double dt = tol + rel * mag;
    EXPECT_GE(d, -dt) << "reduced cost of x" << j;
    if (d > dt) {
      EXPECT_LE(x[j], tol + rel * std::fabs(x[j])) << "x" << j << " off its bound with reduced cost " << d;
    }
    cx += t.obj[j] * x[j];
    cxm += std::fabs(t.obj[j] * x[j]);
    cm += std::fabs(t.obj[j]);
  }
  EXPECT_NEAR(objval, cx, rel * (1 + cxm));
  EXPECT_NEAR(cx, t.objval, tol * (1 + std::fabs(t.objval) + cm));
}

// The ray S gives is one of t: every entry at or above -1e-9 of the largest,
// every row within 1e-9 of its terms and the size, and an objective that
// falls by more than 1e-12 of its terms.
void expect_ray(const Lp &t, const Solved &S) {
  ASSERT_EQ(S.status, VRN_STAT_UNBOUNDED);
  std::vector<double> z(t.obj.size());
  ASSERT_EQ(VRNgetray(S.env, S.lp, z.data()), 0);
  double size = 0, cz = 0, cm = 0;
  for (size_t j = 0; j < z.size(); ++j) {
    size = std::max(size, std::fabs(z[j]));
    cz += t.obj[j] * z[j];
    cm += std::fabs(t.obj[j] * z[j]);
  }
  ASSERT_GT(size, 0);
  for (size_t j = 0; j < z.size(); ++j) EXPECT_GE(z[j], -1e-9 * size) << "x" << j;
  EXPECT_LT(t.objsen * cz, -1e-12 * cm);
  vtest::expect_ray_keeps_rows(t, z, size);
}

void expect_answer(const Lp &t, const Setting &r) {
  SCOPED_TRACE(trace(t, r));
  Solved S(t, r);
  if (t.status == VRN_STAT_OPTIMAL) expect_optimum(t, S);
  else expect_ray(t, S);
}

}  // namespace

// Feasible LPs that ended infeasible.  In the first the primal's phase 1
// stopped after one iteration: the scaled phase-1 reduced cost of x2 (-3e-10)
// fell below the pricing tolerance although x2 is free to grow and would take
// the infeasibility of row 4 (1.8e4 in the user's units) away.  In the
// others the dual's infeasible row had only entries below its pivot
// tolerance against a primal infeasibility of a few 1e-6 (the second), or the
// primal went back to phase 1 from an ill-conditioned basis and ended there
// (the last, an unbounded LP).  None of these phase-1 duals or Farkas rows
// proves infeasibility on the user's data; the answer must be the optimum,
// or the ray.
TEST(LpAnswerCheck, AFeasibleLpDoesNotEndInfeasibleWithoutAProof) {
  const std::vector<Lp> lps = {
      {"seed1232", 1,
       {0.0013380133716882183, 0.0068133343627584256, -54.16570684681529, -9.2699420814481014e-05,
        -2.3803178955402982, 1656.0983024945765, -2451.2019592454822, 237607.01866213279},
       kZero, kInfs,
       {{0, 0, 0, 0, 0, 0, 0, -25759.701628915998},
        {0, 0.23084701353545736, 0, 0, 0, 0, -91384.994573414151, 0},
        {20.797078877075698, 0, -993859.18969232251, -1.4408504483819355, -7.7365157626104546, 0, 0,
         -0.55540503087269322},
        {0, 0, -2455.253083838395, 0, 597.70570819772877, -0.38058914703008712, 0, -1.2444100071618662e-06},
        {0, 0, 0, 0, 0, 0.027233527506215584, 4388.8696231931845, 0},
        {0, 0, 0, 0, 0, 1765.5895709710614, 1.2600732701025755e-06, 28125.174052979706}},
       "LEGEEG",
       {0, 0.011222306065705182, -99585206.246763319, -245978.98574192045, 0.00056598257580876333,
        36.69348133366929},
       {}, VRN_STAT_OPTIMAL, -5393.1675211670963},
      {"seed1263", 1,
       {0.00042388531519706922, -152999.19600483961, -0.013998740039729323, 61636.664553010021,
        0.004546401868226975, 0.0042804806980246005, -0.013031011055031707, 19822.91107189512},
       kZero, kInfs,
       {{0, 5280.6376058518154, 166.98536381083679, 0, 0, -300.50963264502127, 0, 0},
        {1.361044313836554e-06, 0, -3571.9956791782774, 0, 0, -0.00012155297780192354, -2930.6753400922444, 0},
        {0, -61.6397642449584, 0, -441.80914696785646, 7933.9756120222946, 0, 0, 0.0002082632717905667},
        {-4.9407938633987887e-05, 579162.58465168253, 0, 0, 0.0023261383499600021, 0, -0.00032362404254318003,
         -75657.821280431293},
        {-303.21298829416662, 121802.17503495216, 1.4010952003836159, -0.009309071054600505, 0,
         -3159.1845783861136, 0, 0},
        {0, 0, 0, -2.6640885633741496, 0, 0, 0, 0.0070811903880670345}},
       "GGLEEL",
       {149054.61245548533, 0.0004288907465601688, -2017.6284677301398, 18720562.379019283, 3821765.2639141618,
        -0.15683150958597239},
       {}, VRN_STAT_OPTIMAL, -4941841.0353257172},
      {"seed1295", 1,
       {9.2413500884735846, 41792.890479194066, 15134747136.770203, -157180.67388687891, -8601903.8908532094,
        -1528540261.261692, 0.48953509408221352, 42.081765752355672},
       kZero, kInfs,
       {{-2.4506326871578309e-05, 0, -6.677969331095714e-06, 0, -4.7551782150204134e-05, 4053.4704592411103, 0,
         -9.1762881291588256e-05},
        {0, 1.0804718928167415e-05, -587466.76302493562, 6.4406489536663978, 0, 0.0006021126790918442, 0, 0},
        {5.1826187065085501e-06, 0.00074451454255975303, -119512.00190522015, 0, 0.00034653193645412558,
         7718.3733026519885, 0, 1.3097476898207646e-06},
        {0, 0, 4783.1930303320351, 0, -444456.24193721986, 0, 0, 0.38641043651916396},
        {0, -2.849156014009102e-05, -3.2845548652794814e-06, 0, 0, -427.01365211669344, -1695.910414911968, 0},
        {11313.720426120291, -0.00018285747807540831, 0, 0, 0, -0.92606957646609733, 0, -0.00013213557367520992}},
       "ELEGEG",
       {-6.4911252393683958e-07, 0, 9.2648968373003274e-09, 0.0027333912165145042, 0, -4294.2497970343338},
       {}, VRN_STAT_OPTIMAL, 0.29767811117908349},
      {"seed1918", 1,
       {0.0026188775347896634, -23384808.740417212, -3.6668615596679506, -135066.09892040404, 1.4754606261232e-09,
        -515.41102742441888, -0.056098368801234609, -23888.492490934474},
       kZero, kInfs,
       {{0, 0, 0, 0, 0, 4.2657022967238739e-06, 0, -0.0016895571956328744},
        {0, -45.592842935247361, 2.2708211650958083e-06, 0, 0, -0.0010024495618689486, 0, -0.046574864018178459},
        {0, 0, 0, 0, 2.3822442389640274e-05, 0, 0, -0.60266433377716899},
        {0, 0, 8.9838926726179878e-06, 0, 405605.97419818991, 0, 0, 0},
        {0, -7.1702182774600944e-06, 0.080147491438814653, 2240.5123683987526, 0, 0.020725031314525685,
         0.00093057461586691398, 0},
        {-0.16488945125578697, 0, 0, -0.14495362897903882, 0, 0, 0, 0}},
       "GEEGLL",
       {-7.4636875258170935e-06, -0.0071993898825669185, 0.00014329079859718842, 1717889.8827727535,
        0.14908649955134987, 8.1266089923615501e-05},
       {}, VRN_STAT_OPTIMAL, -3701.5923728128132},
      {"seed2233", 1,
       {-3685.3299296081077, 80.829881219022298, 1.7422367494340178e-06, 0.10979180718049307,
        -0.0016644293330733586, 1.7613270454753472e-06, 218.43905348721952, -6.9581852903362966},
       kZero, kInfs,
       {{0.22270357448571726, -608527.33926015138, 0, 22036.815342693608, 0, 0, -608.86110377444118,
         -18504.877314050085},
        {0, 0.00015150565555834274, 143821.67656037593, 0, -3.238470959232155e-06, 0, -55866.679837346768, 0},
        {0, 0, 0, 0, 0, -576.26537356501717, 0, 0},
        {0, 0, 168.31780047962044, 0, -0.004122562096634164, -20.371652357102771, 0, 4.1179745989769354e-05},
        {-8.24689935183592e-05, 677898.34962472715, 0, 0, -41719.141663590148, 0, 0, 0},
        {2.7498233759977628, 0, 7.5897601097559064e-06, -4.8007755980560724e-06, 0.0020827242239009063,
         105799.17366259433, 0, 4.8007755980560724e-06}},
       "GGEGGE",
       {-24787431.663413811, -5.5671393581891548, -530798.55970149464, -54601.325616170187, 27613019.900960971,
        97451715.084486797},
       {}, VRN_STAT_UNBOUNDED, 0},
  };
  const Setting runs[] = {{0, false, 0, 1},  {1, true, 0, -1},  {1, true, 1, -1}, {2, true, 1, 0},
                      {3, true, 0, -1},  {4, false, 1, -1}, {4, false, 0, -1}};
  for (const Setting &r : runs) expect_answer(lps[static_cast<size_t>(r.lp)], r);
}

// Bounded LPs that ended unbounded.  The primal's ratio test takes a column
// whose blocking entries are all below its floor (1e-9, scaled) for a ray.
// In seed3742 the final run after an optimum entered x1 on a reduced cost of
// -1e-10 in the user's units (the rounding of costs of 1e6 that cancel) and
// found nothing blocking; in seed1066 and seed2644 the direction leaves a row
// (by 6e-4 in seed1066), in seed3307 it goes below a bound.  In seed1477 the
// slack of a 'G' row with a dual of -1e-9 enters along a direction through
// x5, basic at 0, whose entry -8e-15 on a cost of 1.3e5 makes the whole
// improvement.  In seed2158 the direction keeps the rows within 1e-9 of
// their terms and its size but improves the objective by less than the
// rounding of c'x at a point of its size.  In seed4047, unscaled, the
// optimum has x5 nonbasic with a reduced cost of -4e-14 (its cost -2.9e-9 and
// its one entry -2.9e-6), and x5's direction, x5 = 1 with x2 = 1.65e-8, keeps
// row 5 but leaves row 3 by 2.4e-10 through x2's entry 0.014 there: within
// 1e-9 of the direction's size, yet no ray keeps row 3 and row 5 together (a
// ray along x5 needs x2 > 0, which row 3 forbids), and y* of the LP's
// construction is an exact dual point of the LP as stored.  Each must end
// optimal.
TEST(LpAnswerCheck, ABoundedLpDoesNotEndUnboundedWithoutARay) {
  const std::vector<Lp> lps = {
      {"seed3742", 1,
       {12325.698749810175, 948683.79311326786, 21080057173.843803, -8530855942.8049326, 0.014368705371590098, 169279.04479115718, -7561038.8816896845, -54397221600.029922},
       kZero, kInfs,
       {{-0.11433716646559734, 0, 0.074163432591512549, -51885.796168451488, -132.6498064566988, 829813.24287127506, 0, 0},
        {0.015733477259983197, 1.1908869490815184, 26461.888730846142, 0, 0, 0, -9.4914054905829364, -68285.07135823986},
        {0, -0.00079954136817803273, 0, 0, 0, 0, 6.4356818418677912, -131838.68269830829},
        {0, 0, -1.397925121566683e-06, 0, 6.3021858871853417e-05, 0, 0, 0},
        {0.001158745672016862, 0, 0, 45352.54343800139, 0, 0, 0, 0},
        {-38268.499850614331, 0, 0, 0, 0, 0, 0, 0}},
       "GGELEG",
       {11.631121874276699, 4149404.7133254632, 146.48310947898884, -0.00021923821859163792, 0, 0}, {}, VRN_STAT_OPTIMAL, 3305496802742.3784},
      {"seed1066", 1,
       {1.8897705857292704, 1.8030708671226858, -198.51659659039632, 25156427249.485626, -0.0022381601316838039, 23481.698949975074, 0, 4.0561709670536139},
       kZero, kInfs,
       {{0, 0, 0, -574.89645093083902, 0, 0, 0, 0},
        {0, 0, 455889.22608107969, -5.5821383086924943e-06, -330.94175328771962, -308.35836233813097, 0, 0},
        {0, 0, 0.00061885206062769799, -77222.831308359237, 0, -0.072081743274478971, 0, 0},
        {5.6100341429540324, -0.00077322126129086486, 0, 0.37665786256817535, -0.00039313404702066563, 0, 0, 0},
        {10652.815284650977, -2.2551222421794353e-05, 0.076949167410567607, 0, 0, 0, -0.049169325661587604, 0},
        {0, -0.22414115330343787, 0, 0.0002564515500191809, 0, 0, 0, -0.0022278067470345672}},
       "LGLLGE",
       {0, -0.50638046941354742, 0, -6.0154211819775073e-07, -16947.163635503031, 0}, {}, VRN_STAT_OPTIMAL, -3.4246527276943262e-06},
      {"seed2644", 1,
       {1.3469499884711169, 0, 124182.66218419843, -0.036182866852809727, -9912.4601867669717, 5176184.411602078, -3707966.1969420761, -13112.528828363505},
       kZero, kInfs,
       {{0.069285663227336744, 0, 6392.7724707877233, -0.001861226632418054, 0, 488474.49848336523, 0, -0.00016068828119007774},
        {0, 0, 0, 0, 102.48343295361435, -1.9482835664034217, 0, 149.53889494010937},
        {0, 0, 0, 0, 0, -3.0655606950779489e-05, -3.6841009519639432e-05, 0},
        {0, 0, 0, 0, 0, 0, -1.6889150997979335e-06, 0},
        {0, 0, -2.7570061050423886, 0, -8.4229201452679749, -123293.28545482918, -105823.23760505102, 0},
        {0, -217.42630700945247, 0, 1627.2456126158545, 4.0499363235559532e-06, 0.16398769014436465, -0.041790895827075458, -4.6279185408548846}},
       "ELEGEG",
       {54204.456614095507, -0.21619491093149315, -3.4017564632592564e-06, -0.035592115876713945, -13681.468820560052, 2546.600474769748}, {}, VRN_STAT_OPTIMAL, 574384.44867912447},
      {"seed3307", 1,
       {-50.310669429692972, 19002493.814427629, -364.36984098639579, 267.4207125139751, 13757449212.042536, 15388170.913798571, 555539.03619173483, -0.00062526465739154566},
       kZero, kInfs,
       {{0, -76.870354236708494, 0, 0, -55704.823306734412, 0, 0, 0},
        {0, 0, 0, 0.019072712839987311, 0, -166979.57856887224, 0, 6.7848503266400364e-06},
        {0, 0, 30.206172303729716, -8.8660885503748492, 0, 0, -0.73744423963179873, 0},
        {0.035217097501501204, 0, 0, 0, 0, -0.00078624667023824652, 0, 0},
        {0, 0, 0, -487.89950250420111, 32.717600155581692, 0.068821311433469312, 38717.920509501026, 0},
        {0, 0, 0, -4.3923774738619266e-05, 4959.194992572794, 0, -156272.12858375628, 0}},
       "LLELEE",
       {0, -288862.70743525948, 111.0447290818727, -0.0012626818211430718, -11.755498283162604, -1.0690218827080543e-06}, {}, VRN_STAT_OPTIMAL, 26619097.476588529},
      {"seed1477", 1,
       {-0.00083415801265419626, 0.37041402132222562, -286210034.15562624, 359636891.53703898, 108.4953251444513, 127080.05670079851, 133518.30182336134, 31341.118161936542},
       kZero, kInfs,
       {{0, 0, 0, 0, 0, 0, -2598.8302079316009, -2.1249326792288898},
        {-0.032564346011341859, 0, 0.33897841006352347, 0, 0, 0, 0, 0},
        {0, 24.924459520973912, 0, -1.1530756816747298, 2.1214838202331396, 0, 5462.5335671502262, 0},
        {-2.1993573481434212e-06, 0.00097654080122208707, -754549.66600489616, 948128.52104507573, 2.0884588683547563e-06, 0, -0.061380100482287515, 0},
        {1876.5118207534028, -6.014444639468797e-05, 0, 0, 0.030329169327412545, 0, 0.046863288592691454, 0},
        {-0.00011319719104248284, 0, 31.01262996017876, 0, 0, 505366.0317548117, 0, 0}},
       "LLGGLG",
       {82.471283146048023, 67.966972373860671, 33.279748586575771, -151268045.39294001, 0.85178844953203159, 6218.1970921075235}, {}, VRN_STAT_OPTIMAL, -57377843221.107796},
      {"seed2158", 1,
       {-9.2323614025571885e-07, -3659.1235720201998, -353054.07432900922, 0, 702.91169818946219, 14.479482364643355, 52.057704202345306, 0.80664060584924502},
       kZero, kInfs,
       {{-0.0078198658406373675, 0, 0.0023408178678928481, 0, 0, 120879.72350735022, -0.0096081189630916972, 0},
        {-2111.3180358956965, 0, 157.41970217756693, 0.11258118140090201, 0, -3.7918263183761926e-05, 31.673984871527811, 0},
        {0, 0, 245720.08279081667, 0, -375.72722820050478, -3.4742059522643894e-05, -0.061894105410785986, 0},
        {0, 3.2078028261315898e-06, 0, 0, -138198.31827927593, 0, 0, -6.9249019059752639},
        {0, -2.9226514219490007, 2.5700375452054125, 0, -0.43730674108437712, 0.00029337034260621178, 0, -7.477924147227756},
        {0, 0.11798662424724916, 0, 0, 0, -6.7079416945554897e-06, -0.0016755655538107047, 0}},
       "EGLEEL",
       {6736235.8290493824, -33432.111488697592, 17429.361535915512, 1.6132631639423429e-08, 0.18394737169459649, 0.00021956458853615829}, {}, VRN_STAT_OPTIMAL, -24254.262525698741},
      {"seed4047", 1,
       {0, -8507310.100343883, -9.1110777927058297, 0, 231.84923302837177, -2.8555500175575836e-09, 385118.42337458202, -130.09089129785724},
       kZero, kInfs,
       {{70690.807819326845, 0, 0, 381.59143310828108, 0, 0, 0, 3.1616950623648616},
        {0, 0, 0, 0, 35.430585191316077, 0, 569223.38476332533, -192.28054442283357},
        {0, 0, 0, 0, 0.95259217538993635, 0, 0, -6.0405971590334016},
        {0, 13127.791194475984, 0.014325783781951016, 0, 0, 0, 0, 0},
        {0, -0.016971987152400871, 2.8748937515808044, 0, 0, 0, 0, -26.039082683425946},
        {0, 203.4065655853542, 172.32647620872589, 0, 0.00018447411576915526, -2.8513520470081342e-06, 0, 0}},
       "GGLLGG",
       {-84967.725841500185, 0, 0.29851735483439445, 0.022467568406493364, -4478.0465299875495, 270.26492590921555}, {}, VRN_STAT_OPTIMAL, -14.289184220583811},
  };
  const Setting runs[] = {{0, false, 0, 0}, {0, false, 1, 0}, {0, true, 1, 1},  {1, false, 0, 1},
                          {2, false, 0, 0}, {2, true, 0, 0},  {3, false, 0, 0}, {3, false, 0, 1},
                          {4, false, 1, 0}, {5, false, 0, 0}, {5, false, 0, 1}, {6, false, 1, -1},
                          {6, false, 0, -1}, {6, true, 1, -1},  {6, true, 0, -1}};
  for (const Setting &r : runs) expect_answer(lps[static_cast<size_t>(r.lp)], r);
  // seed4047 under every method of VRNlpopt (the barrier with its crossover
  // among them), presolve on and off, each scaling.
  for (int method : {VRN_ALG_AUTOMATIC, VRN_ALG_PRIMAL, VRN_ALG_DUAL, VRN_ALG_BARRIER, VRN_ALG_CONCURRENT})
    for (int presolve : {0, 1})
      for (int scaling : {-1, 0, 1}) expect_answer(lps[6], {6, false, presolve, scaling, method});
}

// Unbounded LPs that ended optimal, unscaled.  In seed3458 the ray e2 + e3
// (its 'E' row's entries cancel exactly) is the sum of two directions of the
// final basis: x3's, of reduced cost +7e-4, and that of the slack of row 0,
// whose dual -1e-9 is of the wrong sign by far less than EPOPT but whose row
// has an entry of 7.8e5, so that together they improve the objective by
// 1.2e-4.  seed2249 and seed3480 are of the same kind.  In seed1431 both
// columns of the ray e3 + e4 are basic in a basis of condition 7e20 (four
// 'E' rows hold them with opposite entries), at values of 3e8, with duals of
// 5e15.  Each must end unbounded with a ray.
std::vector<Lp> unbounded_lps_ending_optimal() {
  return {
      {"seed3458", 1,
       {-201526.06609951059, 1.4020087904040608e-06, -0.00081685887042961169, 0.00069586876772928508, -6969.6035289017227, 0.0010512761997174265, -7.3331409832582482e-05, 9.5398109315199796e-06},
       kZero, kInfs,
       {{-1.2218167563120237, -32281.294876956024, 775467.27500393719, -14.777157803894848, -13.797009309013122, 0, 0, 0},
        {0, 0, 0, 0, -1.2306446609331014e-06, 0, 70.133250305661548, -15146.911211000916},
        {0, 0, -0, 0, 11842.978372500249, 0, 0, 1.8565338678133676},
        {0, 7.4903671299107328, 6.9700730397196419e-05, -6.9700730397196419e-05, 0, 0.20740271992025744, 0.0029753459476522873, -0.00011201033803242805},
        {-41.277347395811326, 0, 0, 0, 338033.2188978846, 0, -68269.29963910795, 0.10944348628285654},
        {0, 0, -0, 0, 0, 509.99649320408139, 0.078999859223717217, 0}},
       "GGLEGL",
       {-2059966.3531573853, -2025.1938695624472, 0.24830475865473536, 506.12217375160066, -192762.85746283788, 129173.58494065788}, {}, VRN_STAT_UNBOUNDED, 0},
      {"seed2249", 1,
       {1.4796390883865091, 7727.6170757448663, -1.704049981975082e-05, -1.6147315885952286e-05, -2.9116059717785901e-06, -0.73183545176258258, -0.0035756700721853939, -0.70652891507846927},
       kZero, kInfs,
       {{0, 0, 0, -0.64976375476149872, -270075.36953712499, 0, 2.5487784993027749e-05, 0},
        {0, -1.6004993833704898e-05, -3.104154529692928, 7758.5356374159728, 0, -92569.203961378589, 0, 0},
        {-0.0001502275769837717, 0, 0, 119298.04716634429, 0, 0, 0, -3.5750861680073549e-06},
        {0, 0, 0, 0, -0, 0.015622450041431112, 0.09696073018857819, 176457.46205774578},
        {0, 3.6452349888834885e-06, 0, 3242.6603544548161, 0, 0, -0.083651519555411363, 8443.5868867272602},
        {0, -453670.70218317595, -0.0056635451021853425, 0, -4.5474815785155728e-06, 0, 0, 0}},
       "LGELEL",
       {-9014112.0615251772, -3651.2158614047871, -5.5519068439857249e-06, 0.0054665183145178597, -0.0038253305583340847, -0.00029359949414434823}, {}, VRN_STAT_UNBOUNDED, 0},
      {"seed3480", 1,
       {0.16329348670583596, 4.8051738448235716e-06, 0.00031031130986803912, -0.000379944298198266, 0.0026507320625684507, 3.5100781133341466e-06, -3.5172354134199316e-05, 0.0052332998298095937},
       kZero, kInfs,
       {{0, 0.00033977501942120581, 0, 0, -0.10369713935674119, 0, 1.1032856721218493e-06, -0.26986468359365617},
        {0, 0, 0.55241081272892101, -0.020795950836167563, 0, 35422.725130581399, -563672.53821019514, 0.71274461970141789},
        {0, 0, 0, -1.3799974815818388e-06, -316692.93069079705, 0, 30072.571284140366, 0},
        {0, 24854.873032575124, -8.2237616062541186, 4.2818389308215137, 0.013141950876018613, -765.80298741800709, -7700.3654134405451, 0},
        {0, 0, 0, -0, 0, -3.9386132255047026, 0, -1.6182224139752938e-06},
        {-0.00067994932622598623, 0, 0, -566904.39767945488, 262608.75062071311, 0, -0.012196915061099226, 0}},
       "GGLLLL",
       {-0.51961076832749598, 1.0885963128593146, -1588051.4937433514, 56071.540908799034, -2.3380434276972583e-09, 1315863.1506391347}, {}, VRN_STAT_UNBOUNDED, 0},
      {"seed1431", 1,
       {4536.6540552009501, 0.0010604898837869733, 622939.31457885681, -35.81689901426676, -35.815866133913289, -0.036762327449411318, 2923.5512800013721, 76.285678028056438},
       kZero, kInfs,
       {{0, 0, 0, 4.0961601265395255e-06, -4.0961601265395255e-06, 0, 0, 0.053638349471984294},
        {0, 2.4814607100377669e-06, 8.3268282544826545e-06, 19315.17427093078, -19315.17427093078, 0, 0, 0},
        {0, -2.640618416719602e-06, -1.0290866382168544e-05, 83.029632599629636, -83.029632599629636, 0, 0, 0},
        {15.442905552135567, -1.350526457186081e-05, 16306.547110588099, -0, 0, 3.061680792631422e-06, 1.9632444592439671, 0},
        {0, 0, 0, 1011.7101241802102, -1011.7101241802102, 0, 0, 0},
        {0, 0.0002689122950435277, 0, 287.87017701929716, 0, 719.23946355498981, -468121.70155512902, 0.0019982552870064616}},
       "EEELEG",
       {0, 3.8596187485527653e-06, -4.7699819923734949e-06, 7558.3467112226426, 0, 0}, {}, VRN_STAT_UNBOUNDED, 0},
  };
}

TEST(LpAnswerCheck, AnUnboundedLpDoesNotEndOptimalUnscaled) {
  const std::vector<Lp> lps = unbounded_lps_ending_optimal();
  const Setting runs[] = {{0, false, 1, -1}, {0, false, 0, -1}, {0, true, 1, -1}, {0, true, 0, -1},
                          {1, false, 0, -1}, {1, true, 0, -1},  {2, false, 0, -1}, {2, true, 0, -1},
                          {3, true, 0, -1}};
  for (const Setting &r : runs) expect_answer(lps[static_cast<size_t>(r.lp)], r);
}

// Optimal answers whose values are right but whose duals or objective are
// not those of the returned solution.  The dual simplex reports its dual
// objective, which leaves c'x by the dual infeasibilities within the
// tolerance times the primal values: 4.7 on an objective of 2.3e4 in
// seed2859 (presolve removes every row, the final run takes the postsolved
// basis and does not iterate), 0.017 in seed1178.  In seed3174 and seed2993
// the duals of an ill-conditioned basis leave a reduced cost of 2e-6 on a
// basic column (the rounding of its terms is 4e-8), a dual infeasibility the
// simplex does not see.  Each must end optimal with c'x as its objective and
// duals that meet the optimality conditions on the user's data.
TEST(LpAnswerCheck, AnOptimumCarriesItsOwnObjectiveAndDualsOfItsBasis) {
  const std::vector<Lp> lps = {
      vtest::degenerate_sweep_lp(),
      {"seed1178", 1,
       {-7952.9719609428466, 376.39687164946332, 0.065616489579940485, 343509941706.20258, 11679.035341579238, 238318.88389617985, 16500703.560476551, -10053942.147381783},
       kZero, kInfs,
       {{0, 0, 45635.401215166705, 0, 0, 0, 0.13053124228227803, 0.00015012228071552457},
        {5.6664952272087428, -0.26781679123739427, 0, -5.2278533885967197e-05, 0, -37.636473196693821, -1000.1836569022449, 0},
        {-0.00065981232307626796, 0, 0.010528265108297317, 0, 138.76569405379087, 3.4318946414117157e-06, 0, 0},
        {0, 0, 0, 0, 0, 1.3891337881690928e-05, 0, 0},
        {0, 0, 0.23418525334620535, 0, 0, 0, 0, 0},
        {2.363212770097634e-05, 0, 0, 746409.60952282208, -9.6617717189546642e-05, 0, 32.799802727397378, -21.846281452054168}},
       "GLGLGG",
       {168703.17239544576, -2.8571339167516645, 0.038919565827937479, 0.00050933596911100312, -7122.9414028086767, 3.6968163975287228e-08}, {}, VRN_STAT_OPTIMAL, 4015.7518952724545},
      {"seed1534", 1,
       {-6449.8168675048119, 141759643950.67786, -86455.64700517022, 0.39434260686630634, 10.689576339408346, -0.9143012950923799, 1836.4079698969967, -342987207.90333849},
       kZero, kInfs,
       {{0.068159433446176726, -723748.96623432043, 0.44139710568860568, -2.013302192999931e-06, 0, 0, 0.00026265288384040347, 1751.112453395147},
        {-1.1694659468691528, -577.77668195541446, 0, 59.779328676636737, 0, 0, -2.3391086031705011e-05, 0},
        {902.22541973333455, 0, 0, 0, 0, -0.43462950784232351, 0, 0},
        {0, 1.0306793789115891, 0, 0, 0, 0, 0.009227953047215751, 0},
        {-8.6425990930449597e-06, 1.3141195809575054e-06, -374845.40582174156, 0, 0.98034021933871041, 0, 0, 0},
        {22834.751189358351, 0, 0, 2.5552102574135985e-06, 0, -3.0244230768080094, 0, 0.0019654305060841388}},
       "LLEEGG",
       {-6.9891406884710181e-08, 2.0755395648785875, -0.0082198328945820368, 0, -0.014132724429740912, -0.057198633070439153}, {}, VRN_STAT_OPTIMAL, -0.0036019883632285466},
      {"seed3174", 1,
       {-18.925399642937659, 0.14160056073440166, 445.20521597253429, 353.84561029191718, -47004705909.059769, -0.00011072736380904033, -100243506056.74385, 3539887.4475412434},
       kZero, kInfs,
       {{0, 9373.1897149780179, 0, 0, 0, 0, -20423.748736116813, -84459.905222819492},
        {0, 0, -0.0025040950388850554, 0, -4142.7318935813228, 0, 495919.62277547247, -17.483030064952683},
        {-11.867686575824603, 0, 0, -1.0513016623056342, -20.597649936206377, 0, 0, 0},
        {0, 0, 0, 0, 0.00014427089597929987, 0.36717750597073601, 0.0122629465117058, 107199.32934581146},
        {9.2958603000925187e-06, 0, 0.00020243736812306719, 0, 155869.8300515716, 0, 0, -0.019417879425519081},
        {-9.5036088903651194e-05, 0, 0, 0, 0.053167113375438432, 0, 0, -0.12270995427959702}},
       "GLEELL",
       {-11727691.221409403, 284363739.85422367, -3717.7264837787257, 21154.487474583322, 236.11907218049615, -0.053897904396578836}, {}, VRN_STAT_OPTIMAL, -57480391807031.109},
      {"seed2993", 1,
       {-394890724.67826384, -1899729.0152623567, 140237219.33333656, -5.495864713494532, -170069834227.85947, 94746284474.98085, -7612090.180063935, 47719396563.606049},
       kZero, kInfs,
       {{0, -11642.101334138653, -23.070973641076893, 0, 828516.27588903613, -10261.497056424827, -46658.965072868246, 0},
        {0, 0, -114654.8744888308, 0, 0, 1.4462488972609846, 0, -6629.823086305747},
        {0, 0, 0, 0, 0, -1.5920211085204857e-05, 0, 0},
        {1595.7246582762516, 0, 0, 0.00028537341905838864, 555652.13355279597, -309314.63457355351, -0.00040580521050790616, -155758.49189386322},
        {-1.6271039924164907e-06, 0, 0.00018647984933419599, 2.842281266913259e-06, 0, 9.9221112438875919e-06, -0.00018318210871117829, 0},
        {-16886.469011938272, 0, 0.0042552822000511484, -0.01472478550837515, 0, -4.7566254606809423e-05, -0.26634213015635844, 0.051232051238905792}},
       "EEEEGL",
       {-5533.152768751338, -82122.095474224101, -3.5896226637168732e-07, -1913585.9317800326, -2.2818839222540586e-05, -240575.58092046974}, {}, VRN_STAT_OPTIMAL, 587598987674.5603},
      {"seed3239", 1,
       {2442.1090760413326, 0, 2.5254609169454898e-06, 116552.47082048135, -5284694952.2068338, 74274.243655290644, -3.1344132847510044e-09, 4.2098159707439727e-09},
       kZero, kInfs,
       {{0, 0, 0, -32971.001527684923, -128.10018929811113, 0, 0, 0},
        {58.810498315361777, -3387.8656097676107, -270465.40469363792, 0, 8.7965544994579795e-05, -0.0023396326697782666, 0, -3364.4391000555006},
        {20118.249050055452, 0, 0, 0, 371.85035223446721, 0, 0, 2.2864246854123576e-06},
        {0.040064181068209762, 0, 0, 0, -88031.354080865276, 0, 0, 0},
        {-2.0236465139652283e-05, 0, 0, 0, 0, 0, 0, 0},
        {906.19863154292977, 0, -0.035467794802955206, -254735.403943135, 0, 0, 4.4019975310354397e-05, 0}},
       "LGGGEL",
       {3.4955812476729542, -14534366.834513405, 1.1156500062297615e-05, 0, 0, -1.8651725802711616}, {}, VRN_STAT_OPTIMAL, 0.0001328289239891511},
  };
  const Setting runs[] = {{0, true, 1, -1},  {0, true, 1, 0},   {1, true, 1, 0},  {1, true, 0, 0},
                          {2, true, 0, 0},   {3, false, 0, -1}, {3, true, 1, -1}, {4, false, 1, -1},
                          {4, true, 0, -1},  {5, true, 0, 0}};
  for (const Setting &r : runs) expect_answer(lps[static_cast<size_t>(r.lp)], r);
}

// Unbounded LPs whose ray held on the rows and the objective only without
// its tiny entries below the bound 0: in seed1064 the entry -3e-16 of x4 (a
// ray of size 3.5e-5) leaves a 'G' row by 1.1e-10, where 1e-9 of the row's
// terms and the size is 3.5e-14; in seed3775 the entry -8e-10 of x0 (size 1)
// leaves an 'E' row by 1.5e-8.  Those entries are the rounding of zeros of
// the direction: the ray the query gives has them dropped.
TEST(LpAnswerCheck, ARayKeepsItsBoundsAndRows) {
  const std::vector<Lp> lps = {
      {"seed1064", 1,
       {0.00087697524533718427, -0.21185381140628565, -73.4045346391826, -1.6368591132234826e-05, -8.618993403390455e-06, -0.1622557423384296, -0.12426566433248731, -0.0023859912317860032},
       kZero, kInfs,
       {{1184.031886190952, -8.7467806666535186e-05, 0, 0, 0, 0, 0, -519.06732674599562},
        {-0.00011575914460841431, 0, 0, -11.371274144931268, 377061.9047448879, 0, 0, 25.411846181361184},
        {0, 0, -4.6834121572174967e-05, 0, 4.6834121572174967e-05, -5152.7488843405654, 1178.3433969241198, 0},
        {0, -15.240702596371301, 28691.451432599584, -0.0010776771643383877, 0, 0, 0, 0},
        {0.016181593898172846, 0, 0, 0, 0, 0, 0, 0.0088967714059772513},
        {-8243.343857711252, 0, 0, -107893.22053932153, 165.23379279246547, 0, 0.035600442429168253, -0.00089016979507267687}},
       "EGEGEG",
       {0, 2499735.2204176565, 10.611472655135612, 37.884799970380797, 0, 1095.419206082345}, {}, VRN_STAT_UNBOUNDED, 0},
      {"seed3775", 1,
       {188696.26861999033, -2.8513967498608128e-05, 0.020788145424403496, 5.64453766459066e-06, -768331.58906938427, -0.099134431826607208, -775528.57593311439, -0.011503582185548616},
       kZero, kInfs,
       {{-132.52313535718017, -217424.39681558491, -1.3428717592849023e-05, 0, 0, -232324.54656798978, -1.0124543110396165, 0.28450786663872124},
        {-0.29150595650769356, 71.710673861883762, 0, -0.66488871612135048, 0, -0, 0, 0},
        {18.62392545840876, 733280.63599887479, 0, 0, -856637.63938537822, 0, 0, 0},
        {0.00018541344170479968, 0, 0, -10.387166042048463, 0, 0, 99.160258086299081, -12.876885180411286},
        {0, 0, 0.051415187112617257, 0.0015281546528001717, 3.5817351215368437e-06, -0, 0, 0},
        {0, 0, 0, -235013.84196371693, 687.16504292857303, -0, 0, 8.4464407294749342e-05}},
       "LLEELL",
       {-74.11977996890738, -0.16303416664746798, -149445.40584972274, 0.18772274249425117, 2.5769126870867635e-06, 119.88828360943921}, {}, VRN_STAT_UNBOUNDED, 0},
  };
  const Setting runs[] = {{0, true, 0, 0}, {1, true, 0, -1}};
  for (const Setting &r : runs) expect_answer(lps[static_cast<size_t>(r.lp)], r);
}

// An optimum that is not one: the run (dual, scaled) ends at a basis whose
// duals meet the signs in the working units while row 3 ('G', entries up to
// 2.9e5) has a dual of -2e-5 in the user's, and the objective (-0.776) is
// above the optimum (-0.816).  The conditions checked on the user's data send
// it to a solve from its basis with the scaling switched, which ends at the
// optimum.
TEST(LpAnswerCheck, AnOptimumMeetsTheConditionsOnTheUsersData) {
  const std::vector<Lp> lps = {
      {"seed1569", 1,
       {-2.1064380221776773, -0.08106411828993669, 0.002850557778045736, -4000874.8635982764, 3.4575628605371051e-08, 168908.48974542168, 115974.03682286899, 9.3382138211067328e-05},
       kZero, kInfs,
       {{0, 0, 0.061557714619811799, 0.0013099329261132154, -0.00041438337657502571, 306.131486484741, -2083.2524286271464, 0},
        {0, 0, -1.105040154455148e-06, 0, 0, -7.9278112883545998e-05, 0, 0},
        {0, 0, 0, -1.7679524235641384, 0, 0, 0, 0},
        {0, -11.132723077504947, 0, 0, 0, 1.1479358720081734e-06, -294663.04790305364, 11.060301562782678},
        {0.0088810460077262225, 0.00034177799514101357, -1.2040268834652536e-05, 16868.694360835481, 0, -710.16576368628728, 0, 0},
        {0, 0.16996452559980776, 0, 2048.924086298101, 5.3287705408302282, 0, -32.232745491362117, -5.2041395846674874}},
       "EELGLG",
       {0.13602445381740108, -2.6115465525157217e-06, 0, -2065.1131916902336, 0.0034390302298659896, 121.55843161833413}, {}, VRN_STAT_OPTIMAL, -0.81569289002558709},
  };
  expect_answer(lps[0], {0, true, 0, 1});
}

namespace {

// Asks the run to stop once the problem holds an optimum, that is in the
// check of that optimum; counts the looks.
struct StopAtOptimum {
  VRNLPptr lp = nullptr;
  bool armed = false;
  int64_t looks = 0;
  static int check(VRNENVptr, void *h) {
    auto *s = static_cast<StopAtOptimum *>(h);
    ++s->looks;
    return s->armed && s->lp->solnstat == VRN_STAT_OPTIMAL ? 1 : 0;
  }
};

struct StopRun {
  int status = -1, solnstat = -1;
  double ticks = -1;
  int64_t looks = 0;
};

StopRun run_with_stop(const Lp &t, const Setting &r, bool armed) {
  vtest::LoadedLp L(t, true);
  VRNsetintparam(L.env, VRN_PARAM_PREIND, r.presolve);
  VRNsetintparam(L.env, VRN_PARAM_SCAIND, r.scaling);
  VRNsetintparam(L.env, VRN_PARAM_THREADS, 1);
  StopAtOptimum stop;
  stop.lp = L.lp;
  stop.armed = armed;
  VRNEsetterminatefunc(L.env, StopAtOptimum::check, &stop);
  StopRun o;
  double t0 = 0, t1 = 0;
  VRNgetdettime(L.env, &t0);
  o.status = r.dual ? VRNdualopt(L.env, L.lp) : VRNprimopt(L.env, L.lp);
  VRNgetdettime(L.env, &t1);
  o.ticks = t1 - t0;
  o.solnstat = VRNgetstat(L.env, L.lp);
  o.looks = stop.looks;
  return o;
}

}  // namespace

// The search of an optimum's basis for a ray tries one direction per
// candidate (a solve with the basis and a pass over the matrix each) and
// looks for a stop before each: a stop asked for once the optimum is found
// ends the run with the abort status instead of the unbounded answer the
// full search gives, and charges less work.  Uncancelled, the search gives
// the unbounded answer (its ray checked on the LP's data) with the same work
// on every run.
TEST(LpAnswerCheck, TheRaySearchOfAnOptimumStopsWhenAsked) {
  const std::vector<Lp> lps = unbounded_lps_ending_optimal();
  const Setting runs[] = {{0, false, 0, -1}, {2, false, 0, -1}};
  for (const Setting &r : runs) {
    const Lp &t = lps[static_cast<size_t>(r.lp)];
    SCOPED_TRACE(trace(t, r));
    const StopRun full = run_with_stop(t, r, false), again = run_with_stop(t, r, false);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.solnstat, VRN_STAT_UNBOUNDED);
    EXPECT_EQ(again.ticks, full.ticks);
    EXPECT_EQ(again.looks, full.looks);
    expect_answer(t, r);
    const StopRun stopped = run_with_stop(t, r, true);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.solnstat, VRN_STAT_ABORT_USER);
    EXPECT_LT(stopped.ticks, full.ticks);
  }
}
