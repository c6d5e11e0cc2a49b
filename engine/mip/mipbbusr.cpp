// mipbbusr: the search's callback data and the cut-callback invoker (see mipbbusr.h).
#include "mip/mipbbusr.h"

#include "cuts/cuts.h"
#include "mip/mipincumbent.h"
#include "mip/mipobject.h"
#include "mip/mipsearch.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

void mip_init_callback_data(MipCallbackData *data, MipObject *mip, MipSearchRecord *search, MipHolder *holder,
                            Environment *env, vrnlp *node_lp, vrnlp *problem, vrnlp *original, const char *ctype,
                            const void *sos, int first_int, int second_int) {
  *data = MipCallbackData{};
  // The head's second word must be the search's problem: mip_callback_record compares it with the
  // problem field and rejects the record if they differ.
  data->head = cb_info_data(original ? original : problem, problem, nullptr, nullptr);
  data->mip = mip;
  data->search = search;
  data->holder = holder;
  data->env = env;
  data->node_lp = node_lp;
  data->problem = problem;
  data->original = original ? original : problem;
  data->ctype = ctype;
  data->sos = sos;
  data->thread_slot = first_int;
  data->second_int = second_int;
  data->lazy_source = -1;
  data->cached = nullptr;
  data->cached_count = 0;
  data->cached_index = -1;
}

void mip_release_callback_data(Environment *env, MipCallbackData *data) {
  if (!data) return;
  if (data->cached) mem_free(env->allocator, &data->cached);
  data->cached_count = 0;
}

MipCallbackData *mip_callback_record(void *cbdata) {
  CallbackInfoData *head = cb_info_record(cbdata);
  if (!head) return nullptr;
  // The cast holds because head is the first member of MipCallbackData, so both share one address.
  auto *data = reinterpret_cast<MipCallbackData *>(head);
  // Only the search's records name a search record and an environment.
  return data->env && data->problem == head->problem ? data : nullptr;
}

namespace {

// The node-LP words a cut callback must leave alone.
struct NodeLpWords {
  int32_t probtype;
  int32_t solnstat;
};

NodeLpWords words_of(const vrnlp *lp) { return NodeLpWords{lp->probtype, lp->solnstat}; }

}  // namespace

// Zeroes the outputs, measures the cut sets around the locked user call, then judges the return
// code, the node LP and the action in that order. The outputs are filled before any of these
// checks can fail.
int brn_call_cut_callback(Environment *env, int wherefrom, MipCallbackData *data, int *added, int *local_added,
                          int64_t *nnz_added, int *abort) {
  *added = 0;
  *local_added = 0;
  *nnz_added = 0;
  *abort = 0;
  // Where-from codes other than 115 and 116 take the user-cut path.
  const bool lazy = wherefrom == VRN_CALLBACK_MIP_CUT_FEAS || wherefrom == VRN_CALLBACK_MIP_CUT_UNBD;
  MipSearchRecord *rec = data->search;
  if (!rec) return 0;
  const MipCallbackSlots &slots = env->mip_params->callbacks;
  SearchCallbackFn fn = lazy ? rec->lazy_callback : rec->usercut_callback;
  if (!fn) return 0;
  void *handle = lazy ? slots.lazy_handle : slots.usercut_handle;
  CutPool *pool = data->mip ? data->mip->transformed_cuts : nullptr;
  CutSet *slot = cut_slot_cutset(pool, data->thread_slot);
  // Live totals before the call, so that only the difference is reported: 5 cuts before and 8
  // after give *added = 3. Without a slot set both totals stay 0.
  const int count_before = slot ? cut_cutset_live_count(slot) : 0;
  const int64_t nnz_before = slot ? cut_cutset_live_nnz(slot) : 0;
  vrnlp *node_lp = data->node_lp;
  const NodeLpWords saved = words_of(node_lp);

  // Preset, so a callback that never writes its action counts as DEFAULT.
  int action = VRN_CALLBACK_DEFAULT;
  CallbackGuard guard;
  env_lock_for_callback(&guard, env);
  const int r = reinterpret_cast<int (*)(Environment *, void *, int, void *, int *)>(fn)(env, data, wherefrom, handle,
                                                                                      &action);
  // Frees the getters' array while the callback lock is still held and ahead of every return
  // below, so no error path leaks it.
  mip_release_callback_data(env, data);
  env_unlock_after_callback(&guard);

  // What the call added, also when the answer is refused.
  const int count_after = slot ? cut_cutset_live_count(slot) : 0;
  // The slot's figures are differences, while the local set's are its whole live content, as no
  // total of it is taken before the call.
  const int64_t nnz_after = slot ? cut_cutset_live_nnz(slot) : 0;
  *added = count_after - count_before;
  *local_added = rec->local_cut_set ? cut_cutset_live_count(rec->local_cut_set) : 0;
  *nnz_added = nnz_after - nnz_before + (rec->local_cut_set ? cut_cutset_live_nnz(rec->local_cut_set) : 0);

  // A nonzero return wins over whatever action the callback set.
  if (r != 0) return lp_is_error_status(r) ? r : VRNERR_CALLBACK;
  // Validity comes first because words_of reads through the pointer.
  if (!lp_is_valid(node_lp)) return VRNERR_CALLBACK;
  const NodeLpWords now = words_of(node_lp);
  if (now.probtype != saved.probtype || now.solnstat != saved.solnstat) return VRNERR_CALLBACK;
  switch (action) {
    case VRN_CALLBACK_DEFAULT:
    case VRN_CALLBACK_SET: return 0;
    case VRN_CALLBACK_FAIL: {
      // FAIL gives 113 when an incumbent exists, else 114; without a MIP object it is 114.
      const bool incumbent = data->mip && mip_incumbent_exists(data->mip->incumbent, nullptr);
      return incumbent ? 113 : 114;
    }
    case VRN_CALLBACK_ABORT_CUT_LOOP:
      // Refused before *abort is set, so a lazy call leaves it at 0.
      if (lazy) return VRNERR_CALLBACK;
      *abort = 1;
      return 0;
    default: return VRNERR_CALLBACK;
  }
}
