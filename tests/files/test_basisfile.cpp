// Basis files written by mbasewrite and read by readcopybase: statuses and
// start values (X, BR, SR and SC lines) come back exactly, nonbasic columns are
// repaired to a finite bound, the restart load reads the header of a problem
// without a name, and a table of malformed files gives each its status and
// message and leaves the start as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/api.h"
#include "file_session.h"
#include "files/files.h"
#include "io/iodev.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  std::string errs() const { return all(errors); }
  std::string warns() const { return all(warnings); }
};

// max 2x + 3y + 0z  s.t.  c1: x + y <= 4,  c2: x + 3y >= 2,  c3: y + z = 1,
// 0 <= x <= 3, 0 <= y, -inf < z <= 5.
void load_three(Session &s, VRNLPptr lp, bool names) {
  const char *cn[] = {"x", "y", "z"};
  const char *rn[] = {"c1", "c2", "c3"};
  const double obj[] = {2, 3, 0}, rhs[] = {4, 2, 1}, lb[] = {0, 0, -1e20}, ub[] = {3, 1e20, 5};
  const int beg[] = {0, 2, 5}, cnt[] = {2, 3, 1}, ind[] = {0, 1, 0, 1, 2, 2};
  const double val[] = {1, 1, 1, 3, 1, 1};
  ASSERT_EQ(VRNcopylpwnames(s.env, lp, 3, 3, -1, obj, rhs, "LGE", beg, cnt, ind, val, lb, ub, nullptr,
                            names ? cn : nullptr, names ? rn : nullptr),
            0);
}

std::string basis_text(Session &s, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  EXPECT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  EXPECT_EQ(VRNEmbasewritedev(s.env, lp, "w.bas", dev), 0) << s.errs();
  std::string text(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  return text;
}

}  // namespace

// A start with values, written without a solution, gives SC, BR and SR lines;
// read into a fresh problem it gives the same statuses and values (a 'G'
// row's value included), the nonbasic columns at their bounds.
TEST(BasisFile, StartValuesRoundTripThroughTheValueLines) {
  Session s;
  load_three(s, s.lp, true);
  // x and z basic in place of the nonbasic rows c1 and c3, c2 basic, y at lower.
  const int cstat[] = {VRN_BASIC, VRN_AT_LOWER, VRN_BASIC};
  const int rstat[] = {VRN_AT_LOWER, VRN_BASIC, VRN_AT_LOWER};
  const double cprim[] = {3, 0, 1}, rprim[] = {1, 1, 0};
  ASSERT_EQ(VRNcopystart(s.env, s.lp, cstat, rstat, cprim, rprim, nullptr, nullptr), 0);
  const std::string text = basis_text(s, s.lp);
  EXPECT_TRUE(has(text, " XL x")) << text;
  EXPECT_TRUE(has(text, " BR c2")) << text;
  EXPECT_TRUE(has(text, " SR c1")) << text;
  EXPECT_TRUE(has(text, " SC y")) << text;
  EXPECT_TRUE(has(text, "ENDATA\n")) << text;

  VRNLPptr fresh = VRNcreateprob(s.env, nullptr, "f");
  load_three(s, fresh, true);
  ASSERT_EQ(VRNEreadcopybase(s.env, fresh, "b", text.data(), static_cast<VRNLONG>(text.size())), 0) << s.errs();
  // Every nonbasic variable comes back superbasic with its value (SC, SR).
  int cs[3], rs[3];
  ASSERT_EQ(VRNgetbase(s.env, fresh, cs, rs), 0);
  EXPECT_EQ(cs[0], VRN_BASIC);
  EXPECT_EQ(cs[1], VRN_FREE_SUPER);
  EXPECT_EQ(cs[2], VRN_BASIC);
  EXPECT_EQ(rs[0], VRN_FREE_SUPER);
  EXPECT_EQ(rs[1], VRN_BASIC);
  ASSERT_TRUE(fresh->start && fresh->start->x && fresh->start->rowact);
  ASSERT_TRUE(s.lp->start && s.lp->start->x && s.lp->start->rowact);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(fresh->start->x[j], s.lp->start->x[j]) << "column " << j;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fresh->start->rowact[i], s.lp->start->rowact[i]) << "row " << i;
  VRNfreeprob(s.env, &fresh);
}

