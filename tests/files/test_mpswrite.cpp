// The MPS writer: a written file reads back as the model that was written, and
// writing it again gives the same text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "runtime/error.h"
#include "file_session.h"
#include "test_support.h"

namespace {

using vtest::has;
using vtest::slurp;

// A session that reads models by name (renamed "m" so that their texts do not
// carry the file name).
struct Session : vtest::FileSession {
  VRNLPptr read(const std::string &path) { return read_as_m(path); }
};

// A model of n columns and m rows built from arrays (names may be null).
struct Model {
  std::vector<double> obj, rhs, lb, ub, rng;
  std::vector<char> sense;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  std::vector<const char *> cols, rows;
  VRNLPptr load(Session &s) const {
    int st = -1;
    VRNLPptr lp = VRNcreateprob(s.env, &st, "m");
    int n = static_cast<int>(obj.size()), m = static_cast<int>(rhs.size());
    EXPECT_EQ(VRNcopylpwnames(s.env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                              ind.data(), val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data(),
                              cols.empty() ? nullptr : cols.data(), rows.empty() ? nullptr : rows.data()),
              0);
    return lp;
  }
};

// The text of the MPS file written for the problem.
std::string written(Session &s, VRNLPptr lp, bool rewrite = false) {
  vtest::TempDir dir;
  std::string path = dir.file("w.mps");
  EXPECT_EQ(rewrite ? VRNmpsrewrite(s.env, lp, path.c_str()) : VRNmpswrite(s.env, lp, path.c_str()), 0)
      << Session::all(s.errors);
  return slurp(path);
}

// The problem written and read back into a new problem.
VRNLPptr reread(Session &s, VRNLPptr lp) {
  vtest::TempDir dir;
  std::string path = dir.file("r.mps");
  EXPECT_EQ(VRNmpswrite(s.env, lp, path.c_str()), 0) << Session::all(s.errors);
  return s.read(path);
}

TEST(MpsWrite, EmptyProblem) {
  Session s;
  int st = -1;
  VRNLPptr lp = VRNcreateprob(s.env, &st, "empty");
  EXPECT_EQ(written(s, lp), "* ENCODING=ISO-8859-1\nNAME          empty\nROWS\n N  obj     \nCOLUMNS\nRHS\nENDATA\n");
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, ObjectiveSenseConstantAndEmptyColumns) {
  Session s;
  Model m{{3, 0}, {4}, {0, 0}, {1e20, 1e20}, {}, {'L'}, {0, 1}, {1, 0}, {0}, {1}, {"x", "y"}, {"r"}};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNchgobjsen(s.env, lp, -1), 0);
  ASSERT_EQ(VRNchgobjoffset(s.env, lp, 2.0), 0);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "    x         obj                            -3\n")) << t;
  EXPECT_TRUE(has(t, "    y         obj                            -0\n")) << t;   // negative zero keeps its sign
  EXPECT_TRUE(has(t, "    rhs       obj                             2\n")) << t;
  EXPECT_FALSE(has(t, "OBJSENSE"));
  ASSERT_EQ(VRNchgobjoffset(s.env, lp, 0.0), 0);
  EXPECT_FALSE(has(written(s, lp), "    rhs       obj"));
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, 0), 0);
  t = written(s, lp);
  EXPECT_TRUE(has(t, "    y         obj                 -0\n")) << t;   // the short form keeps the sign
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, PairingFollowsTheNameWidthAndTheNumberForm) {
  Session s;
  Model m{{1}, {1, 2}, {0}, {1e20}, {}, {'L', 'L'}, {0}, {2}, {0, 1}, {1, 2}, {"x"}, {"r1", "r2"}};
  VRNLPptr lp = m.load(s);
  EXPECT_TRUE(has(written(s, lp), "    x         r1                              1\n    x         r2"));
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, 0), 0);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "    x         obj                  1   r1                   1\n    x         r2   ")) << t;
  EXPECT_TRUE(has(t, "    rhs       r1                   1   r2                   2\n")) << t;
  const int zero[] = {0};
  const char *longer[] = {"ninebytes"};
  ASSERT_EQ(VRNchgcolname(s.env, lp, 1, zero, longer), 0);
  t = written(s, lp);
  EXPECT_TRUE(has(t, "    ninebytes  r1                    1\n    ninebytes  r2")) << t;
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, NumberForms) {
  struct Case {
    double v;
    const char *long_text, *short_text;
  };
  const Case cases[] = {
      {0.000001, "0.000001", "1E-6"},      {1e-7, "1e-7", "1E-7"},        {1e15, "1e+15", "1E+15"},
      {123456789012345.0, "123456789012345", "1.234568E+14"},           {-2.5, "-2.5", "-2.5"},
      {0.005, "0.005", "0.005"},           {0.0005, "0.0005", "5E-4"},    {1e10, "10000000000", "10000000000"},
      {-1e10, "-10000000000", "-1E+10"},   {1e-100, "1e-100", "1E-100"},  {1.0 / 3, "0.333333333333333", "0.3333333333"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.long_text);
    for (int longnum : {1, 0}) {
      Session s;
      ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, longnum), 0);
      Model m{{c.v}, {}, {0}, {1e20}, {}, {}, {0}, {0}, {}, {}, {"x"}, {}};
      VRNLPptr lp = m.load(s);
      std::string t = written(s, lp);
      std::string want = longnum ? c.long_text : c.short_text;
      size_t width = longnum ? 23 : 12;
      ASSERT_LE(want.size(), width);
      EXPECT_TRUE(has(t, std::string(width - want.size(), ' ') + want + "\n")) << t;
      VRNfreeprob(s.env, &lp);
    }
  }
}

