// Elimination of columns through equality rows on MIPLIB models that have
// free columns or slack columns in equality rows: the working copy keeps a
// definition per eliminated column, and a solution of the reduced copy maps
// back to the model as read through those definitions, last eliminated
// first.  The known optimal solution stays feasible for the reduced copy with
// the same objective, the recomputed columns equal the known solution's, and
// the reduced copy solves (presolve on and off) to the known optimum with an
// incumbent that, mapped back, is feasible on the model as read; the
// exported operation run on the model itself keeps the known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "gc/gc.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *P(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A clone of the model as read in which every column the column phase can
// take is eliminated; the definitions stay on the clone.
struct ReducedCopy {
  ReducedCopy(const MiplibModel &m) : env(m.env) {
    int st = 0;
    lp = VRNcloneprob(env, m.lp, &st);
    status = st;
    if (st || !lp) return;
    AggModel model;
    status = gcagg_build_model(&model, E(env), P(lp));
    if (!status) status = gcagg_eliminate_all(&model, E(env), P(lp), 0, model.ncols);
    for (int j = 0; !status && j < model.ncols; ++j)
      if (model.cols[j].status == AGG_ELIMINATED) eliminated.push_back(j);
    if (!status) status = gcagg_write_back(&model, E(env), P(lp));
    gcagg_free_model(E(env), &model);
  }
  ~ReducedCopy() { VRNfreeprob(env, &lp); }
  // x over the clone's columns with the eliminated ones recomputed.
  std::vector<double> mapped_back(std::vector<double> x, int n) const {
    EXPECT_EQ(gc_recompute_aux_columns(E(env), P(lp), x.data()), 0);
    x.resize(static_cast<size_t>(n));
    return x;
  }
  VRNENVptr env;
  VRNLPptr lp = nullptr;
  int status = 0;
  std::vector<int> eliminated;
};

struct Solved {
  int status = 0;
  double z = 0;
  std::vector<double> x;
  long long nodes = 0;
};

// Solves the reduced copy of `name` at the presolve switch preind and checks
// the incumbent, mapped back, on the model as read.
Solved solve_reduced(const std::string &name, int preind, std::vector<int> *eliminated = nullptr) {
  Solved r;
  MiplibModel m(name);
  EXPECT_EQ(m.read, 0);
  if (m.read) return r;
  double optimum = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  const int n = VRNgetnumcols(m.env, m.lp);
  ReducedCopy c(m);
  EXPECT_EQ(c.status, 0);
  if (c.status) return r;
  if (eliminated) *eliminated = c.eliminated;
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, preind), 0);
  EXPECT_EQ(VRNmipopt(m.env, c.lp), 0);
  r.status = VRNgetstat(m.env, c.lp);
  EXPECT_TRUE(r.status == 101 || r.status == 102) << name << " " << r.status;
  EXPECT_EQ(VRNgetobjval(m.env, c.lp, &r.z), 0);
  r.nodes = VRNgetnodecnt(m.env, c.lp);
  const double scale = std::max(1.0, std::fabs(optimum));
  double epgap = 0, epint = 0;
  VRNgetdblparam(m.env, VRN_PARAM_EPGAP, &epgap);
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  const double sense = VRNgetobjsen(m.env, m.lp);
  EXPECT_GE(sense * r.z, sense * optimum - 1e-6 * scale) << name;
  EXPECT_LE(std::fabs(r.z - optimum), epgap * std::max(std::fabs(r.z), 1e-10) + 1e-6 * scale) << name;
  const std::vector<double> xc = miptest::incumbent_x(m.env, c.lp);
  EXPECT_FALSE(xc.empty());
  if (xc.empty()) return r;
  r.x = c.mapped_back(xc, n);
  const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, r.x, std::max(epint, 1e-5));
  EXPECT_TRUE(check.feasible) << name << ": " << check.why;
  // The reduced objective (its constant on the column fixed at 1) is the
  // original objective at the mapped-back point.
  EXPECT_NEAR(check.objective, r.z, 1e-6 * scale) << name;
  return r;
}

