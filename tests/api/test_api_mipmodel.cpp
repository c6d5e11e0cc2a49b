// The mip group's model-data operations in the two 64-bit families (VRNS with
// 32-bit counts and begins, VRNL with 64-bit ones): column types and their
// counts, special ordered sets, their infeasibility and the priority order,
// each answer checked against the model the test builds; the two families
// return the same sets, and the space protocols report the surplus.  The error
// string of a refused argument array shows the position the report printed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

// Six columns, one row; the error channel's texts collected.
struct Model {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture errors, results;
  Model() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(st, 0);
    lp = VRNcreateprob(env, &st, "m");
    const double obj[] = {1, 2, 3, 4, 5, 6}, rhs[] = {20}, lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {1, 2, 3, 4, 5, 6};
    const int beg[] = {0, 1, 2, 3, 4, 5}, cnt[] = {1, 1, 1, 1, 1, 1}, ind[] = {0, 0, 0, 0, 0, 0};
    const double val[] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(VRNcopylp(env, lp, 6, 1, VRN_MIN, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &log);
    VRNaddfuncdest(env, err, &errors, &vtest::TextCapture::put);
    VRNaddfuncdest(env, res, &results, &vtest::TextCapture::put);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // Two type-1 sets {0, 1, 2} and {3, 4} and one type-2 set {1, 3, 4, 5}.
  void add_sets() {
    const char types[] = {'1', '1', '2'};
    const int beg[] = {0, 3, 5};
    const int ind[] = {0, 1, 2, 3, 4, 1, 3, 4, 5};
    const double wt[] = {1, 2, 3, 1, 2, 1, 2, 3, 4};
    ASSERT_EQ(VRNSaddsos(env, lp, 3, 9, types, beg, ind, wt, nullptr), 0);
  }
};

TEST(MipModelFamilies, CountsOnAPureLpAreZeroInBothFamilies) {
  Model M;
  EXPECT_EQ(VRNSgetnumbin(M.env, M.lp), 0);
  EXPECT_EQ(VRNLgetnumbin(M.env, M.lp), 0);
  EXPECT_EQ(VRNSgetnumint(M.env, M.lp), 0);
  EXPECT_EQ(VRNLgetnumsemicont(M.env, M.lp), 0);
  EXPECT_EQ(VRNLgetnumsemiint(M.env, M.lp), 0);
  EXPECT_EQ(M.errors.text, "");
}

TEST(MipModelFamilies, ColumnTypesAndTheirCounts) {
  Model M;
  EXPECT_EQ(VRNSchgctype(M.env, M.lp, 0, nullptr, nullptr), 0);
  EXPECT_EQ(VRNLchgctype(M.env, M.lp, 0, nullptr, nullptr), 0);
  EXPECT_EQ(VRNSchgctype(M.env, M.lp, -1, nullptr, nullptr), 1003);
  EXPECT_EQ(VRNLchgctype(M.env, M.lp, -1, nullptr, nullptr), 1003);
  const int idx[] = {0, 2, 3, 5};
  EXPECT_EQ(VRNLchgctype(M.env, M.lp, 4, idx, "BISN"), 0);
  EXPECT_EQ(VRNSgetnumbin(M.env, M.lp), 1);
  EXPECT_EQ(VRNLgetnumint(M.env, M.lp), 1);
  EXPECT_EQ(VRNSgetnumsemicont(M.env, M.lp), 1);
  EXPECT_EQ(VRNLgetnumsemiint(M.env, M.lp), 1);
  char got[6] = {};
  EXPECT_EQ(VRNSgetctype(M.env, M.lp, got, 0, 5), 0);
  EXPECT_EQ(std::string(got, 6), "BCISCN");
  EXPECT_EQ(VRNLcopyctype(M.env, M.lp, "CCCCCI"), 0);
  EXPECT_EQ(VRNLgetctype(M.env, M.lp, got, 4, 5), 0);
  EXPECT_EQ(std::string(got, 2), "CI");
  EXPECT_EQ(VRNLgetnumbin(M.env, M.lp), 0);
  EXPECT_EQ(VRNSgetnumint(M.env, M.lp), 1);
}

TEST(MipModelFamilies, SetsReadBackAlikeInBothFamilies) {
  Model M;
  const char t0[] = {'1'};
  const VRNLONG b0[] = {0};
  EXPECT_EQ(VRNLaddsos(M.env, M.lp, 0, 0, t0, b0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNSgetnumsos(M.env, M.lp), 0);
  // Weights 1.0 and 1.0 + 1e-11 are not unique.
  const int b1[] = {0};
  const int i1[] = {0, 1};
  const double w1[] = {1.0, 1.0 + 1e-11};
  EXPECT_EQ(VRNSaddsos(M.env, M.lp, 1, 2, t0, b1, i1, w1, nullptr), 3010);
  EXPECT_EQ(VRNLgetnumsos(M.env, M.lp), 0);
  M.add_sets();
  ASSERT_EQ(VRNLgetnumsos(M.env, M.lp), 3);
  int snz = -1, ssur = -1, sbeg[3] = {-1, -1, -1}, sind[9];
  VRNLONG lnz = -1, lsur = -1, lbeg[3] = {-1, -1, -1};
  int lind[9];
  char st[3], lt[3];
  double sw[9], lw[9];
  EXPECT_EQ(VRNSgetsos(M.env, M.lp, &snz, st, sbeg, sind, sw, 9, &ssur, 0, 2), 0);
  EXPECT_EQ(VRNLgetsos(M.env, M.lp, &lnz, lt, lbeg, lind, lw, 9, &lsur, 0, 2), 0);
  EXPECT_EQ(snz, 9);
  EXPECT_EQ(lnz, 9);
  EXPECT_EQ(ssur, 0);
  EXPECT_EQ(lsur, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(st[k], lt[k]);
    EXPECT_EQ(sbeg[k], lbeg[k]);
  }
  EXPECT_EQ(std::string(st, 3), "112");
  EXPECT_EQ(sbeg[1], 3);
  EXPECT_EQ(sbeg[2], 5);
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(sind[p], lind[p]);
    EXPECT_EQ(sw[p], lw[p]);
  }
  // The last two sets only: begins relative to the first returned set.
  EXPECT_EQ(VRNLgetsos(M.env, M.lp, &lnz, lt, lbeg, lind, lw, 9, &lsur, 1, 2), 0);
  EXPECT_EQ(lnz, 6);
  EXPECT_EQ(lbeg[0], 0);
  EXPECT_EQ(lbeg[1], 2);
  EXPECT_EQ(lsur, 3);
  // No space: 1207 unprinted, the surplus minus the members, the types filled
  // and the begins zero.
  M.errors.text.clear();
  sbeg[0] = sbeg[1] = sbeg[2] = 7;
  st[0] = st[1] = st[2] = '?';
  EXPECT_EQ(VRNSgetsos(M.env, M.lp, &snz, st, sbeg, nullptr, nullptr, 0, &ssur, 0, 2), 1207);
  EXPECT_EQ(ssur, -9);
  EXPECT_EQ(std::string(st, 3), "112");
  EXPECT_EQ(sbeg[0], 0);
  EXPECT_EQ(sbeg[2], 0);
  lbeg[0] = lbeg[1] = 7;
  EXPECT_EQ(VRNLgetsos(M.env, M.lp, &lnz, lt, lbeg, nullptr, nullptr, 0, &lsur, 1, 2), 1207);
  EXPECT_EQ(lsur, -6);
  EXPECT_EQ(lbeg[1], 0);
  EXPECT_EQ(M.errors.text, "");
}

TEST(MipModelFamilies, SetIndexByName) {
  Model M;
  const int idx[] = {0};
  ASSERT_EQ(VRNSchgctype(M.env, M.lp, 1, idx, "I"), 0);
  int at = -1;
  // No sets, then sets without names: no names exist.
  EXPECT_EQ(VRNSgetsosindex(M.env, M.lp, "s1", &at), 1219);
  M.add_sets();
  EXPECT_EQ(VRNLgetsosindex(M.env, M.lp, "s1", &at), 1219);
  // Named sets: found, or 1210 without a message.
  const char t[] = {'1'};
  const int b[] = {0};
  const int i[] = {4, 5};
  const double w[] = {1, 2};
  const char *names[] = {"named"};
  ASSERT_EQ(VRNSaddsos(M.env, M.lp, 1, 2, t, b, i, w, names), 0);
  EXPECT_EQ(VRNLgetsosindex(M.env, M.lp, "named", &at), 0);
  EXPECT_EQ(at, 3);
  M.errors.text.clear();
  EXPECT_EQ(VRNSgetsosindex(M.env, M.lp, "nothere", &at), 1210);
  EXPECT_EQ(M.errors.text, "");
}

TEST(MipModelFamilies, DeletingSets) {
  Model M;
  M.add_sets();
  M.add_sets();  // six sets
  ASSERT_EQ(VRNSgetnumsos(M.env, M.lp), 6);
  EXPECT_EQ(VRNSdelsos(M.env, M.lp, 3, 2), 1200);
  EXPECT_EQ(VRNLdelsos(M.env, M.lp, 4, 5), 0);
  EXPECT_EQ(VRNLgetnumsos(M.env, M.lp), 4);
  int flags[4] = {1, 0, 1, 0};
  EXPECT_EQ(VRNSdelsetsos(M.env, M.lp, flags), 0);
  EXPECT_EQ(flags[0], -1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], -1);
  EXPECT_EQ(flags[3], 1);
  int all[2] = {1, 1};
  EXPECT_EQ(VRNLdelsetsos(M.env, M.lp, all), 0);
  EXPECT_EQ(VRNLgetnumsos(M.env, M.lp), 0);
}

