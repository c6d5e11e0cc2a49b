// The indefinite L·D·Lᵀ factorization of K = [D_x − Q, Aᵀ; A, D_y]: on KKT
// matrices the test makes (A of full row rank, Q positive semi-definite), the
// product L·D·Lᵀ the test forms from the exported factor reproduces K, and the
// inertia is n negative and m positive at interior points; fixtures force 2×2
// pivots, delayed columns, zero and forced pivots; the tolerances escalate on
// request; K's entries and products agree with the test's dense K; the small
// containers behave at their edges; repeated factorizations are identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "chol/indef.h"
#include "chol_fixture.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "column_form.h"
#include "dense_qp.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using densetest::Dense;

// A quadratic program with c columns and m rows, its D, and the dense K the
// test builds from them (system numbering: columns, then rows).
struct Kkt {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  int c = 0, m = 0;
  Dense a, q;             // m × c and c × c
  std::vector<double> d;  // c + m
  double sigma = 1;

  Kkt(Dense a_in, Dense q_in, std::vector<double> d_in, int objsen = 1, int threads = 1)
      : c(static_cast<int>(q_in.size())), m(static_cast<int>(a_in.size())), a(std::move(a_in)), q(std::move(q_in)),
        d(std::move(d_in)), sigma(objsen) {
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_THREADS, threads), 0);
    lp = densetest::load_dense_qp(env, "kkt", a, q, objsen);
  }
  ~Kkt() { VRNfreeprob(env, &lp); }
  Environment *E() const { return env_from_handle(env); }
  int n() const { return c + m; }
  // K in the system numbering, from the test's own data.
  Dense dense(bool with_q = true) const {
    return densetest::dense_k(a, q, d, sigma, with_q);
  }
};

// Supernode partitions the test derives from its own symbolic elimination.
enum class Partition { kSingleColumns, kFundamental, kOneBlock, kPairs };

// The factor set up as the augmented system's analysis would hand it over:
// internal column i is system index order[i]; the rows below of each supernode
// are the union of its columns' structures from the test's elimination of K's
// pattern in that order.
struct Built {
  IndefFactor *f = nullptr;
  Environment *env = nullptr;
  ~Built() { chol_release_indef_factor(env, &f); }
};

// With `pad` > 0 every supernode's rows below also get the rows r past its
// columns with (r + t) mod pad = 0 (t its index): rows whose entries stay zero,
// which the targets of its updates need not hold.
void set_up(Kkt &p, const std::vector<int> &order, Partition part, bool value_copy, Built &out, int pad = 0) {
  const int n = p.n();
  const Dense k = p.dense();
  // Column structures below the diagonal, internal numbering.
  std::vector<std::vector<char>> s(n, std::vector<char>(n, 0));
  for (int i = 0; i < n; ++i)
    for (int r = i + 1; r < n; ++r) s[i][r] = k[order[r]][order[i]] != 0;
  std::vector<int> parent(n, -1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j)
      if (s[j][i])
        for (int r = i + 1; r < n; ++r) s[i][r] = s[i][r] || s[j][r];
    for (int r = i + 1; r < n; ++r)
      if (s[i][r]) {
        parent[i] = r;
        break;
      }
  }
  auto count = [&](int i) { return std::count(s[i].begin(), s[i].end(), 1); };
  std::vector<int> sizes;
  for (int i = 0; i < n;) {
    int len = 1;
    if (part == Partition::kOneBlock) len = n;
    if (part == Partition::kPairs) len = std::min(2, n - i);
    if (part == Partition::kFundamental)
      while (i + len < n && parent[i + len - 1] == i + len && count(i + len - 1) == count(i + len) + 1) ++len;
    sizes.push_back(len);
    i += len;
  }
  const int ns = static_cast<int>(sizes.size());
  std::vector<int> cols(ns), rows(ns);
  std::vector<std::vector<int>> below(ns);
  int first = 0;
  for (int t = 0; t < ns; ++t) {
    std::vector<char> u(n, 0);
    for (int j = first; j < first + sizes[t]; ++j)
      for (int r = first + sizes[t]; r < n; ++r) u[r] = u[r] || s[j][r];
    for (int r = first + sizes[t]; r < n; ++r)
      if (u[r] || (pad > 0 && (r + t) % pad == 0)) below[t].push_back(r);
    cols[t] = sizes[t];
    rows[t] = sizes[t] + static_cast<int>(below[t].size());
    first += sizes[t];
  }
  out.env = p.E();
  ASSERT_EQ(chol_create_indef_factor(out.env, &out.f, n, ns, cols.data(), rows.data(), 1), 0);
  IndefFactor *f = out.f;
  for (int i = 0; i < n; ++i) f->to_system[i] = order[i];
  f->source->problem = p.lp;
  std::memcpy(f->source->diag, p.d.data(), sizeof(double) * static_cast<size_t>(n));
  ASSERT_EQ(chol_build_row_copy(out.env, f->source), 0);
  for (int t = 0; t < ns; ++t)
    std::copy(below[t].begin(), below[t].end(), f->supers[t]->row_ind);
  ASSERT_EQ(chol_build_update_lists(out.env, ns, f->supers, f->col_super, 0), 0);
  if (value_copy) {
    ASSERT_EQ(chol_build_value_copy(out.env, f), 0);
  }
}

