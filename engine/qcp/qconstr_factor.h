// qconstr_factor: the Cholesky factor of one quadratic constraint's form, as
// the cone analysis tests and classifies it (qcp-internal).
#pragma once

#include <cstdint>

struct Environment;
struct Qconstr;
struct FactorSource;
struct WorkCounter;

// Factors the quadratic form of qc (Σ q x_r x_c over its terms, which must be
// normalised) over its distinct columns.  colmap (ncols entries over the
// problem's columns) receives the local index of every column of the form;
// other entries are left alone.  With off-diagonal terms the form is first
// expanded symmetrically (an off-diagonal term split in halves), and a column
// whose only entry is a nonpositive square, or two columns whose only entries
// are one nonpositive product of the two, are turned into positive squares and
// marked in factor_pos (see qc_get_factor_column).  The factor is of scale ×
// the (turned) form; zero pivots of a singular form are dropped, and a zero
// pivot above a significant entry is raised so that the next pivot shows the
// form's negative curvature.  0 at once when qc has a factor; else 0, 1001 or
// a status of the factorization (the work data then stays with qc).
int qc_factor_qconstr(Environment *env, Qconstr *qc, int ncols, int *colmap, double scale);

// The column provider of such a factor: column j (a factor position) of the
// form at factor positions (the factorization's matrix source).
void qc_qconstr_column_values(const FactorSource *src, int32_t j, double *x, WorkCounter *counter);
