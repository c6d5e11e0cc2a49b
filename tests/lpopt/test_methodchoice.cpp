// The automatic LP method choice for the node LPs of the mixed-integer search:
// a node LP of at least 200000 rows and 200000 columns whose columns that are
// not fixed carry no cost goes to the primal simplex, anything else to the
// dual.
#include <gtest/gtest.h>

#include <vector>

#include "lpopt/lpdriver.h"
#include "lpopt/methodchoice.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

struct Case {
  const char *what;
  int rows, cols, probtype;
  int costly;        // column given the cost, -1 none
  double cost;
  bool costly_fixed;  // that column's bounds are equal
  int method;        // the expected choice
};

// rows x cols: row i holds x_i + x_(i+1 mod cols) <= 1; every column in [0, 1].
int choose(const Case &k) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = VRNcreateprob(env, &st, "node");
  const int n = k.cols, m = k.rows;
  std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0), rhs(m, 1.0);
  std::vector<char> sense(m, 'L');
  if (k.costly >= 0) {
    obj[k.costly] = k.cost;
    if (k.costly_fixed) ub[k.costly] = 0.0;
  }
  std::vector<std::vector<int>> by_col(n);
  for (int i = 0; i < m; ++i) {
    by_col[i % n].push_back(i);
    by_col[(i + 1) % n].push_back(i);
  }
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    cnt[j] = static_cast<int>(by_col[j].size());
    for (int i : by_col[j]) ind.push_back(i), val.push_back(1.0);
  }
  EXPECT_EQ(VRNcopylp(env, lp, n, m, VRN_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                      val.data(), lb.data(), ub.data(), nullptr),
            0);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, 0);
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  p->probtype = k.probtype;
  int method = -1;
  EXPECT_EQ(opt_choose_lp_method(reinterpret_cast<Environment *>(env), p, 0, &method), 0) << k.what;
  p->probtype = LP_PROB_LP;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return method;
}

TEST(LpMethodChoice, LargeNodeLpWithoutCostGoesToThePrimal) {
  const int big = 200000;
  const Case cases[] = {
      {"node LP, no cost", big, big, LP_PROB_NODELP, -1, 0, false, 1},
      {"node LP, one column with cost 2e-10", big, big, LP_PROB_NODELP, big - 1, 2e-10, false, 2},
      {"node LP, cost exactly 1e-10", big, big, LP_PROB_NODELP, 7, 1e-10, false, 1},
      {"node LP, the costly column fixed", big, big, LP_PROB_NODELP, 3, 5.0, true, 1},
      {"node LP, one row short", big - 1, big, LP_PROB_NODELP, -1, 0, false, 2},
      {"node LP, one column short", big, big - 1, LP_PROB_NODELP, -1, 0, false, 2},
      {"plain LP, no cost", big, big, LP_PROB_LP, -1, 0, false, 2},
  };
  for (const Case &k : cases) EXPECT_EQ(choose(k), k.method) << k.what;
}

}  // namespace
