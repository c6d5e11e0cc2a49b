// Problem permutation: the same problem in a new, reproducible order, with its
// objective constant, names, types and sets following their rows and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "problem/model/problem_record.h"
#include "problem/permute.h"
#include "runtime/param.h"
#include "../qcp/qcp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Everything of a model that the permutation must carry, in stored order.
struct Snapshot {
  std::vector<std::string> cname, rname;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::vector<char> sense;
  // beg holds column starts without a closing entry; the last column ends at ind.size().
  std::vector<int> beg, ind;
  std::vector<double> val;
  double offset = 0;
};

std::vector<std::string> names(VRNENVptr env, VRNLPptr lp, bool rows, int n) {
  // Asks twice: the first call has no buffers and leaves minus the needed bytes in surplus, which
  // sizes the store for the second. Two names of one letter need 4 bytes, so surplus is -4. The
  // status of the first call is ignored because running short is expected. n must be at least 1,
  // as the range ends at n - 1.
  int surplus = 0;
  if (rows) VRNgetrowname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1);
  else VRNgetcolname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1);
  std::vector<char *> p(n);
  std::vector<char> store(-surplus);
  int st = rows ? VRNgetrowname(env, lp, p.data(), store.data(), -surplus, &surplus, 0, n - 1)
                : VRNgetcolname(env, lp, p.data(), store.data(), -surplus, &surplus, 0, n - 1);
  EXPECT_EQ(st, 0);
  // Copies the text into strings, because the pointers in p lead into store, which ends with this
  // call.
  return std::vector<std::string>(p.begin(), p.end());
}

