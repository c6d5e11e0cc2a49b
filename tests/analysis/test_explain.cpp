// The conflict refiner: on infeasible models the reported conflict is
// infeasible by an independent solve and, with proven members, every member is
// needed; the written conflict LP reads back with the same verdict; groups and
// preferences; statuses, log lines and refusals; the model, parameters, lazy
// constraints and callbacks left as they were on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "scratchdir.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kBig = 1e20;

// A model of the shared sample set in a fresh environment (screen output off).
struct Model {
  explicit Model(const std::string &name) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = vtest::shared_model("sample/" + name + ".mps");
    EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
  }
  ~Model() {
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  void capture() {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &log);
    VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
    VRNaddfuncdest(env, warn, &warnings, &vtest::TextCapture::put);
    VRNaddfuncdest(env, err, &errors, &vtest::TextCapture::put);
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture out, warnings, errors;
};

std::string mps(VRNENVptr env, VRNLPptr lp, const vtest::ScratchDir &dir, const std::string &name) {
  const std::string f = dir.file(name);
  EXPECT_EQ(VRNwriteprob(env, lp, f.c_str(), "MPS"), 0);
  return vtest::slurp(f);
}

bool is_mip(VRNENVptr env, VRNLPptr lp) { return VRNgetprobtype(env, lp) == 1; }

// Solves a copy of the model and says whether it is infeasible (the verdict
// of the engine's own optimizers on a problem built by the test).
bool infeasible(VRNENVptr env, VRNLPptr q) {
  const bool mip = is_mip(env, q);
  EXPECT_EQ(mip ? VRNmipopt(env, q) : VRNlpopt(env, q), 0);
  const int s = VRNgetstat(env, q);
  if (mip) {
    EXPECT_TRUE(s == 103 || s == 101 || s == 102 || s == 119) << s;
    return s == 103 || s == 119;
  }
  EXPECT_TRUE(s == VRN_STAT_INFEASIBLE || s == VRN_STAT_OPTIMAL || s == VRN_STAT_UNBOUNDED || s == 4) << s;
  return s == VRN_STAT_INFEASIBLE || s == 4;
}

// What VRNgetconflict reports.
struct Conflict {
  int stat = 0;
  std::vector<int> rows, rowstat, cols, colstat;
};

int get_conflict(VRNENVptr env, VRNLPptr lp, Conflict *c) {
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  c->rows.assign(m, -7);
  c->rowstat.assign(m, -7);
  c->cols.assign(n, -7);
  c->colstat.assign(n, -7);
  int nr = -1, nc = -1;
  const int st = VRNgetconflict(env, lp, &c->stat, c->rows.data(), c->rowstat.data(), &nr, c->cols.data(),
                                c->colstat.data(), &nc);
  if (st == 0) {
    c->rows.resize(nr);
    c->rowstat.resize(nr);
    c->cols.resize(nc);
    c->colstat.resize(nc);
  }
  return st;
}

