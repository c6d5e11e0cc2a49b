// Benders decomposition of a problem that changes between solves: the record
// a decomposition leaves on the problem (its partition, master and
// subproblems) must not outlive the model it was made from, so a second
// solve after a model change (a column added, bounds changed, a column
// deleted) decomposes the problem as it now stands and reaches its optimum,
// found by enumerating the open sets of the changed model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::enumerated_optimum;
using bendtest::expect_feasible;
using bendtest::Facilities;
using bendtest::facilities;
using bendtest::load;
using bendtest::Model;
using bendtest::objective;
using bendtest::uncapacitated;

struct Change {
  const char *name;
  // Changes lp (and m, p to match) after the first solve.
  std::function<void(VRNENVptr, VRNLPptr, Model &, Facilities &)> apply;
};

TEST(BendersChanges, SecondSolveAfterAModelChangeDecomposesTheChangedModel) {
  const std::vector<Change> changes = {
      {"facility 0 closed by its bounds",
       [](VRNENVptr env, VRNLPptr lp, Model &m, Facilities &p) {
         const int j = 0;
         const char u = 'U';
         const double zero = 0;
         ASSERT_EQ(VRNchgbds(env, lp, 1, &j, &u, &zero), 0);
         m.ub[0] = 0;
         p.f[0] = 1e6;  // the enumeration never opens it
       }},
      {"an extra master column, free to open and unused",
       [](VRNENVptr env, VRNLPptr lp, Model &m, Facilities &) {
         const double obj = 3, lb = 0, ub = 1;
         const char type = 'B';
         ASSERT_EQ(VRNnewcols(env, lp, 1, &obj, &lb, &ub, &type, nullptr), 0);
         m.col(obj, lb, ub, 0, 'B');
       }},
      {"costs of facility 1 lowered",
       [](VRNENVptr env, VRNLPptr lp, Model &m, Facilities &p) {
         const int j = 1;
         const double c = 1;
         ASSERT_EQ(VRNchgobj(env, lp, 1, &j, &c), 0);
         m.obj[1] = c;
         p.f[1] = c;
       }},
  };
  for (const Change &c : changes)
    for (int mipopt = 0; mipopt <= 1; ++mipopt)
      for (int preind = 0; preind <= 1; ++preind) {
        SCOPED_TRACE(std::string(c.name) + (mipopt ? " VRNmipopt" : " VRNbendersopt") + " preind " +
                     std::to_string(preind));
        Facilities p = facilities(4, 6, 11u);
        Model m = uncapacitated(p);
        vtest::ApiEnv e;
        ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
        ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
        ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
        VRNLPptr lp = load(e.env, m, true);
        auto run = [&](VRNLPptr q) { return mipopt ? VRNmipopt(e.env, q) : VRNbendersopt(e.env, q); };
        ASSERT_EQ(run(lp), 0);
        c.apply(e.env, lp, m, p);
        ASSERT_EQ(run(lp), 0);
        const int stat = VRNgetstat(e.env, lp);
        ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
        const double optimum = enumerated_optimum(p);
        std::vector<double> x(m.obj.size());
        double obj = 0;
        ASSERT_EQ(VRNgetobjval(e.env, lp, &obj), 0);
        ASSERT_EQ(VRNgetx(e.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        expect_feasible(m, x);
        EXPECT_NEAR(obj, optimum, 1e-6 * optimum);
        EXPECT_NEAR(objective(m, x), obj, 1e-6 * optimum);
        VRNfreeprob(e.env, &lp);
      }
}

}  // namespace

namespace {
// Hidden parameter 1508 at 1 leaves the split of the subproblems to the start
// of the search.  Under the full strategy the entry drops the problem's
// record without reading a partition: the start of the decomposition makes
// the record and its partition itself (it read the dropped record before).
// Under strategy 2 with the annotation the entry reads the partition and the
// start splits it.  With presolve on and off.
TEST(BendersChanges, DeferredSplitAtTheStartOfTheSearch) {
  for (int strategy : {3, 2})
    for (int preind = 0; preind <= 1; ++preind) {
      SCOPED_TRACE("strategy " + std::to_string(strategy) + " preind " + std::to_string(preind));
      Facilities p = facilities(4, 6, 11u);
      Model m = uncapacitated(p);
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, strategy), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
      ASSERT_EQ(VRNsetintparam(e.env, 1508, 1), 0);
      VRNLPptr lp = load(e.env, m, strategy == 2);
      ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
      const int stat = VRNgetstat(e.env, lp);
      ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
      double obj = 0;
      std::vector<double> x(m.obj.size());
      ASSERT_EQ(VRNgetobjval(e.env, lp, &obj), 0);
      ASSERT_EQ(VRNgetx(e.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
      expect_feasible(m, x);
      const double optimum = enumerated_optimum(p);
      EXPECT_NEAR(obj, optimum, 1e-6 * optimum);
      double bound = 0;
      ASSERT_EQ(VRNgetbestobjval(e.env, lp, &bound), 0);
      EXPECT_LE(bound, optimum + 1e-6 * optimum);
      VRNfreeprob(e.env, &lp);
    }
}
}  // namespace
