// The MIP-start store through the API: adding, merging changes, queries with
// the surplus protocol, names, deletions by range and by set, column
// deletion, and the failures that must leave the earlier starts untouched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// An 8-column MIP (no rows) with its error channel captured.
struct Starts {
  Starts() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &log);
    VRNaddfuncdest(env, err, &errors, &vtest::TextCapture::put);
    lp = VRNcreateprob(env, &st, "s");
    std::vector<double> obj(8, 1.0), lb(8, 0.0), ub(8, 10.0);
    EXPECT_EQ(VRNnewcols(env, lp, 8, obj.data(), lb.data(), ub.data(), "IIIIIIII", nullptr), 0);
  }
  ~Starts() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  int add(const std::vector<int> &ind, const std::vector<double> &val, const int *effort = nullptr,
          const char *name = nullptr) {
    const int beg = 0;
    const char *names[] = {name};
    return VRNaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), effort,
                           name ? names : nullptr);
  }
  // Start i as (indices, values, effort).
  struct Got {
    std::vector<int> ind;
    std::vector<double> val;
    int effort = -9;
    int status = 0;
  };
  Got get(int i) {
    Got g;
    int nz = 0, surplus = 0, beg = 0;
    g.ind.resize(8);
    g.val.resize(8);
    g.status = VRNgetmipstarts(env, lp, &nz, &beg, g.ind.data(), g.val.data(), &g.effort, 8, &surplus, i, i);
    g.ind.resize(g.status ? 0 : nz);
    g.val.resize(g.status ? 0 : nz);
    return g;
  }
  std::string name(int i) {
    char *p = nullptr;
    char buf[32] = {};
    int surplus = 0;
    if (VRNgetmipstartname(env, lp, &p, buf, sizeof buf, &surplus, i, i)) return "<none>";
    return p;
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture errors;
};

}  // namespace

TEST(MipStartStore, AddAndQuery) {
  Starts s;
  // Adding 0 starts succeeds and leaves an empty store.
  const int b = 0;
  EXPECT_EQ(VRNaddmipstarts(s.env, s.lp, 0, 0, &b, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetnummipstarts(s.env, s.lp), 0);
  // Without effort levels the start reports 0; a column given twice keeps
  // its later value; entries come back in column order.
  ASSERT_EQ(s.add({5, 2, 5}, {1.0, 2.0, 3.0}), 0);
  Starts::Got g = s.get(0);
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.effort, 0);
  EXPECT_EQ(g.ind, (std::vector<int>{2, 5}));
  EXPECT_EQ(g.val, (std::vector<double>{2.0, 3.0}));
  // Space 0: 1207 with the negative surplus, nothing else written.
  int nz = -1, surplus = 0, beg = 0, ind = 0, effort = -3;
  double val = 0;
  EXPECT_EQ(VRNgetmipstarts(s.env, s.lp, &nz, &beg, &ind, &val, &effort, 0, &surplus, 0, 0), 1207);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(effort, -3);
  // Unnamed starts answer 1219 for names; a named one names the older ones m1..
  EXPECT_EQ(s.name(0), "<none>");
  const int two = 2;
  ASSERT_EQ(s.add({1}, {4.0}, &two, "second"), 0);
  ASSERT_EQ(s.add({0}, {1.0}), 0);
  EXPECT_EQ(s.name(0), "m1");
  EXPECT_EQ(s.name(1), "second");
  EXPECT_EQ(s.name(2), "m3");
  int index = -1;
  EXPECT_EQ(VRNgetmipstartindex(s.env, s.lp, "second", &index), 0);
  EXPECT_EQ(index, 1);
  s.errors.text.clear();
  EXPECT_EQ(VRNgetmipstartindex(s.env, s.lp, "nobody", &index), 1210);
  EXPECT_NE(s.errors.text.find("1210"), std::string::npos) << s.errors.text;
  EXPECT_EQ(s.get(1).effort, 2);
  // A range outside the starts names the routine.
  s.errors.text.clear();
  EXPECT_EQ(VRNgetmipstarts(s.env, s.lp, &nz, &beg, &ind, &val, nullptr, 8, &surplus, 0, 3), 1200);
  EXPECT_NE(s.errors.text.find("VRNgetmipstarts"), std::string::npos) << s.errors.text;
}