Snapshot snapshot(VRNENVptr env, VRNLPptr lp) {
  Snapshot s;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  s.cname = names(env, lp, false, n);
  s.rname = names(env, lp, true, m);
  s.obj.resize(n), s.lb.resize(n), s.ub.resize(n), s.rhs.resize(m), s.rng.resize(m), s.sense.resize(m);
  EXPECT_EQ(VRNgetobj(env, lp, s.obj.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetlb(env, lp, s.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetub(env, lp, s.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetrhs(env, lp, s.rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetsense(env, lp, s.sense.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetrngval(env, lp, s.rng.data(), 0, m - 1), 0);
  // The buffers are sized to the exact nonzero count, so one call fetches the whole matrix by
  // columns.
  const int nz = VRNgetnumnz(env, lp);
  int cnt = 0, surplus = 0;
  s.beg.resize(n), s.ind.resize(nz), s.val.resize(nz);
  EXPECT_EQ(VRNgetcols(env, lp, &cnt, s.beg.data(), s.ind.data(), s.val.data(), nz, &surplus, 0, n - 1), 0);
  // The constant is read from the problem record itself; an environment that does not resolve
  // gives 0.
  s.offset = api_resolve(env) ? lp->data->objoffset : 0;
  return s;
}

// The problem loaded again through the API in the order of `order` (a snapshot
// whose names give the wanted positions): the inverse of a permutation.
void reload_in_order(VRNENVptr env, VRNLPptr lp, const Snapshot &now, const Snapshot &order) {
  const int n = static_cast<int>(now.obj.size()), m = static_cast<int>(now.rhs.size());
  // Names are the only link between the two orders, so they must be unique and the same in both
  // snapshots. at() throws on a name that is missing.
  std::map<std::string, int> col_at, row_at;
  for (int k = 0; k < n; ++k) col_at[now.cname[k]] = k;
  for (int k = 0; k < m; ++k) row_at[now.rname[k]] = k;
  // row_new maps a present row position to the wanted one. If r2 is now at 0 and belongs at 2,
  // row_new[0] is 2.
  std::vector<int> row_new(m);
  for (int k = 0; k < m; ++k) row_new[row_at.at(order.rname[k])] = k;
  std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng(m), val;
  std::vector<char> sense(m);
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<const char *> cn(n), rn(m);
  for (int k = 0; k < m; ++k) {
    // i is where the row stands now and k is where it has to go. The name pointers lead into
    // order, which must therefore outlive the calls below.
    int i = row_at.at(order.rname[k]);
    rhs[k] = now.rhs[i], rng[k] = now.rng[i], sense[k] = now.sense[i], rn[k] = order.rname[k].c_str();
  }
  for (int k = 0; k < n; ++k) {
    int j = col_at.at(order.cname[k]);
    obj[k] = now.obj[j], lb[k] = now.lb[j], ub[k] = now.ub[j], cn[k] = order.cname[k].c_str();
    beg[k] = static_cast<int>(ind.size());
    // The last column has no following begin, so its end is the total number of entries.
    int e = j + 1 < n ? now.beg[j + 1] : static_cast<int>(now.ind.size());
    // Entries keep their sequence within the column and only their row index is translated.
    // Nothing is sorted here, and the caller compares ind and val exactly.
    for (int q = now.beg[j]; q < e; ++q) ind.push_back(row_new[now.ind[q]]), val.push_back(now.val[q]);
    cnt[k] = static_cast<int>(ind.size()) - beg[k];
  }
  // This call replaces the whole model but takes neither names nor an objective constant. The
  // names are put back below, and the caller restores the constant.
  ASSERT_EQ(VRNcopylp(env, lp, n, m, VRNgetobjsen(env, lp), obj.data(), rhs.data(), sense.data(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rng.data()),
            0);
  std::vector<int> all_cols(n), all_rows(m);
  for (int k = 0; k < n; ++k) all_cols[k] = k;
  for (int k = 0; k < m; ++k) all_rows[k] = k;
  ASSERT_EQ(VRNchgcolname(env, lp, n, all_cols.data(), cn.data()), 0);
  ASSERT_EQ(VRNchgrowname(env, lp, m, all_rows.data(), rn.data()), 0);
}

// Owns an environment and a netlib model read into it. The destructor frees the problem before the
// api member closes the environment.
struct Loaded {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  explicit Loaded(const char *model) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, model);
    // EXPECT is used because the fatal ASSERT macros cannot be used in a constructor; a failed
    // read is reported and the test goes on.
    EXPECT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model(std::string("netlib/") + model + ".mps.gz").c_str(),
                              nullptr),
              0);
  }
  ~Loaded() { VRNfreeprob(api.env, &lp); }
  Environment *env() { return api_resolve(api.env); }
};

TEST(Permute, KeepsTheModelAndItsObjectiveConstantAndTheInverseRestoresIt) {
  for (const char *model : {"afiro", "sc50a", "boeing1", "kb2"}) {
    SCOPED_TRACE(model);
    Loaded a(model);
    ASSERT_EQ(VRNchgobjoffset(a.api.env, a.lp, 3.5), 0);
    // Set after the model is read: a positive seed during the read would already permute it, and
    // the snapshot before would not hold the file's order.
    a.env()->lp_params->read_permutation_seed = 12345;
    const Snapshot before = snapshot(a.api.env, a.lp);
    const uint64_t state = a.env()->random_state;
    ASSERT_EQ(lp_permute_problem(a.env(), a.lp), 0);
    // The draw must leave the environment's random state alone, or permuting a problem would alter
    // later random choices.
    EXPECT_EQ(a.env()->random_state, state);
    const Snapshot after = snapshot(a.api.env, a.lp);
    EXPECT_EQ(after.offset, 3.5);
    // Shows that the order really changed; without this, a call that did nothing would pass the
    // comparisons below.
    EXPECT_NE(after.cname, before.cname);
    EXPECT_NE(after.rname, before.rname);
    // Undo the permutation through the names and compare everything exactly.
    reload_in_order(a.api.env, a.lp, after, before);
    // Uses the constant read after the permutation rather than the literal, so the last comparison
    // tests the carried value.
    ASSERT_EQ(VRNchgobjoffset(a.api.env, a.lp, after.offset), 0);
    const Snapshot back = snapshot(a.api.env, a.lp);
    EXPECT_EQ(back.cname, before.cname);
    EXPECT_EQ(back.rname, before.rname);
    EXPECT_EQ(back.obj, before.obj);
    EXPECT_EQ(back.lb, before.lb);
    EXPECT_EQ(back.ub, before.ub);
    EXPECT_EQ(back.rhs, before.rhs);
    EXPECT_EQ(back.sense, before.sense);
    EXPECT_EQ(back.rng, before.rng);
    EXPECT_EQ(back.beg, before.beg);
    EXPECT_EQ(back.ind, before.ind);
    EXPECT_EQ(back.val, before.val);
    EXPECT_EQ(back.offset, before.offset);
  }
}

// Two separate environments with the same seed must draw the same order. Only the first problem
// gets an objective constant, so the test also shows that the constant has no influence on the
// draw.
TEST(Permute, SameParameterSameOrderAndThePermutedProblemSolvesToTheSameOptimum) {
  Loaded a("afiro"), b("afiro");
  a.env()->lp_params->read_permutation_seed = 77;
  b.env()->lp_params->read_permutation_seed = 77;
  ASSERT_EQ(VRNchgobjoffset(a.api.env, a.lp, 10.0), 0);
  ASSERT_EQ(lp_permute_problem(a.env(), a.lp), 0);
  ASSERT_EQ(lp_permute_problem(b.env(), b.lp), 0);
  const Snapshot sa = snapshot(a.api.env, a.lp), sb = snapshot(b.api.env, b.lp);
  EXPECT_EQ(sa.cname, sb.cname);
  EXPECT_EQ(sa.rname, sb.rname);
  double known = 0, obj = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "afiro", &known));
  ASSERT_EQ(VRNprimopt(a.api.env, a.lp), 0);
  ASSERT_EQ(VRNgetobjval(a.api.env, a.lp, &obj), 0);
  // The constant moves the published optimum by exactly 10. The tolerance grows with the size of
  // the optimum.
  EXPECT_NEAR(obj, known + 10.0, 1e-6 * (1 + std::fabs(known)));
}

