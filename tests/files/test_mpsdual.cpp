// The writer of the dual of a linear program.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "file_session.h"
#include "test_support.h"

namespace {

// Fixture for the writer. A test calls load once to fill lp through the environment of
// FileSession, then write to get the dual back as text. The messages raised on the way collect in
// the inherited lists, such as warnings and errors.
struct Dual : vtest::FileSession {
  // Loads min/max obj x subject to the rows of a dense matrix.
  void load(int sense, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
            const std::vector<char> &senses, const std::vector<double> &rhs, const std::vector<double> &lb,
            const std::vector<double> &ub, const char *const *colnames, const char *const *rownames) {
    // The sizes come from obj and rows alone. Each row must hold n values, and rhs, senses and the
    // bounds must match, because the loops and the library call index them without a check.
    int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    // Turns the dense rows into column-wise arrays: beg[j] is where column j starts, cnt[j] its
    // length, ind the row numbers. The rows {1,1},{1,-1} give beg {0,2}, cnt {2,2}, ind {0,1,0,1}
    // and val {1,1,1,-1}. Zeros are left out.
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; ++i)
        if (rows[i][j] != 0) {
          ind.push_back(i);
          val.push_back(rows[i][j]);
        }
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    // ASSERT_EQ returns from the enclosing function, so load has to be void. A failure leaves load
    // only, and the calling test goes on.
    ASSERT_EQ(VRNcopylpwnames(env, lp, n, m, sense, obj.data(), rhs.data(), senses.data(), beg.data(), cnt.data(),
                              ind.data(), val.data(), lb.data(), ub.data(), nullptr, colnames, rownames),
              0);
  }
  // The directory is local, so the text is read before it goes out of scope. The status is checked
  // with EXPECT_EQ, as ASSERT_EQ does not compile in a function that returns a value.
  std::string write(double *shift, int expect = 0) {
    vtest::TempDir dir;
    std::string path = dir.file("d.mps");
    EXPECT_EQ(VRNdualwrite(env, lp, path.c_str(), shift), expect);
    return vtest::slurp(path);
  }
};

using vtest::has;

const char *const kXY[] = {"x", "y"};
const char *const kR[] = {"r"};

// Primal: min 2x + 3y with x + y >= 1. Its dual, max r with r <= 2 and r <= 3, is written as min
// -r with -r >= -2 and -r >= -3. Both optima are 2 apart from the sign.
TEST(MpsDual, MinimisationAndMaximisation) {
  Dual d;
  d.load(1, {2, 3}, {{1, 1}}, {'G'}, {1}, {0, 0}, {1e20, 1e20}, kXY, kR);
  // Starts at a value the writer should not give, so that reading 0 shows it was stored.
  double shift = -1;
  std::string t = d.write(&shift);
  EXPECT_EQ(shift, 0.0);
  EXPECT_TRUE(has(t, "NAME          p.dual\nROWS\n N  rhs     \n G  x       \n G  y       \n")) << t;
  EXPECT_TRUE(has(t, "    r         rhs                            -1\n    r         x                              -1\n"
                     "    r         y                              -1\n"))
      << t;
  EXPECT_TRUE(has(t, "RHS\n    obj       x                              -2\n    obj       y                              -3\n"))
      << t;
  // r >= 0 is the default bound of the format, so it needs no section.
  EXPECT_FALSE(has(t, "BOUNDS"));
  Dual e;
  // With a maximisation only the signs of the primal costs turn: -2 and -3 become 2 and 3 on the
  // right-hand side.
  e.load(-1, {2, 3}, {{1, 1}}, {'G'}, {1}, {0, 0}, {1e20, 1e20}, kXY, kR);
  t = e.write(&shift);
  EXPECT_TRUE(has(t, "    obj       x                               2\n    obj       y                               3\n"))
      << t;
}

TEST(MpsDual, EqualityRowsAndBoundColumns) {
  Dual d;
  const char *const cols[] = {"a", "b", "c", "d"};
  // One column for each kind of bounds: a >= 0, b free, 2 <= c <= 5, 0 <= d <= 5. The primal row
  // is an equality.
  d.load(1, {1, 1, 1, 1}, {{1, 1, 1, 1}}, {'E'}, {4}, {0, -1e20, 2, 0}, {1e20, 1e20, 5, 5}, cols, kR);
  double shift = 0;
  std::string t = d.write(&shift);
  // A lower bound of 0 is expressed by the sense G. The free b and the column c, whose bounds get
  // dual columns of their own, give equalities.
  EXPECT_TRUE(has(t, " G  a       \n E  b       \n E  c       \n G  d       \n")) << t;
  // The digit in l3 and u3 is the position of c counted from 1. The costs are the bounds, -2 for
  // the lower and 5 for the upper one.
  EXPECT_TRUE(has(t, "    l3        rhs                            -2\n    l3        c                              -1\n"))
      << t;
  EXPECT_TRUE(has(t, "    u3        rhs                             5\n    u3        c                               1\n"))
      << t;
  EXPECT_TRUE(has(t, "    u4        rhs                             5\n")) << t;
  // Infinite bounds and lower bounds of 0 make no dual column, so d has u4 but no l4.
  EXPECT_FALSE(has(t, "l2") || has(t, "u2") || has(t, "l4") || has(t, "l1") || has(t, "u1")) << t;
  // The multiplier of an equality row has no sign restriction, hence FR for r.
  EXPECT_TRUE(has(t, "BOUNDS\n FR BOUND     r       \nENDATA\n")) << t;
}

