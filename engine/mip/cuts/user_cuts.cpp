// user_cuts: loading user cuts and lazy constraints into the MIP object (see
// user_cuts.h).
#include "mip/cuts/user_cuts.h"

#include <algorithm>

#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Decides a row with no entries, whose left side is 0: 'L' with rhs 3 reads 0 <= 3 and holds, 'G'
// with rhs 3 reads 0 >= 3 and does not. Another sense letter gives false.
bool holds_everywhere(char sense, double rhs) {
  return (sense == 'L' && rhs >= 0) || (sense == 'G' && rhs <= 0) || (sense == 'E' && rhs == 0);
}

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

}  // namespace

int cut_crush_rows_into_cutset(Environment *env, vrnlp *lp, CutSet *set, int type, const UserRowSet *rows,
                               int *unmapped) {
  *unmapped = 0;
  if (!rows || rows->count == 0) return 0;
  const int n = std::max(lp->data->ncols, 1);
  int32_t *ind = mem_alloc_n<int32_t>(env, n);
  double *val = mem_alloc_n<double>(env, n);
  int st = ind && val ? 0 : VRNERR_NO_MEMORY;
  const bool presolved = lp_has_presolve_data(lp) != 0;
  WorkCounter *counter = env_counter(env);
  // A hard error ends the loop through st; a row that cannot be mapped is counted and passed over
  // with st still 0. Both ways lead to the frees at the end.
  for (int i = 0; i < rows->count && !st; ++i) {
    const int64_t b = rows->begin[i];
    const int len = static_cast<int>(rows->begin[i + 1] - b);
    const char sense = rows->sense[i];
    clk_charge(counter, 2);
    // An empty row that cannot hold, such as 0 >= 3, is not dropped here: it goes on with count 0
    // and is offered to the set as a contradiction.
    if (len == 0 && holds_everywhere(sense, rows->rhs[i])) continue;
    int count = 0;
    double offset = 0;
    if (len > 0 && presolved) {
      const int cs = post_crush_form(env, lp, len, rows->index + b, rows->value + b, &count, &offset, ind, val, 1);
      if (cs == VRNERR_PRESLV_CRUSHFORM) {
        ++*unmapped;
        continue;
      }
      if (cs) {
        st = cs;
        break;
      }
    } else if (len > 0) {
      // The work arrays have room for n entries, so this test must stand before the copies.
      if (len > n) {   // a row over more columns than the problem has cannot be a proper row
        ++*unmapped;
        continue;
      }
      std::copy(rows->index + b, rows->index + b + len, ind);
      std::copy(rows->value + b, rows->value + b + len, val);
      count = len;
      clk_charge(counter, 3 * static_cast<uint64_t>(len));
    }
    if (sense != 'L' && sense != 'G' && sense != 'E') continue;
    int rejected = 0;
    // The mapped form equals its entries plus offset, so the constant moves to the right: rhs 10
    // with offset 4 is stored as 6.
    st = cut_add_to_cutset(env, set, type, 1, count, sense, rows->rhs[i] - offset, 1e75, ind, val, nullptr, nullptr,
                           &rejected);
    if (!st && rejected) ++*unmapped;   // not finite: no LP can hold it
  }
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

int cut_crush_user_rows(Environment *env, vrnlp *rows_lp, vrnlp *mip_lp, int lazy) {
  if (!lp_is_valid(mip_lp) || !lp_is_valid(rows_lp) || !mip_lp->mip || !mip_lp->mip->mip_object) return 0;
  MipObject *mip = mip_lp->mip->mip_object;
  // The old set goes first, so a second load replaces the rows and does not append to them.
  // Without the lazy flag the set of lazy constraints is left as it was.
  cut_free_cutset(&mip->cut_set_2);
  int st = cut_create_cutset(env, 50, 500, -2, 0, nullptr, &mip->cut_set_2);
  if (!st && lazy) {
    cut_free_cutset(&mip->cut_set_3);
    st = cut_create_cutset(env, 50, 500, -2, 0, nullptr, &mip->cut_set_3);
  }
  if (st) return st;
  const bool display = env->mip_params->mipdisplay != 0;
  const UserRowSet *users = static_cast<const UserRowSet *>(rows_lp->data->usercuts);
  if (users && users->count > 0) {
    if (display) msg_printf(env, results(env), "Problem contains %lld user cuts.\n", static_cast<long long>(users->count));
    int32_t choice = 1;
    prm_get_int(env, PRM_USER_CUT_TYPE, &choice);
    const int type = choice == 0 ? CUT_USER : choice == 1 ? CUT_USERPURGE1 : choice == 2 ? CUT_USERPURGE2 : -1;
    int unmapped = 0;
    // Unmapped user cuts are reported and the load goes on: a user cut tightens the relaxation and
    // does not define the problem, unlike the lazy rows below, where one lost row fails the load.
    st = cut_crush_rows_into_cutset(env, rows_lp, mip->cut_set_2, type, users, &unmapped);
    if (st) return st;
    if (unmapped > 0 && display)
      msg_printf(env, results(env), "Could not crush %lld user cuts.\n", static_cast<long long>(unmapped));
  }
  const UserRowSet *lazies = static_cast<const UserRowSet *>(rows_lp->data->lazycons);
  if (lazy && lazies && lazies->count > 0) {
    if (display)
      msg_printf(env, results(env), "Problem contains %lld lazy constraints.\n",
                 static_cast<long long>(lazies->count));
    int unmapped = 0;
    st = cut_crush_rows_into_cutset(env, rows_lp, mip->cut_set_3, CUT_TABLE, lazies, &unmapped);
    if (st) return st;
    if (unmapped > 0) return VRNERR_PRESLV_CRUSHFORM;
  }
  return 0;
}