TEST(MipModelFamilies, SetInfeasibilityAtAGivenPoint) {
  Model M;
  M.add_sets();
  struct Case {
    std::vector<double> x;
    double set0, set2;
  };
  // Set 2 is {1, 3, 4, 5} in weight order; set 0 is {0, 1, 2}.
  for (const Case &c : {Case{{0, 0, 0, 0.5, 0.7, 0}, 0.0, 0.0},   // set 2: third and fourth members adjacent
                        Case{{0, 0.6, 0, 0, 0.4, 0}, 0.0, 0.4},   // set 2: first and third apart
                        Case{{0.2, 0.5, 0.9, 0, 0, 0}, 0.5, 0.0}}) {  // set 0: second largest 0.5
    double inf[3] = {-1, -1, -1};
    EXPECT_EQ(VRNSgetsosinfeas(M.env, M.lp, c.x.data(), inf, 0, 2), 0);
    EXPECT_EQ(inf[0], c.set0);
    EXPECT_EQ(inf[2], c.set2);
    double linf[3] = {-1, -1, -1};
    EXPECT_EQ(VRNLgetsosinfeas(M.env, M.lp, c.x.data(), linf, 0, 2), 0);
    EXPECT_EQ(linf[2], c.set2);
  }
}

TEST(MipModelFamilies, PriorityOrders) {
  Model M;
  const int idx[] = {1, 4};
  ASSERT_EQ(VRNSchgctype(M.env, M.lp, 2, idx, "II"), 0);
  int cnt = -1, surplus = 5, got[6], pri[6], dir[6];
  EXPECT_EQ(VRNSsetintparam(M.env, VRN_PARAM_MIPORDTYPE, 0), 0);
  EXPECT_EQ(VRNSgetorder(M.env, M.lp, &cnt, got, pri, dir, 6, &surplus), 3016);
  EXPECT_EQ(VRNSsetintparam(M.env, VRN_PARAM_MIPORDTYPE, 2), 0);
  M.results.text.clear();
  EXPECT_EQ(VRNLgetorder(M.env, M.lp, &cnt, got, pri, dir, 6, &surplus), 0);
  EXPECT_NE(M.results.text.find("Generated priority order by increasing bound range."), std::string::npos)
      << M.results.text;
  EXPECT_EQ(cnt, 2);
  // A negative priority: refused under the data check, stored without it.
  const int p[] = {3, -1}, d[] = {0, 1};
  EXPECT_EQ(VRNSsetintparam(M.env, VRN_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(VRNLcopyorder(M.env, M.lp, 2, idx, p, d), 3006);
  EXPECT_EQ(VRNSsetintparam(M.env, VRN_PARAM_DATACHECK, 0), 0);
  EXPECT_EQ(VRNScopyorder(M.env, M.lp, 2, idx, p, d), 0);
  EXPECT_EQ(VRNSgetorder(M.env, M.lp, &cnt, got, pri, dir, 6, &surplus), 0);
  EXPECT_EQ(cnt, 2);
  EXPECT_EQ(surplus, 4);
  EXPECT_EQ(pri[1], -1);
  EXPECT_EQ(dir[1], 1);
  EXPECT_EQ(VRNLgetorder(M.env, M.lp, &cnt, got, pri, dir, 1, &surplus), 1207);
  EXPECT_EQ(surplus, -1);
}

}  // namespace

namespace {

// The error string of a status whose text names a position or value (its
// placeholder) is the line the failing call printed, the placeholder filled,
// for the API checks of every kind of argument array.
TEST(ErrorStrings, ShowThePositionTheFailingCallPrinted) {
  struct Case {
    const char *what;
    int expect_status;
    const char *expect_line;
    std::function<int(VRNENVptr, VRNLPptr)> call;
  };
  const Case cases[] = {
      {"a null set name", 1224, "VIRNO Error  1224: Null pointer 1 in name array.\n",
       [](VRNENVptr env, VRNLPptr lp) {
         const char types[] = {'1', '1'};
         const int beg[] = {0, 2}, ind[] = {0, 1, 3, 4};
         const double wt[] = {1, 2, 1, 2};
         const char *names[] = {"a", nullptr};
         return VRNaddsos(env, lp, 2, 4, types, beg, ind, wt, names);
       }},
      {"a null set name (64-bit family)", 1224, "VIRNO Error  1224: Null pointer 0 in name array.\n",
       [](VRNENVptr env, VRNLPptr lp) {
         const char types[] = {'1'};
         const VRNLONG beg[] = {0};
         const int ind[] = {0, 1};
         const double wt[] = {1, 2};
         const char *names[] = {nullptr};
         return VRNLaddsos(env, lp, 1, 2, types, beg, ind, wt, names);
       }},
      {"a set member out of range", 1201, "VIRNO Error  1201: Column index 2 out of range.\n",
       [](VRNENVptr env, VRNLPptr lp) {
         const char types[] = {'1'};
         const int beg[] = {0}, ind[] = {0, 1, 9};
         const double wt[] = {1, 2, 3};
         return VRNSaddsos(env, lp, 1, 3, types, beg, ind, wt, nullptr);
       }},
      {"set begins not ascending", 1226, "VIRNO Error  1226: Array entry 1 not ascending.\n",
       [](VRNENVptr env, VRNLPptr lp) {
         const char types[] = {'1', '1'};
         const int beg[] = {2, 0}, ind[] = {0, 1, 3, 4};
         const double wt[] = {1, 2, 1, 2};
         return VRNaddsos(env, lp, 2, 4, types, beg, ind, wt, nullptr);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Model M;
    ASSERT_EQ(c.call(M.env, M.lp), c.expect_status);
    EXPECT_EQ(M.errors.text, c.expect_line);
    char buffer[1024];
    const char *text = VRNgeterrorstring(M.env, c.expect_status, buffer);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.expect_line);
    EXPECT_EQ(std::string(text).find('%'), std::string::npos);
    // A code without a printed line keeps its bare text.
    EXPECT_NE(VRNgeterrorstring(M.env, 1003, buffer), nullptr);
    EXPECT_EQ(std::string(buffer), "VIRNO Error  1003: Bad argument to Callable Library routine.\n");
  }
}

}  // namespace
