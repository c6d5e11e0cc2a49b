// files_neutral: the neutral answers of the SAV file reader and writer, whose
// owner is built later: such files cannot be read or written yet, and every
// attempt fails with 1811 ("Attempt to invoke unsupported operation.").  The
// SAV probe finds no SAV frame.  Each definition is a weak stand-in
// (runtime/neutral.h).
#include "files/savread.h"
#include "files/savwrite.h"
#include "runtime/runtime.h"

NEUTRAL int sav_probe_stream(Environment *, IoStream *) { return 0; }
NEUTRAL int sav_version_from_environment() { return 1; }
NEUTRAL int sav_read_stream(Environment *, vrnlp *, IoStream *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int sav_read_old_format(Environment *, IoStream *, ProblemImage *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int sav_write_file(Environment *, vrnlp *, const char *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int sav_write_device(Environment *, vrnlp *, const char *, vrniodevice *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
