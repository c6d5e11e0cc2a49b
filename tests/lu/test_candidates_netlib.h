// Netlib checks of the candidate kernel, shared by the unit test (small
// models) and the netlib suite (every model).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lu/candidates_impl.h"
#include "test_factor_support.h"
#include "test_support.h"
#include "test_variants.h"
#include "virnolib.h"

namespace cnet {

// A model as columns, senses (ranged rows read as 'L'), right-hand sides and bounds.
struct Model {
  bool ok = false;
  int m = 0, n = 0;
  std::vector<ftest::Column> cols;
  std::string senses;
  std::vector<double> rhs, lb, ub;
};

// The result is usable when ok is true. It stays false if the environment does not open, no
// problem is created or the reader returns nonzero, so callers must test it before using the
// sizes. All arrays are copied into the Model's own vectors because the problem and environment
// are released before the return.
inline Model read_model(const std::string &name) {
  Model md;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (st) return md;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  const std::string file = vtest::shared_model("netlib/" + name + ".mps.gz");
  if (lp && VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0) {
    const ProblemData *d = reinterpret_cast<vrnlp *>(lp)->data;
    md.m = d->nrows;
    md.n = d->ncols;
    md.cols.resize(md.n);
    for (int j = 0; j < md.n; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        md.cols[j].push_back({d->matind[q], d->matval[q]});
    for (int i = 0; i < md.m; ++i) {
      char s = d->sense[i];
      md.senses += s == 'R' ? 'L' : s;
      md.rhs.push_back(d->rhs[i]);
    }
    md.lb.assign(d->lb, d->lb + md.n);
    md.ub.assign(d->ub, d->ub + md.n);
    md.ok = true;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return md;
}

// The first getline drops the heading line of the table; after that the first whitespace-separated
// field of each line is the model name. Blank lines add nothing, and a file that cannot be opened
// gives an empty list.
inline std::vector<std::string> model_names() {
  std::vector<std::string> v;
  std::ifstream f(vtest::shared_model("netlib/optima.tsv"));
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    if (is >> name) v.push_back(name);
  }
  return v;
}

inline void load_into(ftest::Lp &p, const Model &md) {
  for (int i = 0; i < md.m; ++i) p.rhs[i] = md.rhs[i];
  for (int j = 0; j < md.n; ++j) {
    p.lb[j] = md.lb[j];
    p.ub[j] = md.ub[j];
  }
}

// Status stays -1 until the kernel has answered, and head and pinv stay empty when it fails. The
// pivot inverses are kept as raw bytes so that comparing two outcomes compares bits, where == on
// numbers would accept 0.0 against -0.0.
struct Outcome {
  int status = -1;
  std::vector<int> head;
  std::vector<std::vector<unsigned char>> pinv;
};

// Chooses a basis with the starting-basis arguments (weight bound 1.5, pivot
// tolerance 1e-4, Markowitz threshold 0.01); structural columns weighted by
// sparsity, equality rows preferred as pivot rows.
template <class Tr> Outcome choose_and_check(const Model &md, bool with_slacks) {
  vtest::TestEnv env;
  ftest::use_variant<Tr>(env);
  ftest::Lp p(env, md.m, md.cols, md.senses);
  load_into(p, md);
  const int m = md.m;
  std::vector<int> cand;
  // A column without entries cannot supply a pivot, so it is not offered as a candidate.
  for (int j = 0; j < md.n; ++j)
    if (!md.cols[j].empty()) cand.push_back(j);
  if (with_slacks)
    for (int j = p.n; j < p.data.nlogical_end; ++j) cand.push_back(j);
  const int k1 = static_cast<int>(cand.size());
  // The count goes in as k1 and is expected back as m, which is larger when logical columns have
  // to complete the basis; the array is sized for the larger of the two.
  cand.resize(std::max(k1, m) + 1);
  std::vector<int> res1(2 * static_cast<size_t>(k1) + 1), res2(1);
  std::vector<double> cw(p.data.nlogical_end + m + 1, 1.0), rw(m);
  // A structural column with one entry weighs 1.5 and one with nine entries 1.1, while the logical
  // columns keep 1.0. Equality rows get 1.0 against 2.0 for the others.
  for (int j = 0; j < md.n; ++j) cw[j] = 1.0 + 1.0 / (1.0 + static_cast<double>(md.cols[j].size()));
  for (int i = 0; i < m; ++i) rw[i] = md.senses[i] == 'E' ? 1.0 : 2.0;
  int count = k1, r2 = 0, piv = 0;
  double mk = 0.01;
  Outcome out;
  out.status = lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-4, 0.0, 0,
                                         res1.data(), nullptr, &piv, rw.data(), cw.data(), &mk, 1, nullptr, 1, nullptr);
  EXPECT_EQ(out.status, 0);
  if (out.status != 0) return out;
  EXPECT_EQ(count, m);
  std::set<int> seen;
  std::set<int> logical_rows;
  for (int k = 0; k < m; ++k) {
    int j = p.head[k];
    EXPECT_TRUE(seen.insert(j).second) << "column twice: " << j;
    EXPECT_LT(j, p.data.ncols_total);
    if (j >= p.n) {
      // A slack or artificial column belongs to one row, once.
      EXPECT_TRUE(logical_rows.insert(p.slackrow[j - p.n]).second);
      if (j >= p.data.nlogical_end) {
        EXPECT_EQ(p.slack_of_row(p.slackrow[j - p.n]), -1) << "artificial for a row with a slack";
      }
    }
  }
  out.head.assign(p.head.begin(), p.head.begin() + m);
  const auto *f = luk::body<Tr>(p.lp.factor);
  EXPECT_TRUE(f->factored);
  for (int k = 0; k < m; ++k) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&f->pivot_inverse[k]);
    // An extended value occupies 16 bytes but holds 10 bytes of data. The other six are padding
    // with no defined content, and including them could make equal numbers compare as different.
    out.pinv.emplace_back(b, b + (sizeof(typename Tr::Value) == 16 ? 10 : sizeof(typename Tr::Value)));
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> dist(-1, 1);
  for (int t = 0; t < 2; ++t) {
    std::vector<double> a(m), x(m);
    for (auto &v : a) v = dist(rng);
    lu_ftran_dense_of_variant(p.lp.factor, x.data(), a.data(), clk_get_default_counter());
    EXPECT_LT(ftest::residual(p.times(x), a, p.scale_of(x)), 1e-9);
  }
  double est = 0;
  EXPECT_EQ(lu_estimate_condition_of_variant(env, &p.lp, &est, 1e300), 0);
  EXPECT_LT(est, 1e16);
  return out;
}

