// Model changes: random sequences of additions, deletions and changes compared
// with a whole-model copy of the final model, on the in-place and cached roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "problem/model/change_cache.h"
#include "runtime/clk.h"
#include "runtime/error.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "runtime/message.h"
#include "problem/model/names.h"
#include "problem/model/predicates.h"
#include "runtime/param.h"
#include "problem/model/query.h"
#include "test_support.h"
#include "problem/model/addition.h"
#include "problem/model/deletion.h"
#include "problem/model/change.h"
#include "problem/model/names.h"
#include "simplex/shared/row_copy.h"
#include "virnolib.h"

namespace {

// The expected model in its plainest form, changed in step with the problem under test. The map
// holds nonzero coefficients alone, because set_coef erases zeros, and so its size can be compared
// with the problem's nonzero count.
struct Ref {
  std::vector<double> obj, lb, ub;
  std::vector<std::string> cn;
  std::vector<double> rhs, rng;
  std::vector<char> sense;
  std::vector<std::string> rn;
  std::map<std::pair<int, int>, double> a;  // (row, col) -> value
  int n() const { return static_cast<int>(obj.size()); }
  int m() const { return static_cast<int>(rhs.size()); }
};

// The pointers lead into the strings of v, so the result is usable as long as v lives and is not
// changed.
std::vector<const char *> cstrs(const std::vector<std::string> &v) {
  std::vector<const char *> r;
  for (auto &s : v) r.push_back(s.c_str());
  return r;
}

// Builds a problem from a Ref in one copy call. The caller owns the result and frees it with
// lp_free_problem.
vrnlp *copy_of(Environment *env, const Ref &r) {
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "ref");
  std::vector<int64_t> beg;
  std::vector<int> cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < r.n(); ++j) {
    beg.push_back(static_cast<int64_t>(ind.size()));
    int c = 0;
    // One pass over the whole map for each column. The map is ordered by row and then column, so
    // the row indices of a column come out ascending.
    for (auto &e : r.a)
      if (e.first.second == j) { ind.push_back(e.first.first); val.push_back(e.second); ++c; }
    cnt.push_back(c);
  }
  // One spare element at the end of each array, here and below, keeps data() from being null when
  // the model has no columns, rows or entries. The counts passed to the call do not include it.
  beg.push_back(0); cnt.push_back(0); ind.push_back(0); val.push_back(0);
  auto cn = cstrs(r.cn), rn = cstrs(r.rn);
  std::vector<double> obj = r.obj, lb = r.lb, ub = r.ub, rhs = r.rhs, rng = r.rng;
  std::vector<char> sense = r.sense;
  obj.push_back(0); lb.push_back(0); ub.push_back(0); rhs.push_back(0); rng.push_back(0); sense.push_back('E');
  cn.push_back(nullptr); rn.push_back(nullptr);
  EXPECT_EQ(lp_copy_lp(env, lp, r.n(), r.m(), 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                       ind.data(), val.data(), lb.data(), ub.data(), rng.data(), cn.data(), rn.data()),
            0);
  return lp;
}

std::vector<std::string> names_of(Environment *env, vrnlp *lp, bool cols, int n) {
  std::vector<std::string> out;
  // An empty model has no valid range: the query below would ask for names 0 to -1.
  if (n == 0) return out;
  std::vector<char *> ptr(n);
  // 64 bytes for each name is well above the longest one used here, a short prefix with a serial
  // number and "long_name_here".
  std::vector<char> store(64 * n + 64);
  int64_t sur = 0;
  int st = cols ? lp_get_colname(env, lp, ptr.data(), store.data(), static_cast<int64_t>(store.size()), &sur, 0, n - 1)
                : lp_get_rowname(env, lp, ptr.data(), store.data(), static_cast<int64_t>(store.size()), &sur, 0, n - 1);
  EXPECT_EQ(st, 0);
  // A missing name turns into "?", which no Ref holds, so the comparison in expect_same fails
  // instead of reading a null pointer.
  for (int k = 0; k < n; ++k) out.emplace_back(st == 0 && ptr[k] ? ptr[k] : "?");
  return out;
}

// Reads the whole model back through the query functions and compares it with r exactly. The sizes
// are asserted first because the buffers and ranges below are built from r.
void expect_same(Environment *env, vrnlp *lp, const Ref &r, const std::string &where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(lp_get_numcols(env, lp), r.n());
  ASSERT_EQ(lp_get_numrows(env, lp), r.m());
  int n = r.n(), m = r.m();
  if (n > 0) {
    std::vector<double> v(n);
    ASSERT_EQ(lp_get_obj(env, lp, v.data(), 0, n - 1), 0);
    EXPECT_EQ(v, r.obj);
    ASSERT_EQ(lp_get_lb(env, lp, v.data(), 0, n - 1), 0);
    EXPECT_EQ(v, r.lb);
    ASSERT_EQ(lp_get_ub(env, lp, v.data(), 0, n - 1), 0);
    EXPECT_EQ(v, r.ub);
    EXPECT_EQ(names_of(env, lp, true, n), r.cn);
  }
  if (m > 0) {
    std::vector<double> v(m);
    ASSERT_EQ(lp_get_rhs(env, lp, v.data(), 0, m - 1), 0);
    EXPECT_EQ(v, r.rhs);
    std::vector<char> s(m);
    ASSERT_EQ(lp_get_sense(env, lp, s.data(), 0, m - 1), 0);
    EXPECT_EQ(s, r.sense);
    ASSERT_EQ(lp_get_rngval(env, lp, v.data(), 0, m - 1), 0);
    // Range values are compared for 'R' rows alone. The Ref may hold a value for a row of another
    // sense, and what the query returns there is left open.
    for (int i = 0; i < m; ++i)
      if (r.sense[i] == 'R') {
        EXPECT_EQ(v[i], r.rng[i]) << "row " << i;
      }
    EXPECT_EQ(names_of(env, lp, false, m), r.rn);
  }
  int st = 0;
  // Explicit zeros handed in by the operations must not be counted, since the Ref drops them.
  EXPECT_EQ(lp_get_numnz(env, lp, &st), static_cast<int64_t>(r.a.size()));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      // Starts at -1 so that an absent coefficient has to be written as 0 by the query, not just
      // left alone.
      double v = -1;
      ASSERT_EQ(lp_get_coef(env, lp, i, j, &v), 0);
      auto it = r.a.find({i, j});
      EXPECT_EQ(v, it == r.a.end() ? 0.0 : it->second) << "(" << i << "," << j << ")";
    }
}

