// MIP-start files through the MIP-start store: writemipstarts then
// readcopymipstarts into a fresh copy gives the same starts (entries and
// values exact, effort levels, names); write levels 3 and 4 leave out zeros
// that the reader appends again; a file that fails to read leaves the starts
// as they were; readcopysol on a mixed-integer problem reads a file as starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/api.h"
#include "../files/file_session.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

// A start of a problem read through the API: entries, effort level, name.
struct Start {
  std::vector<int> ind;
  std::vector<double> val;
  int effort = -9;
  std::string name;
};

std::vector<Start> starts_of(VRNENVptr env, VRNLPptr lp) {
  std::vector<Start> out;
  const int count = VRNgetnummipstarts(env, lp);
  const int n = VRNgetnumcols(env, lp);
  for (int i = 0; i < count; ++i) {
    Start s;
    int nz = 0, beg = 0, surplus = 0;
    s.ind.resize(static_cast<size_t>(n));
    s.val.resize(static_cast<size_t>(n));
    EXPECT_EQ(VRNgetmipstarts(env, lp, &nz, &beg, s.ind.data(), s.val.data(), &s.effort, n, &surplus, i, i), 0);
    s.ind.resize(static_cast<size_t>(nz));
    s.val.resize(static_cast<size_t>(nz));
    char *p = nullptr;
    char buf[64];
    int sur = 0;
    if (VRNgetmipstartname(env, lp, &p, buf, sizeof buf, &sur, i, i) == 0) s.name = p;
    out.push_back(s);
  }
  return out;
}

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
