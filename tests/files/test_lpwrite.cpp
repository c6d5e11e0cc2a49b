// The LP writer: the text of small models in the three writer modes, the name
// repair, the line breaking and the number text, the sections of the stores
// that have no owner yet (fed directly), the statuses, and that writing twice
// gives the same text and changes nothing in the problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "file_session.h"
#include "files/lpwrite.h"
#include "files/lpwrite_impl.h"
#include "io/iodev.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "test_support.h"

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  Environment *internal() const { return reinterpret_cast<Environment *>(env); }
};

// A model of n columns and m rows built from arrays (names may be empty).
struct Model {
  std::vector<double> obj, rhs, lb, ub, rng;
  std::vector<char> sense;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  std::vector<const char *> cols, rows;
  VRNLPptr load(Session &s, int objsen = 1) const {
    int st = -1;
    VRNLPptr lp = VRNcreateprob(s.env, &st, "m");
    EXPECT_EQ(st, 0);
    int n = static_cast<int>(obj.size()), m = static_cast<int>(rhs.size());
    EXPECT_EQ(VRNcopylpwnames(s.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                              ind.data(), val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data(),
                              cols.empty() ? nullptr : cols.data(), rows.empty() ? nullptr : rows.data()),
              0)
        << Session::all(s.errors);
    return lp;
  }
};

