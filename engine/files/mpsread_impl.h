// mpsread_impl: the state of the MPS reader, shared by the sections from NAME
// to BOUNDS (mpsread) and the extension sections with the assembly (mpsext).
//
// The reader reads the file once, front to back: every section reader starts
// on the section line the previous one stopped at (the current line).  Rows
// are kept in file order (ROWS, then USERCUTS, then LAZYCONS); after the
// objective row is chosen it leaves the row arrays, and rowmap gives every row
// its index among the rows that stay linear (-1 for a row that leaves them).
// Columns are kept with their entries column by column.
#pragma once

#include <cstdint>

struct Allocator;
struct Environment;
struct IoStream;
struct NameSet;
struct PwlDefinition;
struct ProblemImage;
struct RowAccumulator;
struct WorkCounter;

// The line state.
struct MpsLineReader {
  Environment *env;         // environment of the read
  IoStream *stream;         // the stream read
  char *line;               // the current line (MPS_LINE_BUFFER bytes; empty at the end of the data)
  unsigned char *classes;   // the 256-entry class table
  int64_t line_number;      // lines read, comment and blank lines included
  int64_t truncations;      // truncation warnings of the fields outside SOS and the quadratic sections
  int status;               // status of the last stream read
  char *field[5];           // name fields of a data line (256 bytes each)
  char *number[2];          // numeric fields of a data line (MPS_LINE_BUFFER bytes each: never cut)
};

// The whole reader.
struct QconstrSet;

struct MpsReader {
  MpsLineReader lr;             // lines and fields
  Allocator *a;                 // the environment's allocator
  WorkCounter *counter;         // the environment's work counter
  int32_t report;               // hidden parameter 1117: report the choices on the results channel
  int want_q;                   // the caller asked for the quadratic objective
  int status;                   // first failure, 0 while reading goes on
  // Name buffers (256 bytes each).
  char *probname, *objname, *rhsname, *rngname, *bndname, *refrow;
  int32_t objsen;               // 1 minimise, -1 maximise
  double objconst;              // objective constant
  bool empty_field;             // an empty numeric field was read as 0
  // Rows.
  int32_t nrows, rowcap;        // rows held and capacity of rtype
  char *rtype;                  // [rowcap] 'N', 'E', 'L', 'G', 'R'
  double *rhs, *rng;            // [nrows] right-hand sides and range values (after the objective choice)
  int32_t *rowmap;              // [nrows] index among the linear rows, -1 when the row leaves them
  NameSet *rownames;            // row names (hash index from COLUMNS on)
  int32_t nrows_rows;           // rows of ROWS (the objective excluded once chosen)
  int32_t cut_begin, cut_end;   // USERCUTS rows [begin, end)
  int32_t lazy_begin, lazy_end; // LAZYCONS rows [begin, end)
  int32_t nranged;              // rows made ranged by RANGES
  // Columns.
  int32_t ncols, colcap;        // columns held and capacity
  double *obj, *lb, *ub;        // [colcap]
  char *ctype;                  // [colcap] 'C', 'B', 'I', 'S', 'N'
  int64_t *colbeg;              // [colcap + 1] start of each column's entries
  NameSet *colnames;            // column names (hash index from BOUNDS on)
  char *colrun;                 // [MPS_LINE_BUFFER] the whole column field of the last column's first line
  int64_t colrun_len;           // its length (a name keeps at most 255 of these bytes)
  int64_t nnz, nzcap;           // matrix entries held and capacity
  int32_t *matind;              // [nzcap] row index of each entry
  double *matval;               // [nzcap] value of each entry
  // Special ordered sets.
  int32_t nsos, soscap;         // sets held and capacity
  char *sostype;                // [soscap] '1' or '2'
  int64_t *sosbeg;              // [soscap + 1] start of each set's members
  NameSet *sosnames;            // set names
  int64_t nmem, memcap;         // members held and capacity
  int32_t *memcol;              // [memcap] member columns
  double *memwt;                // [memcap] member weights
  // Quadratic objective (filled by the quadratic-section reader).
  int64_t qnz;
  int64_t *qbeg;
  int32_t *qcnt, *qind;
  double *qval;
  // Quadratic constraints, one per QCMATRIX section (completed from their rows
  // by the assembly), or null.
  QconstrSet *qconstrs;
  int32_t *qc_of_row;           // [nrows] the constraint of each row's QCMATRIX section, -1 none (from the first)
  // Indicator constraints, one entry per row once INDICATORS is read.
  int32_t *indvar;              // [nrows] -2100000000 none, -1 no variable, else the column
  int32_t *indkind;             // [nrows] 0, or the kind 1..3, negated for the value 0
  int32_t nind;                 // indicator constraints
  // Piecewise-linear definitions.
  PwlDefinition *pwl;
  int32_t npwl;
  // Row families taken out of the linear rows by the assembly.
  RowAccumulator *usercuts, *lazycons, *indicators;
};

constexpr int32_t MPS_NO_INDICATOR = -2100000000;

// --- shared by the sections -------------------------------------------------
// Reads the next data or section line; 1 when it is a data line.
int mps_next_data_line(MpsLineReader *lr);
// True when the current line begins with the keyword (letters in either case).
bool mps_line_begins(const MpsLineReader *lr, const char *keyword);
// Grows a count capacity: 2c + 1 below step, then c + step, capped at limit;
// false when it cannot grow.
bool mps_grow_capacity(int64_t *cap, int64_t step, int64_t limit);
// Resizes a block to n elements of size bytes (at least one); false on failure.
bool mps_resize(Allocator *a, void **block, int64_t n, size_t size);

// The data lines of ROWS, USERCUTS or LAZYCONS (cuts: an N row is an error).
int mps_read_row_lines(MpsReader *r, bool cuts);

// --- extension sections and assembly (mpsext) -------------------------------
int mps_read_cut_rows(MpsReader *r, const char *keyword, int32_t *begin, int32_t *end);
int mps_read_sos(MpsReader *r);
int mps_read_quadratic_sections(MpsReader *r);
int mps_read_indicators(MpsReader *r);
int mps_read_pwl(MpsReader *r);
int mps_assemble(MpsReader *r, ProblemImage *out);