// Numerical rank of the equality rows (dense, partial pivoting over columns
// with the largest entry of the remaining rows; entries below 1e-9 of the
// largest count as zero), or -1 when the work bound is passed.
inline int equality_rank(const Model &md, double limit) {
  std::vector<int> eq;
  for (int i = 0; i < md.m; ++i)
    if (md.senses[i] == 'E') eq.push_back(i);
  const int r = static_cast<int>(eq.size()), n = md.n;
  // The product is formed in double because r * r * n can overflow an int. With a limit of 2e8,
  // 1000 equality rows and 200 columns still run, while 201 columns give -1.
  if (static_cast<double>(r) * r * n > limit) return -1;
  std::vector<int> pos(md.m, -1);
  for (int t = 0; t < r; ++t) pos[eq[t]] = t;
  std::vector<std::vector<long double>> a(r, std::vector<long double>(n, 0));
  long double big = 0;
  for (int j = 0; j < n; ++j)
    for (auto &e : md.cols[j])
      if (pos[e.first] >= 0) {
        a[pos[e.first]][j] += e.second;
        big = std::max(big, std::fabs(static_cast<long double>(e.second)));
      }
  int rank = 0;
  std::vector<char> used(r, 0);
  // Each column looks for its largest entry among the rows not yet used as pivot rows. A column
  // with none above the threshold adds nothing to the rank and is passed over, and the loop ends
  // early once every row has a pivot.
  for (int j = 0; j < n && rank < r; ++j) {
    int pi = -1;
    long double best = 1e-9L * big;
    for (int i = 0; i < r; ++i)
      if (!used[i] && std::fabs(a[i][j]) > best) {
        best = std::fabs(a[i][j]);
        pi = i;
      }
    if (pi < 0) continue;
    used[pi] = 1;
    ++rank;
    for (int i = 0; i < r; ++i) {
      // Rows that already served as pivots are left alone: the rank needs echelon form, not a
      // fully reduced matrix.
      if (used[i] || a[i][j] == 0) continue;
      long double fct = a[i][j] / a[pi][j];
      for (int k = j; k < n; ++k) a[i][k] -= fct * a[pi][k];
    }
  }
  return rank;
}

template <class Tr> void dependent_rows(const Model &md, int expect) {
  vtest::TestEnv env;
  ftest::use_variant<Tr>(env);
  ftest::Lp p(env, md.m, md.cols, md.senses);
  load_into(p, md);
  std::vector<int> fa(md.m), fb(md.m);
  std::vector<double> va(md.m), vb(md.m);
  int ca = -1, cb = -1;
  ASSERT_EQ(lu_find_dependent_rows(env, &p.lp, &ca, fa.data(), va.data(), 1e-8), 0);
  ASSERT_EQ(lu_find_dependent_equalities(env, &p.lp, &cb, fb.data(), vb.data(), 1e-8, nullptr), 0);
  EXPECT_EQ(ca, cb) << "square kernel " << ca << ", candidate kernel " << cb;
  if (expect >= 0) {
    EXPECT_EQ(cb, expect);
  }
}

// The skip returns from this function, so nothing below runs on an unread model. Outcomes are
// compared within one precision, because the two precisions round differently and need not agree
// in their bits.
inline void check_model(const std::string &name, bool all_variants, double rank_limit) {
  Model md = read_model(name);
  if (!md.ok) GTEST_SKIP() << name << ": the MPS reader does not read this model";
  auto a = choose_and_check<luk::TraitsDNnz>(md, false);
  auto b = choose_and_check<luk::TraitsDDim>(md, false);
  EXPECT_EQ(a.head, b.head);
  EXPECT_EQ(a.pinv, b.pinv);
  choose_and_check<luk::TraitsDDim>(md, true);
  int eqs = 0;
  for (char s : md.senses) eqs += s == 'E';
  int rank = equality_rank(md, rank_limit);
  // With 5 equality rows of rank 3, two dependent rows are expected. If the rank was too costly to
  // compute, -1 is passed on and dependent_rows then just compares the two kernels with each
  // other.
  int expect = rank >= 0 ? eqs - rank : -1;
  dependent_rows<luk::TraitsDDim>(md, expect);
  dependent_rows<luk::TraitsDNnz>(md, expect);
  if (all_variants) {
    auto c = choose_and_check<luk::TraitsQNnz>(md, false);
    auto d = choose_and_check<luk::TraitsQDim>(md, false);
    EXPECT_EQ(c.head, d.head);
    EXPECT_EQ(c.pinv, d.pinv);
    dependent_rows<luk::TraitsQNnz>(md, expect);
    dependent_rows<luk::TraitsQDim>(md, expect);
  }
}

}  // namespace cnet