// The text written for the problem by file type onto a memory device; *status
// (when given) receives the status instead of expecting 0.
std::string written(Session &s, VRNLPptr lp, const char *type = "LP", int *status = nullptr) {
  vrniodevice *dev = nullptr;
  EXPECT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  int st = VRNEwriteprobdev(s.env, lp, "w.lp", dev, type);
  if (status)
    *status = st;
  else
    EXPECT_EQ(st, 0) << Session::all(s.errors);
  std::string text(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  return text;
}

const char *kHeader = "\\ENCODING=ISO-8859-1\n\\Problem name: m\n\n";

// x, y (integer), b (binary), z (free, in no row) and s (semi-continuous); a
// ranged row rr; maximise with the constant -5.
VRNLPptr small_mip(Session &s) {
  Model m{{1, -2, 0, 0, 0.5},
          {2, 3, 1},
          {0, -3, 0, -1e20, 2},
          {1e20, 5, 1, 1e20, 10},
          {0, 0, 3},
          {'G', 'L', 'R'},
          {0, 3, 5, 7, 7},
          {3, 2, 2, 0, 1},
          {0, 1, 2, 0, 1, 0, 2, 1},
          {1, 1, 2, 1, -1, -1.5, 1, 1},
          {"x", "y", "b", "z", "s"},
          {"r1", "r2", "rr"}};
  VRNLPptr lp = m.load(s, -1);
  EXPECT_EQ(VRNcopyctype(s.env, lp, "CIBCS"), 0) << Session::all(s.errors);
  EXPECT_EQ(VRNchgobjoffset(s.env, lp, -5.0), 0);
  return lp;
}

// The problem as the MPS writer sees it: a text that changes whenever data or
// names change.
std::string mps_image(Session &s, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  EXPECT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  EXPECT_EQ(VRNEwriteprobdev(s.env, lp, "w.mps", dev, "MPS"), 0);
  std::string text(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  return text;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---------------------------------------------------------------------------
// Numbers and the line buffer

TEST(LpWrite, NumberText) {
  struct Case {
    double v;
    const char *text;
  };
  const Case cases[] = {{1, "1"},
                        {100, "100"},
                        {0.05, "0.05"},
                        {0.000001, "0.000001"},
                        {0.00000015, "1.5e-7"},
                        {1.0 / 3, "0.333333333333333"},
                        {999999999999999.0, "999999999999999"},
                        {1e15, "1e+15"},
                        {1e100, "1e+100"},
                        {1e20, "1e+20"},
                        {-2.5, "2.5"},
                        {0, "0"}};
  for (const Case &c : cases) {
    char out[40];
    int st = -1;
    int n = lpf_format_number(out, 0, &st, c.v);
    EXPECT_EQ(std::string(out, n), c.text) << c.v;
    EXPECT_EQ(st, 0);
  }
  // A value that is not finite has no number: 1650 whatever the data check
  // says (its text "?" would read back as a name).
  char out[40];
  int st = 0;
  for (int datacheck : {0, 1})
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")}) {
      st = 0;
      EXPECT_EQ(std::string(out, lpf_format_number(out, datacheck, &st, v)), "?");
      EXPECT_EQ(st, 1650) << datacheck << " " << v;
    }
  EXPECT_EQ(std::string(out, lpf_format_signed_number(out, 0, 1, &st, 3)), " 3");
  EXPECT_EQ(std::string(out, lpf_format_signed_number(out, 0, 1, &st, -3)), "-3");
  EXPECT_EQ(std::string(out, lpf_format_signed_number(out, 0, 0, &st, 3)), "3");
}

// A line buffer on a channel whose lines are collected.
struct Lines {
  vtest::TestEnv env;
  vrnchannel channel{};
  vtest::Sink sink;
  LpLineBuffer *b = nullptr;
  explicit Lines(int64_t indent) {
    msg_init_channel(env, &channel);
    EXPECT_EQ(msg_add_func_dest(env, &channel, &sink, &vtest::Sink::put), 0);
    int st = -1;
    b = lpf_new_line_buffer(env, &channel, indent, &st);
    EXPECT_EQ(st, 0);
  }
  ~Lines() {
    lpf_free_line_buffer(env, &b);
    msg_clear_channel(env, &channel);
  }
  void token(const std::string &t) {
    std::memcpy(lpf_line_end(b), t.data(), t.size());
    lpf_append_to_line(env, b, static_cast<int64_t>(t.size()));
  }
};

TEST(LpWrite, LinesBreakBeforeTheTokenThatReachesColumn80) {
  {
    Lines l(4);
    l.token(" c1:");
    l.token(std::string(74, 'a'));   // 78 bytes
    l.token(" b");                   // 80: broken before it
    l.token(" +" + std::string(73, 'c'));   // 4 + 2 + 75 = 81: broken again
    lpf_flush_line(l.env, l.b);
    ASSERT_EQ(l.sink.lines.size(), 3u);
    EXPECT_EQ(l.sink.lines[0], " c1:" + std::string(74, 'a') + "\n");
    EXPECT_EQ(l.sink.lines[1], "     b\n");
    EXPECT_EQ(l.sink.lines[2], "     +" + std::string(73, 'c') + "\n");
  }
  {
    Lines l(4);
    l.token(" c1:");
    l.token(std::string(75, 'a'));   // 79 bytes stay whole
    lpf_flush_line(l.env, l.b);
    ASSERT_EQ(l.sink.lines.size(), 1u);
    EXPECT_EQ(l.sink.lines[0].size(), 80u);
  }
  {
    // A first token after the indent that is longer than the line stays.
    Lines l(4);
    l.token(std::string(90, 'q'));
    l.token(" x");
    lpf_flush_line(l.env, l.b);
    ASSERT_EQ(l.sink.lines.size(), 2u);
    EXPECT_EQ(l.sink.lines[0], std::string(90, 'q') + "\n");
  }
  {
    // Comment mode: every printed line begins with a backslash.
    Lines l(3);
    lpf_set_comment_mode(l.b, 1);
    l.token(" r:");
    l.token(std::string(76, 'z'));
    l.token(" + y");
    lpf_flush_line(l.env, l.b);
    ASSERT_EQ(l.sink.lines.size(), 2u);
    EXPECT_EQ(l.sink.lines[0], "\\ r:" + std::string(76, 'z') + "\n");
    EXPECT_EQ(l.sink.lines[1], "\\    + y\n");
  }
}

TEST(LpWrite, TermsNamesAndLabels) {
  char out[600];
  int written = 0, st = 0;
  EXPECT_EQ(std::string(out, lpf_format_term(3, out, 0, "x", &written, &st)), " 3 x");
  EXPECT_EQ(std::string(out, lpf_format_term(-1, out, 0, "y", &written, &st)), " - y");
  EXPECT_EQ(std::string(out, lpf_format_term(2.5, out, 0, "z", &written, &st)), " + 2.5 z");
  EXPECT_EQ(std::string(out, lpf_format_term(1.0000000000001, out, 0, "z", &written, &st)), " + z");
  EXPECT_EQ(std::string(out, lpf_format_term(1.000001, out, 0, "z", &written, &st)), " + 1.000001 z");
  EXPECT_EQ(std::string(out, lpf_format_term(0, out, 0, "z", &written, &st)), " + 0 z");
  std::string longname(300, 'n');
  EXPECT_EQ(lpf_copy_name(out, longname.c_str()), 255);
  // Byte 255 inside a two-byte character: 254 bytes are written.
  std::string greek = std::string(254, 'g') + "\xce\xb1";
  EXPECT_EQ(lpf_copy_name(out, greek.c_str()), 254);
  EXPECT_EQ(std::string(out, lpf_format_label(out, 6, "ab")), " ab:  ");
  EXPECT_EQ(lpf_format_label(out, 3, "abcd"), 6);
}

// ---------------------------------------------------------------------------
// Whole files

TEST(LpWrite, SmallMipInTheProblemsNames) {
  Session s;
  VRNLPptr lp = small_mip(s);
  EXPECT_EQ(written(s, lp), std::string(kHeader) +
                                "Maximize\n"
                                " obj: x - 2 y + 0 z + 0.5 s - 5\n"
                                "Subject To\n"
                                " r1: x + y - 1.5 b >= 2\n"
                                " r2: x - y + s <= 3\n"
                                " rr: 2 x + b - Rgrr  = 1\n"
                                "Bounds\n"
                                "-3 <= y <= 5\n"
                                " 0 <= b <= 1\n"
                                "      z Free\n"
                                " 2 <= s <= 10\n"
                                " 0 <= Rgrr <= 3\n"
                                "Binaries\n"
                                " b\n"
                                "Generals\n"
                                " y\n"
                                "Semi-Continuous\n"
                                " s\n"
                                "End\n");
  EXPECT_EQ(Session::all(s.warnings), "");
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, RewriteWritesDefaultNamesAndWarns) {
  Session s;
  VRNLPptr lp = small_mip(s);
  EXPECT_EQ(written(s, lp, "RLP"), std::string(kHeader) +
                                       "Maximize\n"
                                       " obj: x1 - 2 x2 + 0 x4 + 0.5 x5 - 5\n"
                                       "Subject To\n"
                                       " c1: x1 + x2 - 1.5 x3 >= 2\n"
                                       " c2: x1 - x2 + x5 <= 3\n"
                                       " c3: 2 x1 + x3 - x6  = 1\n"
                                       "Bounds\n"
                                       "-3 <= x2 <= 5\n"
                                       " 0 <= x3 <= 1\n"
                                       "      x4 Free\n"
                                       " 2 <= x5 <= 10\n"
                                       " 0 <= x6 <= 3\n"
                                       "Binaries\n"
                                       " x3 \n"
                                       "Generals\n"
                                       " x2 \n"
                                       "Semi-Continuous\n"
                                       " x5 \n"
                                       "End\n");
  EXPECT_EQ(Session::all(s.warnings),
            "Default variable names x1, x2 ... being created.\nDefault row names c1, c2 ... being created.\n");
  // The problem keeps its names.
  char *names[5];
  char store[64];
  int surplus = 0;
  ASSERT_EQ(VRNgetcolname(s.env, lp, names, store, sizeof store, &surplus, 0, 4), 0);
  EXPECT_STREQ(names[4], "s");
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, AnnotatedNamesCarryTypeNumberAndBounds) {
  Session s;
  VRNLPptr lp = small_mip(s);
  std::string t = written(s, lp, "ALP");
  EXPECT_TRUE(has(t, " obj: C1(0,Inf) - 2 I2(~3,5) + 0 C4(~Inf,Inf) + 0.5 S5(2,10) - 5\n")) << t;
  EXPECT_TRUE(has(t, " c3: 2 C1(0,Inf) + B3(0,1) - Rgc3  = 1\n")) << t;
  EXPECT_TRUE(has(t, " 0 <= Rgc3 <= 3\n")) << t;
  EXPECT_EQ(Session::all(s.warnings), "Default row names c1, c2 ... being created.\n");
  // Bounds of -5 and 10 on an integer column 2; 1.5e6 and -1e-7 in the .6g form.
  const int idx[] = {1, 1, 0, 0};
  const char lu[] = {'L', 'U', 'U', 'L'};
  const double bd[] = {-5, 10, 1.5e6, -0.0000001};
  ASSERT_EQ(VRNchgbds(s.env, lp, 4, idx, lu, bd), 0);
  t = written(s, lp, "ALP");
  EXPECT_TRUE(has(t, " obj: C1(~1e~07,1.5e06) - 2 I2(~5,10) ")) << t;
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, BoundLines) {
  Session s;
  // Columns: fixed at 0; -3..5; -inf..0; binary with an infinite upper bound;
  // integer with the default bounds; continuous with the default bounds;
  // lower bound 2 only; fixed at -4.
  Model m{{1, 1, 1, 1, 1, 1, 1, 1}, {}, {0, -3, -1e20, 0, 0, 0, 2, -4}, {0, 5, 0, 1e20, 1e20, 1e20, 1e20, -4},
          {}, {}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {}, {},
          {"f", "g", "h", "b", "i", "c", "l", "n"}, {}};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNcopyctype(s.env, lp, "CCCBICCC"), 0);
  const int three[] = {3};
  const char upper[] = {'U'};
  const double inf[] = {1e20};
  ASSERT_EQ(VRNchgbds(s.env, lp, 1, three, upper, inf), 0);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "Bounds\n"
                     "      f = 0\n"
                     "-3 <= g <= 5\n"
                     " -Inf <= h <= 0\n"
                     " 0 <= b <= Inf\n"
                     "      i >= 0\n"
                     "      l >= 2\n"
                     "      n = -4\n"
                     "Binaries\n b\nGenerals\n i\nEnd\n"))
      << t;
  EXPECT_TRUE(has(t, "Minimize\n obj: f + g + h + b + i + c + l + n\n")) << t;
  EXPECT_FALSE(has(t, "Subject To")) << t;
  // No row names: the warning is printed even without rows.
  EXPECT_EQ(Session::all(s.warnings), "Default row names c1, c2 ... being created.\n");
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, TypeSectionsWithDefaultNames) {
  Session s;
  Model m{std::vector<double>(8, 1), {}, std::vector<double>(8, 0), std::vector<double>(8, 1e20), {}, {},
          std::vector<int>(8, 0), std::vector<int>(8, 0), {}, {}, {}, {}};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNcopyctype(s.env, lp, "CCICCCIS"), 0);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "Generals\n x3  x7 \nSemi-Continuous\n x8 \nEnd\n")) << t;
  EXPECT_FALSE(has(t, "Binaries")) << t;
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, SpecialOrderedSets) {
  Session s;
  Model m{{1, 1, 1}, {}, {0, 0, 0}, {1e20, 1e20, 1e20}, {}, {}, {0, 0, 0}, {0, 0, 0}, {}, {}, {}, {}};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNcopyctype(s.env, lp, "CCC"), 0);
  const char types[] = {'1', '2'};
  const int beg[] = {0, 3};
  const int ind[] = {0, 1, 2};
  const double wt[] = {1, 2, 3};
  ASSERT_EQ(VRNaddsos(s.env, lp, 2, 3, types, beg, ind, wt, nullptr), 0) << Session::all(s.errors);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "SOS\n s1: S1 ::  x1 : 1  x2 : 2  x3 : 3\n s2: S2 ::\nEnd\n")) << t;
  EXPECT_TRUE(has(Session::all(s.warnings), "Default sos names s1, s2 ... being created.\n"));
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, ASetKeepsItsFirstMemberOnItsHeadersLine) {
  // A first member too long for the header's line stays on it all the same
  // (the generated parser takes no line break right after the type); later
  // members break as usual.  Each reader reads the set back whole.
  Session s;
  const std::string longname(90, 'm');
  Model m{{1, 1, 1}, {}, {0, 0, 0}, {1e20, 1e20, 1e20}, {}, {}, {0, 0, 0}, {0, 0, 0}, {}, {}, {}, {}};
  m.cols = {longname.c_str(), "x2", "x3"};
  VRNLPptr lp = m.load(s);
  ASSERT_EQ(VRNcopyctype(s.env, lp, "CCC"), 0);
  const char types[] = {'1', '2'};
  const int beg[] = {0, 2};
  const int ind[] = {0, 1, 2, 0};
  const double wt[] = {1, 2, 5, 7};
  ASSERT_EQ(VRNaddsos(s.env, lp, 2, 4, types, beg, ind, wt, nullptr), 0) << Session::all(s.errors);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "SOS\n s1: S1 ::  " + longname + " : 1\n      x2 : 2\n s2: S2 ::  x3 : 5\n      " + longname +
                         " : 7\nEnd\n"))
      << t;
  for (int reader = 0; reader < 2; ++reader) {
    SCOPED_TRACE(reader);
    ASSERT_EQ(VRNsetintparam(s.env, 1152, reader), 0);
    int st = -1;
    VRNLPptr back = VRNcreateprob(s.env, &st, "m");
    ASSERT_EQ(VRNEreadcopyprob(s.env, back, "m.lp", t.data(), static_cast<VRNLONG>(t.size()), "LP"), 0)
        << Session::all(s.errors);
    ASSERT_EQ(VRNgetnumsos(s.env, back), 2);
    int nnz = 0, surplus = 0, gbeg[2] = {}, gind[4] = {};
    char gtypes[2] = {};
    double gwt[4] = {};
    ASSERT_EQ(VRNgetsos(s.env, back, &nnz, gtypes, gbeg, gind, gwt, 4, &surplus, 0, 1), 0);
    ASSERT_EQ(nnz, 4);
    EXPECT_EQ(gbeg[1], 2);
    const char *want[] = {longname.c_str(), "x2", "x3", longname.c_str()};
    for (int k = 0; k < 4; ++k) {
      char name[128] = {}, *np = nullptr;
      ASSERT_EQ(VRNgetcolname(s.env, back, &np, name, sizeof name, &surplus, gind[k], gind[k]), 0);
      EXPECT_STREQ(np, want[k]);
      EXPECT_EQ(gwt[k], wt[k]);
    }
    VRNfreeprob(s.env, &back);
  }
  ASSERT_EQ(VRNsetintparam(s.env, 1152, 0), 0);
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, ObjectiveForms) {
  Session s;
  // Only a constant.
  int st = -1;
  VRNLPptr lp = VRNcreateprob(s.env, &st, "m");
  ASSERT_EQ(VRNchgobjoffset(s.env, lp, 5), 0);
  EXPECT_TRUE(has(written(s, lp), "Minimize\n obj: 5\nEnd\n"));
  VRNfreeprob(s.env, &lp);
  // A term and the constant; a negative constant; a named objective; a column
  // with coefficient 0 in a row is left out unless hidden parameter 1086 is on.
  Model m{{1, 0}, {1}, {0, 0}, {1e20, 1e20}, {}, {'L'}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {"x", "y"}, {"r"}};
  lp = m.load(s);
  ASSERT_EQ(VRNchgobjoffset(s.env, lp, 5), 0);
  EXPECT_TRUE(has(written(s, lp), " obj: x + 5\n"));
  ASSERT_EQ(VRNchgobjoffset(s.env, lp, -5), 0);
  ASSERT_EQ(VRNcopyobjname(s.env, lp, "cost"), 0);
  EXPECT_TRUE(has(written(s, lp), "Minimize\n cost: x - 5\n"));
  ASSERT_EQ(VRNsetintparam(s.env, 1086, 1), 0);
  EXPECT_TRUE(has(written(s, lp), " cost: x + 0 y - 5\n"));
  VRNfreeprob(s.env, &lp);
}

