// files_neutral: the neutral answers of the file readers and writers whose
// owners are built later (the basis file and basis recovery file writers): such files cannot be read or written
// yet, and every attempt fails with 1811 ("Attempt to invoke unsupported
// operation."), which the simplex's snapshot of a basis ignores.  Each
// definition is a weak stand-in (runtime/neutral.h).
#include "files/basisfile.h"
#include "files/savwrite.h"
#include "runtime/runtime.h"

NEUTRAL int io_write_named_basis_file(Environment *, vrnlp *, const char *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int io_write_recovery_file(Environment *, vrnlp *, const char *) { return VRNERR_UNSUPPORTED_OPERATION; }
