// crush: primal and dual vectors and linear forms between a problem and its
// presolved problem, and the index maps between the two spaces.
#pragma once

struct Environment;
struct vrnlp;
struct PresolveRecord;
struct CrushDerived;

// The derived maps of the record (crush map, inverse column map and the
// record lists the crush operations walk), built on first use under a lock so
// that several threads may ask at once; null when memory runs out (a later
// call tries again).
CrushDerived *post_get_crush_maps(Environment *env, PresolveRecord *rec);
// Frees the derived maps (with the record).
void post_free_crush_maps(Environment *env, PresolveRecord *rec);
// The crush map (one code per original column: presolved index, -1/-2/-3
// and -6/-7 fixed, -4 substituted out, -5 not carried over linearly, -8
// substituted through an inequality) and the inverse
// column map (original column of each presolved column, -1 none); each
// output may be null.  1103 without presolve data, 1001.
int post_get_index_maps(Environment *env, vrnlp *lp, const int **crush, const int **inverse);

// The columns of lp that stand for themselves in its presolved problem:
// carried[j] is the presolved index of working column j when the presolved
// column's value is column j's value (the crush map keeps the column and no
// reduction made it stand for another expression there); -1 when presolve
// fixed the column, at fixed[j]; -2 when it was removed or rewritten
// otherwise.  Both arrays need a slot per working column.  1103, 1001.
int post_carried_column_map(Environment *env, vrnlp *lp, int *carried, double *fixed);
// VRNcrushx: an original x into the presolved space.  A quadratically
// constrained problem only from the mixed-integer presolve, whose cone form
// and cone disaggregation add columns of known values (1031 otherwise;
// ISTAT_CRUSH_NOT_POSSIBLE when those values cannot be had).  1103, 1018,
// 1031, 1119, 1001.
int post_crush_x(Environment *env, vrnlp *lp, const double *x, double *prex);
// VRNuncrushx: a presolved x back to the first `length` original columns,
// every removed column recomputed.  prex may be null when presolve left no
// presolved problem.  1103, 1004, 1018, 1119, 1001.
int post_uncrush_x(Environment *env, vrnlp *lp, double *x, const double *prex, int length);
// VRNcrushpi: original duals (in the problem's sense) into the presolved
// problem (a minimisation).  1103, 1017, 1018, 1031, 1119, 1001.
int post_crush_pi(Environment *env, vrnlp *lp, const double *pi, double *prepi);
// VRNuncrushpi / VRNqpuncrushpi: presolved duals back to every original row,
// in the problem's sense.  x (the original primal point) is needed for a
// quadratic objective only.  1103, 1004, 1017, 1018, 1031, 1119, 1001.
int post_uncrush_pi(Environment *env, vrnlp *lp, double *pi, const double *prepi, const double *x);
// VRNcrushform: a linear form over original columns as a form over presolved
// columns (map_indices 1) or over the original indices of the columns that
// survive (map_indices 0), plus a constant.  A composed record (repeated
// presolve) maps the form through each of its levels to the newest presolved
// problem; with map_indices 0 each of its columns then names the original
// column the composed maps send to it (1121 when there is none).  1103, 1018,
// 1119, 1003, -1201 (printed), 1121, 1001.
int post_crush_form(Environment *env, vrnlp *lp, int len, const int *ind, const double *val, int *plen,
                    double *poffset, int *pind, double *pval, int map_indices);
int post_crush_form_keep_indices(Environment *env, vrnlp *lp, int len, const int *ind, const double *val, int *plen,
                                 double *poffset, int *pind, double *pval);
// VRNuncrushform: a form over presolved columns as a form over original
// columns plus a constant; a composed record (repeated presolve) maps it back
// level by level, newest first.  1103, 1018, 1119, 1003, -1201 (printed),
// 1120, 1001.
int post_uncrush_form(Environment *env, vrnlp *lp, int plen, const int *pind, const double *pval, int *len,
                      double *offset, int *ind, double *val);
// VRNEgetorigcolind / VRNEgetorigrowind: the original column (row) of a
// presolved one, -1 when it has none; the index unchanged without presolve data.
int post_get_orig_col_index(Environment *env, vrnlp *lp, int j, int *status);
int post_get_orig_row_index(Environment *env, vrnlp *lp, int i, int *status);