// Labels are padded to the longest name plus 2, at most 32.
TEST(LpWrite, LabelWidth) {
  Session s;
  const std::string forty(40, 'w');
  Model m{{1}, {1, 2}, {0}, {1e20}, {}, {'L', 'L'}, {0}, {2}, {0, 1}, {1, 1}, {"x"}, {forty.c_str(), "a"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " " + forty + ": x <= 1\n a:" + std::string(29, ' ') + " x <= 2\n")) << t;
  VRNfreeprob(s.env, &lp);
}

// A row without entries reads back only with a term: it is written with a
// zero term of the first column.
TEST(LpWrite, EmptyRowKeepsATerm) {
  Session s;
  Model m{{1}, {5, 1}, {0}, {1e20}, {}, {'G', 'L'}, {0}, {1}, {1}, {1}, {"x"}, {"r", "q"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, "Subject To\n r: 0 x >= 5\n q: x <= 1\n")) << t;
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, LongRowsBreakBeforeASignedTerm) {
  Session s;
  const int n = 40;
  Model m;
  m.rhs = {1};
  m.sense = {'E'};
  m.rows = {"row"};
  std::vector<std::string> names;
  for (int j = 0; j < n; ++j) names.push_back("col" + std::to_string(j));
  for (int j = 0; j < n; ++j) {
    m.obj.push_back(0);
    m.lb.push_back(0);
    m.ub.push_back(1e20);
    m.beg.push_back(j);
    m.cnt.push_back(1);
    m.ind.push_back(0);
    m.val.push_back(j % 2 ? -1.5e-7 : 2.5e+17);
    m.cols.push_back(names[j].c_str());
  }
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  std::vector<std::string> ls = lines_of(t);
  size_t first = 0;
  while (first < ls.size() && ls[first].rfind(" row:", 0) != 0) ++first;
  ASSERT_LT(first, ls.size()) << t;
  size_t k = first + 1;
  for (; k < ls.size() && ls[k].rfind("     ", 0) == 0; ++k) {
    EXPECT_LT(ls[k].size(), 80u) << ls[k];
    // Continuation lines stand under the text after the label and begin with
    // the sign of a term.
    EXPECT_TRUE(ls[k].rfind("      + ", 0) == 0 || ls[k].rfind("      - ", 0) == 0) << ls[k];
  }
  EXPECT_GT(k - first, 5u);
  for (size_t i = first; i < k; ++i) {
    EXPECT_LT(ls[i].size(), 80u);
    char last = ls[i].back();
    EXPECT_TRUE(last != 'e' && last != '+' && last != '-') << ls[i];
  }
  EXPECT_TRUE(has(ls[k - 1], "  = 1")) << t;
  EXPECT_TRUE(has(t, " row: 2.5e+17 col0 - 1.5e-7 col1 + 2.5e+17 col2")) << t;
  VRNfreeprob(s.env, &lp);
}

