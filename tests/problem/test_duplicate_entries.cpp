// Duplicate matrix entries given to the problem-building routines: the same
// (row, column) twice in one row of VRNaddrows, in one column of VRNaddcols
// or VRNcopylp, in a list of VRNchgcoeflist, or in an LP or MPS file.  With
// the data check off the adders and the copy sum the repeats into one entry
// (a sum of 0.0 leaving no entry); with it on they refuse the data with 1222.
// The coefficient list always refuses a repeated pair, the MPS reader a row
// repeated in a column.  Every optimizer then solves the stored (merged)
// model, whose optimum is worked out by hand below.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The merged model: min -x - 3y, 0 <= x <= 3, 0 <= y <= 10,
//   r0: a*x + y <= 4
//   r1:   x + y <= 6
//   r2:       y <= 8  (never tight).
// Given "equal" the repeat is (r0, x) with 1.0 twice, so a = 2: y = 4 - 2x on
// r0 gives -x - 3y = -12 + 5x, least at x = 0, y = 4, objective -12 (r1 slack).
// Given "opposite" the repeat is (r0, x) with 2.0 and -2.0, so a = 0 and r0
// holds y alone: y <= 4, and with x + y <= 6, x <= 3 the vertex x = 2, y = 4
// gives -14 (the other one, x = 3, y = 3, gives -12).
enum class Repeat { kEqual, kOpposite };

const char *repeat_name(Repeat r) { return r == Repeat::kEqual ? "equal" : "opposite"; }

double merged_coef(Repeat r) { return r == Repeat::kEqual ? 2.0 : 0.0; }

struct Optimum {
  double x, y, obj;
};

Optimum hand_optimum(Repeat r) { return r == Repeat::kEqual ? Optimum{0.0, 4.0, -12.0} : Optimum{2.0, 4.0, -14.0}; }

const double kObj[] = {-1.0, -3.0};
const double kLb[] = {0.0, 0.0};
const double kUb[] = {3.0, 10.0};
const double kRhs[] = {4.0, 6.0, 8.0};
const char kSense[] = {'L', 'L', 'L'};

// The two values of the repeated (r0, x) entry.
void repeat_values(Repeat r, double *first, double *second) {
  *first = r == Repeat::kEqual ? 1.0 : 2.0;
  *second = r == Repeat::kEqual ? 1.0 : -2.0;
}

// Rows in row form, the repeat at the end of r0: (x, v1), (y, 1), (x, v2) | (x, 1), (y, 1) | (y, 1).
struct RowForm {
  int beg[3] = {0, 3, 5};
  int ind[6] = {0, 1, 0, 0, 1, 1};
  double val[6];
  explicit RowForm(Repeat r) {
    repeat_values(r, &val[0], &val[2]);
    val[1] = val[3] = val[4] = val[5] = 1.0;
  }
};

// Columns in column form, the repeat in x's column: (r0, v1), (r1, 1), (r0, v2) | (r0, 1), (r1, 1), (r2, 1).
struct ColForm {
  int beg[2] = {0, 3};
  int cnt[2] = {3, 3};
  int ind[6] = {0, 1, 0, 0, 1, 2};
  double val[6];
  explicit ColForm(Repeat r) {
    repeat_values(r, &val[0], &val[2]);
    val[1] = val[3] = val[4] = val[5] = 1.0;
  }
};

// The entry routines, each building the whole model on an empty problem.
using Builder = int (*)(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &dir);

int build_addrows(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &) {
  if (int st = VRNnewcols(env, lp, 2, kObj, kLb, kUb, nullptr, nullptr)) return st;
  if (VRNgetnumnz(env, lp) != 0) return -1;  // the columns are in the model arrays now
  RowForm f(r);
  return VRNaddrows(env, lp, 0, 3, 6, kRhs, kSense, f.beg, f.ind, f.val, nullptr, nullptr);
}

int build_addrows_queued(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &) {
  // Rows that bring their columns go through the change cache.
  RowForm f(r);
  if (int st = VRNaddrows(env, lp, 2, 3, 6, kRhs, kSense, f.beg, f.ind, f.val, nullptr, nullptr)) return st;
  const int idx[] = {0, 1, 0, 1};
  const char lu[] = {'U', 'U', 'L', 'L'};
  const double bd[] = {kUb[0], kUb[1], kLb[0], kLb[1]};
  if (int st = VRNchgbds(env, lp, 4, idx, lu, bd)) return st;
  return VRNchgobj(env, lp, 2, idx, kObj);
}

