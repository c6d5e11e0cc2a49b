// Quadratic constraints in model files: a model with 'L' and 'G' constraints,
// named and unnamed, with linear and quadratic parts, written as LP, MPS and
// SAV and read back term by term; MPS QCMATRIX sections read on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "file_session.h"
#include "test_support.h"
#include "runtime/error.h"
#include "virnolib.h"

namespace {

// One constraint as read through the API, its terms keyed by column names so
// that files that renumber nothing still compare exactly.
struct Read {
  std::string name;
  char sense = 0;
  double rhs = 0;
  std::map<std::string, double> lin;
  std::map<std::pair<std::string, std::string>, double> quad;   // (qrow, qcol) names as stored
  bool operator==(const Read &o) const {
    return name == o.name && sense == o.sense && rhs == o.rhs && lin == o.lin && quad == o.quad;
  }
};

std::string col_name(VRNENVptr env, VRNLPptr lp, int j) {
  char buf[256], *p = nullptr;
  int surplus = 0;
  EXPECT_EQ(VRNgetcolname(env, lp, &p, buf, sizeof buf, &surplus, j, j), 0);
  return p ? p : "";
}

std::vector<Read> read_all(VRNENVptr env, VRNLPptr lp) {
  std::vector<Read> out;
  const int n = VRNgetnumqconstrs(env, lp);
  for (int i = 0; i < n; ++i) {
    Read r;
    int linnz = 0, qnz = 0, ls = 0, qs = 0, ind[32], qr[32], qc[32];
    double val[32], qv[32];
    EXPECT_EQ(VRNgetqconstr(env, lp, &linnz, &qnz, &r.rhs, &r.sense, ind, val, 32, &ls, qr, qc, qv, 32, &qs, i), 0);
    for (int k = 0; k < linnz; ++k) r.lin[col_name(env, lp, ind[k])] += val[k];
    // Compare the quadratic form: each unordered pair once.
    for (int k = 0; k < qnz; ++k) {
      std::string a = col_name(env, lp, qr[k]), b = col_name(env, lp, qc[k]);
      if (b < a) std::swap(a, b);
      r.quad[{a, b}] += qv[k];
    }
    char buf[64];
    int surplus = 0;
    if (VRNgetqconstrname(env, lp, buf, sizeof buf, &surplus, i) == 0) r.name = buf;
    out.push_back(r);
  }
  return out;
}

// x, y, z, t in [-10, 10] (t >= 0), one linear row, and three quadratic
// constraints: a named 'L' ball with a linear part, an unnamed 'G' one with a
// cross term, and a named rotated cone x^2 <= y z written as x^2 - y z <= 0.
void build(VRNENVptr env, VRNLPptr lp, bool names) {
  const double obj[] = {1, -2, 0.5, 1}, lb[] = {-10, -10, -10, 0}, ub[] = {10, 10, 10, 10};
  const char *cn[] = {"x", "y", "z", "t"};
  ASSERT_EQ(VRNnewcols(env, lp, 4, obj, lb, ub, nullptr, cn), 0);
  const int rbeg[] = {0};
  const int rind[] = {0, 1};
  const double rval[] = {1, 1}, rhs[] = {3};
  const char sense[] = {'L'};
  const char *rn[] = {"lin"};
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, 2, rhs, sense, rbeg, rind, rval, nullptr, rn), 0);
  {
    const int li[] = {3}, qr[] = {0, 1, 2};
    const double lv[] = {-2}, qv[] = {1, 1, 1};
    ASSERT_EQ(VRNaddqconstr(env, lp, 1, 3, 4, 'L', li, lv, qr, qr, qv, names ? "ball" : nullptr), 0);
  }
  {
    const int li[] = {0, 2}, qr[] = {0, 1}, qc[] = {1, 1};
    const double lv[] = {1, -1}, qv[] = {3, 2};
    ASSERT_EQ(VRNaddqconstr(env, lp, 2, 2, -1, 'G', li, lv, qr, qc, qv, nullptr), 0);
  }
  {
    const int qr[] = {0, 1}, qc[] = {0, 2};
    const double qv[] = {1, -1};
    ASSERT_EQ(VRNaddqconstr(env, lp, 0, 2, 0, 'L', nullptr, nullptr, qr, qc, qv, names ? "rot" : nullptr), 0);
  }
}