// Applies random operations to the problem and to the Ref side by side. It is filled as an
// aggregate, so the order of the members matters to the test that creates it. It does not free lp;
// the test does.
struct Runner {
  Environment *env;
  vrnlp *lp;
  Ref r;
  std::mt19937 g;
  int serial = 0;
  bool prepare_each;
  int last_op = -1;
  // An empty range gives 0 without drawing from the generator.
  int rnd(int n) { return n <= 0 ? 0 : static_cast<int>(g() % static_cast<unsigned>(n)); }
  double val() {
    // k = 0 gives an explicit zero, k = 4 gives 3.0 where the formula would give a second zero,
    // and the others run from -1.5 to 2.0 in steps of 0.5. All of these are exact in binary, so
    // the comparisons need no tolerance.
    int k = rnd(9);
    return k == 0 ? 0.0 : (k - 4) * 0.5 + (k == 4 ? 3.0 : 0.0);
  }
  // The serial number makes every name new, and the letter n after the prefix keeps it apart from
  // the one-letter names of the starting model.
  std::string nm(char c) { return std::string(1, c) + "n" + std::to_string(++serial); }
  char sense() { return "LEGR"[rnd(4)]; }

  // Mirrors what the problem must do with a coefficient: a zero removes the entry, anything else
  // adds or overwrites it.
  void set_coef(int i, int j, double v) {
    if (v == 0.0) r.a.erase({i, j});
    else r.a[{i, j}] = v;
  }

