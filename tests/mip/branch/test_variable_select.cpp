// Branching-column selection on a small fixture: the node relaxation is
// solved, its fractional basic integer columns become the candidates, and each
// rule must choose the column its formula gives (computed here from the
// fractions, the duals and the data, or from what the trials must prove).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "problem/mip_data/holder.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_pool.h"
#include "mip/tree/node.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/branch/branching.h"
#include "mip/branch/variable_select.h"
#include "mip/records/work_arrays.h"
#include "mip/branch/strong.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Candidate {
  int position;   // basis position
  int column;
  double value;
  double f;       // fractional part
};

// max sum_j x_j subject to a_j x_j <= b_j (one row per column) and a coupling
// row sum_j x_j <= coupling, all columns integer in [0, ub].
struct Fixture {
  vtest::DenseModel model;
  std::vector<double> a, b;
  vrnlp *node = nullptr;
  MipObject *mip = nullptr;
  MipSearchRecord *search = nullptr;
  std::vector<Candidate> cands;
  std::vector<double> pi;
  double objective = 0;
  ChildBranch *children = nullptr;
  int capacity = 0;

  static std::vector<std::vector<double>> rows_of(const std::vector<double> &a) {
    const size_t n = a.size();
    std::vector<std::vector<double>> rows(n + 1, std::vector<double>(n, 0.0));
    for (size_t j = 0; j < n; ++j) {
      rows[j][j] = a[j];
      rows[n][j] = 1.0;
    }
    return rows;
  }
  static std::vector<double> rhs_of(const std::vector<double> &b, double coupling) {
    std::vector<double> r = b;
    r.push_back(coupling);
    return r;
  }

  Fixture(std::vector<double> a_, std::vector<double> b_, double ub = 10, double coupling = 100)
      : model(-1, std::vector<double>(a_.size(), 1.0), std::vector<double>(a_.size(), 0.0),
              std::vector<double>(a_.size(), ub), rows_of(a_), std::string(a_.size() + 1, 'L'),
              rhs_of(b_, coupling)),
        a(a_),
        b(b_) {
    init(static_cast<int>(a.size()));
  }
  // Any dense model of n integer columns (a and b stay empty).
  Fixture(int objsen, const std::vector<double> &obj, const std::vector<double> &ub,
          const std::vector<std::vector<double>> &rows, const std::string &sense, const std::vector<double> &rhs)
      : model(objsen, obj, std::vector<double>(obj.size(), 0.0), ub, rows, sense, rhs) {
    init(static_cast<int>(obj.size()));
  }
  void init(int n) {
    Environment *env = E(model.env);
    vrnlp *lp = L(model.lp);
    EXPECT_EQ(VRNcopyctype(model.env, model.lp, std::string(static_cast<size_t>(n), 'I').c_str()), 0);
    if (!lp->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(env, lp), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(env, lp, 0, 0, nullptr), 0);
    mip = lp->mip->mip_object;
    EXPECT_EQ(mip_create_search_record(env, lp), 0);
    search = lp->mip->search;
    // The automatic trial iteration limit, as the processed root sets it.
    mip_search_set_trial_iteration_limit(lp, mip, search);
    EXPECT_EQ(mip_create_node_lp(env, lp), 0);
    node = lp->relaxation_lp;
    EXPECT_NE(node, nullptr);
    auto *nlp = reinterpret_cast<VRNLPptr>(node);
    EXPECT_EQ(VRNsetintparam(model.env, VRN_PARAM_LPMETHOD, VRN_ALG_DUAL), 0);
    EXPECT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    EXPECT_EQ(VRNlpopt(model.env, nlp), 0);
    EXPECT_EQ(VRNgetobjval(model.env, nlp, &objective), 0);
    const int m = L(model.lp)->data->nrows;
    std::vector<int> head(static_cast<size_t>(m), -1);
    std::vector<double> xb(static_cast<size_t>(m), 0.0);
    EXPECT_EQ(VRNgetbhead(model.env, nlp, head.data(), xb.data()), 0);
    pi.assign(static_cast<size_t>(m), 0.0);
    EXPECT_EQ(VRNgetpi(model.env, nlp, pi.data(), 0, m - 1), 0);
    for (int p = 0; p < m; ++p) {
      if (head[p] < 0 || head[p] >= n) continue;
      const double f = xb[p] - std::floor(xb[p] + 1e-5);
      if (f > 1e-5 && f < 1 - 1e-5) cands.push_back({p, head[p], xb[p], f});
    }
    load_candidates();
    // The search record keeps the node objective in minimisation form.
    search->lp_objective = L(model.lp)->data->objsen * objective;
  }
  ~Fixture() {
    if (children) brn_free_child_branches(E(model.env), &children, capacity);
  }
  void load_candidates() {
    search->fractional_count = static_cast<int>(cands.size());
    double sum = 0;
    for (size_t i = 0; i < cands.size(); ++i) {
      search->fractional_index[i] = cands[i].position;
      search->fractional_value[i] = cands[i].f;
      sum += std::min(cands[i].f, 1 - cands[i].f);
    }
    search->infeasibility_sum = sum;
  }
  const Candidate *by_column(int j) const {
    for (const Candidate &c : cands)
      if (c.column == j) return &c;
    return nullptr;
  }
  int select(int rule, double *node_estimate, double *best, int *nchildren, int *status = nullptr) {
    load_candidates();
    search->variable_select = rule;
    int priority = 0, strong = 0;
    *nchildren = 0;
    int st = brn_select_branch_var(E(model.env), mip, node, L(model.lp)->mip, L(model.lp)->data->ctype, nullptr,
                                   0.5, nullptr, node_estimate, &priority, best, &strong, 0, 0, 1, &children,
                                   &capacity, nchildren);
    if (status) *status = st;
    EXPECT_EQ(search->variable_select, rule);   // restored
    return *nchildren == 2 ? children[0].column : -1;
  }
};

// The pseudo-reduced-cost estimates of a candidate, worked out by the test
// itself rather than by the selection code: no pseudocost table (rates 1e-4),
// row prices from the user's duals.
void prc_estimates(const Fixture &fx, const Candidate &c, double *down, double *up) {
  const double sigma = -1.0;   // maximisation
  const size_t n = fx.a.size();
  double u = std::max(0.0, -sigma * 1.0), t = std::max(0.0, sigma * 1.0);
  auto visit = [&](size_t row, double coef) {
    const double dp = std::max(0.0, -sigma * fx.pi[row]), upp = std::max(0.0, sigma * fx.pi[row]);
    if (coef > 0) {
      t += coef * upp;
      u += coef * dp;
    } else {
      t -= coef * dp;
      u -= coef * upp;
    }
  };
  visit(static_cast<size_t>(c.column), fx.a[static_cast<size_t>(c.column)]);
  visit(n, 1.0);
  *down = c.f * 1e-4 + c.f * u + 1e-4;
  *up = (1 - c.f) * 1e-4 + (1 - c.f) * t + 1e-4;
}

double product(double d, double u) { return (std::max(d, 0.0) + 1e-6) * (std::max(u, 0.0) + 1e-6); }

// x with M x = r, M dense (row-major, k x k), by Gaussian elimination with
// partial pivoting; transposed solves M^T x = r with transpose set.
std::vector<double> dense_solve(std::vector<std::vector<double>> M, std::vector<double> r, bool transpose) {
  const size_t k = r.size();
  if (transpose)
    for (size_t i = 0; i < k; ++i)
      for (size_t j = i + 1; j < k; ++j) std::swap(M[i][j], M[j][i]);
  for (size_t c = 0; c < k; ++c) {
    size_t piv = c;
    for (size_t i = c + 1; i < k; ++i)
      if (std::fabs(M[i][c]) > std::fabs(M[piv][c])) piv = i;
    std::swap(M[c], M[piv]);
    std::swap(r[c], r[piv]);
    for (size_t i = c + 1; i < k; ++i) {
      const double q = M[i][c] / M[c][c];
      for (size_t j = c; j < k; ++j) M[i][j] -= q * M[c][j];
      r[i] -= q * r[c];
    }
  }
  std::vector<double> x(k);
  for (size_t c = k; c-- > 0;) {
    double v = r[c];
    for (size_t j = c + 1; j < k; ++j) v -= M[c][j] * x[j];
    x[c] = v / M[c][c];
  }
  return x;
}