std::vector<int> identity(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// max |L·D·Lᵀ − P·K·Pᵀ| over the elimination positions, formed by the test
// from the exported rows, blocks and the supernodes' D.
double reconstruction_error(const Kkt &p, const IndefFactor *f) {
  const int n = f->n;
  Dense l(n, std::vector<double>(n, 0.0)), d(n, std::vector<double>(n, 0.0));
  for (int s = 0; s < f->nsuper; ++s) {
    const int first = f->sn_first[s], c = f->sn_cols[s], r = f->sn_rows[s];
    const double *b = f->sn_block[s];
    const IndefSupernode *u = f->supers[s];
    for (int j = 0; j < c; ++j) {
      l[first + j][first + j] = 1;
      for (int i = j + 1; i < r; ++i) {
        const int pos = i < c ? first + i : f->col_pos[f->off_rows[f->sn_row_off[s] + i - c]];
        l[pos][first + j] = b[i + static_cast<int64_t>(j) * r];
      }
      d[first + j][first + j] = u->d->diag[j];
    }
    for (int q = 0; c > 0 && q < u->d->num_pairs; ++q) {
      d[first + u->d->first[q]][first + u->d->second[q]] = u->d->offdiag[q];
      d[first + u->d->second[q]][first + u->d->first[q]] = u->d->offdiag[q];
    }
  }
  const Dense k = p.dense();
  double err = 0;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b <= a; ++b) {
      double v = 0;
      for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
          if (l[a][x] != 0 && d[x][y] != 0 && l[b][y] != 0) v += l[a][x] * d[x][y] * l[b][y];
      const int i = f->to_system[f->pos_col[a]], j = f->to_system[f->pos_col[b]];
      err = std::max(err, std::fabs(v - k[i][j]));
    }
  return err;
}

double norm_of(const Dense &k) {
  double m = 0;
  for (auto &row : k) {
    double s = 0;
    for (double v : row) s += std::fabs(v);
    m = std::max(m, s);
  }
  return m;
}

int count_kind(const IndefFactor *f, uint8_t kind) {
  return static_cast<int>(std::count(f->pivot_type, f->pivot_type + f->n, kind));
}

// A KKT fixture: c columns, m = c/2 rows, A = [I | B] shuffled (full row rank),
// Q tridiagonal and diagonally dominant (PSD), D_x negative, D_y positive.
Kkt *interior_kkt(int c, double dy, int objsen = 1, int threads = 1) {
  const int m = c / 2;
  Dense a(m, std::vector<double>(c, 0.0)), q(c, std::vector<double>(c, 0.0));
  for (int r = 0; r < m; ++r) {
    a[r][(3 * r) % c] = 1.0 + 0.1 * r;
    a[r][(3 * r + 1) % c] += -0.5;
    a[r][(5 * r + 2) % c] += 0.25 * (r + 1);
  }
  for (int j = 0; j < c; ++j) {
    q[j][j] = 2.0 + 0.1 * j;
    if (j + 1 < c) q[j][j + 1] = q[j + 1][j] = -0.7;
  }
  std::vector<double> d(c + m);
  for (int j = 0; j < c; ++j) d[j] = -(0.5 + 0.25 * (j % 5));
  for (int r = 0; r < m; ++r) d[c + r] = dy;
  if (objsen < 0)  // −σQ is then +Q: keep the column block negative definite
    for (int j = 0; j < c; ++j) d[j] -= 6.0;
  return new Kkt(a, q, d, objsen, threads);
}

}  // namespace

// The interior KKT matrix in several orderings and partitions: L·D·Lᵀ
// reproduces K, inertia n negative / m positive, no zero pivots.
TEST(IndefFactor, ReproducesInteriorKktWithItsInertia) {
  struct Case {
    Partition part;
    bool interleave;
    bool value_copy;
    int objsen;
  };
  const Case cases[] = {{Partition::kSingleColumns, false, true, 1}, {Partition::kFundamental, false, true, 1},
                        {Partition::kOneBlock, false, false, 1},     {Partition::kPairs, true, true, 1},
                        {Partition::kSingleColumns, true, false, 1}, {Partition::kFundamental, true, true, -1}};
  for (const Case &cs : cases) {
    std::unique_ptr<Kkt> p(interior_kkt(10, 1e-2, cs.objsen));
    std::vector<int> order = identity(p->n());
    if (cs.interleave) {  // rows among the columns: column j, and after every second column a row
      order.clear();
      int r = 0;
      for (int j = 0; j < p->c; ++j) {
        order.push_back(j);
        if (j % 2 == 1 && r < p->m) order.push_back(p->c + r++);
      }
      while (r < p->m) order.push_back(p->c + r++);
    }
    Built s;
    set_up(*p, order, cs.part, cs.value_copy, s);
    ASSERT_NE(s.f, nullptr);
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    EXPECT_LT(reconstruction_error(*p, s.f), 1e-12 * norm_of(p->dense()));
    int32_t pos = 0, neg = 0, zero = 0;
    chol_indef_inertia(s.env, s.f, &pos, &neg, &zero);
    EXPECT_EQ(neg, p->c);
    EXPECT_EQ(pos, p->m);
    EXPECT_EQ(zero, 0);
    // A refactorization with a new D (as the next iteration brings) reproduces the new K.
    for (int j = 0; j < p->n(); ++j) p->d[j] *= j < p->c ? 3.0 : 0.1;
    std::memcpy(s.f->source->diag, p->d.data(), sizeof(double) * static_cast<size_t>(p->n()));
    s.f->diag_loaded = 0;
    s.f->norm_state = 1;
    if (s.f->source->value_copy) {  // the copy holds the old diagonal: rewrite it
      AugmentedValueCopy *vc = s.f->source->value_copy;
      for (int t = 0; t < vc->nsuper; ++t)
        for (int l = 0; l < vc->sn_cols[t]; ++l) {
          const int i = vc->sn_index_list[t][l];
          vc->sn_values[t][l + static_cast<int64_t>(l) * vc->sn_rows[t]] =
              chol_augmented_entry(s.f->source, i, i, 1, clk_get_default_counter());
        }
    }
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    EXPECT_LT(reconstruction_error(*p, s.f), 1e-12 * norm_of(p->dense()));
  }
}

// Zero rows in the supernodes' row lists that their ancestors do not hold:
// the updates squeeze them out (or carry them and skip them), and the factor is
// the same as without them up to rounding.
TEST(IndefFactor, UpdatesSkipRowsTheTargetDoesNotHold) {
  for (Partition part : {Partition::kSingleColumns, Partition::kPairs, Partition::kFundamental}) {
    for (int pad : {2, 3, 5}) {
      std::unique_ptr<Kkt> p(interior_kkt(12, 1e-2));
      Built s;
      set_up(*p, identity(p->n()), part, pad % 2 == 1, s, pad);
      ASSERT_NE(s.f, nullptr);
      ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
      EXPECT_LT(reconstruction_error(*p, s.f), 1e-12 * norm_of(p->dense())) << pad;
      int32_t pos = 0, neg = 0, zero = 0;
      chol_indef_inertia(s.env, s.f, &pos, &neg, &zero);
      EXPECT_EQ(neg, p->c);
      EXPECT_EQ(pos, p->m);
    }
  }
}

