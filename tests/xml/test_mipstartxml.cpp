// MIP-start files through the MIP-start store: writemipstarts then
// readcopymipstarts into a fresh copy gives the same starts (entries and
// values exact, effort levels, names); write levels 3 and 4 leave out zeros
// that the reader appends again; a file that fails to read leaves the starts
// as they were; readcopysol on a mixed-integer problem reads a file as starts.
//
// The MIP-start store is not built yet (its operations answer through weak
// stand-ins), so this program carries a small store of its own behind the
// four operations the files reach: delete this double when the store is built.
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

// ---------------------------------------------------------------------------
// The test double of the MIP-start store: one store per problem.
namespace {

struct Start {
  std::vector<int> ind;
  std::vector<double> val;
  int effort;
  std::string name;  // empty: no name
};
struct DoubleStore {
  const vrnlp *lp = nullptr;
  std::vector<Start> starts;
};
std::vector<DoubleStore> g_stores;
MipStartStore *const kMarker = reinterpret_cast<MipStartStore *>(&g_stores);

DoubleStore *store_of(const vrnlp *lp, bool create) {
  for (DoubleStore &s : g_stores)
    if (s.lp == lp) return &s;
  if (!create) return nullptr;
  g_stores.push_back(DoubleStore{lp, {}});
  return &g_stores.back();
}

}  // namespace

int mip_num_mip_starts(Environment *, vrnlp *lp) {
  const DoubleStore *s = store_of(lp, false);
  return s ? static_cast<int>(s->starts.size()) : 0;
}

int mip_delete_mip_starts(Environment *, vrnlp *lp, int begin, int end) {
  DoubleStore *s = store_of(lp, false);
  if (!s) return VRNERR_NO_MIPSTART;
  if (begin < 0 || end >= static_cast<int>(s->starts.size()) || begin > end) return VRNERR_INDEX_RANGE;
  s->starts.erase(s->starts.begin() + begin, s->starts.begin() + end + 1);
  return 0;
}

int mip_add_mip_starts(Environment *env, vrnlp *lp, int count, int64_t nzcnt, const int64_t *beg, const int *ind,
                       const double *val, const int *effort, const char *const *names) {
  if (!lp->mip) {
    const int st = mip_reset_problem_mip_data(env, lp);
    if (st) return st;
  }
  lp->mip->starts = kMarker;
  DoubleStore *s = store_of(lp, true);
  for (int k = 0; k < count; ++k) {
    const int64_t b = beg[k], e = k + 1 < count ? beg[k + 1] : nzcnt;
    Start st{std::vector<int>(ind + b, ind + e), std::vector<double>(val + b, val + e), effort ? effort[k] : -1,
             names && names[k] ? names[k] : ""};
    s->starts.push_back(st);
  }
  return 0;
}

int mip_get_mip_starts(Environment *, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int *effort,
                       int64_t space, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  DoubleStore *s = store_of(lp, false);
  if (!s) return VRNERR_NO_MIPSTART;
  int64_t n = 0;
  for (int k = begin; k <= end; ++k) {
    const Start &st = s->starts[static_cast<size_t>(k)];
    beg[k - begin] = n;
    if (effort) effort[k - begin] = st.effort;
    for (size_t q = 0; q < st.ind.size(); ++q, ++n) {
      if (n >= space) return VRNERR_NEGATIVE_SURPLUS;
      ind[n] = st.ind[q];
      val[n] = st.val[q];
    }
  }
  *nzcnt = n;
  *surplus = space - n;
  return 0;
}

const char *mip_start_name(vrnlp *lp, int i, char *buffer) {
  const DoubleStore *s = store_of(lp, false);
  if (s && i < static_cast<int>(s->starts.size()) && !s->starts[static_cast<size_t>(i)].name.empty())
    return s->starts[static_cast<size_t>(i)].name.c_str();
  std::snprintf(buffer, 24, "m%d", i + 1);
  return buffer;
}

// ---------------------------------------------------------------------------

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  std::string errs() const { return all(errors); }
  std::string warns() const { return all(warnings); }
  ~Session() { g_stores.clear(); }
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
  const DoubleStore *a = store_of(lp, false), *b = store_of(fresh, false);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->starts.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(b->starts[k].ind, a->starts[k].ind) << k;
    EXPECT_EQ(b->starts[k].val, a->starts[k].val) << k;
  }
  EXPECT_EQ(b->starts[0].effort, 2);
  EXPECT_EQ(b->starts[0].name, "alpha");
  EXPECT_EQ(b->starts[1].effort, 0);
  EXPECT_EQ(b->starts[1].name, "m2");

  // Level 3 leaves out zeros; the reader appends every column left out as 0.
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 3), 0);
  ASSERT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 1, 1), 0);
  EXPECT_FALSE(has(vtest::slurp(path), "index=\"5\"")) << vtest::slurp(path);
  ASSERT_EQ(VRNreadcopymipstarts(s.env, fresh, path.c_str()), 0) << s.errs();
  ASSERT_EQ(b->starts.size(), 1u) << "the file's starts replace the problem's";
  const Start &p = b->starts[0];
  ASSERT_EQ(p.ind.size(), static_cast<size_t>(VRNgetnumcols(s.env, lp)));
  EXPECT_EQ(p.ind[0], 7);
  EXPECT_EQ(p.ind[1], 3);
  for (size_t q = 2; q < p.ind.size(); ++q) EXPECT_EQ(p.val[q], 0.0);

  // A range outside the starts, an empty range, and a file that fails.
  s.errors.clear();
  EXPECT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 0, 5), 1200);
  EXPECT_TRUE(has(s.errs(), "VRNwritemipstarts")) << s.errs();
  ASSERT_EQ(VRNwritemipstarts(s.env, lp, path.c_str(), 1, 0), 0);
  EXPECT_TRUE(has(vtest::slurp(path), "<VIRNOSolutions version=\"1.2\">\n</VIRNOSolutions>\n")) << vtest::slurp(path);
  const std::string bad = "<VIRNOSolutions><VIRNOSolution><variables/></VIRNOSolution></VIRNOSolutions>";
  EXPECT_EQ(VRNEreadcopymipstarts(s.env, fresh, "b", bad.data(), static_cast<VRNLONG>(bad.size())), 1425);
  EXPECT_EQ(b->starts.size(), 1u) << "a failed read changed the starts";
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
  const DoubleStore *st = store_of(lp, false);
  ASSERT_TRUE(st);
  ASSERT_EQ(st->starts.size(), 1u);
  EXPECT_EQ(st->starts[0].ind, std::vector<int>{2});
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
  const DoubleStore *st = store_of(fresh, false);
  ASSERT_TRUE(st);
  ASSERT_EQ(st->starts.size(), 1u);
  ASSERT_EQ(st->starts[0].ind.size(), static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(st->starts[0].ind[static_cast<size_t>(j)], j);
    EXPECT_EQ(st->starts[0].val[static_cast<size_t>(j)], x[static_cast<size_t>(j)]) << j;
  }
  std::remove(path.c_str());
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}
