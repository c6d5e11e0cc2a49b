// Tests of the solves with the basis factor (forward, transpose, paired,
// counted, structural), the condition estimate, the Forrest-Tomlin update with
// its refactor rule and stability test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lu/driver_impl.h"
#include "lu/ftran_impl.h"
#include "test_factor_support.h"
#include "test_variants.h"
#include "test_support.h"
#include "runtime/intstatus.h"

using ftest::Column;
using ftest::Lp;

namespace {

using luk::TraitsDDim;
using luk::TraitsDNnz;

// The per-variant entries, so that one test body serves both variants.
struct Ops {
  // The members are filled by position in the four tables below, so a new entry has to go at the
  // same place here and in each table. Several neighbours share a signature, for example
  // ftran_pair_from_dense and ftran_pair_dense, or btran_unit and btran_leaving, so a swapped pair
  // still compiles and shows up just as a failing test.
  int positions32;
  int (*factor_basis)(Environment *, vrnlp *, double *, int, double *, double, LuReport *);
  void (*ftran)(LuFactor *, WorkVector *, const PackedVector *, WorkCounter *);
  // Returns the number of listed positions, which check_all_solves compares with the list length
  // in the work vector.
  int (*ftran_entering)(LuFactor *, WorkVector *, const PackedVector *, WorkCounter *);
  int (*ftran_entering_counted)(LuFactor *, WorkVector *, const PackedVector *, int64_t *, WorkCounter *);
  void (*ftran_spike)(LuFactor *, const PackedVector *, WorkCounter *);
  void (*ftran_dense)(LuFactor *, double *, const double *, WorkCounter *);
  void (*ftran_pair)(LuFactor *, WorkVector *, const PackedVector *, double *, const PackedVector *, WorkCounter *);
  void (*ftran_pair_from_dense)(LuFactor *, double *, double *, WorkVector *, const PackedVector *, WorkCounter *);
  void (*ftran_pair_dense)(LuFactor *, double *, double *, WorkVector *, const PackedVector *, WorkCounter *);
  void (*ftran_pair_counted)(LuFactor *, WorkVector *, const PackedVector *, double *, const PackedVector *,
                             int64_t *, int64_t *, WorkCounter *);
  void (*reach)(LuFactor *, double *, const double *, WorkCounter *);
  void (*btran)(LuFactor *, PackedVector *, const PackedVector *, WorkCounter *);
  void (*btran_unit)(LuFactor *, PackedVector *, int, WorkCounter *);
  void (*btran_leaving)(LuFactor *, PackedVector *, int, WorkCounter *);
  void (*btran_leaving_counted)(LuFactor *, PackedVector *, int, int64_t *, WorkCounter *);
  void (*btran_dense)(LuFactor *, double *, const double *, WorkCounter *);
  void (*add_binv_row)(LuFactor *, int, double, double *, WorkCounter *);
  void (*row_pair)(LuFactor *, PackedVector *, int, double *, const WorkVector *, WorkCounter *);
  void (*row_pair_counted)(LuFactor *, PackedVector *, int, double *, const WorkVector *, int64_t *, int64_t *,
                           WorkCounter *);
  // Besides 0 it can return ISTAT_REFACTOR_WANTED, which leaves the factorization of the changed
  // basis to the caller; pivot_in handles that.
  int (*update)(Environment *, vrnlp *, double, LuReport *);
  // The int pointer is read as well as written: a nonzero status on entry survives the call, as
  // the case with 77 in the stability test shows.
  void (*stability)(vrnlp *, int, int *, WorkCounter *, double);
  int (*condition)(Environment *, vrnlp *, LuFactor *, double *, double);
  // Has no output argument: the row stays in the factor, in u_row_vec, with its position in
  // u_row_position.
  int (*solve_u_row)(LuFactor *, int, WorkCounter *);
};

// The order follows the members of Ops. This is the variant with neither 32-bit positions nor
// extended values, the last branch of ops_of.
const Ops kRef = {0,
                  lu_factor_basis_d_nnz,
                  lu_ftran,
                  lu_ftran_entering,
                  lu_ftran_entering_counted,
                  lu_ftran_spike,
                  lu_ftran_dense,
                  lu_ftran_pair,
                  lu_ftran_pair_from_dense,
                  lu_ftran_pair_dense,
                  lu_ftran_pair_counted,
                  lu_ftran_reach_counts,
                  lu_btran,
                  lu_btran_unit,
                  lu_btran_leaving_row,
                  lu_btran_leaving_row_counted,
                  lu_btran_dense,
                  lu_add_binv_row,
                  lu_btran_row_pair,
                  lu_btran_row_pair_counted,
                  lu_update_factor,
                  lu_check_pivot_stability,
                  lu_estimate_condition,
                  lu_solve_u_row};
const Ops kDim = {1,
                  lu_factor_basis_d_dim,
                  lu_ftran_d_dim,
                  lu_ftran_entering_d_dim,
                  lu_ftran_entering_counted_d_dim,
                  lu_ftran_spike_d_dim,
                  lu_ftran_dense_d_dim,
                  lu_ftran_pair_d_dim,
                  lu_ftran_pair_from_dense_d_dim,
                  lu_ftran_pair_dense_d_dim,
                  lu_ftran_pair_counted_d_dim,
                  lu_ftran_reach_counts_d_dim,
                  lu_btran_d_dim,
                  lu_btran_unit_d_dim,
                  lu_btran_leaving_row_d_dim,
                  lu_btran_leaving_row_counted_d_dim,
                  lu_btran_dense_d_dim,
                  lu_add_binv_row_d_dim,
                  lu_btran_row_pair_d_dim,
                  lu_btran_row_pair_counted_d_dim,
                  lu_update_factor_d_dim,
                  lu_check_pivot_stability_d_dim,
                  lu_estimate_condition_d_dim,
                  lu_solve_u_row_d_dim};
const Ops kQNnz = {0,
                  lu_factor_basis_q_nnz,
                  lu_ftran_q_nnz,
                  lu_ftran_entering_q_nnz,
                  lu_ftran_entering_counted_q_nnz,
                  lu_ftran_spike_q_nnz,
                  lu_ftran_dense_q_nnz,
                  lu_ftran_pair_q_nnz,
                  lu_ftran_pair_from_dense_q_nnz,
                  lu_ftran_pair_dense_q_nnz,
                  lu_ftran_pair_counted_q_nnz,
                  lu_ftran_reach_counts_q_nnz,
                  lu_btran_q_nnz,
                  lu_btran_unit_q_nnz,
                  lu_btran_leaving_row_q_nnz,
                  lu_btran_leaving_row_counted_q_nnz,
                  lu_btran_dense_q_nnz,
                  lu_add_binv_row_q_nnz,
                  lu_btran_row_pair_q_nnz,
                  lu_btran_row_pair_counted_q_nnz,
                  lu_update_factor_q_nnz,
                  lu_check_pivot_stability_q_nnz,
                  lu_estimate_condition_q_nnz,
                  lu_solve_u_row_q_nnz};
const Ops kQDim = {1,
                  lu_factor_basis_q_dim,
                  lu_ftran_q_dim,
                  lu_ftran_entering_q_dim,
                  lu_ftran_entering_counted_q_dim,
                  lu_ftran_spike_q_dim,
                  lu_ftran_dense_q_dim,
                  lu_ftran_pair_q_dim,
                  lu_ftran_pair_from_dense_q_dim,
                  lu_ftran_pair_dense_q_dim,
                  lu_ftran_pair_counted_q_dim,
                  lu_ftran_reach_counts_q_dim,
                  lu_btran_q_dim,
                  lu_btran_unit_q_dim,
                  lu_btran_leaving_row_q_dim,
                  lu_btran_leaving_row_counted_q_dim,
                  lu_btran_dense_q_dim,
                  lu_add_binv_row_q_dim,
                  lu_btran_row_pair_q_dim,
                  lu_btran_row_pair_counted_q_dim,
                  lu_update_factor_q_dim,
                  lu_check_pivot_stability_q_dim,
                  lu_estimate_condition_q_dim,
                  lu_solve_u_row_q_dim};
// For tests that loop over the variants themselves. The typed tests get their single table from
// ops_of instead.
const Ops *const kAllOps[] = {&kRef, &kDim, &kQNnz, &kQDim};

// Picks the table from two flags of the traits. With positions32 set and extended clear the result
// is kDim; with both clear it is kRef. The choice has to agree with the layout of the factor,
// since the entries read the factor as their own variant.
template <class Tr> const Ops &ops_of() {
  return Tr::positions32 ? (Tr::extended ? kQDim : kDim) : (Tr::extended ? kQNnz : kRef);
}

// Carries nothing but the type parameter; each test makes its own environment. The suite must be
// declared before the first TYPED_TEST that names it.
template <class Tr> class SolveVariant : public ::testing::Test {};
TYPED_TEST_SUITE(SolveVariant, ftest::AllVariants, ftest::VariantName);

// Dense and packed vectors owned by the test.
struct Packed {
  // Entry q is the pair idx[q], val[q], so the values run parallel to the indices. In Work, by
  // contrast, a value sits at its own position.
  std::vector<int> idx;
  std::vector<double> val;
  PackedVector pv{};
  // At least one element is allocated, so that data() points at real storage even for capacity 0.
  // pv points into the two vectors of this object, and a copied Packed would still point into the
  // original's storage, so pass it by reference.
  explicit Packed(int cap) : idx(cap > 0 ? cap : 1), val(cap > 0 ? cap : 1) {
    pv.indices = idx.data();
    pv.values = val.data();
  }
  // Does not grow the storage: the list may hold at most as many entries as the capacity given to
  // the constructor. The callers keep to this because random_sparse returns at most m entries.
  void set(const std::vector<std::pair<int, double>> &e) {
    pv.count = static_cast<int>(e.size());
    for (size_t q = 0; q < e.size(); ++q) {
      idx[q] = e[q].first;
      val[q] = e[q].second;
    }
  }
  std::vector<double> dense(int m) const {
    std::vector<double> d(m, 0.0);
    // Adds instead of assigning, so an index listed twice counts twice: (2, 1.5) and (2, 0.5) give
    // 2.0 at index 2. A solve that returned a duplicate would therefore differ from its dense
    // reference.
    for (int q = 0; q < pv.count; ++q) d[pv.indices[q]] += pv.values[q];
    return d;
  }
};

struct Work {
  // Holds the positions of the nonzeros in its first wv.listed elements; the value for position i
  // stands at val[i], not beside it in the list.
  std::vector<int> pos;
  std::vector<double> val;
  WorkVector wv{};
  // The values start at zero and nothing is listed. The tests that fill a work vector by hand
  // write the listed positions alone and count on the rest being zero.
  explicit Work(int m) : pos(m > 0 ? m : 1), val(m > 0 ? m : 1, 0.0) {
    wv.dimension = m;
    wv.listed = 0;
    wv.positions = pos.data();
    wv.values = val.data();
  }
  // The vector as dense by its list (checks that unlisted entries are zero).
  std::vector<double> dense(int m) const {
    std::vector<double> d(m, 0.0);
    // Reads through the list, so a nonzero that the solve wrote but did not list comes out as 0
    // and then differs from the reference. A position listed twice has no effect here, because the
    // value is assigned and not added.
    for (int q = 0; q < wv.listed; ++q) d[wv.positions[q]] = wv.values[wv.positions[q]];
    return d;
  }
};

// The scratch that must be zero between calls.
template <class Tr> bool scratch_clean(const LuFactor *lf) {
  // The body must be read with the traits the factor was built with, since the layout depends on
  // them. The check covers the first dim elements of the four work arrays and of both mark arrays.
  const auto *f = luk::body<Tr>(lf);
  for (int i = 0; i < f->dim; ++i)
    if (f->work_a[i] != 0 || f->work_b[i] != 0 || f->work_c[i] != 0 || f->work_d[i] != 0 || f->col_marks[i] != 0 ||
        f->row_marks[i] != 0)
      return false;
  return true;
}
// The words of the pending-step set, held by the factor of any variant.
uint64_t *&step_bits_of(LuFactor *lf) {
  // Returns a reference to the pointer itself and not a copy, because one test sets it to null to
  // make the solves use the heap and later puts it back.
  return lf->positions32 ? (lf->extended ? luk::body<luk::TraitsQDim>(lf)->step_bits
                                         : luk::body<TraitsDDim>(lf)->step_bits)
                         : (lf->extended ? luk::body<luk::TraitsQNnz>(lf)->step_bits
                                         : luk::body<TraitsDNnz>(lf)->step_bits);
}
bool clean(const Ops &, const LuFactor *lf) {
  bool zero = lf->positions32 ? (lf->extended ? scratch_clean<luk::TraitsQDim>(lf) : scratch_clean<TraitsDDim>(lf))
                              : (lf->extended ? scratch_clean<luk::TraitsQNnz>(lf) : scratch_clean<TraitsDNnz>(lf));
  // The pending-step set is left empty too.
  const uint64_t *bits = step_bits_of(const_cast<LuFactor *>(lf));
  // A factor may have no step set, and then there is nothing to check. This is the case while the
  // heap half of the step-set test runs.
  if (bits) {
    // The number of words depends on the dimension, which has to be read through the factor's own
    // variant.
    const size_t words = luk::step_set_words(lf->positions32 ? (lf->extended ? luk::body<luk::TraitsQDim>(lf)->dim
                                                                             : luk::body<TraitsDDim>(lf)->dim)
                                                             : (lf->extended ? luk::body<luk::TraitsQNnz>(lf)->dim
                                                                             : luk::body<TraitsDNnz>(lf)->dim));
    for (size_t q = 0; q < words; ++q)
      if (bits[q] != 0) return false;
  }
  return zero;
}

// Returns min(k, m) entries with distinct indices in the order drawn, not sorted, with magnitudes
// between 0.5 and 1.5 and a random sign. It needs m of at least 1. Values kept away from zero mean
// that no listed entry is negligible.
std::vector<std::pair<int, double>> random_sparse(int m, int k, std::mt19937 &rng) {
  std::vector<std::pair<int, double>> e;
  std::vector<char> used(m, 0);
  std::uniform_int_distribution<int> pick(0, m - 1);
  std::uniform_real_distribution<double> v(0.5, 1.5);
  // Draws again on a repeated index. The second condition ends the loop when k exceeds m: with m =
  // 2 and k = 5 it stops after two entries, where the first condition alone would loop forever.
  while (static_cast<int>(e.size()) < k && static_cast<int>(e.size()) < m) {
    int i = pick(rng);
    if (used[i]) continue;
    used[i] = 1;
    e.push_back({i, v(rng) * (pick(rng) % 2 ? 1 : -1)});
  }
  return e;
}

// The length comes from a, so b must be at least as long.
double max_abs_diff(const std::vector<double> &a, const std::vector<double> &b) {
  double r = 0;
  for (size_t i = 0; i < a.size(); ++i) r = std::max(r, std::fabs(a[i] - b[i]));
  return r;
}

// Runs every solve on the current factor against dense references computed
// from the basis itself.
void check_all_solves(const Ops &o, Lp &p, std::mt19937 &rng, const char *what) {
  const int m = p.m;
  LuFactor *f = p.lp.factor;
  WorkCounter *wc = env_counter(p.env);
  // Runs from a single entry to a full right-hand side, so that both sparse and dense paths can be
  // taken. For m = 3000 the counts are 1, 3, 75, 375 and 3000; for m = 8 they are 1, 3, 1, 1 and
  // 8, where max keeps the small quotients from becoming 0.
  for (int k : {1, 3, std::max(1, m / 40), std::max(1, m / 8), m}) {
    auto e = random_sparse(m, k, rng);
    Packed a(m);
    a.set(e);
    auto ad = a.dense(m);
    // Reference x from the dense solve, which is checked by its residual.
    std::vector<double> xr(m);
    // The dense solve serves as the reference for the sparse solves below, so its own residual
    // against the basis columns is checked first. If that fails, ASSERT leaves this function,
    // though the calling test goes on.
    o.ftran_dense(f, xr.data(), ad.data(), wc);
    ASSERT_LT(ftest::residual(p.times(xr), ad, p.scale_of(xr)), 1e-13) << what << " k=" << k;
    Work x(m);
    o.ftran(f, &x.wv, &a.pv, wc);
    EXPECT_LT(max_abs_diff(x.dense(m), xr), 1e-10) << what << " ftran k=" << k;
    // Checked after almost every solve, so that scratch left behind is reported next to the solve
    // that left it and not as a wrong result in a later one.
    EXPECT_TRUE(clean(o, f)) << what;
    Work x2(m);
    int cnt = o.ftran_entering(f, &x2.wv, &a.pv, wc);
    EXPECT_EQ(cnt, x2.wv.listed);
    EXPECT_LT(max_abs_diff(x2.dense(m), xr), 1e-10) << what << " entering k=" << k;
    EXPECT_TRUE(clean(o, f));
    int64_t count = 0;
    Work x3(m);
    o.ftran_entering_counted(f, &x3.wv, &a.pv, &count, wc);
    // Exact equality, not a tolerance: counting must not change the arithmetic of the solve.
    EXPECT_EQ(x3.dense(m), x2.dense(m));
    EXPECT_GE(count, 0);
    EXPECT_TRUE(clean(o, f));
    // Transpose solves against B^T.
    Packed c(m);
    c.set(random_sparse(m, k, rng));
    auto cd = c.dense(m);
    std::vector<double> yr(m);
    // Reference for the transpose solves, checked by its residual with times_t in the same way as
    // the forward one.
    o.btran_dense(f, yr.data(), cd.data(), wc);
    EXPECT_LT(ftest::residual(p.times_t(yr), cd, p.scale_of(yr)), 1e-13) << what << " btran_dense";
    Packed y(m);
    o.btran(f, &y.pv, &c.pv, wc);
    EXPECT_LT(max_abs_diff(y.dense(m), yr), 1e-10) << what << " btran k=" << k;
    EXPECT_TRUE(clean(o, f));
    // Paired forward solve: t = B^-1 w where x is nonzero.
    Packed w(m);
    w.set(random_sparse(m, k, rng));
    auto wd = w.dense(m);
    std::vector<double> tr(m);
    o.ftran_dense(f, tr.data(), wd.data(), wc);
    // Must start at zero, because the comparison below expects zeros wherever x has no listed
    // entry.
    std::vector<double> t(m, 0.0);
    Work xp(m);
    o.ftran_pair(f, &xp.wv, &a.pv, t.data(), &w.pv, wc);
    EXPECT_LT(max_abs_diff(xp.dense(m), xr), 1e-10) << what << " pair x";
    std::vector<double> tmask(m, 0.0);
    // The second result of the pair is wanted just at the listed positions of x. The reference is
    // cut down to those, so a value of t written elsewhere counts as an error.
    for (int q = 0; q < xp.wv.listed; ++q) tmask[xp.wv.positions[q]] = tr[xp.wv.positions[q]];
    EXPECT_LT(max_abs_diff(t, tmask), 1e-5) << what << " pair t";
    EXPECT_TRUE(clean(o, f));
    std::vector<double> t2(m, 0.0);
    int64_t c1 = 0, c2 = 0;
    Work xc(m);
    o.ftran_pair_counted(f, &xc.wv, &a.pv, t2.data(), &w.pv, &c1, &c2, wc);
    EXPECT_EQ(xc.dense(m), xp.dense(m));
    EXPECT_EQ(t2, t);
    EXPECT_TRUE(clean(o, f));
    // The dense forms of the pair, in place and not.
    std::vector<double> wt = wd;
    Work xd(m);
    // Input and output of the second system are the same array here, so the solve must not read an
    // element of the right-hand side after overwriting it.
    o.ftran_pair_dense(f, wt.data(), wt.data(), &xd.wv, &a.pv, wc);
    EXPECT_LT(max_abs_diff(xd.dense(m), xr), 1e-10) << what << " pair dense x";
    std::vector<double> tmask2(m, 0.0);
    for (int q = 0; q < xd.wv.listed; ++q) tmask2[xd.wv.positions[q]] = tr[xd.wv.positions[q]];
    EXPECT_LT(max_abs_diff(wt, tmask2), 1e-10) << what << " pair dense t";
    EXPECT_TRUE(clean(o, f));
    std::vector<double> wt2 = wd, t3(m, 0.0);
    Work xf(m);
    o.ftran_pair_from_dense(f, t3.data(), wt2.data(), &xf.wv, &a.pv, wc);
    // With separate arrays the right-hand side has to come back unchanged, bit for bit.
    EXPECT_EQ(wt2, wd);
    EXPECT_LT(max_abs_diff(xf.dense(m), xr), 1e-10) << what << " pair from dense";
    EXPECT_TRUE(clean(o, f));
    // Transpose pair: the row of B^-1 and B^-T d.
    int pos = std::uniform_int_distribution<int>(0, m - 1)(rng);
    Work dv(m);
    for (auto &en : random_sparse(m, k, rng)) {
      // Builds a work vector by hand: the position is appended to the list and the value stored at
      // that position. Indices from random_sparse are distinct, so none is listed twice.
      dv.wv.positions[dv.wv.listed++] = en.first;
      dv.wv.values[en.first] = en.second;
    }
    auto ddense = dv.dense(m);
    std::vector<double> wr(m);
    o.btran_dense(f, wr.data(), ddense.data(), wc);
    std::vector<double> unit(m, 0.0), rowr(m);
    unit[pos] = 1;
    // The transpose solve with the unit vector of pos gives row pos of the basis inverse, the
    // reference for the row solves below.
    o.btran_dense(f, rowr.data(), unit.data(), wc);
    Packed r(m);
    // Filled with 5 to show that the solve overwrites its dense output. A solve that added to it,
    // or skipped the zeros, would leave fives behind. The counted form below starts from zeros and
    // must give the same values.
    std::vector<double> wout(m, 5.0);
    o.row_pair(f, &r.pv, pos, wout.data(), &dv.wv, wc);
    EXPECT_LT(max_abs_diff(r.dense(m), rowr), 1e-10) << what << " row pair r";
    EXPECT_LT(max_abs_diff(wout, wr), 1e-5) << what << " row pair w";
    EXPECT_TRUE(clean(o, f));
    Packed r2(m);
    std::vector<double> wout2(m);
    // Start at -1, so that the check for d1 >= 0 also shows that the solve has set it.
    int64_t d1 = -1, d2 = -1;
    o.row_pair_counted(f, &r2.pv, pos, wout2.data(), &dv.wv, &d1, &d2, wc);
    EXPECT_EQ(r2.dense(m), r.dense(m));
    EXPECT_EQ(wout2, wout);
    EXPECT_GE(d1, 0);
    EXPECT_TRUE(clean(o, f));
    // Rows of the basis inverse.
    Packed ru(m);
    o.btran_unit(f, &ru.pv, pos, wc);
    EXPECT_LT(max_abs_diff(ru.dense(m), rowr), 1e-10) << what << " unit row";
    Packed rl(m);
    // The same row again by the route that goes through the U-row kept in the factor. It must
    // agree with the reference just as the plain unit solve does.
    o.btran_leaving(f, &rl.pv, pos, wc);
    EXPECT_LT(max_abs_diff(rl.dense(m), rowr), 1e-10) << what << " leaving row";
    Packed rl2(m);
    int64_t lc = 0;
    o.btran_leaving_counted(f, &rl2.pv, pos, &lc, wc);
    EXPECT_EQ(rl2.dense(m), rl.dense(m));
    EXPECT_TRUE(clean(o, f));
  }
}

struct SolveCase {
  const char *name;
  // These go to lp_like_basis in this order, followed by slack_share and a seed.
  int m, nucleus, per_col;
  double slack_share;
};

// The index of a row also enters the seed of its matrix, so moving a row changes the problem it is
// tested on. A new row needs a larger range in the instantiation below.
const SolveCase kSolveCases[] = {
    {"tiny", 8, 3, 2, 0.3},           // plain paths only
    {"hypersparse", 3000, 60, 3, 0.4},  // heap paths for short right-hand sides
    {"dense_nucleus", 120, 100, 30, 0.0},  // fill beyond 0.3 x basis: L by columns only
    {"medium", 800, 150, 4, 0.25},
    {"past_the_cache", 40000, 80, 3, 0.3},  // the sweeps that load ahead past 32768 rows
};

class SolveCases : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(SolveCases, EverySolveMatchesTheDenseSolve) {
  vtest::TestEnv env;
  const SolveCase &c = kSolveCases[GetParam()];
  auto g = ftest::lp_like_basis(c.m, c.nucleus, c.per_col, c.slack_share, 100 + GetParam());
  // Every variant gets its own Lp built from the same basis, so a failure in one variant alone
  // points at that variant and not at the data.
  for (const Ops *o : kAllOps) {
    Lp p(env, c.m, g.cols, g.senses);
    // The head names the basic variable of each position and must be filled before the
    // factorization, which reads the basis from it.
    std::copy(g.head.begin(), g.head.end(), p.head.begin());
    // The Markowitz value, in the place where pivot_in passes bh.markowitz. It goes in by address,
    // hence the local variable.
    double mk = 0.01;
    ASSERT_EQ(o->factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0) << c.name;
    // Seeded anew for each variant, so that all of them see the same right-hand sides in the same
    // order.
    std::mt19937 rng(5);
    check_all_solves(*o, p, rng, c.name);
  }
}

// The upper end is exclusive: 0 to 4 for the five rows of the table. The row names become part of
// the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SolveCases, ::testing::Range(0, 5),
                         [](const auto &info) { return std::string(kSolveCases[info.param].name); });

