// The quadratic objective held by a problem: install and refusals, queries,
// changes against a dense reference the test keeps, files (MPS, LP, SAV)
// round trips, scaled problems, and the optimizers' refusal of a problem with
// Q while no QP optimizer is built.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/quadratic/q_data.h"
#include "runtime/env.h"
#include "column_form.h"
#include "test_support.h"
#include "virnolib.h"

// Problem types as VRNgetprobtype gives them.
constexpr int kLp = 0, kQp = 5, kMiqp = 7;

namespace {

using Dense = std::vector<std::vector<double>>;

// A problem of n columns with two rows of widely spread coefficients (so that
// scaling does something), bounds [0, 10] and, with `ranged`, a ranged row.
struct QpProblem {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  int n;
  explicit QpProblem(int ncols, bool ranged = false) : n(ncols) {
    int st = 0;
    lp = VRNcreateprob(env, &st, "q");
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), val;
    std::vector<int> beg, cnt, ind;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      cnt.push_back(2);
      ind.push_back(0);
      val.push_back(j % 2 ? 1e3 : 1e-2);
      ind.push_back(1);
      val.push_back(j % 3 ? 5.0 : 1e-3);
    }
    double rhs[2] = {1, 2}, rng[2] = {0, 3};
    const char *sense = ranged ? "GR" : "GL";
    EXPECT_EQ(VRNcopylp(env, lp, n, 2, 1, obj.data(), rhs, sense, beg.data(), cnt.data(), ind.data(), val.data(),
                        lb.data(), ub.data(), ranged ? rng : nullptr),
              0);
  }
  ~QpProblem() { VRNfreeprob(env, &lp); }
  Environment *E() const { return env_from_handle(env); }
  // Loads the dense symmetric matrix (its nonzeros) with VRNcopyquad.
  int load(const Dense &q) {
    const vtest::ColumnForm m = vtest::column_form(q, n);
    return VRNcopyquad(env, lp, m.beg.data(), m.cnt.data(), m.ind.data(), m.val.data());
  }
  // Q as the queries give it, dense.
  Dense dense() {
    const int cols = VRNgetnumcols(env, lp);
    Dense q(cols, std::vector<double>(cols, 0.0));
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < cols; ++j) EXPECT_EQ(VRNgetqpcoef(env, lp, i, j, &q[i][j]), 0);
    return q;
  }
  // Q through VRNgetquad, dense, with its count of entries.
  Dense by_getquad(int *entries = nullptr) {
    const int cols = VRNgetnumcols(env, lp);
    Dense q(cols, std::vector<double>(cols, 0.0));
    const int nz = VRNgetnumqpnz(env, lp);
    std::vector<int> beg(cols + 1), ind(nz + 1);
    std::vector<double> val(nz + 1);
    int got = 0, surplus = 0;
    EXPECT_EQ(VRNgetquad(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, cols - 1), 0);
    EXPECT_EQ(got, nz);
    EXPECT_EQ(surplus, 0);
    beg[cols] = got;
    for (int j = 0; j < cols; ++j)
      for (int p = beg[j]; p < beg[j + 1]; ++p) q[ind[p]][j] = val[p];
    if (entries) *entries = got;
    return q;
  }
  std::string lp_text(const vtest::TempDir &dir, const std::string &name = "m.lp") {
    std::string f = dir.file(name);
    EXPECT_EQ(VRNwriteprob(env, lp, f.c_str(), nullptr), 0);
    return vtest::slurp(f);
  }
};

Dense sample_q() {  // symmetric, off-diagonal pairs and a zero column
  return {{4, 1, 0, -2}, {1, 3, 0, 0}, {0, 0, 0, 0}, {-2, 0, 0, 5}};
}

// Entry by entry, exactly: the column factors of a scaled problem are powers
// of 2, so user units come back without rounding.
void expect_equal(const Dense &a, const Dense &b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j) EXPECT_EQ(a[i][j], b[i][j]) << i << "," << j;
}

int count_nonzeros(const Dense &q) {
  int c = 0;
  for (auto &r : q)
    for (double v : r) c += v != 0.0;
  return c;
}

