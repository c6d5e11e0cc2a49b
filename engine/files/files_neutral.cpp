// files_neutral: the neutral answer of the reader of the older binary SAV
// form, whose owner is built later: such files cannot be read yet, and every
// attempt fails with 1811 ("Attempt to invoke unsupported operation.").  The
// definition is a weak stand-in (runtime/neutral.h).
#include "files/savread.h"
#include "runtime/runtime.h"

NEUTRAL int sav_read_old_format(Environment *, IoStream *, ProblemImage *) { return VRNERR_UNSUPPORTED_OPERATION; }