// All diagonals zero (K = [0 Aᵀ; A 0], A square and invertible): only 2×2
// pivots can serve, in the square root block and in rectangular blocks of pairs.
TEST(IndefFactor, ZeroDiagonalTakesTwoByTwoPivots) {
  const int c = 4;
  Dense a = {{2, 1, 0, 0}, {0, 3, 1, 0}, {0, 0, 1, -1}, {1, 0, 0, 2}};
  Dense q(c, std::vector<double>(c, 0.0));
  for (Partition part : {Partition::kOneBlock, Partition::kPairs}) {
    Kkt p(a, q, std::vector<double>(2 * c, 0.0));
    std::vector<int> order;
    for (int j = 0; j < c; ++j) {
      order.push_back(j);
      order.push_back(c + j);
    }
    Built s;
    set_up(p, order, part, true, s);
    ASSERT_NE(s.f, nullptr);
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    EXPECT_GT(count_kind(s.f, 1), 0);
    EXPECT_EQ(count_kind(s.f, 1), count_kind(s.f, 2));
    EXPECT_LT(reconstruction_error(p, s.f), 1e-12 * norm_of(p.dense()));
    int32_t pos = 0, neg = 0, zero = 0;
    chol_indef_inertia(s.env, s.f, &pos, &neg, &zero);
    EXPECT_EQ(pos, c);
    EXPECT_EQ(neg, c);
    EXPECT_EQ(zero, 0);
  }
}

// A supernode of one column with a zero diagonal and rows below cannot pivot:
// the column goes to its parent, positions are renumbered, the factor still
// reproduces K; a refactorization keeps the moved structure and stays right.
// With a forcing scale below 1 a tiny diagonal becomes a forced pivot instead.
TEST(IndefFactor, DelaysOrForcesAColumnItCannotPivot) {
  struct Case {
    double d0;          // D of column 0 (no Q there)
    double tiny_scale;  // forcing scale
    int delayed, forced;
  };
  const Case cases[] = {{0.0, 1.0, 1, 0}, {1e-40, 1.0, 1, 0}, {1e-40, 0.0, 0, 1}};
  for (const Case &cs : cases) {
    std::unique_ptr<Kkt> base(interior_kkt(6, 1e-2));
    Dense q = base->q;
    for (int j = 0; j < base->c; ++j) q[0][j] = q[j][0] = 0;
    std::vector<double> d = base->d;
    d[0] = cs.d0;
    Kkt p(base->a, q, d);
    Built s;
    set_up(p, identity(p.n()), Partition::kSingleColumns, true, s);
    ASSERT_NE(s.f, nullptr);
    chol_indef_set_tiny_scale(s.f, cs.tiny_scale);
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    EXPECT_EQ(s.f->delayed_columns, cs.delayed);
    EXPECT_EQ(s.f->perturbed_pivots, cs.forced);
    if (cs.forced) {  // the tiny diagonal became +S = 1e-26·‖K‖∞, which K no longer reproduces
      EXPECT_DOUBLE_EQ(s.f->supers[0]->d->diag[0], 1e-26 * norm_of(p.dense()));
      continue;
    }
    EXPECT_LT(reconstruction_error(p, s.f), 1e-12 * norm_of(p.dense()));
    if (cs.delayed) {
      EXPECT_NE(s.f->col_pos[0], 0);  // column 0 is eliminated later, inside its parent
      int32_t pos = 0, neg = 0, zero = 0;
      chol_indef_inertia(s.env, s.f, &pos, &neg, &zero);
      EXPECT_EQ(pos + neg + zero, p.n());
      EXPECT_EQ(pos, p.m);  // K still has m positive eigenvalues (Sylvester)
      // Refactor with a new D of the rows: the moved column is assembled in the parent.
      for (int r = 0; r < p.m; ++r) p.d[p.c + r] = 0.5;
      std::memcpy(s.f->source->diag, p.d.data(), sizeof(double) * static_cast<size_t>(p.n()));
      s.f->diag_loaded = 0;
      s.f->norm_state = 1;
      AugmentedValueCopy *vc = s.f->source->value_copy;
      for (int t = 0; t < vc->nsuper; ++t)
        for (int l = 0; l < vc->sn_cols[t]; ++l) {
          const int i = vc->sn_index_list[t][l];
          vc->sn_values[t][l + static_cast<int64_t>(l) * vc->sn_rows[t]] =
              chol_augmented_entry(s.f->source, i, i, 1, clk_get_default_counter());
        }
      ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
      EXPECT_LT(reconstruction_error(p, s.f), 1e-12 * norm_of(p.dense()));
    }
  }
}

// Two equal rows of A with D_y = 0 make K singular: one zero pivot, and the
// rest of the inertia as for the independent rows.
TEST(IndefFactor, DependentRowGivesAZeroPivot) {
  const int c = 4;
  Dense a = {{1, 2, 0, 1}, {0, 1, 1, 0}, {1, 2, 0, 1}};
  Dense q(c, std::vector<double>(c, 0.0));
  for (Partition part : {Partition::kOneBlock, Partition::kSingleColumns, Partition::kFundamental}) {
    std::vector<double> d = {-1, -2, -1.5, -1, 0, 0, 0};
    Kkt p(a, q, d);
    Built s;
    set_up(p, identity(p.n()), part, true, s);
    ASSERT_NE(s.f, nullptr);
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    int32_t pos = 0, neg = 0, zero = 0;
    chol_indef_inertia(s.env, s.f, &pos, &neg, &zero);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(neg, c);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(count_kind(s.f, 3), 1);
    EXPECT_LT(reconstruction_error(p, s.f), 1e-12 * norm_of(p.dense()));
  }
}

