// Indicators in presolve: the reduction loop and the indicator pass on the
// record of crafted models, and the presolved problem's set with the rows
// that replace small big-M entries.  Random tiny models are checked by
// enumeration: the reductions keep every point that satisfies the box and the
// indicators, and the presolved rows and set admit exactly the same points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/presolve.h"
#include "presolve/integer/integer.h"
#include "presolve/setup/setup.h"
#include "presolve/records/lifecycle.h"
#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "../gc/indcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using indtest::Entry;
using indtest::holds;
using indtest::satisfies;

IndicatorSet *make_set(Environment *env, const std::vector<Entry> &entries) {
  IndicatorSet *set = nullptr;
  EXPECT_EQ(mip_create_indicator_set(env, static_cast<int>(entries.size()), &set), 0);
  for (const Entry &e : entries)
    EXPECT_EQ(mip_add_indicator_to_set(env, set, e.z, e.s, e.complemented, e.sense, e.rhs, -1, nullptr), 0);
  return set;
}

// A model of n columns (no rows unless given), its record set up with the
// entries as the working set.
struct IndModel : vtest::DenseModel {
  IndModel(std::vector<double> lb, std::vector<double> ub, const std::vector<Entry> &entries, std::string ctype,
           std::vector<std::vector<double>> rows = {}, std::string sense = "", std::vector<double> rhs = {})
      : DenseModel(1, std::vector<double>(lb.size(), 0.0), lb, ub, rows, sense, rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, ctype.c_str()), 0);
    const int32_t type = lp->probtype;
    lp->probtype = LP_PROB_LP;
    EXPECT_EQ(pre_setup_presolve(env, lp, 1, nullptr), 0);
    lp->probtype = type;
    rec = lp->presolve;
    rec->epint = 1e-5;
    if (!rec->col_type) {
      // The column types the mixed-integer road gives the record.
      rec->col_type = static_cast<char *>(mem_alloc(E()->allocator, static_cast<size_t>(rec->col_cap)));
      for (int j = 0; j < rec->orig_cols; ++j) rec->col_type[j] = ctype[static_cast<size_t>(j)];
    }
    IndicatorSet *set = make_set(E(), entries);
    EXPECT_EQ(pre_setup_indicators(E(), rec, set, 1), 0);
    mip_free_indicator_set(E(), &set);
  }
  ~IndModel() {
    if (lp) pre_discard_presolve(env, lp);
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  PresolveRecord *rec = nullptr;
};