// ---------------------------------------------------------------------------
// Names

TEST(LpWrite, IllegalNamesAreRebuiltWithTheirPosition) {
  Session s;
  Model m{{1, 1, 1, 1}, {1}, {0, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20}, {}, {'L'}, {0, 1, 2, 3}, {1, 1, 1, 1},
          {0, 0, 0, 0}, {1, 1, 1, 1}, {"2x", "x y", "a<=b", "ok"}, {"r"}};
  VRNLPptr lp = m.load(s);
  std::string before = mps_image(s, lp);
  s.warnings.clear();
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " obj: _2x#0 + x_y#1 + aleb#2 + ok#3\n")) << t;
  EXPECT_TRUE(has(t, " r: _2x#0 + x_y#1 + aleb#2 + ok#3 <= 1\n")) << t;   // rows are legal: kept
  EXPECT_EQ(Session::all(s.warnings), "Warning:  Output names have been modified to conform to LP format.\n");
  EXPECT_EQ(mps_image(s, lp), before);
  // With hidden parameter 1105 at 0 nothing is changed and nothing is said.
  s.warnings.clear();
  ASSERT_EQ(VRNsetintparam(s.env, 1105, 0), 0);
  t = written(s, lp);
  EXPECT_TRUE(has(t, " obj: 2x + x y + a<=b + ok\n")) << t;
  EXPECT_EQ(Session::all(s.warnings), "");
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, RepairTable) {
  struct Case {
    std::vector<const char *> names;   // column names; the second kind is the row name
    const char *row;
    const char *objective;   // the objective line expected
    const char *row_line;    // the row line expected
  };
  const std::string l300(300, 'l');
  const std::string cut300 = std::string(253, 'l') + "#0";   // cut so that "#0" fits in 255 bytes
  const Case cases[] = {
      // A name beginning with e or E reads as an exponent; one beginning with a
      // non-ASCII character gets no '_'.
      {{"a", "b", "c", "d", "f", "e1"}, "r", " obj: a#0 + b#1 + c#2 + d#3 + f#4 + _e1#5\n", nullptr},
      // Keywords where a name starts a line: a column "end" (which also begins
      // with an e) or "gen" in a type section, a row "bounds" or "st".
      {{"end", "x"}, "r", " obj: _end#0 + x#1\n", nullptr},
      {{"gen", "x"}, "r", " obj: gen#0 + x#1\n", nullptr},
      {{"x", "y"}, "bounds", nullptr, " bounds#0: x + y <= 1\n"},
      {{"x", "y"}, "ST", nullptr, " ST#0: x + y <= 1\n"},
      {{"x", "Free"}, "r", " obj: x#0 + Free#1\n", nullptr},
      // A name longer than 255 bytes.
      {{l300.c_str()}, "r", nullptr, nullptr},
      // Repeated column names would read back as one column.
      {{"x", "x"}, "r", " obj: x#0 + x#1\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.names[0]);
    Session s;
    size_t n = c.names.size();
    Model m{std::vector<double>(n, 1), {1}, std::vector<double>(n, 0), std::vector<double>(n, 1e20), {}, {'L'}, {},
            std::vector<int>(n, 1), std::vector<int>(n, 0), std::vector<double>(n, 1), c.names, {c.row}};
    for (size_t j = 0; j < n; ++j) m.beg.push_back(static_cast<int>(j));
    VRNLPptr lp = m.load(s);
    std::string t = written(s, lp);
    if (c.objective) {
      EXPECT_TRUE(has(t, c.objective)) << t;
    }
    if (c.row_line) {
      EXPECT_TRUE(has(t, c.row_line)) << t;
    }
    if (n == 1) {
      EXPECT_TRUE(has(t, " obj: " + cut300 + "\n")) << t;
    }
    EXPECT_TRUE(has(Session::all(s.warnings), "Output names have been modified"));
    // Read back by either reader, the file is a model of as many columns and
    // rows, each of its own name.
    for (int reader : {0, 1}) {
      SCOPED_TRACE(reader);
      ASSERT_EQ(VRNsetintparam(s.env, 1152, reader), 0);
      int st = -1;
      VRNLPptr back = VRNcreateprob(s.env, &st, "m");
      ASSERT_EQ(VRNEreadcopyprob(s.env, back, "m.lp", t.data(), static_cast<VRNLONG>(t.size()), nullptr), 0)
          << Session::all(s.errors);
      EXPECT_EQ(VRNgetnumcols(s.env, back), static_cast<int>(n));
      EXPECT_EQ(VRNgetnumrows(s.env, back), 1);
      EXPECT_EQ(VRNgetnumnz(s.env, back), static_cast<int>(n));
      VRNfreeprob(s.env, &back);
    }
    ASSERT_EQ(VRNsetintparam(s.env, 1152, 0), 0);
    VRNfreeprob(s.env, &lp);
  }
}

TEST(LpWrite, CharactersTheEncodingCannotHold) {
  const char *alpha = "\xce\xb1x";   // Greek alpha, then x
  for (const char *enc : {"ISO-8859-1", "UTF-8"}) {
    SCOPED_TRACE(enc);
    Session s;
    ASSERT_EQ(VRNsetstrparam(s.env, VRN_PARAM_APIENCODING, "UTF-8"), 0);
    ASSERT_EQ(VRNsetstrparam(s.env, VRN_PARAM_FILEENCODING, enc), 0);
    Model m{{1, 1}, {}, {0, 0}, {1e20, 1e20}, {}, {}, {0, 0}, {0, 0}, {}, {}, {alpha, "\xc3\xa9t\xc3\xa9"}, {}};
    VRNLPptr lp = m.load(s);
    std::string t = written(s, lp);
    if (std::string(enc) == "UTF-8")
      EXPECT_TRUE(has(t, " obj: \xce\xb1x + \xc3\xa9t\xc3\xa9\n")) << t;
    else   // in ISO-8859-1 the e-acute stays, alpha becomes one '_'
      EXPECT_TRUE(has(t, std::string(" obj: _x#0 + \xe9t\xe9#1\n"))) << t;
    VRNfreeprob(s.env, &lp);
  }
}

TEST(LpWrite, InvalidUtf8FailsWith1235AndLeavesTheFileEmpty) {
  Session s;
  ASSERT_EQ(VRNsetstrparam(s.env, VRN_PARAM_FILEENCODING, "UTF-8"), 0);
  Model m{{1, 1}, {}, {0, 0}, {1e20, 1e20}, {}, {}, {0, 0}, {0, 0}, {}, {}, {"ok", "bad"}, {}};
  VRNLPptr lp = m.load(s);
  // The name is broken inside the problem: the API refuses such names.
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  char *name = p->data->colname[1];
  name[1] = '\xff';
  int st = 0;
  std::string t = written(s, lp, "LP", &st);
  EXPECT_EQ(st, 1235);
  EXPECT_EQ(t, "");
  EXPECT_STREQ(p->data->colname[1], "b\xff" "d");
  // Without the repair the name is not examined.
  ASSERT_EQ(VRNsetintparam(s.env, 1105, 0), 0);
  written(s, lp, "LP", &st);
  EXPECT_EQ(st, 0);
  name[1] = 'a';
  VRNfreeprob(s.env, &lp);
}

// A range column is named Rg + its row's name; when a column bears that name
// the column names are rebuilt, and range names that still meet one carry
// their column number.
TEST(LpWrite, RangeColumnNamesStayDistinct) {
  Session s;
  Model m{{1, 1}, {1}, {0, 0}, {1e20, 1e20}, {2}, {'R'}, {0, 1}, {1, 0}, {0}, {1}, {"x", "Rgr"}, {"r"}};
  VRNLPptr lp = m.load(s);
  std::string t = written(s, lp);
  EXPECT_TRUE(has(t, " obj: x#0 + Rgr#1\n")) << t;
  EXPECT_TRUE(has(t, " r: x#0 - Rgr  = 1\n")) << t;
  EXPECT_TRUE(has(t, " 0 <= Rgr <= 2\n")) << t;
  // Two ranged rows of one name: their range names would read as one column.
  Model m2{{1, 1}, {1, 2}, {0, 0}, {1e20, 1e20}, {2, 3}, {'R', 'R'}, {0, 1}, {1, 1}, {0, 1}, {1, 1},
           {"x", "y"}, {"r", "r"}};
  VRNLPptr lp2 = m2.load(s);
  t = written(s, lp2);
  EXPECT_TRUE(has(t, " r: x - Rgr#2  = 1\n r: y - Rgr#3  = 2\n")) << t;
  VRNfreeprob(s.env, &lp2);
  VRNfreeprob(s.env, &lp);
}

// ---------------------------------------------------------------------------
// Sections of the stores without an owner in this build, fed directly

struct Direct {
  Session s;
  VRNLPptr lp = nullptr;
  vrnchannel channel{};
  vtest::Sink sink;
  LpWriteNames names{};
  std::vector<const char *> cols{"x", "y", "z"}, rows{"r"};
  Direct() {
    Model m{{3, 0, 0}, {1}, {0, 0, 0}, {1e20, 1e20, 1e20}, {}, {'L'}, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1},
            cols, rows};
    lp = m.load(s);
    msg_init_channel(env(), &channel);
    EXPECT_EQ(msg_add_func_dest(env(), &channel, &sink, &vtest::Sink::put), 0);
    names.cols = cols.data();
    names.rows = rows.data();
  }
  ~Direct() {
    msg_clear_channel(env(), &channel);
    VRNfreeprob(s.env, &lp);
  }
  Environment *env() { return s.internal(); }
  vrnlp *problem() { return reinterpret_cast<vrnlp *>(lp); }
};

