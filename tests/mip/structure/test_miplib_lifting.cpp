// Lifting rows from probing on MIPLIB 3 models: the known optimal solution
// (checked first against the model and optima.tsv), crushed into the
// presolved problem (primal reductions only; models presolve leaves as they
// are have nothing to lift), satisfies every row of the
// presolved problem after the root preparation at probing level 3 has lifted
// them; over the models some rows are lifted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip_check.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// The first row of lp violated at x by more than 1e-6 (scaled by the row's
// size), or -1.
int violated_row(const vrnlp *lp, const std::vector<double> &x) {
  const ProblemData *d = lp->data;
  std::vector<double> act(static_cast<size_t>(d->nrows), 0.0), size(static_cast<size_t>(d->nrows), 1.0);
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      act[static_cast<size_t>(d->matind[p])] += d->matval[p] * x[static_cast<size_t>(j)];
      size[static_cast<size_t>(d->matind[p])] += std::fabs(d->matval[p] * x[static_cast<size_t>(j)]);
    }
  for (int r = 0; r < d->nrows; ++r) {
    const double a = act[static_cast<size_t>(r)], b = d->rhs[r], t = 1e-6 * size[static_cast<size_t>(r)];
    const char s = d->sense[r];
    if ((s == 'L' && a > b + t) || (s == 'G' && a < b - t) || (s == 'E' && std::fabs(a - b) > t)) return r;
  }
  return -1;
}

// Lifts model name at probing level 3 on its presolved problem; the rows
// lifted are added to *lifted.
void lift_at_reference(const std::string &name, int64_t *lifted) {
  SCOPED_TRACE(name);
  miptest::MiplibModel m(name, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetintparam(e, VRN_PARAM_REDUCE, 1);
    VRNsetintparam(e, VRN_PARAM_PROBE, 3);
  });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(x.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, x, 1e-5));
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  ASSERT_EQ(pre_mip_presolve(env, lp, 0, nullptr), 0);
  ASSERT_NE(lp->presolve, nullptr);
  vrnlp *P = nullptr;
  pre_get_presolved_problem(env, lp, &P);
  ASSERT_NE(P, nullptr);
  std::vector<double> px(static_cast<size_t>(P->data->ncols), 0.0);
  ASSERT_EQ(post_crush_x_mip(env, lp, x.data(), px.data()), 0);
  ASSERT_EQ(violated_row(P, px), -1) << "before lifting";
  if (!P->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, P), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, P, 0, 0, nullptr), 0);
  MipObject *mip = P->mip->mip_object;
  ASSERT_EQ(mip->probe_level, 3);
  MipRootPrepCounts counts{};
  ASSERT_EQ(mip_prepare_root(env, P, lp, mip, &counts), 0);
  *lifted += counts.lifted_rows;
  std::printf("%-10s rows lifted %lld, nonzeros %+lld\n", name.c_str(), static_cast<long long>(counts.lifted_rows),
              static_cast<long long>(counts.lifted_nonzeros));
  const int r = violated_row(P, px);
  EXPECT_EQ(r, -1) << "lifted row " << r << " of " << counts.lifted_rows;
  pre_discard_presolve(env, lp);
}

TEST(LiftingAtReference, CrushedSolutionsSatisfyTheLiftedRows) {
  int64_t lifted = 0;
  for (const char *name : {"p0033", "p0282", "air03", "enigma", "misc03", "fixnet6", "vpm1", "khb05250", "gt2",
                           "bell5", "bell3a", "qnet1_o", "set1ch", "dsbmip", "gesa3", "blend2", "gen",
                           "rentacar", "p2756", "pp08aCUTS", "qiu"})
    lift_at_reference(name, &lifted);
  std::printf("rows lifted: %lld\n", static_cast<long long>(lifted));
  EXPECT_GT(lifted, 0);
}

}  // namespace