class QcFileRoundTrip : public ::testing::TestWithParam<std::tuple<const char *, bool>> {};

TEST_P(QcFileRoundTrip, ConstraintsReadBackTermByTerm) {
  const char *ext = std::get<0>(GetParam());
  const bool names = std::get<1>(GetParam());
  vtest::FileSession s;
  build(s.env, s.lp, names);
  const std::vector<Read> before = read_all(s.env, s.lp);
  ASSERT_EQ(before.size(), 3u);
  vtest::TempDir dir;
  const std::string path = dir.file(std::string("m.") + ext);
  ASSERT_EQ(VRNwriteprob(s.env, s.lp, path.c_str(), nullptr), 0) << vtest::FileSession::all(s.errors);
  VRNLPptr back = s.read_as_m(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(VRNgetprobtype(s.env, back), VRNgetprobtype(s.env, s.lp));
  EXPECT_EQ(VRNgetnumrows(s.env, back), 1);
  std::vector<Read> after = read_all(s.env, back);
  ASSERT_EQ(after.size(), before.size()) << vtest::slurp(path);
  for (size_t i = 0; i < before.size(); ++i) {
    Read want = before[i];
    // Unnamed constraints come back under the default names the writers give.
    if (want.name.empty() && std::string(ext) != "sav") want.name = "q" + std::to_string(i + 1);
    if (after[i].name.empty() && std::string(ext) == "sav") want.name.clear();
    EXPECT_TRUE(after[i] == want) << ext << " constraint " << i << "\n" << vtest::slurp(path);
  }
  VRNfreeprob(s.env, &back);
}

INSTANTIATE_TEST_SUITE_P(Formats, QcFileRoundTrip,
                         ::testing::Combine(::testing::Values("lp", "mps", "sav"), ::testing::Bool()));

TEST(QcMatrixSection, ReadsRowsAsQuadraticConstraints) {
  const std::string text =
      "NAME          Q\n"
      "ROWS\n N  obj\n L  c1\n G  c2\n E  lin\n"
      "COLUMNS\n"
      "    x  obj  1  c1  2\n"
      "    y  c1  -1  c2  4\n"
      "    y  lin  1\n"
      "RHS\n    rhs  c1  5  c2  1\n    rhs  lin  2\n"
      "QCMATRIX   c1\n    x  x  1\n    x  y  0.5\n    y  x  0.5\n    y  y  3\n"
      "qcmatrix   c2\n    y  y  -2\n"
      "ENDATA\n";
  vtest::FileSession s;
  ASSERT_EQ(VRNEreadcopyprob(s.env, s.lp, "q.mps", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0)
      << vtest::FileSession::all(s.errors);
  EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 1);
  ASSERT_EQ(VRNgetnumqconstrs(s.env, s.lp), 2);
  std::vector<Read> r = read_all(s.env, s.lp);
  EXPECT_EQ(r[0].name, "c1");
  EXPECT_EQ(r[0].sense, 'L');
  EXPECT_EQ(r[0].rhs, 5);
  EXPECT_EQ(r[0].lin, (std::map<std::string, double>{{"x", 2}, {"y", -1}}));
  // x^2 + xy + 3 y^2: the symmetric pair becomes one term of twice the value.
  EXPECT_EQ(r[0].quad, (std::map<std::pair<std::string, std::string>, double>{{{"x", "x"}, 1}, {{"x", "y"}, 1}, {{"y", "y"}, 3}}));
  EXPECT_EQ(r[1].name, "c2");
  EXPECT_EQ(r[1].sense, 'G');
  EXPECT_EQ(r[1].rhs, 1);
  EXPECT_EQ(r[1].lin, (std::map<std::string, double>{{"y", 4}}));
}

TEST(QcMatrixSection, Failures) {
  struct Case {
    const char *what;
    std::string tail;
    int status;
    const char *message;
  };
  const std::string head =
      "NAME\nROWS\n N  obj\n L  c1\nUSERCUTS\n L  u1\nCOLUMNS\n    x  obj  1  c1  1\n    y  u1  1\nRHS\n";
  const Case cases[] = {
      {"asymmetric", "QCMATRIX   c1\n    x  y  1\nENDATA\n", -VRNERR_Q_NOT_SYMMETRIC, "Q is not symmetric"},
      {"unequal pair", "QCMATRIX   c1\n    x  y  1\n    y  x  2\nENDATA\n", -VRNERR_Q_NOT_SYMMETRIC,
       "Q is not symmetric"},
      {"no row name", "QCMATRIX\n    x  x  1\nENDATA\n", -VRNERR_NO_ROW_NAME, "No row name"},
      {"unknown row", "QCMATRIX   zz\n    x  x  1\nENDATA\n", -VRNERR_ROW_UNKNOWN, "'zz' is not a row name"},
      {"user-cut row", "QCMATRIX   u1\n    x  x  1\nENDATA\n", -VRNERR_QUAD_IN_ROW, "Illegal quadratic term"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::FileSession s;
    const std::string text = head + c.tail;
    int st = VRNEreadcopyprob(s.env, s.lp, "q.mps", text.data(), static_cast<VRNLONG>(text.size()), nullptr);
    EXPECT_EQ(std::abs(st), std::abs(c.status));
    EXPECT_TRUE(vtest::has(vtest::FileSession::all(s.errors), c.message)) << vtest::FileSession::all(s.errors);
    EXPECT_EQ(VRNgetnumqconstrs(s.env, s.lp), 0);
  }
}

// Only an 'E', 'G' or 'L' row of its own carries a QCMATRIX section: a free
// row (dropped, so the constraint would have no sense), a ranged row (two
// sides), a row given a second section, and an indicator row are refused with
// their message, and nothing is read.
TEST(QcMatrixSection, RowsThatCannotCarryAQuadraticPart) {
  struct Case {
    const char *what;
    std::string text;
    int status;
    const char *message;
  };
  const std::string rows = "NAME\nROWS\n N  obj\n L  c1\n N  free1\n E  e1\n G  g1\nCOLUMNS\n"
                           "    x  obj  1  c1  1\n    x  free1  1  e1  1\n    y  g1  1  c1  1\n"
                           "RHS\n    rhs  c1  4  e1  1\n";
  const std::string qc = "QCMATRIX   c1\n    x  x  1\n";
  const Case cases[] = {
      {"free row", rows + "QCMATRIX   free1\n    x  x  1\nENDATA\n", VRNERR_QUAD_IN_ROW,
       "Line 14: Illegal quadratic term"},
      {"ranged row", rows + "RANGES\n    rng  e1  2\nQCMATRIX   e1\n    x  x  1\nENDATA\n", VRNERR_QUAD_IN_ROW,
       "Line 16: Illegal quadratic term"},
      {"second section of a row", rows + qc + "QCMATRIX   g1\n    y  y  -1\n" + qc + "ENDATA\n",
       VRNERR_ROW_REPEATS, "Row 'c1' repeats"},
      {"indicator row", rows + "BOUNDS\n BV bnd  y\n" + qc + "INDICATORS\n IF c1  y  1\nENDATA\n",
       VRNERR_QUAD_IN_ROW, "Line 19: Illegal quadratic term"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::FileSession s;
    const int st =
        VRNEreadcopyprob(s.env, s.lp, "q.mps", c.text.data(), static_cast<VRNLONG>(c.text.size()), nullptr);
    EXPECT_EQ(std::abs(st), c.status);
    EXPECT_TRUE(vtest::has(vtest::FileSession::all(s.errors), c.message)) << vtest::FileSession::all(s.errors);
    EXPECT_EQ(VRNgetnumqconstrs(s.env, s.lp), 0);
    EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 0);
  }
  // Each of its own rows, and a row with an indicator beside another row's
  // section, read.
  const std::string good = rows + qc + "QCMATRIX   e1\n    x  x  1\nQCMATRIX   g1\n    y  y  -1\nENDATA\n";
  vtest::FileSession s;
  ASSERT_EQ(VRNEreadcopyprob(s.env, s.lp, "q.mps", good.data(), static_cast<VRNLONG>(good.size()), nullptr), 0)
      << vtest::FileSession::all(s.errors);
  EXPECT_EQ(VRNgetnumqconstrs(s.env, s.lp), 3);
  EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 0);
  const std::vector<Read> r = read_all(s.env, s.lp);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].sense, 'L');
  EXPECT_EQ(r[0].rhs, 4);
  EXPECT_EQ(r[1].sense, 'E');
  EXPECT_EQ(r[1].rhs, 1);
  EXPECT_EQ(r[2].sense, 'G');
  EXPECT_EQ(r[2].lin, (std::map<std::string, double>{{"y", 1}}));
  const std::string ind = rows + "BOUNDS\n BV bnd  y\n" + qc + "INDICATORS\n IF g1  y  1\nENDATA\n";
  vtest::FileSession t;
  ASSERT_EQ(VRNEreadcopyprob(t.env, t.lp, "q.mps", ind.data(), static_cast<VRNLONG>(ind.size()), nullptr), 0)
      << vtest::FileSession::all(t.errors);
  EXPECT_EQ(VRNgetnumqconstrs(t.env, t.lp), 1);
  EXPECT_EQ(VRNgetnumindconstrs(t.env, t.lp), 1);
}