TEST(LpWrite, QuadraticObjective) {
  Direct d;
  // 3x + x^2 + 4xy: Q holds 2 on x's diagonal and 4 at (x, y) and (y, x).
  const int64_t beg[] = {0, 2, 3, 3};
  const int32_t ind[] = {0, 1, 0};
  const double val[] = {2, 4, 4};
  LpQuadObjective q{3, beg, ind, val};
  ASSERT_EQ(lpf_write_objective(d.env(), d.problem(), &d.channel, &d.names, &q), 0);
  EXPECT_EQ(d.sink.all(), "Minimize\n obj: 3 x + [ 2 x ^2 + 8 x * y ] / 2\n");
  // Without linear terms the bracket comes first; a constant follows it.
  const double zero[] = {0, 0, 0};
  const int cols[] = {0, 1, 2};
  ASSERT_EQ(VRNchgobj(d.s.env, d.lp, 3, cols, zero), 0);
  ASSERT_EQ(VRNchgobjoffset(d.s.env, d.lp, 5), 0);
  const int64_t beg1[] = {0, 1, 1, 1};
  const double one[] = {1};
  LpQuadObjective q1{3, beg1, ind, one};
  d.sink.lines.clear();
  ASSERT_EQ(lpf_write_objective(d.env(), d.problem(), &d.channel, &d.names, &q1), 0);
  EXPECT_EQ(d.sink.all(), "Minimize\n obj: [ x ^2 ] / 2 + 5\n");
}

TEST(LpWrite, QuadraticConstraints) {
  Direct d;
  int32_t lin[] = {0};
  double linv[] = {1};
  int32_t qr[] = {0, 0}, qc[] = {0, 1};
  double qv[] = {1, 2};
  Qconstr a{1, 2, 4, 'L', lin, linv, qr, qc, qv};
  Qconstr b{0, 1, 1, 'L', nullptr, nullptr, qr, qc, qv};
  Qconstr *items[] = {&a, &b};
  QconstrSet set{2, 2, items, nullptr, nullptr};
  ASSERT_EQ(lpf_write_qconstrs(d.env(), d.problem(), &d.channel, &d.names, &set, 0, 1), 0);
  EXPECT_EQ(d.sink.all(), " q1: x + [ x ^2 + 2 x * y ] <= 4\n q2: [ x ^2 ] <= 1\n");
  EXPECT_EQ(lpf_write_qconstrs(d.env(), d.problem(), &d.channel, &d.names, &set, 1, 2), -1200);
}