TEST(MipStartStore, ChangeMergesAndSetsLevels) {
  Starts s;
  ASSERT_EQ(s.add({1, 3}, {1.0, 3.0}), 0);
  // New entries merge: untouched old entries stay, the union is sorted.
  const int which = 0, beg = 0;
  const int ind[] = {6, 3, 0};
  const double val[] = {6.0, 9.0, 0.5};
  ASSERT_EQ(VRNchgmipstarts(s.env, s.lp, 1, &which, 3, &beg, ind, val, nullptr), 0);
  Starts::Got g = s.get(0);
  EXPECT_EQ(g.ind, (std::vector<int>{0, 1, 3, 6}));
  EXPECT_EQ(g.val, (std::vector<double>{0.5, 1.0, 9.0, 6.0}));
  // Levels only: accepted with all three entry arrays null and no entries;
  // 1004 with a positive entry count.
  const int level = 5;
  ASSERT_EQ(VRNchgmipstarts(s.env, s.lp, 1, &which, 0, nullptr, nullptr, nullptr, &level), 0);
  EXPECT_EQ(s.get(0).effort, 5);
  EXPECT_EQ(VRNchgmipstarts(s.env, s.lp, 1, &which, 2, nullptr, nullptr, nullptr, &level), 1004);
  EXPECT_EQ(s.get(0).ind.size(), 4u);
}

// Failures of add and change leave every earlier start as it was; start and
// column indices are checked whatever the data-check setting says.
TEST(MipStartStore, FailuresKeepTheEarlierStarts) {
  for (const int datacheck : {0, 1}) {
    SCOPED_TRACE(datacheck);
    Starts s;
    VRNsetintparam(s.env, VRN_PARAM_DATACHECK, datacheck);
    ASSERT_EQ(s.add({1, 3}, {1.0, 3.0}, nullptr, "keep"), 0);
    struct Case {
      const char *what;
      int expect;
      std::function<int()> call;
    };
    const int beg = 0;
    const int bad_col[] = {9};
    const int neg_col[] = {-1};
    const double one[] = {1.0};
    const int neg_start = -1, past_start = 1, zero = 0;
    const std::vector<Case> cases = {
        {"add: column past the columns", 1201,
         [&] { return VRNaddmipstarts(s.env, s.lp, 1, 1, &beg, bad_col, one, nullptr, nullptr); }},
        {"add: negative column", 1201,
         [&] { return VRNaddmipstarts(s.env, s.lp, 1, 1, &beg, neg_col, one, nullptr, nullptr); }},
        {"add: negative count", 1003,
         [&] { return VRNaddmipstarts(s.env, s.lp, -1, 1, &beg, bad_col, one, nullptr, nullptr); }},
        {"change: negative start index", 1200,
         [&] { return VRNchgmipstarts(s.env, s.lp, 1, &neg_start, 1, &beg, bad_col, one, nullptr); }},
        {"change: start index past the starts", 1200,
         [&] { return VRNchgmipstarts(s.env, s.lp, 1, &past_start, 1, &beg, bad_col, one, nullptr); }},
        {"change: column past the columns", 1201,
         [&] { return VRNchgmipstarts(s.env, s.lp, 1, &zero, 1, &beg, bad_col, one, nullptr); }},
        {"change: missing start indices", 1004,
         [&] { return VRNchgmipstarts(s.env, s.lp, 1, nullptr, 1, &beg, bad_col, one, nullptr); }},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.call(), c.expect);
      ASSERT_EQ(VRNgetnummipstarts(s.env, s.lp), 1);
      Starts::Got g = s.get(0);
      EXPECT_EQ(g.ind, (std::vector<int>{1, 3}));
      EXPECT_EQ(s.name(0), "keep");
    }
  }
}

TEST(MipStartStore, Deletions) {
  Starts s;
  for (int k = 0; k < 4; ++k) ASSERT_EQ(s.add({k}, {1.0 + k}), 0);
  // A set: flags {0, 1, 0, 1} leave starts 0 and 2, renumbered 0 and 1.
  int flags[] = {0, 1, 0, 1};
  ASSERT_EQ(VRNdelsetmipstarts(s.env, s.lp, flags), 0);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], -1);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[3], -1);
  ASSERT_EQ(VRNgetnummipstarts(s.env, s.lp), 2);
  EXPECT_EQ(s.get(1).ind, std::vector<int>{2});
  // Every flag 0: nothing goes, the flags number the starts.
  int keep[] = {0, 0};
  ASSERT_EQ(VRNdelsetmipstarts(s.env, s.lp, keep), 0);
  EXPECT_EQ(keep[1], 1);
  // A range outside the starts, then the whole range: no store is left.
  EXPECT_EQ(VRNdelmipstarts(s.env, s.lp, 1, 2), 1200);
  EXPECT_EQ(VRNdelmipstarts(s.env, s.lp, -1, 0), 1200);
  ASSERT_EQ(VRNdelmipstarts(s.env, s.lp, 0, 1), 0);
  EXPECT_EQ(VRNgetnummipstarts(s.env, s.lp), 0);
  EXPECT_EQ(s.get(0).status, 3020);
  EXPECT_EQ(VRNdelmipstarts(s.env, s.lp, 0, 0), 3020);
  int none[] = {1};
  EXPECT_EQ(VRNdelsetmipstarts(s.env, s.lp, none), 3020);
  // Deleting every start by set frees the store too.
  ASSERT_EQ(s.add({0}, {1.0}), 0);
  int all[] = {1};
  ASSERT_EQ(VRNdelsetmipstarts(s.env, s.lp, all), 0);
  EXPECT_EQ(s.get(0).status, 3020);
}

