// basisfile_neutral: neutral answers of the basis file writers until the file
// area defines them (weak definitions): nothing is written and the operation
// is reported as unsupported (1811), which the simplex's snapshot ignores.
#include "files/basisfile.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int io_write_named_basis_file(Environment *, vrnlp *, const char *) { return 1811; }
NEUTRAL int io_write_recovery_file(Environment *, vrnlp *, const char *) { return 1811; }
