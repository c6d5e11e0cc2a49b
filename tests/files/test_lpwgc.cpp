// Indicator and piecewise-linear constraints in model files: the Pwl section
// of the LP writer, and models holding both kinds written to LP, MPS and SAV
// files and read back with every record, type and name as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_session.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Files : vtest::FileSession {
  vtest::TempDir dir;
  std::string path(const std::string &name) const { return dir.file(name); }
};

// Columns a, b, c, y, z1, z2 and one row.
void load(Files &f, bool names = true) {
  const double obj[6] = {1, 1, 1, 1, 0, 0}, lb[6] = {-5, 0, 0, -1e20, 0, 0}, ub[6] = {5, 5, 5, 1e20, 1, 1};
  const double rhs[1] = {8}, val[3] = {1, 1, 1};
  const char sense[1] = {'L'};
  const int beg[6] = {0, 1, 2, 3, 3, 3}, cnt[6] = {1, 1, 1, 0, 0, 0}, ind[3] = {0, 0, 0};
  const char *cn[6] = {"a", "b", "c", "y", "z1", "z2"};
  const char *rn[1] = {"r"};
  ASSERT_EQ(VRNcopylpwnames(f.env, f.lp, 6, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                            const_cast<char **>(cn), const_cast<char **>(rn)),
            0);
  ASSERT_EQ(VRNcopyctype(f.env, f.lp, "CCCCBB"), 0);
  const int t1[2] = {0, 1};
  const double v1[2] = {1, 2};
  ASSERT_EQ(VRNEaddindconstr(f.env, f.lp, 4, 0, 2, 4.0, 'L', t1, v1, 1, names ? "ind1" : nullptr), 0);
  const int t2[1] = {2};
  const double v2[1] = {-1.5};
  ASSERT_EQ(VRNEaddindconstr(f.env, f.lp, 5, 1, 1, -2.0, 'G', t2, v2, 3, names ? "ind2" : nullptr), 0);
  ASSERT_EQ(VRNEaddindconstr(f.env, f.lp, 4, 0, 1, 1.0, 'E', t2, v2, 2, names ? "ind3" : nullptr), 0);
  const double bx[4] = {0, 1, 1, 2}, by[4] = {0, 1, 3, 2.5};
  ASSERT_EQ(VRNaddpwl(f.env, f.lp, 3, 2, 0.5, -1, 4, bx, by, names ? "f" : nullptr), 0);
  ASSERT_EQ(VRNEaddabs(f.env, f.lp, 1, 0, names ? "absab" : nullptr), 0);
}

std::string col_name(Files &f, VRNLPptr p, int j) {
  if (j < 0) return "-";
  char buf[64];
  char *name = nullptr;
  int surplus = 0;
  EXPECT_EQ(VRNgetcolname(f.env, p, &name, buf, sizeof buf, &surplus, j, j), 0);
  return name ? name : "?";
}

// Every record of both kinds as text, columns by name.
std::string describe(Files &f, VRNLPptr p) {
  std::string s;
  const int ni = VRNgetnumindconstrs(f.env, p);
  for (int i = 0; i < ni; ++i) {
    int indvar = 0, compl_ = 0, nz = 0, surplus = 0, type = 0;
    double rhs = 0;
    char sense = 0;
    int ind[8];
    double val[8];
    EXPECT_EQ(VRNEgetindicator(f.env, p, &indvar, &compl_, &nz, &rhs, &sense, ind, val, 8, &surplus, &type, i), 0);
    char name[32] = "";
    int ns = 0;
    EXPECT_EQ(VRNgetindconstrname(f.env, p, name, sizeof name, &ns, i), 0);
    s += std::string(name) + ": " + col_name(f, p, indvar) + (compl_ ? "=0" : "=1") + " t" + std::to_string(type);
    for (int k = 0; k < nz; ++k) s += " " + std::to_string(val[k]) + "*" + col_name(f, p, ind[k]);
    s += std::string(" ") + sense + " " + std::to_string(rhs) + "\n";
  }
  const int np = VRNgetnumpwl(f.env, p);
  for (int i = 0; i < np; ++i) {
    int y = 0, x = 0, n = 0, surplus = 0;
    double before = 0, after = 0, bx[8], by[8];
    EXPECT_EQ(VRNgetpwl(f.env, p, i, &y, &x, &before, &after, &n, bx, by, 8, &surplus), 0);
    char name[32] = "";
    VRNLONG ns = 0;
    (void)ns;
    int nsurplus = 0;
    EXPECT_EQ(VRNgetpwlname(f.env, p, name, sizeof name, &nsurplus, i), 0);
    s += std::string(name) + ": " + col_name(f, p, y) + " = f(" + col_name(f, p, x) + ") " + std::to_string(before);
    for (int k = 0; k < n; ++k) s += " (" + std::to_string(bx[k]) + "," + std::to_string(by[k]) + ")";
    s += " " + std::to_string(after) + "\n";
  }
  return s;
}

class GcFiles : public ::testing::TestWithParam<const char *> {};