TEST(QpLoad, ColumnAndSeparableFormsAnswerTheQueries) {
  QpProblem p(4);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), kLp);
  ASSERT_EQ(p.load(sample_q()), 0);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), kQp);
  EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 3);
  EXPECT_EQ(VRNgetnumqpnz(p.env, p.lp), 7);  // a pair counts twice
  expect_equal(p.dense(), sample_q());
  expect_equal(p.by_getquad(), sample_q());
  // A diagonal Q (by either call) and an all-zero one.
  Dense d = {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 7, 0}, {0, 0, 0, 1}};
  ASSERT_EQ(p.load(d), 0);
  EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 3);
  expect_equal(p.by_getquad(), d);
  double sep[4] = {0, 1.5, 0, -3};
  ASSERT_EQ(VRNcopyqpsep(p.env, p.lp, sep), 0);
  EXPECT_EQ(VRNgetnumqpnz(p.env, p.lp), 2);
  expect_equal(p.dense(), {{0, 0, 0, 0}, {0, 1.5, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, -3}});
  ASSERT_EQ(p.load(Dense(4, std::vector<double>(4, 0.0))), 0);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), kQp);
  EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 0);
}

// Every refusal leaves the problem (written as an LP file) as it was.
namespace {

// The next VRNqpopt solves the problem as it now is, without a quadratic
// term: the objective value is c'x of the answer (every cost 1).
void expect_solves_without_q(QpProblem &p) {
  ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
  int stat = 0;
  double z = 0;
  std::vector<double> x(4);
  ASSERT_EQ(VRNsolution(p.env, p.lp, &stat, &z, x.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(z, x[0] + x[1] + x[2] + x[3], 1e-9);
}

}  // namespace

// A refused VRNcopyquad or VRNcopyqpsep replaces the old Q by none: the
// problem is left without a quadratic objective (type LP, or MILP for a
// MIQP), the files hold no Q, and the next VRNqpopt solves the problem
// without Q instead of the model the call meant to replace.  A refused
// VRNchgqpcoef changes nothing.
TEST(QpLoad, RefusedCopiesLeaveNoQuadraticObjective) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    int datacheck;
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    int status;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"asymmetric", 0, {0, 1, 1, 1}, {1, 0, 0, 0}, {1}, {2}, 5012, "Q is not symmetric"},
      {"unmirrored", 1, {0, 1, 2, 2}, {1, 1, 0, 0}, {1, 0}, {2, 3}, 5012, "Q is not symmetric"},
      {"row out of range, no data check", 0, {0, 1, 1, 1}, {1, 0, 0, 0}, {7}, {1}, 1201, nullptr},
      {"row out of range, data check", 1, {0, 1, 1, 1}, {1, 0, 0, 0}, {7}, {1}, 1201, nullptr},
      {"infinite, no data check", 0, {0, 1, 1, 1}, {1, 0, 0, 0}, {0}, {inf}, 1233, "inf"},
      {"infinite, data check", 1, {0, 1, 1, 1}, {1, 0, 0, 0}, {0}, {-inf}, 1233, "-inf"},
  };
  for (const Case &c : cases)
    for (bool mip : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mip ? " MIQP" : " QP"));
      QpProblem p(4);
      vtest::TempDir dir;
      ASSERT_EQ(p.load(sample_q()), 0);
      if (mip) {
        ASSERT_EQ(VRNchgctype(p.env, p.lp, 1, std::vector<int>{0}.data(), "I"), 0);
      }
      // A pending change goes with the old Q, not into a new one.
      ASSERT_EQ(VRNchgqpcoef(p.env, p.lp, 1, 2, 3.0), 0);
      EXPECT_EQ(VRNgetprobtype(p.env, p.lp), mip ? kMiqp : kQp);
      VRNsetintparam(p.env, VRN_PARAM_DATACHECK, c.datacheck);
      p.api.take();
      EXPECT_EQ(VRNcopyquad(p.env, p.lp, c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data()), c.status);
      if (c.message) {
        EXPECT_NE(p.api.take().find(c.message), std::string::npos);
      }
      EXPECT_EQ(VRNgetnumqpnz(p.env, p.lp), 0);
      EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 0);
      EXPECT_EQ(VRNgetprobtype(p.env, p.lp), mip ? 1 : kLp);
      expect_equal(p.dense(), Dense(4, std::vector<double>(4, 0.0)));
      EXPECT_EQ(p.lp_text(dir).find("[ "), std::string::npos);
      if (!mip) {
        expect_solves_without_q(p);
      }
    }
  // An infinite change is refused and changes nothing; an infinite diagonal
  // for VRNcopyqpsep is refused and leaves no Q, whatever the data-check
  // setting.
  for (int dc : {0, 1}) {
    QpProblem p(4);
    vtest::TempDir dir;
    ASSERT_EQ(p.load(sample_q()), 0);
    VRNsetintparam(p.env, VRN_PARAM_DATACHECK, dc);
    const std::string before = p.lp_text(dir);
    EXPECT_EQ(VRNchgqpcoef(p.env, p.lp, 0, 1, -inf), 1233);
    EXPECT_EQ(p.lp_text(dir), before);
    expect_equal(p.dense(), sample_q());
    double sep[4] = {1, inf, 0, 0};
    EXPECT_EQ(VRNcopyqpsep(p.env, p.lp, sep), 1233);
    EXPECT_EQ(VRNgetnumqpnz(p.env, p.lp), 0);
    EXPECT_EQ(VRNgetprobtype(p.env, p.lp), kLp);
    expect_solves_without_q(p);
  }
  // An accepted copy after a refused one installs its own Q only.
  QpProblem p(4);
  ASSERT_EQ(p.load(sample_q()), 0);
  const std::vector<int> beg = {0, 1, 1, 1}, cnt = {1, 0, 0, 0}, ind = {1};
  const std::vector<double> val = {2};
  EXPECT_EQ(VRNcopyquad(p.env, p.lp, beg.data(), cnt.data(), ind.data(), val.data()), 5012);
  ASSERT_EQ(p.load({{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}), 0);
  expect_equal(p.dense(), {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}});
}