TEST(IndicatorPresolve, ReductionCases) {
  struct Case {
    std::string name;
    std::vector<double> lb, ub;
    std::vector<Entry> entries;
    int status;
    std::vector<int> states;        // entry states afterwards (status 0)
    std::vector<double> want_lb, want_ub;
  };
  const std::vector<Case> cases = {
      // z fixed at 0, entry active at 1: dropped, s untouched.
      {"inactive_fixed", {0, 0}, {0, 10}, {{0, 1, 0, 'L', 4}}, 0, {5}, {0, 0}, {0, 10}},
      // z fixed at 1: the entry becomes bounds of s and goes.
      {"enforced", {1, 0}, {1, 10}, {{0, 1, 0, 'L', 4}}, 0, {5}, {1, 0}, {1, 4}},
      {"enforced_complemented", {0, 0}, {0, 10}, {{0, 1, 1, 'G', 3}}, 0, {5}, {0, 3}, {0, 10}},
      // Enforced but s is fixed outside the right-hand side.
      {"enforced_violated", {1, 6}, {1, 6}, {{0, 1, 0, 'L', 4}}, VRNERR_PRESLV_INF, {}, {}, {}},
      // An entry that limits its own column: z = 1 -> z <= 0.5 fixes z at 0.
      {"own_column", {0}, {1}, {{0, 0, 0, 'L', 0.5}}, 0, {5}, {0}, {0}},
      // s cannot reach the right-hand side: z goes to its inactive value.
      {"contradicted", {0, 5}, {1, 8}, {{0, 1, 0, 'L', 4}}, 0, {5}, {0, 5}, {0, 8}},
      {"contradicted_complemented", {0, 0}, {1, 2}, {{0, 1, 1, 'G', 3}}, 0, {5}, {1, 0}, {1, 2}},
      // Implied by the bounds of s: dropped, nothing fixed.
      {"implied", {0, 0}, {1, 3}, {{0, 1, 0, 'L', 4}}, 0, {5}, {0, 0}, {1, 3}},
      // Open entries stay.
      {"open", {0, 0}, {1, 9}, {{0, 1, 0, 'L', 4}, {0, 1, 1, 'E', 2}}, 0, {1, -1}, {0, 0}, {1, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string ctype(c.lb.size(), 'C');
    ctype[0] = 'B';
    IndModel m(c.lb, c.ub, c.entries, ctype);
    ASSERT_NE(m.rec, nullptr);
    ASSERT_NE(m.rec->indicators, nullptr);
    const int st = pre_mip_indicator_pass(m.E(), m.lp);
    EXPECT_EQ(st, c.status);
    if (st) continue;
    for (size_t i = 0; i < c.states.size(); ++i) EXPECT_EQ(m.rec->indicators->state[i], c.states[i]) << i;
    for (size_t j = 0; j < c.lb.size(); ++j) {
      EXPECT_DOUBLE_EQ(m.rec->lb[j], c.want_lb[j]) << j;
      EXPECT_DOUBLE_EQ(m.rec->ub[j], c.want_ub[j]) << j;
    }
  }
}

TEST(IndicatorPresolve, InfeasibleMessageOnTheResultsChannel) {
  IndModel m({1, 6}, {1, 6}, {{0, 1, 0, 'L', 4}}, "BC");
  EXPECT_EQ(pre_indicator_loop(m.E(), m.rec), VRNERR_PRESLV_INF);
  EXPECT_NE(m.out.text.find("Infeasible indicator constraint\n"), std::string::npos) << m.out.text;
}

// The presolved problem with the record's columns (identity maps), in the
// record's environment.
struct Presolved {
  Presolved(VRNENVptr e, std::vector<double> lb, std::vector<double> ub, std::string ctype) : env(e) {
    int st = 0;
    lp = VRNcreateprob(env, &st, "presolved");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(VRNnewcols(env, lp, static_cast<int>(lb.size()), nullptr, lb.data(), ub.data(), ctype.c_str(),
                         nullptr),
              0);
  }
  ~Presolved() { VRNfreeprob(env, &lp); }
  VRNENVptr env;
  VRNLPptr lp = nullptr;
  const IndicatorSet *set() const { return static_cast<const IndicatorSet *>(lp->data->indicators); }
  int rows() const { return VRNgetnumrows(env, lp); }
  // The rows as dense vectors, read once the rows are in.
  void load(int n) {
    for (int i = 0; i < rows(); ++i) {
      Row r;
      VRNgetsense(env, lp, &r.sense, i, i);
      VRNgetrhs(env, lp, &r.rhs, i, i);
      r.a.assign(n, 0.0);
      for (int j = 0; j < n; ++j) VRNgetcoef(env, lp, i, j, &r.a[j]);
      dense.push_back(r);
    }
  }
  struct Row {
    char sense = 0;
    double rhs = 0;
    std::vector<double> a;
  };
  std::vector<Row> dense;
  bool row_holds(int i, const std::vector<double> &x) const {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += dense[i].a[j] * x[j];
    return holds(dense[i].sense, a, dense[i].rhs);
  }
  bool set_holds(const std::vector<double> &x) const {
    const IndicatorSet *s = set();
    for (int i = 0; s && i < s->count; ++i) {
      const Entry e{s->indicator_column[i], s->constrained_column[i], s->state[i] == -1 ? 1 : 0, s->sense[i],
                    s->rhs[i]};
      if (!satisfies(e, x)) return false;
    }
    return true;
  }
};

std::vector<int> identity(int n) {
  std::vector<int> v(n);
  for (int j = 0; j < n; ++j) v[j] = j;
  return v;
}

// Each kept entry's linked row is the big-M form of that entry itself: over
// the box the row holds exactly where the entry does.  A pair row and a row
// of an earlier entry come before it.
TEST(IndicatorPresolve, LinkedRowIsTheEntrysOwnRow) {
  // Columns z0, z1 binary, s2 in [0, 10], s3 in [0, 60], s4 in [0, 60].
  const std::vector<double> lb = {0, 0, 0, 0, 0}, ub = {1, 1, 10, 60, 60};
  const std::vector<Entry> entries = {
      {0, 2, 0, 'L', 3},   // with the next: the pair row s2 + 4 z0 <= 7
      {0, 2, 1, 'L', 7},
      {1, 3, 0, 'L', 55},  // big-M 5: a row, and out of the set
      {1, 4, 0, 'L', 10},  // big-M 50: a row, and kept linked to it
      {0, 4, 1, 'G', 20},  // big-M 20: likewise
  };
  IndModel m(lb, ub, entries, "BBCCC");
  Presolved p(m.env, lb, ub, "BBCCC");
  const std::vector<int> cols = identity(5);
  ASSERT_EQ(pre_build_presolved_indicators(m.E(), m.lp, p.lp, cols.data(), nullptr), 0);
  EXPECT_EQ(p.rows(), 4);
  p.load(5);
  const IndicatorSet *s = p.set();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 2);
  std::vector<double> x(5, 0.0);
  for (int i = 0; i < s->count; ++i) {
    SCOPED_TRACE(i);
    const int r = s->linked_row[i];
    ASSERT_GE(r, 0);
    ASSERT_LT(r, p.rows());
    const Entry e{s->indicator_column[i], s->constrained_column[i], s->state[i] == -1 ? 1 : 0, s->sense[i],
                  s->rhs[i]};
    for (int z = 0; z <= 1; ++z)
      for (int v = 0; v <= 60; ++v) {
        x.assign(5, 0.0);
        x[e.z] = z;
        x[e.s] = v;
        EXPECT_EQ(p.row_holds(r, x), satisfies(e, x)) << "z=" << z << " s=" << v;
      }
    EXPECT_GT(s->big_m[i], 0);
  }
}

TEST(IndicatorPresolve, PresolvedSetAdmitsExactlyTheFeasiblePoints) {
  std::mt19937 rng(11);
  const char senses[3] = {'L', 'G', 'E'};
  const int n = 5;  // z0, z1 binary; s2 continuous on a grid, s3 and s4 integer
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<Entry> entries;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < count; ++k) {
      Entry e{static_cast<int>(rng() % 2), 2 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 2),
              senses[rng() % 3], 0};
      // Halves on the continuous column, and fractions the integer columns round.
      e.rhs = e.s == 2 ? 0.5 * static_cast<double>(rng() % 9) : static_cast<double>(rng() % 9) / 2.0;
      entries.push_back(e);
    }
    std::vector<double> lb = {0, 0, 0, 0, 0}, ub = {1, 1, 4, 4, 30};
    for (int j = 2; j < n; ++j) lb[j] = static_cast<double>(rng() % 2);
    if (rng() % 3 == 0) lb[0] = ub[0] = static_cast<double>(rng() % 2);
    const std::string ctype = "BBCII";
    // The points of the box that satisfy every entry (s2 in steps of 0.5).
    auto feasible = [&](const std::vector<double> &x, const std::vector<double> &l, const std::vector<double> &u) {
      for (int j = 0; j < n; ++j)
        if (x[j] < l[j] - 1e-9 || x[j] > u[j] + 1e-9) return false;
      for (const Entry &e : entries)
        if (!satisfies(e, x)) return false;
      return true;
    };
    std::vector<std::vector<double>> points;
    for (int z0 = 0; z0 <= 1; ++z0)
      for (int z1 = 0; z1 <= 1; ++z1)
        for (int h = 0; h <= 8; ++h)
          for (int a = 0; a <= 4; ++a)
            for (int b = 0; b <= 30; ++b) points.push_back({double(z0), double(z1), 0.5 * h, double(a), double(b)});
    bool any = false;
    for (const auto &x : points) any = any || feasible(x, lb, ub);
    IndModel m(lb, ub, entries, ctype);
    const int st = pre_mip_indicator_pass(m.E(), m.lp);
    if (st) {
      EXPECT_EQ(st, VRNERR_PRESLV_INF);
      EXPECT_FALSE(any);
      continue;
    }
    // The record's bounds keep every feasible point.
    std::vector<double> rl(m.rec->lb, m.rec->lb + n), ru(m.rec->ub, m.rec->ub + n);
    for (const auto &x : points)
      if (feasible(x, lb, ub))
        for (int j = 0; j < n; ++j) {
          ASSERT_GE(x[j], rl[j] - 1e-9) << j;
          ASSERT_LE(x[j], ru[j] + 1e-9) << j;
        }
    // The presolved rows and set over the reduced box admit exactly the
    // feasible points.
    Presolved p(m.env, rl, ru, ctype);
    const std::vector<int> cols = identity(n);
    ASSERT_EQ(pre_build_presolved_indicators(m.E(), m.lp, p.lp, cols.data(), nullptr), 0);
    p.load(n);
    for (const auto &x : points) {
      bool inside = true;
      for (int j = 0; j < n; ++j) inside = inside && x[j] >= rl[j] - 1e-9 && x[j] <= ru[j] + 1e-9;
      if (!inside) continue;
      bool ok = p.set_holds(x);
      for (int i = 0; i < p.rows() && ok; ++i) ok = p.row_holds(i, x);
      ASSERT_EQ(ok, feasible(x, lb, ub)) << x[0] << " " << x[1] << " " << x[2] << " " << x[3] << " " << x[4];
    }
  }
}