TEST_P(GcFiles, RoundTrip) {
  Files f;
  load(f);
  ASSERT_EQ(VRNchgprobname(f.env, f.lp, "m"), 0);
  const std::string before = describe(f, f.lp);
  ASSERT_NE(before.find("ind2: z2=0 t3"), std::string::npos) << before;
  const std::string file = f.path(std::string("m.") + GetParam());
  ASSERT_EQ(VRNwriteprob(f.env, f.lp, file.c_str(), nullptr), 0) << vtest::FileSession::all(f.errors);
  VRNLPptr back = f.read_as_m(file);
  EXPECT_EQ(describe(f, back), before) << vtest::slurp(file);
  EXPECT_EQ(VRNgetnumrows(f.env, back), 1);
  EXPECT_EQ(VRNgetnumcols(f.env, back), 6);
  // Written again from what was read, the file is the same.
  const std::string again = f.path(std::string("n.") + GetParam());
  ASSERT_EQ(VRNwriteprob(f.env, back, again.c_str(), nullptr), 0);
  if (std::string(GetParam()) != "sav") {
    EXPECT_EQ(vtest::slurp(again), vtest::slurp(file));
  }
  VRNfreeprob(f.env, &back);
}

INSTANTIATE_TEST_SUITE_P(Formats, GcFiles, ::testing::Values("lp", "mps", "sav"));

TEST(GcFiles, PwlSectionLines) {
  Files f;
  load(f, false);
  const std::string file = f.path("m.lp");
  ASSERT_EQ(VRNwriteprob(f.env, f.lp, file.c_str(), nullptr), 0);
  const std::string text = vtest::slurp(file);
  // y = |x|: label, "y = x", slope -1, the breakpoint, slope 1; labels of
  // unnamed constraints padded to width 4.
  EXPECT_NE(text.find("Pwl\n p1: y = c 0.5 (0, 0) (1, 1) (1, 3) (2, 2.5) -1\n p2: b = a -1 (0, 0) 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" i1: z1 = 1 -> a + 2 b <= 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" i2: z2 = 0 <-> - 1.5 c >= -2\n"), std::string::npos) << text;
  // A name of 40 characters: the label width stops at 32, so that label is
  // not padded and the short ones are padded to 32.
  const std::string longname(40, 'n');
  Files g;
  load(g);
  ASSERT_EQ(VRNEaddabs(g.env, g.lp, 2, 0, longname.c_str()), 0);
  const std::string other = g.path("n.lp");
  ASSERT_EQ(VRNwriteprob(g.env, g.lp, other.c_str(), nullptr), 0);
  const std::string t2 = vtest::slurp(other);
  EXPECT_NE(t2.find(" " + longname + ": c = a -1 (0, 0) 1\n"), std::string::npos) << t2;
  EXPECT_NE(t2.find(" absab:" + std::string(32 - 7 + 1, ' ') + "b = a -1 (0, 0) 1\n"), std::string::npos) << t2;
}

}  // namespace

namespace {

// A writer writes minimum and maximum expressions as their rows, binaries and
// indicators (a copy linearized for the file); the file solves to the same
// optimum as the model.
TEST(GcFiles, MinimumExpressionsAreWrittenLinearized) {
  for (const char *ext : {"lp", "mps"}) {
    SCOPED_TRACE(ext);
    Files f;
    // min -y, y = min(x0, x1, 5), x0 + x1 <= 8.
    const double obj[3] = {0, 0, -1}, lb[3] = {0, 0, -1e20}, ub[3] = {10, 10, 1e20}, rhs[1] = {8}, val[2] = {1, 1};
    const char sense[1] = {'L'};
    const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 0}, ind[2] = {0, 0};
    ASSERT_EQ(VRNcopylp(f.env, f.lp, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    const int ebeg[2] = {0, 1}, eind[2] = {0, 1};
    const double evals[2] = {1, 1};
    ASSERT_EQ(VRNEaddminexpr(f.env, f.lp, 2, 2, 2, ebeg, 5, eind, evals, "m"), 0);
    const std::string file = f.path(std::string("m.") + ext);
    ASSERT_EQ(VRNwriteprob(f.env, f.lp, file.c_str(), nullptr), 0) << vtest::FileSession::all(f.errors);
    // The problem keeps its expression.
    EXPECT_EQ(VRNEgetnumgconstrs(f.env, f.lp, 7), 1);
    EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 3);
    VRNLPptr back = f.read_as_m(file);
    EXPECT_GT(VRNgetnumcols(f.env, back), 3);
    EXPECT_GT(VRNgetnumindconstrs(f.env, back), 0);
    double z1 = 0, z2 = 0;
    ASSERT_EQ(VRNmipopt(f.env, f.lp), 0);
    ASSERT_EQ(VRNgetobjval(f.env, f.lp, &z1), 0);
    ASSERT_EQ(VRNmipopt(f.env, back), 0);
    ASSERT_EQ(VRNgetobjval(f.env, back, &z2), 0);
    EXPECT_NEAR(z1, -4, 1e-6);
    EXPECT_NEAR(z2, -4, 1e-6);
    VRNfreeprob(f.env, &back);
  }
}

}  // namespace
