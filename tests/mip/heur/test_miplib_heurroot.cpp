// The heuristics of the dispatcher ids of this unit group, each alone at the
// root of MIPLIB models as read (the node LP solved on the global bounds):
// fix-and-propagate (14-17), integer diving (18), the neighbourhoods (19-24,
// 32), the combinations (30, 31), the feasibility sub-MIP (35), the
// integral-fixing sub-MIP (37) and the first special task.  The neighbourhoods
// and combinations run around the known optimal solution offered first.  Each
// call returns 0, the node LP keeps its objective and rows, every point
// offered holds on the model and none beats its optimum; the first special
// task finds a point on each of these feasible models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/heur/submip.h"
#include "mip/heur/before_lp.h"
#include "mip/heur/fix_propagate.h"
#include "mip/heur/integer_dive.h"
#include "mip/heur/special_tasks.h"
#include "mip/records/incumbent.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/structure/locks.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;
using heurtest::Offer;
using heurtest::OfferLog;

struct Call {
  const char *what;
  bool around_optimum;   // the known optimum is the incumbent first
  bool must_find;        // a feasible model always gets an incumbent from it
  std::function<int(Environment *, MipObject *, vrnlp *, vrnlp *, int *, double *)> run;
};

std::vector<Call> calls() {
  std::vector<Call> c;
  for (int variant = -1; variant <= 2; ++variant)
    for (int feasibility : {0, 1})
      c.push_back({"fixprop", false, false, [variant, feasibility](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node,
                                                             int *found, double *z) {
                     int failed = 0;
                     return heur_fixprop_heuristic(e, mip, p, node, p->mip, nullptr, nullptr, variant, 10, 10,
                                                   feasibility, 1, 0, found, z, &failed, 0);
                   }});
  c.push_back({"integer dive", false, false, [](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                 return heur_integer_dive(e, mip, p, node, p->mip, nullptr, nullptr, found, z, 0);
               }});
  struct Nb {
    int id, kind;
    bool around;
  };
  for (const Nb nb : {Nb{19, SUBMIP_AGREEMENT, true}, Nb{21, SUBMIP_AGREEMENT, true}, Nb{23, SUBMIP_RANDOM, true},
                      Nb{24, SUBMIP_INTEGRAL_LP, false}, Nb{32, SUBMIP_DUAL, false}})
    c.push_back({"neighbourhood", nb.around, false,
                 [nb](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                   const int n = p->data->ncols;
                   const int free_limit = nb.kind == SUBMIP_DUAL ? std::min(98 * n / 100, 8 * n / 10 + 500) : n;
                   const int column_limit = nb.kind == SUBMIP_DUAL ? std::min(n / 2, n / 4 + 200) : 2100000000;
                   return heur_run_neighbourhood(e, mip, p, p, node, p->mip, nullptr, nullptr, nb.kind, nb.id,
                                                 free_limit, column_limit, 2000000000, found, z, 0, 1, 0, 0, 0);
                 }});
  c.push_back({"evolve", true, false, [](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                 return heur_evolve_solutions(e, mip, p, p, node, p->mip, nullptr, nullptr, found, z, 0, 1, 0, 0);
               }});
  c.push_back({"agreement", true, false, [](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                 return heur_three_solution_agreement(e, mip, p, p, node, p->mip, nullptr, nullptr, found, z, 0, 1, 0,
                                                      0);
               }});
  c.push_back({"feasibility sub-MIP", false, false,
               [](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                 return heur_run_feasibility_submip(e, p, p->mip, mip, p->mip->search, node, nullptr, nullptr, 0, 1, 0,
                                                    0, found, z);
               }});
  c.push_back({"integral fixing", false, false,
               [](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                 return heur_integral_fixing_submip(e, p, p->mip, mip, p->mip->search, node, nullptr, nullptr, 0,
                                                    found, z);
               }});
  // The first special task (a search without incumbent): the whole model with
  // a zero objective as a sub-MIP, its point completed on the node LP.
  c.push_back({"first special task", false, true,
               [](Environment *e, MipObject *mip, vrnlp *p, vrnlp *node, int *found, double *z) {
                 return heur_run_first_special_task(e, p, node, mip, p->mip, nullptr, nullptr, found, z);
               }});
  return c;
}

