// The feasibility pump's final stage: the distance problem it solves when the
// rounds end without an integral point holds every point of the problem near
// the pump point, ranged rows included.
#include <gtest/gtest.h>

#include <vector>

#include "mip_check.h"
#include "mip/heur/feasibility_pump.h"
#include "mip/records/object.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;

// Binaries x0, x1, x2 and a general integer x3 in [0, 4]; row 0 ranged,
// 2 x0 + 2 x1 in [1, 3], which has no integer point at its right-hand side 1:
// a copy that loses the range (and holds the row at 1) has no point at all.  Row 1, x3 - x0 >= 1,
// keeps x3 strictly inside its bounds, so it gets a distance column.
struct RangedModel {
  miptest::SmallMip t{"ranged", 1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 4},
                      {{2, 2, 0, 0}, {-1, 0, 0, 1}}, "LG", {1, 1}, "BBBI"};
  heurtest::Loaded model{t};
  MipObject *mip = nullptr;
  RangedModel() {
    const int row = 0;
    const char r = 'R';
    const double width = 2;
    EXPECT_EQ(VRNchgsense(model.env, model.lp, 1, &row, &r), 0);
    EXPECT_EQ(VRNchgrngval(model.env, model.lp, 1, &row, &width), 0);
    mip = model.prepare();
  }
};

// From a pump point that holds on the model (row 0 at 2, inside its range
// but off its right-hand side), the distance problem has that point with zero
// distances: its solve ends optimal at a point that holds on the model.
TEST(HeuristicPumpFinalStage, TheDistanceProblemKeepsTheRangesOfRangedRows) {
  RangedModel r;
  ASSERT_NE(r.mip, nullptr);
  const std::vector<double> pump = {1, 0, 0, 2};
  ASSERT_TRUE(miptest::check_incumbent(r.model.env, r.model.lp, pump, 1e-9).feasible);
  Environment *env = E(r.model.env);
  vrnlp *q = nullptr;
  ASSERT_EQ(heur_pump_distance_problem(env, env, L(r.model.lp), r.mip, pump.data(), &q), 0);
  ASSERT_NE(q, nullptr);
  VRNLPptr qp = reinterpret_cast<VRNLPptr>(q);
  EXPECT_EQ(VRNgetnumcols(r.model.env, qp), 5);   // one distance column, for x3
  ASSERT_EQ(VRNmipopt(r.model.env, qp), 0);
  const int stat = VRNgetstat(r.model.env, qp);
  EXPECT_TRUE(stat == 101 || stat == 102) << "status " << stat;
  if (stat == 101 || stat == 102) {
    std::vector<double> x(5, 0.0);
    ASSERT_EQ(VRNgetx(r.model.env, qp, x.data(), 0, 4), 0);
    x.resize(4);
    const miptest::IncumbentCheck c = miptest::check_incumbent(r.model.env, r.model.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
  }
  VRNfreeprob(r.model.env, &qp);
}

}  // namespace