TEST(Permute, TypesAndSetsFollowTheirColumns) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "sets");
  const char *cn[] = {"a", "b", "c", "d", "e"};
  const double lb[] = {0, 0, 0, 0, 0}, ub[] = {1, 4, 9, 2, 1};
  ASSERT_EQ(VRNnewcols(api.env, lp, 5, nullptr, lb, ub, "BCICB", const_cast<char **>(cn)), 0);
  const char *rn[] = {"r0", "r1", "r2"};
  // Three rows without entries. They are there because a problem without rows gives the
  // permutation nothing to do, a case tested separately.
  ASSERT_EQ(VRNnewrows(api.env, lp, 3, nullptr, nullptr, nullptr, const_cast<char **>(rn)), 0);
  // The first set has type 1 and holds b, c, e with weights 1, 2, 3; the second has type 2 and
  // holds a, d with weights 10, 20.
  const int beg[] = {0, 3};
  const int ind[] = {1, 2, 4, 0, 3};
  const double wt[] = {1, 2, 3, 10, 20};
  ASSERT_EQ(VRNaddsos(api.env, lp, 2, 5, "12", beg, ind, wt, nullptr), 0);
  Environment *env = api_resolve(api.env);
  env->lp_params->read_permutation_seed = 3;
  ASSERT_EQ(lp_permute_problem(env, lp), 0);
  const std::vector<std::string> cols = names(api.env, lp, false, 5);
  char ct[5];
  ASSERT_EQ(VRNgetctype(api.env, lp, ct, 0, 4), 0);
  // The expected types are looked up by name, since a column's position after the permutation is
  // not known here.
  const std::map<std::string, char> type_of = {{"a", 'B'}, {"b", 'C'}, {"c", 'I'}, {"d", 'C'}, {"e", 'B'}};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ct[k], type_of.at(cols[k])) << cols[k];
  int nz = 0, surplus = 0, sb[2];
  char stype[2];
  int sind[5];
  double swt[5];
  ASSERT_EQ(VRNgetsos(api.env, lp, &nz, stype, sb, sind, swt, 5, &surplus, 0, 1), 0);
  EXPECT_EQ(std::string(stype, 2), "12");
  // The original indices 1, 2, 4, 0, 3 as names. Members must keep their sequence and weights
  // although their indices change, so sorting a set by its new indices would fail here.
  const char *want[] = {"b", "c", "e", "a", "d"};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(cols[sind[k]], want[k]);
    EXPECT_EQ(swt[k], wt[k]);
  }
  VRNfreeprob(api.env, &lp);
}

