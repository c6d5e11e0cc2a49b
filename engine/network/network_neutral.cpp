// network_neutral: the answers of the network services that the file dispatch
// and the environment's destruction walk call, for a build without network
// objects: network files cannot be read yet (1811), and freeing a network only
// removes its registry entry so that the walk makes progress.  Each definition
// is a weak stand-in (runtime/neutral.h).
#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

NEUTRAL vrnnet *net_create_network(Environment *, int *status, const char *) {
  if (status) *status = VRNERR_UNSUPPORTED_OPERATION;
  return nullptr;
}
NEUTRAL int net_read_network_stream(Environment *, vrnnet *, IoStream *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int lp_copy_network_to_lp(Environment *, vrnlp *, vrnnet *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL void net_free_network(Environment *env, vrnnet **net_p) {
  if (!net_p || !*net_p) return;
  env_unregister_object(env, ENV_OBJ_NETWORK, *net_p);
  *net_p = nullptr;
}
