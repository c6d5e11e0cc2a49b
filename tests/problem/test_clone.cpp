// Cloning: a clone is independent of its source.
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "problem/model/problem_record.h"
#include "problem/model/query.h"
#include "test_support.h"
#include "problem/model/change.h"
#include "problem/model/names.h"
#include "runtime/clk.h"

#include <cstring>
#include <string>

namespace {

TEST(CloneTest, CloneIsIndependentOfSource) {
  vtest::TestEnv env;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "src");
  double obj[] = {1, 2}, rhs[] = {3}, lb[] = {0, 0}, ub[] = {1, 1};
  char sense[] = {'L'};
  int64_t beg[] = {0, 1};
  int cnt[] = {1, 1}, ind[] = {0, 0};
  double val[] = {1, 2};
  const char *cn[] = {"a", "b"};
  ASSERT_EQ(lp_copy_lp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, cn, nullptr), 0);
  vrnlp *c = lp_clone_prob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(lp_chg_coef(env, c, 0, 1, 5.0), 0);
  const char *nn = "renamed";
  int j = 0;
  ASSERT_EQ(lp_chg_col_names(env, c, 1, &j, &nn), 0);
  double v = 0;
  ASSERT_EQ(lp_get_coef(env, lp, 0, 1, &v), 0);
  EXPECT_EQ(v, 2.0);
  ASSERT_EQ(lp_get_coef(env, c, 0, 1, &v), 0);
  EXPECT_EQ(v, 5.0);
  int k = -1;
  ASSERT_EQ(lp_get_colindex(env, lp, "a", &k), 0);
  EXPECT_EQ(k, 0);
  lp_free_problem(env, &lp);
  // The clone outlives its source.
  ASSERT_EQ(lp_get_colindex(env, c, "renamed", &k), 0);
  EXPECT_EQ(k, 0);
  lp_free_problem(env, &c);
}


// The model lp holds, with the capacities its arrays got when asked.
std::string model_of(const vrnlp *lp, bool capacities = false) {
  const ProblemData *d = lp->data;
  std::string o = std::to_string(d->ncols) + " " + std::to_string(d->nrows) + " " + std::to_string(d->objsen) +
                  " ranged " + std::to_string(d->pending_range_cols) + "\n";
  if (capacities)
    o += "cap " + std::to_string(d->colspace) + " " + std::to_string(d->rowspace) + " " + std::to_string(d->nzspace) +
         " " + std::to_string(d->colnamespace) + " " + std::to_string(d->rownamespace) + "\n";
  for (int j = 0; j < d->ncols; ++j) {
    o += "c" + std::to_string(j) + " " + std::to_string(d->obj[j]) + " [" + std::to_string(d->lb[j]) + "," +
         std::to_string(d->ub[j]) + "] @" + std::to_string(d->matbeg[j]) + ":";
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
      o += " " + std::to_string(d->matind[e]) + "=" + std::to_string(d->matval[e]);
    if (d->colname) o += " '" + std::string(d->colname[j]) + "'";
    o += "\n";
  }
  for (int i = 0; i < d->nrows; ++i) {
    o += "r" + std::to_string(i) + " " + d->sense[i] + " " + std::to_string(d->rhs[i]);
    if (d->rngval) o += " rng " + std::to_string(d->rngval[i]);
    if (d->rowname) o += " '" + std::string(d->rowname[i]) + "'";
    o += "\n";
  }
  return o;
}

// A clone's copy of the model takes the source's data as a problem object
// holds them (no checks again, the matrix and packed names as blocks).  It
// must give the model, the capacities and the work that the checked copy of
// the same arrays gives: with names packed in their stores, with names no
// longer in index order in their store after renames, with a column moved or
// grown by a new entry, and without names.
TEST(CloneTest, CloneCopiesTheModelTheCheckedCopyGives) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    vtest::TestEnv env;
    int st = 0;
    vrnlp *lp = lp_create_problem(env, &st, "src");
    ASSERT_NE(lp, nullptr);
    double obj[] = {1, -2, 0.5}, rhs[] = {3, -1, 4}, lb[] = {0, -1e30, 1}, ub[] = {1, 5, 1e30}, rng[] = {0, 0, 2};
    char sense[] = {'L', 'G', 'R'};
    int64_t beg[] = {0, 2, 5};  // position 4 unused
    int cnt[] = {2, 2, 1}, ind[] = {0, 2, 1, 2, 0, 0};
    double val[] = {1, 2, -3, 4, 9, 5};
    const char *cn[] = {"a", "bb", "ccc"}, *rn[] = {"r0", "r1", "r2"};
    ASSERT_EQ(lp_copy_lp(env, lp, 3, 3, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, kind == 3 ? nullptr : cn,
                         kind == 3 ? nullptr : rn),
              0);
    if (kind == 1) {
      const char *longer[] = {"a_much_longer_name_than_before", "r"};
      int j = 0, i = 2;
      ASSERT_EQ(lp_chg_col_names(env, lp, 1, &j, &longer[0]), 0);
      ASSERT_EQ(lp_chg_row_names(env, lp, 1, &i, &longer[1]), 0);
    }
    if (kind == 2) {
      ASSERT_EQ(lp_chg_coef(env, lp, 1, 0, 7.0), 0);
      ASSERT_EQ(lp_chg_coef(env, lp, 0, 2, 0.0), 0);
      ASSERT_EQ(lp_chg_coef(env, lp, 2, 2, -6.0), 0);
    }
    const ProblemData *d = lp->data;
    vrnlp *ref = lp_create_problem(env, &st, "ref");
    vrnlp *c = lp_create_problem(env, &st, "copy");
    ASSERT_NE(ref, nullptr);
    ASSERT_NE(c, nullptr);
    WorkCounter *wc = env_counter(env);
    uint64_t w0 = wc->count;
    ASSERT_EQ(lp_copy_lp(env, ref, d->ncols, d->nrows, d->objsen, d->obj, d->rhs, d->sense, d->matbeg, d->matcnt,
                         d->matind, d->matval, d->lb, d->ub, d->rngval, d->colname, d->rowname),
              0);
    const uint64_t checked = wc->count - w0;
    w0 = wc->count;
    ASSERT_EQ(lp_copy_lp_from_problem(env, c, lp, true), 0);
    EXPECT_EQ(wc->count - w0, checked);
    EXPECT_EQ(model_of(c, true), model_of(ref, true));
    EXPECT_EQ(model_of(c), model_of(lp));
    // The copy owns its names.
    if (kind != 3) {
      EXPECT_NE(c->data->colname[0], lp->data->colname[0]);
      EXPECT_EQ(std::string(c->data->colname[0]), std::string(lp->data->colname[0]));
    }
    vrnlp *k = lp_clone_core(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(model_of(k), model_of(lp));
    EXPECT_EQ(lp_copy_lp_from_problem(env, c, c, true), VRNERR_BAD_ARGUMENT);
    EXPECT_EQ(lp_copy_lp_from_problem(env, c, nullptr, true), VRNERR_NO_PROBLEM);
    lp_free_problem(env, &k);
    lp_free_problem(env, &c);
    lp_free_problem(env, &ref);
    lp_free_problem(env, &lp);
  }
}

}  // namespace