TEST(Permute, ReadersPermuteWhenTheSeedIsPositive) {
  Loaded plain("adlittle");
  vtest::ApiEnv api;
  // Has to come before the read, because it is the reader that applies the permutation. The other
  // problem is read in an environment without this setting and serves as the file's order.
  ASSERT_EQ(VRNsetintparam(api.env, 1088, 9), 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "p");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model("netlib/adlittle.mps.gz").c_str(), nullptr), 0);
  const Snapshot a = snapshot(plain.api.env, plain.lp), b = snapshot(api.env, lp);
  EXPECT_NE(a.cname, b.cname);
  // Only sizes can be compared directly, because the positions differ; the optimum below stands in
  // for the content.
  EXPECT_EQ(a.cname.size(), b.cname.size());
  EXPECT_EQ(a.val.size(), b.val.size());
  double known = 0, obj = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "adlittle", &known));
  ASSERT_EQ(VRNprimopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetobjval(api.env, lp, &obj), 0);
  EXPECT_NEAR(obj, known, 1e-6 * (1 + std::fabs(known)));
  VRNfreeprob(api.env, &lp);
}

TEST(Permute, NothingToDoWithoutRowsOrColumns) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "empty");
  // Two columns and no rows: the call must succeed and leave the columns in place.
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp_permute_problem(api_resolve(api.env), lp), 0);
  EXPECT_EQ(VRNgetnumcols(api.env, lp), 2);
  VRNfreeprob(api.env, &lp);
}

}  // namespace

namespace {

// Each row of a set as text over column names, in column-name order.
std::vector<std::string> rows_by_name(VRNENVptr env, VRNLPptr lp, bool lazy) {
  int kind = 0, n = 0;
  VRNLONG nz = 0;
  const double *rhs = nullptr, *val = nullptr;
  const char *sense = nullptr;
  const VRNLONG *beg = nullptr;
  const int *ind = nullptr;
  EXPECT_EQ(lazy ? VRNEgetlazyconstraints(env, lp, &kind, &n, &nz, &rhs, &sense, &beg, &ind, &val)
                 : VRNEgetusercuts(env, lp, &kind, &n, &nz, &rhs, &sense, &beg, &ind, &val),
            0);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> terms;
    // The getter's begins have no closing entry, so the last row ends at nz.
    const VRNLONG end = i + 1 < n ? beg[i + 1] : nz;
    for (VRNLONG k = beg[i]; k < end; ++k) {
      // name points into buf, which lasts for one pass of the loop; the text is copied into terms
      // before that.
      char buf[64], *name = nullptr;
      int surplus = 0;
      EXPECT_EQ(VRNgetcolname(env, lp, &name, buf, sizeof buf, &surplus, ind[k], ind[k]), 0);
      terms.push_back(std::string(name) + "*" + std::to_string(val[k]));
    }
    // Sorting the terms makes the text independent of the column order. The rows themselves are
    // not sorted, so a change in their sequence still shows up as a difference.
    std::sort(terms.begin(), terms.end());
    std::string t(1, sense[i]);
    for (const auto &s : terms) t += " " + s;
    out.push_back(t + " " + std::to_string(rhs[i]));
  }
  return out;
}

}  // namespace

TEST(Permute, UserCutsAndLazyConstraintsFollowTheColumns) {
  Loaded a("afiro");
  const int n = VRNgetnumcols(a.api.env, a.lp);
  // More than 8 columns keeps n - 1 apart from 0, 5, 2 and 7, so no cut names a column twice.
  ASSERT_GT(n, 8);
  const double rhs[] = {3, 1};
  const int beg[] = {0, 3}, ind[] = {0, 5, n - 1, 2, 7};
  const double val[] = {1, 2, 3, 4, 5};
  // The first cut uses columns 0, 5 and n - 1, the second columns 2 and 7. The lazy constraint
  // below reuses the first row as an equality.
  ASSERT_EQ(VRNaddusercuts(a.api.env, a.lp, 2, 5, rhs, "LG", beg, ind, val, nullptr), 0);
  ASSERT_EQ(VRNaddlazyconstraints(a.api.env, a.lp, 1, 3, rhs, "E", beg, ind, val, nullptr), 0);
  // Taken before the permutation as text over names, which must come out identical afterwards even
  // though the stored indices change.
  const auto u0 = rows_by_name(a.api.env, a.lp, false), l0 = rows_by_name(a.api.env, a.lp, true);
  a.env()->lp_params->read_permutation_seed = 777;
  ASSERT_EQ(lp_permute_problem(a.env(), a.lp), 0);
  EXPECT_EQ(rows_by_name(a.api.env, a.lp, false), u0);
  EXPECT_EQ(rows_by_name(a.api.env, a.lp, true), l0);
}

