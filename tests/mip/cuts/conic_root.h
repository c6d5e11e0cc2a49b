// The root of a small mixed-integer SOCP as the root cut loop sees it: the
// MIP object with its cone list, the node LP (the linear rows, the cones
// replaced by their trivial cuts and a few rounds of tangent cuts at the LP
// points), solved, a separation context borrowing the model's rows and a cut
// pool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/cuts/kernel.h"
#include "mip/records/cone_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/structure/cone_cuts.h"
#include "tableau_fixture.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace conictest {

struct ConicRoot {
  VRNENVptr env = nullptr;
  VRNLPptr model = nullptr;   // the MISOCP read from LP text
  VRNLPptr relax = nullptr;   // its node LP
  Environment *e = nullptr;
  vrnlp *rec = nullptr, *lprec = nullptr;
  MipObject *mip = nullptr;
  SeparationContext *ctx = nullptr;
  CutPool *pool = nullptr;
  int status = -1;  // 0 when everything above is ready
  int stage = 0;

  // rounds: rounds of tangent cuts at the LP point before the last solve.
  ConicRoot(const std::string &text, int landp_setting, int rounds) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_LANDPCUTS, landp_setting);
    model = VRNcreateprob(env, &st, "misocp");
    if ((status = VRNEreadcopyprob(env, model, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr)))
      return;
    e = reinterpret_cast<Environment *>(env);
    rec = reinterpret_cast<vrnlp *>(model);
    stage = 1;
    if ((status = lp_prepare_query(e, rec))) return;
    if (!rec->mip && (status = mip_reset_problem_mip_data(e, rec))) return;
    stage = 2;
    if ((status = mip_prepare_mip_object(e, rec, 0, 0, nullptr))) return;
    mip = rec->mip->mip_object;
    if (!mip) {
      status = 1004;
      return;
    }
    stage = 3;
    if ((status = mip_setup_search_structures(e, rec, mip))) return;
    stage = 4;
    if ((status = qc_setup_mip_cones(e, rec, mip))) return;
    stage = 5;
    relax = VRNcloneprob(env, model, &st);
    if ((status = st)) return;
    if ((status = VRNdelqconstrs(env, relax, 0, VRNgetnumqconstrs(env, relax) - 1))) return;
    if ((status = VRNchgprobtype(env, relax, 0))) return;
    lprec = reinterpret_cast<vrnlp *>(relax);
    stage = 6;
    CutSet *set = nullptr;
    if ((status = cut_create_cutset(e, 100, 1000, 0, 0, nullptr, &set))) return;
    int added = 0;
    status = qc_oa_add_bound_cuts(e, static_cast<const MipConeList *>(mip->cone_data.current), set, &added);
    const int n = VRNgetnumcols(env, relax);
    std::vector<double> x(static_cast<size_t>(n));
    for (int r = 0; !status && r <= rounds; ++r) {
      status = install(set);
      cut_clear_cutset(e, set);
      if (!status) status = VRNlpopt(env, relax);
      if (!status && VRNgetstat(env, relax) != VRN_STAT_OPTIMAL) status = -2;
      if (!status && r < rounds) {
        status = VRNgetx(env, relax, x.data(), 0, n - 1);
        int cuts = 0;
        if (!status) status = qc_oa_separate(e, mip, rec, set, x.data(), &cuts, 1e10, nullptr, nullptr, nullptr, 1, 0);
        if (!status && cuts == 0) rounds = r + 1;   // the LP point meets every cone
      }
    }
    cut_free_cutset(&set);
    if (status) return;
    stage = 7;
    if ((status = cut_create_sep_context(e, &ctx, rec, lprec, mip, 0, 0))) return;
    if ((status = cut_load_sep_context(e, ctx, rec, lprec, mip, nullptr))) return;
    status = cut_create_pool(e, lp_get_numrows(e, rec), 0, &pool);
  }
  ~ConicRoot() {
    if (pool) cut_free_pool(&pool);
    if (ctx) cut_free_sep_context(e, &ctx);
    if (relax) VRNfreeprob(env, &relax);
    if (model) VRNfreeprob(env, &model);
    VRNcloseVIRNO(&env);
  }
  ConicRoot(const ConicRoot &) = delete;
  ConicRoot &operator=(const ConicRoot &) = delete;

  // The set's cuts as rows of the node LP.
  int install(CutSet *set) {
    for (int p = 0; p < set->count; ++p) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, p, &c) || !c || c->rank < 0) continue;
      const int beg = 0;
      const char sense = c->sense;
      if (int st = VRNaddrows(env, relax, 0, 1, c->nnz, &c->rhs, &sense, &beg, c->ind, c->val, nullptr, nullptr))
        return st;
    }
    return 0;
  }

  // The LP point over the columns.
  std::vector<double> lp_point() const {
    std::vector<double> x(static_cast<size_t>(VRNgetnumcols(env, relax)));
    VRNgetx(env, relax, x.data(), 0, static_cast<int>(x.size()) - 1);
    return x;
  }
  int column(const char *name) const {
    int j = -1;
    VRNgetcolindex(env, model, name, &j);
    return j;
  }
  std::vector<const Cut *> cuts() const { return tabtest::Root::live_cuts(cut_slot_cutset(pool, 0)); }
};

}  // namespace conictest