int build_addrows_one_by_one(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &) {
  if (int st = VRNnewcols(env, lp, 2, kObj, kLb, kUb, nullptr, nullptr)) return st;
  RowForm f(r);
  const int zero[] = {0};
  if (int st = VRNaddrows(env, lp, 0, 1, 3, kRhs, kSense, zero, f.ind, f.val, nullptr, nullptr)) return st;
  if (VRNgetnumrows(env, lp) != 1) return -1;
  const int two[] = {0, 2};
  return VRNaddrows(env, lp, 0, 2, 3, kRhs + 1, kSense + 1, two, f.ind + 3, f.val + 3, nullptr, nullptr);
}

int build_addcols(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &) {
  if (int st = VRNnewrows(env, lp, 3, kRhs, kSense, nullptr, nullptr)) return st;
  ColForm f(r);
  return VRNaddcols(env, lp, 2, 6, kObj, f.beg, f.ind, f.val, kLb, kUb, nullptr);
}

int build_copylp(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &) {
  ColForm f(r);
  return VRNcopylp(env, lp, 2, 3, VRN_MIN, kObj, kRhs, kSense, f.beg, f.cnt, f.ind, f.val, kLb, kUb, nullptr);
}

int build_lpfile(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &dir) {
  const std::string path = dir + "/repeat.lp";
  std::string row0 = r == Repeat::kEqual ? "x + y + x" : "2 x + y - 2 x";
  vtest::spill(path, "Minimize\n obj: - x - 3 y\nSubject To\n r0: " + row0 +
                         " <= 4\n r1: x + y <= 6\n r2: y <= 8\nBounds\n x <= 3\n y <= 10\nEnd\n");
  return VRNreadcopyprob(env, lp, path.c_str(), nullptr);
}

struct Route {
  const char *name;
  Builder build;
  bool refused_when_checked;  // 1222 under the data check, with the model untouched
};

const Route kRoutes[] = {
    {"addrows", build_addrows, true},
    {"addrows with new columns", build_addrows_queued, true},
    {"addrows one row at a time", build_addrows_one_by_one, true},
    {"addcols", build_addcols, true},
    {"copylp", build_copylp, true},
    {"LP file", build_lpfile, false},
};

// The stored matrix as (row, column) -> value; false when it holds a pair twice.
bool stored_matrix(VRNENVptr env, VRNLPptr lp, std::vector<std::vector<double>> *dense, std::string *why) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp), nz = VRNgetnumnz(env, lp);
  dense->assign(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n), 0.0));
  std::vector<int> beg(static_cast<size_t>(n) + 1), ind(static_cast<size_t>(nz) + 1);
  std::vector<double> val(static_cast<size_t>(nz) + 1);
  int got = 0, surplus = 0;
  if (n > 0 && VRNgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1)) {
    *why = "VRNgetcols failed";
    return false;
  }
  beg[static_cast<size_t>(n)] = got;
  for (int j = 0; j < n; ++j) {
    std::vector<bool> seen(static_cast<size_t>(m), false);
    for (int p = beg[j]; p < beg[j + 1]; ++p) {
      if (seen[ind[p]]) {
        *why = "column " + std::to_string(j) + " holds row " + std::to_string(ind[p]) + " twice";
        return false;
      }
      seen[ind[p]] = true;
      if (val[p] == 0.0) {
        *why = "a zero entry is stored";
        return false;
      }
      (*dense)[ind[p]][j] = val[p];
    }
  }
  return true;
}

vtest::LpModel merged_model(Repeat r) {
  vtest::LpModel m;
  m.n = 2;
  m.m = 3;
  m.obj = {kObj[0], kObj[1]};
  m.lb = {kLb[0], kLb[1]};
  m.ub = {kUb[0], kUb[1]};
  m.rhs = {kRhs[0], kRhs[1], kRhs[2]};
  m.rng = {0.0, 0.0, 0.0};
  m.sense = "LLL";
  double a = merged_coef(r);
  if (a != 0.0) m.beg = {0, 2, 5}, m.ind = {0, 1, 0, 1, 2}, m.val = {a, 1.0, 1.0, 1.0, 1.0};
  else m.beg = {0, 1, 4}, m.ind = {1, 0, 1, 2}, m.val = {1.0, 1.0, 1.0, 1.0};
  return m;
}