namespace {

// One indicator constraint read through the queries, with its columns named.
struct IndicatorText {
  std::string indicator, name;
  int complemented = 0;
  char sense = 0;
  double rhs = 0;
  // Keyed by column name, so equality does not depend on the order in which the terms are stored.
  std::map<std::string, double> terms;
  // Values are compared exactly: a permutation moves numbers and does no arithmetic on them.
  bool operator==(const IndicatorText &o) const {
    return indicator == o.indicator && name == o.name && complemented == o.complemented && sense == o.sense &&
           rhs == o.rhs && terms == o.terms;
  }
};

std::vector<IndicatorText> indicators_by_name(VRNENVptr env, VRNLPptr lp) {
  const std::vector<std::string> cols = names(env, lp, false, VRNgetnumcols(env, lp));
  std::vector<IndicatorText> out;
  for (int k = 0; k < VRNgetnumindconstrs(env, lp); ++k) {
    IndicatorText t;
    int column = -1, nz = 0, surplus = 0;
    // Room for 8 terms; the indicators of the model below have one term apiece.
    int ind[8];
    double val[8];
    EXPECT_EQ(VRNgetindconstr(env, lp, &column, &t.complemented, &nz, &t.rhs, &t.sense, ind, val, 8, &surplus, k),
              0);
    // column starts at -1, so a failed query gives "-" instead of an index outside cols.
    t.indicator = column >= 0 ? cols[column] : "-";
    for (int q = 0; q < nz; ++q) t.terms[cols[ind[q]]] = val[q];
    char buf[64];
    EXPECT_EQ(VRNgetindconstrname(env, lp, buf, sizeof buf, &surplus, k), 0);
    t.name = buf;
    out.push_back(t);
  }
  return out;
}

// max x + 2y - 3 z1 - z2 with x + y <= 12, x, y in [0, 10], and the
// indicators z1 = 0 -> x <= 2 and z2 = 0 -> y <= 3: of the four settings of
// (z1, z2) the best is (0, 1) with x = 2, y = 10, objective 21.
VRNLPptr indicator_model(VRNENVptr env, const char *name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name);
  const char *cn[] = {"u", "x", "z1", "y", "z2", "v"};
  // The other settings of (z1, z2) give less: (0, 0) reaches 2 + 6 = 8, (1, 0) reaches 9 + 6 - 3 =
  // 12 with x = 9 and y = 3, and (1, 1) reaches 22 - 4 = 18. An indicator attached to the wrong
  // column would therefore be likely to change the objective. u and v cost nothing and occur only
  // in the second row.
  const double obj[] = {0, 1, -3, 2, -1, 0}, lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {4, 10, 1, 10, 1, 5};
  EXPECT_EQ(VRNnewcols(env, lp, 6, obj, lb, ub, "CCBCBC", const_cast<char **>(cn)), 0);
  VRNchgobjsen(env, lp, VRN_MAX);
  const double rhs[] = {12, 9};
  const char sense[] = {'L', 'L'};
  const int beg[] = {0, 2};
  const int ind[] = {1, 3, 0, 5};
  const double val[] = {1, 1, 1, 1};
  const char *rn[] = {"cap", "uv"};
  EXPECT_EQ(VRNaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, const_cast<char **>(rn)), 0);
  const int ix[] = {1}, iy[] = {3};
  const double one[] = {1};
  // Column 2 is z1, and the 1 after it marks the indicator as complemented, so x <= 2 applies when
  // z1 = 0. The next call ties y <= 3 to z2, column 4, in the same way.
  EXPECT_EQ(VRNaddindconstr(env, lp, 2, 1, 1, 2.0, 'L', ix, one, "x_small"), 0);
  EXPECT_EQ(VRNaddindconstr(env, lp, 4, 1, 1, 3.0, 'L', iy, one, "y_small"), 0);
  return lp;
}

