// mipheur: the cut adder of the heuristics (see mipheur.h).
#include "heur/mipheur.h"

#include "cuts/cuts.h"
#include "mip/mipobject.h"
#include "mip/mipsearch.h"
#include "runtime/runtime.h"

// A cut takes one of two routes: straight into the MIP object's own set, where a missing set drops
// it silently with status 0, or through slot, pool and node LP, where each step runs only if the
// one before succeeded.
int heur_add_cut(Environment *env, MipObject *mip, vrnlp *node_lp, CutPool *pool, MipSearchRecord *search, int type,
                 double rhs, int nnz, int32_t *columns, double *values, char sense, int tag, int slot, int to_slot) {
  if (to_slot == 0) {
    if (!mip || !mip->cut_set_1) return 0;
    return cut_add_to_cutset(env, mip->cut_set_1, type, tag, nnz, sense, rhs, 1e75, columns, values, nullptr, nullptr,
                             nullptr);
  }
  int st = cut_add_to_slot(env, pool, slot, type, tag, nnz, sense, rhs, 1e75, columns, values, nullptr, nullptr,
                           nullptr);
  if (st) return st;
  int position = search ? search->cut_active_position : 0;
  st = cut_merge_slot_into_pool(env, pool, 0, &position, nullptr);
  // The advanced position is stored only after a successful merge; a failed one leaves the record
  // as it was.
  if (!st && search) search->cut_active_position = position;
  if (!st) st = cut_install_cuts_as_rows(env, node_lp, pool, 0);
  return st;
}