struct Optimizer {
  const char *name;
  int lpmethod;    // VRN_PARAM_LPMETHOD for VRNlpopt
  int crossover;   // VRN_PARAM_BARCROSSALG
  int (*run)(VRNENVptr, VRNLPptr);
  bool basic;      // the solution comes with a basis
};

int run_lpopt(VRNENVptr e, VRNLPptr l) { return VRNlpopt(e, l); }
int run_primopt(VRNENVptr e, VRNLPptr l) { return VRNprimopt(e, l); }
int run_dualopt(VRNENVptr e, VRNLPptr l) { return VRNdualopt(e, l); }
int run_baropt(VRNENVptr e, VRNLPptr l) { return VRNbaropt(e, l); }
int run_siftopt(VRNENVptr e, VRNLPptr l) { return VRNsiftopt(e, l); }
int run_netopt(VRNENVptr e, VRNLPptr l) { return VRNhybnetopt(e, l, VRN_ALG_DUAL); }

const Optimizer kOptimizers[] = {
    {"lpopt", VRN_ALG_AUTOMATIC, 0, run_lpopt, true},
    {"primopt", VRN_ALG_AUTOMATIC, 0, run_primopt, true},
    {"dualopt", VRN_ALG_AUTOMATIC, 0, run_dualopt, true},
    {"lpopt barrier with crossover", VRN_ALG_BARRIER, 1, run_lpopt, true},
    {"lpopt barrier without crossover", VRN_ALG_BARRIER, -1, run_lpopt, false},
    {"baropt without crossover", VRN_ALG_AUTOMATIC, -1, run_baropt, false},
    {"siftopt", VRN_ALG_AUTOMATIC, 0, run_siftopt, true},
    {"lpopt sifting", VRN_ALG_SIFTING, 0, run_lpopt, true},
    {"hybnetopt", VRN_ALG_AUTOMATIC, 0, run_netopt, true},
    {"lpopt network", VRN_ALG_NET, 0, run_lpopt, true},
};

// Runs every optimizer on a fresh clone of lp and checks the hand optimum and
// the optimality conditions of the merged model (with the basis where the
// optimizer leaves one; the barrier without crossover may not).
void expect_merged_optimum(VRNENVptr env, VRNLPptr lp, Repeat r, const std::string &label) {
  const Optimum want = hand_optimum(r);
  const vtest::LpModel model = merged_model(r);
  for (const Optimizer &o : kOptimizers) {
    SCOPED_TRACE(label + ", " + o.name);
    int st = 0;
    VRNLPptr c = VRNcloneprob(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_LPMETHOD, o.lpmethod), 0);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_BARCROSSALG, o.crossover), 0);
    ASSERT_EQ(o.run(env, c), 0);
    EXPECT_EQ(VRNgetstat(env, c), VRN_STAT_OPTIMAL);
    vtest::LpSolution s;
    ASSERT_TRUE(vtest::read_lp_solution(env, c, o.basic, &s));
    ASSERT_EQ(s.x.size(), 2u);
    const double tol = o.basic ? 1e-9 : 1e-6;
    EXPECT_NEAR(s.x[0], want.x, tol);
    EXPECT_NEAR(s.x[1], want.y, tol);
    EXPECT_NEAR(s.objval, want.obj, tol);
    vtest::OptimalityCheck chk;
    chk.absolute = true;
    if (!o.basic) chk.primal = chk.dual = chk.agree = 1e-6;
    EXPECT_EQ(vtest::optimality_fault(model, s, chk), "");
    VRNfreeprob(env, &c);
  }
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_AUTOMATIC);
  VRNsetintparam(env, VRN_PARAM_BARCROSSALG, 0);
}

TEST(DuplicateEntries, RepeatsAreSummedWithTheDataCheckOff) {
  vtest::TempDir dir;
  for (const Route &route : kRoutes) {
    for (Repeat r : {Repeat::kEqual, Repeat::kOpposite}) {
      const std::string label = std::string(route.name) + ", " + repeat_name(r);
      SCOPED_TRACE(label);
      vtest::ApiEnv e;
      int st = 0;
      VRNLPptr lp = VRNcreateprob(e.env, &st, "dup");
      ASSERT_EQ(st, 0);
      ASSERT_EQ(route.build(e.env, lp, r, dir.path), 0) << e.take();
      EXPECT_EQ(e.take(), "");
      std::vector<std::vector<double>> a;
      std::string why;
      ASSERT_TRUE(stored_matrix(e.env, lp, &a, &why)) << why;
      const std::vector<std::vector<double>> want = {{merged_coef(r), 1.0}, {1.0, 1.0}, {0.0, 1.0}};
      EXPECT_EQ(a, want);
      EXPECT_EQ(VRNgetnumnz(e.env, lp), r == Repeat::kEqual ? 5 : 4);
      expect_merged_optimum(e.env, lp, r, label);
      VRNfreeprob(e.env, &lp);
    }
  }
}

