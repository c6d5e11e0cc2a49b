// MIP-start files through the MIP-start store: writemipstarts then
// readcopymipstarts into a fresh copy gives the same starts (entries and
// values exact, effort levels, names); write levels 3 and 4 leave out zeros
// that the reader appends again; a file that fails to read leaves the starts
// as they were; readcopysol on a mixed-integer problem reads a file as starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/api.h"
#include "../files/file_session.h"
#include "mip_check.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

using miptest::Start;
using miptest::starts_of;

}  // namespace

// ---------------------------------------------------------------------------

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  std::string errs() const { return all(errors); }
  std::string warns() const { return all(warnings); }
};

VRNLPptr read_mip(Session &s, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(s.env, &st, "m");
  EXPECT_EQ(VRNreadcopyprob(s.env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr), 0);
  return lp;
}

// Two starts on p0033: a complete one (named, effort 2) and a partial one
// (unnamed, no effort level) holding a zero.
void add_two(Session &s, VRNLPptr lp) {
  Environment *env = api_resolve(s.env);
  const int n = VRNgetnumcols(s.env, lp);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    ind.push_back(j);
    val.push_back((j % 3) == 0 ? 1.0 : 0.0);
  }
  const int64_t b0 = 0;
  const int effort = 2;
  const char *name = "alpha";
  ASSERT_EQ(mip_add_mip_starts(env, lp, 1, n, &b0, ind.data(), val.data(), &effort, &name), 0);
  const int pi[] = {7, 3, 5};
  const double pv[] = {1.0, 1.0, 0.0};
  ASSERT_EQ(mip_add_mip_starts(env, lp, 1, 3, &b0, pi, pv, nullptr, nullptr), 0);
}

}  // namespace

TEST(MipStartFile, StartsRoundTripThroughTheStore) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  add_two(s, lp);
  const std::string path = ::testing::TempDir() + "p0033.mst";
  ASSERT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 0, 1), 0) << s.errs();
  const std::string text = vtest::slurp(path);
  EXPECT_TRUE(has(text, "solutionName=\"alpha\"")) << text;
  EXPECT_TRUE(has(text, "solutionName=\"m2\"")) << text;
  EXPECT_TRUE(has(text, "MIPStartEffortLevel=\"0\"")) << "a stored -1 is written as 0";
  VRNLPptr fresh = read_mip(s, "p0033");
  ASSERT_EQ(VRNreadcopymipstarts(s.env, fresh, path.c_str()), 0) << s.errs();
  {
    const std::vector<Start> a = starts_of(s.env, lp), b = starts_of(s.env, fresh);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(b[k].ind, a[k].ind) << k;
      EXPECT_EQ(b[k].val, a[k].val) << k;
    }
    EXPECT_EQ(b[0].effort, 2);
    EXPECT_EQ(b[0].name, "alpha");
    EXPECT_EQ(b[1].effort, 0);
    EXPECT_EQ(b[1].name, "m2");
  }

  // Level 3 leaves out zeros; the reader appends every column left out as 0.
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 3), 0);
  ASSERT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 1, 1), 0);
  EXPECT_FALSE(has(vtest::slurp(path), "index=\"5\"")) << vtest::slurp(path);
  ASSERT_EQ(VRNreadcopymipstarts(s.env, fresh, path.c_str()), 0) << s.errs();
  {
    const std::vector<Start> b = starts_of(s.env, fresh);
    ASSERT_EQ(b.size(), 1u) << "the file's starts replace the problem's";
    const Start &p = b[0];
    ASSERT_EQ(p.ind.size(), static_cast<size_t>(VRNgetnumcols(s.env, lp)));
    // Every column, in order: 3 and 7 at 1, the rest (5 included) at 0.
    for (size_t q = 0; q < p.ind.size(); ++q) {
      EXPECT_EQ(p.ind[q], static_cast<int>(q));
      EXPECT_EQ(p.val[q], q == 3 || q == 7 ? 1.0 : 0.0) << q;
    }
  }

  // A range outside the starts, an empty range, and a file that fails.
  s.errors.clear();
  EXPECT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 0, 5), 1200);
  EXPECT_TRUE(has(s.errs(), "VRNwritemipstarts")) << s.errs();
  ASSERT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 1, 0), 0);
  EXPECT_TRUE(has(vtest::slurp(path), "<VIRNOSolutions version=\"1.2\">\n</VIRNOSolutions>\n")) << vtest::slurp(path);
  const std::string bad = "<VIRNOSolutions><VIRNOSolution><variables/></VIRNOSolution></VIRNOSolutions>";
  EXPECT_EQ(VRNEreadcopymipstarts(s.env, fresh, "b", bad.data(), static_cast<VRNLONG>(bad.size())), 1425);
  EXPECT_EQ(starts_of(s.env, fresh).size(), 1u) << "a failed read changed the starts";
  std::remove(path.c_str());
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}