const char *const kModels[] = {"dsbmip", "misc03", "rentacar"};

// The known optimal solution of the model as read, with the eliminated
// columns at 0 and the constant column at 1, is feasible for the reduced
// copy at the same objective; recomputing the eliminated columns from it
// gives back their known values.
TEST(MiplibAggregation, KnownOptimumStaysFeasibleAndMapsBack) {
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    MiplibModel m(name);
    ASSERT_EQ(m.read, 0);
    const int n = VRNgetnumcols(m.env, m.lp);
    const std::vector<double> known = miptest::known_solution(m.env, m.lp, name);
    ASSERT_FALSE(known.empty());
    const miptest::IncumbentCheck orig = miptest::check_incumbent(m.env, m.lp, known, 1e-5);
    ASSERT_TRUE(orig.feasible) << orig.why;
    ReducedCopy c(m);
    ASSERT_EQ(c.status, 0);
    // The elimination fires on each of these models.
    EXPECT_FALSE(c.eliminated.empty());
    EXPECT_LT(VRNgetnumrows(m.env, c.lp), VRNgetnumrows(m.env, m.lp) + 1);
    const int nc = VRNgetnumcols(m.env, c.lp);
    ASSERT_GE(nc, n);
    ASSERT_LE(nc, n + 1);
    std::vector<double> xc(known);
    xc.resize(static_cast<size_t>(nc), 1.0);
    for (int j : c.eliminated) {
      double lb = -1, ub = 1;
      ASSERT_EQ(VRNgetlb(m.env, c.lp, &lb, j, j), 0);
      ASSERT_EQ(VRNgetub(m.env, c.lp, &ub, j, j), 0);
      EXPECT_EQ(lb, 0);
      EXPECT_EQ(ub, 0);
      xc[static_cast<size_t>(j)] = 0;
    }
    const miptest::IncumbentCheck red = miptest::check_incumbent(m.env, c.lp, xc, 1e-5);
    EXPECT_TRUE(red.feasible) << red.why;
    EXPECT_NEAR(red.objective, orig.objective, 1e-6 * std::max(1.0, std::fabs(orig.objective)));
    const std::vector<double> back = c.mapped_back(xc, n);
    for (int j : c.eliminated)
      EXPECT_NEAR(back[static_cast<size_t>(j)], known[static_cast<size_t>(j)],
                  1e-6 * std::max(1.0, std::fabs(known[static_cast<size_t>(j)])))
          << "column " << j;
  }
}

// The reduced copy solves to the known optimum with presolve on and off,
// and a rerun repeats the elimination, the nodes and the incumbent exactly.
TEST(MiplibAggregation, ReducedCopySolvesToTheKnownOptimum) {
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    std::vector<int> first, again;
    const Solved on = solve_reduced(name, 1, &first);
    const Solved off = solve_reduced(name, 0);
    EXPECT_NEAR(on.z, off.z, 1e-6 * std::max(1.0, std::fabs(on.z)));
    const Solved rerun = solve_reduced(name, 1, &again);
    EXPECT_EQ(first, again);
    EXPECT_EQ(on.z, rerun.z);
    EXPECT_EQ(on.nodes, rerun.nodes);
    EXPECT_EQ(on.x, rerun.x);
  }
}

// The exported operation on the model itself: the aggregated problem (whose
// eliminated columns have no way back) keeps the known optimum.
TEST(MiplibAggregation, AggregatedProblemKeepsTheKnownOptimum) {
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    MiplibModel m(name);
    ASSERT_EQ(m.read, 0);
    const int rows = VRNgetnumrows(m.env, m.lp);
    ASSERT_EQ(VRNEaggregatevars(m.env, m.lp, 0, VRNgetnumcols(m.env, m.lp), nullptr), 0);
    EXPECT_LE(VRNgetnumrows(m.env, m.lp), rows);
    miptest::expect_known_optimum(m, name, nullptr, 1e-5);
  }
}

}  // namespace
