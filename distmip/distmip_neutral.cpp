// distmip_neutral: the answer of the virtual-machine configuration service
// that the environment's destruction walk calls, for a build without the
// distributed optimizer: no environment holds a configuration.  The definition
// is weak: the owner's definition replaces it at link time.
#include "distmip/vrndistmip_config.h"
#include "runtime/runtime.h"

NEUTRAL void vm_free_config(Environment *, VmConfig **config_p) {
  if (config_p) *config_p = nullptr;
}