// The row x1 + x2 - 1000 z <= 5 (x in [0, 10], limit 100) becomes
// x1 + x2 + s <= 5 with s in [-1000, 0] and the entry z = 0 -> s >= 0.
TEST(IndicatorPresolve, BigMRowBecomesAnIndicator) {
  IndModel m({0, 0, 0}, {10, 10, 1}, {}, "CCB", {{1, 1, -1000}}, "L", {5});
  m.E()->mip_params->bigm_indicator_limit = 100;
  ASSERT_EQ(pre_bigm_rows_to_indicators(m.E(), reinterpret_cast<vrnlp *>(m.lp), m.rec), 0);
  PresolveRecord *rec = m.rec;
  ASSERT_EQ(rec->orig_cols, 4);
  EXPECT_EQ(rec->lb[3], -1000);
  EXPECT_EQ(rec->ub[3], 0);
  const IndicatorSet *s = rec->indicators;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 1);
  EXPECT_EQ(s->indicator_column[0], 2);
  EXPECT_EQ(s->constrained_column[0], 3);
  EXPECT_EQ(s->state[0], -1);
  EXPECT_EQ(s->sense[0], 'G');
  EXPECT_EQ(s->rhs[0], 0);
  // The row holds x1, x2 and s with coefficient 1, z no more.
  std::vector<double> coef(4, 0.0);
  for (int64_t k = rec->row_beg[0]; k < rec->row_beg[1]; ++k) coef[rec->row_ind[k]] += rec->row_val[k];
  EXPECT_EQ(coef, (std::vector<double>{1, 1, 0, 1}));
  // The column-wise copy agrees: s holds the row's entry, z none.
  ASSERT_EQ(rec->col_beg[4] - rec->col_beg[3], 1);
  EXPECT_EQ(rec->col_ind[rec->col_beg[3]], 0);
  EXPECT_EQ(rec->col_val[rec->col_beg[3]], 1.0);
  for (int64_t k = rec->col_beg[2]; k < rec->col_beg[3]; ++k) EXPECT_NE(rec->col_ind[k], 0);
  // With the limit at its default nothing is converted.
  IndModel d({0, 0, 0}, {10, 10, 1}, {}, "CCB", {{1, 1, -1000}}, "L", {5});
  ASSERT_EQ(pre_bigm_rows_to_indicators(d.E(), reinterpret_cast<vrnlp *>(d.lp), d.rec), 0);
  EXPECT_EQ(d.rec->orig_cols, 3);
  EXPECT_EQ(d.rec->indicators, nullptr);
}