TEST(MpsDual, FixedColumnsShiftTheObjective) {
  Dual d;
  // Both columns are fixed at 1. They cost 2 + 0.5 = 2.5, reported negated as the shift, and use 2
  // of the 10 on the row, which leaves 8. No dual row remains for them.
  d.load(1, {2, 0.5}, {{1, 1}}, {'L'}, {10}, {1, 1}, {1, 1}, kXY, kR);
  double shift = 0;
  std::string t = d.write(&shift);
  EXPECT_EQ(shift, -2.5);
  EXPECT_TRUE(has(t, "NAME          p.dual (objshift =  -2.5000000000e+00)\n")) << t;
  EXPECT_TRUE(has(t, "ROWS\n N  rhs     \nCOLUMNS\n    r         rhs                             8\n")) << t;
}

TEST(MpsDual, GeneratedNamesAndNamesThatCollide) {
  Dual d;
  // Null name arrays make the writer generate names. Rows and columns change places, so x1, x2
  // name the dual rows and c1, c2 would name its columns.
  d.load(1, {1, 1}, {{1, 1}, {1, -1}}, {'L', 'G'}, {1, 0}, {1, 0}, {1e20, 1e20}, nullptr, nullptr);
  double shift = 0;
  std::string t = d.write(&shift);
  std::string w = Dual::all(d.warnings);
  EXPECT_TRUE(has(w, "Default row names x1, x2 ... being created.\n")) << w;
  EXPECT_TRUE(has(w, "Default variable names c1, c2 ... being created.\n")) << w;
  EXPECT_TRUE(has(t, " E  x1      \n G  x2      \n")) << t;
  EXPECT_TRUE(has(t, "    l1        rhs")) << t;
  // A primal row named like a bound column, and a column named like the dual
  // objective, take other names.
  Dual e;
  const char *const cols[] = {"rhs", "y"};
  const char *const rows[] = {"l1", "u2"};
  // The first column is called rhs and has lower bound 1, which asks for a bound column l1 beside
  // the primal row l1. The objective gives way as rhs1, and l1_1 appears next to l1. No upper
  // bound is finite, so u2 meets no bound column.
  e.load(1, {1, 1}, {{1, 1}, {1, -1}}, {'L', 'G'}, {1, 0}, {1, 0}, {1e20, 1e20}, cols, rows);
  t = e.write(&shift);
  EXPECT_TRUE(has(t, " N  rhs1    \n E  rhs     \n G  y       \n")) << t;
  EXPECT_TRUE(has(t, "    l1_1      rhs1")) << t;
  EXPECT_TRUE(has(t, "    l1        rhs1")) << t;
}

// A primal name the file encoding cannot hold (the euro sign in ISO-8859-1)
// is written under a generated name, so that the dual reads back; a name the
// encoding holds stays.
TEST(MpsDual, NamesTheFileEncodingCannotHoldAreReplaced) {
  Dual d;
  ASSERT_EQ(VRNsetstrparam(d.env, VRN_PARAM_APIENCODING, "UTF-8"), 0);
  ASSERT_EQ(VRNsetstrparam(d.env, VRN_PARAM_FILEENCODING, "ISO-8859-1"), 0);
  const char *const cols[] = {"y\xc3\xbf", "\xe2\x82\xac"};
  const char *const rows[] = {"r\xe2\x82\xac", "s"};
  // The second column and the first row carry the euro sign. After the exchange they are dual row
  // 2 and dual column 1, so they read back as x2 and c1.
  d.load(1, {1, 1}, {{1, 1}, {1, -1}}, {'L', 'G'}, {1, 0}, {0, 0}, {1e20, 1e20}, cols, rows);
  vtest::TempDir dir;
  std::string path = dir.file("d.mps");
  double shift = 0;
  ASSERT_EQ(VRNdualwrite(d.env, d.lp, path.c_str(), &shift), 0) << Dual::all(d.errors);
  int st = -1;
  VRNLPptr back = VRNcreateprob(d.env, &st, "b");
  ASSERT_EQ(VRNreadcopyprob(d.env, back, path.c_str(), nullptr), 0) << Dual::all(d.errors) << vtest::slurp(path);
  ASSERT_EQ(VRNgetnumrows(d.env, back), 2);
  ASSERT_EQ(VRNgetnumcols(d.env, back), 2);
  char *names[2] = {nullptr, nullptr};
  char store[64];
  int surplus = 0;
  ASSERT_EQ(VRNgetrowname(d.env, back, names, store, static_cast<int>(sizeof store), &surplus, 0, 1), 0);
  EXPECT_STREQ(names[0], "y\xc3\xbf");
  EXPECT_STREQ(names[1], "x2");
  // Reuses names and store, so the row names have to be compared before this call.
  ASSERT_EQ(VRNgetcolname(d.env, back, names, store, static_cast<int>(sizeof store), &surplus, 0, 1), 0);
  EXPECT_STREQ(names[0], "c1");
  EXPECT_STREQ(names[1], "s");
  // This problem was created here beside the fixture's own lp, so the test frees it.
  VRNfreeprob(d.env, &back);
}

