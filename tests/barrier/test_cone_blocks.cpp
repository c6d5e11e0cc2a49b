// The cone barrier's cone lists and the cone blocks of its normal matrix
// against the test's own algebra: head-first member lists, merged row
// patterns, the complementarity count and sum, the normal matrix that the
// column provider assembles (cones as a sparse part plus a rank-one term over
// their rows) equal to Ā W² Āᵀ computed densely here, its factor's solves
// (sparse cones, and dense cones as a pair of product-form updates) and the
// stored-vector product, at 1 and 4 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "barrier/cone/cone.h"
#include "barrier_fixture.h"
#include "problem/problem.h"
#include "test_support.h"

namespace {

using bartest::norm_inf;
using bartest::on_team;

Environment *env_of(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }

struct Cone {
  std::vector<int> cols;
  std::vector<double> coef;   // coefficient of each column's square
  char sense;
};

// A seeded LP (m rows, n columns, every column nonzero) with quadratic
// constraints Σ coef x_j² sense 0 attached to its set.
struct ConeModel {
  std::unique_ptr<vtest::DenseModel> dm;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  int m, n;
  std::vector<std::vector<double>> rows;
  std::string sense;

  ~ConeModel() { qc_free_qconstr_set(env, &lp->qconstrs); }
  ConeModel(int m_, int n_, unsigned seed, const std::vector<Cone> &cones, int colnz = 0) : m(m_), n(n_) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-2, 2), p(0, 1);
    rows.assign(m, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j) {
      rows[g() % m][j] = 1.0 + p(g);
      for (int i = 0; i < m; ++i)
        if (p(g) < 0.3) rows[i][j] = u(g);
    }
    const char senses[] = {'L', 'E', 'G'};
    for (int i = 0; i < m; ++i) sense += senses[i % 3];
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, VRN_INFBOUND), rhs(m, 1.0);
    std::initializer_list<std::pair<int, int>> none = {};
    std::initializer_list<std::pair<int, int>> dense = {{VRN_PARAM_BARCOLNZ, colnz}};
    dm = std::make_unique<vtest::DenseModel>(1, obj, lb, ub, rows, sense, rhs, std::vector<double>{},
                                             colnz > 0 ? dense : none);
    lp = dm->lp;
    env = env_of(dm->env);
    EXPECT_EQ(qc_reset_qconstr_set(env, &lp->qconstrs), 0);
    for (const Cone &c : cones) {
      const int q = static_cast<int>(c.cols.size());
      EXPECT_EQ(qc_append_qconstr(env, lp->qconstrs, 0, 0, q, 0.0, c.sense, nullptr, nullptr, c.cols.data(),
                                  c.cols.data(), c.coef.data(), nullptr),
                0);
    }
  }
};

std::vector<int32_t> members(const BarrierProblemData *d, int k) {
  return std::vector<int32_t>(d->cone_ind + d->cone_beg[k], d->cone_ind + d->cone_beg[k + 1]);
}