// Random one-sided rows with a large binary coefficient: a point (x, z) of
// the box satisfies the row exactly when some s within its bounds satisfies
// the rewritten row and the new entry.
TEST(IndicatorPresolve, BigMConversionKeepsTheRow) {
  std::mt19937 rng(29);
  int converted = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<double> a = {static_cast<double>(1 + rng() % 3), static_cast<double>(static_cast<int>(rng() % 5) - 2),
                             (rng() % 2 ? 1.0 : -1.0) * static_cast<double>(50 + rng() % 100)};
    const bool less = rng() % 2;
    const double rhs = static_cast<double>(static_cast<int>(rng() % 9) - 4);
    IndModel m({0, 0, 0}, {4, 4, 1}, {}, "IIB", {a}, less ? "L" : "G", {rhs});
    m.E()->mip_params->bigm_indicator_limit = 20;
    ASSERT_EQ(pre_bigm_rows_to_indicators(m.E(), reinterpret_cast<vrnlp *>(m.lp), m.rec), 0);
    PresolveRecord *rec = m.rec;
    if (rec->orig_cols == 3) continue;  // redundant or not a big-M row
    ASSERT_EQ(rec->orig_cols, 4);
    ++converted;
    const IndicatorSet *s = rec->indicators;
    ASSERT_EQ(s->count, 1);
    std::vector<double> c(4, 0.0);
    for (int64_t k = rec->row_beg[0]; k < rec->row_beg[1]; ++k) c[rec->row_ind[k]] += rec->row_val[k];
    for (int x0 = 0; x0 <= 4; ++x0)
      for (int x1 = 0; x1 <= 4; ++x1)
        for (int z = 0; z <= 1; ++z) {
          const double act = a[0] * x0 + a[1] * x1 + a[2] * z;
          const bool before = less ? act <= rhs + 1e-9 : act >= rhs - 1e-9;
          // The interval of s the bounds, the entry and the row leave.
          double lo = rec->lb[3], hi = rec->ub[3];
          const bool on = s->state[0] == 1 ? z == 1 : z == 0;
          if (on && s->sense[0] == 'G') lo = std::max(lo, s->rhs[0]);
          if (on && s->sense[0] == 'L') hi = std::min(hi, s->rhs[0]);
          const double rest = c[0] * x0 + c[1] * x1 + c[2] * z;
          if (less) hi = std::min(hi, (rhs - rest) / c[3]);
          else lo = std::max(lo, (rhs - rest) / c[3]);
          EXPECT_EQ(lo <= hi + 1e-9, before) << x0 << x1 << z;
        }
  }
  EXPECT_GT(converted, 20);
}

}  // namespace