TEST(MpsDual, MixedIntegerProblemsAreRefused) {
  Dual d;
  d.load(1, {1}, {{1}}, {'L'}, {1}, {0}, {1}, nullptr, nullptr);
  ASSERT_EQ(VRNcopyctype(d.env, d.lp, "B"), 0);
  double shift = 0;
  d.write(&shift, VRNERR_NOT_FOR_MIP);
  vtest::TempDir dir;
  // The problem is still mixed-integer here, yet the missing file name is what gets reported: that
  // check comes first.
  EXPECT_EQ(VRNdualwrite(d.env, d.lp, nullptr, &shift), VRNERR_NO_FILENAME);
}

TEST(MpsDual, DeviceForm) {
  Dual d;
  d.load(1, {2, 3}, {{1, 1}}, {'G'}, {1}, {0, 0}, {1e20, 1e20}, kXY, kR);
  vrniodevice *dev = nullptr;
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  double shift = 1;
  EXPECT_EQ(VRNEdualwritedev(d.env, d.lp, "d.mps", nullptr, &shift), VRNERR_NULL_POINTER);
  ASSERT_EQ(VRNEdualwritedev(d.env, d.lp, "d.mps", dev, &shift), 0);
  // Built from pointer and length, without relying on a terminating zero, and copied before the
  // device is closed.
  std::string t(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  EXPECT_TRUE(has(t, "NAME          p.dual\n")) << t;
  EXPECT_TRUE(has(t, "ENDATA\n"));
  VRNEiodeviceClose(&dev);
}

}  // namespace

namespace {

// The dual written for a minimisation is a minimisation whose optimum, with the
// reported shift, is the negated primal optimum: solving it gives the known
// optimum of the model, which the test takes from the shared list of optima.
TEST(MpsDual, DualOfANetlibModelSolvesToTheNegatedOptimum) {
  // An ASSERT that fails ends the whole loop, so the models after it are not tried; the trace
  // names the one that failed.
  for (const char *model : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105", "boeing2"}) {
    SCOPED_TRACE(model);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", model, &known));
    vtest::FileSession primal;
    std::string path = vtest::shared_model(std::string("netlib/") + model + ".mps.gz");
    ASSERT_EQ(VRNreadcopyprob(primal.env, primal.lp, path.c_str(), nullptr), 0);
    vtest::TempDir dir;
    std::string dual_path = dir.file("dual.mps");
    double shift = 0;
    ASSERT_EQ(VRNdualwrite(primal.env, primal.lp, dual_path.c_str(), &shift), 0);
    vtest::FileSession dual;
    ASSERT_EQ(VRNreadcopyprob(dual.env, dual.lp, dual_path.c_str(), nullptr), 0);
    // The sign rule below holds only if the file is read as a minimisation.
    ASSERT_EQ(VRNgetobjsen(dual.env, dual.lp), VRN_MIN);
    ASSERT_EQ(VRNsetintparam(dual.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNprimopt(dual.env, dual.lp), 0);
    ASSERT_EQ(VRNgetstat(dual.env, dual.lp), VRN_STAT_OPTIMAL);
    double value = 0;
    ASSERT_EQ(VRNgetobjval(dual.env, dual.lp, &value), 0);
    // The shift is added before negating: a dual value of 0 with shift -2.5 stands for a primal
    // optimum of 2.5. The tolerance grows with the value, for example 1e-4 for a known optimum of
    // 99.
    EXPECT_NEAR(-(value + shift), known, 1e-6 * (1.0 + std::fabs(known)));
  }
}

}  // namespace
