// mpsread: the MPS reader.  It turns an MPS file (read through an open stream
// that the stream layer has decompressed and converted) into the arrays from
// which the problem-file dispatch builds the problem.
#pragma once

struct Environment;
struct IoStream;
struct ProblemImage;

// Reads the whole file from the stream into *out.  file_name must be given
// (1004 otherwise); it serves nothing else.  With want_q set the quadratic
// sections are read, else their section line fails the ENDATA check.  0, or the
// reader's status (negated when its message was printed); on failure every
// output is null or 0.
int mps_read_file(Environment *env, const char *file_name, IoStream *stream, int want_q, ProblemImage *out);
