// cone_cut_step: the cones' step of the root cut loop (see cone_cut_step.h).
#include "mip/root/cone_cut_step.h"

#include "mip/heur/common.h"
#include "mip/node/node_qcp.h"
#include "mip/node/outer_approx.h"
#include "mip/records/cone_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/structure/cone_cuts.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

int qc_oa_root_cut_step(Environment *env, MipObject *mip, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp,
                        MipHolder *holder, const char *ctype, MipSearchRecord *rec, int separate, int *accepted,
                        int *done, int *cuts) {
  *accepted = 0;
  *done = 0;
  *cuts = 0;
  const auto *list = static_cast<const MipConeList *>(mip->cone_data.current);
  vrnlp *q = node_lp->node_qcp;
  if (!q || qc_mip_cone_count(list) <= 0 || qc_mip_cones_stop_flag(mip) || !mip->transformed_cuts) return 0;
  const int n = q->data->ncols;
  if (n <= 0 || n > node_lp->data->ncols) return 0;
  double *x = mem_alloc_n<double>(env, n);
  if (!x) return VRNERR_NO_MEMORY;
  double z = 1e75;
  int status = 0;
  int st = qc_solve_node_qcp(env, mip, holder, ctype, node_lp, x, &z, &status);
  // The relaxation holds no rows of the disaggregated cones: their columns
  // are put onto the pieces at the QCP point.
  if (!st && z < 1e75) st = qc_disagg_extend_point(env, problem, x, n);
  if (!st && (status == VRN_STAT_OPTIMAL || status == VRN_STAT_INFEASIBLE)) {
    *done = 1;
    // An integral QCP optimum below the cutoff is a solution of the problem
    // (the offer checks integrality, rows and cones on the problem).
    if (z < 1e75 && z < mip_get_cutoff(env, mip->incumbent)) {
      double *y = mem_alloc_n<double>(env, n);
      if (!y) {
        st = VRNERR_NO_MEMORY;
      } else {
        for (int j = 0; j < n; ++j) y[j] = x[j];
        qc_raise_cone_heads(list, y, n);
        st = qc_disagg_extend_point(env, problem, y, n);
        if (!st)
          st = heur_offer_checked_solution(env, mip, user_problem ? user_problem : problem, problem, rec, 0, 1, 1, 0,
                                           y, accepted, nullptr);
        mem_free(env->allocator, &y);
      }
    }
  }
  if (!st && separate && z < 1e75) {
    CutSet *set = cut_slot_cutset(mip->transformed_cuts, 0);
    st = qc_oa_separate(env, mip, problem, set, x, cuts, 1e10, nullptr, nullptr, nullptr, 2,
                        static_cast<int>(list->per_piece));
  }
  mem_free(env->allocator, &x);
  return st;
}