  // Draws one of 14 operations, applies it to the problem and then repeats its effect on the Ref.
  // An operation that the current size does not allow is skipped. A failed assertion leaves this
  // function alone, so the caller has to check for it.
  void step() {
    int op = rnd(14);
    last_op = op;
    int n = r.n(), m = r.m();
    switch (op) {
      case 0: {  // rows with entries, maybe with new columns
        // One to three rows, together with at most one new column.
        int rc = 1 + rnd(3), cc = rnd(2);
        std::vector<double> rhs; std::vector<char> sn; std::vector<int64_t> beg; std::vector<int> ind;
        std::vector<double> v; std::vector<std::string> rn, cn;
        for (int k = 0; k < cc; ++k) cn.push_back(nm('x'));
        for (int k = 0; k < rc; ++k) {
          rhs.push_back(val()); sn.push_back("LEG"[rnd(3)]); rn.push_back(nm('r'));
          beg.push_back(static_cast<int64_t>(ind.size()));
          // Column indices run to n + cc - 1, so a new row can refer to the column that the same
          // call adds.
          for (int j = 0; j < n + cc; ++j)
            if (rnd(3) == 0) { ind.push_back(j); v.push_back(val()); }
        }
        auto rnp = cstrs(rn), cnp = cstrs(cn);
        // The spare entry keeps the pointers non-null when nothing was drawn. From here on the
        // real entry count is ind.size() - 1, both in the call and as the end of the last row.
        ind.push_back(0); v.push_back(0);
        ASSERT_EQ(lp_add_rows(env, lp, cc, rc, static_cast<int64_t>(ind.size()) - 1, rhs.data(), sn.data(), beg.data(),
                              ind.data(), v.data(), cc ? cnp.data() : nullptr, rnp.data()), 0);
        // A column that comes in with rows gets the defaults: objective 0, lower bound 0 and the
        // infinite upper bound 1e20.
        for (int k = 0; k < cc; ++k) { r.obj.push_back(0); r.lb.push_back(0); r.ub.push_back(1e20); r.cn.push_back(cn[k]); }
        for (int k = 0; k < rc; ++k) {
          r.rhs.push_back(rhs[k]); r.sense.push_back(sn[k]); r.rng.push_back(0); r.rn.push_back(rn[k]);
          int64_t e = k + 1 < rc ? beg[k + 1] : static_cast<int64_t>(ind.size()) - 1;
          // New row k lies at m + k, m being the row count before the call. Drawn zeros are
          // dropped by set_coef.
          for (int64_t p = beg[k]; p < e; ++p) set_coef(m + k, ind[p], v[p]);
        }
        break;
      }
      case 1: {  // columns with entries
        int cc = 1 + rnd(3);
        std::vector<double> obj, lb, ub, v; std::vector<int64_t> beg; std::vector<int> ind; std::vector<std::string> cn;
        for (int k = 0; k < cc; ++k) {
          // Lower bounds are 0, -1 or -2; the upper bound is either infinite or 4.
          obj.push_back(val()); lb.push_back(-rnd(3)); ub.push_back(rnd(2) ? 1e20 : 4.0); cn.push_back(nm('x'));
          beg.push_back(static_cast<int64_t>(ind.size()));
          for (int i = 0; i < m; ++i)
            if (rnd(3) == 0) { ind.push_back(i); v.push_back(val()); }
        }
        auto cnp = cstrs(cn);
        ind.push_back(0); v.push_back(0);
        ASSERT_EQ(lp_add_cols(env, lp, cc, static_cast<int64_t>(ind.size()) - 1, obj.data(), beg.data(), ind.data(),
                              v.data(), lb.data(), ub.data(), cnp.data()), 0);
        for (int k = 0; k < cc; ++k) {
          r.obj.push_back(obj[k]); r.lb.push_back(lb[k]); r.ub.push_back(ub[k]); r.cn.push_back(cn[k]);
          int64_t e = k + 1 < cc ? beg[k + 1] : static_cast<int64_t>(ind.size()) - 1;
          for (int64_t p = beg[k]; p < e; ++p) set_coef(ind[p], n + k, v[p]);
        }
        break;
      }
      case 2: {  // empty rows, ranged ones among them
        int rc = 1 + rnd(3);
        std::vector<double> rhs, rg; std::vector<char> sn; std::vector<std::string> rn;
        for (int k = 0; k < rc; ++k) {
          rhs.push_back(val()); sn.push_back(sense()); rn.push_back(nm('r'));
          // val() can be negative or zero, so ranged rows with ranges of either sign are added
          // too.
          rg.push_back(sn.back() == 'R' ? val() : 0.0);
        }
        auto rnp = cstrs(rn);
        ASSERT_EQ(lp_new_rows(env, lp, rc, rhs.data(), sn.data(), rg.data(), rnp.data()), 0);
        for (int k = 0; k < rc; ++k) { r.rhs.push_back(rhs[k]); r.sense.push_back(sn[k]); r.rng.push_back(rg[k]); r.rn.push_back(rn[k]); }
        break;
      }
      case 3: {  // empty columns
        int cc = 1 + rnd(3);
        std::vector<double> obj, lb, ub; std::vector<std::string> cn;
        // Free below (-1e20) with an upper bound from 0 to 3.
        for (int k = 0; k < cc; ++k) { obj.push_back(val()); lb.push_back(-1e20); ub.push_back(rnd(4)); cn.push_back(nm('x')); }
        auto cnp = cstrs(cn);
        ASSERT_EQ(lp_new_cols(env, lp, cc, obj.data(), lb.data(), ub.data(), nullptr, cnp.data()), 0);
        for (int k = 0; k < cc; ++k) { r.obj.push_back(obj[k]); r.lb.push_back(lb[k]); r.ub.push_back(ub[k]); r.cn.push_back(cn[k]); }
        break;
      }
      case 4: {  // delete a range of rows
        // Small models are left alone, so deletion cannot empty the rows. At most two rows go at a
        // time.
        if (m < 3) break;
        int b = rnd(m), e = b + rnd(2);
        // With m = 3 and b = 2 the drawn end may be 3, one past the last row; it is pulled back to
        // 2.
        if (e >= m) e = m - 1;
        ASSERT_EQ(lp_del_rows(env, lp, b, e), 0);
        int c = e - b + 1;
        r.rhs.erase(r.rhs.begin() + b, r.rhs.begin() + e + 1); r.sense.erase(r.sense.begin() + b, r.sense.begin() + e + 1);
        r.rng.erase(r.rng.begin() + b, r.rng.begin() + e + 1); r.rn.erase(r.rn.begin() + b, r.rn.begin() + e + 1);
        std::map<std::pair<int, int>, double> na;
        // The keys contain the row number, so the map is rebuilt. Deleting rows 2 to 3 gives c = 2
        // and moves row 5 to row 3, while rows before the range keep their number.
        for (auto &x : r.a) {
          int i = x.first.first;
          if (i >= b && i <= e) continue;
          na[{i > e ? i - c : i, x.first.second}] = x.second;
        }
        r.a = na;
        break;
      }
      case 5: {  // delete a set of columns
        if (n < 3) break;
        std::vector<int> del(n), map(n);
        int k = 0;
        // Just the mark 1 deletes a column; the marks 0, 2 and 4 all mean keep, and are drawn to
        // show that. map holds the expected new numbers, for example marks {0, 1, 4} become {0,
        // -1, 1}.
        for (int j = 0; j < n; ++j) { del[j] = rnd(4) == 0 ? 1 : rnd(3) * 2; map[j] = del[j] == 1 ? -1 : k++; }
        ASSERT_EQ(lp_del_set_cols(env, lp, del.data()), 0);
        // The call overwrites the marks with each column's new index, or -1 for a deleted one.
        EXPECT_EQ(del, map);
        Ref o = r;
        r.obj.clear(); r.lb.clear(); r.ub.clear(); r.cn.clear(); r.a.clear();
        for (int j = 0; j < n; ++j)
          if (map[j] >= 0) { r.obj.push_back(o.obj[j]); r.lb.push_back(o.lb[j]); r.ub.push_back(o.ub[j]); r.cn.push_back(o.cn[j]); }
        for (auto &x : o.a)
          if (map[x.first.second] >= 0) r.a[{x.first.first, map[x.first.second]}] = x.second;
        break;
      }
      case 6: {
        if (!n || !m) break;
        int i = rnd(m), j = rnd(n);
        double v = val();
        ASSERT_EQ(lp_chg_coef(env, lp, i, j, v), 0);
        set_coef(i, j, v);
        break;
      }
      case 7: {
        // The loop below draws until it has four different positions, and would not end in a
        // matrix with fewer than four cells.
        if (n * m < 4) break;
        std::map<std::pair<int, int>, double> pick;
        while (pick.size() < 4) pick[{rnd(m), rnd(n)}] = val();
        std::vector<int> ri, ci; std::vector<double> v;
        // The map has removed repeated positions, which matters because a list naming one position
        // twice is refused as a whole.
        for (auto &x : pick) { ri.push_back(x.first.first); ci.push_back(x.first.second); v.push_back(x.second); }
        ASSERT_EQ(lp_chg_coef_list(env, lp, 4, ri.data(), ci.data(), v.data()), 0);
        for (auto &x : pick) set_coef(x.first.first, x.first.second, x.second);
        break;
      }
      case 8: {
        if (!m) break;
        int i = rnd(m); double v = val();
        ASSERT_EQ(lp_chg_rhs(env, lp, 1, &i, &v), 0);
        r.rhs[i] = v;
        break;
      }
      case 9: {
        if (!m) break;
        int i = rnd(m); char s = sense();
        ASSERT_EQ(lp_chg_sense(env, lp, 1, &i, &s), 0);
        // The range value in the Ref is left as it is. A row that turns into 'R' must therefore
        // show the range it had before, even one set while it had another sense.
        r.sense[i] = s;
        break;
      }
      case 10: {
        if (!m) break;
        int i = rnd(m); double v = val();
        // Done for a row of any sense; the value becomes visible to expect_same once the row is
        // ranged.
        ASSERT_EQ(lp_chg_rngval(env, lp, 1, &i, &v), 0);
        r.rng[i] = v;
        break;
      }
      case 11: {
        if (!n) break;
        // 'B' passes both tests below and sets both bounds to v. Nothing here keeps the lower
        // bound under the upper one, so crossed bounds must be stored as given.
        int j = rnd(n); char t = "LUB"[rnd(3)]; double v = val();
        ASSERT_EQ(lp_chg_bounds(env, lp, 1, &j, &t, &v), 0);
        if (t != 'U') r.lb[j] = v;
        if (t != 'L') r.ub[j] = v;
        break;
      }
      case 12: {
        if (!n) break;
        int j = rnd(n); double v = val();
        ASSERT_EQ(lp_chg_obj(env, lp, 1, &j, &v), 0);
        r.obj[j] = v;
        break;
      }
      case 13: {
        if (!n || !m) break;
        int j = rnd(n), i = rnd(m);
        // The row name is longer than the names it usually replaces, so the name store has to cope
        // with growing entries.
        std::string a = nm('q'), b = nm('s') + "long_name_here";
        const char *pa = a.c_str(), *pb = b.c_str();
        ASSERT_EQ(lp_chg_col_names(env, lp, 1, &j, &pa), 0);
        ASSERT_EQ(lp_chg_row_names(env, lp, 1, &i, &pb), 0);
        r.cn[j] = a; r.rn[i] = b;
        break;
      }
    }
    // One road brings the problem to its prepared state after each operation; the other goes
    // straight on to the next operation, so pending changes can meet further changes.
    if (prepare_each) {
      ASSERT_EQ(lp_prepare_query(env, lp), 0) << "after op " << op << " cols " << lp->data->ncols << "/" << lp->data->colspace << " pend " << lp->data->pending_range_cols << " nz " << lp->data->nzspace;
    }
  }
};

