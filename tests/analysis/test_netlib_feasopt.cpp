// FeasOpt mode 0 on infeasible forms of shared Netlib models, every row side
// and every finite bound relaxed at preference 1: the metric is the optimum of
// the test's own elastic LP (solved at tolerances 1e-9) to a relative 1e-6,
// and the relaxed solution lies in the relaxed model.  The models are nearly
// feasible (a row c'x <= z* - delta with z* the known optimum, or a row's
// right-hand side just past the largest activity the other rows allow), so
// the whole metric is of the order of the solver's tolerances times the size
// of the values: a phase one that stops at the default tolerances is far off.
// FeasOpt runs on the model as read (no earlier solve, no start).  The
// models of the collection of infeasible Netlib LPs are checked in modes 0
// and 1 against the same elastic LP and the published optima (below).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "conflict_check.h"
#include "feasopt_check.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using namespace feasopt_test;

struct Case {
  const char *model;
  double delta;     // > 0: the objective row c'x <= z* - delta (1 + |z*|)
  int rhs_row;      // >= 0: that G or E row (counted among those with a finite
                    // largest activity) moved past it by delta (1 + |top|)
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.model << (c.rhs_row >= 0 ? "/rhs" : "/objective"); }

class NearlyFeasible : public ::testing::TestWithParam<Case> {};

TEST_P(NearlyFeasible, MetricIsTheElasticOptimum) {
  const Case &c = GetParam();
  Infeasible f(c.model, [&c](VRNENVptr env, VRNLPptr lp) {
    if (c.rhs_row >= 0) conflict_test::move_an_rhs(env, lp, c.rhs_row, c.delta);
    else conflict_test::objective_below_optimum(env, lp, vtest::netlib_optimum(c.model), c.delta);
  });
  expect_elastic_optimum(f.env, f.lp, c.model);
}

INSTANTIATE_TEST_SUITE_P(Models, NearlyFeasible,
                         ::testing::Values(Case{"greenbea", 1e-6, -1}, Case{"nesm", 1e-6, -1},
                                           Case{"maros", 1e-6, 3}),
                         [](const auto &info) {
                           return std::string(info.param.model) + (info.param.rhs_row >= 0 ? "_rhs" : "_objective") +
                                  std::to_string(info.index);
                         });

// The infeasible forms of Netlib models of the collection of infeasible LPs,
// as read (models/infeas): in modes 0 and 1 with every row side and every
// finite bound relaxed at preference 1, the relaxation is the optimum of the
// test's own elastic LP; for qual and vol1 that optimum is the one
// feasopt.tsv publishes.  The published optimum of greenbea is that of its
// file read with both of its bound sets, 85BOUND applied over 80BOUND; the
// reader takes the first set only ("Only the first set is used."), so
// greenbea is checked against the elastic LP as read, and once more with the
// second set applied over it through the API, against the published value.
// qual and vol1 are nearly feasible (relaxations of 0.016 and 0.034 with
// values in the thousands): a phase two that fixes the optimal face at the
// default optimality tolerance lets the relaxation grow by 0.7%.
double published_optimum(const std::string &model) {
  const std::string text = vtest::slurp(vtest::shared_model("infeas/feasopt.tsv"));
  const std::string key = "\n" + model + "\t";
  const size_t at = text.find(key);
  return at == std::string::npos ? NAN : std::atof(text.c_str() + at + key.size());
}

// Applies the bounds of vector `set` of the file's BOUNDS section over the
// problem's, line by line (FX both bounds, UP the upper, LO the lower).
void apply_bound_set(VRNENVptr env, VRNLPptr lp, const std::string &file, const std::string &set) {
  gzFile in = gzopen(file.c_str(), "rb");
  ASSERT_NE(in, nullptr) << file;
  char buf[512];
  bool bounds = false;
  int applied = 0;
  while (gzgets(in, buf, sizeof buf)) {
    if (buf[0] != ' ') {
      bounds = std::strncmp(buf, "BOUNDS", 6) == 0;
      continue;
    }
    char type[8], vec[64], col[64];
    double v = 0;
    if (!bounds || std::sscanf(buf, "%7s %63s %63s %lf", type, vec, col, &v) != 4 || set != vec) continue;
    int j = -1;
    ASSERT_EQ(VRNgetcolindex(env, lp, col, &j), 0) << col;
    const std::string t = type;
    ASSERT_TRUE(t == "FX" || t == "UP" || t == "LO") << t;
    if (t != "UP") {
      ASSERT_EQ(VRNchgbds(env, lp, 1, &j, "L", &v), 0);
    }
    if (t != "LO") {
      ASSERT_EQ(VRNchgbds(env, lp, 1, &j, "U", &v), 0);
    }
    ++applied;
  }
  gzclose(in);
  EXPECT_GT(applied, 0) << "no bound of set " << set;
}

struct CollectionCase {
  const char *model;
  int mode;
  const char *bound_set;  // applied over the first set, or null
};
void PrintTo(const CollectionCase &c, std::ostream *os) { *os << c.model << "/" << c.mode; }

class InfeasibleCollection : public ::testing::TestWithParam<CollectionCase> {};

TEST_P(InfeasibleCollection, RelaxationIsTheElasticOptimum) {
  const CollectionCase &c = GetParam();
  const std::string name = std::string("infeas/") + c.model;
  Infeasible f(name, [&c, &name](VRNENVptr env, VRNLPptr lp) {
    if (c.bound_set) apply_bound_set(env, lp, model_path(name), c.bound_set);
  }, {{VRN_PARAM_FEASOPTMODE, c.mode}});
  const bool published = c.bound_set || std::strcmp(c.model, "greenbea") != 0;
  expect_elastic_optimum(f.env, f.lp, name, published ? published_optimum(c.model) : 0);
}

// Mode 4 on qual and vol1, which are nearly feasible: phase one's QP, solved
// at the default tolerances (and on vol1 by the barrier on the presolved
// problem), ended with its metric 4e-5 of itself above the least on vol1; it
// is polished at 1e-9 as the linear phase one is.
TEST_P(InfeasibleCollection, SquaresAreTheElasticLeast) {
  const CollectionCase &c = GetParam();
  if (c.mode != 0 || c.bound_set || std::strcmp(c.model, "greenbea") == 0) GTEST_SKIP() << "qual and vol1 only";
  const std::string name = std::string("infeas/") + c.model;
  Infeasible f(name, nullptr);
  expect_least_squares(f.env, f.lp, name);
}

INSTANTIATE_TEST_SUITE_P(Models, InfeasibleCollection,
                         ::testing::Values(CollectionCase{"greenbea", 0, nullptr}, CollectionCase{"qual", 0, nullptr},
                                           CollectionCase{"vol1", 0, nullptr}, CollectionCase{"greenbea", 0, "85BOUND"},
                                           CollectionCase{"qual", 1, nullptr}, CollectionCase{"vol1", 1, nullptr},
                                           CollectionCase{"greenbea", 1, nullptr}),
                         [](const auto &info) {
                           return std::string(info.param.model) + (info.param.bound_set ? "_both_sets" : "") +
                                  "_mode" + std::to_string(info.param.mode);
                         });

}  // namespace
