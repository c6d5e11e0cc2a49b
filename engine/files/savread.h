// savread: the readers of SAV files (the BER form and the older binary form)
// and the probe that recognises a SAV frame.  The BER form is read by the sav
// area (engine/sav/savfile.cpp); the older binary form is built later (its
// neutral answer in files_neutral.cpp: 1811).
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
// Reads a SAV file of the older binary form into *out.
int sav_read_old_format(Environment *env, IoStream *stream, ProblemImage *out);