// The escalation steps on (tiny_scale, pivot_tol).
TEST(IndefFactor, ToleranceEscalationSteps) {
  struct Case {
    int steps;
    double tiny, tol, want_tiny, want_tol;
  };
  const Case cases[] = {{0, 1.0, 0.001, 1.0, 0.001}, {1, 1.0, 0.001, 1.0, 0.01},  {2, 1.0, 0.001, 1.0, 0.1},
                        {3, 1.0, 0.001, 1.0, 0.1},   {1, 1.0, 0.0, 1.0, 1e-14},    {2, 1.0, 0.0, 1.0, 1e-13},
                        {1, -1.0, 0.5, 0.0, 0.5},    {2, -1.0, 0.5, 1e-14, 0.5},   {1, 0.3, 0.001, 1.0, 0.001},
                        {2, 0.05, 0.001, 1.0, 0.001}, {3, 0.05, 0.001, 1.0, 0.01}};
  vtest::ApiEnv api;
  IndefFactor *f = nullptr;
  ASSERT_EQ(chol_init_indef_factor(env_from_handle(api.env), &f, 0, 0), 0);
  for (const Case &c : cases) {
    f->retry_steps = c.steps;
    f->tiny_scale = c.tiny;
    f->pivot_tol = c.tol;
    chol_indef_escalate(f, clk_get_default_counter());
    EXPECT_EQ(f->retry_steps, 0);
    EXPECT_DOUBLE_EQ(f->tiny_scale, c.want_tiny) << c.steps << " " << c.tiny;
    EXPECT_DOUBLE_EQ(f->pivot_tol, c.want_tol) << c.steps << " " << c.tol;
  }
  chol_release_indef_factor(env_from_handle(api.env), &f);
  EXPECT_EQ(f, nullptr);
}

// An ill-conditioned KKT matrix (D spread over sixteen orders, as late barrier
// iterations give): each retry raises the pivot tolerance 0.001 → 0.01 → 0.1
// and caps it there, and every factor reproduces K with the right inertia.
TEST(IndefFactor, EscalatesOnAnIllConditionedMatrix) {
  std::unique_ptr<Kkt> base(interior_kkt(10, 1e-8));
  std::vector<double> d = base->d;
  for (int j = 0; j < base->c; ++j) d[j] = j % 2 ? -1e8 : -1e-8;
  Kkt p(base->a, base->q, d);
  Built s;
  set_up(p, identity(p.n()), Partition::kFundamental, true, s);
  ASSERT_NE(s.f, nullptr);
  chol_indef_set_pivot_tol(s.f, 0.001);
  for (double want : {0.01, 0.1, 0.1}) {
    s.f->retry_steps = 1;
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    EXPECT_DOUBLE_EQ(s.f->pivot_tol, want);
    EXPECT_LT(reconstruction_error(p, s.f), 1e-12 * norm_of(p.dense()));
    int32_t pos = 0, neg = 0, zero = 0;
    chol_indef_inertia(s.env, s.f, &pos, &neg, &zero);
    EXPECT_EQ(neg, p.c);
    EXPECT_EQ(pos, p.m);
  }
}

// K's entries, its products in double and long double, and its norms, against
// the test's dense K: maximisation adds +Q, with_q 0 leaves Q out, two rows
// never couple, a column without entries gives only its diagonal.
TEST(IndefFactor, AugmentedEntriesProductsAndNorms) {
  for (int objsen : {1, -1}) {
    for (int with_q : {1, 0}) {
      std::unique_ptr<Kkt> p(interior_kkt(8, 0.5, objsen));
      Built s;
      set_up(*p, identity(p->n()), Partition::kFundamental, false, s);
      ASSERT_NE(s.f, nullptr);
      s.f->with_q = with_q;
      const Dense k = p->dense(with_q == 1);
      const int n = p->n();
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          EXPECT_DOUBLE_EQ(chol_augmented_entry(s.f->source, i, j, with_q, clk_get_default_counter()), k[i][j]);
      std::vector<double> x(n), y(n);
      for (int i = 0; i < n; ++i) x[i] = std::sin(1.0 + i) * (i % 3 ? 1.0 : 1e-3);
      std::vector<long double> ye(n);
      ASSERT_EQ(chol_augmented_matvec(s.env, s.f, x.data(), y.data()), 0);
      ASSERT_EQ(chol_augmented_matvec_extended(s.env, s.f->source, n, x.data(), ye.data(), with_q), 0);
      for (int i = 0; i < n; ++i) {
        // The reference from the raw terms in long double: D, −σQ, A and Aᵀ.
        long double want = static_cast<long double>(p->d[i]) * x[i];
        for (int j = 0; j < n; ++j) {
          if (i < p->c && j < p->c && with_q) want -= static_cast<long double>(p->sigma * p->q[i][j]) * x[j];
          if (i < p->c && j >= p->c) want += static_cast<long double>(p->a[j - p->c][i]) * x[j];
          if (i >= p->c && j < p->c) want += static_cast<long double>(p->a[i - p->c][j]) * x[j];
        }
        EXPECT_NEAR(y[i], static_cast<double>(want), 1e-13);
        EXPECT_NEAR(static_cast<double>(ye[i] - want), 0.0, 1e-18);
      }
      int st = 0;
      chol_compute_matrix_norms(s.env, s.f, &st);
      ASSERT_EQ(st, 0);
      double norm = 0, offmax = 0;
      for (int i = 0; i < n; ++i) {
        double off = 0;
        for (int j = 0; j < n; ++j)
          if (j != i) off += std::fabs(k[i][j]);
        offmax = std::max(offmax, off);
        norm = std::max(norm, off + std::fabs(k[i][i]));
        EXPECT_NEAR(s.f->offdiag_sum[i], off, 1e-13);
        EXPECT_NEAR(s.f->diag[i], k[i][i], 1e-15);
      }
      EXPECT_NEAR(s.f->norm_inf, norm, 1e-13);
      EXPECT_NEAR(s.f->offdiag_max, offmax, 1e-13);
      EXPECT_EQ(s.f->norm_state, 2);
    }
  }
}