TEST(QpQuery, GetquadReportsShortSpaceAndBadRanges) {
  QpProblem p(4);
  ASSERT_EQ(p.load(sample_q()), 0);
  int beg[4], ind[7], got = -1, surplus = 0;
  double val[7];
  EXPECT_EQ(VRNgetquad(p.env, p.lp, &got, beg, ind, val, 4, &surplus, 0, 3), 1207);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(VRNgetquad(p.env, p.lp, &got, nullptr, nullptr, nullptr, 0, &surplus, 0, 3), 1207);
  EXPECT_EQ(surplus, -7);
  EXPECT_EQ(VRNgetquad(p.env, p.lp, &got, nullptr, nullptr, nullptr, 0, &surplus, 2, 2), 0);
  EXPECT_EQ(surplus, 0);
  p.api.take();
  EXPECT_EQ(VRNgetquad(p.env, p.lp, &got, beg, ind, val, 7, &surplus, -1, 4), 1200);
  const std::string msg = p.api.take();
  EXPECT_NE(msg.find("VRNgetquad: 'begin' value -1 is less than 0"), std::string::npos) << msg;
  EXPECT_NE(msg.find("VRNgetquad: 'end' value 4 is greater than 3"), std::string::npos) << msg;
  double v = 1;
  EXPECT_EQ(VRNgetqpcoef(p.env, p.lp, 0, 4, &v), 1200);
}