// readcopysol on a mixed-integer problem reads the file as MIP starts; a file
// without values loads none and says so.
TEST(MipStartFile, ReadcopysolOnAMipReadsStarts) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  const std::string sol = "<VIRNOSolution><header/><variables><variable index=\"2\" value=\"1\"/>"
                          "</variables></VIRNOSolution>";
  ASSERT_EQ(VRNEreadcopysol(s.env, lp, "s", sol.data(), static_cast<VRNLONG>(sol.size())), 0) << s.errs();
  const std::vector<Start> st = starts_of(s.env, lp);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].ind, std::vector<int>{2});
  const std::string none = "<VIRNOSolutions><VIRNOSolution><header/></VIRNOSolution></VIRNOSolutions>";
  s.warnings.clear();
  ASSERT_EQ(VRNEreadcopysol(s.env, lp, "s", none.data(), static_cast<VRNLONG>(none.size())), 0);
  EXPECT_TRUE(has(s.warns(), "Warning: no MIP start values read, no MIP start loaded.")) << s.warns();
  VRNfreeprob(s.env, &lp);
}

// A solved MIP's incumbent written by solwrite carries the incumbent's name,
// index -1, the node and iteration counts and no statuses or reduced costs;
// read back by readcopysol into a fresh copy it becomes one MIP start holding
// every column's value exactly.
TEST(MipStartFile, IncumbentFileBecomesOneStart) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0);
  ASSERT_EQ(VRNmipopt(s.env, lp), 0) << s.errs();
  const int n = VRNgetnumcols(s.env, lp);
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(VRNgetx(s.env, lp, x.data(), 0, n - 1), 0);
  const std::string path = ::testing::TempDir() + "p0033.sol";
  ASSERT_EQ(VRNsolwrite(s.env, lp, path.c_str()), 0) << s.errs();
  const std::string text = vtest::slurp(path);
  EXPECT_TRUE(has(text, "solutionName=\"incumbent\"")) << text;
  EXPECT_TRUE(has(text, "solutionIndex=\"-1\"")) << text;
  EXPECT_TRUE(has(text, "MIPNodes=")) << text;
  EXPECT_TRUE(has(text, "MIPIterations=")) << text;
  EXPECT_TRUE(has(text, "solutionMethodString=\"mip\"")) << text;
  EXPECT_TRUE(has(text, "epInt=")) << text;
  EXPECT_FALSE(has(text, "status=\"")) << text;
  EXPECT_FALSE(has(text, "reducedCost=")) << text;
  VRNLPptr fresh = read_mip(s, "p0033");
  ASSERT_EQ(VRNreadcopysol(s.env, fresh, path.c_str()), 0) << s.errs();
  const std::vector<Start> st = starts_of(s.env, fresh);
  ASSERT_EQ(st.size(), 1u);
  ASSERT_EQ(st[0].ind.size(), static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(st[0].ind[static_cast<size_t>(j)], j);
    EXPECT_EQ(st[0].val[static_cast<size_t>(j)], x[static_cast<size_t>(j)]) << j;
  }
  // readcopysol on the MIP: the file's incumbent is the first incumbent of
  // the next optimization (a solution limit of 1 ends it there).
  VRNsetlongparam(s.env, VRN_PARAM_INTSOLLIM, 1);
  ASSERT_EQ(VRNmipopt(s.env, fresh), 0) << s.errs();
  EXPECT_EQ(VRNgetstat(s.env, fresh), 104);
  double z0 = 0, z1 = 0;
  ASSERT_EQ(VRNgetobjval(s.env, lp, &z0), 0);
  ASSERT_EQ(VRNgetobjval(s.env, fresh, &z1), 0);
  EXPECT_EQ(z1, z0);
  std::remove(path.c_str());
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}

