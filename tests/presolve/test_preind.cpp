// Indicator constraints prepared for the search: the analysis that settles,
// replaces and drops directions, and the linearization into the problem's
// IndicatorSet with expression columns, equality splits and optional big-M
// rows.  Random tiny models are checked by enumeration: every point of the
// reformulated problem (rows, bounds and set entries) maps, through the
// handlers, to a point that satisfies the user's indicators, and every such
// point extends to a point of the reformulated problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "../gc/indcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Ind {
  int z;                   // -1: none
  int complemented;
  std::vector<int> cols;
  std::vector<double> coefs;
  char sense;
  double rhs;
  int type;                // 1 "->", 2 "<-", 3 "<->"
  std::string name;        // empty: none
};

struct Model : vtest::DenseModel {
  Model(int objsen, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::string ctype,
        std::vector<std::vector<double>> rows, std::string sense, std::vector<double> rhs, const std::vector<Ind> &inds,
        std::initializer_list<std::pair<int, int>> params = {})
      : DenseModel(objsen, obj, lb, ub, rows, sense, rhs, {}, params) {
    EXPECT_EQ(VRNcopyctype(env, lp, ctype.c_str()), 0);
    for (const Ind &d : inds)
      EXPECT_EQ(VRNEaddindconstr(env, lp, d.z, d.complemented, static_cast<int>(d.cols.size()), d.rhs, d.sense,
                                 d.cols.data(), d.coefs.data(), d.type, d.name.empty() ? nullptr : d.name.c_str()),
                0);
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
  const IndicatorSet *set() const { return static_cast<const IndicatorSet *>(L()->data->indicators); }
  int cols() const { return VRNgetnumcols(env, lp); }
  int nrows() const { return VRNgetnumrows(env, lp); }
  std::string row_name(int i) const {
    char buf[256] = {0};
    char *p = nullptr;
    int surplus = 0;
    if (VRNgetrowname(env, lp, &p, buf, sizeof buf, &surplus, i, i) != 0) return "";
    return p ? std::string(p) : "";
  }
};

TEST(IndicatorLinearization, EntriesAndAddedColumns) {
  struct Case {
    std::string name;
    std::vector<double> lb, ub;
    std::string ctype;
    Ind ind;
    int cap;                 // hidden big-M cap, 0 none
    int want_cols_added;
    int want_rows_added;
    // expected entries: bounded column (-2: the first added column), sense, bound, complemented
    std::vector<std::tuple<int, char, double, int>> entries;
  };
  const std::vector<Case> cases = {
      {"one_term", {0, 0}, {1, 10}, "BC", {0, 0, {1}, {2}, 'L', 6, 1, ""}, 0, 0, 0, {{1, 'L', 3, 0}}},
      {"one_negative_term", {0, 0}, {1, 10}, "BC", {0, 0, {1}, {-2}, 'L', 6, 1, ""}, 0, 0, 0, {{1, 'G', -3, 0}}},
      {"expression", {0, 0, 0}, {1, 10, 10}, "BCC", {0, 0, {1, 2}, {1, 1}, 'L', 4, 1, "c"}, 0, 1, 1,
       {{-2, 'L', 4, 0}}},
      {"scaled_expression", {0, 0, 0}, {1, 10, 10}, "BCC", {0, 0, {1, 2}, {10, 30}, 'L', 4, 1, ""}, 0, 1, 1,
       {{-2, 'L', 0.2, 0}}},
      // No indicator column: one fixed at 0 stands for it, and nothing is enforced.
      {"no_indicator_column", {0}, {10}, "C", {-1, 0, {0}, {1}, 'L', 4, 1, ""}, 0, 1, 0, {}},
      // Complemented without a column: always active, a plain row.
      {"no_indicator_column_complemented", {0}, {10}, "C", {-1, 1, {0}, {1}, 'L', 4, 1, ""}, 0, 1, 1, {}},
      // The cap bounds M: one big-M row and the entry linked to it.
      {"capped_bigm", {0, 0, 0}, {1, 5e5, 5e5}, "BCC", {0, 0, {1, 2}, {1, 1}, 'L', 0, 1, "c"}, 10, 1, 2,
       {{-2, 'L', 0, 0}}},
      // A continuous indicator column becomes binary on [0, 1].
      {"continuous_indicator", {-3, 0}, {7, 10}, "CC", {0, 0, {1}, {1}, 'G', 2, 1, ""}, 0, 0, 0, {{1, 'G', 2, 0}}},
      // The reverse of a'x <= 4 over integers: z = 0 implies a'x >= 5.
      {"reverse_on_integers", {0, 0, 0}, {1, 5, 5}, "BII", {0, 0, {1, 2}, {1, 1}, 'L', 4, 3, "c"}, 0, 2, 2,
       {{-2, 'L', 4, 0}, {-1, 'G', 5, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> obj(c.lb.size(), 0.0);
    Model m(1, obj, c.lb, c.ub, c.ctype, {}, "", {}, {c.ind}, {{VRN_PARAM_REDUCE, 0}});
    m.E()->mip_params->bigm_cap = c.cap;
    const int n0 = m.cols(), m0 = m.nrows();
    ASSERT_EQ(pre_ind_reformulate(m.E(), m.L(), nullptr), 0);
    EXPECT_EQ(m.cols() - n0, c.want_cols_added);
    EXPECT_EQ(m.nrows() - m0, c.want_rows_added);
    const IndicatorSet *s = m.set();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, static_cast<int>(c.entries.size()));
    for (int i = 0; i < s->count; ++i) {
      const auto &[col, sense, bound, comp] = c.entries[i];
      // -2: the first added column, -1: the second one.
      const int want = col == -2 ? n0 : col == -1 ? n0 + 1 : col;
      EXPECT_EQ(s->constrained_column[i], want) << i;
      EXPECT_EQ(s->sense[i], sense) << i;
      EXPECT_NEAR(s->rhs[i], bound, 1e-12) << i;
      EXPECT_EQ(s->state[i], comp ? -1 : 1) << i;
    }
    if (c.name == "continuous_indicator") {
      char t = 0;
      double lb = 0, ub = 0;
      VRNgetctype(m.env, m.lp, &t, 0, 0);
      VRNgetlb(m.env, m.lp, &lb, 0, 0);
      VRNgetub(m.env, m.lp, &ub, 0, 0);
      EXPECT_EQ(t, 'B');
      EXPECT_EQ(lb, 0);
      EXPECT_EQ(ub, 1);
    }
    if (c.name == "expression") {
      EXPECT_EQ(m.row_name(m0), "c_row");
    }
    if (c.name == "capped_bigm") {
      EXPECT_EQ(m.row_name(m0), "c_bigM1");
      double cz = 0, rhs = 0;
      VRNgetcoef(m.env, m.lp, m0, 0, &cz);
      VRNgetrhs(m.env, m.lp, &rhs, m0, m0);
      EXPECT_EQ(cz, 10);
      EXPECT_EQ(rhs, 10);
      EXPECT_EQ(s->linked_row[0], m0);
    }
  }
}

TEST(IndicatorAnalysis, SettledConstraints) {
  struct Case {
    std::string name;
    std::vector<double> lb, ub;
    std::string ctype;
    Ind ind;
    char want_sense;             // the constraint's sense afterwards (0: nothing left)
    double want_zlb, want_zub;   // bounds of column 0 afterwards
    int want_rows;               // rows added
  };
  const std::vector<Case> cases = {
      // x in [0, 3]: x <= 5 always holds.
      {"always_holds_forward", {0, 0}, {1, 3}, "BC", {0, 0, {1}, {1}, 'L', 5, 1, ""}, 0, 0, 1, 0},
      {"always_holds_equivalence", {0, 0}, {1, 3}, "BC", {0, 0, {1}, {1}, 'L', 5, 3, ""}, 0, 1, 1, 0},
      // x >= 5 never holds: z is fixed at 0.
      {"never_holds", {0, 0}, {1, 3}, "BC", {0, 0, {1}, {1}, 'G', 5, 1, ""}, 0, 0, 0, 0},
      // An equality whose >= part always holds keeps its <= part.
      {"equality_half", {0, 2}, {1, 9}, "BC", {0, 0, {1}, {1}, 'E', 2, 1, ""}, 'L', 0, 1, 0},
      // z fixed at 0, "<-" with x + y <= 4 over integers: the row x + y >= 5.
      {"inactive_reverse", {0, 0, 0}, {0, 9, 9}, "BII", {0, 0, {1, 2}, {1, 1}, 'L', 4, 2, ""}, 0, 0, 0, 1},
      // A single binary term: z = 1 -> y <= 0.3 is the row z + y <= 1.
      {"binary_term", {0, 0}, {1, 1}, "BB", {0, 0, {1}, {1}, 'L', 0.3, 1, ""}, 0, 0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Objective on the other columns keeps the lock step from dropping anything.
    std::vector<double> obj(c.lb.size(), 1.0);
    obj[0] = 0;
    Model m(1, obj, c.lb, c.ub, c.ctype, {}, "", {}, {c.ind});
    std::vector<int> mask(1, -1);
    const int m0 = m.nrows();
    ASSERT_EQ(pre_ind_analyze(m.E(), m.L(), mask.data(), nullptr), 0);
    ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
    const auto *rec = static_cast<const IndicatorConstraint *>(gc_store_of(m.L())->kinds[6].entries[0]->record);
    const char sense = gc_indicator_type(rec) == 0 ? 0 : rec->linear.sense;
    EXPECT_EQ(sense, c.want_sense);
    EXPECT_EQ(m.L()->data->lb[0], c.want_zlb);
    EXPECT_EQ(m.L()->data->ub[0], c.want_zub);
    EXPECT_EQ(m.nrows() - m0, c.want_rows);
  }
}

// Maximise z where z occurs only in the objective and in one "<->": "<-" is
// dropped, "->" kept, and the repair sets z = 1 where the constraint holds.
TEST(IndicatorAnalysis, DropsTheDirectionNoLockNeeds) {
  Model m(-1, {1, 0}, {0, 0}, {1, 10}, "BC", {}, "", {}, {{0, 0, {1}, {1}, 'L', 4, 3, ""}});
  std::vector<int> mask(1, 0);
  ASSERT_EQ(pre_ind_analyze(m.E(), m.L(), mask.data(), nullptr), 0);
  EXPECT_EQ(mask[0], 1);
  ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
  std::vector<double> x = {0, 3};
  ASSERT_EQ(gc_fill_aux_columns(m.E(), m.L(), x.data()), 0);
  EXPECT_EQ(x[0], 1);
  x = {0, 6};
  ASSERT_EQ(gc_fill_aux_columns(m.E(), m.L(), x.data()), 0);
  EXPECT_EQ(x[0], 0);
}

using indtest::holds;

// The user's reading of an indicator over integer data: active implies the
// linear part holds; inactive ("<-") implies it fails.
bool user_ok(const Ind &d, const std::vector<double> &x) {
  const double zv = d.z >= 0 ? x[d.z] : 0.0;
  const bool on = d.complemented ? zv < 0.5 : zv > 0.5;
  double a = 0;
  for (size_t k = 0; k < d.cols.size(); ++k) a += d.coefs[k] * x[d.cols[k]];
  const bool lin = holds(d.sense, a, d.rhs);
  if ((d.type & 1) && on && !lin) return false;
  if ((d.type & 2) && !on && lin) return false;
  return true;
}

TEST(IndicatorReformulation, SameFeasiblePointsAsTheUsersIndicators) {
  std::mt19937 rng(17);
  const char senses[3] = {'L', 'G', 'E'};
  int dropped_seen = 0;
  for (int trial = 0; trial < 160; ++trial) {
    SCOPED_TRACE(trial);
    // z0, z1 binary; x2, x3, x4 integer in [0, 3].
    const int n0 = 5;
    std::vector<double> lb(n0, 0.0), ub = {1, 1, 3, 3, 3};
    if (rng() % 4 == 0) lb[0] = ub[0] = static_cast<double>(rng() % 2);
    std::vector<double> obj(n0);
    for (double &o : obj) o = static_cast<double>(static_cast<int>(rng() % 3) - 1);
    std::vector<std::vector<double>> rows;
    std::string rs;
    std::vector<double> rhs;
    if (rng() % 2) {
      std::vector<double> a(n0);
      for (double &v : a) v = static_cast<double>(static_cast<int>(rng() % 3) - 1);
      rows.push_back(a);
      rs.push_back(rng() % 2 ? 'L' : 'G');
      rhs.push_back(static_cast<double>(static_cast<int>(rng() % 5) - 1));
    }
    std::vector<Ind> inds;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k) {
      Ind d;
      d.z = rng() % 8 == 0 ? -1 : static_cast<int>(rng() % 2);
      d.complemented = static_cast<int>(rng() % 2);
      const int terms = 1 + static_cast<int>(rng() % 2);
      for (int t = 0; t < terms; ++t) {
        const int col = 2 + static_cast<int>(rng() % 3);
        if (std::find(d.cols.begin(), d.cols.end(), col) != d.cols.end()) continue;
        d.cols.push_back(col);
        d.coefs.push_back(static_cast<double>(1 + static_cast<int>(rng() % 2)) * (rng() % 4 == 0 ? -1 : 1));
      }
      d.sense = senses[rng() % 3];
      d.rhs = static_cast<double>(rng() % 5);
      d.type = 1 + static_cast<int>(rng() % 3);
      d.name = rng() % 2 ? "i" + std::to_string(k) : "";
      inds.push_back(d);
    }
    const int reduce = rng() % 2 ? 3 : 0;
    Model m(rng() % 2 ? 1 : -1, obj, lb, ub, "BBIII", rows, rs, rhs, inds, {{VRN_PARAM_REDUCE, reduce}});
    ASSERT_EQ(pre_ind_reformulate(m.E(), m.L(), nullptr), 0);
    ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
    const ProblemData *d = m.L()->data;
    const int n = d->ncols, nr = d->nrows;
    std::vector<std::vector<double>> A(nr, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) A[d->matind[k]][j] = d->matval[k];
    std::vector<double> L(d->lb, d->lb + n), U(d->ub, d->ub + n);
    const IndicatorSet *set = m.set();
    auto reform_ok = [&](const std::vector<double> &y) {
      for (int j = 0; j < n; ++j)
        if (y[j] < L[j] - 1e-9 || y[j] > U[j] + 1e-9) return false;
      for (int i = 0; i < nr; ++i) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += A[i][j] * y[j];
        if (!holds(d->sense[i], a, d->rhs[i])) return false;
      }
      for (int i = 0; set && i < set->count; ++i) {
        const double zv = y[set->indicator_column[i]];
        const bool on = set->state[i] == 1 ? zv > 0.5 : zv < 0.5;
        if (on && !holds(set->sense[i], y[set->constrained_column[i]], set->rhs[i])) return false;
      }
      return true;
    };
    auto user_feasible = [&](const std::vector<double> &x) {
      for (int j = 0; j < n0; ++j)
        if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return false;
      for (size_t i = 0; i < rows.size(); ++i) {
        double a = 0;
        for (int j = 0; j < n0; ++j) a += rows[i][j] * x[j];
        if (!holds(rs[i], a, rhs[i])) return false;
      }
      for (const Ind &q : inds)
        if (!user_ok(q, x)) return false;
      return true;
    };
    // The added binaries are enumerated; the added continuous columns follow
    // from the handlers.
    std::vector<int> added_binaries;
    for (int j = n0; j < n; ++j)
      if (d->ctype[j] == 'B') added_binaries.push_back(j);
    const int nb = static_cast<int>(added_binaries.size());
    ASSERT_LE(nb, 8);
    bool any_user = false;
    std::vector<double> x(n0), y(n), y2(n);
    for (int code = 0; code < 4 * 64; ++code) {
      x = {double(code & 1), double((code >> 1) & 1), double((code >> 2) & 3), double((code >> 4) & 3),
           double((code >> 6) & 3)};
      const bool uf = user_feasible(x);
      any_user = any_user || uf;
      // Completeness: a user point, completed by the handlers, is a point of
      // the reformulated problem.
      y.assign(n, 0.0);
      std::copy(x.begin(), x.end(), y.begin());
      ASSERT_EQ(gc_fill_aux_columns(m.E(), m.L(), y.data()), 0);
      if (uf) {
        EXPECT_TRUE(reform_ok(y)) << "code " << code;
      }
      // Soundness: every point of the reformulated problem over x, with any
      // values of the added binaries, repairs to a user point.
      for (int b = 0; b < (1 << nb); ++b) {
        std::copy(x.begin(), x.end(), y.begin());
        for (int k = 0; k < nb; ++k) y[added_binaries[k]] = (b >> k) & 1;
        // Expression columns from the handlers at x (the binaries kept).
        y2 = y;
        ASSERT_EQ(gc_fill_aux_columns(m.E(), m.L(), y2.data()), 0);
        for (int j = n0; j < n; ++j)
          if (d->ctype[j] != 'B') y[j] = y2[j];
        if (!reform_ok(y)) continue;
        std::vector<double> back(y2.begin(), y2.begin() + n0);
        EXPECT_TRUE(user_feasible(back)) << "code " << code << " binaries " << b;
        if (back != x) ++dropped_seen;
      }
    }
  }
  EXPECT_GT(dropped_seen, 0);  // some repairs moved an indicator column
}

}  // namespace

namespace {

// An indicator column must take only the values 0 and 1.  A continuous or
// general-integer one would be solved as binary, that is as another model
// (a feasible model could end infeasible), so the search refuses it with
// 3021 and the column's index, and leaves the model as the user gave it; an
// integer column within [0, 1] is a binary one.  max 2z + x, x in [0, 1],
// z = 1 -> x <= 0: where accepted, the optimum over z in {0, 1} within z's
// bounds, with presolve on and off alike.
TEST(IndicatorReformulation, ANonBinaryIndicatorColumnIsRefused) {
  struct Case {
    char type;
    double lb, ub;
    bool binary;
  };
  const Case cases[] = {{'C', 0, 0.5, false}, {'C', -3, 7, false}, {'C', 0.5, 0.8, false}, {'C', 0, 1, false},
                        {'I', 0, 3, false},   {'I', 2, 5, false},   {'I', -2, 0, false},    {'I', 0, 1, true},
                        {'I', -0.5, 1.5, true}, {'I', 1, 1, true},  {'B', 0, 1, true},      {'B', 0, 0, true}};
  for (const Case &c : cases) {
    for (int preind : {0, 1}) {
      SCOPED_TRACE(std::string(1, c.type) + " [" + std::to_string(c.lb) + ", " + std::to_string(c.ub) +
                   "], presolve " + std::to_string(preind));
      vtest::DenseModel m(-1, {2, 1}, {c.lb, 0}, {c.ub, 1}, {{0, 1}}, "L", {1}, {},
                          {{VRN_PARAM_PREIND, preind}, {VRN_PARAM_MIPDISPLAY, 0}});
      const char types[2] = {c.type, 'C'};
      ASSERT_EQ(VRNcopyctype(m.env, m.lp, types), 0);
      const int x_col = 1;
      const double one = 1;
      ASSERT_EQ(VRNaddindconstr(m.env, m.lp, 0, 0, 1, 0.0, 'L', &x_col, &one, nullptr), 0);
      const int result = VRNmipopt(m.env, m.lp);
      if (!c.binary) {
        EXPECT_EQ(result, 3021);
        const int stat = VRNgetstat(m.env, m.lp);
        EXPECT_NE(stat, 101);
        EXPECT_NE(stat, 103);
      } else {
        ASSERT_EQ(result, 0);
        // The optimum by enumeration over the column's integer values.
        double best = -1e300;
        for (int z = 0; z <= 1; ++z) {
          if (z < c.lb || z > c.ub) continue;
          for (int x = 0; x <= 1; ++x)
            if (!(z == 1 && x > 0)) best = std::max(best, 2.0 * z + x);
        }
        ASSERT_EQ(VRNgetstat(m.env, m.lp), 101);
        double obj = 0, x[2] = {0, 0};
        ASSERT_EQ(VRNgetobjval(m.env, m.lp, &obj), 0);
        ASSERT_EQ(VRNgetx(m.env, m.lp, x, 0, 1), 0);
        EXPECT_NEAR(obj, best, 1e-9);
        EXPECT_TRUE(std::fabs(x[0]) <= 1e-9 || std::fabs(x[0] - 1) <= 1e-9) << x[0];
        EXPECT_TRUE(x[0] < 0.5 || x[1] <= 1e-9) << x[0] << " " << x[1];
      }
      char type = 0;
      double lb = 0, ub = 0;
      ASSERT_EQ(VRNgetctype(m.env, m.lp, &type, 0, 0), 0);
      ASSERT_EQ(VRNgetlb(m.env, m.lp, &lb, 0, 0), 0);
      ASSERT_EQ(VRNgetub(m.env, m.lp, &ub, 0, 0), 0);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(lb, c.lb);
      EXPECT_EQ(ub, c.ub);
    }
  }
}

// A model without column types (an LP with an indicator constraint added)
// has a continuous indicator column: refused as above, the message naming
// the column.
TEST(IndicatorReformulation, AnIndicatorOnAColumnOfAnLpIsRefused) {
  vtest::DenseModel m(-1, {2, 1}, {0, 0}, {1, 1}, {{0, 1}}, "L", {1}, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
  std::string errors;
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  ASSERT_EQ(VRNgetchannels(m.env, &res, &warn, &err, &log), 0);
  const auto collect = [](void *h, const char *msg) { static_cast<std::string *>(h)->append(msg); };
  ASSERT_EQ(VRNaddfuncdest(m.env, err, &errors, collect), 0);
  const int x_col = 1;
  const double one = 1;
  ASSERT_EQ(VRNaddindconstr(m.env, m.lp, 0, 0, 1, 0.0, 'L', &x_col, &one, nullptr), 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 3021);
  EXPECT_NE(errors.find("Illegal ctype entry 0"), std::string::npos) << "[" << errors << "]";
  ASSERT_EQ(VRNdelfuncdest(m.env, err, &errors, collect), 0);
}

}  // namespace