// The model of a conflict: the conflict rows and bounds, the bounds no group
// holds (those of binary columns), every other bound free, types kept.
// drop_row / drop_col (with its side 'L' or 'U') leave out one member.
VRNLPptr conflict_model(VRNENVptr env, VRNLPptr lp, const Conflict &c, int drop_row = -1, int drop_col = -1,
                        char drop_side = 0) {
  int st = 0;
  VRNLPptr q = VRNcloneprob(env, lp, &st);
  EXPECT_EQ(st, 0);
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  std::vector<char> ctype(n, 'C');
  if (is_mip(env, lp)) VRNgetctype(env, lp, ctype.data(), 0, n - 1);
  std::vector<double> lb(n), ub(n);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  std::vector<char> keep_lo(n, 0), keep_up(n, 0);
  for (size_t k = 0; k < c.cols.size(); ++k) {
    const int j = c.cols[k], s = c.colstat[k];
    if (s == 0 || s == 3) keep_lo[j] = keep_up[j] = 1;
    if (s == 1 || s == 4) keep_lo[j] = 1;
    if (s == 2 || s == 5) keep_up[j] = 1;
  }
  if (drop_col >= 0) (drop_side == 'L' ? keep_lo : keep_up)[drop_col] = 0;
  for (int j = 0; j < n; ++j) {
    if (ctype[j] == 'B') continue;  // a binary's bounds are in no group
    const char L = 'L', U = 'U';
    const double lo = keep_lo[j] ? lb[j] : -kBig, hi = keep_up[j] ? ub[j] : kBig;
    EXPECT_EQ(VRNchgbds(env, q, 1, &j, &L, &lo), 0);
    EXPECT_EQ(VRNchgbds(env, q, 1, &j, &U, &hi), 0);
  }
  std::vector<int> del(m, 1);
  for (int i : c.rows) del[i] = 0;
  if (drop_row >= 0) del[drop_row] = 1;
  EXPECT_EQ(VRNdelsetrows(env, q, del.data()), 0);
  std::vector<double> zero(n, 0.0);
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  EXPECT_EQ(VRNchgobj(env, q, n, all.data(), zero.data()), 0);
  return q;
}

// Checks a reported conflict: infeasible by itself, and every proven member
// needed (the model without it is feasible).
void check_conflict(VRNENVptr env, VRNLPptr lp, const Conflict &c, bool proven_expected) {
  VRNLPptr q = conflict_model(env, lp, c);
  EXPECT_TRUE(infeasible(env, q)) << "the reported conflict is feasible";
  VRNfreeprob(env, &q);
  int proven = 0;
  for (size_t k = 0; k < c.rows.size(); ++k) {
    if (c.rowstat[k] != 3) continue;
    ++proven;
    VRNLPptr r = conflict_model(env, lp, c, c.rows[k]);
    EXPECT_FALSE(infeasible(env, r)) << "row " << c.rows[k] << " is not needed";
    VRNfreeprob(env, &r);
  }
  for (size_t k = 0; k < c.cols.size(); ++k) {
    const int s = c.colstat[k];
    for (char side : {'L', 'U'}) {
      const bool member = s == 3 || (side == 'L' && s == 4) || (side == 'U' && s == 5);
      if (!member) continue;
      ++proven;
      VRNLPptr r = conflict_model(env, lp, c, -1, c.cols[k], side);
      EXPECT_FALSE(infeasible(env, r)) << "bound " << side << " of column " << c.cols[k] << " is not needed";
      VRNfreeprob(env, &r);
    }
  }
  if (proven_expected) {
    EXPECT_GT(proven, 0);
  }
}

// Makes a feasible LP infeasible by moving one bound: the lower bound of the
// first column whose largest value over the model is finite goes above it.
void move_a_bound(VRNENVptr env, VRNLPptr lp) {
  int st = 0;
  VRNLPptr q = VRNcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  const int n = VRNgetnumcols(env, q);
  std::vector<double> zero(n, 0.0);
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  for (int j = 0; j < n; ++j) {
    ASSERT_EQ(VRNchgobj(env, q, n, all.data(), zero.data()), 0);
    const double one = 1.0;
    ASSERT_EQ(VRNchgobj(env, q, 1, &j, &one), 0);
    VRNchgobjsen(env, q, VRN_MAX);
    ASSERT_EQ(VRNlpopt(env, q), 0);
    if (VRNgetstat(env, q) != VRN_STAT_OPTIMAL) continue;
    double top = 0;
    ASSERT_EQ(VRNgetobjval(env, q, &top), 0);
    const char L = 'L';
    const double lo = top + 1.0 + std::fabs(top) * 0.1;
    ASSERT_EQ(VRNchgbds(env, lp, 1, &j, &L, &lo), 0);
    VRNfreeprob(env, &q);
    return;
  }
  VRNfreeprob(env, &q);
  FAIL() << "no column with a finite maximum";
}