// The pool's solutions through the solution writer: solwritesolnpoolall
// writes every pool solution (names and objectives from the pool), and the
// file read back into a fresh copy gives one MIP start per solution with the
// pool's values; solwritesolnpool writes one of them.
TEST(MipStartFile, PoolSolutionsWriteAndReadBackAsStarts) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0);
  ASSERT_EQ(VRNmipopt(s.env, lp), 0) << s.errs();
  const int count = VRNgetsolnpoolnumsolns(s.env, lp);
  ASSERT_GE(count, 1);
  const int n = VRNgetnumcols(s.env, lp);
  const std::string path = ::testing::TempDir() + "pool.sol";
  ASSERT_EQ(VRNsolwritesolnpoolall(s.env, lp, path.c_str()), 0) << s.errs();
  const std::string text = vtest::slurp(path);
  char name[32] = {};
  int surplus = 0;
  ASSERT_EQ(VRNgetsolnpoolsolnname(s.env, lp, name, sizeof name, &surplus, 0), 0);
  EXPECT_TRUE(has(text, std::string("solutionName=\"") + name + "\"")) << text;
  VRNLPptr fresh = read_mip(s, "p0033");
  ASSERT_EQ(VRNreadcopymipstarts(s.env, fresh, path.c_str()), 0) << s.errs();
  const std::vector<Start> got = starts_of(s.env, fresh);
  ASSERT_GE(static_cast<int>(got.size()), count);
  // Every pool solution is one of the starts read.
  for (int i = 0; i < count; ++i) {
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetsolnpoolx(s.env, lp, i, x.data(), 0, n - 1), 0);
    bool found = false;
    for (const Start &st : got) found = found || (st.ind.size() == x.size() && st.val == x);
    EXPECT_TRUE(found) << i;
  }
  ASSERT_EQ(VRNsolwritesolnpool(s.env, lp, count - 1, path.c_str()), 0) << s.errs();
  EXPECT_EQ(VRNsolwritesolnpool(s.env, lp, count, path.c_str()), 1200);
  std::remove(path.c_str());
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}

