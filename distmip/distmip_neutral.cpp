// distmip_neutral: the answers of services the distributed optimizer calls that
// are not part of this library yet.  The definitions are weak: the owner's
// definition replaces them at link time.
#include "distmip/vmc.h"
#include "runtime/runtime.h"

// Without the run-time MPI loader no MPI job can be asked for its shape: the
// named configuration "mpi" is then unsupported.
NEUTRAL int vmc_mpi_job_shape(Environment *, int, const char *const *, int *size, int *rank) {
  *size = 0;
  *rank = 0;
  return VRNERR_UNSUPPORTED_OPERATION;
}