// One way of running the sequences: whether the problem is prepared after each operation, and how
// much spare room its arrays get.
struct Road {
  bool prepare_each;
  int growth;  // internal growth parameters; 0 leaves no room beyond each need
};

class ChangeRandomTest : public ::testing::TestWithParam<Road> {};

TEST_P(ChangeRandomTest, SequencesMatchCopyOfFinalModel) {
  vtest::TestEnv env;
  Road road = GetParam();
  // Set before the problem is created, so the copy call and all later growth see the same values.
  env->lp_params->row_growth_reserve = road.growth;
  env->lp_params->col_growth_reserve = road.growth;
  env->lp_params->nz_growth_reserve = road.growth;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    // The initialisers follow the member order of Runner: env, lp, r, g, serial, prepare_each.
    // Seeding with the loop's number makes each sequence repeatable.
    Runner run{env, nullptr, {}, std::mt19937(seed), 0, road.prepare_each};
    run.r.obj = {1, -2, 3}; run.r.lb = {0, -1, 0}; run.r.ub = {4, 1e20, 2};
    run.r.cn = {"a", "b", "c"}; run.r.rhs = {1, 2, 3}; run.r.rng = {0, 0, 2}; run.r.sense = {'L', 'G', 'R'};
    run.r.rn = {"r", "s", "t"}; run.r.a = {{{0, 0}, 1.0}, {{1, 1}, -2.0}, {{2, 0}, 0.5}, {{2, 2}, 4.0}};
    run.lp = copy_of(env, run.r);
    for (int s = 0; s < 70; ++s) {
      run.step();
      // An assertion that fails inside step() ends step() alone. Without this check the next
      // operations would run on a problem and a Ref that no longer agree.
      if (::testing::Test::HasFatalFailure()) return;
      // Compares after steps 22, 45 and 68. The queries may bring the problem up to date, so they
      // are kept rare to let changes build up in between.
      if (s % 23 == 22) expect_same(env, run.lp, run.r, "seed " + std::to_string(seed) + " step " + std::to_string(s));
    }
    expect_same(env, run.lp, run.r, "final, seed " + std::to_string(seed));
    // The same comparison on a problem copied whole from the final Ref. If it fails too, the cause
    // lies in the copy or the queries and not in the sequence of changes.
    vrnlp *copy = copy_of(env, run.r);
    expect_same(env, copy, run.r, "copy, seed " + std::to_string(seed));
    lp_free_problem(env, &copy);
    lp_free_problem(env, &run.lp);
  }
}

// All four combinations of preparing or not with a growth setting of -1 or 0. Each runs the same
// 12 seeds.
INSTANTIATE_TEST_SUITE_P(Roads, ChangeRandomTest,
                         ::testing::Values(Road{false, -1}, Road{true, -1}, Road{false, 0}, Road{true, 0}));

}  // namespace