// p0033 with its objective as a row below the optimum 3089.
void cut_objective(VRNENVptr env, VRNLPptr lp, double limit) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> obj(n);
  ASSERT_EQ(VRNgetobj(env, lp, obj.data(), 0, n - 1), 0);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j)
    if (obj[j] != 0) {
      ind.push_back(j);
      val.push_back(obj[j]);
    }
  const char L = 'L';
  const int beg = 0;
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &limit, &L, &beg, ind.data(), val.data(),
                       nullptr, nullptr),
            0);
}

struct RefineCase {
  const char *model;
  const char *variant;   // "" as read, "bound", "objective"
  int algorithm;
};

void PrintTo(const RefineCase &c, std::ostream *os) { *os << c.model << "/" << c.variant << "/" << c.algorithm; }

class Refine : public ::testing::TestWithParam<RefineCase> {};

TEST_P(Refine, ConflictIsInfeasibleAndItsProvenMembersNeeded) {
  const RefineCase &c = GetParam();
  Model m(c.model);
  if (std::strcmp(c.variant, "bound") == 0) move_a_bound(m.env, m.lp);
  if (std::strcmp(c.variant, "objective") == 0) cut_objective(m.env, m.lp, 3088.0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
  vtest::ScratchDir dir;
  const std::string before = mps(m.env, m.lp, dir, "before.mps");
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
  EXPECT_EQ(mps(m.env, m.lp, dir, "after.mps"), before);
  Conflict conf;
  ASSERT_EQ(get_conflict(m.env, m.lp, &conf), 0);
  EXPECT_EQ(conf.stat, 31);
  EXPECT_EQ(static_cast<int>(conf.rows.size()), nr);
  EXPECT_EQ(static_cast<int>(conf.cols.size()), nc);
  // Proven statuses come from exact tests (algorithm 6, and the full-solve
  // verification that ends the automatic mode) and from the IIS path on an
  // LP; a node-limited search reports possible members only.
  const bool proven = c.algorithm != 5 && (c.algorithm != 4 || !is_mip(m.env, m.lp));
  if (!proven) {
    for (int s : conf.rowstat) EXPECT_EQ(s, 0);
    for (int s : conf.colstat) EXPECT_TRUE(s >= 0 && s <= 2) << s;
  }
  check_conflict(m.env, m.lp, conf, proven);
  // The written conflict reads back as an infeasible model.
  const std::string file = dir.file("conflict.lp");
  ASSERT_EQ(VRNclpwrite(m.env, m.lp, file.c_str()), 0);
  const std::string text = vtest::slurp(file);
  int st = 0;
  VRNLPptr back = VRNcreateprob(m.env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(m.env, back, file.c_str(), "LP"), 0) << text;
  EXPECT_TRUE(infeasible(m.env, back)) << text;
  VRNfreeprob(m.env, &back);
  bool equality = false;
  const int mrows = VRNgetnumrows(m.env, m.lp);
  std::vector<char> sense(mrows);
  VRNgetsense(m.env, m.lp, sense.data(), 0, mrows - 1);
  for (int i : conf.rows) equality |= sense[i] == 'E';
  EXPECT_EQ(text.find("\\Sum of equality rows in the conflict:") != std::string::npos, equality) << text;
}

const RefineCase kRefineCases[] = {
    {"galenet", "", 0},   {"galenet", "", 6},   {"galenet", "", 4},   {"afiro", "bound", 0},
    {"afiro", "bound", 6}, {"afiro", "bound", 4}, {"e226", "bound", 0},  {"p0033", "objective", 0},
    {"p0033", "objective", 6}, {"p0033", "objective", 5},
};
INSTANTIATE_TEST_SUITE_P(Models, Refine, ::testing::ValuesIn(kRefineCases));

TEST(RefineStatus, SolvedFeasibleModelGives30ThenNoConflict) {
  Model m("afiro");
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  int nr = -1, nc = -1;
  EXPECT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 30);
  Conflict c;
  EXPECT_EQ(get_conflict(m.env, m.lp, &c), 1719);
  EXPECT_EQ(c.stat, 30);
  vtest::ScratchDir dir;
  EXPECT_EQ(VRNclpwrite(m.env, m.lp, dir.file("none.lp").c_str()), 1719);
  EXPECT_TRUE(vtest::slurp(dir.file("none.lp")).empty());
}