TEST(LpWrite, IndicatorConstraints) {
  Direct d;
  const int32_t indvar[] = {2, 2, 1};
  const int32_t compl_[] = {0, 1, 0};
  const int32_t kind[] = {1, 1, 3};
  const char sense[] = {'L', 'G', 'E'};
  const double rhs[] = {5, 1, 0};
  const int64_t beg[] = {0, 1, 3, 3};
  const int32_t ind[] = {0, 0, 1};
  const double val[] = {1, 2, -1};
  LpIndicatorSet set{3, indvar, compl_, kind, sense, rhs, beg, ind, val};
  ASSERT_EQ(lpf_write_indicator_set(d.env(), d.problem(), &d.channel, &d.names, &set, 0, 2), 0);
  EXPECT_EQ(d.sink.all(), " i1: z = 1 -> x <= 5\n i2: z = 0 -> 2 x - y >= 1\n i3: y = 1 <-> 0 x  = 0\n");
  // Failures are returned unprinted for the body to report.
  EXPECT_EQ(lpf_write_indicator_set(d.env(), d.problem(), &d.channel, &d.names, &set, 2, 3), 1200);
}

TEST(LpWrite, CutRows) {
  Direct d;
  const double rhs[] = {1, 2};
  const char sense[] = {'G', 'L'};
  const int64_t beg[] = {0, 2, 3};
  const int32_t ind[] = {0, 2, 1};
  const double val[] = {1, -3, 1};
  LpRowSet set{2, rhs, sense, beg, ind, val};
  ASSERT_EQ(lpf_write_cut_rows(d.env(), d.problem(), &d.channel, &d.names, &set, nullptr, 'u'), 0);
  const char *named[] = {"cut", "another"};
  ASSERT_EQ(lpf_write_cut_rows(d.env(), d.problem(), &d.channel, &d.names, &set, named, 'l'), 0);
  EXPECT_EQ(d.sink.all(), " u1: x - 3 z >= 1\n u2: y <= 2\n cut:     x - 3 z >= 1\n another: y <= 2\n");
}

// ---------------------------------------------------------------------------
// Conflict output, statuses, and writes that leave the problem alone

TEST(LpWrite, ConflictRowInCommentMode) {
  Session s;
  Model m{{1, 1}, {1, 2, 3}, {0, 0}, {1e20, 1e20}, {}, {'L', 'E', 'E'}, {0, 3}, {3, 3}, {0, 1, 2, 0, 1, 2},
          {1, 1, 1, 1, 1, 1}, {"x", "y"}, {"a", "b", "sum"}};
  VRNLPptr lp = m.load(s);
  vrniodevice *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  ASSERT_EQ(lpf_write_conflict_device(s.internal(), reinterpret_cast<vrnlp *>(lp), "c.lp", dev, 1), 0);
  std::string t(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  EXPECT_TRUE(has(t, "Subject To\n a: x + y <= 1\n b: x + y  = 2\n"
                     "\\Sum of equality rows in the conflict:\n\\ sum: x + y  = 3\nEnd\n"))
      << t;
  VRNfreeprob(s.env, &lp);
  // One row: only the commented sum.
  Model one{{1}, {3}, {0}, {1e20}, {}, {'E'}, {0}, {1}, {0}, {1}, {"x"}, {"sum"}};
  lp = one.load(s);
  ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  ASSERT_EQ(lpf_write_conflict_device(s.internal(), reinterpret_cast<vrnlp *>(lp), "c.lp", dev, 1), 0);
  t.assign(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  EXPECT_TRUE(has(t, "Subject To\n\\Sum of equality rows in the conflict:\n\\ sum: x  = 3\nEnd\n")) << t;
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, Statuses) {
  Session s;
  VRNLPptr lp = small_mip(s);
  EXPECT_EQ(VRNlpwrite(s.env, lp, ""), 1421);
  EXPECT_EQ(VRNlpwrite(s.env, lp, nullptr), 1421);
  EXPECT_EQ(VRNwriteprob(s.env, lp, "", "LP"), 1421);
  s.errors.clear();
  EXPECT_EQ(VRNlpwrite(s.env, lp, "/nonexistent-dir/w.lp"), 1422);
  ASSERT_EQ(s.errors.size(), 1u) << Session::all(s.errors);
  EXPECT_TRUE(has(s.errors[0], "Could not open file '/nonexistent-dir/w.lp' for writing")) << s.errors[0];
  Environment *env = s.internal();
  EXPECT_EQ(lpf_write_file(env, reinterpret_cast<vrnlp *>(lp), "/nonexistent-dir/w.lp"), -1422);
  EXPECT_EQ(lpf_write_device(env, reinterpret_cast<vrnlp *>(lp), "w.lp", nullptr), 1004);
  EXPECT_EQ(lpf_write_annotated_device(env, reinterpret_cast<vrnlp *>(lp), "w.lp", nullptr), 1004);
  EXPECT_EQ(lpf_write_file(nullptr, reinterpret_cast<vrnlp *>(lp), "w.lp"), 1002);
  EXPECT_EQ(lpf_write_file(env, nullptr, "w.lp"), 1009);
  VRNfreeprob(s.env, &lp);
}

// A section that fails ends the file without "End", printed once.  A number
// that is not finite fails whatever the data check says.
TEST(LpWrite, FailedBodyLeavesNoEnd) {
  for (int datacheck : {1, 0}) {
    SCOPED_TRACE(datacheck);
    Session s;
    VRNLPptr lp = small_mip(s);
    vrnlp *p = reinterpret_cast<vrnlp *>(lp);
    double keep = p->data->obj[0];
    p->data->obj[0] = std::numeric_limits<double>::infinity();
    ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_DATACHECK, datacheck), 0);
    s.errors.clear();
    int st = 0;
    std::string t = written(s, lp, "LP", &st);
    EXPECT_EQ(st, 1650);
    EXPECT_EQ(s.errors.size(), 1u) << Session::all(s.errors);
    EXPECT_TRUE(has(t, "Maximize\n")) << t;
    EXPECT_FALSE(has(t, "End")) << t;
    // The annotated names: a bound that is not finite.
    p->data->obj[0] = keep;
    double lb = p->data->lb[0];
    p->data->lb[0] = std::nan("");
    s.errors.clear();
    t = written(s, lp, "ALP", &st);
    EXPECT_EQ(st, 1650);
    EXPECT_EQ(s.errors.size(), 1u);
    EXPECT_FALSE(has(t, "End")) << t;
    // (With the data check the names are refused before anything is written;
    // without it the bound itself is.)
    if (datacheck) {
      EXPECT_EQ(t, "");
    }
    p->data->lb[0] = lb;
    VRNfreeprob(s.env, &lp);
  }
}

