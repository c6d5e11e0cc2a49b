// on_demand: presolve run on the caller's request, without an optimization.
// The record it leaves stays on the problem (the presolved problem, its maps
// and the crush operations stay available) until VRNfreepresolve, a model
// change or the problem's end.
#include <cstring>

#include "files/files.h"
#include "sav/sav.h"
#include "problem/problem.h"
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "presolve/setup/setup.h"
#include "runtime/runtime.h"

int pre_presolve_problem(Environment *env, vrnlp *lp, int method) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Presolve reads the problem's own (unscaled) data.
  lp_unscale_temporarily(env, lp);
  // A continuous QP is presolved by the LP presolve for the simplex methods,
  // by the QP presolve for the others.
  if (lp_is_qp(lp) && !lp_is_mip(lp) && !lp_is_qcp(lp) && method != 1 && method != 2 && method != 3)
    st = qp_run_presolve(env, lp);
  else
    st = pre_run_presolve(env, lp, method, nullptr);
  if (!st && !lp->presolve) {
    // Nothing was reduced, and the driver left no record.  The caller asked
    // for one: its presolved problem is a copy of the problem itself, the
    // maps are the identity and the reduction stack is empty, so crushing
    // and uncrushing give back what they are given.
    st = pre_setup_presolve(env, lp, method, nullptr);
    if (st) return st;
    PresolveRecord *rec = lp->presolve;
    rec->dual_mode = -1;
    clk_stop_stopwatch(env, &rec->clock);
    st = pre_build_reduced_problem(env, lp, rec);
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  if (!st && lp->presolve) lp->presolve->keep_state = 1;
  return st;
}

int pre_write_presolved_problem(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, double *objoffset) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (objoffset) *objoffset = 0;
  auto write = [&]() {
    PresolveRecord *r = lp->presolve;
    if (!r || !r->reduced) return 1103;
    // The reduced problem is written unscaled; unscaling leaves it in a
    // consistent unscaled state (its next solve scales afresh), so nothing
    // later runs on stale scaled data.
    lp_unscale_temporarily(env, r->reduced);
    int w = dev ? sav_write_device(env, r->reduced, name, dev) : sav_write_file(env, r->reduced, name);
    if (!w && objoffset) *objoffset = r->reduced->data->objoffset;
    return w;
  };
  // A kept presolve built under the current presolve parameters is written
  // as it is; one built under other parameters is stale and goes.
  if (lp->presolve && lp_presolve_matches_params(env, lp, 2100000000)) return write();
  pre_discard_presolve(env, lp);
  // Presolve for no particular method, write, and drop the record again.
  lp_unscale_temporarily(env, lp);
  st = pre_run_presolve(env, lp, -1, nullptr);
  if (!st) st = write();
  pre_discard_presolve(env, lp);
  return st;
}