TEST(QcMatrixSection, WriterSplitsCrossTermsInHalves) {
  vtest::FileSession s;
  const double obj[] = {0, 0, 0}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
  const char *cn[] = {"a", "b", "c"};
  ASSERT_EQ(VRNnewcols(s.env, s.lp, 3, obj, lb, ub, nullptr, cn), 0);
  const int qr[] = {1, 2}, qc[] = {2, 2};
  const double qv[] = {4, 1};
  ASSERT_EQ(VRNaddqconstr(s.env, s.lp, 0, 2, 1, 'L', nullptr, nullptr, qr, qc, qv, "k"), 0);
  vtest::TempDir dir;
  const std::string path = dir.file("k.mps");
  ASSERT_EQ(VRNwriteprob(s.env, s.lp, path.c_str(), nullptr), 0);
  const std::string text = vtest::slurp(path);
  const size_t at = text.find("QCMATRIX   k\n");
  ASSERT_NE(at, std::string::npos) << text;
  // Term (2,1) 4 -> b,c 2 and c,b 2; (2,2) 1 -> c,c 1; by column: b then c.
  const std::string body = text.substr(at);
  const size_t bc = body.find("    b         c     "), cb = body.find("    c         b     "),
               cc = body.find("    c         c     ");
  EXPECT_NE(bc, std::string::npos) << body;
  EXPECT_NE(cb, std::string::npos) << body;
  EXPECT_NE(cc, std::string::npos) << body;
  EXPECT_LT(bc, cb);
  EXPECT_LT(cb, cc);
  // The values: halves of 4 for the cross term, 1 for the square.
  VRNLPptr back = s.read_as_m(path);
  std::vector<Read> r = read_all(s.env, back);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].quad, (std::map<std::pair<std::string, std::string>, double>{{{"b", "c"}, 4}, {{"c", "c"}, 1}}));
  VRNfreeprob(s.env, &back);
}