TYPED_TEST(SolveVariant, FactorSolve_DenseNucleusKeepsLByColumnsOnly) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  // The same arguments and seed as the dense_nucleus row of the table, index 2 plus 100, hence the
  // same basis as in the solve test.
  auto g = ftest::lp_like_basis(120, 100, 30, 0.0, 102);
  Lp p(env, 120, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  EXPECT_EQ(luk::body<TypeParam>(p.lp.factor)->l_columns_only, 1);
  // The opposite case: a nucleus of 30 in 800 rows with two entries per column fills little, so
  // the flag must stay 0.
  auto h = ftest::lp_like_basis(800, 30, 2, 0.25, 103);
  Lp q(env, 800, h.cols, h.senses);
  std::copy(h.head.begin(), h.head.end(), q.head.begin());
  ASSERT_EQ(O.factor_basis(env, &q.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  EXPECT_EQ(luk::body<TypeParam>(q.lp.factor)->l_columns_only, 0);
}

TYPED_TEST(SolveVariant, FactorSolve_EmptyRightHandSidesGiveEmptyResults) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  auto g = ftest::lp_like_basis(50, 10, 3, 0.3, 7);
  Lp p(env, 50, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  Packed a(50);
  // An empty list sets the count to 0 and leaves the storage allocated, so the solves get valid
  // pointers with nothing to read.
  a.set({});
  Work x(50);
  // The list itself must be empty. Listed positions holding zeros would be numerically right but
  // would fail here.
  EXPECT_EQ(O.ftran_entering(p.lp.factor, &x.wv, &a.pv, env_counter(env)), 0);
  Packed y(50);
  O.btran(p.lp.factor, &y.pv, &a.pv, env_counter(env));
  EXPECT_EQ(y.pv.count, 0);
}

TYPED_TEST(SolveVariant, FactorSolve_ReachCountsStayWithinTheDimension) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  // The second round has no nucleus and a slack share of 1, which makes the result known exactly;
  // the first can be checked just for its bounds.
  for (int slack_only = 0; slack_only < 2; ++slack_only) {
    auto g = ftest::lp_like_basis(200, slack_only ? 0 : 40, 3, slack_only ? 1.0 : 0.2, 8);
    Lp p(env, 200, g.cols, g.senses);
    std::copy(g.head.begin(), g.head.end(), p.head.begin());
    double mk = 0.01;
    ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
    std::vector<double> in(200), out(200);
    // Since 7 and 200 have no common factor, this runs through 0 to 199 without a repeat, for
    // example 29 gives 203 mod 200 = 3. Distinct inputs let the slack case notice any entry that
    // lands at the wrong position.
    for (int i = 0; i < 200; ++i) in[i] = (i * 7) % 200;
    O.reach(p.lp.factor, out.data(), in.data(), env_counter(env));
    for (double v : out) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 200);
    }
    if (slack_only) {
      // No L or U entries: the input permuted from rows to basis positions.
      for (int k = 0; k < 200; ++k) EXPECT_EQ(out[k], in[p.slackrow[p.head[k]]]);
    }
  }
}

