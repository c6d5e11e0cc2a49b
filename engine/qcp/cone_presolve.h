// cone_presolve: the cone analysis, the cone presolve and the postsolve of a
// cone solution, as the quadratic-constraint optimizer defines them; presolve
// reaches them through its services table (pre_qc_services).
#pragma once

#include <cstdint>

#include "presolve/presolve.h"

struct Environment;
struct vrnlp;
struct Qconstr;
struct QconstrSet;

int qc_build_cone_analysis(Environment *env, vrnlp *lp, int has_q, int nqc, int ncols, ConeAnalysis **out,
                           int substitute, const double *lb, const double *ub, PresolveRecord *rec);
int qc_classify_cone_entries(Environment *env, vrnlp *lp, const double *lb, const double *ub, int make_psd,
                             ConeAnalysis *an, PresolveRecord *rec, int *objective_cone);
int qc_convexify_binary_entry(Environment *env, vrnlp *lp, const double *lb, const double *ub, ConeAnalysis *an,
                              int entry, int is_objective, int only_squares, int *col_work, double *val_work,
                              int *changed);
int qc_test_cone_form(Environment *env, Qconstr *entry, int ncols, int *col_work, double *val_work, int homogeneous,
                      double scale, int *acceptable);
void qc_free_cone_analysis(Environment *env, ConeAnalysis **an);
int qc_load_cones_into_presolve(Environment *env, PresolveRecord *rec, ConeAnalysis *an);
// Rebuilds the working model's rows with count new rows from row m0 on (row k's
// entries beg[k] .. beg[k + 1] - 1 of col, val; the rows themselves added
// already).  0 or 1001.
int qc_install_new_rows(Environment *env, PresolveRecord *rec, int m0, int count, const int64_t *beg, const int *col,
                        const double *val, uint64_t *work);
int qc_presolve_cone_bounds(Environment *env, PresolveRecord *rec, double *lb, double *ub);
int qc_push_cone_bound_record(Environment *env, PresolveRecord *rec, int kind, int cone, int col_code, double v1,
                              double v2, double v3);
int qc_compact_cone_record(Environment *env, vrnlp *lp, int presolved_cols);
int qc_reformulate_cones(Environment *env, vrnlp *lp, int *cols, int *rows, QconstrSet **out);
int qc_invert_column_map(Environment *env, PresolveRecord *rec, int **map);
int qc_push_bound_row_record(Environment *env, PresolveRecord *rec, int col_code, int row_code, double bound);
int qc_push_column_shift_record(Environment *env, PresolveRecord *rec, int col_code, double bound);
int qc_uncrush_solution(Environment *env, vrnlp *lp);