// The model files hold quadratic constraints of sense '<=', '>=' and '=': an
// 'E' constraint reads back as it was, and one of any other sense (the
// storage keeps any letter) is refused by the LP, MPS and SAV writers with
// 6002 before a file is made, rather than written as another constraint or
// as a file no reader takes.
TEST(QcMatrixSection, SensesTheFormatsCannotHoldAreRefused) {
  for (const char *ext : {"lp", "mps", "sav"}) {
    for (char sense : {'E', 'R', 'N', '?', 'l'}) {
      SCOPED_TRACE(std::string(ext) + " sense '" + sense + "'");
      vtest::FileSession s;
      const double obj[] = {0, 0}, lb[] = {-10, -10}, ub[] = {10, 10};
      const char *cn[] = {"x1", "x2"};
      ASSERT_EQ(VRNnewcols(s.env, s.lp, 2, obj, lb, ub, nullptr, cn), 0);
      const int li[] = {1}, qr[] = {0, 1};
      const double lv[] = {2}, qv[] = {1, 1};
      ASSERT_EQ(VRNaddqconstr(s.env, s.lp, 1, 2, 4, sense, li, lv, qr, qr, qv, "q"), 0);
      vtest::TempDir dir;
      const std::string path = dir.file(std::string("m.") + ext);
      const int w = VRNwriteprob(s.env, s.lp, path.c_str(), nullptr);
      if (sense != 'E') {
        EXPECT_EQ(w, VRNERR_QCP_SENSE);
        EXPECT_TRUE(vtest::slurp(path).empty());
        EXPECT_TRUE(vtest::has(vtest::FileSession::all(s.errors), "Illegal quadratic constraint sense"));
        continue;
      }
      ASSERT_EQ(w, 0) << vtest::FileSession::all(s.errors);
      VRNLPptr back = s.read_as_m(path);
      EXPECT_TRUE(read_all(s.env, back) == read_all(s.env, s.lp)) << vtest::slurp(path);
      VRNfreeprob(s.env, &back);
    }
  }
}

