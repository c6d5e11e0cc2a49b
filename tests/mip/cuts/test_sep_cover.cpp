// The cover separator on tiny binary models loaded through the API: the root
// preparation flags their knapsack sides, the separator runs at the LP
// relaxation with each family, and every cut it leaves in the slot or the
// local set holds at every feasible 0/1 point; the budgets and the small
// knapsack rule.
#include <gtest/gtest.h>

#include <random>

#include "covertiny.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "test_support.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/cuts.h"

using namespace covertest;

namespace {

struct Loaded {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr, relax = nullptr;
  Environment *e = nullptr;
  vrnlp *rec = nullptr, *lprec = nullptr;
  MipObject *mip = nullptr;
  int ok = 0;
  Loaded(const BinaryModel &m, const std::vector<double> &obj, int small_items = 0) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    if (!env) return;
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    lp = VRNcreateprob(env, &st, "tiny");
    const int n = m.n, rows = static_cast<int>(m.rows.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < rows; ++i)
        if (m.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0) {
          ind.push_back(i);
          val.push_back(m.rows[static_cast<size_t>(i)][static_cast<size_t>(j)]);
        }
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0);
    std::string sense = m.sense;
    if (VRNcopylp(env, lp, n, rows, -1, obj.data(), m.rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                  val.data(), lb.data(), ub.data(), nullptr))
      return;
    std::string types(static_cast<size_t>(n), 'B');
    if (VRNcopyctype(env, lp, types.data())) return;
    e = reinterpret_cast<Environment *>(env);
    rec = reinterpret_cast<vrnlp *>(lp);
    e->mip_params->small_knapsack_items = small_items;
    if (!rec->mip && mip_reset_problem_mip_data(e, rec)) return;
    if (mip_prepare_mip_object(e, rec, 0, 0, nullptr)) return;
    mip = rec->mip->mip_object;
    if (!mip || mip_setup_search_structures(e, rec, mip)) return;
    if (mip_prepare_root(e, rec, rec, mip, nullptr)) return;
    relax = VRNcloneprob(env, lp, &st);
    if (!relax || VRNchgprobtype(env, relax, 0) || VRNlpopt(env, relax) || VRNgetstat(env, relax) != 1) return;
    lprec = reinterpret_cast<vrnlp *>(relax);
    ok = 1;
  }
  ~Loaded() {
    if (relax) VRNfreeprob(env, &relax);
    if (lp) VRNfreeprob(env, &lp);
    if (env) VRNcloseVIRNO(&env);
  }
  std::vector<double> x() const {
    std::vector<double> v(static_cast<size_t>(rec->data->ncols));
    VRNgetx(env, relax, v.data(), 0, rec->data->ncols - 1);
    return v;
  }
};

struct SepResult {
  int st = 0, cuts = 0, in_sets = 0;
  int64_t nnz = 0;
  uint64_t work = 0;
  double worst = -1e300;   // largest scaled violation at a feasible point
  double deepest = 0;      // largest violation at the LP point
};

SepResult separate(Loaded &L, int max_cuts, int knapsack, int gub, int local,
                   const std::vector<std::vector<double>> &pts) {
  SepResult r;
  SeparationContext *ctx = nullptr;
  EXPECT_EQ(cut_create_sep_context(L.e, &ctx, L.rec, L.lprec, L.mip, 0, 0), 0);
  CutPool *pool = nullptr;
  EXPECT_EQ(cut_create_pool(L.e, L.rec->data->nrows, 0, &pool), 0);
  MipSearchRecord search{};
  const auto x = L.x();
  const uint64_t before = env_counter(L.e)->count;
  r.st = cut_separate_covers(L.e, L.rec, L.rec, L.lprec, L.mip, &search, ctx, pool, 0, max_cuts, 1000000, knapsack,
                             gub, local, L.mip->row_count, &r.cuts, &r.nnz);
  r.work = env_counter(L.e)->count - before;
  for (CutSet *set : {cut_slot_cutset(pool, 0), search.local_cut_set}) {
    if (!set) continue;
    r.in_sets += cut_cutset_live_count(set);
    for (int p = 0; p < set->count; ++p) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, p, &c) != 0 || !c || c->rank < 0) continue;
      const double scale = std::max(1.0, std::fabs(c->rhs));
      for (const auto &v : pts) r.worst = std::max(r.worst, cut_violation(c, v.data(), env_counter(L.e)) / scale);
      r.deepest = std::max(r.deepest, cut_violation(c, x.data(), env_counter(L.e)));
    }
  }
  cut_free_cutset(&search.local_cut_set);
  cut_free_pool(&pool);
  cut_free_sep_context(L.e, &ctx);
  return r;
}