// A scripted table of changes, deletions and additions against a dense
// reference: direct changes of stored entries, new entries merged by the
// direct path (at most 5 pending) or the bulk path, zeros removing entries.
TEST(QpChange, TableAgainstDenseReference) {
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "scaled" : "unscaled");
    QpProblem p(6);
    Dense ref(6, std::vector<double>(6, 0.0));
    auto set = [&](int i, int j, double v) {
      ASSERT_EQ(VRNchgqpcoef(p.env, p.lp, i, j, v), 0);
      ref[i][j] = ref[j][i] = v;
    };
    set(0, 0, 2);  // the first change installs Q
    EXPECT_EQ(VRNgetprobtype(p.env, p.lp), kQp);
    if (scaled) {
      lp_scale_problem(p.E(), p.lp, 1);
      ASSERT_TRUE(lp_is_scaled(p.lp));
    }
    set(1, 1, 3);
    set(0, 1, 0.5);  // separable to column form
    expect_equal(p.dense(), ref);
    // Direct path: 2 pending entries, the second zeroing the first.
    set(2, 3, 4);
    set(2, 3, 0);
    expect_equal(p.by_getquad(), ref);
    // Bulk path: more than 5 pending entries, repeats and zeros among them.
    set(4, 5, 1);
    set(4, 4, 6);
    set(0, 5, -1);
    set(3, 3, 2);
    set(4, 5, 7);
    set(1, 1, 0);  // stored: removed at once
    set(2, 2, 1);
    set(0, 5, 0);
    int entries = 0;
    expect_equal(p.by_getquad(&entries), ref);
    EXPECT_EQ(entries, count_nonzeros(ref));
    // Existing entries changed at once, a pair removed from both columns.
    set(4, 5, 0);
    set(0, 1, 9);
    expect_equal(p.dense(), ref);
    EXPECT_EQ(VRNgetnumqpnz(p.env, p.lp), count_nonzeros(ref));
    // Column range deletion: columns 1 .. 2.
    ASSERT_EQ(VRNdelcols(p.env, p.lp, 1, 2), 0);
    Dense r2;
    for (int i : {0, 3, 4, 5}) {
      r2.emplace_back();
      for (int j : {0, 3, 4, 5}) r2.back().push_back(ref[i][j]);
    }
    ref = r2;
    expect_equal(p.by_getquad(), ref);
    // Set deletion of the new column 1, then two new columns with a term.
    int del[4] = {0, 1, 0, 0};
    ASSERT_EQ(VRNdelsetcols(p.env, p.lp, del), 0);
    ref.erase(ref.begin() + 1);
    for (auto &r : ref) r.erase(r.begin() + 1);
    ASSERT_EQ(VRNnewcols(p.env, p.lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (auto &r : ref) r.resize(5, 0.0);
    ref.resize(5, std::vector<double>(5, 0.0));
    set(3, 4, 2.5);
    set(0, 4, 1.25);
    expect_equal(p.dense(), ref);
    EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 4);
  }
}

// Q written and read back through each file format gives the same matrix,
// exactly; a scaled problem (its factors powers of 2) writes user units.
TEST(QpFiles, RoundTripsThroughMpsLpAndSav) {
  const std::vector<Dense> matrices = {sample_q(), {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0.125, 0}, {0, 0, 0, 3}}};
  for (const char *type : {"MPS", "LP", "SAV"}) {
    for (bool scaled : {false, true}) {
      for (const Dense &q : matrices) {
        SCOPED_TRACE(std::string(type) + (scaled ? " scaled" : ""));
        // The LP format writes a ranged row with a column of its own: ranged
        // rows for the other formats only.
        const bool lp_format = std::string(type) == "LP";
        QpProblem p(4, !lp_format);
        vtest::TempDir dir;
        ASSERT_EQ(p.load(q), 0);
        if (scaled) {
          lp_scale_problem(p.E(), p.lp, 1);
          ASSERT_TRUE(lp_is_scaled(p.lp));
          expect_equal(p.dense(), q);
        }
        const std::string f = dir.file(std::string("m.") + (std::string(type) == "SAV" ? "sav" : type));
        ASSERT_EQ(VRNwriteprob(p.env, p.lp, f.c_str(), type), 0);
        QpProblem r(1);
        ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, f.c_str(), type), 0) << r.api.take();
        EXPECT_EQ(VRNgetprobtype(r.env, r.lp), kQp);
        expect_equal(r.by_getquad(), q);
      }
    }
  }
}

struct MpsRead {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  vtest::TextCapture warn;
  vtest::TempDir dir;
  int status = -1;
  explicit MpsRead(const std::string &quad) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "r");
    VRNCHANNELptr r = nullptr, w = nullptr, e = nullptr;
    VRNgetchannels(api.env, &r, &w, &e, nullptr);
    VRNaddfuncdest(api.env, w, &warn, &vtest::TextCapture::put);
    const std::string f = dir.file("q.mps");
    vtest::spill(f, "NAME q\nROWS\n N obj\n G c1\nCOLUMNS\n    x  obj  1  c1  1\n    y  obj  1  c1  1\n"
                    "RHS\n    rhs  c1  1\n" + quad + "ENDATA\n");
    status = VRNreadcopyprob(api.env, lp, f.c_str(), nullptr);
  }
  ~MpsRead() { VRNfreeprob(api.env, &lp); }
  double coef(int i, int j) {
    double v = -1;
    EXPECT_EQ(VRNgetqpcoef(api.env, lp, i, j, &v), 0);
    return v;
  }
};

