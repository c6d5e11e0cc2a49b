// basisread: the basis file reader and writer, the restart load of the LP
// driver and the names of the restart and recovery files.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct vrniodevice;
struct vrnlp;

// Reads a basis file from the stream for a problem of ncols columns and nrows
// rows named colnames / rownames: column statuses (default 0, at lower) and row
// statuses (default 1, basic) in cstat / rstat; *cvals / *rvals receive value
// arrays (allocated here, freed by the caller) only when the file held a
// superbasic entry, else null.  rowsense (may be null) allows the value lines.
// mode 'b' reads leniently (unknown names are warnings), 'x' strictly (the
// header must carry the dimensions, unknown names are errors).  0 or a status;
// a negative status has been printed on the error channel.
int io_read_basis_stream(Environment *env, IoStream *stream, int ncols, int nrows, const char *const *colnames,
                         const char *const *rownames, int *cstat, int *rstat, double **cvals, double **rvals,
                         const char *rowsense, int mode);
// The network mode of the reader: the arcs' names in the place of the columns
// and the nodes' names in the place of the rows.  Arc statuses start at 0, node
// statuses (of the nodes' artificial arcs) at 1; XL / XU make the arc basic and
// the node's artificial arc nonbasic at 0 / 2; BS, UL, LL set the arc; the
// value codes SC, BR, SR are refused (1554).  Unknown names are warnings (the
// first 20 printed, then the count of the others).  0 or a status; a negative
// status has been printed on the error channel.
int io_read_basis_statuses(Environment *env, IoStream *stream, int narcs, int nnodes, const char *const *arcnames,
                           const char *const *nodenames, int *arcstat, int *nodestat);

// Reads the restart basis file of the problem (its name without directory and
// extension, followed by ".xxx"; ".bas" tried when that is missing) strictly
// into the problem's start, and prints "Load of restart from file succeeded."
// or "Load of restart from file failed." on the results channel.  0 on success.
int io_load_restart_basis(Environment *env, vrnlp *lp, int method);

// Body of readcopybase: a basis file (".bas" tried when the name cannot be
// opened) read in normal mode into the problem's start; when the file carried
// values, nonbasic columns take the value of their bound (a column whose
// bound is infinite moves to its finite bound, or becomes superbasic at 0).
// A failed read changes nothing; its status has been reported.
int io_readcopy_basis_file(Environment *env, vrnlp *lp, const char *file_name);
// The same on a caller's buffer.
int io_readcopy_basis_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size);

// Writes the problem's basis (of its last simplex solution or its start) to
// the named file: the encoding line, "NAME" with the problem name (and the
// iteration, row and column counts when the problem holds a solution), XU/XL
// lines pairing the basic columns with the nonbasic rows, BS lines for the
// basic columns left over, UL lines for columns at their upper bound, and
// "ENDATA".  1421 for a missing name, 1262 without a basis, -1422 (printed)
// when the file cannot be opened, -1555 (printed) when the basis has too few
// or too many basic variables, else the stream's first error.
int io_write_basis_file(Environment *env, vrnlp *lp, const char *file_name);
// The same onto a caller's device (the name chooses the compression); 1004
// for a null device.
int io_write_basis_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);

// Copies the name without its last extension (for a compressed name, without
// its compression suffix only) into out (size bytes, truncated); the directory
// part is dropped, so the result is a plain file name.
void spx_strip_extension(char *out, const char *name, int size);
// The name of the problem's restart and recovery files: its name without
// directory part and extension ("problem" when nothing is left) followed by
// ".xxx", a plain file name in the working directory.
void spx_restart_file_name(const vrnlp *lp, char *out, int size);