TEST(RefineStatus, NullCountsAndLogLines) {
  Model m("galenet");
  m.capture();
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, 6), 0);
  EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
  const int rows = VRNgetnumrows(m.env, m.lp);
  EXPECT_NE(m.out.text.find("\nRefine conflict on "), std::string::npos) << m.out.text;
  EXPECT_NE(m.out.text.find(" members...\n\n Iteration  Max Members  Min Members\n"), std::string::npos);
  char first[64];
  std::snprintf(first, sizeof first, " %9lld ", 1LL);
  EXPECT_NE(m.out.text.find(first), std::string::npos);
  (void)rows;
  // Silent at display 0.
  Model q("galenet");
  q.capture();
  EXPECT_EQ(VRNsetintparam(q.env, VRN_PARAM_CONFLICTDISPLAY, 0), 0);
  EXPECT_EQ(VRNsetintparam(q.env, VRN_PARAM_CONFLICTALG, 6), 0);
  EXPECT_EQ(VRNrefineconflict(q.env, q.lp, nullptr, nullptr), 0);
  EXPECT_EQ(q.out.text.find("Refine conflict"), std::string::npos);
}

// The group checks at every data-check setting.
TEST(RefineGroups, RefusalsAtEveryDataCheckSetting) {
  struct Case {
    const char *what;
    std::vector<int> beg;
    std::vector<int> ind;
    std::vector<char> kind;
    int status;
  } cases[] = {
      {"begins not ascending", {0, 2, 1}, {0, 1, 2}, {3, 3, 3}, -1226},
      {"begin beyond the members", {0, 4}, {0, 1, 2}, {3, 3, 3}, 1200},
      {"negative begin", {-1, 1}, {0, 1, 2}, {3, 3, 3}, 1200},
      {"kind above 26", {0, 1}, {0, 1, 2}, {3, 27, 3}, -1212},
      {"kind 0", {0, 1}, {0, 1, 2}, {3, 0, 3}, -1212},
      {"row index out of range", {0, 1}, {0, 100000, 2}, {3, 3, 3}, 1200},
      {"column index negative", {0, 1}, {0, -1, 2}, {3, 1, 3}, 1200},
      {"SOS index without sets", {0, 1}, {0, 0, 2}, {3, 5, 3}, 1200},
  };
  for (int check : {0, 1, 2}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at data check " + std::to_string(check));
      Model m("galenet");
      ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DATACHECK, check), 0);
      vtest::ScratchDir dir;
      const std::string before = mps(m.env, m.lp, dir, "b.mps");
      const double pref[] = {1.0, 1.0, 1.0};
      const int groups = static_cast<int>(c.beg.size());
      m.capture();
      // A negative code is printed by the check itself, once, and returned
      // by the API as its magnitude.
      EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, groups, 3, pref, c.beg.data(), c.ind.data(), c.kind.data()),
                std::abs(c.status));
      const std::string line = "VIRNO Error  " + std::to_string(std::abs(c.status)) + ":";
      size_t count = 0;
      for (size_t at = m.errors.text.find(line); at != std::string::npos; at = m.errors.text.find(line, at + 1))
        ++count;
      EXPECT_EQ(count, 1u) << m.errors.text;
      if (c.status == -1226) {
        EXPECT_NE(m.errors.text.find("Array entry 3 not ascending"), std::string::npos);
      }
      EXPECT_EQ(mps(m.env, m.lp, dir, "a.mps"), before);
    }
  }
  Model m("galenet");
  const int beg[] = {0};
  const int ind[] = {0};
  const char kind[] = {3};
  const double pref[] = {1.0};
  EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, 1, 1, nullptr, beg, ind, kind), 1004);
  EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, 1, 1, pref, beg, nullptr, kind), 1004);
  EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, 0, 0, pref, beg, ind, kind), 0);
}

}  // namespace