// x1^2 + q x1 x2 + x2^2 <= 5 written and read back, for cross terms at the
// ends of the double range.  The MPS section holds q as two equal halves that
// the reader adds up: near DBL_MAX a half rounded up doubles past DBL_MAX (the
// reader refuses the file), and an odd multiple of the least subnormal has no
// exact half (it would read back as 0), so such a term is refused by the
// writer.  The LP text holds the term itself.  The long MPS form and LP read
// back the very value; the short MPS form its leading digits.
TEST(QcMatrixSection, CrossTermsAtTheEndsOfTheRangeReadBackOrAreRefused) {
  const double big = 1.7976931348623157e308, denorm = 4.9406564584124654e-324;
  const struct {
    const char *what;
    double q;
  } terms[] = {{"DBL_MAX", big}, {"-DBL_MAX", -big}, {"below DBL_MAX", 1.7976931348623139e308},
               {"-below DBL_MAX", -1.7976931348623139e308}, {"even subnormal", 2 * denorm},
               {"least subnormal", denorm}, {"-least subnormal", -denorm}, {"three", 3}};
  const struct {
    const char *ext;
    int longnum;
  } forms[] = {{"mps", 1}, {"mps", 0}, {"lp", 1}};
  for (const auto &t : terms) {
    for (const auto &f : forms) {
      SCOPED_TRACE(std::string(t.what) + " " + f.ext + (f.longnum ? " long" : " short"));
      vtest::FileSession s;
      ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, f.longnum), 0);
      const double obj[] = {0, 0}, lb[] = {-10, -10}, ub[] = {10, 10};
      const char *cn[] = {"x1", "x2"};
      ASSERT_EQ(VRNnewcols(s.env, s.lp, 2, obj, lb, ub, nullptr, cn), 0);
      const int qr[] = {0, 1, 1}, qc[] = {0, 0, 1};
      const double qv[] = {1, t.q, 1};
      ASSERT_EQ(VRNaddqconstr(s.env, s.lp, 0, 3, 5, 'L', nullptr, nullptr, qr, qc, qv, "q"), 0);
      vtest::TempDir dir;
      const std::string path = dir.file(std::string("m.") + f.ext);
      const int w = VRNwriteprob(s.env, s.lp, path.c_str(), nullptr);
      const bool halvable = t.q / 2 + t.q / 2 == t.q;
      if (std::string(f.ext) == "mps" && !halvable) {
        EXPECT_EQ(w, VRNERR_INVALID_NUMBER);
        continue;
      }
      ASSERT_EQ(w, 0) << vtest::FileSession::all(s.errors);
      int st = -1;
      VRNLPptr back = VRNcreateprob(s.env, &st, "m");
      ASSERT_EQ(VRNreadcopyprob(s.env, back, path.c_str(), nullptr), 0)
          << vtest::FileSession::all(s.errors) << vtest::slurp(path);
      const std::vector<Read> r = read_all(s.env, back);
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].rhs, 5);
      EXPECT_EQ(r[0].sense, 'L');
      ASSERT_EQ(r[0].quad.size(), 3u) << vtest::slurp(path);
      EXPECT_EQ(r[0].quad.at({"x1", "x1"}), 1);
      EXPECT_EQ(r[0].quad.at({"x2", "x2"}), 1);
      const double got = r[0].quad.at({"x1", "x2"});
      if (f.longnum) {
        EXPECT_EQ(got, t.q) << vtest::slurp(path);
      } else {
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_LE(std::fabs(got - t.q), 1e-5 * std::fabs(t.q)) << vtest::slurp(path);
      }
      VRNfreeprob(s.env, &back);
    }
  }
}

}  // namespace