// The objective change (minimisation form) of one dual pivot on the LP
// min/max obj x, rows x (sense) rhs, 0 <= x <= ub, with the slacks s of
// a x + s = rhs: the basic variable at basis position p leaves towards its
// floor (dir -1) or its ceiling (dir +1), the entering variable is the
// first of the least ratio |d_k| / |alpha_k| among the nonbasic variables
// that can move it that way, and the change is the objective of the new
// basis' solution with the leaving variable at its target, less the
// objective now.  1e75 when no variable can enter.  Everything from the
// dense data, the basis head and the statuses.
double one_pivot_change(int objsen, const std::vector<double> &obj, const std::vector<double> &ub,
                        const std::vector<std::vector<double>> &rows, const std::string &sense,
                        const std::vector<double> &rhs, const std::vector<int> &head, const std::vector<int> &cstat,
                        const std::vector<int> &rstat, int p, int dir) {
  const size_t n = obj.size(), m = rows.size(), N = n + m;
  auto column = [&](size_t k) {
    std::vector<double> a(m, 0.0);
    for (size_t i = 0; i < m; ++i) a[i] = k < n ? rows[i][k] : (k - n == i ? 1.0 : 0.0);
    return a;
  };
  auto cost = [&](size_t k) { return k < n ? objsen * obj[k] : 0.0; };
  std::vector<size_t> basis(m);
  std::vector<char> basic(N, 0);
  for (size_t q = 0; q < m; ++q) {
    basis[q] = head[q] >= 0 ? static_cast<size_t>(head[q]) : n + static_cast<size_t>(-head[q] - 1);
    basic[basis[q]] = 1;
  }
  std::vector<double> value(N, 0.0);
  for (size_t k = 0; k < n; ++k)
    if (!basic[k]) value[k] = cstat[k] == 2 ? ub[k] : 0.0;
  auto solve_basics = [&](const std::vector<size_t> &b, std::vector<double> &v) {
    std::vector<std::vector<double>> B(m, std::vector<double>(m));
    std::vector<char> in(N, 0);
    for (size_t q = 0; q < m; ++q) {
      in[b[q]] = 1;
      const auto a = column(b[q]);
      for (size_t i = 0; i < m; ++i) B[i][q] = a[i];
    }
    std::vector<double> r = rhs;
    for (size_t k = 0; k < N; ++k) {
      if (in[k] || v[k] == 0) continue;
      const auto a = column(k);
      for (size_t i = 0; i < m; ++i) r[i] -= a[i] * v[k];
    }
    const auto xb = dense_solve(B, r, false);
    for (size_t q = 0; q < m; ++q) v[b[q]] = xb[q];
    double z = 0;
    for (size_t k = 0; k < N; ++k) z += cost(k) * v[k];
    return std::make_pair(B, z);
  };
  auto [B, z0] = solve_basics(basis, value);
  std::vector<double> cb(m), ep(m, 0.0);
  for (size_t q = 0; q < m; ++q) cb[q] = cost(basis[q]);
  ep[static_cast<size_t>(p)] = 1.0;
  const auto y = dense_solve(B, cb, true);       // duals
  const auto rowinv = dense_solve(B, ep, true);  // row p of B^-1
  double best = 1e75;
  size_t enter = N;
  for (size_t k = 0; k < N; ++k) {
    if (basic[k]) continue;
    const auto a = column(k);
    double alpha = 0, d = cost(k);
    for (size_t i = 0; i < m; ++i) alpha += rowinv[i] * a[i], d -= y[i] * a[i];
    if (std::fabs(alpha) <= 1e-12) continue;
    bool up = false, down = false;   // the directions the variable may move in
    if (k < n) {
      if (ub[k] <= 0) continue;
      up = cstat[k] != 2;
      down = cstat[k] == 2;
    } else {
      const char s = sense[k - n];
      if (rstat[k - n] == 1) continue;
      up = s == 'L';
      down = s == 'G';
    }
    // x_B = beta - sum alpha_k x_k: x_B moves by -dir when alpha_k dx_k = dir.
    const bool moves = dir < 0 ? ((alpha > 0 && up) || (alpha < 0 && down)) : ((alpha < 0 && up) || (alpha > 0 && down));
    if (!moves) continue;
    const double ratio = std::fabs(d) / std::fabs(alpha);
    if (ratio < best) best = ratio, enter = k;
  }
  if (enter == N) return 1e75;
  const size_t leave = basis[static_cast<size_t>(p)];
  std::vector<size_t> next = basis;
  next[static_cast<size_t>(p)] = enter;
  // The entering variable becomes basic (its value solved for), the leaving
  // one nonbasic at its target.
  std::vector<double> w = value;
  w[enter] = 0.0;
  w[leave] = dir < 0 ? std::floor(value[leave]) : std::ceil(value[leave]);
  const double z1 = solve_basics(next, w).second;
  return z1 - z0;
}

// Values 1.5 (f .5), 0.8 (f .8) and 1.1 (f .1).
Fixture *three() { return new Fixture({2, 5, 10}, {3, 4, 11}); }

TEST(VarSelect, FixtureHasThreeFractionalColumns) {
  std::unique_ptr<Fixture> fx(three());
  ASSERT_EQ(fx->cands.size(), 3u);
  EXPECT_NEAR(fx->by_column(0)->value, 1.5, 1e-9);
  EXPECT_NEAR(fx->by_column(1)->value, 0.8, 1e-9);
  EXPECT_NEAR(fx->by_column(2)->value, 1.1, 1e-9);
}