// Out of memory at any point: the write fails with 1001 (printed or not), the
// text written so far never ends with "End", and the problem is unchanged.
TEST(LpWrite, OutOfMemoryAtEveryStep) {
  Session s;
  VRNLPptr lp = small_mip(s);
  const int zero[] = {0};
  const char *odd[] = {"x y"};
  ASSERT_EQ(VRNchgcolname(s.env, lp, 1, zero, odd), 0);
  Environment *env = s.internal();
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  const std::string before = mps_image(s, lp);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    const std::string full = written(s, lp, mode == 0 ? "LP" : mode == 1 ? "RLP" : "ALP");
    bool succeeded = false;
    for (int budget = 0; budget < 400 && !succeeded; ++budget) {
      vrniodevice *dev = nullptr;
      ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
      vtest::FailingAllocator fa(budget);
      Allocator *own = env->allocator;
      env->allocator = &fa.base;
      int st = lpf_write_stream(env, p, "w.lp", dev, mode, 0);
      env->allocator = own;
      std::string t(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
      iodev_close(&dev);
      if (st == 0) {
        succeeded = true;
        EXPECT_EQ(t, full) << "budget " << budget;
        EXPECT_GT(budget, 10);   // the write allocates: the failures above were real
      } else {
        EXPECT_TRUE(st == 1001 || st == -1001) << "budget " << budget << ": " << st;
        EXPECT_FALSE(has(t, "End\n")) << "budget " << budget;
      }
      EXPECT_EQ(mps_image(s, lp), before) << "budget " << budget;
    }
    EXPECT_TRUE(succeeded);
  }
  VRNfreeprob(s.env, &lp);
}

TEST(LpWrite, WritesRepeatAndChangeNothing) {
  Session s;
  VRNLPptr lp = small_mip(s);
  const int zero[] = {0};
  const char *odd[] = {"x y"};
  ASSERT_EQ(VRNchgcolname(s.env, lp, 1, zero, odd), 0);
  std::string before = mps_image(s, lp);
  for (const char *type : {"LP", "RLP", "ALP"}) {
    SCOPED_TRACE(type);
    std::string a = written(s, lp, type), b = written(s, lp, type), c = written(s, lp, type);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    EXPECT_EQ(mps_image(s, lp), before);
  }
  // By name, through the dispatch and the API.
  vtest::TempDir dir;
  std::string f1 = dir.file("a.lp"), f2 = dir.file("b.rlp"), f3 = dir.file("c.alp");
  ASSERT_EQ(VRNlpwrite(s.env, lp, f1.c_str()), 0);
  ASSERT_EQ(VRNwriteprob(s.env, lp, f2.c_str(), nullptr), 0);
  ASSERT_EQ(VRNwriteprob(s.env, lp, f3.c_str(), nullptr), 0);
  EXPECT_EQ(vtest::slurp(f1), written(s, lp, "LP"));
  EXPECT_EQ(vtest::slurp(f2), written(s, lp, "RLP"));
  EXPECT_EQ(vtest::slurp(f3), written(s, lp, "ALP"));
  ASSERT_EQ(VRNlprewrite(s.env, lp, f2.c_str()), 0);
  EXPECT_EQ(vtest::slurp(f2), written(s, lp, "RLP"));
  EXPECT_EQ(mps_image(s, lp), before);
  VRNfreeprob(s.env, &lp);
}

// Written files read back as the model that was written.  The LP readers are
// built apart from the writer: while the default reader answers 1811 the test
// is skipped.
// Read back by each reader (the default one and the one on the generated
// parser).
class LpWriteReadBack : public testing::TestWithParam<int> {};

TEST_P(LpWriteReadBack, AsTheSameModel) {
  Session s;
  ASSERT_EQ(VRNsetintparam(s.env, 1152, GetParam()), 0);
  VRNLPptr lp = small_mip(s);
  vtest::TempDir dir;
  std::string path = dir.file("m.lp");
  ASSERT_EQ(VRNlpwrite(s.env, lp, path.c_str()), 0);
  int st = -1;
  VRNLPptr back = VRNcreateprob(s.env, &st, "m");
  st = VRNreadcopyprob(s.env, back, path.c_str(), nullptr);
  ASSERT_EQ(st, 0) << Session::all(s.errors);
  EXPECT_EQ(VRNgetnumcols(s.env, back), VRNgetnumcols(s.env, lp) + 1);   // the range column
  EXPECT_EQ(VRNgetnumrows(s.env, back), VRNgetnumrows(s.env, lp));
  // By name: objective, bounds and types of every column, the rows with their
  // coefficients (the ranged row as an equation with its range column).
  const char *cols[] = {"x", "y", "b", "z", "s"};
  const char types[] = "CIBCS";
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(cols[j]);
    vtest::expect_same_column(s.env, lp, back, cols[j], {"r1", "r2", "rr"});
    int k = -1;
    ASSERT_EQ(VRNgetcolindex(s.env, back, cols[j], &k), 0);
    char t = 0;
    ASSERT_EQ(VRNgetctype(s.env, back, &t, k, k), 0);
    EXPECT_EQ(t, types[j]);
  }
  double off = 0;
  ASSERT_EQ(VRNgetobjoffset(s.env, back, &off), 0);
  EXPECT_EQ(off, -5.0);
  EXPECT_EQ(VRNgetobjsen(s.env, back), -1);
  int rg = -1;
  ASSERT_EQ(VRNgetcolindex(s.env, back, "Rgrr", &rg), 0);
  // Written again, the model read back gives the text it was read from.
  std::string again = dir.file("again.lp");
  ASSERT_EQ(VRNlpwrite(s.env, back, again.c_str()), 0);
  VRNLPptr third = VRNcreateprob(s.env, &st, "m");
  ASSERT_EQ(VRNreadcopyprob(s.env, third, again.c_str(), nullptr), 0);
  // The reader names each problem after its file: the texts differ in that
  // line only.
  auto body = [](std::string t) {
    const size_t at = t.find("\\Problem name: ");
    if (at != std::string::npos) t.erase(at, t.find('\n', at) - at);
    return t;
  };
  EXPECT_EQ(body(written(s, third)), body(written(s, back)));
  VRNfreeprob(s.env, &third);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

