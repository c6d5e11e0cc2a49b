// readcopy: the read-and-copy drivers of the solution and MIP-start files:
// each opens its stream (a named file, compression probed, or a caller's
// buffer), reads it and loads what it read into the problem.  Solution and
// MIP-start files are read without character conversion (the document's own
// declaration names its encoding).  A read that fails loads nothing.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct vrnlp;

// A solution file into the problem's start (".sol" tried when the name cannot
// be opened); on a mixed-integer problem the file is read as MIP starts
// (".mst").  warn_empty: print "Warning: no MIP start values read, no MIP
// start loaded." when a continuous problem's file held nothing.
int io_readcopy_sol_file(Environment *env, vrnlp *lp, const char *file_name);
int io_readcopy_sol_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size);
// A MIP-start file: every start it holds replaces the problem's starts.
int io_readcopy_mipstarts_file(Environment *env, vrnlp *lp, const char *file_name);
int io_readcopy_mipstarts_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size);

// The loaders behind the drivers, on an open stream.
int io_load_solution_stream(Environment *env, vrnlp *lp, IoStream *stream, int warn_empty);
int io_load_mip_starts_stream(Environment *env, vrnlp *lp, IoStream *stream);
