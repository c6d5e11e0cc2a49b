// lpread: the default reader of LP files, and the reader of additions to a
// problem in LP syntax.
//
// Both read through an open stream and return arrays; neither touches a
// problem.  In interactive use (a stream such as standard input) the reader
// prompts on the prompt channel and, after an error on a line, undoes that
// line and asks for it again ("Please reenter last line:") instead of failing.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct NameSet;
struct ProblemImage;
struct PwlDefinition;
struct QconstrSet;
struct RowAccumulator;
struct vrnchannel;
struct vrnlp;

// Reads an LP file from the stream into *out (the arrays the dispatch loads:
// column-wise matrix, bounds, senses, names, types, SOS, quadratic objective,
// quadratic constraints, user cuts, lazy constraints, indicators and
// piecewise-linear definitions).  file_name (or null) serves the messages;
// prompt (or null) receives the prompts of an interactive read.  0, a positive
// status for the caller to print (1001, 1012, 1213, 1431 .. 1433, 1436), or a
// negated status already printed with its line number; on failure every
// output is null or 0.
int lpf_read_file(Environment *env, vrnchannel *prompt, const char *file_name, IoStream *stream, int interactive,
                  ProblemImage *out);

// What lpf_read_additions returns: material for an existing problem, its
// columns referred to by their indices in the problem (new columns follow the
// existing ones).  Every array comes from the environment's allocator.
struct LpAdditions {
  int32_t nrows;                 // new rows
  int64_t nnz;                   // their entries
  double *rhs;                   // [nrows] right-hand sides
  char *sense;                   // [nrows] 'L', 'G', 'E'
  int64_t *rmatbeg;              // [nrows + 1] start of each row's entries
  int32_t *rmatind;              // [nnz] column of each entry
  double *rmatval;               // [nnz] value of each entry
  char **rowname;                // [nrows] row names into rowstore
  char *rowstore;                // the row names back to back
  int32_t ncols;                 // new columns
  char **colname;                // [ncols] their names into colstore
  char *colstore;                // the new column names back to back
  int64_t nbounds;               // bound statements in file order
  int32_t *bound_col;            // [nbounds] column
  char *bound_type;              // [nbounds] 'L', 'U' or 'B'
  double *bound_value;           // [nbounds] value
  int32_t ntypes;                // type declarations in file order, as read
  int32_t *type_col;             // [ntypes] column
  char *type_letter;             // [ntypes] 'I' (integer section), 'B', 'G', 'S'
  int32_t nsos;                  // special ordered sets
  int64_t nsosnz;                // their members
  char *sostype;                 // [nsos] '1' or '2'
  int64_t *sosbeg;               // [nsos + 1] start of each set's members
  int32_t *sosind;               // [nsosnz] member columns
  double *soswt;                 // [nsosnz] member weights
  NameSet *sosnames;             // set names
  RowAccumulator *usercuts;      // user cuts, or null
  RowAccumulator *lazycons;      // lazy constraints, or null
  RowAccumulator *indicators;    // indicator constraints, or null
  QconstrSet *qconstrs;          // quadratic constraints, or null
  int32_t npwl;                  // piecewise-linear definitions
  PwlDefinition *pwl;            // [npwl]
};

// Reads constraints, bounds, types, SOS and piecewise-linear definitions for
// the problem, in LP syntax without an objective: from the named file when
// stream is null, else interactively from the stream.  Names resolve against
// the problem's column names (1219 when it has none).  The problem is not
// changed.  0 or a status as lpf_read_file's (1002, 1009, 1012, 1209, 1219,
// 1001 and the file-opening statuses besides); on failure every output is null
// or 0.
int lpf_read_additions(Environment *env, vrnchannel *prompt, vrnlp *lp, const char *file_name, IoStream *stream,
                       LpAdditions *out);
// Frees every array of the additions and clears them.
void lpf_free_additions(Environment *env, LpAdditions *add);