// The value copy holds K's lower triangle per block; a factorization from it
// and one assembled from K agree bitwise, and repeated runs give identical
// factors and work.
TEST(IndefFactor, RepeatedFactorizationsAreIdentical) {
  std::vector<double> first_values;
  uint64_t first_ticks = 0;
  for (int run = 0; run < 3; ++run) {
    std::unique_ptr<Kkt> p(interior_kkt(12, 1e-3));
    Built s;
    set_up(*p, identity(p->n()), Partition::kFundamental, run != 1, s);
    ASSERT_NE(s.f, nullptr);
    if (run != 1) {
      const Dense k = p->dense();
      AugmentedValueCopy *vc = s.f->source->value_copy;
      for (int t = 0; t < vc->nsuper; ++t)
        for (int l = 0; l < vc->sn_cols[t]; ++l)
          for (int r = 0; r < vc->sn_rows[t]; ++r) {
            const double want = r < l ? 0.0 : k[vc->sn_index_list[t][r]][vc->sn_index_list[t][l]];
            EXPECT_EQ(vc->sn_values[t][r + static_cast<int64_t>(l) * vc->sn_rows[t]], want);
          }
    }
    WorkCounter *counter = env_counter(s.env);
    const uint64_t before = counter->count;
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    const uint64_t ticks = counter->count - before;
    std::vector<double> values;
    for (int t = 0; t < s.f->nsuper; ++t)
      values.insert(values.end(), s.f->sn_block[t],
                    s.f->sn_block[t] + static_cast<int64_t>(s.f->sn_rows[t]) * s.f->sn_cols[t]);
    values.insert(values.end(), s.f->dinv, s.f->dinv + s.f->n);
    if (run == 0) {
      first_values = values;
      first_ticks = ticks;
    } else {
      EXPECT_EQ(values, first_values);
      if (run == 2) {
        EXPECT_EQ(ticks, first_ticks);
      }
    }
  }
}

// Every allocation failure on the way from creation through the value copy, a
// factorization with a delayed column and a refined solve gives 1001 and
// leaves nothing behind (the sanitizer build checks the leaks); with enough
// room the same steps succeed.
TEST(IndefFactor, FailingAllocatorGivesOutOfMemory) {
  std::unique_ptr<Kkt> base(interior_kkt(6, 1e-2));
  Dense q = base->q;
  for (int j = 0; j < base->c; ++j) q[0][j] = q[j][0] = 0;
  std::vector<double> d = base->d;
  d[0] = 0;
  Kkt p(base->a, q, d);
  Built ref;
  set_up(p, identity(p.n()), Partition::kSingleColumns, true, ref);
  ASSERT_NE(ref.f, nullptr);
  std::vector<int32_t> cols(ref.f->nsuper), rows(ref.f->nsuper);
  std::vector<std::vector<int32_t>> below(ref.f->nsuper);
  for (int t = 0; t < ref.f->nsuper; ++t) {
    cols[t] = ref.f->supers[t]->ncols;
    rows[t] = ref.f->supers[t]->nrows;
    below[t].assign(ref.f->supers[t]->row_ind, ref.f->supers[t]->row_ind + rows[t] - cols[t]);
  }
  Environment *env = p.E();
  Allocator *saved = env->allocator;
  bool succeeded = false;
  const int n = p.n();
  std::vector<double> b(n, 1.0), x(n);
  for (int budget = 0; budget < 2000 && !succeeded; ++budget) {
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    IndefFactor *f = nullptr;
    int st = chol_create_indef_factor(env, &f, n, ref.f->nsuper, cols.data(), rows.data(), 1);
    if (st) {
      EXPECT_EQ(f, nullptr);
    }
    if (!st) {
      f->source->problem = p.lp;
      std::memcpy(f->source->diag, p.d.data(), sizeof(double) * static_cast<size_t>(n));
      for (int t = 0; t < f->nsuper; ++t) std::copy(below[t].begin(), below[t].end(), f->supers[t]->row_ind);
      st = chol_build_row_copy(env, f->source);
    }
    if (!st) st = chol_build_update_lists(env, f->nsuper, f->supers, f->col_super, 0);
    if (!st) st = chol_build_value_copy(env, f);
    if (!st) st = chol_factor_indef_numeric(env, f);
    double ri = 0, r1 = 0, rel = 0;
    if (!st) st = chol_indef_solve_refined(env, f, b.data(), x.data(), &ri, &r1, &rel);
    if (st) {
      EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
    } else {
      succeeded = true;
      EXPECT_EQ(f->delayed_columns, 1);
    }
    chol_release_indef_factor(env, &f);
    env->allocator = saved;
  }
  EXPECT_TRUE(succeeded);
}

// With 1, 2 and 4 threads (on a team of that size) a factorization with
// delayed columns gives the same factor bitwise, and its work repeats from run
// to run at each thread count.
TEST(IndefFactor, SameFactorAtEachThreadCount) {
  std::vector<double> reference;
  for (int threads : {1, 2, 4}) {
    uint64_t first_ticks = 0;
    for (int run = 0; run < 3; ++run) {
      std::unique_ptr<Kkt> base(interior_kkt(40, 1e-2, 1, threads));
      Dense q = base->q;
      for (int j = 0; j < base->c; ++j) q[0][j] = q[j][0] = q[3][j] = q[j][3] = 0;
      std::vector<double> d = base->d;
      d[0] = d[3] = 0;
      Kkt p(base->a, q, d, 1, threads);
      uint64_t ticks_on_team = 0;
      Built s;
      set_up(p, identity(p.n()), Partition::kSingleColumns, true, s);
      ASSERT_NE(s.f, nullptr);
      EXPECT_EQ(s.f->nthreads, threads);
      WorkCounter *counter = env_counter(s.env);
      const uint64_t before = counter->count;
      // Twice: the second run factors the structure the delays left.
      ASSERT_EQ(choltest::on_team(s.env, threads,
                        [&](Environment *e) {
                          const uint64_t at = env_counter(e)->count;
                          int st = chol_factor_indef_numeric(e, s.f);
                          if (!st) st = chol_factor_indef_numeric(e, s.f);
                          ticks_on_team = env_counter(e)->count - at;
                          return st;
                        }),
                0);
      const uint64_t ticks = ticks_on_team;
      (void)counter;
      (void)before;
      EXPECT_GT(s.f->supers[s.f->supers[0]->parent]->flags & 2, 0);
      EXPECT_LT(reconstruction_error(p, s.f), 1e-12 * norm_of(p.dense()));
      std::vector<double> values;
      for (int t = 0; t < s.f->nsuper; ++t)
        values.insert(values.end(), s.f->sn_block[t],
                      s.f->sn_block[t] + static_cast<int64_t>(s.f->sn_rows[t]) * s.f->sn_cols[t]);
      values.insert(values.end(), s.f->dinv, s.f->dinv + s.f->n);
      values.insert(values.end(), s.f->pos_col, s.f->pos_col + s.f->n);
      if (reference.empty()) reference = values;
      EXPECT_EQ(values, reference) << threads;
      if (run == 0) {
        first_ticks = ticks;
      } else {
        EXPECT_EQ(ticks, first_ticks) << threads;
      }
    }
  }
}

