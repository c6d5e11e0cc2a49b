// qprw: the reader of the quadratic sections of MPS files (QUADOBJ, QMATRIX,
// QCMATRIX), which the MPS reader calls; the QP optimizer's area defines it
// (neutral answer in qp/qp_neutral.cpp: the sections are counted and refused).
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct NameSet;
struct QconstrSet;

// Reads one QUADOBJ, QMATRIX or QCMATRIX section of an MPS file from the
// current line (line, MPS_LINE_BUFFER bytes) on: the objective's Q into the
// column-form outputs (*qnz in: the entries so far, out: after the section), or
// one quadratic constraint appended to *qconstrs.  The section ends at the first
// line that is not a data line, which stays the current line.  0 or a status
// (negated when printed); *empty_field is set when a value field was empty.
int qp_read_mps_section(Environment *env, IoStream *stream, int ncols, const NameSet *colnames,
                        const NameSet *rownames, int nrows_rows, int64_t *qnz, int64_t **qbeg, int32_t **qcnt,
                        int32_t **qind, double **qval, QconstrSet **qconstrs, const unsigned char *classes,
                        char *line, int64_t *line_number, bool *empty_field);