// Deleting columns 2..4 turns a start on columns 1, 3 and 6 into one on
// columns 1 and 3, the second entry the former column 6 with its value; a
// deletion by set follows its map the same way.
TEST(MipStartStore, ColumnDeletionRenumbers) {
  Starts s;
  ASSERT_EQ(s.add({1, 3, 6}, {1.0, 3.0, 6.0}), 0);
  ASSERT_EQ(VRNdelcols(s.env, s.lp, 2, 4), 0);
  Starts::Got g = s.get(0);
  EXPECT_EQ(g.ind, (std::vector<int>{1, 3}));
  EXPECT_EQ(g.val, (std::vector<double>{1.0, 6.0}));
  int flags[] = {1, 0, 0, 0, 0};
  ASSERT_EQ(VRNdelsetcols(s.env, s.lp, flags), 0);
  g = s.get(0);
  EXPECT_EQ(g.ind, (std::vector<int>{0, 2}));
  EXPECT_EQ(g.val, (std::vector<double>{1.0, 6.0}));
}

// Refining a start's conflict: the refiner runs on that start alone, and
// afterwards the starts with their names, levels and entries are as before.
TEST(MipStartStore, RefinementLeavesTheStartsAsTheyWere) {
  Starts s;
  const int two = 2;
  ASSERT_EQ(s.add({1, 3}, {1.0, 3.0}, &two, "keep"), 0);
  ASSERT_EQ(s.add({4}, {2.0}), 0);
  int rows = -1, cols = -1;
  // The refiner runs on the one start and ends (the model is feasible here).
  EXPECT_EQ(VRNrefinemipstartconflict(s.env, s.lp, 1, &rows, &cols), 0);
  ASSERT_EQ(VRNgetnummipstarts(s.env, s.lp), 2);
  EXPECT_EQ(s.name(0), "keep");
  EXPECT_EQ(s.get(0).effort, 2);
  EXPECT_EQ(s.get(0).ind, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.get(1).ind, std::vector<int>{4});
  EXPECT_EQ(VRNrefinemipstartconflict(s.env, s.lp, 2, &rows, &cols), 1200);
}

// A clone carries the starts: entries, effort levels and names, in a store of
// its own (changing the clone's starts leaves the source's alone).
TEST(MipStartStore, CloneCarriesTheStarts) {
  Starts s;
  const int two = 2, four = 4;
  ASSERT_EQ(s.add({1, 3}, {1.0, 3.0}, &two, "first"), 0);
  ASSERT_EQ(s.add({0, 7}, {5.0, 2.0}, &four, "second"), 0);
  int st = -1;
  VRNLPptr c = VRNcloneprob(s.env, s.lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(VRNgetnummipstarts(s.env, c), 2);
  std::swap(s.lp, c);   // the queries of the fixture now read the clone
  EXPECT_EQ(s.get(0).ind, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.get(0).val, (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(s.get(0).effort, 2);
  EXPECT_EQ(s.get(1).ind, (std::vector<int>{0, 7}));
  EXPECT_EQ(s.get(1).val, (std::vector<double>{5.0, 2.0}));
  EXPECT_EQ(s.get(1).effort, 4);
  EXPECT_EQ(s.name(0), "first");
  EXPECT_EQ(s.name(1), "second");
  ASSERT_EQ(VRNdelmipstarts(s.env, s.lp, 0, 1), 0);
  std::swap(s.lp, c);
  EXPECT_EQ(VRNgetnummipstarts(s.env, s.lp), 2);
  EXPECT_EQ(s.get(1).val, (std::vector<double>{5.0, 2.0}));
  VRNfreeprob(s.env, &c);
  // Unnamed starts stay unnamed; a problem without starts clones without.
  Starts u;
  ASSERT_EQ(u.add({2}, {1.0}), 0);
  VRNLPptr d = VRNcloneprob(u.env, u.lp, &st);
  ASSERT_NE(d, nullptr);
  std::swap(u.lp, d);
  EXPECT_EQ(u.name(0), "<none>");
  EXPECT_EQ(u.get(0).ind, std::vector<int>{2});
  ASSERT_EQ(VRNdelmipstarts(u.env, u.lp, 0, 0), 0);
  VRNLPptr e = VRNcloneprob(u.env, u.lp, &st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(VRNgetnummipstarts(u.env, e), 0);
  VRNfreeprob(u.env, &e);
  std::swap(u.lp, d);
  VRNfreeprob(u.env, &d);
}