// A thread of the parallel factorization waiting for a supernode that is not
// finished leaves its processor instead of spinning on it: while the state
// byte stays 0 the waiter is counted among the blocked waits, and the write
// of the state wakes it with the value written.
TEST(IndefFactor, WaitForAnUnfinishedSupernodeBlocks) {
  for (uint8_t value : {uint8_t{1}, uint8_t{2}}) {
    alignas(8) uint8_t state = 0;
    std::atomic<int> seen{-1};
    const int64_t before = chol_indef_blocked_waits();
    std::thread waiter([&] { seen.store(chol_indef_wait_state(&state)); });
    bool blocked = false;
    for (int poll = 0; poll < 4000 && !blocked; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      blocked = chol_indef_blocked_waits() > before;
    }
    chol_indef_set_state(&state, value);
    waiter.join();
    EXPECT_TRUE(blocked) << "the waiter never blocked";
    EXPECT_EQ(seen.load(), value);
  }
}

// The amalgamation test and the merged record: more than half of the shorter
// row list in common merges; rows of the earlier supernode not above the later
// one's last column leave the merged list.
TEST(IndefFactor, SupernodeAmalgamation) {
  vtest::ApiEnv api;
  Environment *env = env_from_handle(api.env);
  WorkCounter *counter = clk_get_default_counter();
  auto make = [&](std::vector<int> cols, std::vector<int> below) {
    IndefSupernode *s = nullptr;
    EXPECT_EQ(chol_create_indef_supernode(env, &s, static_cast<int>(cols.size()),
                                          static_cast<int>(cols.size() + below.size()), 0, 1),
              0);
    std::copy(cols.begin(), cols.end(), s->col_ind);
    std::copy(below.begin(), below.end(), s->row_ind);
    return s;
  };
  struct Case {
    std::vector<int> a_cols, a_rows, b_cols, b_rows;
    int merge;
    std::vector<int> merged_rows;
  };
  const Case cases[] = {{{0, 1}, {3, 5, 7, 9}, {3, 4}, {5, 7, 8}, 1, {5, 7, 8, 9}},
                        {{0}, {4, 5, 6, 7}, {2, 3}, {4, 5, 8, 9}, 0, {}},   // 2 of 4 in common: no merge
                        {{0}, {2, 6, 7}, {2}, {6, 7, 9}, 1, {6, 7, 9}},
                        {{1}, {5}, {2}, {6}, 0, {}}};
  for (const Case &c : cases) {
    IndefSupernode *a = make(c.a_cols, c.a_rows), *b = make(c.b_cols, c.b_rows), *m = nullptr;
    int merge = -1;
    int32_t rows = -1;
    chol_test_supernode_merge(a, b, &merge, &rows, counter);
    EXPECT_EQ(merge, c.merge);
    if (merge) {
      EXPECT_EQ(rows, static_cast<int32_t>(c.merged_rows.size()));
      ASSERT_EQ(chol_merge_indef_supernodes(env, &m, &a, &b, rows), 0);
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(b, nullptr);
      std::vector<int> cols = c.a_cols;
      cols.insert(cols.end(), c.b_cols.begin(), c.b_cols.end());
      EXPECT_EQ(std::vector<int>(m->col_ind, m->col_ind + m->ncols), cols);
      EXPECT_EQ(std::vector<int>(m->row_ind, m->row_ind + m->nrows - m->ncols), c.merged_rows);
      EXPECT_EQ(m->deps2, nullptr);  // one thread: no wait list
      chol_free_indef_supernode(env, &m);
    }
    chol_free_indef_supernode(env, &a);
    chol_free_indef_supernode(env, &b);
  }
}