// Every finite value reads back as a finite value of its own side of the
// infinite bound 1e20, in both number forms; in the long form the extreme
// values and the sign of zero read back exactly.
TEST(MpsWrite, ExtremeValuesReadBack) {
  const double below_inf = std::nextafter(1e20, 0.0);
  const double values[] = {DBL_MAX,     -DBL_MAX,    9.99999999999999e19, -9.99999999999999e19, below_inf,
                           -below_inf,  9.9999996e19, -9.999996e19,       DBL_MIN,             4.9406564584124654e-324,
                           -0.0,        1.79765e308, -1.79765e308};
  for (int longnum : {1, 0}) {
    for (double v : values) {
      SCOPED_TRACE(std::to_string(longnum) + " " + std::to_string(v));
      Session s;
      ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, longnum), 0);
      // The value as an objective coefficient and as the upper bound of a
      // column whose lower bound is minus infinity.
      Model m{{v}, {}, {-1e20}, {v}, {}, {}, {0}, {0}, {}, {}, {"x"}, {}};
      VRNLPptr lp = m.load(s);
      VRNLPptr back = reread(s, lp);
      ASSERT_EQ(VRNgetnumcols(s.env, back), 1) << Session::all(s.errors);
      double c = 0, u = 0;
      ASSERT_EQ(VRNgetobj(s.env, back, &c, 0, 0), 0);
      ASSERT_EQ(VRNgetub(s.env, back, &u, 0, 0), 0);
      EXPECT_TRUE(std::isfinite(c));
      EXPECT_EQ(std::fabs(c) < 1e20, std::fabs(v) < 1e20);
      EXPECT_EQ(std::fabs(u) < 1e20, std::fabs(v) < 1e20);
      EXPECT_EQ(std::signbit(c), std::signbit(v));
      if (longnum && (std::fabs(v) > 1e300 || std::fabs(v) >= 9.99999999999999e19 || v == 0.0)) {
        EXPECT_EQ(c, v);
      }
      VRNfreeprob(s.env, &back);
      VRNfreeprob(s.env, &lp);
    }
  }
}