TEST(Permute, IndicatorsStayOnTheirColumnsAndTheOptimumHolds) {
  vtest::ApiEnv api;
  Environment *env = api_resolve(api.env);
  VRNLPptr lp = indicator_model(api.env, "indicators");
  const std::vector<IndicatorText> before = indicators_by_name(api.env, lp);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].indicator, "z1");
  const std::vector<std::string> order = names(api.env, lp, false, 6);
  // A seed that moves the columns (the draw depends only on it and the sizes).
  int seed = 1;
  for (;; ++seed) {
    // A fresh probe for each seed, because permuting one problem repeatedly would stack the
    // orders. lp itself is permuted once, after the loop.
    VRNLPptr probe = indicator_model(api.env, "probe");
    env->lp_params->read_permutation_seed = seed;
    ASSERT_EQ(lp_permute_problem(env, probe), 0);
    const bool moved = names(api.env, probe, false, 6) != order;
    VRNfreeprob(api.env, &probe);
    if (moved) break;
  }
  env->lp_params->read_permutation_seed = seed;
  ASSERT_EQ(lp_permute_problem(env, lp), 0);
  EXPECT_NE(names(api.env, lp, false, 6), order);
  EXPECT_EQ(VRNgetnumindconstrs(api.env, lp), 2);
  const std::vector<IndicatorText> after = indicators_by_name(api.env, lp);
  ASSERT_EQ(after.size(), before.size());
  // Compared position by position, so the indicators must also keep their own order.
  for (size_t k = 0; k < before.size(); ++k) EXPECT_TRUE(after[k] == before[k]) << before[k].name;
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  double obj = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &obj), 0);
  // Reaching 21 shows that the solver, too, sees the indicators on the right columns, not just the
  // queries.
  EXPECT_NEAR(obj, 21.0, 1e-6);
  VRNfreeprob(api.env, &lp);
}

}  // namespace

// ---------------------------------------------------------------------------
// Quadratic objective and quadratic constraints

namespace {

// One quadratic constraint as text over column names: its sense, rhs, the
// linear terms and the quadratic terms (each pair of names sorted, the terms
// sorted), so that two orderings of one model compare equal.
std::string qconstr_by_name(const qcfix::QcRow &r, const std::vector<std::string> &cols) {
  std::vector<std::string> lin, quad;
  for (size_t k = 0; k < r.linind.size(); ++k)
    lin.push_back(cols[r.linind[k]] + "*" + std::to_string(r.linval[k]));
  for (size_t k = 0; k < r.qval.size(); ++k) {
    std::string a = cols[r.qrow[k]], b = cols[r.qcol[k]];
    // x times y and y times x are the same term, so the pair is put in name order: a stored z, x
    // with value 2 becomes "x.z*2.000000".
    if (b < a) std::swap(a, b);
    quad.push_back(a + "." + b + "*" + std::to_string(r.qval[k]));
  }
  std::sort(lin.begin(), lin.end());
  std::sort(quad.begin(), quad.end());
  std::string t(1, r.sense);
  // The bars keep linear and quadratic terms apart, so a term that moved from one part to the
  // other cannot give the same text.
  t += " " + std::to_string(r.rhs) + " |";
  for (const auto &s : lin) t += " " + s;
  t += " |";
  for (const auto &s : quad) t += " " + s;
  return t;
}

std::vector<std::string> qconstrs_by_name(VRNENVptr env, VRNLPptr lp) {
  std::vector<qcfix::QcRow> rows;
  EXPECT_EQ(qcfix::read_qconstrs(env, lp, &rows), 0);
  const std::vector<std::string> cols = names(env, lp, false, VRNgetnumcols(env, lp));
  std::vector<std::string> out;
  // The list is left unsorted, so comparing two of them also checks the order of the constraints.
  for (const auto &r : rows) out.push_back(qconstr_by_name(r, cols));
  return out;
}

std::vector<std::string> qconstr_names(VRNENVptr env, VRNLPptr lp) {
  const int q = VRNgetnumqconstrs(env, lp);
  std::vector<std::string> out;
  for (int k = 0; k < q; ++k) {
    // Zeroed, so that a failed query still leaves a valid empty string to push.
    char buf[64] = {0};
    int surplus = 0;
    EXPECT_EQ(VRNgetqconstrname(env, lp, buf, sizeof buf, &surplus, k), 0);
    out.push_back(buf);
  }
  return out;
}

// Q as text over column names: every stored entry (row name, column name, value).
std::vector<std::string> q_by_name(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  const std::vector<std::string> cols = names(env, lp, false, n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = 0;
      EXPECT_EQ(VRNgetqpcoef(env, lp, i, j, &v), 0);
      // Both (i, j) and (j, i) are asked for, so an off-diagonal term appears twice, as x.y and
      // y.x. Zeros are skipped because the query answers for pairs without an entry too.
      if (v != 0) out.push_back(cols[i] + "." + cols[j] + "*" + std::to_string(v));
    }
  std::sort(out.begin(), out.end());
  return out;
}

// A seed (from 1 on) that moves the columns of the model read from `m`.
int moving_seed(VRNENVptr api_env, const qcfix::QcpModel &m) {
  Environment *env = api_resolve(api_env);
  // Tries seeds 1 to 49 on throwaway problems. The last seed tried stays set in the environment,
  // so a caller must load its own problem beforehand.
  for (int seed = 1; seed < 50; ++seed) {
    int st = 0;
    VRNLPptr probe = VRNcreateprob(api_env, &st, "probe");
    EXPECT_EQ(qcfix::load(api_env, probe, m), 0);
    const int n = VRNgetnumcols(api_env, probe);
    // Read anew in each round: from the second on, the seed left by the previous round is positive
    // and the load may already have reordered the columns.
    const std::vector<std::string> order = names(api_env, probe, false, n);
    env->lp_params->read_permutation_seed = seed;
    EXPECT_EQ(lp_permute_problem(env, probe), 0);
    const bool moved = names(api_env, probe, false, n) != order;
    VRNfreeprob(api_env, &probe);
    if (moved) return seed;
  }
  // 0 stands for no moving seed found; permute_moving turns it into false.
  return 0;
}

// Permutes lp (read from m, its columns in `order`) with a seed that moves
// them; true when the permutation succeeded and moved the columns.
bool permute_moving(VRNENVptr api_env, VRNLPptr lp, const qcfix::QcpModel &m, const std::vector<std::string> &order) {
  const int seed = moving_seed(api_env, m);
  if (seed <= 0) return false;
  Environment *env = api_resolve(api_env);
  // Stays set after the return, so a model read later in this environment may be permuted as well.
  env->lp_params->read_permutation_seed = seed;
  if (lp_permute_problem(env, lp) != 0) return false;
  // order must hold the names of lp from before the call; its size also gives the number of
  // columns to read.
  return names(api_env, lp, false, static_cast<int>(order.size())) != order;
}

}  // namespace