// The walk child into parent over a partition the test writes down (columns
// and rows below in elimination order, each record's block exactly its
// structure): a child whose structure its parent's block holds merges, and a
// second such child merges into the amalgamated record (its columns first),
// across a sibling it is not adjacent to; a leaf that shares most of its few
// rows with a parent of many rows is asked for by the merge test but stays
// apart, its column as long as the parent's would be mostly zeros; nothing
// merges into a root without rows below.  Every record left holds at most the
// bounded share of explicit zeros.
TEST(IndefFactor, AmalgamationWalksChildIntoParent) {
  vtest::ApiEnv api;
  Environment *env = env_from_handle(api.env);
  struct Node {
    std::vector<int> cols, below;
    int parent;
  };
  struct Case {
    const char *what;
    std::vector<Node> nodes;
    std::vector<Node> left;  // the records left, in place order (parent unused)
  };
  const int root = 99;
  const std::vector<Case> cases = {
      {"chain into a root",
       {{{0}, {1, 5, 6, 7}, 1}, {{1}, {5, 6, 7}, 2}, {{5, 6, 7}, {}, root}},
       {{{0, 1}, {5, 6, 7}, 0}, {{5, 6, 7}, {}, 0}}},
      {"two children of one parent",
       {{{0}, {2, 3, 4, 5, 6, 7, 8, 9}, 2},
        {{1}, {2, 3, 4, 5, 6, 7, 8, 9}, 2},
        {{2, 3}, {4, 5, 6, 7, 8, 9}, 3},
        {{4, 5, 6, 7, 8, 9}, {}, root}},
       {{{1, 0, 2, 3}, {4, 5, 6, 7, 8, 9}, 0}, {{4, 5, 6, 7, 8, 9}, {}, 0}}},
      {"a leaf of few rows under a long parent",
       {{{0}, {1, 7, 8}, 1}, {{1}, {2, 3, 4, 5, 6, 7, 8}, 2}, {{2, 3, 4, 5, 6, 7, 8}, {}, root}},
       {{{0}, {1, 7, 8}, 0}, {{1}, {2, 3, 4, 5, 6, 7, 8}, 0}, {{2, 3, 4, 5, 6, 7, 8}, {}, 0}}},
  };
  auto entries = [](double c, double r) { return c * r - c * (c - 1) / 2; };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int ns = static_cast<int>(c.nodes.size());
    std::vector<IndefSupernode *> nodes(ns, nullptr);
    std::vector<int32_t> parent(ns);
    std::vector<double> own(100, 0.0);  // per column, the entries of its column in its own block
    for (int s = 0; s < ns; ++s) {
      const Node &in = c.nodes[s];
      const int cols = static_cast<int>(in.cols.size()), rows = cols + static_cast<int>(in.below.size());
      ASSERT_EQ(chol_create_indef_supernode(env, &nodes[s], cols, rows, s, 1), 0);
      std::copy(in.cols.begin(), in.cols.end(), nodes[s]->col_ind);
      std::copy(in.below.begin(), in.below.end(), nodes[s]->row_ind);
      parent[s] = in.parent == root ? ns : in.parent;
      for (int k = 0; k < cols; ++k) own[in.cols[k]] = rows - k;
    }
    int32_t remaining = -1;
    ASSERT_EQ(chol_amalgamate_indef_supernodes(env, ns, nodes.data(), parent.data(), &remaining), 0);
    std::vector<Node> left;
    for (int s = 0; s < ns; ++s) {
      if (!nodes[s]) continue;
      const IndefSupernode *node = nodes[s];
      Node got{std::vector<int>(node->col_ind, node->col_ind + node->ncols),
               std::vector<int>(node->row_ind, node->row_ind + node->nrows - node->ncols), 0};
      double exact = 0;
      for (int col : got.cols) exact += own[col];
      const double all = entries(node->ncols, node->nrows);
      EXPECT_LE(all - exact, kAmalgamationZeroShare * all) << "place " << s;
      left.push_back(got);
    }
    EXPECT_EQ(remaining, static_cast<int32_t>(left.size()));
    ASSERT_EQ(left.size(), c.left.size());
    for (size_t t = 0; t < left.size(); ++t) {
      EXPECT_EQ(left[t].cols, c.left[t].cols) << t;
      EXPECT_EQ(left[t].below, c.left[t].below) << t;
    }
    if (std::string(c.what) == "a leaf of few rows under a long parent") {
      // The merge test alone would take the leaf.
      int merge = 0;
      int32_t rows = 0;
      chol_test_supernode_merge(nodes[0], nodes[1], &merge, &rows, clk_get_default_counter());
      EXPECT_EQ(merge, 1);
    }
    for (IndefSupernode *&node : nodes) chol_free_indef_supernode(env, &node);
  }
}

// Lists, sets, the binary search and the pools at their edges.
TEST(IndefFactor, ContainersAtTheirEdges) {
  vtest::ApiEnv api;
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_THREADS, 1), 0);
  Environment *env = env_from_handle(api.env);
  WorkCounter *counter = clk_get_default_counter();
  int nf = 0;
  EXPECT_EQ(chol_binary_search(5, nullptr, 0, &nf, counter), 0);
  EXPECT_EQ(nf, 1);
  const int32_t arr[] = {1, 3, 5, 7};
  struct Probe {
    int32_t value, index, not_found;
  };
  for (const Probe &p : {Probe{1, 0, 0}, Probe{7, 3, 0}, Probe{4, 2, 1}, Probe{9, 4, 1}, Probe{0, 0, 1}}) {
    EXPECT_EQ(chol_binary_search(p.value, arr, 4, &nf, counter), p.index) << p.value;
    EXPECT_EQ(nf, p.not_found) << p.value;
  }
  SupernodeList *list = nullptr, *copy = nullptr;
  ASSERT_EQ(chol_list_create(env, &list), 0);
  ASSERT_EQ(chol_list_create(env, &copy), 0);
  EXPECT_EQ(list->capacity, 16);
  EXPECT_EQ(chol_list_last_differs(list, 0), -1);
  ASSERT_EQ(chol_list_copy(env, copy, list), 0);  // an empty copy has no room, yet grows
  ASSERT_EQ(chol_list_append(env, copy, 4), 0);
  EXPECT_EQ(copy->count, 1);
  SupernodeSet *set = nullptr;
  ASSERT_EQ(chol_set_create(env, &set, 100), 0);
  for (int k : {40, 3, 99, 3, 17, 64}) ASSERT_EQ(chol_list_append(env, list, k), 0);
  EXPECT_EQ(chol_list_last_differs(list, 64), 0);
  EXPECT_EQ(chol_list_last_differs(list, 17), -1);
  chol_list_add_to_set(list, set, counter);
  EXPECT_EQ(set->members, 5);
  ASSERT_EQ(chol_list_from_set(env, copy, set, 100, counter), 0);
  EXPECT_EQ(std::vector<int32_t>(copy->items, copy->items + copy->count), (std::vector<int32_t>{3, 17, 40, 64, 99}));
  chol_set_clear(set, 100, copy->items, copy->count, counter);
  EXPECT_EQ(set->members, 0);
  for (int64_t b = 0; b < set->byte_size; ++b) EXPECT_EQ(set->bytes[b], 0);
  chol_set_free(env, &set);
  chol_list_free(env, &list);
  chol_list_free(env, &copy);
  EXPECT_EQ(list, nullptr);

  // Pools: a request that exactly fills the head chunk starts a new one.
  IndefFactor *f = nullptr;
  const int32_t cols[] = {2}, rows[] = {10};
  ASSERT_EQ(chol_create_indef_factor(env, &f, 2, 1, cols, rows, 0), 0);
  PoolChunk *head = f->pools[0];
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->capacity, 22);  // G = 20 doubles with 10 % headroom
  double *b1 = nullptr, *b2 = nullptr, *b3 = nullptr;
  ASSERT_EQ(chol_pool_alloc(env, f, &b1, 3, 0), 0);  // rounded up to 4
  EXPECT_EQ(f->pools[0]->used, 4);
  ASSERT_EQ(chol_pool_alloc(env, f, &b2, 6, 0), 0);
  EXPECT_EQ(b2, b1 + 4);
  chol_pool_release(f, 6, 0);
  ASSERT_EQ(chol_pool_alloc(env, f, &b3, 17, 0), 0);  // 4 + 18 = 22 fills it exactly: a new chunk
  EXPECT_NE(f->pools[0], head);
  EXPECT_EQ(f->pools[0]->next, head);
  EXPECT_EQ(b3, f->pools[0]->data);
  // With room for the request again once released: the repeat takes the same
  // storage, however often, where a chunk of exactly 18 would start a new
  // chunk at each repeat.
  PoolChunk *fresh = f->pools[0];
  EXPECT_GT(fresh->capacity, 18);
  for (int repeat = 0; repeat < 5; ++repeat) {
    chol_pool_release(f, 17, 0);
    double *again = nullptr;
    ASSERT_EQ(chol_pool_alloc(env, f, &again, 17, 0), 0);
    EXPECT_EQ(again, b3);
    EXPECT_EQ(f->pools[0], fresh);
  }
  // A request larger than an emptied head chunk replaces it: the list does
  // not grow by chunks that hold nothing.
  chol_pool_release(f, 17, 0);
  double *big = nullptr;
  ASSERT_EQ(chol_pool_alloc(env, f, &big, 40, 0), 0);
  EXPECT_EQ(f->pools[0]->next, head);
  EXPECT_GT(f->pools[0]->capacity, 40);
  EXPECT_EQ(big, f->pools[0]->data);
  ASSERT_EQ(chol_pool_consolidate(env, &f->pools[0]), 0);
  EXPECT_EQ(f->pools[0]->next, nullptr);
  chol_release_indef_factor(env, &f);
  EXPECT_EQ(f, nullptr);
  chol_release_indef_factor(env, &f);  // a null record is ignored
}