// A name repeated within its family is written under a generated name, like a
// name that cannot be read back, with the one warning; the file reads back.
TEST(MpsWrite, RepeatedNamesAreReplaced) {
  Session s;
  Model m{{1, 2, 3}, {1, 2}, {0, 0, 0}, {4, 5, 6}, {}, {'L', 'G'}, {0, 1, 2}, {1, 1, 0}, {0, 1},
          {1, 1}, {"x", "x", "x2"}, {"r", "r"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " L  r       \n G  c2      \n")) << t;
  EXPECT_TRUE(has(t, "    x2_1      obj")) << t;   // x2 is taken by the third column
  std::string w = Session::all(s.warnings);
  EXPECT_TRUE(has(w, "Warning:  2 names cannot be read back from an MPS file and are written as generated names.\n"))
      << w;
  VRNLPptr back = reread(s, lp);
  ASSERT_EQ(VRNgetnumcols(s.env, back), 3) << Session::all(s.errors);
  EXPECT_EQ(VRNgetnumrows(s.env, back), 2);
  double ub[3];
  ASSERT_EQ(VRNgetub(s.env, back, ub, 0, 2), 0);
  EXPECT_EQ(ub[1], 5.0);
  EXPECT_EQ(ub[2], 6.0);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, BoundLinesOfEveryKind) {
  Session s;
  Model m{{1, 1, 1, 1, 1, 1, 1, 1, 1},
          {},
          {-1e20, 2, 2, -1e20, 0, 0, 0, 0, 0},
          {5, 2, 5, 1e20, -3, 1e20, 1, 10, 1e20},
          {},
          {},
          {0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 0},
          {},
          {},
          {"mi", "fx", "lo", "fr", "neg", "int", "bin", "sc", "free"},
          {}};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNcopyctype(s.env, lp, "CCCCCIBSC"), 0);
  std::string t = written(s, lp);
  for (const char *line : {" MI bnd       mi      \n", " UP bnd       mi                              5\n",
                           " FX bnd       fx                              2\n",
                           " LO bnd       lo                              2\n UP bnd       lo  ",
                           " FR bnd       fr      \n",
                           " LO bnd       neg                             0\n UP bnd       neg                            -3\n",
                           " LI bnd       int       0\n", " UP bnd       bin                             1\n",
                           " SC bnd       sc                             10\n LO bnd       sc                              0\n"})
    EXPECT_TRUE(has(t, line)) << line << "\n" << t;
  EXPECT_FALSE(has(t, " bnd       free"));
  EXPECT_TRUE(has(t, "    MARK0000  'MARKER'                 'INTORG'\n"));
  // The file reads back with the same bounds and types.
  VRNLPptr back = reread(s, lp);
  double lb[9], ub[9];
  char types[9];
  ASSERT_EQ(VRNgetlb(s.env, back, lb, 0, 8), 0);
  ASSERT_EQ(VRNgetub(s.env, back, ub, 0, 8), 0);
  ASSERT_EQ(VRNgetctype(s.env, back, types, 0, 8), 0);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(lb[j], m.lb[j]) << j;
    EXPECT_EQ(ub[j], m.ub[j]) << j;
  }
  EXPECT_EQ(std::string(types, 9), "CCCCCIBSC");
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

// A binary column whose bounds are 0 and infinity (the LP reader keeps such
// bounds, with a warning) keeps them when written: without a bound line it
// would read back with the upper bound 1.  The format has no binary type with
// other bounds, so it comes back as an integer column with its bounds.
TEST(MpsWrite, BinaryColumnWithoutUpperBoundKeepsIt) {
  // Alone (no other column asks for the BOUNDS section) and beside an integer
  // column without an upper bound.
  for (const char *types : {"B", "BI"}) {
    SCOPED_TRACE(types);
    Session s;
    const int n = static_cast<int>(std::strlen(types));
    Model m{std::vector<double>(n, 1.0), {}, std::vector<double>(n, 0.0), std::vector<double>(n, 1e20), {}, {},
            std::vector<int>(n, 0), std::vector<int>(n, 0), {}, {}, {"b", "i"}, {}};
    m.cols.resize(n);
    VRNLPptr lp = m.load(s);
    ASSERT_EQ(VRNcopyctype(s.env, lp, types), 0);
    const int first[] = {0};
    const char upper[] = {'U'};
    const double inf[] = {1e20};
    ASSERT_EQ(VRNchgbds(s.env, lp, 1, first, upper, inf), 0);
    double ub = 0;
    ASSERT_EQ(VRNgetub(s.env, lp, &ub, 0, 0), 0);
    ASSERT_EQ(ub, 1e20);
    VRNLPptr back = reread(s, lp);
    ASSERT_EQ(VRNgetnumcols(s.env, back), n);
    for (int j = 0; j < n; ++j) {
      double lb2 = -1, ub2 = 0;
      char t = 0;
      ASSERT_EQ(VRNgetlb(s.env, back, &lb2, j, j), 0);
      ASSERT_EQ(VRNgetub(s.env, back, &ub2, j, j), 0);
      ASSERT_EQ(VRNgetctype(s.env, back, &t, j, j), 0);
      EXPECT_EQ(lb2, 0.0) << j;
      EXPECT_EQ(ub2, 1e20) << j;
      EXPECT_EQ(t, 'I') << j;
    }
    // Written again, it gives the same text.
    EXPECT_EQ(written(s, back), written(s, lp));
    VRNfreeprob(s.env, &back);
    VRNfreeprob(s.env, &lp);
  }
}