namespace {

// Two columns with bounds [0, 1] and one row x + 2y <= 3, without names. The caller frees it.
vrnlp *small(Environment *env) {
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "t");
  double obj[] = {1, 2}, rhs[] = {3}, lb[] = {0, 0}, ub[] = {1, 1};
  char sense[] = {'L'};
  int64_t beg[] = {0, 1};
  int cnt[] = {1, 1}, ind[] = {0, 0};
  double val[] = {1, 2};
  EXPECT_EQ(lp_copy_lp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  return lp;
}

TEST(ChangeTest, RejectedAdditionKeepsDerivedData) {
  vtest::TestEnv env;
  vrnlp *lp = small(env);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  // Gives the problem a solution record, which a rejected addition must leave in place. Its
  // survival is checked after both failed calls.
  ASSERT_EQ(lp_init_solution_info(env, lp, 1), 0);
  // The NaN is expected to be refused with the data check on, so it is switched on before the
  // additions.
  env->lp_params->datacheck = 1;
  double nan = std::nan("");
  EXPECT_EQ(lp_add_cols(env, lp, 1, 0, &nan, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1225);
  char bad = 'X';
  EXPECT_EQ(lp_new_rows(env, lp, 1, nullptr, &bad, nullptr, nullptr), -1215);
  EXPECT_NE(lp->solinfo, nullptr);
  EXPECT_EQ(lp_get_numcols(env, lp), 2);
  EXPECT_EQ(lp_get_numrows(env, lp), 1);
  lp_free_problem(env, &lp);
}

TEST(ChangeTest, BadInputLeavesModelUnchanged) {
  vtest::TestEnv env;
  vrnlp *lp = small(env);
  int i5 = 5, i0 = 0;
  double one = 1.0;
  char g = 'Q', lt = 'L';
  EXPECT_EQ(lp_chg_coef(env, lp, 3, 0, 1.0), VRNERR_INDEX_RANGE);
  // Row -1 together with column -2 is not treated as a plain index error but has a status of its
  // own.
  EXPECT_EQ(lp_chg_coef(env, lp, -1, -2, 1.0), VRNERR_NO_RHS_IN_OBJ);
  EXPECT_EQ(lp_chg_rhs(env, lp, 1, &i5, &one), VRNERR_INDEX_RANGE);
  // Unlike the index errors around it, a bad sense comes back negated.
  EXPECT_EQ(lp_chg_sense(env, lp, 1, &i0, &g), -VRNERR_BAD_SENSE);
  EXPECT_EQ(lp_chg_bounds(env, lp, 1, &i5, &lt, &one), VRNERR_INDEX_RANGE);
  EXPECT_EQ(lp_chg_obj(env, lp, -1, &i0, &one), VRNERR_BAD_ARGUMENT);
  // The first two entries both name position (0, 1), so the list is refused whatever values it
  // carries.
  int r[] = {0, 0, 0}, c[] = {1, 1, 0};
  double v[] = {1, 2, 3};
  EXPECT_EQ(lp_chg_coef_list(env, lp, 3, r, c, v), VRNERR_DUP_ENTRY);
  // The range ends at row 1 and the model has just row 0. The whole range is refused, including
  // its valid part.
  EXPECT_EQ(lp_del_rows(env, lp, 0, 1), VRNERR_INDEX_RANGE);
  double x = 0;
  ASSERT_EQ(lp_get_coef(env, lp, 0, 1, &x), 0);
  EXPECT_EQ(x, 2.0);
  // Infinite bounds: the warning cases leave the bound.
  double big = 1e30;
  // A lower bound of 1e30 is infinite in the wrong direction. The call returns 0 and the bound
  // stays at 0.
  EXPECT_EQ(lp_chg_bounds(env, lp, 1, &i0, &lt, &big), 0);
  ASSERT_EQ(lp_get_lb(env, lp, &x, 0, 0), 0);
  EXPECT_EQ(x, 0.0);
  lp_free_problem(env, &lp);
}

// What every reader of a problem relies on is checked whatever the data-check
// parameter says, before anything changes, with the entry's position in the
// printed line: senses of new rows, bound letters, name arrays without null
// entries, names without control characters (the one rule for every name), and
// the key of a single name change.
TEST(ChangeTest, ShapeOfChangesIsCheckedWithoutTheDataCheck) {
  vtest::TestEnv env;
  vtest::Sink sink;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &sink, &vtest::Sink::put), 0);
  vrnlp *lp = small(env);
  // Makes sure that the statuses below do not depend on the data check having been switched on.
  ASSERT_EQ(env->lp_params->datacheck, 0);
  const double one[] = {1, 1}, zero[] = {0, 0};
  const int idx[] = {0, 1};
  // The bad entry stands second in each array, so the printed position is 1. The changed-sense
  // case passes a pointer to the second sense and hence expects position 0.
  const char bad_sense[] = {'L', 'l'}, bad_lu[] = {'L', 'X'};
  const char *null_entry[] = {"fine", nullptr}, *tab[] = {"a\tb", "c"}, *newline[] = {"ok", "x\n"};
  const int64_t beg[] = {0, 0};
  // Each case is a call, the status it must return and the exact text it must print. The lambdas
  // capture by reference, so they work on the one problem that all the cases share.
  struct Case {
    const char *what;
    std::function<int()> call;
    int status;
    const char *line;
  } cases[] = {
      {"new rows, bad sense", [&] { return lp_new_rows(env, lp, 2, one, bad_sense, nullptr, nullptr); }, -1215,
       "VIRNO Error  1215: Illegal sense entry 1.\n"},
      {"added rows, bad sense",
       [&] { return lp_add_rows(env, lp, 0, 2, 0, one, bad_sense, beg, nullptr, nullptr, nullptr, nullptr); },
       -1215, "VIRNO Error  1215: Illegal sense entry 1.\n"},
      {"changed sense", [&] { return lp_chg_sense(env, lp, 1, idx, bad_sense + 1); }, -1215,
       "VIRNO Error  1215: Illegal sense entry 0.\n"},
      {"bound letter", [&] { return lp_chg_bounds(env, lp, 2, idx, bad_lu, zero); }, -1229,
       "VIRNO Error  1229: Illegal bound change specified by entry 1.\n"},
      {"tightened bound letter", [&] { return lp_tighten_bounds(env, lp, 2, idx, bad_lu, zero); }, -1229,
       "VIRNO Error  1229: Illegal bound change specified by entry 1.\n"},
      {"null column name", [&] { return lp_new_cols(env, lp, 2, one, zero, one, nullptr, null_entry); }, -1224,
       "VIRNO Error  1224: Null pointer 1 in name array.\n"},
      {"null row name", [&] { return lp_new_rows(env, lp, 2, one, nullptr, nullptr, null_entry); }, -1224,
       "VIRNO Error  1224: Null pointer 1 in name array.\n"},
      {"null name in a change", [&] { return lp_chg_col_names(env, lp, 2, idx, null_entry); }, -1224,
       "VIRNO Error  1224: Null pointer 1 in name array.\n"},
      {"tab in a new column name", [&] { return lp_new_cols(env, lp, 2, one, zero, one, nullptr, tab); }, -1236,
       "VIRNO Error  1236: Control character in string.\n"},
      {"line end in a row name",
       [&] { return lp_add_rows(env, lp, 0, 2, 0, one, nullptr, beg, nullptr, nullptr, nullptr, newline); },
       -1236, "VIRNO Error  1236: Control character in string.\n"},
      {"tab in a problem name", [&] { return lp_chg_probname(env, lp, "p\tq"); }, -1236,
       "VIRNO Error  1236: Control character in string.\n"},
      {"tab in an objective name", [&] { return lp_copy_objname(env, lp, "o\to"); }, -1236,
       "VIRNO Error  1236: Control character in string.\n"},
      {"unknown name key", [&] { return lp_chg_name(env, lp, 'x', 0, "n"); }, VRNERR_BAD_ARGUMENT, ""},
  };
  // The bounds before any call. Each refused call is followed by a comparison with these, which
  // catches a change list applied up to its bad entry.
  double lb0[2], ub0[2];
  ASSERT_EQ(lp_get_lb(env, lp, lb0, 0, 1), 0);
  ASSERT_EQ(lp_get_ub(env, lp, ub0, 0, 1), 0);
  for (const Case &c : cases) {
    sink.lines.clear();
    EXPECT_EQ(c.call(), c.status) << c.what;
    // The whole output is compared, so an extra line fails as well. The unknown key is expected to
    // print nothing.
    EXPECT_EQ(sink.all(), c.line) << c.what;
    EXPECT_EQ(lp_get_numrows(env, lp), 1) << c.what;
    EXPECT_EQ(lp_get_numcols(env, lp), 2) << c.what;
    // The model was made without names. A name call that failed halfway would show as a name table
    // that now exists.
    EXPECT_FALSE(lp_has_col_names(lp)) << c.what;
    EXPECT_FALSE(lp_has_row_names(lp)) << c.what;
    double lb[2], ub[2];
    char sense = 0;
    ASSERT_EQ(lp_get_lb(env, lp, lb, 0, 1), 0);
    ASSERT_EQ(lp_get_ub(env, lp, ub, 0, 1), 0);
    ASSERT_EQ(lp_get_sense(env, lp, &sense, 0, 0), 0);
    EXPECT_EQ(std::vector<double>(lb, lb + 2), std::vector<double>(lb0, lb0 + 2)) << c.what;
    EXPECT_EQ(std::vector<double>(ub, ub + 2), std::vector<double>(ub0, ub0 + 2)) << c.what;
    EXPECT_EQ(sense, 'L') << c.what;
  }
  char name[8];
  int64_t sur = 0;
  ASSERT_EQ(lp_get_probname(env, lp, name, sizeof name, &sur), 0);
  // The refused renaming in the cases has left the name given at creation.
  EXPECT_STREQ(name, "t");
  int st = 0;
  // The same rule for names holds at creation: no problem is returned and the status comes through
  // st.
  EXPECT_EQ(lp_create_problem(env, &st, "bad\nname"), nullptr);
  EXPECT_EQ(st, -1236);
  lp_free_problem(env, &lp);
}

