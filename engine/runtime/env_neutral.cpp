// env_neutral: the neutral answers of the services that the environment calls in
// areas built elsewhere (problem objects, networks, MIP data, presolve,
// modeling assistance, general constraints, virtual-machine configurations).
//
// Each definition is weak: the area's own definition replaces it at link time.
// The answers are those of an environment in which the area has created nothing:
// there is nothing to free, and the destructors still remove their registry entry
// so that the environment's destruction walk makes progress.
#include "problem/constraints.h"
#include "runtime/env.h"
#include "problem/load.h"
#include "runtime/mipclone.h"
#include "problem/mipload.h"
#include "problem/network.h"
#include "problem/ouris.h"
#include "presolve/preadv.h"
#include "analysis/vrnmodelasst.h"
#include "../distmip/vrndistmip_config.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL void net_free_network(Environment *env, vrnnet **net_p) {
  if (!net_p || !*net_p) return;
  env_unregister_object(env, ENV_OBJ_NETWORK, *net_p);
  *net_p = nullptr;
}

NEUTRAL void mip_free_problem_mip_object(Environment *, vrnlp *) {}

NEUTRAL int pre_get_presolved_problem(Environment *, vrnlp *, vrnlp **out) {
  if (out) *out = nullptr;
  return 0;
}

NEUTRAL int chk_create_issue_counts(Environment *, ModelingWarningState **out) {
  *out = nullptr;
  return 0;
}

NEUTRAL void chk_free_issue_counts(Environment *, ModelingWarningState **state_p) {
  if (state_p) *state_p = nullptr;
}

NEUTRAL int chk_report_issue(Environment *, IssueReport *, void *) { return 0; }

NEUTRAL int gc_register_kind_tables(Environment *) { return 0; }

NEUTRAL void vm_free_config(Environment *, VmConfig **config_p) {
  if (config_p) *config_p = nullptr;
}