// Values at the edges of the number range read back as themselves, by each
// reader: the largest doubles (which 15 digits would round beyond the double
// range), values just below the infinite bound 1e20 (which 15 digits would
// round onto it), and their negatives, as objective and matrix coefficients,
// right-hand sides and bounds.
TEST_P(LpWriteReadBack, ExtremeValuesReadBackExactly) {
  Session s;
  ASSERT_EQ(VRNsetintparam(s.env, 1152, GetParam()), 0);
  const double big = std::numeric_limits<double>::max();
  const double below = std::nextafter(1e20, 0.0);
  // x, y, z; rows r1: big x - below y <= big, r2: -big x + below z >= -below.
  Model m{{big, -below, -big},
          {big, -below},
          {-below, 0, -1},
          {below, 1e20, 1},
          {},
          {'L', 'G'},
          {0, 2, 3},
          {2, 1, 1},
          {0, 1, 0, 1},
          {big, -big, -below, below},
          {"x", "y", "z"},
          {"r1", "r2"}};
  VRNLPptr lp = m.load(s);
  const std::string text = written(s, lp);
  EXPECT_FALSE(has(text, "1.79769313486232e+308")) << text;
  vtest::TempDir dir;
  const std::string path = dir.file("edge.lp");
  ASSERT_EQ(VRNlpwrite(s.env, lp, path.c_str()), 0);
  int st = -1;
  VRNLPptr back = VRNcreateprob(s.env, &st, "edge");
  ASSERT_EQ(VRNreadcopyprob(s.env, back, path.c_str(), nullptr), 0) << Session::all(s.errors) << text;
  ASSERT_EQ(VRNgetnumcols(s.env, back), 3);
  ASSERT_EQ(VRNgetnumrows(s.env, back), 2);
  for (const char *col : {"x", "y", "z"}) vtest::expect_same_column(s.env, lp, back, col, {"r1", "r2"});
  for (const char *row : {"r1", "r2"}) {
    int i = -1, i2 = -1;
    ASSERT_EQ(VRNgetrowindex(s.env, lp, row, &i), 0);
    ASSERT_EQ(VRNgetrowindex(s.env, back, row, &i2), 0);
    double ra = 0, rb = 0;
    char sa = 0, sb = 0;
    ASSERT_EQ(VRNgetrhs(s.env, lp, &ra, i, i), 0);
    ASSERT_EQ(VRNgetrhs(s.env, back, &rb, i2, i2), 0);
    ASSERT_EQ(VRNgetsense(s.env, lp, &sa, i, i), 0);
    ASSERT_EQ(VRNgetsense(s.env, back, &sb, i2, i2), 0);
    EXPECT_EQ(ra, rb) << row;
    EXPECT_EQ(sa, sb) << row;
  }
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

// Quadratic objective entries whose doubled value overflows (an off-diagonal
// entry above DBL_MAX / 2, written into "[ ... ] / 2") read back as themselves
// from the LP file, by each reader, and from the MPS and SAV files; the text
// holds no "?".
TEST_P(LpWriteReadBack, LargeQuadraticEntriesReadBackExactly) {
  Session s;
  ASSERT_EQ(VRNsetintparam(s.env, 1152, GetParam()), 0);
  const double big = std::numeric_limits<double>::max();
  Model m{{1, 0, 0}, {1}, {0, 0, 0}, {1e20, 1e20, 1e20}, {}, {'G'}, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1},
          {"x1", "x2", "x3"}, {"r"}};
  VRNLPptr lp = m.load(s);
  // (x1, x2) above DBL_MAX / 2, (x2, x3) negative and at the limit, (x1, x3)
  // ordinary, the diagonal of x3 the largest double.
  struct Entry {
    int i, j;
    double v;
  };
  const Entry entries[] = {{0, 1, 1.5e308}, {1, 2, -big}, {0, 2, 3.0}, {2, 2, big}};
  for (const Entry &e : entries) ASSERT_EQ(VRNchgqpcoef(s.env, lp, e.i, e.j, e.v), 0) << Session::all(s.errors);
  const std::string text = written(s, lp);
  EXPECT_FALSE(has(text, "?")) << text;
  vtest::TempDir dir;
  for (const char *file : {"q.lp", "q.mps", "q.sav"}) {
    if (GetParam() == 1 && std::strcmp(file, "q.lp") != 0) continue;   // the LP reader is the parameter
    SCOPED_TRACE(file);
    const std::string path = dir.file(file);
    ASSERT_EQ(VRNwriteprob(s.env, lp, path.c_str(), nullptr), 0) << Session::all(s.errors);
    int st = -1;
    VRNLPptr back = VRNcreateprob(s.env, &st, "q");
    ASSERT_EQ(VRNreadcopyprob(s.env, back, path.c_str(), nullptr), 0) << Session::all(s.errors) << text;
    ASSERT_EQ(VRNgetnumcols(s.env, back), 3) << text;
    EXPECT_EQ(VRNgetnumqpnz(s.env, back), VRNgetnumqpnz(s.env, lp));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double a = 0, b = 0;
        ASSERT_EQ(VRNgetqpcoef(s.env, lp, i, j, &a), 0);
        ASSERT_EQ(VRNgetqpcoef(s.env, back, i, j, &b), 0);
        EXPECT_EQ(a, b) << i << "," << j;
      }
    VRNfreeprob(s.env, &back);
  }
  VRNfreeprob(s.env, &lp);
}

// A semi-integer column is written under "Generals" and "Semi-Continuous";
// each reader gives it back semi-integer, so the model read back keeps its
// optimum.  min -x - y, x + 2y <= 10.5, x semi-integer in {0} or [2, 5.5], y
// semi-continuous in {0} or [1, 2.5]: over x in {0, 2, 3, 4, 5} the best is
// x = 5, y = 2.5 with -7.5; x read as semi-continuous would reach x = 5.5 and
// -8.
TEST_P(LpWriteReadBack, SemiIntegerColumnsStaySemiInteger) {
  Session s;
  ASSERT_EQ(VRNsetintparam(s.env, 1152, GetParam()), 0);
  Model m{{-1, -1}, {10.5}, {2, 1}, {5.5, 2.5}, {}, {'L'}, {0, 1}, {1, 1}, {0, 0}, {1, 2}, {"x", "y"}, {"r"}};
  VRNLPptr lp = m.load(s);
  const int cols[] = {0, 1};
  ASSERT_EQ(VRNchgctype(s.env, lp, 2, cols, "NS"), 0);
  const std::string text = written(s, lp);
  vtest::TempDir dir;
  const std::string path = dir.file("semi.lp");
  ASSERT_EQ(VRNlpwrite(s.env, lp, path.c_str()), 0);
  int st = -1;
  VRNLPptr back = VRNcreateprob(s.env, &st, "semi");
  ASSERT_EQ(VRNreadcopyprob(s.env, back, path.c_str(), nullptr), 0) << Session::all(s.errors) << text;
  ASSERT_EQ(VRNgetnumcols(s.env, back), 2);
  for (int j = 0; j < 2; ++j) {
    const char *name = j ? "y" : "x";
    int k = -1;
    ASSERT_EQ(VRNgetcolindex(s.env, back, name, &k), 0);
    char t = 0;
    ASSERT_EQ(VRNgetctype(s.env, back, &t, k, k), 0);
    EXPECT_EQ(t, j ? 'S' : 'N') << name << "\n" << text;
    vtest::expect_same_column(s.env, lp, back, name, {"r"});
  }
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0), 0);
  ASSERT_EQ(VRNmipopt(s.env, back), 0);
  double obj = 0;
  ASSERT_EQ(VRNgetobjval(s.env, back, &obj), 0);
  EXPECT_NEAR(obj, -7.5, 1e-9);
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(EachReader, LpWriteReadBack, testing::Values(0, 1));

}  // namespace
