// The symmetry step of the MIP presolve: interchangeable continuous columns
// get ordering rows x_i - x_j >= 0 when their group is large enough (seven
// columns under the full symmetric group: 21 rows), or are identified with
// the rows that become copies removed; the optimum of the test's hand model
// is kept and the postsolved incumbent is feasible on the model as given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mippresolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// k continuous columns y_i in [0, 10] with the y sum at least 15.  Shared
// switches (two binaries z, w: y_i <= 10 z + 3 w, cost 100 z + 40 w + sum y):
// the y and their rows are interchangeable while z and w stay, optimum 55 for
// k >= 5 (w = 1: 3k >= 15), 115 below.  Own switches (y_i <= 10 z_i, cost
// sum 5 z_i + y_i): the pairs (y_i, z_i) are interchangeable, optimum 25.
struct Facility : vtest::DenseModel {
  Facility(int k, bool own, std::initializer_list<std::pair<int, int>> params)
      : vtest::DenseModel(1, objective(k, own), std::vector<double>(width(k, own), 0.0), upper(k, own), rows(k, own),
                          std::string(k, 'L') + "G", rhs(k), {}, params) {
    std::string types(static_cast<size_t>(width(k, own)), 'C');
    for (int j = 0; j < (own ? k : 2); ++j) types[j] = 'B';
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
  }
  // Binaries first, then the y.
  static int width(int k, bool own) { return own ? 2 * k : k + 2; }
  static int first_y(int k, bool own) { return own ? k : 2; }
  static std::vector<double> objective(int k, bool own) {
    std::vector<double> c(width(k, own), 1.0);
    if (own) {
      for (int i = 0; i < k; ++i) c[i] = 5;
    } else {
      c[0] = 100;
      c[1] = 40;
    }
    return c;
  }
  static std::vector<double> upper(int k, bool own) {
    std::vector<double> u(width(k, own), 10.0);
    for (int j = 0; j < (own ? k : 2); ++j) u[j] = 1;
    return u;
  }
  static std::vector<std::vector<double>> rows(int k, bool own) {
    std::vector<std::vector<double>> r;
    for (int i = 0; i < k; ++i) {
      std::vector<double> row(width(k, own), 0.0);
      if (own) {
        row[i] = -10;
      } else {
        row[0] = -10;
        row[1] = -3;
      }
      row[first_y(k, own) + i] = 1;
      r.push_back(row);
    }
    std::vector<double> sum(width(k, own), 0.0);
    for (int i = 0; i < k; ++i) sum[first_y(k, own) + i] = 1;
    r.push_back(sum);
    return r;
  }
  static std::vector<double> rhs(int k) {
    std::vector<double> b(k, 0.0);
    b.push_back(15);
    return b;
  }
  // Rows and columns after the MIP presolve (those of the model when it
  // changed nothing, 0 and 0 when it eliminated everything).
  std::pair<int, int> presolved_size() {
    EXPECT_EQ(pre_mip_presolve(E(env), L(lp), 0, nullptr), 0);
    std::pair<int, int> s{VRNgetnumrows(env, lp), VRNgetnumcols(env, lp)};
    if (L(lp)->presolve) {
      const vrnlp *r = L(lp)->presolve->reduced;
      s = r ? std::pair<int, int>{r->data->nrows, r->data->ncols} : std::pair<int, int>{0, 0};
    }
    pre_discard_presolve(E(env), L(lp));
    return s;
  }
};

TEST(SymmetryPresolve, SevenContinuousColumnsGetTwentyOneOrderingRows) {
  struct Case {
    int k;
    int added;   // ordering rows expected
  } cases[] = {{5, 0}, {6, 0}, {7, 21}, {8, 28}};
  for (const Case &c : cases) {
    Facility off(c.k, true, {{VRN_PARAM_SYMMETRY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
    Facility on(c.k, true, {{VRN_PARAM_MIPDISPLAY, 0}});
    const auto a = off.presolved_size(), b = on.presolved_size();
    EXPECT_EQ(b.first - a.first, c.added) << c.k;
    EXPECT_EQ(b.second, a.second) << c.k;
  }
}

TEST(SymmetryPresolve, IdentifiedColumnsAndRemovedCopyRows) {
  // The symmetries that fix both binaries exchange the y: the k columns
  // become one, and of their k rows one stays (with ordering rows on or off:
  // no generator moves a binary, so no ordering row arises).
  for (int order_rows : {0, 1}) {
    const int k = 7;
    Facility off(k, false, {{VRN_PARAM_SYMMETRY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
    Facility on(k, false, {{VRN_PARAM_MIPDISPLAY, 0}});
    E(on.env)->lp_params->symmetry_order_rows = order_rows;
    const auto a = off.presolved_size(), b = on.presolved_size();
    EXPECT_EQ(a.second - b.second, k - 1);
    EXPECT_EQ(a.first - b.first, k - 1);
  }
}

TEST(SymmetryPresolve, OptimumAndPostsolvedIncumbentAtEveryLevel) {
  for (int k : {4, 7}) {
    for (bool own : {false, true}) {
      const double optimum = own ? 25 : k >= 5 ? 55 : 115;
      for (int level = -1; level <= 5; ++level) {
        for (int order_rows : {0, 1}) {
          SCOPED_TRACE("k " + std::to_string(k) + (own ? " own" : " shared") + " level " + std::to_string(level) +
                       " order rows " + std::to_string(order_rows));
          Facility m(k, own, {{VRN_PARAM_SYMMETRY, level}, {VRN_PARAM_MIPDISPLAY, 0}});
          E(m.env)->lp_params->symmetry_order_rows = order_rows;
          ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
          EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
          double z = 0;
          ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
          EXPECT_NEAR(z, optimum, 1e-6);
          const auto x = miptest::incumbent_x(m.env, m.lp);
          const auto check = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
          EXPECT_TRUE(check.feasible) << check.why;
          EXPECT_NEAR(check.objective, z, 1e-6);
        }
      }
    }
  }
}

}  // namespace