TYPED_TEST(SolveVariant, FactorSolve_AddBinvRowAddsTheRowOfTheInverse) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  auto g = ftest::lp_like_basis(300, 50, 3, 0.3, 9);
  Lp p(env, 300, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  // A unit vector in the transpose solve picks out row 17 of the basis inverse as the reference.
  std::vector<double> unit(300, 0.0), row(300);
  unit[17] = 1;
  O.btran_dense(p.lp.factor, row.data(), unit.data(), env_counter(env));
  std::vector<double> acc(300, 1.0);
  O.add_binv_row(p.lp.factor, 17, 2.0, acc.data(), env_counter(env));
  for (int i = 0; i < 300; ++i) EXPECT_NEAR(acc[i], 1.0 + row[i], 1e-12);
  EXPECT_TRUE(scratch_clean<TypeParam>(p.lp.factor));
}

TYPED_TEST(SolveVariant, FactorCondition_SlackAndDiagonalBasesAreExact) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  // No structural columns, so the variable indices begin with the slacks and slack i has index i.
  Lp s(env, 6, {}, "LGLGLL");
  for (int i = 0; i < 6; ++i) s.head[i] = i;
  double mk = 0.01, est = 0;
  // The factor comes from the common entry and not from the table, while the estimate below is the
  // variant's own. The variant must therefore have been chosen by use_variant before this call.
  ASSERT_EQ(lu_factor_basis(env, &s.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  ASSERT_EQ(O.condition(env, &s.lp, s.lp.factor, &est, 1e37), 0);
  EXPECT_EQ(est, 1.0);
  // The largest entry of the diagonal is 4 and the largest of its inverse is 1 / 0.5 = 2, so the
  // condition number is 4 * 2 = 8. The negative entry makes sure that magnitudes are used.
  std::vector<Column> cols{{{0, 4.0}}, {{1, -0.5}}, {{2, 2.0}}};
  Lp d(env, 3, cols, "EEE");
  for (int i = 0; i < 3; ++i) d.head[i] = i;
  ASSERT_EQ(lu_factor_basis(env, &d.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  ASSERT_EQ(O.condition(env, &d.lp, d.lp.factor, &est, 1e37), 0);
  EXPECT_DOUBLE_EQ(est, 8.0);
  // No factorization: 1258 and -1.
  Lp none(env, 3, cols, "EEE");
  EXPECT_EQ(O.condition(env, &none.lp, nullptr, &est, 1e37), 1258);
  // The estimate held 8 from the case before, so this also shows that the failing call overwrites
  // it.
  EXPECT_EQ(est, -1);
}

TYPED_TEST(SolveVariant, FactorCondition_TheCapCatchesLargeNegativeComponents) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  // U has the entry 1e40: the second U-transpose component is about -1e40.
  std::vector<Column> cols{{{0, 1.0}}, {{0, 1e40}, {1, 1.0}}};
  Lp p(env, 2, cols, "EE");
  p.head[0] = 0;
  p.head[1] = 1;
  double mk = 0.01, est = 0;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  ASSERT_EQ(O.condition(env, &p.lp, p.lp.factor, &est, 1e37), 0);
  // The component is far beyond the cap of 1e37 in magnitude but negative, so a test of the signed
  // value would let it through. Past the cap the estimate is reported as 1e75.
  EXPECT_EQ(est, 1e75);
  // Stopping at the cap must leave the scratch as zero as a full run does, or the next solve would
  // start from leftovers.
  EXPECT_TRUE(scratch_clean<TypeParam>(p.lp.factor));
  // With a cap above the values the estimate is finite.
  std::vector<Column> cols2{{{0, 1.0}}, {{0, 100.0}, {1, 1.0}}};
  Lp q(env, 2, cols2, "EE");
  q.head[0] = 0;
  q.head[1] = 1;
  ASSERT_EQ(O.factor_basis(env, &q.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  ASSERT_EQ(O.condition(env, &q.lp, q.lp.factor, &est, 1e37), 0);
  // The basis has rows (1, 100) and (0, 1), and its inverse has -100 in place of 100. Both have
  // norm 101, so the true condition number is 101 * 101 = 10201. The bounds leave room for an
  // estimate.
  EXPECT_GT(est, 100.0);
  EXPECT_LT(est, 1e5);
}

// ---------------------------------------------------------------------------
// Updates

namespace {

// A basis with spare columns to bring in: the first n_basis structural columns
// of g are basic, `extra` more random sparse columns are candidates.
struct UpdateProblem {
  std::vector<Column> cols;
  std::string senses;
  std::vector<int> head;
  // Index in cols of the first candidate; the candidates run from here to the end of cols.
  int first_extra;
};

UpdateProblem update_problem(int m, int nucleus, int extra, unsigned seed) {
  auto g = ftest::lp_like_basis(m, nucleus, 3, 0.3, seed);
  UpdateProblem u;
  u.cols = g.cols;
  u.senses = g.senses;
  int n = static_cast<int>(g.cols.size());
  u.first_extra = n;
  // A generator of its own, so the extra columns do not depend on how many numbers the basis took.
  std::mt19937 rng(seed + 1);
  // The candidates have 1, 2, 3, 4, 5, 1, ... entries, which mixes short and longer entering
  // columns.
  for (int j = 0; j < extra; ++j) u.cols.push_back(random_sparse(m, 1 + j % 5, rng));
  // Slack indices shift by the extra columns.
  for (int h : g.head) u.head.push_back(h < n ? h : h + extra);
  return u;
}

// One simplex pivot: column q enters at the position where its solved column
// is largest; returns false when no acceptable pivot exists.
bool pivot_in(const Ops &o, Lp &p, int q, bool stability_first) {
  const int m = p.m;
  PackedVector a;
  // The vector has no storage when it is declared; the call sets it to describe column q.
  util_get_matrix_column(&p.lp, q, &a);
  Work x(m);
  o.ftran_entering(p.lp.factor, &x.wv, &a, env_counter(p.env));
  int best = -1;
  double bv = 0;
  // Takes the largest magnitude, and the first one listed on a tie. With an empty list best stays
  // -1.
  for (int t = 0; t < x.wv.listed; ++t) {
    int k = x.wv.positions[t];
    if (std::fabs(x.wv.values[k]) > bv) {
      bv = std::fabs(x.wv.values[k]);
      best = k;
    }
  }
  // Nothing in the head or the statuses has changed yet, so the caller can simply try its next
  // candidate.
  if (best < 0 || bv < 1e-3) return false;
  // The update is given neither the column nor the position as arguments. It has to find them in
  // the Lp and in what the entering solve left in the factor, so these fields must be set before
  // it is called.
  p.bh.entering = q;
  p.bh.pivot_row = best;
  p.pivots[best] = x.wv.values[best];
  // With this step the update can use the U-row that the test kept in the factor; without it the
  // update has to manage on its own. The callers vary the flag to cover both.
  if (stability_first) {
    int st = 0;
    o.stability(&p.lp, 0, &st, env_counter(p.env), x.wv.values[best]);
    if (st) return false;
  }
  // As the simplex does: the head changes first, then the factor follows.
  int old = p.head[best];
  p.bh.leaving = old;
  p.head[best] = q;
  // Indexed by variable like the entries of the head, so old may be a slack. A column must not be
  // brought in while it is basic; the tests keep to this by trying each candidate once.
  p.cstat[q] = 1;
  p.cstat[old] = 0;
  int st = o.update(p.env, &p.lp, 20.0, nullptr);
  // A refactorization the update leaves to its caller: the entering column
  // already stands in the head.
  if (st == ISTAT_REFACTOR_WANTED) st = o.factor_basis(p.env, &p.lp, &p.bh.markowitz, 1, nullptr, 1e-13, nullptr);
  EXPECT_EQ(st, 0);
  // Also returned when the basis was factored anew instead of updated. Callers that care look at
  // the factor's update count.
  return true;
}

}  // namespace

namespace {

// What a solve gives, bit for bit: the listed positions in their order, the
// values they name, a dense companion and the work charged.
struct Trace {
  std::vector<int> order;
  std::vector<uint64_t> bits;
  uint64_t charged = 0;
  // Keeps the bit pattern, because comparing doubles would treat 0.0 and -0.0 as equal and a NaN
  // as different from itself. memcpy reads the bits without breaking the aliasing rules.
  void add(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    bits.push_back(b);
  }
  bool operator==(const Trace &o) const { return order == o.order && bits == o.bits && charged == o.charged; }
};

// Every sparse solve of the factor on right-hand sides drawn from seed.
Trace sparse_solves(const Ops &o, Lp &p, unsigned seed) {
  const int m = p.m;
  LuFactor *f = p.lp.factor;
  WorkCounter *wc = env_counter(p.env);
  std::mt19937 rng(seed);
  Trace t;
  // The counter belongs to the environment and runs on through all calls, so the charge of this
  // trace is a difference.
  const uint64_t start = wc->count;
  // Short right-hand sides, where the hypersparse paths matter: 1, 2, 5, 50 and 120 entries for m
  // = 3000, and 1, 2, 5, 666 and 1600 for m = 40000.
  for (int k : {1, 2, 5, std::max(1, m / 60), std::max(1, m / 25)}) {
    Packed a(m), w(m), c(m);
    a.set(random_sparse(m, k, rng));
    w.set(random_sparse(m, k + 1, rng));
    c.set(random_sparse(m, k, rng));
    // Records positions in the order of the list without sorting, so two solves that agree in
    // values but list them differently give different traces.
    auto take_work = [&](const Work &x) {
      for (int q = 0; q < x.wv.listed; ++q) {
        t.order.push_back(x.wv.positions[q]);
        t.add(x.wv.values[x.wv.positions[q]]);
      }
    };
    auto take_packed = [&](const Packed &y) {
      for (int q = 0; q < y.pv.count; ++q) {
        t.order.push_back(y.pv.indices[q]);
        t.add(y.pv.values[q]);
      }
    };
    Work x1(m), x2(m), x3(m), xp(m), xc(m);
    o.ftran(f, &x1.wv, &a.pv, wc);
    take_work(x1);
    o.ftran_entering(f, &x2.wv, &a.pv, wc);
    take_work(x2);
    int64_t count = 0;
    o.ftran_entering_counted(f, &x3.wv, &a.pv, &count, wc);
    take_work(x3);
    // The counts join the list of positions, so a difference in counting breaks the equality too.
    t.order.push_back(static_cast<int>(count));
    std::vector<double> tv(m, 0.0), tc(m, 0.0);
    o.ftran_pair(f, &xp.wv, &a.pv, tv.data(), &w.pv, wc);
    take_work(xp);
    int64_t c1 = 0, c2 = 0;
    o.ftran_pair_counted(f, &xc.wv, &a.pv, tc.data(), &w.pv, &c1, &c2, wc);
    take_work(xc);
    t.order.push_back(static_cast<int>(c1));
    t.order.push_back(static_cast<int>(c2));
    // Takes the dense companions in full and not just where x is listed, which catches a stray
    // write at any position.
    for (int i = 0; i < m; ++i) {
      t.add(tv[i]);
      t.add(tc[i]);
    }
    Packed y(m), rl(m), rr(m);
    o.btran(f, &y.pv, &c.pv, wc);
    take_packed(y);
    const int pos = std::uniform_int_distribution<int>(0, m - 1)(rng);
    o.btran_leaving(f, &rl.pv, pos, wc);
    take_packed(rl);
    Work dv(m);
    for (auto &en : random_sparse(m, k, rng)) {
      dv.wv.positions[dv.wv.listed++] = en.first;
      dv.wv.values[en.first] = en.second;
    }
    std::vector<double> wout(m, 0.0);
    o.row_pair(f, &rr.pv, pos, wout.data(), &dv.wv, wc);
    take_packed(rr);
    for (int i = 0; i < m; ++i) t.add(wout[i]);
    EXPECT_TRUE(clean(o, f));
  }
  t.charged = wc->count - start;
  return t;
}

}  // namespace

// The hypersparse solves keep their pending steps in the factor's step set; a
// factor without one keeps them in the heap.  Both give the same values in the
// same order with the same charges, on a fresh factor and after updates (the
// eta stages and the moved U columns), and leave the set empty.
TEST(FactorSolve, TheStepSetAndTheHeapGiveTheSameSolves) {
  vtest::TestEnv env;
  for (const Ops *o : kAllOps) {
    for (int m : {3000, 40000}) {
      // The nucleus is 60 for m = 3000 and 800 for m = 40000; the larger size also lies past the
      // 32768 rows named in the case table.
      auto u = update_problem(m, m / 50, 30, 57 + m);
      Lp p(env, m, u.cols, u.senses);
      std::copy(u.head.begin(), u.head.end(), p.head.begin());
      double mk = 0.01;
      ASSERT_EQ(o->factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
      // Without a step set both halves would use the heap, and the comparison would prove nothing.
      ASSERT_NE(step_bits_of(p.lp.factor), nullptr);
      for (int round = 0; round < 2; ++round) {
        Trace with_set = sparse_solves(*o, p, 11 + round);
        // The words still belong to the factor. The pointer is kept here while the factor is made
        // to look as if it had none, and it must go back before the updates below or the release
        // of the factor.
        uint64_t *held = step_bits_of(p.lp.factor);
        step_bits_of(p.lp.factor) = nullptr;
        // The same seed as the run before, so both traces come from identical right-hand sides.
        Trace with_heap = sparse_solves(*o, p, 11 + round);
        step_bits_of(p.lp.factor) = held;
        // Two empty traces would compare equal, so this makes sure that something was solved.
        EXPECT_FALSE(with_set.order.empty());
        EXPECT_TRUE(with_set == with_heap) << "m=" << m << " round " << round;
        // Updates before the second round.
        for (int j = 0; j < 30 && round == 0; ++j) pivot_in(*o, p, u.first_extra + j, false);
      }
    }
  }
}

// Brings in up to 80 columns one after another and measures the residual against the changed basis
// after every accepted pivot. The full set of solves runs at intervals and at the end, where a new
// factorization of the same basis gives a second reference.
TEST(FactorUpdate, SolvesAfterUpdatesMatchTheNewBasis) {
  vtest::TestEnv env;
  for (const Ops *o : kAllOps) {
    for (int m : {40, 2000}) {
      auto u = update_problem(m, m / 10, 80, 31);
      Lp p(env, m, u.cols, u.senses);
      std::copy(u.head.begin(), u.head.end(), p.head.begin());
      p.data.rfilemul = 1.1;  // tight files: the updates must move rows and grow
      double mk = 0.01;
      ASSERT_EQ(o->factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
      std::mt19937 rng(4);
      int done = 0;
      for (int j = 0; j < 80; ++j) {
        // Even candidates go through the stability test first and odd ones go straight to the
        // update, so both routes are mixed within one run. A refused candidate also skips the
        // checks below.
        if (!pivot_in(*o, p, u.first_extra + j, j % 2 == 0)) continue;
        ++done;
        if (p.lp.factor->factored == 0) break;
        {
          std::vector<double> rr(m), xx(m);
          // A full right-hand side that takes nothing from rng, so the random solves do not depend
          // on how many updates were checked.
          for (int i = 0; i < m; ++i) rr[i] = std::cos(i + 0.5);
          o->ftran_dense(p.lp.factor, xx.data(), rr.data(), env_counter(env));
          double res = ftest::residual(p.times(xx), rr, p.scale_of(xx));
          ASSERT_LT(res, 1e-12) << "m=" << m << " update " << j;
        }
        if (j % 10 == 9) check_all_solves(*o, p, rng, "after updates");
      }
      // Guards against a run in which nearly all candidates are refused, which would pass without
      // having tested the updates.
      EXPECT_GT(done, 20);
      check_all_solves(*o, p, rng, "final");
      // A fresh factorization of the same basis solves the same way.
      std::vector<double> a(m), x1(m), x2(m);
      for (int i = 0; i < m; ++i) a[i] = std::cos(i + 0.5);
      // Must be solved before the next call, which replaces the updated factor.
      o->ftran_dense(p.lp.factor, x1.data(), a.data(), env_counter(env));
      ASSERT_EQ(o->factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
      o->ftran_dense(p.lp.factor, x2.data(), a.data(), env_counter(env));
      EXPECT_LT(max_abs_diff(x1, x2), 1e-9);
    }
  }
}

// Takes the position that the last pivot changed, because the row of the inverse for it has to
// pass through the eta that the update added. The reference is the dense transpose solve on the
// same updated factor.
TYPED_TEST(SolveVariant, FactorUpdate_AddBinvRowAfterAnUpdateUsesItsRowEta) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  auto u = update_problem(100, 20, 10, 41);
  Lp p(env, 100, u.cols, u.senses);
  std::copy(u.head.begin(), u.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  int j = 0;
  while (!pivot_in(O, p, u.first_extra + j, false)) ++j;
  // pivot_in leaves the position of the accepted pivot here, so it is read after the loop has
  // ended.
  int pos = p.bh.pivot_row;
  std::vector<double> unit(100, 0.0), row(100), acc(100, 0.0);
  unit[pos] = 1;
  O.btran_dense(p.lp.factor, row.data(), unit.data(), env_counter(env));
  O.add_binv_row(p.lp.factor, pos, 3.0, acc.data(), env_counter(env));
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(acc[i], 3.0 * row[i], 1e-10);
}

TYPED_TEST(SolveVariant, FactorUpdate_RefactorRuleNeedsMoreThanSixtyUpdates) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  auto u = update_problem(60, 10, 10, 51);
  // The two values lie on either side of the limit: with 60 earlier updates the pivot is one more
  // update and the count becomes 61, with 61 the basis is factored again and the count returns to
  // 0.
  for (int updates : {60, 61}) {
    // A new problem for each value, since the pivot changes the basis and the factor.
    Lp p(env, 60, u.cols, u.senses);
    std::copy(u.head.begin(), u.head.end(), p.head.begin());
    double mk = 0.01;
    ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
    auto *f = luk::body<TypeParam>(p.lp.factor);
    // Sets the count by hand, which reaches the limit without making sixty pivots.
    f->updates = updates;
    f->avg_cost = 0;  // any new estimate is a rise
    int j = 0;
    while (!pivot_in(O, p, u.first_extra + j, false)) ++j;
    // Fetched again because the pivot may have factored the basis anew, and the earlier pointer
    // need not be valid after that.
    f = luk::body<TypeParam>(p.lp.factor);
    if (updates == 60)
      EXPECT_EQ(f->updates, 61);
    else
      EXPECT_EQ(f->updates, 0);  // refactored by rule
  }
}

TYPED_TEST(SolveVariant, FactorUpdate_FixedIntervalRefactorsWhenTheEtaFileIsFull) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  // Comes before the factorization, because the eta capacity checked below is already fixed when
  // that call returns.
  ASSERT_EQ(prm_set_int(env, 1031, 4), 0);  // interval 3
  auto u = update_problem(80, 10, 20, 61);
  Lp p(env, 80, u.cols, u.senses);
  std::copy(u.head.begin(), u.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  EXPECT_EQ(luk::body<TypeParam>(p.lp.factor)->etas.eta_capacity, 3);
  EXPECT_EQ(luk::body<TypeParam>(p.lp.factor)->etas.interval_auto, 0);
  std::vector<int> counts;
  // Collects the update count after accepted pivots only, up to five of them; refused candidates
  // add nothing.
  for (int j = 0; j < 20 && counts.size() < 5; ++j)
    if (pivot_in(O, p, u.first_extra + j, false)) counts.push_back(luk::body<TypeParam>(p.lp.factor)->updates);
  // Three updates fill the eta file. The fourth pivot finds it full and factors the basis anew
  // with its column already in it, so the count is 0 and not 1, and the fifth begins the next
  // round.
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 0, 1}));
}

TYPED_TEST(SolveVariant, FactorUpdate_StabilityTestAtItsLimits) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  // One structural column with index 0, so the slacks of the three rows have the indices 1 to 3.
  Lp p(env, 3, {{{0, 1.0}, {1, 1.0}}}, "LLL");
  for (int i = 0; i < 3; ++i) p.head[i] = 1 + i;  // slacks
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  auto *f = luk::body<TypeParam>(p.lp.factor);
  p.bh.entering = 0;
  p.bh.pivot_row = 0;
  WorkCounter *wc = env_counter(env);
  // The pivot is given to the test directly, so the limits can be set exactly. The U-row entry is
  // 1: for 2e-13 the bound is 1e8 * 2e-13 = 2e-5 and the pivot is rejected, for 1e-8 it is 1,
  // which the entry does not exceed. A NaN makes every ordered comparison false, so its rejection
  // needs a condition that allows for that.
  struct Case {
    double pivot;
    int expect;
  } cases[] = {{1e-13, ISTAT_PIVOT_REJECTED},
               {2e-13, ISTAT_PIVOT_REJECTED},   // U-row entry 1 > 1e8 * |pivot|
               {1e-8, 0},
               {std::nan(""), ISTAT_PIVOT_REJECTED},
               {1.0, 0}};
  for (auto &c : cases) {
    // Cleared for each case, since a rejection before it leaves the mark set.
    f->etas.unstable = 0;
    int st = 0;
    O.stability(&p.lp, 0, &st, wc, c.pivot);
    EXPECT_EQ(st, c.expect) << c.pivot;
    EXPECT_EQ(f->etas.unstable, c.expect ? 1 : 0);
    // Kept for the update only after an accepted pivot.
    EXPECT_EQ(f->u_row_vec.count > 0, c.expect == 0);
    EXPECT_EQ(f->spike_vec.count > 0, c.expect == 0);
    // Empties what an accepted case kept, so that the next case is judged on its own result.
    f->u_row_vec.count = 0;
    f->spike_vec.count = 0;
  }
  // The drop flag clears what the test computed; a status given nonzero on
  // entry marks the file unstable and keeps a U-row the caller had.
  int st = 0;
  // The same accepted pivot as in the last case, but with the drop flag set.
  O.stability(&p.lp, 1, &st, wc, 1.0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(f->u_row_vec.count, 0);
  // Puts a U-row for position 0 into the factor, to play the part of one computed before the
  // stability test is called.
  O.solve_u_row(p.lp.factor, 0, wc);
  st = 77;
  f->etas.unstable = 0;
  O.stability(&p.lp, 0, &st, wc, 1.0);
  EXPECT_EQ(st, 77);
  EXPECT_EQ(f->etas.unstable, 1);
  EXPECT_GT(f->u_row_vec.count, 0);
}

// The unit U-row set for a position is held for that position: a leaving-row
// solve for another position afterwards computes its own row of the inverse
// instead of reusing the unit vector, and one for the same position reuses it.
TYPED_TEST(SolveVariant, FactorSolve_UnitRowVectorIsKeptForItsOwnPosition) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  const Ops &O = ops_of<TypeParam>();
  const int m = 60;
  auto u = update_problem(m, 12, 0, 71);
  Lp p(env, m, u.cols, u.senses);
  std::copy(u.head.begin(), u.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(O.factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  WorkCounter *wc = env_counter(env);
  // A position whose row of the inverse has more than one entry.
  int q = -1;
  Packed want(m), got(m);
  // Ends as soon as a row is found, so want still holds the row of q after the loop. A row with a
  // single entry might equal the unit vector up to scale and would not show a wrong reuse as
  // clearly.
  for (int k = 0; k < m && q < 0; ++k) {
    O.btran_unit(p.lp.factor, &want.pv, k, wc);
    if (want.pv.count > 1) q = k;
  }
  ASSERT_GE(q, 0);
  const int other = q == 0 ? 1 : 0;
  // The U-row of q is computed and cached, then the unit U-row of the other
  // position is set.
  O.btran_leaving(p.lp.factor, &got.pv, q, wc);
  // Drops the vectors kept so far, so that the U-row of q is computed by the next call and then
  // replaced by the unit row of the other position.
  lu_drop_update_vectors_of_variant(p.lp.factor);
  O.solve_u_row(p.lp.factor, q, wc);
  lu_set_unit_row_vector_of_variant(p.lp.factor, other);
  EXPECT_EQ(luk::body<TypeParam>(p.lp.factor)->u_row_position, other);
  // A solve that looked at whether a U-row is held, but not at its position, would continue from
  // the unit row of the other position and return the wrong row.
  O.btran_leaving(p.lp.factor, &got.pv, q, wc);
  const std::vector<double> a = want.dense(m), b = got.dense(m);
  // The tolerance grows with the entry: 1e-12 near zero and about 1e-10 for an entry of 100.
  for (int i = 0; i < m; ++i) EXPECT_NEAR(b[i], a[i], 1e-12 * (1 + std::fabs(a[i]))) << "row " << i;
}