TEST(MpsWrite, RangedRowsAndTheirSenses) {
  Session s;
  Model m{{1}, {1, 2, 3}, {0}, {1e20}, {-5, 5, 0}, {'R', 'R', 'L'}, {0}, {3}, {0, 1, 2}, {1, 1, 1}, {"x"},
          {"a", "b", "c"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " L  a       \n G  b       \n L  c       \n")) << t;
  EXPECT_TRUE(has(t, "RANGES\n    rng       a                               5\n    rng       b  ")) << t;
  // Range values without a ranged row give the header alone.
  Model n{{1}, {1}, {0}, {1e20}, {0}, {'L'}, {0}, {1}, {0}, {1}, {"x"}, {"a"}};
  VRNLPptr lq = n.load(s);
  EXPECT_TRUE(has(written(s, lq), "RANGES\nBOUNDS") || has(written(s, lq), "RANGES\nENDATA"));
  VRNfreeprob(s.env, &lq);
  VRNfreeprob(s.env, &lp);
}

// Rows of sense 'R' given without range values have ranges 0: they are
// written as 'G' rows with a RANGES entry 0 and read back as the same rows
// (no reader takes the sense 'R' in a ROWS section).
TEST(MpsWrite, RangedRowsWithoutRangeValues) {
  Session s;
  Model m{{1, 1}, {4, 2}, {0, 0}, {10, 10}, {}, {'R', 'L'}, {0, 2}, {2, 1}, {0, 1, 0}, {1, 1, 1}, {"x", "y"},
          {"a", "b"}};
  VRNLPptr lp = m.load(s);
  const std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " G  a       \n L  b       \n")) << t;
  EXPECT_TRUE(has(t, "RANGES\n    rng       a                               0\n")) << t;
  VRNLPptr back = reread(s, lp);
  ASSERT_NE(back, nullptr) << t << Session::all(s.errors);
  char sense[2];
  double rhs[2], rng[2];
  ASSERT_EQ(VRNgetsense(s.env, back, sense, 0, 1), 0);
  ASSERT_EQ(VRNgetrhs(s.env, back, rhs, 0, 1), 0);
  ASSERT_EQ(VRNgetrngval(s.env, back, rng, 0, 1), 0);
  EXPECT_EQ(sense[0], 'R');
  EXPECT_EQ(rhs[0], 4);
  EXPECT_EQ(rng[0], 0);
  EXPECT_EQ(sense[1], 'L');
  EXPECT_EQ(rhs[1], 2);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, MarkerNumbersWrapAfter9998) {
  Session s;
  const int n = 20002;
  Model m;
  for (int j = 0; j < n; ++j) {
    m.obj.push_back(1);
    m.lb.push_back(0);
    m.ub.push_back(1);
    m.beg.push_back(0);
    m.cnt.push_back(0);
  }
  VRNLPptr lp = m.load(s);
  std::string types;
  for (int j = 0; j < n; ++j) types += j % 2 ? 'C' : 'B';
  ASSERT_EQ(VRNcopyctype(s.env, lp, types.c_str()), 0);
  std::string t = written(s, lp);
  size_t a = t.find("MARK9998"), b = t.find("MARK0000", a == std::string::npos ? 0 : a);
  ASSERT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_FALSE(has(t, "MARK9999"));
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, MarkerLabelsNeverRepeatTheColumnBeforeThem) {
  Session s;
  Model m{{1, 1}, {}, {0, 0}, {1, 1}, {}, {}, {0, 0}, {0, 0}, {}, {}, {"MARK0001", "y"}, {}};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNcopyctype(s.env, lp, "BC"), 0);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "    MARK0001_  'MARKER'                 'INTEND'\n")) << t;
  VRNLPptr back = reread(s, lp);
  EXPECT_EQ(VRNgetnumbin(s.env, back), 1);
  EXPECT_EQ(VRNgetnumcols(s.env, back), 2);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, RewriteModeUsesGenericNames) {
  Session s;
  Model m{{1, 2, 3}, {1, 2}, {0, 0, 0}, {1e20, 1e20, 1e20}, {}, {'L', 'G'}, {0, 1, 2}, {1, 1, 1}, {0, 1, 0},
          {1, 1, 1}, {"apple", "pear", "plum"}, {"r1", "r2"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp, true);
  EXPECT_TRUE(has(t, " N  obj     \n L  c1      \n G  c2      \n")) << t;
  EXPECT_TRUE(has(t, "    x3        obj")) << t;
  std::string w = Session::all(s.warnings);
  EXPECT_TRUE(has(w, "Default column names x1, x2 ... being created.\n")) << w;
  EXPECT_TRUE(has(w, "Default row    names c1, c2 ... being created.\n")) << w;
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, NamesThatCannotBeReadBackAreReplaced) {
  Session s;
  Model m{{1, 1, 1}, {1, 2}, {0, 0, 0}, {4, 4, 4}, {}, {'L', 'L'}, {0, 1, 2}, {1, 1, 0}, {0, 1},
          {1, 1}, {"two words", "$dollar", "x1"}, {"obj", "row one"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " N  obj1    \n L  obj     \n L  c2      \n")) << t;
  EXPECT_TRUE(has(t, "    x1_1      obj1")) << t;
  EXPECT_TRUE(has(t, "    x2        obj1")) << t;
  EXPECT_TRUE(has(t, "    x1        obj1")) << t;
  std::string w = Session::all(s.warnings);
  EXPECT_TRUE(has(w, "Warning:  Objective row written as 'obj1': a row is named 'obj'.\n")) << w;
  EXPECT_TRUE(has(w, "Warning:  3 names cannot be read back from an MPS file and are written as generated names.\n"))
      << w;
  // The file reads back as the model: the bounds of the renamed columns stay.
  VRNLPptr back = reread(s, lp);
  double ub[3];
  ASSERT_EQ(VRNgetub(s.env, back, ub, 0, 2), 0);
  EXPECT_EQ(ub[1], 4.0);
  EXPECT_EQ(VRNgetnumrows(s.env, back), 2);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

// An objective row named like a marker line ('MARKER' first) would turn every
// objective entry into a marker line: a column whose only line is its
// objective entry would be lost on reading. Such a name is replaced like an
// unreadable row name, and every column comes back with its coefficient.
TEST(MpsWrite, ObjectiveNamedLikeAMarkerIsReplaced) {
  for (const char *objname : {"'MARKER'", "'MARKER'x"}) {
    SCOPED_TRACE(objname);
    Session s;
    // y has no matrix entry: its only COLUMNS line is the objective entry.
    Model m{{1, 2}, {1}, {0, 0}, {1e20, 1e20}, {}, {'G'}, {0, 1}, {1, 0}, {0}, {1}, {"x", "y"}, {"c1"}};
    VRNLPptr lp = m.load(s);
    ASSERT_EQ(VRNcopyobjname(s.env, lp, objname), 0);
    std::string t = written(s, lp);
    EXPECT_FALSE(has(t, "'MARKER'")) << t;
    EXPECT_TRUE(has(Session::all(s.warnings), "names cannot be read back from an MPS file"))
        << Session::all(s.warnings);
    VRNLPptr back = reread(s, lp);
    ASSERT_EQ(VRNgetnumcols(s.env, back), 2) << Session::all(s.warnings);
    double c[2] = {0, 0};
    ASSERT_EQ(VRNgetobj(s.env, back, c, 0, 1), 0);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 2.0);
    VRNfreeprob(s.env, &back);
    VRNfreeprob(s.env, &lp);
  }
}

// Columns named like the words of the format (markers, their labels and
// kinds, section names, set types) are columns like any other: each comes back
// with its objective entry, matrix entries, bounds, type and set membership,
// whether its line holds one entry or two, also when its objective entry is
// its only line or it has no entry at all.
TEST(MpsWrite, ColumnsNamedLikeMarkersAndKeywordsReadBack) {
  const std::vector<const char *> cols = {"'MARKER'", "MARKER",   "'MARKER'x", "S1",     "S2",   "MARK0000",
                                          "MARK0001", "'INTORG'", "'SOSORG'",  "'INTEND'", "RHS",  "RANGES",
                                          "BOUNDS",   "ENDATA",   "SOS",       "QMATRIX", "N"};
  const int n = static_cast<int>(cols.size());
  for (int longnum : {0, 1}) {
    for (bool short_names : {true, false}) {
      SCOPED_TRACE(std::to_string(longnum) + (short_names ? " names of 8 bytes at most" : " a longer name"));
      Session s;
      ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, longnum), 0);
      std::vector<const char *> names = cols;
      if (short_names) names[2] = "'MARKE'x";
      // Column j is in row j % 2 unless j % 3 == 2 (no entry); its objective
      // coefficient is j (0 for column 0, which then has a matrix entry only).
      Model m;
      for (int j = 0; j < n; ++j) {
        m.obj.push_back(j);
        m.lb.push_back(j % 4 == 1 ? -2.0 : 0.0);
        m.ub.push_back(j % 5 == 3 ? 7.0 : 1e20);
        m.beg.push_back(static_cast<int>(m.ind.size()));
        if (j % 3 != 2) {
          m.ind.push_back(j % 2);
          m.val.push_back(j + 1);
        }
        m.cnt.push_back(static_cast<int>(m.ind.size()) - m.beg.back());
      }
      m.rhs = {1, 2};
      m.sense = {'L', 'G'};
      m.cols = names;
      m.rows = {"r0", "r1"};
      VRNLPptr lp = m.load(s);
      std::string types;
      for (int j = 0; j < n; ++j) types += j % 3 == 0 ? 'I' : 'C';
      ASSERT_EQ(VRNcopyctype(s.env, lp, types.c_str()), 0);
      const char settype[] = {'1'};
      const int setbeg[] = {0};
      const int members[] = {3, 4, 1};
      const double weights[] = {1, 2, 3};
      ASSERT_EQ(VRNcopysos(s.env, lp, 1, 3, settype, setbeg, members, weights, nullptr), 0);
      const std::string text = written(s, lp);
      VRNLPptr back = reread(s, lp);
      ASSERT_EQ(VRNgetnumcols(s.env, back), n) << text;
      ASSERT_EQ(VRNgetnumrows(s.env, back), 2) << text;
      for (int j = 0; j < n; ++j) {
        vtest::expect_same_column(s.env, lp, back, names[j], {"r0", "r1"});
        int k = -1;
        char ta = 0, tb = 0;
        ASSERT_EQ(VRNgetcolindex(s.env, back, names[j], &k), 0) << text;
        ASSERT_EQ(VRNgetctype(s.env, lp, &ta, j, j), 0);
        ASSERT_EQ(VRNgetctype(s.env, back, &tb, k, k), 0);
        EXPECT_EQ(ta, tb) << names[j];
      }
      ASSERT_EQ(VRNgetnumsos(s.env, back), 1);
      EXPECT_EQ(written(s, back), text);
      VRNfreeprob(s.env, &back);
      VRNfreeprob(s.env, &lp);
    }
  }
}

