// query: model queries, name getters and status texts.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

int lp_get_numcols(Environment *env, const vrnlp *lp);
int lp_get_numrows(Environment *env, const vrnlp *lp);
int64_t lp_get_numnz(Environment *env, vrnlp *lp, int *status);
// Matrix entries whose row has a nonzero flag (body of VRNEgetnumrownz); -1 when
// the problem cannot be made consistent.
int64_t lp_get_numrownz(Environment *env, vrnlp *lp, const int *rowflags);
int lp_get_objsen(const vrnlp *lp);
int lp_get_probtype(const vrnlp *lp);
int lp_get_stat(const vrnlp *lp);
int lp_get_obj(Environment *env, vrnlp *lp, double *obj, int begin, int end);
int lp_get_rhs(Environment *env, vrnlp *lp, double *rhs, int begin, int end);
int lp_get_sense(Environment *env, vrnlp *lp, char *sense, int begin, int end);
int lp_get_lb(Environment *env, vrnlp *lp, double *lb, int begin, int end);
int lp_get_ub(Environment *env, vrnlp *lp, double *ub, int begin, int end);
int lp_get_rngval(Environment *env, vrnlp *lp, double *rngval, int begin, int end);
int lp_get_cols(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int64_t space,
                int64_t *surplus, int begin, int end);
int lp_get_rows(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val, int64_t space,
                int64_t *surplus, int begin, int end);
int lp_get_coef(Environment *env, vrnlp *lp, int i, int j, double *value);
int lp_get_colname(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                   int begin, int end);
int lp_get_rowname(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                   int begin, int end);
int lp_get_objname(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus);
int lp_get_probname(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus);
// Bytes that the name getters can write at most, NULs included (no work charged):
// which 'c' or 'r': the names of columns (rows) begin .. end as stored, 0 without
// names or for an empty or invalid range; 'p' the problem name; 'o' the objective
// name (0 without one).
int64_t lp_name_bytes(const vrnlp *lp, char which, int begin, int end);
int lp_get_colindex(Environment *env, vrnlp *lp, const char *name, int *index);
int lp_get_rowindex(Environment *env, vrnlp *lp, const char *name, int *index);
// Status text of a code copied into buf (at least 55 bytes); null and "Unknown
// status value" for an unknown code.
char *lp_get_stat_string(Environment *env, int code, char *buf);
char *lp_get_stat_string_short(int code, char *buf);
// Entry of row i in column j: *found 1 and its position, or 0 and the column end.
struct ProblemData;
struct WorkCounter;
void lp_find_coef(const ProblemData *d, int i, int j, int *found, int64_t *pos, WorkCounter *counter);
// Bookkeeping of the last optimization: iteration counts (0 with *status 1217
// without a solution), superbasic counts (0 with 1255 without superbasics) and
// the variable at which the simplex proved unboundedness or infeasibility.
int64_t lp_get_itcnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_phase1cnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_baritcnt(Environment *env, vrnlp *lp, int *status);
// Crossover pushes and exchanges of the solution (1217 without an LP simplex or
// barrier solution) and sifting iterations (1217 without solution information).
int64_t lp_get_crossppushcnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_crosspexchcnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_crossdpushcnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_crossdexchcnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_siftitcnt(Environment *env, vrnlp *lp, int *status);
int64_t lp_get_siftphase1cnt(Environment *env, vrnlp *lp, int *status);
int lp_get_psbcnt(Environment *env, vrnlp *lp, int *status);
int lp_get_dsbcnt(Environment *env, vrnlp *lp, int *status);
int lp_get_ijdiv(Environment *env, vrnlp *lp, int *row, int *column);