TEST(DuplicateEntries, RepeatsAreRefusedWithTheDataCheckOn) {
  vtest::TempDir dir;
  for (const Route &route : kRoutes) {
    if (!route.refused_when_checked) continue;
    for (Repeat r : {Repeat::kEqual, Repeat::kOpposite}) {
      SCOPED_TRACE(std::string(route.name) + ", " + repeat_name(r));
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_DATACHECK, 1), 0);
      int st = 0;
      VRNLPptr lp = VRNcreateprob(e.env, &st, "dup");
      ASSERT_EQ(st, 0);
      EXPECT_EQ(route.build(e.env, lp, r, dir.path), VRNERR_DUP_ENTRY);
      EXPECT_EQ(e.take(), "VIRNO Error  1222: Duplicate entry or entries.\n");
      EXPECT_EQ(VRNgetnumnz(e.env, lp), 0);
      EXPECT_EQ(VRNgetnumrows(e.env, lp), route.build == build_addcols ? 3 : 0);
      VRNfreeprob(e.env, &lp);
    }
  }
}

TEST(DuplicateEntries, CoefficientListRefusesARepeatedPair) {
  for (int count : {2, 3}) {
    SCOPED_TRACE(count);
    vtest::ApiEnv e;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "dup");
    ASSERT_EQ(build_copylp(e.env, lp, Repeat::kOpposite, ""), 0);
    // (r0, x) twice; with three entries a third, distinct pair comes first.
    const int rows[] = {1, 0, 0}, cols[] = {1, 0, 0};
    const double vals[] = {5.0, 1.0, 1.0};
    const int off = count == 2 ? 1 : 0;
    EXPECT_EQ(VRNchgcoeflist(e.env, lp, count, rows + off, cols + off, vals + off), VRNERR_DUP_ENTRY);
    EXPECT_EQ(e.take(), "VIRNO Error  1222: Duplicate entry or entries.\n");
    std::vector<std::vector<double>> a;
    std::string why;
    ASSERT_TRUE(stored_matrix(e.env, lp, &a, &why)) << why;
    EXPECT_EQ(a[0][0], 0.0);
    EXPECT_EQ(a[1][1], 1.0);
    expect_merged_optimum(e.env, lp, Repeat::kOpposite, "after the refused list");
    VRNfreeprob(e.env, &lp);
  }
}

TEST(DuplicateEntries, MpsFileWithARowRepeatedInAColumnIsRefused) {
  vtest::TempDir dir;
  vtest::ApiEnv e;
  const std::string path = dir.file("repeat.mps");
  vtest::spill(path,
               "NAME          REPEAT\n"
               "ROWS\n"
               " N  obj\n"
               " L  r0\n"
               " L  r1\n"
               " L  r2\n"
               "COLUMNS\n"
               "    x         obj       -1.0         r0        1.0\n"
               "    x         r1        1.0          r0        1.0\n"
               "    y         obj       -3.0         r0        1.0\n"
               "    y         r1        1.0          r2        1.0\n"
               "RHS\n"
               "    rhs       r0        4.0          r1        6.0\n"
               "    rhs       r2        8.0\n"
               "BOUNDS\n"
               " UP bnd       x         3.0\n"
               " UP bnd       y         10.0\n"
               "ENDATA\n");
  int st = 0;
  VRNLPptr lp = VRNcreateprob(e.env, &st, "dup");
  ASSERT_EQ(st, 0);
  st = VRNreadcopyprob(e.env, lp, path.c_str(), nullptr);
  EXPECT_EQ(std::abs(st), VRNERR_COL_ROW_REPEATS);
  EXPECT_NE(e.take().find("Column 'x' has repeated row 'r0'"), std::string::npos);
  EXPECT_EQ(VRNgetnumnz(e.env, lp), 0);
  VRNfreeprob(e.env, &lp);
}

}  // namespace
