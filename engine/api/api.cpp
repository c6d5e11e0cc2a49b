// api: the shared steps of the API frame (see api.h): the report at the end of an
// implementation, the answer of an empty slot, the report through a handle's own
// dispatch record and the steps around optimizer calls.
#include "api/api.h"

#include "api_slots.h"
#include "checks/checks.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// The distributed-MIP module's default group record (distmip/driver.cpp), a
// weak reference: a program linked without that module finds it absent (its
// address null), and the distributed-MIP entries answer 1811.
extern const DistMipGroupRecord dmip_default_record __attribute__((weak));

int api_finish(Environment *env, int status, bool silent) {
  if (status == 0) return 0;
  if (silent) return status < 0 ? -status : status;
  err_report(env, &status);
  return status;
}

const DistMipGroupRecord *api_distmip_default_record() { return &dmip_default_record; }

void err_report_via_dispatch(const vrnenv *h, int status) {
  if (!h) return;
  const ApiSlot *core = api_group_table(h, API_FAMILY_VRN, API_GROUP_CORE);
  if (!core) return;
  ApiSlot errstr = core[API_SLOT_CORE_GETERRORSTRING];
  ApiSlot channels = core[API_SLOT_CORE_GETCHANNELS];
  ApiSlot write = core[API_SLOT_CORE_MSGSTR];
  if (!errstr || !channels || !write) return;
  char buffer[1024];
  const char *text = reinterpret_cast<const char *(*)(VRNCENVptr, int, char *)>(errstr)(h, status, buffer);
  if (!text) return;
  VRNCHANNELptr error = nullptr;
  int s = reinterpret_cast<int (*)(VRNCENVptr, VRNCHANNELptr *, VRNCHANNELptr *, VRNCHANNELptr *,
                                   VRNCHANNELptr *)>(channels)(h, nullptr, nullptr, &error, nullptr);
  if (s != 0 || !error) return;
  reinterpret_cast<int (*)(VRNCENVptr, VRNCHANNELptr, const char *)>(write)(h, error, text);
}

int api_unsupported(const vrnenv *h) {
  err_report_via_dispatch(h, 1811);
  return 1811;
}

int64_t api_temp_bytes(int64_t space, int64_t count, int64_t extra, int64_t bound) {
  if (space < 0) space = 0;
  if (count < 0) count = 0;
  if (bound < 1) bound = 1;
  if (bound > INT64_MAX - extra) bound = INT64_MAX - extra;
  int64_t wanted = INT64_MAX;
  if (count <= (INT64_MAX / 4 - space) / 10) {
    int64_t units = space + 10 * count;
    if (units <= (INT64_MAX - extra) / 4) wanted = 4 * units;
  }
  if (wanted > bound) wanted = bound;
  return wanted + extra;
}

int api_print_open_failure(Environment *env, int status, const char *name) {
  if (status != 1422 || !env) return status;
  const char *line = err_format_message(env, 1422);
  msg_printf(env, env->channel_ptr[0], line, name ? name : "");
  return -1422;
}

int api_optimizer_prologue(Environment *env, vrnlp *lp) {
  int status = api_before_optimize_hook(env);
  if (status) return status;
  // Non-finite data is refused before any method sees it, whatever the data
  // check says: no run answers success with a NaN or an infinity in its answer.
  status = api_check_optimizer_data(env, lp);
  if (status) return status;
  if (env_is_outermost_call(env)) {
    status = prm_print_nondefault(env, env->channel_ptr[2], 1, 0, nullptr);
    if (status) return status;
  }
  return chk_run_checks_before_solve(env, lp);
}

int api_optimizer_epilogue(Environment *env, vrnlp *lp) { return chk_run_checks_after_solve(env, lp); }

bool api_object_in_use(const int32_t *runs) { return runs && __atomic_load_n(runs, __ATOMIC_ACQUIRE) > 0; }

bool api_problem_in_use(const vrnlp *lp) { return lp && api_object_in_use(&lp->api_runs); }

int api_refuse_problem_in_use(const vrnenv *h, const vrnlp *lp) {
  Environment *env = api_resolve(h);
  if (!env || env_check(env, lp) != 0 || !lp_is_valid(lp) || !api_problem_in_use(lp)) return 0;
  return api_finish(env, VRNERR_IN_INFOCALLBACK, false);
}

namespace {

// Raises the object's count and that of env's root: the common part of the two
// kinds of mark.
void mark_run(Environment *env, int32_t *runs, ApiRunMark *mark) {
  int state = 0;
  Environment *root = env_find_root(env, &state);
  __atomic_add_fetch(runs, 1, __ATOMIC_ACQ_REL);
  if (root) __atomic_add_fetch(&root->api_runs, 1, __ATOMIC_ACQ_REL);
  *mark = ApiRunMark{runs, nullptr, env, root, nullptr};
}

}  // namespace

int api_run_begin(Environment *env, vrnlp *lp, ApiRunMark *mark) {
  *mark = ApiRunMark{};
  // A problem that is not valid is not marked: the engine routine reports it.
  if (!env || !lp || !lp_is_valid(lp)) return 0;
  if (api_problem_in_use(lp)) return 1804;
  mark_run(env, &lp->api_runs, mark);
  mark->lp = lp;
  mark->outer_problem = env->api_problem;
  env->api_problem = lp;
  return 0;
}

int api_object_run_begin(Environment *env, int32_t *runs, ApiRunMark *mark) {
  *mark = ApiRunMark{};
  if (!env || !runs) return 0;
  if (api_object_in_use(runs)) return 1804;
  mark_run(env, runs, mark);
  return 0;
}

void api_run_end(ApiRunMark *mark) {
  if (!mark->runs) return;
  if (mark->lp) mark->env->api_problem = mark->outer_problem;
  if (mark->root) __atomic_sub_fetch(&mark->root->api_runs, 1, __ATOMIC_ACQ_REL);
  __atomic_sub_fetch(mark->runs, 1, __ATOMIC_ACQ_REL);
  mark->runs = nullptr;
  mark->lp = nullptr;
}
