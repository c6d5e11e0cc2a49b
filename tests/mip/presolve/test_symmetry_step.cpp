// The symmetry step of the MIP presolve: interchangeable continuous columns
// get ordering rows x_i - x_j >= 0 when their group is large enough (seven
// columns under the full symmetric group: 21 rows), or are identified with
// the rows that become copies removed; the optimum of the test's hand model
// is kept and the postsolved incumbent is feasible on the model as given.
// Symmetric copies that share no row become one copy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presolve/integer/link_forest.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/structure/symmetry_detect.h"
#include "presolve/presolve.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Rows and columns after the MIP presolve (those of the model when it
// changed nothing, 0 and 0 when it eliminated everything).
std::pair<int, int> presolved_size_of(VRNENVptr env, VRNLPptr lp) {
  EXPECT_EQ(pre_mip_presolve(E(env), L(lp), 0, nullptr), 0);
  std::pair<int, int> s{VRNgetnumrows(env, lp), VRNgetnumcols(env, lp)};
  if (L(lp)->presolve) {
    const vrnlp *r = L(lp)->presolve->reduced;
    s = r ? std::pair<int, int>{r->data->nrows, r->data->ncols} : std::pair<int, int>{0, 0};
  }
  pre_discard_presolve(E(env), L(lp));
  return s;
}

// The model solved to the optimum, its incumbent checked on the model as
// given.
void expect_solved(VRNENVptr env, VRNLPptr lp, double optimum) {
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6);
  const auto x = miptest::incumbent_x(env, lp);
  const auto check = miptest::check_incumbent(env, lp, x, 1e-5);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6);
}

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
  std::pair<int, int> presolved_size() { return presolved_size_of(env, lp); }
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
          expect_solved(m.env, m.lp, optimum);
        }
      }
    }
  }
}

// k copies of a block (z_i, u_i binary, y_i in [0, 10]) that share only the
// integer w in [0, 3]: y_i <= 10 z_i, y_i + 2 u_i + w >= 4, z_i + u_i <= 1,
// cost 6 w + sum 5 z_i + 3 u_i + y_i.  Columns: w, then z, u, y per copy.
struct Copies : vtest::DenseModel {
  Copies(int k, std::initializer_list<std::pair<int, int>> params)
      : vtest::DenseModel(1, objective(k), std::vector<double>(1 + 3 * k, 0.0), upper(k), rows(k),
                          sense(k), rhs(k), {}, params) {
    std::string types = "I";
    for (int i = 0; i < k; ++i) types += "BBC";
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
  }
  static std::vector<double> objective(int k) {
    std::vector<double> c{6};
    for (int i = 0; i < k; ++i) c.insert(c.end(), {5, 3, 1});
    return c;
  }
  static std::vector<double> upper(int k) {
    std::vector<double> u{3};
    for (int i = 0; i < k; ++i) u.insert(u.end(), {1, 1, 10});
    return u;
  }
  static std::vector<std::vector<double>> rows(int k) {
    std::vector<std::vector<double>> r;
    for (int i = 0; i < k; ++i) {
      const int z = 1 + 3 * i, u = z + 1, y = z + 2;
      std::vector<double> a(1 + 3 * k, 0.0), b(a), c(a);
      a[y] = 1, a[z] = -10;
      b[y] = 1, b[u] = 2, b[0] = 1;
      c[z] = 1, c[u] = 1;
      r.insert(r.end(), {a, b, c});
    }
    return r;
  }
  static std::string sense(int k) {
    std::string s;
    for (int i = 0; i < k; ++i) s += "LGL";
    return s;
  }
  static std::vector<double> rhs(int k) {
    std::vector<double> b;
    for (int i = 0; i < k; ++i) b.insert(b.end(), {0, 4, 1});
    return b;
  }
  // The optimum by enumeration: for each w the cheapest feasible (z, u) of
  // one copy with the least y it allows, taken k times.
  static double optimum(int k) {
    double best = 1e30;
    for (int w = 0; w <= 3; ++w) {
      double copy = 1e30;
      for (int z = 0; z <= 1; ++z)
        for (int u = 0; u <= 1 - z; ++u) {
          const double y = std::max(0.0, 4.0 - 2 * u - w);
          if (y <= 10.0 * z) copy = std::min(copy, 5.0 * z + 3.0 * u + y);
        }
      if (copy < 1e29) best = std::min(best, 6.0 * w + k * copy);
    }
    return best;
  }
  std::pair<int, int> presolved_size() { return presolved_size_of(env, lp); }
};