// Refined solves: on the interior, zero-diagonal, delaying and ill-conditioned
// fixtures the residual b − K·x the test forms in long double from its dense K
// is below 1e-12 relative; a zero right-hand side gives x = 0 at once.
TEST(IndefFactor, RefinedSolveMeetsTheResidualTest) {
  struct Case {
    int kind;  // 0 interior, 1 zero diagonal, 2 delayed column, 3 ill-conditioned
    Partition part;
  };
  const Case cases[] = {{0, Partition::kFundamental}, {0, Partition::kOneBlock}, {1, Partition::kPairs},
                        {2, Partition::kSingleColumns}, {3, Partition::kFundamental}};
  for (const Case &cs : cases) {
    std::unique_ptr<Kkt> base(interior_kkt(10, 1e-2));
    Dense a = base->a, q = base->q;
    std::vector<double> d = base->d;
    std::vector<int> order = identity(base->n());
    if (cs.kind == 1) {
      a = {{2, 1, 0, 0}, {0, 3, 1, 0}, {0, 0, 1, -1}, {1, 0, 0, 2}};
      q.assign(4, std::vector<double>(4, 0.0));
      d.assign(8, 0.0);
      order.clear();
      for (int j = 0; j < 4; ++j) {
        order.push_back(j);
        order.push_back(4 + j);
      }
    } else if (cs.kind == 2) {
      for (int j = 0; j < base->c; ++j) q[0][j] = q[j][0] = 0;
      d[0] = 0;
    } else if (cs.kind == 3) {
      for (int j = 0; j < base->c; ++j) d[j] = j % 2 ? -1e8 : -1e-8;
      for (int r = 0; r < base->m; ++r) d[base->c + r] = 1e-8;
    }
    Kkt p(a, q, d);
    Built s;
    set_up(p, order, cs.part, true, s);
    ASSERT_NE(s.f, nullptr);
    ASSERT_EQ(chol_factor_indef_numeric(s.env, s.f), 0);
    if (cs.kind == 2) {
      EXPECT_GT(s.f->delayed_columns, 0);
    }
    const int n = p.n();
    const Dense k = p.dense();
    std::vector<double> b(n), x(n);
    for (int i = 0; i < n; ++i) b[i] = std::cos(0.7 * i) + (i % 4 == 0 ? 10.0 : 0.0);
    // b and x are internal vectors: the test maps them through to_system itself.
    std::vector<double> bi(n);
    for (int i = 0; i < n; ++i) bi[i] = b[s.f->to_system[i]];
    double rinf = -1, rone = -1, rel = -1;
    ASSERT_EQ(chol_indef_solve_refined(s.env, s.f, bi.data(), x.data(), &rinf, &rone, &rel), 0);
    std::vector<double> xs(n);
    for (int i = 0; i < n; ++i) xs[s.f->to_system[i]] = x[i];
    long double worst = 0, xinf = 0, binf = 0;
    for (int i = 0; i < n; ++i) {
      long double v = b[i];
      for (int j = 0; j < n; ++j) v -= static_cast<long double>(k[i][j]) * xs[j];
      worst = std::max(worst, std::fabs(v));
      xinf = std::max<long double>(xinf, std::fabs(xs[i]));
      binf = std::max<long double>(binf, std::fabs(b[i]));
    }
    const double relative = static_cast<double>(worst / (norm_of(k) * xinf + binf));
    EXPECT_LT(relative, 1e-12) << cs.kind;
    EXPECT_LT(rel, 1e-12) << cs.kind;
    // A zero right-hand side.
    std::vector<double> zero(n, 0.0);
    ASSERT_EQ(chol_indef_solve_refined(s.env, s.f, zero.data(), x.data(), &rinf, &rone, &rel), 0);
    EXPECT_EQ(rel, 0.0);
    for (double v : x) EXPECT_EQ(v, 0.0);
  }
}