// A number that is not finite has no text that reads back (the format has no
// word for infinity), so the write fails with the writer's status in either
// number form, whatever the data check says; an infinite upper bound of a
// semi-continuous column is the infinite bound 1e20 and is written.
TEST(MpsWrite, NumbersThatAreNotFiniteFailTheWrite) {
  const double inf = HUGE_VAL, nan = std::nan("");
  struct Case {
    const char *what;
    double obj, rhs, val;
  } cases[] = {{"objective +inf", inf, 1, 1},
               {"objective -inf", -inf, 1, 1},
               {"objective NaN", nan, 1, 1},
               {"rhs +inf", 1, inf, 1},
               {"coefficient NaN", 1, 1, nan},
               {"coefficient -inf", 1, 1, -inf}};
  for (int longnum : {1, 0}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " long form " + std::to_string(longnum));
      Session s;
      ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, longnum), 0);
      Model m{{c.obj}, {c.rhs}, {0}, {1e20}, {}, {'L'}, {0}, {1}, {0}, {c.val}, {"x"}, {"r"}};
      VRNLPptr lp = m.load(s);
      vtest::TempDir dir;
      EXPECT_EQ(VRNmpswrite(s.env, lp, dir.file("w.mps").c_str()), VRNERR_INVALID_NUMBER);
      VRNfreeprob(s.env, &lp);
    }
  }
  // A coefficient summed to infinity while an LP file is read.
  Session s;
  vtest::TempDir dir;
  vtest::spill(dir.file("m.lp"), "Minimize\n obj: 1e308 x + 1e308 x + y\nSubject To\n c1: x + y >= 1\nEnd\n");
  VRNLPptr lp = s.read(dir.file("m.lp"));
  EXPECT_EQ(VRNmpswrite(s.env, lp, dir.file("w.mps").c_str()), VRNERR_INVALID_NUMBER);
  VRNfreeprob(s.env, &lp);
  // The semi-continuous column with no finite upper bound.
  Model m{{1}, {}, {2}, {inf}, {}, {}, {0}, {0}, {}, {}, {"x"}, {}};
  lp = m.load(s);
  const int zero[] = {0};
  ASSERT_EQ(VRNchgctype(s.env, lp, 1, zero, "S"), 0);
  VRNLPptr back = reread(s, lp);
  ASSERT_EQ(VRNgetnumcols(s.env, back), 1) << Session::all(s.errors);
  char t = 0;
  double l = 0, u = 0;
  ASSERT_EQ(VRNgetctype(s.env, back, &t, 0, 0), 0);
  ASSERT_EQ(VRNgetlb(s.env, back, &l, 0, 0), 0);
  ASSERT_EQ(VRNgetub(s.env, back, &u, 0, 0), 0);
  EXPECT_EQ(t, 'S');
  EXPECT_EQ(l, 2.0);
  EXPECT_GE(u, 1e20);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, SetsAreWrittenAndReadBack) {
  Session s;
  Model m{{1, 1, 1}, {}, {0, 0, 0}, {1, 1, 1}, {}, {}, {0, 0, 0}, {0, 0, 0}, {}, {}, {"a", "b", "c"}, {}};
  VRNLPptr lp = m.load(s);
  const char types[] = {'1', '2'};
  const int beg[] = {0, 2};
  const int ind[] = {0, 1, 1, 2};
  const double wt[] = {1, 2, 3, 4};
  const char *names[] = {"one", "$two"};
  ASSERT_EQ(VRNcopysos(s.env, lp, 2, 4, types, beg, ind, wt, names), 0);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "SOS\n S1 one\n    a                               1\n")) << t;
  EXPECT_TRUE(has(t, " S2 s2\n")) << t;
  VRNLPptr back = reread(s, lp);
  EXPECT_EQ(VRNgetnumsos(s.env, back), 2);
  EXPECT_EQ(written(s, back), t);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