TEST(QpFiles, MpsSections) {
  {
    MpsRead m("QUADOBJ\n    x  x  2\n    x  y  1\n    y  y  4\n");
    ASSERT_EQ(m.status, 0) << m.api.take();
    EXPECT_EQ(m.coef(0, 1), 1);
    EXPECT_EQ(m.coef(1, 0), 1);
    EXPECT_EQ(m.coef(1, 1), 4);
  }
  {
    MpsRead m("QUADOBJ\n    x  y  1\n    y  x  1\n");
    EXPECT_EQ(m.status, 5011);
    EXPECT_NE(m.api.take().find("Duplicate entry for pair"), std::string::npos);
  }
  {
    // Two objective sections are merged; a pair given in both is a duplicate.
    MpsRead m("QMATRIX\n    x  x  2\nQUADOBJ\n    x  y  3\n");
    ASSERT_EQ(m.status, 0) << m.api.take();
    EXPECT_EQ(m.coef(0, 0), 2);
    EXPECT_EQ(m.coef(1, 0), 3);
    MpsRead d("QMATRIX\n    x  x  2\nQUADOBJ\n    x  x  3\n");
    EXPECT_EQ(d.status, 5011);
  }
  {
    std::string lines = "QMATRIX\n";
    for (int k = 0; k < 25; ++k) lines += "    z" + std::to_string(k) + "  x  1\n";
    lines += "    x  x  1\n";
    MpsRead m(lines);
    ASSERT_EQ(m.status, 0);
    size_t n = 0;
    for (size_t at = m.warn.text.find("is not a variable"); at != std::string::npos;
         at = m.warn.text.find("is not a variable", at + 1))
      ++n;
    EXPECT_EQ(n, 20u);
    EXPECT_NE(m.warn.text.find("5 quadratic matrix warnings not printed.\n"), std::string::npos) << m.warn.text;
    EXPECT_EQ(m.coef(0, 0), 1);
  }
}

// A problem with Q is never solved as an LP that ignores Q: every continuous
// optimizer route solves the QP itself (VRNmipopt on a MIQP:
// tests/mip/driver/test_miqp.cpp).  Each route's reported objective is the test's
// own c'x + 1/2 x'Qx at the point it returns (an LP answer that ignored Q
// would report c'x, off by the quadratic term), all routes agree, and Q is
// left as it was loaded.
TEST(QpSafety, EveryOptimizerRouteSolvesTheQpWithItsQ) {
  using Call = int (*)(VRNCENVptr, VRNLPptr);
  const std::vector<std::pair<const char *, Call>> calls = {
      {"lpopt", VRNlpopt}, {"primopt", VRNprimopt}, {"dualopt", VRNdualopt},
      {"baropt", VRNbaropt}, {"qpopt", VRNqpopt}};
  const Dense q = sample_q();
  double first = 0;
  bool have_first = false;
  for (const auto &c : calls) {
    for (int method : {0, 1, 2, 4}) {
      const std::string name = c.first;
      SCOPED_TRACE(name + " method " + std::to_string(method));
      QpProblem p(4);
      ASSERT_EQ(p.load(q), 0);
      VRNsetintparam(p.env, VRN_PARAM_LPMETHOD, method);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      ASSERT_EQ(c.second(p.env, p.lp), 0);
      int stat = 0;
      double z = 0;
      std::vector<double> x(4);
      ASSERT_EQ(VRNsolution(p.env, p.lp, &stat, &z, x.data(), nullptr, nullptr, nullptr), 0);
      double own = 0;
      for (int i = 0; i < 4; ++i) {
        own += x[i];
        for (int j = 0; j < 4; ++j) own += 0.5 * x[i] * q[i][j] * x[j];
      }
      EXPECT_NEAR(z, own, 1e-9 * std::max(1.0, std::fabs(own)));
      if (!have_first) {
        first = z;
        have_first = true;
      }
      EXPECT_NEAR(z, first, 1e-6 * std::max(1.0, std::fabs(first)));
      expect_equal(p.dense(), q);
    }
  }
}

