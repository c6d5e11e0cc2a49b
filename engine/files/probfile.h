// probfile: the problem-file dispatch.  On reading it decides the format of a
// file (type string, else the name's extension before any compression suffix,
// else the first bytes), opens the file as a stream, runs the reader of the
// format and loads what the reader returns into the problem in a fixed order;
// on writing it chooses the writer from the type string or the extension.
//
// Format letters: 'l' LP file, 'm' MPS file, 's' SAV file, 'n' network file,
// '?' not recognised.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct NameSet;
struct PwlDefinition;
struct QconstrSet;
struct RowAccumulator;
struct vrnlp;
struct vrniodevice;

// The network files of the problem-file reader: the network area reads them
// into a network object and turns it into its LP form.  It fills the table when
// the library is loaded (network/network.cpp); a null entry is a build without
// the network area, which reads no network file (1811,
// VRNERR_UNSUPPORTED_OPERATION).
struct NetworkFileServices {
  // Reads the network file name from the stream into a network named probname
  // and replaces fresh's data by its LP form.
  int (*read_problem)(Environment *env, vrnlp *fresh, const char *name, IoStream *stream, const char *probname);
};
extern NetworkFileServices network_file_services;

// What an array-returning reader hands back.  Every array comes from the
// environment's allocator and belongs to the dispatch until loaded or freed.
struct ProblemImage {
  int32_t ncols, nrows;          // problem dimensions
  int32_t objsen;                // 1 minimise, -1 maximise
  double objconst;               // objective constant (the objective offset)
  double *obj;                   // [ncols] objective coefficients
  double *rhs;                   // [nrows] right-hand sides
  char *sense;                   // [nrows] 'E', 'L', 'G', 'R'
  double *rngval;                // [nrows] range values, or null
  int64_t *matbeg;               // [ncols + 1] column starts
  int32_t *matcnt;               // [ncols] entries per column
  int32_t *matind;               // [nnz] row indices
  double *matval;                // [nnz] values
  int64_t nnz;                   // matrix entries
  double *lb, *ub;               // [ncols] bounds
  char *ctype;                   // [ncols] column types, or null
  char **colname;                // [ncols] column names into colstore, or null
  char *colstore;                // the column names back to back
  int64_t colstore_bytes;        // bytes of colstore used
  char **rowname;                // [nrows] row names into rowstore, or null
  char *rowstore;                // the row names back to back
  int64_t rowstore_bytes;        // bytes of rowstore used
  char *probname;                // problem name as the file gives it, or null
  char *objname;                 // objective row name, or null
  char *rhsname, *rngname, *bndname;  // names of the RHS, RANGES and BOUNDS vectors, or null
  int32_t nsos;                  // special ordered sets
  int64_t nsosnz;                // members of all sets
  char *sostype;                 // [nsos] '1' or '2'
  int64_t *sosbeg;               // [nsos + 1] start of each set's members
  int32_t *sosind;               // [nsosnz] member columns
  double *soswt;                 // [nsosnz] member weights
  NameSet *sosnames;             // set names, or null
  RowAccumulator *usercuts;      // user cuts, or null
  RowAccumulator *lazycons;      // lazy constraints, or null
  RowAccumulator *indicators;    // indicator constraints (indicator column and signed type per row), or null
  int64_t qnz;                   // quadratic objective entries (0 without a quadratic objective)
  int64_t *qbeg;                 // [ncols] column starts of Q, or null (separable form: qval per column)
  int32_t *qcnt;                 // [ncols] entries per column of Q
  int32_t *qind;                 // [qnz] row indices of Q
  double *qval;                  // [qnz] values of Q
  QconstrSet *qconstrs;          // quadratic constraints, or null
  int32_t npwl;                  // piecewise-linear definitions
  PwlDefinition *pwl;            // [npwl] piecewise-linear definitions (files/pwlbuild.h)
  int32_t *cstat, *rstat;        // start basis, or null
};

// Frees every array of the image (the records, accumulators and sets too) and
// clears it.
void io_free_problem_image(Environment *env, ProblemImage *image);

// --- reading --------------------------------------------------------------
// Body of readcopyprob: reads the named file into the problem.  The file's
// model is built apart and replaces the problem's only when the whole read
// succeeds; a read that fails leaves the problem as it was.
int io_read_problem_file(Environment *env, vrnlp *lp, const char *file_name, const char *type);
// Body of VRNEreadcopyprob: the same on a caller's memory buffer (a negative
// size counts as 0); the name serves for the extension, the problem name and
// the messages.
int io_read_problem_buffer(Environment *env, vrnlp *lp, const char *name, const char *buffer, int64_t size,
                           const char *type);
// The format decision: type string, else extension, else the first bytes of the
// probe streams (either may be null).  *letter, *encoding (1 when the format is
// read with the file-encoding parameter) and *suffix (the default suffix, or
// null) are set; a status when a probe stream fails.
int io_detect_file_format(Environment *env, const char *file_name, const char *type, IoStream *raw_probe,
                          IoStream *text_probe, char *letter, int *encoding, const char **suffix);
// Runs the reader of a format on an open stream and loads its result.
int io_read_problem_by_letter(Environment *env, vrnlp *lp, const char *file_name, IoStream *stream, char letter);
// Loads a reader's image into the problem in the fixed order of steps; the
// image is freed whatever the outcome.  keep_types keeps an all-continuous
// type array (older SAV files).
int io_load_problem_image(Environment *env, vrnlp *lp, ProblemImage *image, int keep_types);
// The piecewise-linear step of the loading on its own.
int io_resolve_pwl_names(Environment *env, vrnlp *lp, int count, const PwlDefinition *records);
// Frees every record's breakpoint arrays, then the array; nulls *records_p.
void io_free_pwl_records(Environment *env, int count, PwlDefinition **records_p);

// --- writing --------------------------------------------------------------
// Body of writeprob: the writer from the type string, else from the text after
// the last '.' (before a compression suffix): MPS; RMP, REW; LP; RLP; ALP; SAV.
int io_write_problem_file(Environment *env, vrnlp *lp, const char *file_name, const char *type);
// Body of VRNEwriteprobdev: the same onto a caller's device (the name chooses
// the compression and, without a type, the format).
int io_write_problem_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                            const char *type);