// On MIPLIB 3 models with continuous and general-integer columns: a complete
// start (the known optimal solution, effort 1, named) and a partial one (every
// seventh column, effort 4, unnamed) go through writemipstarts and
// readcopymipstarts into a fresh copy at every write level.  The starts read
// are what the level keeps of the stored ones, values exact: level 1 all
// entries, level 2 the non-continuous ones, level 3 the nonzero ones and level
// 4 the nonzero non-continuous ones, and at levels 3 and 4 every column the
// level leaves out (every column, or every non-continuous one) is appended
// with the value 0.
TEST(MipStartFile, StartsOfMiplibModelsRoundTripAtEveryWriteLevel) {
  for (const char *model : {"bell5", "fixnet6", "khb05250", "p0033"}) {
    SCOPED_TRACE(model);
    Session s;
    VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0);
    VRNLPptr lp = read_mip(s, model);
    const int n = VRNgetnumcols(s.env, lp);
    std::vector<char> type(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetctype(s.env, lp, type.data(), 0, n - 1), 0);
    const std::vector<double> x = miptest::known_solution(s.env, lp, model);
    ASSERT_EQ(static_cast<int>(x.size()), n);
    Start full, part;
    for (int j = 0; j < n; ++j) {
      full.ind.push_back(j);
      full.val.push_back(x[static_cast<size_t>(j)]);
      if (j % 7 == 3) {
        part.ind.push_back(j);
        part.val.push_back(x[static_cast<size_t>(j)]);
      }
    }
    full.effort = VRN_MIPSTART_CHECKFEAS;
    full.name = "known";
    part.effort = VRN_MIPSTART_REPAIR;
    part.name = "m2";
    {
      const int beg[] = {0, n};
      std::vector<int> ind = full.ind;
      std::vector<double> val = full.val;
      ind.insert(ind.end(), part.ind.begin(), part.ind.end());
      val.insert(val.end(), part.val.begin(), part.val.end());
      const int effort[] = {full.effort, part.effort};
      const char *names[] = {"known", nullptr};
      ASSERT_EQ(VRNaddmipstarts(s.env, lp, 2, static_cast<int>(ind.size()), beg, ind.data(), val.data(), effort, names),
                0);
    }
    bool continuous = false;
    for (char t : type) continuous = continuous || t == 'C';
    const std::string path = ::testing::TempDir() + std::string(model) + ".mst";
    for (int level : {1, 2, 3, 4}) {
      SCOPED_TRACE("level " + std::to_string(level));
      ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, level), 0);
      ASSERT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 0, 1), 0) << s.errs();
      VRNLPptr fresh = read_mip(s, model);
      ASSERT_EQ(VRNreadcopymipstarts(s.env, fresh, path.c_str()), 0) << s.errs();
      const std::vector<Start> got = starts_of(s.env, fresh);
      ASSERT_EQ(got.size(), 2u);
      int k = 0;
      for (const Start *given : {&full, &part}) {
        // What the level keeps of the start, then the zeros of the columns it
        // leaves out, in column order.
        std::vector<double> kept(static_cast<size_t>(n), 0.0);
        std::vector<bool> has_entry(static_cast<size_t>(n), false);
        for (size_t e = 0; e < given->ind.size(); ++e) {
          const int j = given->ind[e];
          const double v = given->val[e];
          const bool discrete = type[static_cast<size_t>(j)] != 'C';
          if ((level == 2 || level == 4) && !discrete) continue;
          if ((level == 3 || level == 4) && !(std::fabs(v) > 0x1p-52)) continue;
          kept[static_cast<size_t>(j)] = v;
          has_entry[static_cast<size_t>(j)] = true;
        }
        Start want;
        for (int j = 0; j < n; ++j) {
          const bool discrete = type[static_cast<size_t>(j)] != 'C';
          const bool padded = level == 3 || (level == 4 && discrete);
          if (has_entry[static_cast<size_t>(j)] || padded) {
            want.ind.push_back(j);
            want.val.push_back(kept[static_cast<size_t>(j)]);
          }
        }
        const Start &b = got[static_cast<size_t>(k++)];
        EXPECT_EQ(b.ind, want.ind) << given->name;
        EXPECT_EQ(b.val, want.val) << given->name;
        EXPECT_EQ(b.effort, given->effort) << given->name;
        EXPECT_EQ(b.name, given->name);
      }
      VRNfreeprob(s.env, &fresh);
    }
    // The starts the files were written from are unchanged.
    const std::vector<Start> after = starts_of(s.env, lp);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].val, full.val);
    EXPECT_EQ(after[1].ind, part.ind);
    EXPECT_TRUE(continuous || std::string(model) == "p0033") << "the table wants continuous columns";
    std::remove(path.c_str());
    VRNfreeprob(s.env, &lp);
  }
}