// A NaN in Q, which the loads and changes store at the default data check
// (0) as they store one in the linear objective, is refused by every entry
// that optimizes the problem, before any method sees it: 1225 with its
// message, whatever method the parameters name, for a QP and for a MIQP.  So
// is an infinite coefficient, which no load or change stores, put into the
// held Q directly: 1233, as for the linear objective.
TEST(QpSafety, NanInQIsRefusedByEveryOptimizerEntry) {
  static const double nan = std::numeric_limits<double>::quiet_NaN();
  static const double inf = std::numeric_limits<double>::infinity();
  using Call = int (*)(VRNCENVptr, VRNLPptr);
  const std::vector<std::pair<const char *, Call>> calls = {{"lpopt", VRNlpopt},   {"primopt", VRNprimopt},
                                                            {"dualopt", VRNdualopt}, {"baropt", VRNbaropt},
                                                            {"qpopt", VRNqpopt},     {"mipopt", VRNmipopt}};
  struct Source {
    const char *name;
    int (*put)(QpProblem &p);
    int status;
    const char *message;
  };
  const std::vector<Source> sources = {
      {"stored diagonal", [](QpProblem &p) { return VRNchgqpcoef(p.env, p.lp, 0, 0, nan); }, 1225, "(NaN)"},
      {"stored off-diagonal", [](QpProblem &p) { return VRNchgqpcoef(p.env, p.lp, 0, 3, nan); }, 1225, "(NaN)"},
      {"new entry", [](QpProblem &p) { return VRNchgqpcoef(p.env, p.lp, 1, 2, nan); }, 1225, "(NaN)"},
      {"separable",
       [](QpProblem &p) {
         const double d[4] = {1, nan, 0, 2};
         return VRNcopyqpsep(p.env, p.lp, d);
       },
       1225, "(NaN)"},
      {"infinite held entry",
       [](QpProblem &p) {
         QMatrix *q = p.lp->qp->q;
         q->val[q->beg[3]] = inf;  // (0, 3), and its mirror
         for (int64_t k = q->beg[0]; k < q->beg[0] + q->cnt[0]; ++k)
           if (q->ind[k] == 3) q->val[k] = inf;
         return 0;
       },
       1233, "\"inf\""},
  };
  for (const Source &src : sources)
    for (const auto &c : calls)
      for (int method : {0, 1, 2, 4}) {
        const std::string name = c.first;
        if (name == "mipopt" && method != 0) continue;
        SCOPED_TRACE(std::string(src.name) + " " + name + " method " + std::to_string(method));
        QpProblem p(4);
        ASSERT_EQ(p.load(sample_q()), 0);
        if (name == "mipopt") {
          ASSERT_EQ(VRNchgctype(p.env, p.lp, 1, std::vector<int>{0}.data(), "I"), 0);
        }
        VRNsetintparam(p.env, VRN_PARAM_LPMETHOD, method);
        VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
        VRNsetdblparam(p.env, VRN_PARAM_TILIM, 10);
        ASSERT_EQ(src.put(p), 0);
        p.api.take();
        EXPECT_EQ(c.second(p.env, p.lp), src.status);
        EXPECT_NE(p.api.take().find(src.message), std::string::npos);
        EXPECT_EQ(VRNgetstat(p.env, p.lp), 0);
      }
}

