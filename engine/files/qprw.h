// qprw: the quadratic objective in MPS and LP files: the column assembly of
// loose (row, column, value) entries, the reader of the quadratic sections of
// MPS files (QUADOBJ, QMATRIX, QCMATRIX) and the writer of the QMATRIX
// section.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct MpsWriter;
struct NameSet;
struct QconstrSet;
struct vrnlp;

// Sorts count triplets (rows[k], cols[k], vals[k]) into the column form of a
// symmetric matrix over ncols columns: begins (ncols + 1 entries), counts, row
// indices and values (one entry per distinct position, rows ascending within a
// column).  Entries at one position are summed in input order, or, with
// refuse_repeats set, refused with 5011 "Duplicate entry for pair '%s' and
// '%s'" naming the two columns (printed; the label names the matrix in the
// message's first words).  0, -5011 or 1001; *nnz gets the entry count.
int qp_assemble_columns(Environment *env, int64_t count, int32_t ncols, int64_t **colbeg, int32_t **colcnt,
                        int32_t **rowind, double **colval, int64_t *nnz, const int32_t *rows,
                        const int32_t *cols, const double *vals, const char *const *colnames, const char *label,
                        int refuse_repeats);

// Reads one QUADOBJ, QMATRIX or QCMATRIX section of an MPS file from the
// current line (line, MPS_LINE_BUFFER bytes) on.  An objective section adds
// its entries to the objective's Q in column form over the ncols columns: *qnz
// in the entries read so far (held in *qbeg .. *qval, which are merged with the
// new ones), out the total; a pair given twice, within one section or across
// two, is refused with -5011.  QUADOBJ lists one triangle (each pair of two
// variables is mirrored), QMATRIX every entry.  The section ends at the first
// line that is not a data line, which stays the current line.  0 or a status
// (negated when printed); *empty_field is set when a value field was empty.
// A QCMATRIX section appends one quadratic constraint to *qconstrs (created
// when null): the named row's whole symmetric quadratic part (-5012 when it is
// not symmetric), sense '?' and no linear part until the MPS reader completes
// it from the row; -1486 without a row name, -1448 for an unknown row, -1605
// for a row after ROWS.
int qp_read_mps_q_section(Environment *env, IoStream *stream, int ncols, const NameSet *colnames,
                          const NameSet *rownames, int nrows_rows, int64_t *qnz, int64_t **qbeg, int32_t **qcnt,
                          int32_t **qind, double **qval, QconstrSet **qconstrs, const unsigned char *classes,
                          char *line, int64_t *line_number, bool *empty_field);

// Writes the QMATRIX section of the problem lp (nothing without a quadratic
// objective; the header alone for an empty one, which reads back as an empty
// Q): every stored entry of Q in user units times sigma (the writer's
// objective sign), one line per entry "    col  row  value", column names from
// cols.  0 or a status.
int mps_write_qmatrix_section(MpsWriter *w, vrnlp *lp, const char *const *cols, double sigma);