TEST(ChangeTest, SmallAdditionsQueueAndFlushAtThreshold) {
  vtest::TestEnv env;
  // No spare columns or nonzeros are reserved, so a new column finds no room in the arrays and is
  // queued.
  env->lp_params->col_growth_reserve = 0;
  env->lp_params->nz_growth_reserve = 0;
  vrnlp *lp = small(env);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  int64_t beg = 0;
  int ind = 0;
  double val = 1.0;
  for (int k = 0; k < 10; ++k) {
    ASSERT_EQ(lp_add_cols(env, lp, 1, 1, nullptr, &beg, &ind, &val, nullptr, nullptr, nullptr), 0);
    // After each of the first ten additions the cache still holds changes that have not been
    // applied.
    EXPECT_FALSE(lp->data->change_cache->clean) << k;
  }
  // The stored column count is the applied one: the ten queued columns are not in it yet.
  EXPECT_EQ(lp->data->ncols, 2);
  ASSERT_EQ(lp_add_cols(env, lp, 1, 1, nullptr, &beg, &ind, &val, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(lp->data->change_cache->clean);
  // The eleventh addition applies the queue together with itself: 2 + 11 = 13 columns. Each new
  // column has one entry and the model began with 2, so the nonzeros come to 13 as well.
  EXPECT_EQ(lp->data->ncols, 13);
  int st = 0;
  EXPECT_EQ(lp_get_numnz(env, lp, &st), 13);
  lp_free_problem(env, &lp);
}

TEST(ChangeTest, IndexListsFollowDeletions) {
  // In these lists an entry of 0 or more is a column, and row i is stored as -1 - i. The list
  // names column 0 and rows 1, 2 and 5.
  int pos[] = {0, -2, -3, -6};
  double val[] = {1, 2, 3, 4};
  int n = 4;
  // Deleting rows 2 to 3 drops the entry -3 (row 2) along with its value. Row 5 becomes row 3, so
  // -6 turns into -4 and keeps its value 4.
  lp_index_list_del_rows(pos, val, &n, 2, 3, clk_get_default_counter());
  ASSERT_EQ(n, 3);
  EXPECT_EQ(pos[2], -4);
  EXPECT_EQ(val[2], 4);
  // Deleting columns 1 to 2 drops column 2 and moves column 4 to 2. The row entry -8 is not
  // touched by a deletion of columns.
  int pc[] = {0, 2, 4, -8};
  n = 4;
  lp_index_list_del_cols(pc, val, &n, 1, 2, clk_get_default_counter());
  ASSERT_EQ(n, 3);
  EXPECT_EQ(pc[1], 2);
  EXPECT_EQ(pc[2], -8);
  double e[] = {1, 2, 3, 4};
  n = 4;
  // The end 9 lies past the last element and is cut back to it, so elements 2 and 3 go and two
  // remain.
  lp_array_del_range_clamped(e, &n, 2, 9, clk_get_default_counter());
  EXPECT_EQ(n, 2);
}

}  // namespace

namespace {

// The 64-bit family hands a coefficient-list count through whole: a list longer
// than the int range is refused with 1810 and changes nothing, never truncated
// into a shorter list.
TEST(ChangeCoefListTest, CountBeyondIntRangeIsRefusedWhole) {
  vtest::TestEnv env;
  int st = -1;
  vrnlp *lp = lp_create_problem(env, &st, "wide");
  ASSERT_EQ(st, 0);
  double obj[] = {1.0, 1.0}, rhs[] = {1.0, 2.0}, lb[] = {0.0, 0.0}, ub[] = {1.0, 1.0};
  char sense[] = {'L', 'L'};
  int64_t beg[] = {0, 1};
  int cnt[] = {1, 1}, ind[] = {0, 1};
  double val[] = {1.0, 1.0};
  ASSERT_EQ(lp_copy_lp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
            0);
  // The list sets (1, 0) to 5 and (0, 1) to 7. Both positions are empty in the diagonal starting
  // matrix, so any entry written by a refused call can be seen.
  int rows[] = {1, 0}, cols[] = {0, 1};
  double vals[] = {5.0, 7.0};
  // The value is 4294967298, whose low 32 bits are 2. The arrays hold just two entries, so the
  // count has to be refused before the list is read.
  const int64_t wide = int64_t{1} << 32 | 2;  // would read as 2 if it were truncated
  EXPECT_EQ(VRNLchgcoeflist(static_cast<vrnenv *>(env.env), lp, wide, rows, cols, vals), VRNERR_OVERFLOW);
  double c = -1;
  ASSERT_EQ(lp_get_coef(env, lp, 1, 0, &c), 0);
  EXPECT_EQ(c, 0.0);
  // The same arrays with their true count go through, so the refusal above was due to the count
  // alone.
  EXPECT_EQ(VRNLchgcoeflist(static_cast<vrnenv *>(env.env), lp, 2, rows, cols, vals), 0);
  ASSERT_EQ(lp_get_coef(env, lp, 1, 0, &c), 0);
  EXPECT_EQ(c, 5.0);
  lp_free_problem(env, &lp);
}

}  // namespace

namespace {

// Without a kept presolved model, rows on original columns and objective
// changes meant for it apply to the problem alone, after a warning; bad input is
// refused before anything is printed or changed.
TEST(ChangePresolvedTest, WithoutPresolvedModelTheProblemAloneChanges) {
  vtest::TestEnv env;
  int st = -1;
  vrnlp *lp = lp_create_problem(env, &st, "pre");
  ASSERT_EQ(st, 0);
  double obj[] = {1.0, 1.0}, rhs[] = {1.0}, lb[] = {0.0, 0.0}, ub[] = {1.0, 1.0};
  char sense[] = {'L'};
  int64_t beg[] = {0, 1};
  // The second column is empty: its begin is 1 and its count 0.
  int cnt[] = {1, 0}, ind[] = {0};
  double val[] = {1.0};
  ASSERT_EQ(lp_copy_lp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  vtest::Sink warn;
  // The warnings are expected on channel 1, not on channel 0, where the other tests listen for
  // errors.
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warn, &vtest::Sink::put), 0);

  double nrhs[] = {3.0, 4.0};
  char nsense[] = {'G', 'E'};
  // The first new row has entries 0 and 1 and reads 2x + 5y >= 3. The second has entry 2 and reads
  // 7y = 4.
  int64_t rbeg[] = {0, 2};
  int rind[] = {0, 1, 1};
  double rval[] = {2.0, 5.0, 7.0};
  // Adding no rows succeeds with all arrays null and gives no warning.
  EXPECT_EQ(lp_pre_add_rows(env, lp, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // A null begin array is refused although there are rows to add, and the check comes before the
  // warning.
  EXPECT_EQ(lp_pre_add_rows(env, lp, 2, 3, nrhs, nsense, nullptr, rind, rval, nullptr), VRNERR_NULL_POINTER);
  EXPECT_TRUE(warn.lines.empty());
  ASSERT_EQ(lp_pre_add_rows(env, lp, 2, 3, nrhs, nsense, rbeg, rind, rval, nullptr), 0);
  EXPECT_EQ(warn.all(), "Warning: Adding rows to the presolved model fails.\n");
  // The two new rows follow the original one, so the second of them is row 2, whose coefficient on
  // column 1 is 7.
  EXPECT_EQ(lp_get_numrows(env, lp), 3);
  double c = 0;
  ASSERT_EQ(lp_get_coef(env, lp, 2, 1, &c), 0);
  EXPECT_EQ(c, 7.0);

  warn.lines.clear();
  int bad[] = {5};
  double nv[] = {4.0};
  // Index 5 does not exist in a model of two columns. As with the rows, the refusal comes ahead of
  // the warning, so the sink stays empty.
  EXPECT_NE(lp_pre_chg_obj(env, lp, 1, bad, nv), 0);
  EXPECT_TRUE(warn.lines.empty());
  int good[] = {1};
  ASSERT_EQ(lp_pre_chg_obj(env, lp, 1, good, nv), 0);
  EXPECT_EQ(warn.all(), "Warning: Changing the objective of the presolved model fails.\n");
  double o = 0;
  ASSERT_EQ(lp_get_obj(env, lp, &o, 1, 1), 0);
  EXPECT_EQ(o, 4.0);
  // warn was declared after env and is destroyed before it. Removing the destination first means
  // that the environment holds no pointer to a sink that is gone.
  msg_del_func_dest(env, env->channel_ptr[1], &warn, &vtest::Sink::put);
  lp_free_problem(env, &lp);
}

}  // namespace

// Tightening bounds keeps the nonbasic row copy valid when every listed column
// is basic and not fixed (the copy holds no basic column), and gives it up as
// soon as one is nonbasic or fixed.  A kept copy must hold what a fresh fill
// gives, and the re-solve from it must reach the optimum of a fresh model with
// the same bounds.
TEST(ChangeTest, TighteningBasicColumnsKeepsTheNonbasicRowCopy) {
  const vtest::DenseLp lp0{"three rows", 1, {-3, -2, -4, -1}, {0, 0, 0, 0}, {10, 10, 10, 10},
                           {{1, 1, 2, 1}, {2, 1, 1, 0}, {1, 3, 0, 2}}, "LLL", {12, 14, 15}, {}, 1, 0};
  enum Pick { kBasic, kTwoBasic, kNonbasic, kBasicAndNonbasic, kFixedBasic };
  const Pick picks[] = {kBasic, kTwoBasic, kNonbasic, kBasicAndNonbasic, kFixedBasic};
  for (Pick pick : picks) {
    SCOPED_TRACE("pick " + std::to_string(pick));
    // Each pick starts from a new model, so the bounds and the basis of one round do not carry
    // over to the next.
    vtest::DenseModel a(lp0.objsen, lp0.obj, lp0.lb, lp0.ub, lp0.rows, lp0.sense, lp0.rhs, {},
                        {{VRN_PARAM_SIMDISPLAY, 0}});
    Environment *env = reinterpret_cast<Environment *>(a.env);
    vrnlp *lp = reinterpret_cast<vrnlp *>(a.lp);
    const int n = static_cast<int>(lp0.obj.size()), m = static_cast<int>(lp0.rhs.size());
    ASSERT_EQ(VRNdualopt(a.env, a.lp), 0);
    ASSERT_EQ(VRNgetstat(a.env, a.lp), 1);
    // The solve must leave a valid row copy behind, or the checks on keeping it would say nothing.
    ASSERT_NE(lp->row_copy, nullptr);
    ASSERT_TRUE(lp->row_copy->valid);
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetx(a.env, a.lp, x.data(), 0, n - 1), 0);
    std::vector<int> basic, nonbasic;
    // A column status of 1 means basic. The columns are sorted by what the solve gave, so the
    // picks do not rely on knowing the optimal basis.
    for (int j = 0; j < n; ++j) (lp->solinfo->cstat[j] == 1 ? basic : nonbasic).push_back(j);
    ASSERT_GE(basic.size(), 2u) << "the fixture needs two basic columns";
    ASSERT_GE(nonbasic.size(), 1u) << "the fixture needs a nonbasic column";
    std::vector<int> idx;
    std::vector<char> lu;
    std::vector<double> bd;
    // A basic column's upper bound lowered halfway to its value keeps it
    // basic-able and not fixed; a nonbasic column's upper bound is lowered to
    // its value plus one.
    auto tighten = [&](int j) {
      idx.push_back(j);
      lu.push_back('U');
      // A basic column at 4 with upper bound 10 gets the bound 7; a nonbasic one at 0 gets 1. The
      // current point stays within the new bounds in both cases.
      bd.push_back(lp->solinfo->cstat[j] == 1 ? (x[j] + lp0.ub[j]) / 2 : x[j] + 1);
    };
    bool keeps = true;
    switch (pick) {
      case kBasic: tighten(basic[0]); break;
      case kTwoBasic: tighten(basic[0]); tighten(basic[1]); break;
      case kNonbasic: tighten(nonbasic[0]); keeps = false; break;
      // One nonbasic column in the list is enough to give up the copy, even though the first entry
      // by itself would keep it.
      case kBasicAndNonbasic: tighten(basic[0]); tighten(nonbasic[0]); keeps = false; break;
      case kFixedBasic: {
        // Fixed first (the copy stays valid: the column is basic), then tightened.
        const int j = basic[0];
        const char b = 'B';
        // Sets both bounds to the column's current value. The column was basic and not yet fixed
        // when the call came, which is why the copy survives this step and not the next.
        ASSERT_EQ(lp_tighten_bounds(env, lp, 1, &j, &b, &x[static_cast<size_t>(j)]), 0);
        ASSERT_TRUE(lp->row_copy->valid);
        idx.push_back(j);
        lu.push_back('U');
        // The same value again: the bound does not move, but the column is now fixed, and that
        // alone gives up the copy.
        bd.push_back(x[static_cast<size_t>(j)]);
        keeps = false;
        break;
      }
    }
    // All entries go in one call, since the decision about the copy is made for the list as a
    // whole.
    ASSERT_EQ(lp_tighten_bounds(env, lp, static_cast<int>(idx.size()), idx.data(), lu.data(), bd.data()), 0);
    ASSERT_NE(lp->row_copy, nullptr);
    EXPECT_EQ(lp->row_copy->valid != 0, keeps);
    if (lp->row_copy->valid) {
      int st = 0;
      // A second copy with the same entry capacity is filled from the current problem and serves
      // as the expected content.
      NonbasicRowCopy *fresh = spx_create_row_copy(env, m, lp->row_copy->entry_capacity, &st);
      ASSERT_NE(fresh, nullptr);
      ASSERT_EQ(spx_fill_row_copy(env, fresh, lp, nullptr, nullptr, 0), 0);
      for (int i = 0; i < m; ++i) {
        // The order of entries within a row may differ between the two copies, so both are sorted
        // as (column, value) pairs before they are compared.
        std::vector<std::pair<int, double>> kept, filled;
        for (int64_t q = lp->row_copy->row_begin[i]; q < lp->row_copy->row_end[i]; ++q)
          kept.emplace_back(lp->row_copy->entry_column[q], lp->row_copy->entry_value[q]);
        for (int64_t q = fresh->row_begin[i]; q < fresh->row_end[i]; ++q)
          filled.emplace_back(fresh->entry_column[q], fresh->entry_value[q]);
        std::sort(kept.begin(), kept.end());
        std::sort(filled.begin(), filled.end());
        EXPECT_EQ(kept, filled) << "row " << i;
      }
      spx_destroy_row_copy(env, &fresh);
    }
    // The re-solve against a fresh model with the tightened bounds.
    std::vector<double> ub(lp0.ub);
    // Repeats the tightened upper bounds on the original data, so that the second model receives
    // the final bounds without going through any change call.
    for (size_t k = 0; k < idx.size(); ++k) ub[static_cast<size_t>(idx[k])] = bd[k];
    std::vector<double> lb(lp0.lb);
    // The fixed pick also raised the lower bound, in its earlier call with 'B'. That value equals
    // bd[0].
    if (pick == kFixedBasic) lb[static_cast<size_t>(idx[0])] = bd[0];
    vtest::DenseModel b(lp0.objsen, lp0.obj, lb, ub, lp0.rows, lp0.sense, lp0.rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}});
    // The first model solves again from what its earlier solve left, the second from nothing.
    // Equal status and objective show that a kept copy did not mislead the solver.
    ASSERT_EQ(VRNdualopt(a.env, a.lp), 0);
    ASSERT_EQ(VRNdualopt(b.env, b.lp), 0);
    ASSERT_EQ(VRNgetstat(a.env, a.lp), VRNgetstat(b.env, b.lp));
    double za = 0, zb = 0;
    ASSERT_EQ(VRNgetobjval(a.env, a.lp, &za), 0);
    ASSERT_EQ(VRNgetobjval(b.env, b.lp, &zb), 0);
    EXPECT_NEAR(za, zb, 1e-9);
  }
}