TEST(SymmetryPresolve, CopiesSharingNoRowBecomeOne) {
  // Without ordering rows (too few continuous columns for them at k = 4, or
  // switched off) copies go whole: their three columns each, never the last
  // copy.  (Exchanges of copies overlapping one already linked are not
  // taken, so how many go depends on the generators found.)
  struct Case {
    int k, order_rows;
  } cases[] = {{4, 1}, {4, 0}, {9, 0}};
  for (const Case &c : cases) {
    Copies off(c.k, {{VRN_PARAM_SYMMETRY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
    Copies on(c.k, {{VRN_PARAM_MIPDISPLAY, 0}});
    E(on.env)->lp_params->symmetry_order_rows = c.order_rows;
    const auto a = off.presolved_size(), b = on.presolved_size();
    const int gone = a.second - b.second;
    EXPECT_GE(gone, 3) << c.k << " " << c.order_rows;
    EXPECT_LE(gone, 3 * (c.k - 1)) << c.k << " " << c.order_rows;
    EXPECT_EQ(gone % 3, 0) << c.k << " " << c.order_rows;
  }
}

TEST(SymmetryPresolve, CopiesKeepTheOptimumAndThePostsolvedIncumbent) {
  for (int k : {4, 9}) {
    const double optimum = Copies::optimum(k);
    for (int level = -1; level <= 5; ++level) {
      for (int order_rows : {0, 1}) {
        SCOPED_TRACE("k " + std::to_string(k) + " level " + std::to_string(level) + " order rows " +
                     std::to_string(order_rows));
        Copies m(k, {{VRN_PARAM_SYMMETRY, level}, {VRN_PARAM_MIPDISPLAY, 0}});
        E(m.env)->lp_params->symmetry_order_rows = order_rows;
        expect_solved(m.env, m.lp, optimum);
      }
    }
  }
}

// The count of the root cut loop's restart test: the copies a new presolve
// would identify under the MIP object's bounds, whole copies (three columns
// each), never the last one; none when the bounds tell the copies apart or
// the reduction is switched off; the bounds themselves are left as they are.
TEST(SymmetryPresolve, ReductionCountOfCopiesUnderTheRootBounds) {
  struct Case {
    const char *what;
    bool apart;     // the first copy's y gets another upper bound
    bool masked;    // reduction-mask bit 71 set
  } cases[] = {{"alike", false, false}, {"told apart", true, false}, {"switched off", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int k = 2;
    Copies m(k, {{VRN_PARAM_MIPDISPLAY, 0}});
    vrnlp *lp = L(m.lp);
    if (!lp->mip) {
      ASSERT_EQ(mip_reset_problem_mip_data(E(m.env), lp), 0);
    }
    ASSERT_EQ(mip_prepare_mip_object(E(m.env), lp, 0, 0, nullptr), 0);
    MipObject *mip = lp->mip->mip_object;
    ASSERT_EQ(mip_setup_search_structures(E(m.env), lp, mip), 0);
    ASSERT_NE(mip->lower_bounds, nullptr);
    ASSERT_EQ(sym_detect_symmetry(E(m.env), lp, mip, 0), 0);
    const auto *group = static_cast<const SymmetryGroup *>(lp->mip->symmetry.current);
    ASSERT_TRUE(sym_has_group(group));
    if (c.apart) mip->upper_bounds[3] = 9;
    if (c.masked) E(m.env)->mip_params->reduction_mask_mip2 |= int64_t{1} << 7;
    const int n = lp->data->ncols;
    const std::vector<double> lb(mip->lower_bounds, mip->lower_bounds + n);
    const std::vector<double> ub(mip->upper_bounds, mip->upper_bounds + n);
    const int64_t count = pre_symmetry_reduction_count(E(m.env), lp, group);
    if (c.apart || c.masked) {
      EXPECT_EQ(count, 0);
    } else {
      EXPECT_EQ(count, 3 * (k - 1));
    }
    EXPECT_EQ(std::vector<double>(mip->lower_bounds, mip->lower_bounds + n), lb);
    EXPECT_EQ(std::vector<double>(mip->upper_bounds, mip->upper_bounds + n), ub);
  }
}

// The copy rule on a hand-made group over six columns: patterns given as
// rows of columns; rows[j] the model rows of column j.
TEST(SymmetryPresolve, CopyRuleRefusesSharedRowsOtherBoundsAndLinkedColumns) {
  struct Case {
    const char *what;
    std::vector<std::vector<int32_t>> patterns;   // each: copies row after row, row length given below
    std::vector<int32_t> lengths;
    std::vector<std::vector<int32_t>> column_rows;
    std::vector<double> ub;
    std::vector<std::pair<int, int>> links;        // (h, f): x_h = x_f expected; all others roots
  } cases[] = {
      {"disjoint copies", {{0, 1, 2, 3, 4, 5}}, {2}, {{0}, {0, 1}, {2}, {2, 3}, {4}, {4, 5}}, {1, 1, 1, 1, 1, 1},
       {{2, 0}, {3, 1}, {4, 0}, {5, 1}}},
      {"two copies share a row", {{0, 1, 2, 3}}, {2}, {{0}, {0, 1}, {1}, {2}, {3}, {3}}, {1, 1, 1, 1, 1, 1}, {}},
      {"bounds differ at a position", {{0, 1, 2, 3}}, {2}, {{0}, {1}, {2}, {3}, {4}, {5}}, {1, 1, 1, 2, 1, 1}, {}},
      // Patterns are taken by row length: the second one comes later.
      {"a later pattern over a linked column", {{0, 1}, {1, 4, 2, 5}}, {1, 2}, {{0}, {1}, {2}, {3}, {4}, {5}},
       {1, 1, 1, 1, 1, 1}, {{1, 0}}},
      {"a removed column", {{0, 1, 2, 3}}, {2}, {{0}, {1}, {2}, {}, {4}, {5}}, {1, 1, 1, 1, 1, 1}, {{2, 0}}},
  };
  vtest::TestEnv env;
  Environment *e = env.env;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = 6, m = 6;
    std::vector<SymmetricPattern> pats(c.patterns.size());
    std::vector<SymmetricPatternNode> nodes(c.patterns.size());
    std::vector<std::vector<int32_t>> entries = c.patterns;
    int64_t total = 0;
    for (size_t q = 0; q < pats.size(); ++q) {
      pats[q] = SymmetricPattern{0, static_cast<int32_t>(entries[q].size()) / c.lengths[q], c.lengths[q],
                                 entries[q].data()};
      nodes[q] = SymmetricPatternNode{q + 1 < pats.size() ? &nodes[q + 1] : nullptr, &pats[q]};
      total += static_cast<int64_t>(entries[q].size());
    }
    SymmetryGroup *group = nullptr;
    ASSERT_EQ(sym_build_group(e, n, "BBBBBB", nodes.data(), static_cast<int32_t>(pats.size()), total, &group), 0);
    std::vector<int64_t> begin{0};
    std::vector<int32_t> rows, counts(n, 0);
    for (int j = 0; j < n; ++j) {
      rows.insert(rows.end(), c.column_rows[j].begin(), c.column_rows[j].end());
      begin.push_back(static_cast<int64_t>(rows.size()));
    }
    counts[3] = c.column_rows[3].empty() ? -1 : 0;   // the empty column 3 counts as removed
    std::vector<double> lb(n, 0.0), ub = c.ub;
    std::vector<int32_t> row_mark(m, 0);
    std::vector<uint8_t> column_mark(n, 0);
    AffineLinkForest *forest = nullptr;
    ASSERT_EQ(mip_link_forest_create(e, &forest, m, n, n), 0);
    const int64_t links = pre_link_symmetric_copies(e, group, begin.data(), rows.data(), counts.data(), nullptr,
                                                    "BBBBBB", lb.data(), ub.data(), forest, row_mark.data(),
                                                    column_mark.data());
    EXPECT_EQ(links, static_cast<int64_t>(c.links.size()));
    for (int j = 0; j < n; ++j) {
      double scale = 0, offset = 0;
      const int root = mip_link_forest_resolve(e, forest, j, &scale, &offset);
      int expected = j;
      for (const auto &l : c.links)
        if (l.first == j) expected = l.second;
      EXPECT_EQ(root, expected) << j;
      EXPECT_EQ(scale, 1.0) << j;
      EXPECT_EQ(offset, 0.0) << j;
    }
    for (int i = 0; i < m; ++i) EXPECT_EQ(row_mark[i], 0);
    mip_link_forest_free(e, &forest);
    sym_free_group(e, &group);
  }
}

}  // namespace
