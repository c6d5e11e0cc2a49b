// The incumbent callback on MIPLIB 3 models with the heuristics at their
// defaults: every candidate it is shown comes from a node solution (111) or a
// heuristic (117), is a point of the model as read at the objective shown and
// never better than the known optimum; every incumbent the search holds was
// shown to the callback and accepted by it.  A callback that rejects every
// heuristic solution still ends at the known optimum, with an incumbent found
// at a node.  On 2 and 4 threads (an explicit thread count) the workers call
// it one at a time and deterministic runs repeat exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

struct Case {
  std::string model;
  bool reject_heuristic;   // answer "infeasible" to every heuristic solution
  int redlp;               // VRN_PARAM_MIPCBREDLP: 1 the presolved space, 0 the model's
  int threads = 1;         // more than one: the deterministic parallel search
};

struct Seen {
  VRNLPptr lp = nullptr;   // the model as read
  int redlp = 1;
  double optimum = 0, sense = 1;
  int calls[2] = {0, 0};   // 111, 117
  int other = 0;           // calls with another where-from
  int bad_point = 0;       // candidates that are no point of the model at their objective
  int better_than_optimum = 0;
  int unseen_incumbent = 0;   // incumbents the callback never accepted
  bool reject = false;
  std::vector<double> accepted;   // objectives accepted, in the model's sense
  std::vector<double> accepted_at_node;
  std::string why;
  std::atomic<int> inside{0};   // callers inside the callback now
  int overlaps = 0;             // calls that met another caller inside
};

bool among(const std::vector<double> &values, double v) {
  const double tol = 1e-9 * std::max(1.0, std::fabs(v));
  return std::any_of(values.begin(), values.end(), [&](double a) { return std::fabs(a - v) <= tol; });
}

int record(VRNCENVptr env, void *cbdata, int w, void *handle, double objval, double *x, int *isfeas, int *action) {
  auto *s = static_cast<Seen *>(handle);
  if (s->inside.fetch_add(1) != 0) ++s->overlaps;
  struct Leave {
    std::atomic<int> &inside;
    ~Leave() { inside.fetch_sub(1); }
  } leave{s->inside};
  if (w != VRN_CALLBACK_MIP_INCUMBENT_NODESOLN && w != VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN) {
    ++s->other;
    return 0;
  }
  ++s->calls[w == VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN];
  // The incumbent so far was shown here and accepted.
  int has = 0;
  if (VRNgetcallbackinfo(env, cbdata, w, VRN_CALLBACK_INFO_MIP_FEAS, &has) == 0 && has) {
    double best = 0;
    if (VRNgetcallbackinfo(env, cbdata, w, VRN_CALLBACK_INFO_BEST_INTEGER, &best) == 0 && !among(s->accepted, best))
      ++s->unseen_incumbent;
  }
  // The candidate as a point of the model.
  const int n = VRNgetnumcols(env, s->lp);
  std::vector<double> xo(static_cast<size_t>(n));
  // The space shown: the model's at MIPCBREDLP 0 or without a presolved
  // problem, else the presolved problem's.
  VRNCLPptr shown = nullptr;
  int mapped = VRNgetcallbacklp(env, cbdata, w, &shown);
  if (mapped == 0 && (s->redlp == 0 || shown == s->lp)) {
    std::copy(x, x + n, xo.begin());
  } else if (mapped == 0) {
    mapped = VRNuncrushx(env, s->lp, xo.data(), x);
  }
  const double scale = std::max(1.0, std::fabs(s->optimum));
  if (mapped != 0) {
    ++s->bad_point;
    s->why = "uncrush " + std::to_string(mapped);
  } else {
    const miptest::IncumbentCheck c = miptest::check_incumbent(const_cast<VRNENVptr>(env), s->lp, xo, 1e-5);
    if (!c.feasible || std::fabs(c.objective - objval) > 1e-6 * scale) {
      ++s->bad_point;
      s->why = c.why + " objective " + std::to_string(c.objective) + " shown " + std::to_string(objval);
    }
  }
  if (s->sense * objval < s->sense * s->optimum - 1e-6 * scale) ++s->better_than_optimum;
  if (s->reject && w == VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN) {
    *isfeas = 0;
  } else {
    s->accepted.push_back(objval);
    if (w == VRN_CALLBACK_MIP_INCUMBENT_NODESOLN) s->accepted_at_node.push_back(objval);
  }
  *action = 0;
  return 0;
}