namespace {

// The fuzz targets' seed inputs with quadratic constraints (LP, MPS and SAV)
// read, and write back as MPS text that reads again with the same constraints.
TEST(QcFuzzSeeds, ReadAndRoundTrip) {
  const std::string here = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/'));
  const struct {
    const char *file;
    int qconstrs;
  } seeds[] = {{"lpread/qconstrs.lp", 3},          {"lpread/qcp_objective.lp", 2},
               {"lpread/qconstrs_mixed.lp", 4},    {"lpread/qconstrs_sections.lp", 1},
               {"mpsread/qcmatrix.mps", 2},        {"mpsread/qcmatrix_qmatrix.mps", 2},
               {"mpsread/qcmatrix_edges.mps", 2},  {"mpsread/qcmatrix_indicators.mps", 1},
               {"../../sav/fuzz_seeds/savread/qconstrs.sav", 3},
               {"../../sav/fuzz_seeds/savread/qconstrs_mixed.sav", 4},
               {"../../sav/fuzz_seeds/savread/qcmatrix_edges.sav", 2},
               {"../../sav/fuzz_seeds/savread/qcp_objective.sav", 2}};
  for (const auto &seed : seeds) {
    SCOPED_TRACE(seed.file);
    vtest::FileSession s;
    const std::string path = here + "/fuzz_seeds/" + seed.file;
    ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0) << vtest::FileSession::all(s.errors);
    EXPECT_EQ(VRNgetnumqconstrs(s.env, s.lp), seed.qconstrs);
    const std::vector<Read> before = read_all(s.env, s.lp);
    vtest::TempDir dir;
    const std::string out = dir.file("back.mps");
    ASSERT_EQ(VRNwriteprob(s.env, s.lp, out.c_str(), nullptr), 0);
    VRNLPptr back = s.read_as_m(out);
    EXPECT_TRUE(read_all(s.env, back) == before) << vtest::slurp(out);
    EXPECT_EQ(VRNgetnumrows(s.env, back), VRNgetnumrows(s.env, s.lp));
    VRNfreeprob(s.env, &back);
  }
}

}  // namespace

namespace {

// Annotation files name quadratic constraints (object kind 5) by their names.
TEST(QcAnnotations, WrittenAndReadByConstraintName) {
  vtest::FileSession s;
  build(s.env, s.lp, true);
  constexpr int kQcObject = 5;
  ASSERT_EQ(VRNnewlongannotation(s.env, s.lp, "tag", 0), 0);
  const int objs[] = {0, 2};
  const VRNLONG tags[] = {7, 9};
  ASSERT_EQ(VRNsetlongannotations(s.env, s.lp, 0, kQcObject, 2, objs, tags), 0);
  vtest::TempDir dir;
  const std::string path = dir.file("a.ann");
  ASSERT_EQ(VRNwriteannotations(s.env, s.lp, path.c_str()), 0) << vtest::FileSession::all(s.errors);
  const std::string text = vtest::slurp(path);
  EXPECT_TRUE(vtest::has(text, "ball")) << text;
  EXPECT_TRUE(vtest::has(text, "rot")) << text;
  ASSERT_EQ(VRNdellongannotations(s.env, s.lp, 0, 0), 0);
  ASSERT_EQ(VRNreadcopyannotations(s.env, s.lp, path.c_str()), 0) << vtest::FileSession::all(s.errors);
  VRNLONG back[3] = {-1, -1, -1};
  ASSERT_EQ(VRNgetlongannotations(s.env, s.lp, 0, kQcObject, back, 0, 2), 0);
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(back[2], 9);
}

}  // namespace