TEST(ConeLists, HeadsComeFirstAsTheSenseSays) {
  const std::vector<Cone> cones = {
      {{0, 1, 2}, {1, 1, -1}, 'L'},    // x² + y² − t² ≤ 0: t to the front
      {{3, 4, 6}, {-1, -1, 1}, 'G'},   // t² − x² − y² ≥ 0 with t last: t to the front
      {{5, 7}, {2, 1}, 'L'},           // no term of −1: the first stays the head
      {{8, 9}, {1, -1}, 'G'},          // 'G' with the +1 term first: kept
  };
  ConeModel cm(5, 10, 3, cones);
  int status = 0;
  BarrierWorkspace *ws = bar_create_workspace(cm.env, cm.lp, &status);
  ASSERT_EQ(status, 0);
  const BarrierProblemData *d = ws->data;
  ASSERT_EQ(d->num_cones, 4);
  EXPECT_EQ(members(d, 0), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(members(d, 1), (std::vector<int32_t>{6, 4, 3}));
  EXPECT_EQ(members(d, 2), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(members(d, 3), (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(d->cone_beg[4], 10);
  bar_free_workspace(cm.env, &ws);
}

TEST(ConeLists, LpWorkspaceHasNoCones) {
  ConeModel cm(4, 6, 5, {});
  qc_free_qconstr_set(cm.env, &cm.lp->qconstrs);
  int status = 0;
  BarrierWorkspace *ws = bar_create_workspace(cm.env, cm.lp, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ws->data->num_cones, 0);
  EXPECT_EQ(ws->data->cone_beg, nullptr);
  EXPECT_EQ(ws->data->cone_ind, nullptr);
  bar_free_workspace(cm.env, &ws);
}

TEST(ConeLists, MergedPatternsAreSortedUnionsOwnedByTheHead) {
  const std::vector<Cone> cones = {{{0, 1, 2}, {1, 1, -1}, 'L'}, {{3, 4}, {1, -1}, 'L'}};
  ConeModel cm(6, 7, 11, cones);
  int status = 0;
  BarrierWorkspace *ws = bar_create_workspace(cm.env, cm.lp, &status);
  ASSERT_EQ(status, 0);
  const BarrierProblemData *d = ws->data;
  for (int excluded = 0; excluded < 2; ++excluded) {
    std::vector<int32_t> len(7, -5);
    std::vector<int32_t *> rows(7, nullptr);
    std::vector<int8_t> ex(7, 0);
    if (excluded) ex[4] = 1;   // the second cone's head
    ASSERT_EQ(qc_merge_cone_patterns(cm.env, d, ex.data(), len.data(), rows.data()), 0);
    for (int k = 0; k < 2; ++k) {
      const std::vector<int32_t> mem = members(d, k);
      std::vector<int32_t> want;
      for (int i = 0; i < cm.m; ++i) {
        bool any = false;
        for (int32_t j : mem) any = any || cm.rows[i][j] != 0.0;
        if (any) want.push_back(i);
      }
      const int32_t h = mem[0];
      ASSERT_NE(rows[h], nullptr);
      EXPECT_EQ(std::vector<int32_t>(rows[h], rows[h] + len[h]), want);
      for (size_t q = 1; q < mem.size(); ++q) {
        if (k == 1 && excluded) {
          EXPECT_EQ(rows[mem[q]], nullptr);
          EXPECT_EQ(len[mem[q]], -5);
        } else {
          EXPECT_EQ(rows[mem[q]], rows[h]);
          EXPECT_EQ(len[mem[q]], len[h]);
        }
      }
    }
    EXPECT_NE(rows[2], rows[4]);   // two cones sharing rows hold separate arrays
    qc_free_cone_patterns(cm.env, d, rows.data());
    for (int32_t *r : rows) EXPECT_EQ(r, nullptr);
  }
  bar_free_workspace(cm.env, &ws);
}

TEST(ConeLists, ComplementarityCountAndSum) {
  BarrierProblemData d{};
  char sense[] = {'E', 'L', 'G'};
  double lb[] = {0.0, -1e20, 2.0, -3.0};
  d.num_cols = 4;
  d.num_rows = 3;
  d.sense = sense;
  d.lb = lb;
  WorkCounter *ctr = env_counter(nullptr);
  EXPECT_EQ(qc_complementarity_count(&d, ctr), 7);
  double x[] = {1, 2, 3, 4, 9, 5, 6}, z[] = {0.5, 1, 2, 0.25, 7, 3, 0.5};
  BarrierIterate it{};
  it.x = x;
  it.z = z;
  it.tau = 2.0;
  it.kappa = 0.75;
  const double want = 2.0 * 0.75 + 1 * 0.5 + 2 * 1 + (3 - 2.0 * 2) * 2 + (4 + 2.0 * 3) * 0.25 + 5 * 3 + 6 * 0.5;
  EXPECT_DOUBLE_EQ(qc_complementarity_sum(&d, &it, ctr), want);
}

// A workspace set up as the cone barrier does, with seeded scaling data:
// ordinary weights, and per cone θ² and g = √2·θ·u with ⟨u, u⟩_J = 1, so that
// W² = θ²(2uuᵀ − J) is positive definite.
struct ConeSetup {
  ConeModel &cm;
  BarrierWorkspace *ws = nullptr;
  int status = 0;
  std::vector<double> wcol, wrow;            // ordinary column and slack weights (problem numbering)
  std::vector<double> th2cone;               // per cone
  std::vector<double> g;                     // per column (cone members)
  ConeSetup(ConeModel &c, unsigned seed, bool cold, int threads) : cm(c) {
    Environment *env = cm.env;
    ws = bar_create_workspace(env, cm.lp, &status);
    if (status) return;
    BarrierProblemData *d = ws->data;
    d->threads = threads;
    d->cone_mode = 2;
    if ((status = bar_create_row_copy(env, ws))) return;
    bar_fill_row_copy(d, env_counter(env));
    if ((status = bar_find_dense_cone_columns(env, ws))) return;
    if ((status = bar_create_normal_factor(env, ws))) return;
    if ((status = bar_create_iterate(env, ws))) return;
    if ((status = bar_create_solver_state(env, ws, 1))) return;
    if ((status = bar_compute_normal_ordering(env, ws))) return;
    if ((status = bar_analyze_normal_factor(env, ws, 0))) return;
    if ((status = bar_permute_rows_to_factor(env, ws))) return;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.2, 3.0), v(-1.0, 1.0);
    const int n = cm.n, m = cm.m;
    wcol.resize(n);
    wrow.resize(m);
    g.assign(n, 0.0);
    for (auto &w : wcol) w = cold ? 1.0 : u(gen);
    for (auto &w : wrow) w = cold ? 1.0 : u(gen);
    th2cone.resize(d->num_cones);
    BarrierConeState *cs = ws->state->cone;
    for (int k = 0; k < d->num_cones; ++k) {
      th2cone[k] = cold ? 1.0 : u(gen);
      const double th = std::sqrt(th2cone[k]);
      const std::vector<int32_t> mem = members(d, k);
      double s2 = 0.0;
      std::vector<double> uu(mem.size());
      for (size_t q = 1; q < mem.size(); ++q) {
        uu[q] = cold ? 0.0 : v(gen);
        s2 += uu[q] * uu[q];
      }
      uu[0] = std::sqrt(1.0 + s2);
      for (size_t q = 0; q < mem.size(); ++q) {
        g[mem[q]] = std::sqrt(2.0) * th * uu[q];
        cs->theta2[mem[q]] = th2cone[k];
        cs->weight[mem[q]] = g[mem[q]];
      }
    }
    for (int j = 0; j < n; ++j)
      if (cs->member_of[j] >= 0) cs->weight[j] = wcol[j];
    // Slack weights by factor position (rows renumbered).
    for (int p = 0; p < m; ++p) cs->weight[n + p] = cm.sense[ws->factor->perm[p]] == 'E' ? 0.0 : wrow[ws->factor->perm[p]];
    status = qc_refresh_cone_vectors(env, ws);
  }
  ~ConeSetup() { bar_free_workspace(cm.env, &ws); }

  // M = Ā W² Āᵀ + slack weights, densely, in problem row numbering.
  std::vector<std::vector<double>> dense_normal() const {
    const int m = cm.m, n = cm.n;
    const BarrierProblemData *d = ws->data;
    std::vector<std::vector<double>> W(n, std::vector<double>(n, 0.0));
    std::vector<int> in_cone(n, -1);
    for (int k = 0; k < d->num_cones; ++k)
      for (int32_t j : members(d, k)) in_cone[j] = k;
    for (int j = 0; j < n; ++j)
      if (in_cone[j] < 0) W[j][j] = wcol[j];
    for (int k = 0; k < d->num_cones; ++k) {
      const std::vector<int32_t> mem = members(d, k);
      for (size_t a = 0; a < mem.size(); ++a) {
        W[mem[a]][mem[a]] += a == 0 ? -th2cone[k] : th2cone[k];
        for (size_t b = 0; b < mem.size(); ++b) W[mem[a]][mem[b]] += g[mem[a]] * g[mem[b]];
      }
    }
    std::vector<std::vector<double>> M(m, std::vector<double>(m, 0.0));
    for (int i = 0; i < m; ++i)
      for (int l = 0; l < m; ++l) {
        double s = 0.0;
        for (int a = 0; a < n; ++a)
          for (int b = 0; b < n; ++b) s += cm.rows[i][a] * W[a][b] * cm.rows[l][b];
        M[i][l] = s;
      }
    for (int i = 0; i < m; ++i)
      if (cm.sense[i] != 'E') M[i][i] += wrow[i];
    return M;
  }
};

std::vector<Cone> three_cones() {
  return {{{0, 1, 2}, {1, 1, -1}, 'L'}, {{3, 4, 6, 7}, {-1, -1, -1, 1}, 'G'}, {{9}, {-1}, 'L'}};
}

class ConeNormal : public ::testing::TestWithParam<bool> {};

TEST_P(ConeNormal, ProviderAssemblesTheDenseProduct) {
  ConeModel cm(9, 12, 21, three_cones());
  ConeSetup s(cm, 5, GetParam(), 1);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.ws->dense, nullptr);
  const auto M = s.dense_normal();
  const SupernodalFactor *f = s.ws->factor;
  const int dim = f->dim;
  ASSERT_EQ(dim, cm.m);
  std::vector<double> col(dim, 0.0);
  double err = 0.0, scale = 0.0;
  for (int p = 0; p < dim; ++p) {
    std::fill(col.begin(), col.end(), 0.0);
    qc_cone_normal_column(&s.ws->matrix->source, p, col.data(), env_counter(cm.env));
    for (int q = p; q < dim; ++q) {
      const double want = M[f->perm[q]][f->perm[p]];
      err = std::max(err, std::fabs(col[q] - want));
      scale = std::max(scale, std::fabs(want));
    }
  }
  EXPECT_LE(err, 1e-12 * scale);
}

// The columns a user threshold makes dense: those whose length in the merged
// view (a cone's head: the rows any member of its cone meets; any other
// column: its own entries) reaches it.
std::vector<int32_t> expected_dense(const ConeModel &cm, const BarrierProblemData *d, int colnz) {
  std::vector<int32_t> len(cm.n, 0), out;
  for (int j = 0; j < cm.n; ++j)
    for (int i = 0; i < cm.m; ++i) len[j] += cm.rows[i][j] != 0.0;
  for (int k = 0; k < d->num_cones; ++k) {
    const std::vector<int32_t> mem = members(d, k);
    int rows = 0;
    for (int i = 0; i < cm.m; ++i) {
      bool any = false;
      for (int32_t j : mem) any = any || cm.rows[i][j] != 0.0;
      rows += any;
    }
    len[mem[0]] = rows;
  }
  for (int j = 0; j < cm.n; ++j)
    if (len[j] >= colnz) out.push_back(j);
  return out;
}

TEST_P(ConeNormal, FactorSolvesAndStoredProductMatch) {
  // 1: every column dense (all of M through updates, each cone's block as a
  // pair); 5: the cones' heads and the longer columns; 7: a few heads.
  for (int colnz : {0, 1, 5, 7}) {
    for (int threads : {1, 4}) {
      ConeModel cm(9, 12, 21, three_cones(), colnz);
      ConeSetup s(cm, 5, GetParam(), threads);
      ASSERT_EQ(s.status, 0);
      if (colnz) {
        const std::vector<int32_t> want = expected_dense(cm, s.ws->data, colnz);
        if (want.empty()) {
          EXPECT_EQ(s.ws->dense, nullptr);
        } else {
          ASSERT_NE(s.ws->dense, nullptr);
          const DenseColumnSet *ds = s.ws->dense;
          EXPECT_EQ(std::vector<int32_t>(ds->updated_cols, ds->updated_cols + ds->num_updated), want) << colnz;
          EXPECT_EQ(ds->num_split, 0);
          for (int32_t j : want) EXPECT_EQ(ds->col_mark[j], 2);
        }
      }
      const auto M = s.dense_normal();
      const int m = cm.m;
      const SupernodalFactor *f = s.ws->factor;
      std::vector<double> b(m), v(m), bpos(m);
      std::mt19937 gen(9);
      std::uniform_real_distribution<double> u(-1, 1);
      for (auto &e : b) e = u(gen);
      for (int p = 0; p < m; ++p) bpos[p] = b[f->perm[p]];
      const int st = on_team(cm.env, threads, [&](Environment *e) {
        int rc = bar_factor_normal_matrix(e, s.ws);
        return rc ? rc : bar_solve_normal(e, s.ws, v.data(), bpos.data());
      });
      ASSERT_EQ(st, 0);
      std::vector<double> x(m), r(m);
      for (int p = 0; p < m; ++p) x[f->perm[p]] = v[p];
      double mnorm = 0.0;
      for (int i = 0; i < m; ++i) {
        double s2 = -b[i], rs = 0.0;
        for (int l = 0; l < m; ++l) {
          s2 += M[i][l] * x[l];
          rs += std::fabs(M[i][l]);
        }
        r[i] = s2;
        mnorm = std::max(mnorm, rs);
      }
      EXPECT_LE(norm_inf(r), 1e-10 * (mnorm * norm_inf(x) + norm_inf(b))) << "colnz " << colnz << " T " << threads;
      // The stored-vector product in factor positions.
      std::vector<double> out(m);
      qc_mult_normal(cm.env, s.ws, bpos.data(), out.data());
      double perr = 0.0;
      for (int p = 0; p < m; ++p) {
        double want = 0.0;
        for (int l = 0; l < m; ++l) want += M[f->perm[p]][l] * b[l];
        perr = std::max(perr, std::fabs(out[p] - want));
      }
      EXPECT_LE(perr, 1e-12 * mnorm * norm_inf(b));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ColdAndScaled, ConeNormal, ::testing::Values(true, false));

// The factor analysed as the cone barrier's matrix kind holds the fill of M's
// sparse part: the test's own elimination of the pattern (rows meeting
// through a column left in M, a sparse cone's rows all meeting one another)
// in the factor's order finds no entry outside the factor's row lists.
TEST(ConeFactorPattern, HoldsTheFillOfTheSparsePart) {
  for (int colnz : {0, 5}) {
    ConeModel cm(9, 12, 21, three_cones(), colnz);
    ConeSetup s(cm, 5, false, 1);
    ASSERT_EQ(s.status, 0);
    const BarrierProblemData *d = s.ws->data;
    const SupernodalFactor *f = s.ws->factor;
    const DenseColumnSet *ds = s.ws->dense;
    const int m = cm.m;
    auto dense = [&](int j) { return ds && ds->col_mark[j] != 0; };
    std::vector<int> cone_of(cm.n, -1);
    for (int k = 0; k < d->num_cones; ++k)
      for (int32_t j : members(d, k)) cone_of[j] = k;
    // S[p][q]: positions p, q meet in M's sparse part.
    std::vector<std::vector<char>> S(m, std::vector<char>(m, 0));
    auto clique = [&](const std::vector<int> &rows) {
      for (int a : rows)
        for (int b : rows) S[f->iperm[a]][f->iperm[b]] = 1;
    };
    for (int j = 0; j < cm.n; ++j) {
      if (dense(j)) continue;
      const int k = cone_of[j];
      std::vector<int> rows;
      for (int i = 0; i < m; ++i) {
        bool any = cm.rows[i][j] != 0.0;
        if (k >= 0 && !dense(members(d, k)[0]))
          for (int32_t c : members(d, k)) any = any || cm.rows[i][c] != 0.0;
        if (any) rows.push_back(i);
      }
      clique(rows);
    }
    int64_t fill = 0;
    for (int q = 0; q < m; ++q) {
      for (int p = q + 1; p < m; ++p) {
        if (!S[p][q]) continue;
        ++fill;
        for (int r = p + 1; r < m; ++r)
          if (S[r][q]) S[r][p] = S[p][r] = 1;
        const int32_t *rows = f->col_rows[q];
        bool held = false;
        for (int32_t e = 0; e < f->col_count[q]; ++e) held = held || rows[e] == p;
        EXPECT_TRUE(held) << "colnz " << colnz << ": entry (" << p << ", " << q << ") outside the factor";
      }
    }
    EXPECT_GE(f->nnz, fill + m) << colnz;
  }
}

TEST(ConeRows, RowListsAndMembership) {
  ConeModel cm(9, 12, 21, three_cones());
  ConeSetup s(cm, 5, false, 1);
  ASSERT_EQ(s.status, 0);
  const BarrierProblemData *d = s.ws->data;
  const BarrierConeState *c = s.ws->state->cone;
  const SupernodalFactor *f = s.ws->factor;
  for (int k = 0; k < d->num_cones; ++k) {
    const std::vector<int32_t> mem = members(d, k);
    for (int32_t j : mem) EXPECT_EQ(c->member_of[j], -mem[0] - 1);
    // The cone's rows (factor positions) are those where a member has an entry.
    std::vector<int32_t> want;
    for (int p = 0; p < cm.m; ++p) {
      bool any = false;
      for (int32_t j : mem) any = any || cm.rows[f->perm[p]][j] != 0.0;
      if (any) want.push_back(p);
    }
    EXPECT_EQ(std::vector<int32_t>(c->cone_rows + c->cone_row_beg[k], c->cone_rows + c->cone_row_beg[k + 1]), want);
    for (int32_t p : want) {
      bool listed = false;
      for (int64_t e = c->row_cone_beg[p]; e < c->row_cone_beg[p + 1]; ++e) listed = listed || c->row_cones[e] == k;
      EXPECT_TRUE(listed);
    }
  }
  for (int j : {5, 8, 10, 11}) EXPECT_EQ(c->member_of[j], j);
}

}  // namespace