// A model with quadratic constraints keeps them, in their order, with their
// names and each term on the columns it named; the permuted model reaches the
// same optimum, judged from its own data (columns found by name).
TEST(Permute, QuadraticConstraintsFollowTheirColumnsAndTheOptimumHolds) {
  for (const qcfix::QcpModel &m : {qcfix::rotated_cone(), qcfix::portfolio(), qcfix::ranged_row(), qcfix::g_cone()}) {
    SCOPED_TRACE(m.name);
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_THREADS, 1);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, m.name);
    ASSERT_EQ(qcfix::load(api.env, lp, m), 0);
    // The problem type is noted first because losing the quadratic constraints on the way would
    // change it.
    const int n = VRNgetnumcols(api.env, lp), type = VRNgetprobtype(api.env, lp);
    const std::vector<std::string> order = names(api.env, lp, false, n);
    const std::vector<std::string> before = qconstrs_by_name(api.env, lp), qnames = qconstr_names(api.env, lp);
    ASSERT_TRUE(permute_moving(api.env, lp, m, order));
    EXPECT_EQ(VRNgetprobtype(api.env, lp), type);
    EXPECT_EQ(qconstrs_by_name(api.env, lp), before);
    // Names are compared by position, separately from the content, so swapping the names of two
    // constraints would fail.
    EXPECT_EQ(qconstr_names(api.env, lp), qnames);
    ASSERT_EQ(VRNbaropt(api.env, lp), 0);
    qcfix::CheckOptions o;
    // The point gets a looser bound than the objective: near an optimum, a small move in x can
    // change the objective by far less.
    o.xtol = 1e-3;
    const qcfix::QcpReport r = qcfix::check(api.env, lp, m, o);
    EXPECT_LE(r.primal, 1e-7) << r.first;
    EXPECT_LE(r.cone, 1e-7) << r.first;
    EXPECT_LE(r.distance, 1e-3) << r.first;
    EXPECT_LE(r.objective, 1e-6) << r.first;
    VRNfreeprob(api.env, &lp);
  }
}