TEST(HeurRootMiplib, EachHeuristicAloneKeepsTheNodeLpAndOffersValidPoints) {
  const std::vector<Call> table = calls();
  for (const char *name : {"p0033", "p0282", "misc03", "vpm1", "gesa2_o", "bell5", "fixnet6", "stein27"}) {
    SCOPED_TRACE(name);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
    int offers = 0;
    for (size_t k = 0; k < table.size(); ++k) {
      const Call &call = table[k];
      SCOPED_TRACE(std::string(call.what) + " #" + std::to_string(k));
      miptest::MiplibModel mm(name, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_THREADS, 1); });
      ASSERT_EQ(mm.read, 0);
      Environment *e = E(mm.env);
      vrnlp *p = L(mm.lp);
      MipObject *mip = heurtest::prepare_mip(e, p);
      VariableLocks *locks = nullptr;
      ASSERT_EQ(mip_build_variable_locks(e, &locks, p), 0);
      mip_set_variable_locks(e, mip, locks);
      OfferLog log;
      if (call.around_optimum) {
        const std::vector<double> x = miptest::known_solution(mm.env, mm.lp, name);
        ASSERT_FALSE(x.empty());
        int accepted = 0;
        ASSERT_EQ(heur_offer_solution(e, p, mip, x.data(), &accepted, nullptr, nullptr), 0);
        ASSERT_EQ(accepted, 1);
      }
      const size_t given = log.offers.size();
      vrnlp *node = p->relaxation_lp;
      double lp_z = 0;
      ASSERT_EQ(mip_solve_node_lp(e, mip, node, p->mip, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr, &lp_z,
                                  p->mip->search->lp_x),
                0);
      // The node LP as its user sees it (unscaled).
      auto objective_of = [&](vrnlp *lp) {
        std::vector<double> c(lp->data->ncols);
        EXPECT_EQ(VRNgetobj(mm.env, reinterpret_cast<VRNLPptr>(lp), c.data(), 0, lp->data->ncols - 1), 0);
        return c;
      };
      const std::vector<double> obj = objective_of(node);
      const int rows = node->data->nrows;
      int found = 0;
      double z = 0;
      ASSERT_EQ(call.run(e, mip, p, node, &found, &z), 0);
      EXPECT_EQ(node->data->nrows, rows);
      EXPECT_EQ(objective_of(node), obj);
      // Offers inside the sub-MIPs hold on their own problems; those on the
      // model hold there and never beat its optimum.
      for (size_t q = given; q < log.offers.size(); ++q) {
        const Offer &o = log.offers[q];
        EXPECT_TRUE(o.holds) << "source " << o.source << (o.problem == p ? " on the model" : " in a sub-MIP")
                             << ": " << o.why;
        if (o.problem != p) continue;
        const miptest::IncumbentCheck check = miptest::check_incumbent(mm.env, mm.lp, o.x, 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
        const double sense = VRNgetobjsen(mm.env, mm.lp);
        EXPECT_GE(sense * o.objective, sense * optimum - tol);
        ++offers;
      }
      if (mip_incumbent_exists(mip->incumbent, nullptr)) {
        const double sense = VRNgetobjsen(mm.env, mm.lp);
        EXPECT_GE(mip_incumbent_objective(mip->incumbent), sense * optimum - tol);
      }
      if (call.must_find) {
        EXPECT_EQ(found, 1);
      }
      if (found) {
        const double sense = VRNgetobjsen(mm.env, mm.lp);
        EXPECT_GE(z, sense * optimum - tol);
      }
    }
    std::printf("%s: %d points offered on the model by the heuristics\n", name, offers);
  }
}

}  // namespace
