// savread: the readers of SAV files (the BER form and the older binary form)
// and the probe that recognises a SAV frame.  The BER form is read by the sav
// area (engine/sav/container.cpp), the older binary form by engine/sav/old_format.cpp.
#pragma once

struct Environment;
struct IoStream;
struct ProblemImage;
struct vrnlp;

// 1 when the stream begins with the BER frame of a SAV file, else 0.
int sav_probe_stream(Environment *env, IoStream *stream);
// The SAV version asked for by the environment variable VIRNO_SAVFILE_VERSION.
int sav_version_from_environment();
// Reads a SAV file of the BER form into the problem.
int sav_read_stream(Environment *env, vrnlp *lp, IoStream *stream);
// Reads a SAV file of the older binary form into *out (cleared first; filled
// only on success, nothing left allocated on failure).  The file name appears
// in the messages.  1002, 1004, 1235, 1426, 1561, 1001; -1560 and -1563 are
// already printed.
int sav_read_old_format(Environment *env, IoStream *stream, const char *file_name, ProblemImage *out);