class MiplibIncumbentCallback : public ::testing::TestWithParam<Case> {};

struct Figures {
  long long nodes = 0;
  double ticks = 0;
  std::vector<double> x;
};

// On several threads the workers call the callback one at a time (under the
// search's callback lock), with points of the model as read.
void solve_with_callback(const Case &c, Figures *f) {
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    if (c.threads > 1) VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetintparam(e, VRN_PARAM_MIPCBREDLP, c.redlp);
    // A runaway search ends at a work limit far above what the solves need,
    // on any machine at the same point.
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, 2e5);
  });
  ASSERT_EQ(m.read, 0);
  Seen s;
  s.lp = m.lp;
  s.redlp = c.redlp;
  s.reject = c.reject_heuristic;
  s.sense = VRNgetobjsen(m.env, m.lp);
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &s.optimum));
  ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, record, &s), 0);
  int status = 0;
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  VRNgetchannels(m.env, &results, &warning, &error, &log);
  VRNaddfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  {
    const miptest::HangGuard guard(900, "the solve of " + c.model + " with an incumbent callback");
    miptest::expect_known_optimum(m, c.model, &status);
  }
  VRNdelfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  if (c.threads > 1) miptest::expect_parallel_search_log(out.text, c.threads, VRNgetnodecnt(m.env, m.lp));
  EXPECT_EQ(s.overlaps, 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_EQ(s.other, 0);
  EXPECT_EQ(s.bad_point, 0) << s.why;
  EXPECT_EQ(s.better_than_optimum, 0);
  EXPECT_EQ(s.unseen_incumbent, 0);
  // The final incumbent is one the callback accepted.
  EXPECT_TRUE(among(s.accepted, z)) << z;
  EXPECT_GT(s.calls[1], 0) << "no heuristic solution was shown";
  if (c.reject_heuristic) {
    EXPECT_TRUE(among(s.accepted_at_node, z)) << z;
  }
  f->nodes = VRNgetnodecnt(m.env, m.lp);
  VRNgetdettime(m.env, &f->ticks);
  f->x = miptest::incumbent_x(m.env, m.lp);
}

TEST_P(MiplibIncumbentCallback, SeesEveryIncumbentAndItsAnswerHolds) {
  const Case c = GetParam();
  Figures first;
  ASSERT_NO_FATAL_FAILURE(solve_with_callback(c, &first));
  // Deterministic parallel runs with the callback repeat exactly.
  for (int again = 0; c.threads > 1 && again < 2; ++again) {
    Figures next;
    ASSERT_NO_FATAL_FAILURE(solve_with_callback(c, &next));
    EXPECT_EQ(next.nodes, first.nodes);
    EXPECT_EQ(next.ticks, first.ticks);
    EXPECT_EQ(next.x, first.x);
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, MiplibIncumbentCallback,
                         ::testing::Values(Case{"p0033", false, 1}, Case{"p0033", true, 0},
                                           Case{"stein27", false, 0}, Case{"stein27", true, 1},
                                           Case{"p0282", false, 1}, Case{"p0282", true, 1},
                                           Case{"vpm1", false, 0}, Case{"vpm1", true, 0},
                                           Case{"misc03", true, 1}, Case{"bell5", false, 1},
                                           Case{"p0282", false, 0, 2}, Case{"p0282", true, 1, 4},
                                           Case{"misc03", false, 0, 4}, Case{"misc03", true, 1, 2},
                                           Case{"bell5", false, 0, 4}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return i.param.model + (i.param.reject_heuristic ? "_reject" : "_record") + "_redlp" +
                                  std::to_string(i.param.redlp) +
                                  (i.param.threads > 1 ? "_threads" + std::to_string(i.param.threads) : "");
                         });

}  // namespace
