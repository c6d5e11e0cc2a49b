// files_neutral: the answers of the model-file readers and writers whose owners
// are built later (SAV files): such files cannot be read or written yet, and
// every attempt fails with 1811 ("Attempt to invoke unsupported operation.").
// The SAV probe finds no SAV frame.  Each definition is weak: the owner's
// definition replaces it at link time.
#include "files/savread.h"
#include "files/savwrite.h"
#include "runtime/error.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int sav_probe_stream(Environment *, IoStream *) { return 0; }
NEUTRAL int sav_version_from_environment() { return 1; }
NEUTRAL int sav_read_stream(Environment *, vrnlp *, IoStream *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int sav_read_old_format(Environment *, IoStream *, ProblemImage *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int sav_write_file(Environment *, vrnlp *, const char *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int sav_write_device(Environment *, vrnlp *, const char *, vrniodevice *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