// The indicator section of solution files: at level 1 one constraint per
// indicator with its name, index and slack (the problem's own slacks for the
// incumbent, a given vector's for that vector); at level 3 none; the
// reader passes over it.  Model: min -x - 2w, r: x <= 8, w binary,
// cap&: w = 1 -> x <= 3 and an unnamed w = 0 -> x <= 6.
TEST(MipStartFile, SolutionFilesCarryTheIndicatorSlacks) {
  Session s;
  VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(s.env, &st, "ind");
  const double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {10, 1};
  const char types[] = {'C', 'B'};
  const char *cols[] = {"x", "w"};
  ASSERT_EQ(VRNnewcols(s.env, lp, 2, obj, lb, ub, types, cols), 0);
  const double rhs[] = {8};
  const char sense[] = {'L'};
  const int beg[] = {0}, ind[] = {0};
  const double val[] = {1};
  ASSERT_EQ(VRNaddrows(s.env, lp, 0, 1, 1, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  const int xi[] = {0};
  const double one[] = {1};
  ASSERT_EQ(VRNaddindconstr(s.env, lp, 1, 0, 1, 3.0, 'L', xi, one, "cap&"), 0);
  ASSERT_EQ(VRNaddindconstr(s.env, lp, 1, 1, 1, 6.0, 'L', xi, one, nullptr), 0);
  ASSERT_EQ(VRNmipopt(s.env, lp), 0) << s.errs();
  double slack[2] = {};
  ASSERT_EQ(VRNgetindconstrslack(s.env, lp, slack, 0, 1), 0);
  // The slack the file gives constraint i under the name the problem reports
  // for it (& escaped), read back from the writer's round-trip number form.
  auto slack_in = [&](const std::string &text, int i) {
    char name[64] = {};
    int surplus = 0;
    EXPECT_EQ(VRNgetindconstrname(s.env, lp, name, sizeof name, &surplus, i), 0);
    std::string escaped;
    for (const char *c = name; *c; ++c) escaped += *c == '&' ? std::string("&amp;") : std::string(1, *c);
    const std::string key = "<constraint name=\"" + escaped + "\" index=\"" + std::to_string(i) + "\" slack=\"";
    const size_t at = text.find(key, text.find("<indicatorConstraints>"));
    double v = -12345;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + key.size(), "%lf", &v) != 1) {
      ADD_FAILURE() << key << " not in\n" << text;
    }
    return v;
  };
  const std::string path = ::testing::TempDir() + "ind.sol";
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 1), 0);
  ASSERT_EQ(VRNsolwrite(s.env, lp, path.c_str()), 0) << s.errs();
  std::string text = vtest::slurp(path);
  const size_t at = text.find(" <indicatorConstraints>\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_LT(text.find("</linearConstraints>"), at) << "after the linear constraints";
  EXPECT_LT(at, text.find("<variables>")) << "before the variables";
  EXPECT_NE(text.find(" </indicatorConstraints>\n"), std::string::npos);
  EXPECT_EQ(slack_in(text, 0), slack[0]);
  EXPECT_EQ(slack_in(text, 1), slack[1]);
  // A given vector's slacks come from the vector: x = 2, w = 1 makes the
  // first indicator active with slack 3 - 2 and the second inactive.
  const double given[] = {2, 1};
  double want[2] = {};
  ASSERT_EQ(mip_indicator_slacks_from_x(api_resolve(s.env), lp, given, want), 0);
  EXPECT_EQ(want[0], 1.0);
  ASSERT_EQ(xml_write_given_solution(api_resolve(s.env), lp, path.c_str(), given), 0) << s.errs();
  text = vtest::slurp(path);
  EXPECT_EQ(slack_in(text, 0), want[0]);
  EXPECT_EQ(slack_in(text, 1), want[1]);
  // The file still reads back as one start.
  ASSERT_EQ(VRNreadcopysol(s.env, lp, path.c_str()), 0) << s.errs();
  EXPECT_EQ(VRNgetnummipstarts(s.env, lp), 1);
  // Level 3 writes no indicator section.
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 3), 0);
  ASSERT_EQ(VRNsolwrite(s.env, lp, path.c_str()), 0) << s.errs();
  EXPECT_EQ(vtest::slurp(path).find("indicatorConstraints"), std::string::npos);
  std::remove(path.c_str());
  VRNfreeprob(s.env, &lp);
}