TEST(VarSelect, MaximumInfeasibility) {
  std::unique_ptr<Fixture> fx(three());
  double est = 0, best = 0;
  int n = 0;
  // min(f, 1 - f): 0.5, 0.2, 0.1.
  EXPECT_EQ(fx->select(1, &est, &best, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_NEAR(best, 0.5, 1e-9);
  EXPECT_NEAR(fx->children[0].value, 1.5, 1e-9);
  // Not a rule with estimate arrays: the infeasibility sum times the factor.
  EXPECT_NEAR(est, 0.5 * (0.5 + 0.2 + 0.1), 1e-9);
  // Both children of the column, one up and one down.
  EXPECT_EQ(fx->children[1].column, 0);
  EXPECT_NE(fx->children[0].kind, fx->children[1].kind);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(fx->children[i].kind == 'U' || fx->children[i].kind == 'D');
}

TEST(VarSelect, MaximumInfeasibilityFirstOfEqualScores) {
  // Values 1.5 and 0.5: equal scores, the first candidate wins.
  Fixture fx({2, 2}, {3, 1});
  ASSERT_EQ(fx.cands.size(), 2u);
  double est = 0, best = 0;
  int n = 0;
  EXPECT_EQ(fx.select(1, &est, &best, &n), fx.cands[0].column);
}

TEST(VarSelect, MinimumInfeasibility) {
  std::unique_ptr<Fixture> fx(three());
  double est = 0, best = 0;
  int n = 0;
  // Automatic direction: 1 - min(f, 1 - f) = 0.5, 0.8, 0.9.
  fx->search->branch_direction = 0;
  EXPECT_EQ(fx->select(-1, &est, &best, &n), 2);
  EXPECT_NEAR(best, 0.9, 1e-9);
  // Up direction: the score is f (0.5, 0.8, 0.1).
  fx->search->branch_direction = 1;
  EXPECT_EQ(fx->select(-1, &est, &best, &n), 1);
  EXPECT_NEAR(best, 0.8, 1e-9);
  // Down direction: 1 - f (0.5, 0.2, 0.9).
  fx->search->branch_direction = -1;
  EXPECT_EQ(fx->select(-1, &est, &best, &n), 2);
  EXPECT_NEAR(best, 0.9, 1e-9);
}

TEST(VarSelect, MinimumInfeasibilityPassesOverNearIntegralCandidates) {
  std::unique_ptr<Fixture> fx(three());
  // The third candidate's infeasibility at 0.005: passed over while others exist.
  for (Candidate &c : fx->cands)
    if (c.column == 2) c.f = 0.995;
  double est = 0, best = 0;
  int n = 0;
  fx->search->branch_direction = 0;
  EXPECT_EQ(fx->select(-1, &est, &best, &n), 1);
  // Alone, it competes.
  fx->cands.erase(std::remove_if(fx->cands.begin(), fx->cands.end(), [](const Candidate &c) { return c.column != 2; }),
                  fx->cands.end());
  EXPECT_EQ(fx->select(-1, &est, &best, &n), 2);
  EXPECT_NEAR(best, 0.995, 1e-12);
}

TEST(VarSelect, PseudoReducedCosts) {
  std::unique_ptr<Fixture> fx(three());
  ASSERT_EQ(fx->cands.size(), 3u);
  // The expected winner by the product score of the formulas.
  int expect = -1;
  double bs = -1, second = -1, sum_min = 0;
  for (const Candidate &c : fx->cands) {
    double d = 0, u = 0;
    prc_estimates(*fx, c, &d, &u);
    sum_min += std::min(d, u);
    const double s = product(d, u);
    if (s > bs) {
      second = bs;
      bs = s;
      expect = c.column;
    } else if (s > second) {
      second = s;
    }
  }
  ASSERT_LT(second, 0.9 * bs - 1.002001e-6);   // no tie-break on this fixture
  double est = 0, best = 0;
  int n = 0;
  EXPECT_EQ(fx->select(4, &est, &best, &n), expect);
  EXPECT_EQ(expect, 1);
  EXPECT_NEAR(best, bs, 1e-12);
  EXPECT_NEAR(est, sum_min + (std::fabs(fx->objective) + 1) * 1e-6 * 3, 1e-12);
  EXPECT_TRUE(fx->search->word_59);   // row prices computed for the node
}

// Strong branching (rule 3) and the reliability trials of rule 2 on the
// fixture: every up branch x_j >= ceil(b_j / a_j) breaks its row a_j x_j <= b_j,
// so each up side is infeasible.  Rule 2 proves it by its trials, rule 3
// already by the one-step estimates; without an incumbent that side reaches
// the cutoff and each candidate's upper bound drops to its floor, in the
// node's bound-change list and in the node LP.  Rule 2 then branches on the
// first candidate fixed, rule 3 on the last; the up child is marked infeasible
// and, its upper bound lowered at this node, comes first.
TEST(VarSelect, TrialsFixTheSidesTheyProveInfeasible) {
  for (int rule : {2, 3}) {
    SCOPED_TRACE(rule);
    std::unique_ptr<Fixture> fx(three());
    mip_bdchg_clear(fx->search->changes);
    // The table the trials learn into, as the search has one.
    if (!fx->mip->pseudocosts) {
      ASSERT_EQ(brn_create_pseudocosts(E(fx->model.env), &fx->mip->pseudocosts, fx->node), 0);
    }
    double est = 0, best = 0;
    int n = 0;
    EXPECT_EQ(fx->select(rule, &est, &best, &n), rule == 2 ? fx->cands.front().column : fx->cands.back().column);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(fx->children[0].kind, 'U');
    EXPECT_GE(fx->children[0].objective, 1e75);
    EXPECT_LT(fx->children[1].objective, 1e75);
    const ProblemData *d = fx->node->data;
    for (const Candidate &c : fx->cands) {
      const double s = d->colscale_applied ? d->colscale_applied[c.column] : 1.0;
      EXPECT_NEAR(d->ub[c.column] / s, std::floor(c.value), 1e-9) << c.column;
      int lo = -1, up = -1;
      mip_bdchg_find(fx->search->changes, c.column, &lo, &up, nullptr);
      EXPECT_GE(up, 0) << c.column;
      EXPECT_LT(lo, 0) << c.column;
    }
  }
}

// With a trial iteration limit of 1 the reliability step evaluates every
// unreliable candidate by its one-pivot bounds, however many there are (the
// cap of 100 belongs to the real trials).  120 columns at 1.5 in rows
// 2 x_j <= 3: moving x_j down by f = 0.5 costs exactly f (the row's slack takes
// it up, at the row's dual 1/2 per unit of slack, 2 f units), so each down
// observation is 1 per unit; every up side breaks its row and enters nothing.
TEST(VarSelect, OneStepTrialsCoverEveryUnreliableCandidate) {
  const int n = 120;
  Fixture fx(std::vector<double>(n, 2.0), std::vector<double>(n, 3.0), 10, 1e4);
  ASSERT_EQ(static_cast<int>(fx.cands.size()), n);
  ASSERT_EQ(brn_create_pseudocosts(E(fx.model.env), &fx.mip->pseudocosts, fx.node), 0);
  fx.search->strong_iteration_limit = 1;
  double est = 0, best = 0;
  int nch = 0;
  fx.select(2, &est, &best, &nch);
  const PseudocostTable *t = fx.mip->pseudocosts;
  for (const Candidate &c : fx.cands) {
    EXPECT_EQ(t->down_count[c.column], 1) << c.column;
    EXPECT_NEAR(t->down_mean[c.column], 1.0, 1e-9) << c.column;
    EXPECT_EQ(t->up_count[c.column], 0) << c.column;
  }
}

// The reliability trials at the first node: every candidate is unreliable,
// each side is solved to its optimum (a large iteration limit), and the table
// learns per unit of distance what the test's own re-solves with the bound
// changed give; rule 2 then branches on the candidate of the best product of
// the two gains (plus 1e-4 each), the children's objectives the node's plus
// the gains, the child of the smaller gain first.
TEST(VarSelect, ReliabilityTrialsTeachTheBranchDegradations) {
  const std::vector<double> obj = {-7, -6, -5, -4};
  const std::vector<double> ub(4, 3.0);
  const std::vector<std::vector<double>> rows = {{3, 5, 2, 4}, {4, 2, 5, 3}, {2, 4, 3, 5}};
  const std::string sense = "LLL";
  for (const std::vector<double> &rhs : std::vector<std::vector<double>>{
           {11.3, 12.9, 10.1}, {9.4, 13.7, 11.2}, {10.6, 8.3, 12.8}, {11.5, 12.3, 10.7}}) {
    SCOPED_TRACE(rhs[0]);
    // The LP optimum with one column's bounds changed; fractional says whether
    // its solution has a fractional column.
    auto branch_lp = [&](int j, double lo, double hi, bool *fractional) {
      std::vector<double> l(4, 0.0), u = ub;
      l[static_cast<size_t>(j)] = lo;
      u[static_cast<size_t>(j)] = hi;
      vtest::DenseModel lp(1, obj, l, u, rows, sense, rhs);
      EXPECT_EQ(VRNlpopt(lp.env, lp.lp), 0);
      int stat = 0;
      double z = 0;
      std::vector<double> x(4, 0.0);
      EXPECT_EQ(VRNsolution(lp.env, lp.lp, &stat, &z, x.data(), nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
      *fractional = false;
      for (double v : x) *fractional |= std::fabs(v - std::round(v)) > 1e-6;
      return z;
    };
    Fixture fx(1, obj, ub, rows, sense, rhs);
    ASSERT_GE(fx.cands.size(), 2u);
    ASSERT_EQ(brn_create_pseudocosts(E(fx.model.env), &fx.mip->pseudocosts, fx.node), 0);
    fx.search->strong_iteration_limit = 10000;
    struct Expect {
      int column;
      double down_gain, up_gain, f;
    };
    std::vector<Expect> want;
    int winner = -1;
    double best = -1, second = -1;
    for (const Candidate &c : fx.cands) {
      bool fd = false, fu = false;
      const double zd = branch_lp(c.column, 0, std::floor(c.value), &fd);
      const double zu = branch_lp(c.column, std::ceil(c.value), 3, &fu);
      ASSERT_TRUE(fd && fu) << c.column;   // no trial side is integral on this model
      want.push_back({c.column, zd - fx.objective, zu - fx.objective, c.f});
      const double s = product(zd - fx.objective + 1e-4, zu - fx.objective + 1e-4);
      if (s > best) {
        second = best;
        best = s;
        winner = c.column;
      } else if (s > second) {
        second = s;
      }
    }
    ASSERT_LT(second, 0.9 * best - 1.002001e-6);   // no tie-break
    double est = 0, score = 0;
    int n = 0;
    EXPECT_EQ(fx.select(2, &est, &score, &n), winner);
    ASSERT_EQ(n, 2);
    const PseudocostTable *t = fx.mip->pseudocosts;
    for (const Expect &w : want) {
      SCOPED_TRACE(w.column);
      EXPECT_EQ(t->down_count[w.column], 1);
      EXPECT_EQ(t->up_count[w.column], 1);
      EXPECT_NEAR(t->down_mean[w.column], std::max(1e-4, w.down_gain / w.f), 1e-7);
      EXPECT_NEAR(t->up_mean[w.column], std::max(1e-4, w.up_gain / (1 - w.f)), 1e-7);
      if (w.column != winner) continue;
      // The first child: the side of the smaller trial value per this node.
      if (std::fabs(w.down_gain - w.up_gain) >= std::max(1e-4, (std::fabs(fx.objective) + 1) * 1e-6)) {
        EXPECT_EQ(fx.children[0].kind, w.up_gain < w.down_gain ? 'U' : 'D');
      }
      for (int k = 0; k < 2; ++k) {
        const ChildBranch &ch = fx.children[k];
        EXPECT_NEAR(ch.objective, fx.objective + (ch.kind == 'U' ? w.up_gain : w.down_gain), 1e-7) << ch.kind;
      }
    }
  }
}

// The iteration limits the trial solves of one selection ran with.
std::vector<int64_t> g_trial_limits;
void record_trial_limit(const Environment *env, const vrnlp *) { g_trial_limits.push_back(env->lp_params->itlim); }

// The trials of rules 2 and 3 run with the search record's iteration limit as
// it stands: the user's value; or, for the automatic 0, the value the
// processed root sets (50 under rule 3; otherwise 100 m / (n + 1) capped at
// 50, at least 10, and with k root infeasibilities at most 5000 / k, 1 beyond
// 1000, where one-step estimates replace the trials); a limit left at 0 is
// handed to the trials as 0.
TEST(VarSelect, TrialsRunWithTheSearchIterationLimit) {
  const std::vector<double> obj = {-7, -6, -5, -4}, ub(4, 3.0), rhs = {11.3, 12.9, 10.1};
  const std::vector<std::vector<double>> rows = {{3, 5, 2, 4}, {4, 2, 5, 3}, {2, 4, 3, 5}};
  struct Case {
    int rule;
    int64_t user;
    int root_infeasibilities;
    bool root_sets;
  };
  const Case cases[] = {{2, 7, -1, true},   {2, 0, -1, true}, {2, 0, 200, true}, {2, 0, 1000, true},
                        {2, 0, 2000, true}, {3, 0, 200, true}, {3, 9, 200, true}, {2, 0, -1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rule) + " " + std::to_string(c.user) + " " +
                 std::to_string(c.root_infeasibilities) + (c.root_sets ? " root" : ""));
    Fixture fx(1, obj, ub, rows, "LLL", rhs);
    ASSERT_GE(fx.cands.size(), 2u);
    ASSERT_EQ(brn_create_pseudocosts(E(fx.model.env), &fx.mip->pseudocosts, fx.node), 0);
    const int m = VRNgetnumrows(fx.model.env, fx.model.lp), n = VRNgetnumcols(fx.model.env, fx.model.lp);
    int64_t want = c.user;
    if (want == 0 && c.root_sets) {
      const int64_t v = std::min<int64_t>(100 * m / (n + 1), 50), k = c.root_infeasibilities;
      if (c.rule == 3) want = 50;
      else if (k < 1) want = std::max<int64_t>(v, 10);
      else if (k > 1000) want = 1;
      else want = std::max<int64_t>(std::min<int64_t>(v, 5000 / k), 10);
    }
    fx.mip->root_infeasibility_count = c.root_infeasibilities;
    fx.search->variable_select = c.rule;
    fx.search->strong_iteration_limit = c.user;
    if (c.root_sets) mip_search_set_trial_iteration_limit(L(fx.model.lp), fx.mip, fx.search);
    EXPECT_EQ(fx.search->strong_iteration_limit, want);
    g_trial_limits.clear();
    brn_set_trial_solve_hook(record_trial_limit);
    double est = 0, best = 0;
    int nch = 0, st = -1;
    fx.select(c.rule, &est, &best, &nch, &st);
    brn_set_trial_solve_hook(nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(nch, 2);
    if (want == 1) {
      EXPECT_TRUE(g_trial_limits.empty());
      continue;
    }
    ASSERT_FALSE(g_trial_limits.empty());
    for (int64_t seen : g_trial_limits) EXPECT_EQ(seen, want);
  }
}

// The trials of rule 2 begin by re-solving the node LP.  When its bounds
// changed since the candidates were collected (here x0 <= 1, x0 at 1.5), that
// re-solve pivots, and the candidates the selection goes on with are those of
// the new solution, filtered by priority: the fractional basic integer columns
// of the test's own solve of the changed LP, of the highest priority seen.
// The trials' per-column flags are all back at 0 after the call.
TEST(VarSelect, TrialReSolveThatPivotsRebuildsTheCandidates) {
  struct Case {
    bool change;                   // lower x0's upper bound to 1 first
    std::vector<int32_t> priority;  // empty: no priority order
  };
  const Case cases[] = {{false, {}}, {true, {}}, {true, {1, 1, 0}}, {true, {0, 1, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.change ? "changed" : "unchanged") + " priorities " +
                 std::to_string(c.priority.size()));
    std::unique_ptr<Fixture> fx(three());
    Environment *env = E(fx->model.env);
    ASSERT_EQ(brn_create_pseudocosts(env, &fx->mip->pseudocosts, fx->node), 0);
    const int n = 3;
    std::vector<double> ub(n, 10);
    if (c.change) {
      const int32_t col = 0;
      const char sense = 'U';
      const double v = 1;
      ASSERT_EQ(mip_apply_bound_changes(env, fx->node, 1, &col, &sense, &v, nullptr, nullptr, nullptr), 0);
      ub[0] = 1;
    }
    if (!c.priority.empty()) {
      fx->mip->column_priority = static_cast<int32_t *>(mem_calloc(env->allocator, n, sizeof(int32_t)));
      for (int j = 0; j < n; ++j) fx->mip->column_priority[j] = c.priority[static_cast<size_t>(j)];
    }
    // The expected list: the changed LP solved apart, its fractional columns
    // of the highest priority among the candidates kept before the trials.
    vtest::DenseModel lp(-1, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), ub, Fixture::rows_of(fx->a),
                         std::string(n + 1, 'L'), Fixture::rhs_of(fx->b, 100));
    ASSERT_EQ(VRNlpopt(lp.env, lp.lp), 0);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(lp.env, lp.lp, x.data(), 0, n - 1), 0);
    int before = -1;   // the highest priority of the candidates at the start
    for (const Candidate &k : fx->cands) before = std::max(before, c.priority.empty() ? 0 : c.priority[k.column]);
    std::vector<int> want;
    for (int j = 0; j < n; ++j) {
      const double f = x[j] - std::floor(x[j] + 1e-6);
      const int p = c.priority.empty() ? 0 : c.priority[static_cast<size_t>(j)];
      if (f > 1e-6 && f < 1 - 1e-6 && p >= before) want.push_back(j);
    }
    double est = 0, best = 0;
    int nch = 0, st = -1;
    const int chosen = fx->select(2, &est, &best, &nch, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(nch, 2);
    MipSearchRecord *s = fx->search;
    std::vector<int> got;
    for (int i = 0; i < s->fractional_count; ++i) got.push_back(fx->node->solinfo->head[s->fractional_index[i]]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_NE(std::find(want.begin(), want.end(), chosen), want.end()) << chosen;
    // The node estimate sums the estimates of the list the rule left.
    double sum = 0;
    for (int i = 0; i < s->fractional_count; ++i) sum += std::min(s->special_work_a[i], s->special_work_b[i]);
    EXPECT_NEAR(est, sum + (std::fabs(s->lp_objective) + 1) * 1e-6 * s->fractional_count, 1e-12);
    const double *flags = s->work->doubles[MIP_WORK_STRONG];
    ASSERT_NE(flags, nullptr);
    for (int j = 0; j < n; ++j) EXPECT_EQ(flags[j], 0.0) << j;
  }
}

// The one-step degradation estimates: on the fixture a down move of x_j by f
// takes one pivot (the slack of its row enters) and costs exactly f, an up move
// has no entering column (its row is tight and holds x_j alone) and is
// infeasible; on the four-column model each estimate lies between 0 and the
// degradation the test's own re-solve with the bound changed gives.  A
// fraction within the tolerance of 1 gives 0 and 0.
TEST(VarSelect, OneStepEstimatesBoundTheBranchDegradations) {
  {
    std::unique_ptr<Fixture> fx(three());
    for (const Candidate &c : fx->cands) {
      SCOPED_TRACE(c.column);
      double down = -1, up = -1;
      const int32_t pos = c.position;
      ASSERT_EQ(brn_degradation_estimates(E(fx->model.env), fx->node, fx->search, 1, &pos, &c.f, &down, 1e-5, &up), 0);
      EXPECT_NEAR(down, c.f, 1e-9);
      EXPECT_GE(up, 1e75);
      const double near_one = 0.999995;
      ASSERT_EQ(brn_degradation_estimates(E(fx->model.env), fx->node, fx->search, 1, &pos, &near_one, &down, 1e-5,
                                          &up),
                0);
      EXPECT_EQ(down, 0);
      EXPECT_EQ(up, 0);
    }
  }
  const std::vector<double> obj = {-7, -6, -5, -4}, ub(4, 3.0);
  const std::vector<std::vector<double>> rows = {{3, 5, 2, 4}, {4, 2, 5, 3}, {2, 4, 3, 5}};
  const std::vector<double> rhs = {10.6, 8.3, 12.8};
  auto branch_lp = [&](int j, double lo, double hi) {
    std::vector<double> l(4, 0.0), u = ub;
    l[static_cast<size_t>(j)] = lo;
    u[static_cast<size_t>(j)] = hi;
    vtest::DenseModel lp(1, obj, l, u, rows, "LLL", rhs);
    EXPECT_EQ(VRNlpopt(lp.env, lp.lp), 0);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(lp.env, lp.lp, &z), 0);
    return z;
  };
  Fixture fx(1, obj, ub, rows, "LLL", rhs);
  ASSERT_GE(fx.cands.size(), 2u);
  for (const Candidate &c : fx.cands) {
    SCOPED_TRACE(c.column);
    double down = -1, up = -1;
    const int32_t pos = c.position;
    ASSERT_EQ(brn_degradation_estimates(E(fx.model.env), fx.node, fx.search, 1, &pos, &c.f, &down, 1e-5, &up), 0);
    EXPECT_GE(down, 0);
    EXPECT_GE(up, 0);
    EXPECT_LE(down, branch_lp(c.column, 0, std::floor(c.value)) - fx.objective + 1e-9);
    EXPECT_LE(up, branch_lp(c.column, std::ceil(c.value), 3) - fx.objective + 1e-9);
  }
}

// The one-step estimates are the objective changes of one dual pivot: per
// candidate and side, the test's own dense pivot (the tableau row and the
// reduced costs from the basis head, the least ratio, the new basis solved
// with the leaving column at its floor or ceiling) gives the change the
// estimate must equal; a side no column can move is 1e75 or more.  Minimisation and
// maximisation, 'L' and 'G' rows, columns at their upper bounds.
TEST(VarSelect, OneStepEstimatesAreTheObjectiveChangeOfOneDualPivot) {
  struct Model {
    int objsen;
    std::vector<double> obj, ub;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
  } models[] = {
      {1, {-7, -6, -5, -4}, {3, 3, 3, 3}, {{3, 5, 2, 4}, {4, 2, 5, 3}, {2, 4, 3, 5}}, "LLL", {10.6, 8.3, 12.8}},
      {-1, {5, 4, 3, 6}, {2, 4, 1, 3}, {{2, 3, 1, 4}, {3, 1, 2, 2}, {1, 1, 1, 1}}, "LLG", {9.5, 7.2, 1.5}},
      {1, {3, 2, 4, 1, 5}, {4, 4, 4, 4, 4}, {{1, 1, 0, 1, 2}, {2, 0, 1, 1, 1}, {0, 3, 2, 1, 0}}, "GGL",
       {3.5, 4.25, 9.7}},
      // Each column held by a row of its own: no up move.
      {-1, {1, 1, 1}, {10, 10, 10}, {{2, 0, 0}, {0, 5, 0}, {0, 0, 10}, {1, 1, 1}}, "LLLL", {3, 4, 11, 100}},
  };
  int compared = 0, infinite = 0;
  for (size_t mi = 0; mi < std::size(models); ++mi) {
    const Model &md = models[mi];
    SCOPED_TRACE(mi);
    Fixture fx(md.objsen, md.obj, md.ub, md.rows, md.sense, md.rhs);
    auto *nlp = reinterpret_cast<VRNLPptr>(fx.node);
    const int n = static_cast<int>(md.obj.size()), m = static_cast<int>(md.rows.size());
    std::vector<int> head(static_cast<size_t>(m)), cstat(static_cast<size_t>(n)), rstat(static_cast<size_t>(m));
    ASSERT_EQ(VRNgetbhead(fx.model.env, nlp, head.data(), nullptr), 0);
    ASSERT_EQ(VRNgetbase(fx.model.env, nlp, cstat.data(), rstat.data()), 0);
    ASSERT_FALSE(fx.cands.empty());
    for (const Candidate &c : fx.cands) {
      SCOPED_TRACE(c.column);
      double down = -1, up = -1;
      const int32_t pos = c.position;
      ASSERT_EQ(brn_degradation_estimates(E(fx.model.env), fx.node, fx.search, 1, &pos, &c.f, &down, 1e-5, &up), 0);
      const double want_down = one_pivot_change(md.objsen, md.obj, md.ub, md.rows, md.sense, md.rhs, head, cstat,
                                                rstat, c.position, -1);
      const double want_up = one_pivot_change(md.objsen, md.obj, md.ub, md.rows, md.sense, md.rhs, head, cstat,
                                              rstat, c.position, 1);
      for (auto [got, want] : {std::pair{down, want_down}, std::pair{up, want_up}}) {
        if (want >= 1e75) {
          EXPECT_GE(got, 1e75);
          ++infinite;
        } else {
          EXPECT_NEAR(got, want, 1e-7 * (1 + std::fabs(want)));
          ++compared;
        }
      }
    }
  }
  EXPECT_GE(compared, 4);
  EXPECT_GE(infinite, 1);
}

// A small pure-integer maximisation: columns on [0, ub] (1 to 3), rows 'L'
// with coefficients in 0..6 (some halves), right-hand sides half the box's
// reach plus 1/2.
struct IntModel {
  int n = 0, m = 0;
  std::vector<double> obj, ub, rhs;
  std::vector<std::vector<double>> rows;
  std::string sense;

  IntModel(std::mt19937 &g, int n_, int m_) : n(n_), m(m_) {
    std::uniform_int_distribution<int> coef(0, 6), cost(1, 9), bound(1, 3);
    for (int j = 0; j < n; ++j) obj.push_back(cost(g)), ub.push_back(bound(g));
    for (int i = 0; i < m; ++i) {
      std::vector<double> row;
      double sum = 0;
      for (int j = 0; j < n; ++j) {
        row.push_back(coef(g) + 0.5 * (coef(g) % 2));
        sum += row.back() * ub[static_cast<size_t>(j)];
      }
      rows.push_back(row);
      rhs.push_back(std::floor(0.5 * sum) + 0.5);
    }
    sense.assign(static_cast<size_t>(m), 'L');
  }
  double value(const std::vector<double> &x) const {
    double z = 0;
    for (int j = 0; j < n; ++j) z += obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    return z;
  }
  bool feasible(const std::vector<double> &x, double tol) const {
    for (int i = 0; i < m; ++i) {
      double a = 0;
      for (int j = 0; j < n; ++j) a += rows[static_cast<size_t>(i)][static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      if (a > rhs[static_cast<size_t>(i)] + tol) return false;
    }
    for (int j = 0; j < n; ++j) {
      const double v = x[static_cast<size_t>(j)];
      if (v < -tol || v > ub[static_cast<size_t>(j)] + tol || std::fabs(v - std::round(v)) > tol) return false;
    }
    return true;
  }
  // Every integer point of the box, to visit.
  void for_each_point(const std::function<void(const std::vector<double> &)> &visit) const {
    std::vector<double> p(static_cast<size_t>(n), 0.0);
    std::function<void(int)> walk = [&](int j) {
      if (j == n) return visit(p);
      for (double v = 0; v <= ub[static_cast<size_t>(j)]; v += 1) p[static_cast<size_t>(j)] = v, walk(j + 1);
    };
    walk(0);
  }
};

// The general disjunction (hidden parameter 2086 negative: at every node):
// on small integer models the two children hold the rows
// sum a x <= h and -sum a x <= -h - 1, integral and complementary, so every
// integer point of the box lies in one child, and both cut off the node's LP
// point; each child's objective is no more than the optimum of the node LP
// with its row, which the test solves itself.  Some disjunctions take in
// columns besides the branching column.
TEST(VarSelect, GeneralDisjunctionSplitsTheIntegerPointsAndBoundsItsChildren) {
  std::mt19937 g(2086);
  int disjunctions = 0, wide = 0;
  for (int r = 0; r < 40; ++r) {
    const IntModel t(g, 3 + r % 3, 2 + r % 2);
    const int n = t.n;
    Fixture fx(-1, t.obj, t.ub, t.rows, t.sense, t.rhs);
    if (fx.cands.empty()) continue;
    SCOPED_TRACE(r);
    ASSERT_EQ(VRNsetlongparam(fx.model.env, 2086, -1), 0);
    double est = 0, best = 0;
    int nchildren = 0;
    fx.select(1, &est, &best, &nchildren);
    ASSERT_EQ(nchildren, 2);
    if (fx.children[0].kind != 'C') continue;
    ++disjunctions;
    ASSERT_EQ(fx.children[1].kind, 'C');
    std::vector<double> xlp(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetx(fx.model.env, reinterpret_cast<VRNLPptr>(fx.node), xlp.data(), 0, n - 1), 0);
    const Cut *row[2] = {nullptr, nullptr};
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(cut_cutset_live_count(fx.children[c].constraints), 1);
      Cut *cut = nullptr;
      ASSERT_EQ(cut_cutset_get(fx.children[c].constraints, 0, &cut), 0);
      row[c] = cut;
      EXPECT_EQ(cut->sense, 'L');
      EXPECT_EQ(cut->rhs, std::round(cut->rhs));
      for (int k = 0; k < cut->nnz; ++k) EXPECT_EQ(std::fabs(cut->val[k]), 1.0);
      double a = 0;
      for (int k = 0; k < cut->nnz; ++k) a += cut->val[k] * xlp[static_cast<size_t>(cut->ind[k])];
      EXPECT_GT(a, cut->rhs + 1e-6) << "the LP point satisfies child " << c;
    }
    ASSERT_EQ(row[0]->nnz, row[1]->nnz);
    if (row[0]->nnz > 1) ++wide;
    for (int k = 0; k < row[0]->nnz; ++k) {
      EXPECT_EQ(row[0]->ind[k], row[1]->ind[k]);
      EXPECT_EQ(row[0]->val[k], -row[1]->val[k]);
    }
    EXPECT_EQ(row[0]->rhs + row[1]->rhs, -1.0);
    // Every integer point of the box in one child.
    t.for_each_point([&](const std::vector<double> &p) {
      int in = 0;
      for (int c = 0; c < 2; ++c) {
        double a = 0;
        for (int k = 0; k < row[c]->nnz; ++k) a += row[c]->val[k] * p[static_cast<size_t>(row[c]->ind[k])];
        in += a <= row[c]->rhs + 1e-9 ? 1 : 0;
      }
      EXPECT_EQ(in, 1);
    });
    // Each child's objective bounds its LP: the node LP with the child's row.
    for (int c = 0; c < 2; ++c) {
      vtest::DenseModel child(-1, t.obj, std::vector<double>(static_cast<size_t>(n), 0.0), t.ub, t.rows, t.sense,
                              t.rhs);
      int beg = 0;
      std::vector<int> ind(row[c]->ind, row[c]->ind + row[c]->nnz);
      const char sense = 'L';
      ASSERT_EQ(VRNaddrows(child.env, child.lp, 0, 1, row[c]->nnz, &row[c]->rhs, &sense, &beg, ind.data(),
                           row[c]->val, nullptr, nullptr),
                0);
      ASSERT_EQ(VRNlpopt(child.env, child.lp), 0);
      const int stat = VRNgetstat(child.env, child.lp);
      double z = 0;
      if (stat == VRN_STAT_OPTIMAL) {
        ASSERT_EQ(VRNgetobjval(child.env, child.lp, &z), 0);
        // Minimisation form: the user's maximum negated.
        EXPECT_LE(fx.children[c].objective, -z + 1e-6) << "child " << c << " claims more than its LP proves";
      } else {
        EXPECT_EQ(stat, VRN_STAT_INFEASIBLE);
      }
      EXPECT_GE(fx.children[c].objective, fx.search->lp_objective - 1e-9);
    }
  }
  EXPECT_GT(disjunctions, 10);
  EXPECT_GT(wide, 0);
}

// Searches that branch on general disjunctions (2086 negative: at every node;
// 2 at the first two depths when the up side looks dear) close small integer
// models at their enumerated optima, with the point checked on the model.
int g_disjunction_branchings = 0;
void count_disjunction(int, int, char first_child, int) {
  if (first_child == 'C') ++g_disjunction_branchings;
}

TEST(VarSelect, SearchWithGeneralDisjunctionsReachesTheEnumeratedOptimum) {
  std::mt19937 g(20862);
  g_disjunction_branchings = 0;
  struct Hook {
    Hook() { mip_set_branch_choice_hook(count_disjunction); }
    ~Hook() { mip_set_branch_choice_hook(nullptr); }
  } hook;
  for (int r = 0; r < 12; ++r) {
    const IntModel t(g, 4 + r % 3, 2 + r % 2);
    const int n = t.n;
    double best = -1e30;
    t.for_each_point([&](const std::vector<double> &p) {
      if (t.feasible(p, 1e-9)) best = std::max(best, t.value(p));
    });
    for (int64_t setting : {int64_t{-1}, int64_t{2}}) {
      SCOPED_TRACE(std::to_string(r) + " setting " + std::to_string(setting));
      vtest::DenseModel model(-1, t.obj, std::vector<double>(static_cast<size_t>(n), 0.0), t.ub, t.rows, t.sense,
                              t.rhs);
      ASSERT_EQ(VRNcopyctype(model.env, model.lp, std::string(static_cast<size_t>(n), 'I').c_str()), 0);
      for (auto [param, v] : {std::pair{VRN_PARAM_PREIND, 0}, std::pair{VRN_PARAM_CUTPASS, -1},
                              std::pair{VRN_PARAM_HEURFREQ, -1}, std::pair{VRN_PARAM_THREADS, 1},
                              std::pair{VRN_PARAM_MIPDISPLAY, 0}})
        ASSERT_EQ(VRNsetintparam(model.env, param, v), 0);
      ASSERT_EQ(VRNsetlongparam(model.env, 2086, setting), 0);
      ASSERT_EQ(VRNmipopt(model.env, model.lp), 0);
      const int stat = VRNgetstat(model.env, model.lp);
      ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
      double z = 0;
      ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-6);
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(VRNgetx(model.env, model.lp, x.data(), 0, n - 1), 0);
      EXPECT_TRUE(t.feasible(x, 1e-6));
    }
  }
  EXPECT_GT(g_disjunction_branchings, 0);
}

TEST(VarSelect, LaterNodesReuseTheWorkArrays) {
  std::unique_ptr<Fixture> fx(three());
  double est = 0, best = 0;
  int n = 0;
  EXPECT_EQ(fx->select(4, &est, &best, &n), 1);
  SearchWorkArrays *w = fx->search->work;
  ASSERT_NE(w, nullptr);
  const double *estimates = w->doubles[MIP_WORK_ESTIMATES];
  const int32_t *statuses = w->statuses;
  ASSERT_NE(estimates, nullptr);
  ASSERT_NE(statuses, nullptr);
  for (int rule : {4, 0, 1, -1, 4}) {
    fx->search->word_59 = 0;   // as at a new node
    fx->select(rule, &est, &best, &n);
    EXPECT_EQ(fx->search->work, w) << rule;
    EXPECT_EQ(w->doubles[MIP_WORK_ESTIMATES], estimates) << rule;
    EXPECT_EQ(w->statuses, statuses) << rule;
  }
}

// The trials of a later node run in the work arrays the first node sized:
// with the candidates still unreliable (a high reliability threshold) each
// rule tries them again and learns one more observation per side, while the
// search record's trial lists stay where they were.  The one-step trials
// allocate nothing at all at the later node.
TEST(VarSelect, TrialsOfALaterNodeAllocateNothingNew) {
  struct Case {
    int rule;
    int64_t iteration_limit;   // 0: the automatic limit of the fixture
    bool none_at_all;          // no block at all at the later node
  };
  const Case cases[] = {{2, 1, true}, {2, 0, false}, {3, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rule) + " " + std::to_string(c.iteration_limit));
    std::unique_ptr<Fixture> fx(three());
    Environment *env = E(fx->model.env);
    ASSERT_EQ(brn_create_pseudocosts(env, &fx->mip->pseudocosts, fx->node), 0);
    fx->search->branch_reliability = 1000;
    if (c.iteration_limit) fx->search->strong_iteration_limit = c.iteration_limit;
    double est = 0, best = 0;
    int nch = 0, st = -1;
    fx->select(c.rule, &est, &best, &nch, &st);
    ASSERT_EQ(st, 0);
    SearchWorkArrays *w = fx->search->work;
    ASSERT_NE(w, nullptr);
    const int32_t *lists = w->ints[MIP_WORK_TRIAL_LISTS];
    const double *values = w->doubles[MIP_WORK_TRIAL_VALUES];
    ASSERT_NE(lists, nullptr);
    ASSERT_NE(values, nullptr);
    const PseudocostTable *t = fx->mip->pseudocosts;
    std::vector<int64_t> downs;
    for (const Candidate &k : fx->cands) downs.push_back(t->down_count[k.column]);
    if (c.rule == 2) {
      EXPECT_GT(*std::max_element(downs.begin(), downs.end()), 0);
    }
    fx->search->word_82 = -1;   // as at a new node
    fx->search->word_59 = 0;
    int64_t blocks = 0;
    {
      vtest::CountingEnvAllocator counting(env);
      fx->select(c.rule, &est, &best, &nch, &st);
      blocks = counting.blocks;
    }
    ASSERT_EQ(st, 0);
    EXPECT_EQ(fx->search->work, w);
    EXPECT_EQ(w->ints[MIP_WORK_TRIAL_LISTS], lists);
    EXPECT_EQ(w->doubles[MIP_WORK_TRIAL_VALUES], values);
    if (c.none_at_all) {
      EXPECT_EQ(blocks, 0);
    }
    if (c.rule == 2) {
      // Each candidate tried at the first node is tried again.
      for (size_t q = 0; q < fx->cands.size(); ++q)
        if (downs[q] > 0) {
          EXPECT_GT(t->down_count[fx->cands[q].column], downs[q]) << fx->cands[q].column;
        }
    }
  }
}

// Out of memory for the work arrays: the trials report the no-memory status
// and leave no work record behind; with memory again they run.
TEST(VarSelect, TrialsReportNoMemory) {
  for (int rule : {2, 3}) {
    SCOPED_TRACE(rule);
    std::unique_ptr<Fixture> fx(three());
    Environment *env = E(fx->model.env);
    ASSERT_EQ(brn_create_pseudocosts(env, &fx->mip->pseudocosts, fx->node), 0);
    mip_work_free(env, &fx->search->work);
    const int n = static_cast<int>(fx->cands.size());
    std::vector<int> cols;
    std::vector<int32_t> pos;
    std::vector<double> vals, down(static_cast<size_t>(n), 0.0), up(static_cast<size_t>(n), 0.0);
    for (const Candidate &k : fx->cands) {
      cols.push_back(k.column);
      pos.push_back(k.position);
      vals.push_back(k.value);
    }
    double est = 0, best = 0;
    int nch = 0, st = -1;
    {
      vtest::FailingAllocator fa(0);
      Allocator *saved = env->allocator;
      env->allocator = &fa.base;
      EXPECT_EQ(brn_one_step_trials(env, fx->node, fx->mip, fx->search, nullptr, n, cols.data(), pos.data(),
                                    vals.data(), down.data(), up.data()),
                VRNERR_NO_MEMORY);
      fx->select(rule, &est, &best, &nch, &st);
      env->allocator = saved;
    }
    EXPECT_EQ(st, VRNERR_NO_MEMORY);
    EXPECT_EQ(fx->search->work, nullptr);
    EXPECT_EQ(brn_one_step_trials(env, fx->node, fx->mip, fx->search, nullptr, n, cols.data(), pos.data(),
                                  vals.data(), down.data(), up.data()),
              0);
    // Every one-pivot bound is no better than the node's objective (maximisation).
    const double z = fx->objective;
    for (int q = 0; q < n; ++q) {
      EXPECT_LE(down[q], z + 1e-9) << q;
      EXPECT_LE(up[q], z + 1e-9) << q;
    }
    fx->search->word_82 = -1;
    fx->select(rule, &est, &best, &nch, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(nch, 2);
  }
}

TEST(VarSelect, WorkArraysGrowOnlyWhenTooSmall) {
  std::unique_ptr<Fixture> fx(three());
  Environment *env = E(fx->model.env);
  MipSearchRecord search{};
  EXPECT_EQ(mip_work_doubles(env, nullptr, MIP_WORK_ROW_SLACK, 4), nullptr);
  double *a = mip_work_doubles(env, &search, MIP_WORK_ROW_SLACK, 10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(search.work, nullptr);
  EXPECT_GE(search.work->double_capacity[MIP_WORK_ROW_SLACK], 10);
  a[9] = 1.0;
  EXPECT_EQ(mip_work_doubles(env, &search, MIP_WORK_ROW_SLACK, 10), a);
  EXPECT_EQ(mip_work_doubles(env, &search, MIP_WORK_ROW_SLACK, 3), a);
  double *b = mip_work_doubles(env, &search, MIP_WORK_ROW_COST, 10);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);   // each kind has its own array
  double *c = mip_work_doubles(env, &search, MIP_WORK_ROW_SLACK, 1000);
  ASSERT_NE(c, nullptr);
  EXPECT_GE(search.work->double_capacity[MIP_WORK_ROW_SLACK], 1000);
  c[999] = 2.0;
  EXPECT_EQ(mip_work_doubles(env, &search, static_cast<SearchWorkDoubles>(MIP_WORK_DOUBLE_KINDS), 1), nullptr);
  int32_t *s = mip_work_statuses(env, &search, 7);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mip_work_statuses(env, &search, 7), s);
  mip_work_free(env, &search.work);
  EXPECT_EQ(search.work, nullptr);
  mip_work_free(env, &search.work);   // a second free does nothing
}

TEST(VarSelect, NoCandidatesNoChildren) {
  std::unique_ptr<Fixture> fx(three());
  fx->cands.clear();
  double est = 0, best = 0;
  int n = 5;
  for (int rule : {-1, 1, 4}) {
    EXPECT_EQ(fx->select(rule, &est, &best, &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(best, -1e75);
  }
}

TEST(VarSelect, PriorityOrderKeepsTheHighestPriority) {
  std::unique_ptr<Fixture> fx(three());
  Environment *env = E(fx->model.env);
  fx->mip->column_priority = static_cast<int32_t *>(mem_calloc(env->allocator, 3, sizeof(int32_t)));
  fx->mip->column_priority[2] = 5;
  double est = 0, best = 0;
  int n = 0;
  EXPECT_EQ(fx->select(1, &est, &best, &n), 2);
  EXPECT_EQ(fx->select(4, &est, &best, &n), 2);
}

TEST(VarSelect, ValueBeyondTheIntegerLimit) {
  // x0 = 3e9 + 0.5.
  Fixture fx({2}, {6e9 + 1}, 1e10, 1e11);
  ASSERT_EQ(fx.cands.size(), 1u);
  vtest::Sink err;
  ASSERT_EQ(msg_add_func_dest(E(fx.model.env), E(fx.model.env)->channel_ptr[0], &err, &vtest::Sink::put), 0);
  double est = 0, best = 0;
  int n = 0, st = 0;
  fx.select(1, &est, &best, &n, &st);
  EXPECT_EQ(st, -3018);
  EXPECT_EQ(err.all(), "VIRNO Error  3018: Magnitude of variable x1: 3e+09 exceeds integer limit 2100000000.\n");
}

// What a branch callback sees along the dive: the column each node branches
// on and, at the third node, the per-unit down pseudocost of every column.
struct DiveSeen {
  int calls = 0;
  std::vector<int> branched;
  std::vector<double> down;
};

int record_dive(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int nodecnt, int bdcnt,
                const int *, const int *indices, const char *, const double *, const double *, int *useraction) {
  auto *seen = static_cast<DiveSeen *>(handle);
  *useraction = 0;
  ++seen->calls;
  seen->branched.push_back(nodecnt > 0 && bdcnt > 0 ? indices[0] : -1);
  if (seen->calls == 3) {
    std::vector<double> up(6, -1.0), down(6, -1.0);
    EXPECT_EQ(VRNgetcallbackpseudocosts(env, cbdata, wherefrom, up.data(), down.data(), 0, 5), 0);
    seen->down = down;
  }
  return 0;
}

// A column's pseudocost learns the degradation its branching caused: the
// child's LP objective against the parent's.  The knapsack max sum c_j x_j,
// 3 sum x_j <= 10 over six binaries of falling value has one fractional column
// at every node of the dive that takes the down child first (x4, then x5, then
// x6 at 1/3), and each down child's bound already holds the exact degradation
// (the one-step estimate, or the trial's gain under the reliability rule).
// The down pseudocost of x4, read at the third node, must be the test's own
// (z root - z of the LP with x4 = 0) / (1/3) under every rule: measured
// against the child's bound instead, the observation is the residual 0 and
// the mean falls to the floor or to half the trial's value.
TEST(VarSelect, ChildObservationLearnsTheDegradationFromTheParent) {
  const std::vector<double> value = {12, 11, 10, 9, 8, 7};
  const std::vector<std::vector<double>> row = {std::vector<double>(6, 3.0)};
  auto lp_value = [&](double ub3) {
    std::vector<double> ub(6, 1.0);
    ub[3] = ub3;
    vtest::DenseModel lp(-1, value, std::vector<double>(6, 0.0), ub, row, "L", {10.0});
    double z = 0;
    EXPECT_EQ(VRNlpopt(lp.env, lp.lp), 0);
    EXPECT_EQ(VRNgetobjval(lp.env, lp.lp, &z), 0);
    return z;
  };
  const double expected = (lp_value(1.0) - lp_value(0.0)) / (1.0 / 3.0);
  ASSERT_GT(expected, 1e-3);
  for (int rule : {0, 1, 3, 4}) {
    SCOPED_TRACE(rule);
    vtest::DenseModel fx(-1, value, std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), row, "L", {10.0});
    ASSERT_EQ(VRNcopyctype(fx.env, fx.lp, "BBBBBB"), 0);
    for (auto [param, v] : std::initializer_list<std::pair<int, int>>{{VRN_PARAM_PREIND, 0},
                                                                     {VRN_PARAM_PROBE, -1},
                                                                     {VRN_PARAM_SYMMETRY, 0},
                                                                     {VRN_PARAM_THREADS, 1},
                                                                     {VRN_PARAM_BRDIR, -1},
                                                                     {VRN_PARAM_MIPDISPLAY, 0},
                                                                     {VRN_PARAM_VARSEL, rule}})
      ASSERT_EQ(VRNsetintparam(fx.env, param, v), 0) << param;
    ASSERT_EQ(VRNsetlongparam(fx.env, VRN_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(VRNsetlongparam(fx.env, VRN_PARAM_HEURFREQ, -1), 0);
    DiveSeen seen;
    ASSERT_EQ(VRNsetbranchcallbackfunc(fx.env, record_dive, &seen), 0);
    ASSERT_EQ(VRNmipopt(fx.env, fx.lp), 0);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(fx.env, fx.lp, &z), 0);
    EXPECT_NEAR(z, 33.0, 1e-9);   // the three most valuable items
    ASSERT_GE(seen.calls, 3);
    EXPECT_EQ(seen.branched[0], 3);
    EXPECT_EQ(seen.branched[1], 4);
    EXPECT_EQ(seen.branched[2], 5);
    ASSERT_EQ(seen.down.size(), 6u);
    EXPECT_NEAR(seen.down[3], expected, 1e-6);
  }
}

// A child whose objective rises by more than 1e37 from its parent's, with
// costs of that size, was solved: its degradation is an observation the
// pseudocost table takes in (the mark of an infeasible outcome is kept for
// children that are infeasible).  max s(3x + 2y) over x, y integer in
// [0, 10], 2x + 3y <= 12.5, x - y <= 2.5, 3x + y <= 11.5 under the
// pseudocost rule, without presolve, cuts and heuristics: the root is
// fractional, every child is feasible, and the run at a huge scale takes in
// at least the observations of the run at scale 1 (where no change comes
// near 1e37).
TEST(VariableSelect, SolvedChildrenTeachThePseudocostsAtHugeCosts) {
  int64_t unscaled = -1;
  for (double scale : {1.0, 1e35, 1e40, 1e60}) {
    SCOPED_TRACE(scale);
    vtest::DenseModel m(-1, {3 * scale, 2 * scale}, {0, 0}, {10, 10}, {{2, 3}, {1, -1}, {3, 1}}, "LLL",
                        {12.5, 2.5, 11.5});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, "II"), 0);
    for (auto [param, v] : std::initializer_list<std::pair<int, int>>{
             {VRN_PARAM_PREIND, 0}, {VRN_PARAM_THREADS, 1}, {VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_VARSEL, 2}})
      ASSERT_EQ(VRNsetintparam(m.env, param, v), 0) << param;
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    // x = 3, y = 2 is the one optimum: 13 s.
    EXPECT_NEAR(z, 13 * scale, 1e-9 * 13 * scale);
    const vrnlp *lp = reinterpret_cast<const vrnlp *>(m.lp);
    ASSERT_NE(lp->mip, nullptr);
    ASSERT_NE(lp->mip->mip_object, nullptr);
    const PseudocostTable *t = lp->mip->mip_object->pseudocosts;
    ASSERT_NE(t, nullptr);
    const int64_t seen = t->down_total + t->up_total;
    if (unscaled < 0) unscaled = seen;
    EXPECT_GT(seen, 0);
    EXPECT_GE(seen, unscaled);
  }
}

}  // namespace
