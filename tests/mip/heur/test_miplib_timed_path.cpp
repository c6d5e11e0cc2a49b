// A one-thread search under a tick limit takes the same path with a time limit
// as without one: on MIPLIB 3 models with incumbents early (so the sub-MIP
// schedules choose among their neighbourhoods every hundred nodes), a run with
// a tick limit only, the same with a generous time limit, and the same with
// the search's stopwatch read as past 0.9 of that time limit (the point where
// a timed search is "late") stop after the same nodes, iterations and ticks,
// with the same status and incumbent.  The incumbent is feasible on the model
// as read and no better than the known optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/heur/common.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Outcome {
  int status = 0;
  long long nodes = 0;
  long long iterations = 0;
  double ticks = 0;
  double objective = 0;
};

// One solve at one thread with the tick limit, the time limit (1e75: none) and
// the stopwatch reading the sub-MIP schedules see (-1: the real one).
Outcome solve(const std::string &name, double dettilim, double tilim, double elapsed) {
  miptest::MiplibModel m(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, dettilim);
    if (tilim < 1e75) VRNsetdblparam(e, VRN_PARAM_TILIM, tilim);
  });
  Outcome o;
  EXPECT_EQ(m.read, 0);
  if (m.read) return o;
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(m.env, &t0), 0);
  heur_set_test_elapsed(elapsed);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  heur_set_test_elapsed(-1);
  EXPECT_EQ(VRNgetdettime(m.env, &t1), 0);
  o.status = VRNgetstat(m.env, m.lp);
  o.nodes = VRNgetnodecnt(m.env, m.lp);
  o.iterations = VRNgetmipitcnt(m.env, m.lp);
  o.ticks = t1 - t0;
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, &o.objective), 0) << name;
  // The incumbent holds on the model as read and is no better than the optimum.
  std::vector<double> x(static_cast<size_t>(VRNgetnumcols(m.env, m.lp)));
  EXPECT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<VRNDIM>(x.size()) - 1), 0);
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5, 1e-6);
  EXPECT_TRUE(c.feasible) << name << ": " << c.why;
  double optimum = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  const double sense = VRNgetobjsen(m.env, m.lp);
  EXPECT_GE(sense * o.objective, sense * optimum - 1e-6 * std::max(1.0, std::fabs(optimum))) << name;
  return o;
}

struct Case {
  const char *model;
  double dettilim;   // ticks: the run stops by this limit well before the end
};

TEST(MiplibTimedPath, TimeLimitDoesNotSteerTheOneThreadSearch) {
  const Case cases[] = {{"mas74", 400}, {"noswot", 400}};
  struct Timing {
    double tilim;
    double elapsed;
    const char *what;
  };
  const Timing timings[] = {{1000, -1, "a generous time limit"},
                            {1000, 950, "the stopwatch past 0.9 of the time limit"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    const Outcome base = solve(c.model, c.dettilim, 1e75, -1);
    // Stopped by the tick limit after enough nodes for the hundred-node choices.
    ASSERT_EQ(base.status, 131);
    ASSERT_GE(base.nodes, 300);
    for (const Timing &t : timings) {
      SCOPED_TRACE(t.what);
      const Outcome o = solve(c.model, c.dettilim, t.tilim, t.elapsed);
      EXPECT_EQ(o.status, base.status);
      EXPECT_EQ(o.nodes, base.nodes);
      EXPECT_EQ(o.iterations, base.iterations);
      EXPECT_EQ(o.ticks, base.ticks);
      EXPECT_EQ(o.objective, base.objective);
    }
  }
}

}  // namespace