// A quadratic objective follows its columns entry by entry (off-diagonal terms
// included), and the permuted QP reaches the optimum of the original.
//   min x² + xy + 2y² + z² − z − 4x  s.t.  x + y + z >= 1, x − z <= 3.
TEST(Permute, QuadraticObjectiveFollowsItsColumnsAndTheOptimumHolds) {
  const qcfix::QcpModel m{"qp",
                          "minimize\n obj: - 4 x - z + [ 2 x ^ 2 + 2 x * y + 4 y ^ 2 + 2 z ^ 2 ] / 2\n"
                          "subject to\n r1: x + y + z >= 1\n r2: x - z <= 3\nend\n",
                          {}};
  vtest::ApiEnv api;
  int st = 0;
  // base keeps the original order and serves as the reference. Both problems are loaded before a
  // seed is set, so neither is permuted by its read.
  VRNLPptr base = VRNcreateprob(api.env, &st, "base"), lp = VRNcreateprob(api.env, &st, "qp");
  ASSERT_EQ(qcfix::load(api.env, base, m), 0);
  ASSERT_EQ(qcfix::load(api.env, lp, m), 0);
  const int n = VRNgetnumcols(api.env, lp);
  const std::vector<std::string> order = names(api.env, lp, false, n), q = q_by_name(api.env, lp);
  // Three diagonal entries plus the xy term, which counts as both x.y and y.x.
  ASSERT_EQ(q.size(), 5u);
  ASSERT_TRUE(permute_moving(api.env, lp, m, order));
  EXPECT_EQ(VRNgetprobtype(api.env, lp), VRNPROB_QP);
  EXPECT_EQ(q_by_name(api.env, lp), q);
  ASSERT_EQ(VRNqpopt(api.env, base), 0);
  ASSERT_EQ(VRNqpopt(api.env, lp), 0);
  double z0 = 0, z1 = 0;
  ASSERT_EQ(VRNgetobjval(api.env, base, &z0), 0);
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z1), 0);
  // With the default lower bounds of 0, the optimum is x = 2, y = 0, z = 0.5 with objective 4 - 8
  // + 0.25 - 0.5 = -4.25, and both orders must reach it.
  EXPECT_NEAR(z1, z0, 1e-9 * (1 + std::fabs(z0)));
  std::vector<double> x0(n), x1(n);
  ASSERT_EQ(VRNgetx(api.env, base, x0.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetx(api.env, lp, x1.data(), 0, n - 1), 0);
  const std::vector<std::string> now = names(api.env, lp, false, n);
  for (int k = 0; k < n; ++k) {
    // Finds where the column stood before the permutation, which is its position in base. Entries
    // may be compared one by one because the objective is strictly convex and has a single optimal
    // point.
    const int j = static_cast<int>(std::find(order.begin(), order.end(), now[k]) - order.begin());
    EXPECT_NEAR(x1[k], x0[j], 1e-7) << now[k];
  }
  VRNfreeprob(api.env, &base);
  VRNfreeprob(api.env, &lp);
}

// A whole-model copy onto a problem with quadratic constraints leaves none:
// they named the old model's columns; a model read twice holds its own once.
TEST(Permute, CopyingAModelDropsTheQuadraticConstraints) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "qc");
  ASSERT_EQ(qcfix::load(api.env, lp, qcfix::portfolio()), 0);
  ASSERT_EQ(VRNgetnumqconstrs(api.env, lp), 1);
  const double obj[] = {1}, lb[] = {0}, ub[] = {1}, rhs[] = {1}, val[] = {1};
  const int beg[] = {0}, cnt[] = {1}, ind[] = {0};
  // A linear model of one column and one row, x <= 1 with x in [0, 1], copied over the portfolio
  // model.
  ASSERT_EQ(VRNcopylp(api.env, lp, 1, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
  EXPECT_EQ(VRNgetnumqconstrs(api.env, lp), 0);
  // The type must drop back with the constraints, so that the linear optimizer accepts the problem
  // below.
  EXPECT_EQ(VRNgetprobtype(api.env, lp), VRNPROB_LP);
  ASSERT_EQ(VRNprimopt(api.env, lp), 0);
  // A model read into the problem replaces its constraints (the reader copies
  // the model, then adds the file's constraints).
  for (int k = 0; k < 2; ++k) ASSERT_EQ(qcfix::load(api.env, lp, qcfix::shared_member()), 0);
  // The file holds two quadratic constraints; a read that added to the existing ones would give
  // four.
  EXPECT_EQ(VRNgetnumqconstrs(api.env, lp), 2);
  VRNfreeprob(api.env, &lp);
}