// Random binary models of a few knapsack rows and set-packing rows (so that
// the clique table has cliques for the GUB covers): every family, every cut
// holds at every feasible point.
TEST(CoverSeparator, EveryCutKeepsEveryFeasiblePoint) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> coef(1, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0, gub_cuts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    BinaryModel m;
    m.n = 6 + trial % 5;
    for (int i = 0; i < 3; ++i) {
      std::vector<double> r(static_cast<size_t>(m.n), 0.0);
      double tot = 0;
      for (int j = 0; j < m.n; ++j)
        if (unit(rng) < 0.8) tot += (r[static_cast<size_t>(j)] = coef(rng) * (i == 2 && j % 3 == 0 ? -1 : 1));
      m.rows.push_back(r);
      m.sense.push_back(i == 1 ? 'G' : 'L');
      m.rhs.push_back(i == 1 ? std::floor(-tot * 0.5) : std::floor(std::fabs(tot) * 0.45));
      if (i == 1)
        for (auto &a : m.rows.back()) a = -a;
    }
    // Set packing rows over pairs and triples.
    for (int k = 0; k + 2 < m.n; k += 3) {
      std::vector<double> r(static_cast<size_t>(m.n), 0.0);
      r[static_cast<size_t>(k)] = r[static_cast<size_t>(k + 1)] = 1;
      if (trial % 2) r[static_cast<size_t>(k + 2)] = 1;
      m.rows.push_back(r);
      m.sense.push_back('L');
      m.rhs.push_back(1);
    }
    std::vector<double> obj(static_cast<size_t>(m.n));
    for (auto &c : obj) c = coef(rng);
    const auto pts = m.feasible_points();
    if (pts.empty()) continue;
    Loaded L(m, obj, trial % 3 == 0 ? 3 : 0);
    ASSERT_TRUE(L.ok) << "trial " << trial;
    for (int family = 0; family < 4; ++family) {
      const SepResult r = separate(L, 100, family == 0 || family == 3, family == 1 || family == 3,
                                   family == 2 || family == 3, pts);
      ASSERT_EQ(r.st, 0);
      EXPECT_EQ(r.in_sets, r.cuts);
      if (r.cuts == 0) continue;
      cuts += r.cuts;
      if (family == 1) gub_cuts += r.cuts;
      ASSERT_LE(r.worst, 1e-6) << "trial " << trial << " family " << family;
      EXPECT_GT(r.deepest, 0.009) << "trial " << trial << " family " << family;
    }
  }
  EXPECT_GT(cuts, 20);
  EXPECT_GT(gub_cuts, 0);
}

// A budget of no cut returns at once and charges no work; a row side flagged
// small gets no knapsack cover but still a local one.
TEST(CoverSeparator, BudgetsAndSmallKnapsacks) {
  BinaryModel m;
  m.n = 3;
  m.rows = {{3, 2, 2}};
  m.sense = "L";
  m.rhs = {4};
  const std::vector<double> obj = {3, 1, 1};
  const auto pts = m.feasible_points();
  {
    Loaded L(m, obj);
    ASSERT_TRUE(L.ok);
    // The relaxation sits at (1, 1/2, 0), which the cover x1 + x2 <= 1 cuts
    // off.  (A row of equal weights is no knapsack side: it is left to the
    // clique cuts.)
    const SepResult none = separate(L, 0, 1, 1, 1, pts);
    EXPECT_EQ(none.cuts, 0);
    EXPECT_EQ(none.work, 0u);
    const SepResult r = separate(L, 10, 1, 0, 0, pts);
    EXPECT_EQ(r.cuts, 1);
    EXPECT_LE(r.worst, 1e-6);
  }
  {
    Loaded L(m, obj, 3);
    ASSERT_TRUE(L.ok);
    EXPECT_TRUE(L.mip->row_flags[0] & 16) << "a side of 3 items is small";
    const SepResult knap = separate(L, 10, 1, 0, 0, pts);
    EXPECT_EQ(knap.cuts, 0) << "small sides are left to the enumerated covers";
    const SepResult local = separate(L, 10, 0, 0, 1, pts);
    EXPECT_EQ(local.cuts, 1);
    EXPECT_LE(local.worst, 1e-6);
  }
}

}  // namespace