TEST(MpsWrite, FileFailures) {
  Session s;
  int st = -1;
  VRNLPptr lp = VRNcreateprob(s.env, &st, "m");
  EXPECT_EQ(VRNmpswrite(s.env, lp, nullptr), VRNERR_NO_FILENAME);
  EXPECT_EQ(VRNmpswrite(s.env, lp, ""), VRNERR_NO_FILENAME);
  s.errors.clear();
  EXPECT_EQ(VRNmpswrite(s.env, lp, "/nonexistent/dir/m.mps"), VRNERR_FAIL_OPEN_WRITE);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0], "VIRNO Error  1422: Could not open file '/nonexistent/dir/m.mps' for writing.\n");
  EXPECT_EQ(VRNmpswrite(s.env, nullptr, "x.mps"), VRNERR_NO_PROBLEM);
  VRNfreeprob(s.env, &lp);
}

}  // namespace

// A column name is written only as text the output encoding carries: a name
// the file encoding cannot hold, or bytes that are no UTF-8 inside the problem,
// would come out as other bytes (or blanks) and the file would not read back.
// Such a column is written under a generated name; any other name, ASCII or
// not, is written and read back as it is.  The second column also has a
// quadratic term, so the name stands in COLUMNS, BOUNDS and QMATRIX.
TEST(MpsWrite, NamesTheOutputEncodingCannotCarryAreReplaced) {
  struct Case {
    const char *api, *file;   // API and file encodings
    const char *given;        // second column's name as given through the API
    char corrupt;             // nonzero: this byte replaces the internal name's second byte
    const char *back;         // its name read back (API encoding), null: a generated name
  };
  const Case cases[] = {
      {"UTF-8", "ISO-8859-1", "\xe2\x82\xac", 0, nullptr},                     // euro sign: not in Latin-1
      {"UTF-8", "ISO-8859-1", "y\xc3\xbf", 0, "y\xc3\xbf"},                    // y-diaeresis: in Latin-1
      {"UTF-8", "UTF-8", "\xe2\x82\xac", 0, "\xe2\x82\xac"},                   // euro sign in UTF-8
      {"ISO-8859-1", "ISO-8859-1", "x\xff", 0, "x\xff"},                       // Latin-1 text
      {"ISO-8859-1", "ISO-8859-1", "\xe2\x82\xac", 0, "\xe2\x82\xac"},         // three Latin-1 characters
      {"ISO-8859-1", "ISO-8859-1", "bad", '\xff', nullptr},                    // no UTF-8 inside
      {"UTF-8", "UTF-8", "bad", '\xff', nullptr},
      {"UTF-8", "UTF-8", "bad", '\xc3', nullptr},                              // a truncated sequence
  };
  // Each case in a function of its own, so that a failed assertion ends only its case.
  auto run = [](const Case &c) {
    SCOPED_TRACE(std::string(c.api) + " / " + c.file + " / " + c.given + (c.corrupt ? " corrupted" : ""));
    Session s;
    ASSERT_EQ(VRNsetstrparam(s.env, VRN_PARAM_APIENCODING, c.api), 0);
    ASSERT_EQ(VRNsetstrparam(s.env, VRN_PARAM_FILEENCODING, c.file), 0);
    Model m{{1, 2}, {3}, {0, 0}, {4, 5}, {}, {'L'}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {"a", c.given}, {"r"}};
    VRNLPptr lp = m.load(s);
    ASSERT_EQ(VRNchgqpcoef(s.env, lp, 1, 1, 2.0), 0);
    char *held = reinterpret_cast<vrnlp *>(lp)->data->colname[1];
    if (c.corrupt) held[1] = c.corrupt;   // the API refuses such names; a damaged SAV file carries them
    vtest::TempDir dir;
    std::string path = dir.file("e.mps");
    ASSERT_EQ(VRNwriteprob(s.env, lp, path.c_str(), "MPS"), 0) << Session::all(s.errors);
    std::string w = Session::all(s.warnings);
    EXPECT_EQ(has(w, "Warning:  1 names cannot be read back from an MPS file and are written as generated names.\n"),
              c.back == nullptr)
        << w;
    int st = -1;
    VRNLPptr back = VRNcreateprob(s.env, &st, "m");
    ASSERT_EQ(VRNreadcopyprob(s.env, back, path.c_str(), nullptr), 0) << Session::all(s.errors) << slurp(path);
    EXPECT_EQ(VRNgetnumcols(s.env, back), 2);
    EXPECT_EQ(VRNgetnumrows(s.env, back), 1);
    EXPECT_EQ(VRNgetnumnz(s.env, back), 2);
    double q = 0, ub[2] = {0, 0};
    ASSERT_EQ(VRNgetqpcoef(s.env, back, 1, 1, &q), 0);
    EXPECT_EQ(q, 2.0);
    ASSERT_EQ(VRNgetub(s.env, back, ub, 0, 1), 0);
    EXPECT_EQ(ub[0], 4.0);
    EXPECT_EQ(ub[1], 5.0);
    char *names[2] = {nullptr, nullptr};
    char store[64];
    int surplus = 0;
    ASSERT_EQ(VRNgetcolname(s.env, back, names, store, static_cast<int>(sizeof store), &surplus, 0, 1), 0);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], c.back ? c.back : "x2");
    VRNfreeprob(s.env, &back);
    if (c.corrupt) held[1] = 'a';
    VRNfreeprob(s.env, &lp);
  };
  for (const Case &c : cases) run(c);
}