// With values in the file, a column at its lower bound whose lower bound is
// infinite moves to its upper bound (value 5); a free one becomes superbasic
// at 0; a column at an infinite upper bound moves to its lower bound.
TEST(BasisFile, ReadcopybaseRepairsNonbasicColumnsToAFiniteBound) {
  Session s;
  const double obj[] = {0, 0, 0, 0}, rhs[] = {1}, lb[] = {-1e20, -1e20, 2, -1e20}, ub[] = {5, 1e20, 1e20, 5};
  const int beg[] = {0, 1, 1, 1}, cnt[] = {1, 0, 0, 0}, ind[] = {0};
  const double val[] = {1};
  const char *cn[] = {"a", "b", "c", "d"};
  const char *rn[] = {"r"};
  ASSERT_EQ(VRNcopylpwnames(s.env, s.lp, 4, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr, cn, rn), 0);
  const std::string text = "NAME          t\n xl a  r  1\n LL b\n UL c\n LL d\n sr r  1\nendata\n";
  ASSERT_EQ(VRNEreadcopybase(s.env, s.lp, "b", text.data(), static_cast<VRNLONG>(text.size())), 0) << s.errs();
  int cs[4], rs[1];
  ASSERT_EQ(VRNgetbase(s.env, s.lp, cs, rs), 0);
  EXPECT_EQ(cs[0], VRN_BASIC);
  EXPECT_EQ(cs[1], VRN_FREE_SUPER);
  EXPECT_EQ(cs[2], VRN_AT_LOWER);
  EXPECT_EQ(cs[3], VRN_AT_UPPER);
  ASSERT_TRUE(s.lp->start && s.lp->start->x);
  EXPECT_EQ(s.lp->start->x[0], 1.0);
  EXPECT_EQ(s.lp->start->x[1], 0.0);
  EXPECT_EQ(s.lp->start->x[2], 2.0);
  EXPECT_EQ(s.lp->start->x[3], 5.0);
}

// The restart load reads the counts after "Rows" and "Cols", so a problem
// without a name (a header with nothing between NAME and Iterations) loads.
TEST(BasisFile, RestartLoadReadsTheHeaderOfAnUnnamedProblem) {
  Session s;
  VRNLPptr lp = VRNcreateprob(s.env, nullptr, "");
  load_three(s, lp, false);
  ASSERT_EQ(VRNchgprobname(s.env, lp, ""), 0);
  VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNdualopt(s.env, lp), 0);
  char file[1024];
  spx_restart_file_name(lp, file, sizeof file);
  ASSERT_EQ(VRNmbasewrite(s.env, lp, file), 0);
  const std::string text = vtest::slurp(file);
  EXPECT_TRUE(has(text, "NAME            Iterations ")) << text;
  int cs[3], rs[3];
  ASSERT_EQ(VRNgetbase(s.env, lp, cs, rs), 0);
  VRNLPptr fresh = VRNcreateprob(s.env, nullptr, "");
  load_three(s, fresh, false);
  ASSERT_EQ(VRNchgprobname(s.env, fresh, ""), 0);
  s.results.clear();
  EXPECT_EQ(io_load_restart_basis(api_resolve(s.env), fresh, VRN_ALG_PRIMAL), 0) << s.errs();
  EXPECT_TRUE(has(s.all(s.results), "Load of restart from file succeeded.")) << s.all(s.results);
  int fc[3], fr[3];
  ASSERT_EQ(VRNgetbase(s.env, fresh, fc, fr), 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(fc[j], cs[j]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fr[i], rs[i]);
  std::remove(file);
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}

// Malformed basis files: status, message with its line, no start loaded.
TEST(BasisFile, MalformedFilesGiveTheirStatusesAndLoadNothing) {
  struct Case {
    const char *what;
    std::string text;
    int status;
    std::string error, warning;
  };
  std::string many = "NAME          t\n";
  for (int k = 0; k < 25; ++k) many += " BS nosuch" + std::to_string(k) + "\n";
  many += "ENDATA\n";
  const std::vector<Case> cases = {
      {"no NAME", "ROWS\n XL x c1\nENDATA\n", 1441, "Line 1: No NAME section", ""},
      {"marker", "NAME          t\n QQ x c1\nENDATA\n", 1551, "Line 2: Unrecognized basis marker 'QQ'", ""},
      {"no name field", "NAME          t\n XL\nENDATA\n", 1553, "Line 2: Wrong number of entries", ""},
      {"number", "NAME          t\n XL x c1 1..2\nENDATA\n", 1434, "Line 2: Couldn't convert", ""},
      {"short basis", "NAME          t\n SC y 1\nENDATA\n", 1550, "", ""},
      {"no ENDATA", "NAME          t\n XL x c1\n", 0, "", "Warning: 'ENDATA' missing."},
      {"unknown names", many, 0, "", "5 warnings not printed."},
  };
  for (const Case &c : cases) {
    Session s;
    load_three(s, s.lp, true);
    s.errors.clear();
    s.warnings.clear();
    EXPECT_EQ(VRNEreadcopybase(s.env, s.lp, "b", c.text.data(), static_cast<VRNLONG>(c.text.size())), c.status)
        << c.what << ": " << s.errs();
    if (!c.error.empty()) {
      EXPECT_TRUE(has(s.errs(), c.error)) << c.what << ": " << s.errs();
    }
    if (!c.warning.empty()) {
      EXPECT_TRUE(has(s.warns(), c.warning)) << c.what << ": " << s.warns();
    }
    if (c.status) {
      EXPECT_EQ(lp_has_basis(s.lp), 0) << c.what << ": a failed read loaded a basis";
    }
  }
}