// A column whose diagonal entry goes, in a Q that then turns diagonal, reads
// 0 on that diagonal: the rebuild takes every diagonal from the stored
// entries, never from what the column held before.
TEST(QpChange, RemovedDiagonalReadsZeroAfterTheRebuild) {
  QpProblem p(8);
  ASSERT_EQ(p.load({{2, 1, 0, 0, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}),
            0);
  ASSERT_EQ(VRNchgqpcoef(p.env, p.lp, 0, 0, 0), 0);
  ASSERT_EQ(VRNchgqpcoef(p.env, p.lp, 0, 1, 0), 0);
  // Six new diagonal entries: the bulk merge, then the rebuild (now diagonal).
  for (int j = 2; j < 8; ++j) ASSERT_EQ(VRNchgqpcoef(p.env, p.lp, j, j, j), 0);
  double v = -1;
  ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, 0, 0, &v), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(VRNgetqpcoef(p.env, p.lp, 1, 1, &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 7);
  EXPECT_EQ(VRNgetnumqpnz(p.env, p.lp), 7);
}

// A new model replaces the quadratic objective with the rest; a type change
// to LP drops Q, one to QP gives an LP an empty Q.
TEST(QpLoad, NewModelAndTypeChangesDropOrMakeQ) {
  QpProblem p(4);
  ASSERT_EQ(p.load(sample_q()), 0);
  double obj[1] = {1}, lb[1] = {0}, ub[1] = {1};
  ASSERT_EQ(VRNcopylp(p.env, p.lp, 1, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub,
                      nullptr),
            0);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), kLp);
  EXPECT_EQ(VRNgetnumquad(p.env, p.lp), 0);
  QpProblem t(4);
  ASSERT_EQ(t.load(sample_q()), 0);
  ASSERT_EQ(VRNchgprobtype(t.env, t.lp, kLp), 0);
  EXPECT_EQ(VRNgetprobtype(t.env, t.lp), kLp);
  EXPECT_EQ(VRNgetnumqpnz(t.env, t.lp), 0);
  ASSERT_EQ(VRNchgprobtype(t.env, t.lp, kQp), 0);
  EXPECT_EQ(VRNgetprobtype(t.env, t.lp), kQp);
  EXPECT_EQ(VRNgetnumqpnz(t.env, t.lp), 0);
}

// The user's copy of a problem (scaled or not) carries Q in user units.
TEST(QpLoad, ClonesCarryQ) {
  for (bool scaled : {false, true}) {
    QpProblem p(4);
    ASSERT_EQ(p.load(sample_q()), 0);
    if (scaled) {
      lp_scale_problem(p.E(), p.lp, 1);
      ASSERT_TRUE(lp_is_scaled(p.lp));
    }
    int st = 0;
    VRNLPptr c = VRNcloneprob(p.env, p.lp, &st);
    ASSERT_EQ(st, 0);
    std::swap(c, p.lp);
    expect_equal(p.dense(), sample_q());
    std::swap(c, p.lp);
    VRNfreeprob(p.env, &c);
  }
}

// Two problems holding the same model write the same SAV bytes, whatever Q
// held before: a separable Q writes 0 for the range columns of ranged rows,
// never what its diagonal array keeps past the structural columns (here the
// value of a deleted column).
TEST(QpFiles, SeparableQWritesZeroForRangeColumns) {
  vtest::TempDir dir;
  QpProblem a(3, true), b(4, true);
  double da[3] = {1, 0, 2}, db[4] = {1, 0, 2, 9};
  ASSERT_EQ(VRNcopyqpsep(a.env, a.lp, da), 0);
  ASSERT_EQ(VRNcopyqpsep(b.env, b.lp, db), 0);
  ASSERT_EQ(VRNdelcols(b.env, b.lp, 3, 3), 0);
  const std::string fa = dir.file("a.sav"), fb = dir.file("b.sav");
  ASSERT_EQ(VRNwriteprob(a.env, a.lp, fa.c_str(), "SAV"), 0);
  ASSERT_EQ(VRNwriteprob(b.env, b.lp, fb.c_str(), "SAV"), 0);
  const std::string ba = vtest::slurp(fa), bb = vtest::slurp(fb);
  ASSERT_FALSE(ba.empty());
  EXPECT_TRUE(ba == bb);
}

// An empty Q keeps a problem a QP, and so does its MPS or SAV file.
TEST(QpFiles, EmptyQReadsBackAsAnEmptyQ) {
  for (const char *type : {"MPS", "SAV"}) {
    SCOPED_TRACE(type);
    QpProblem p(3);
    vtest::TempDir dir;
    ASSERT_EQ(p.load(Dense(3, std::vector<double>(3, 0.0))), 0);
    ASSERT_EQ(VRNgetprobtype(p.env, p.lp), kQp);
    const std::string f = dir.file(std::string("e.") + (std::string(type) == "SAV" ? "sav" : "mps"));
    ASSERT_EQ(VRNwriteprob(p.env, p.lp, f.c_str(), type), 0);
    QpProblem r(1);
    ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, f.c_str(), type), 0) << r.api.take();
    EXPECT_EQ(VRNgetprobtype(r.env, r.lp), kQp);
    EXPECT_EQ(VRNgetnumqpnz(r.env, r.lp), 0);
  }
}

}  // namespace
