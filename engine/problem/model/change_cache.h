// change_cache: the change cache of a problem and the preparation before queries.
//
// Rows and columns are often added a few at a time; laying the column-form
// matrix out again for each would cost its size every time, so additions that
// do not fit in place wait in a ChangeCache hung on the ProblemData and are
// applied in one pass.  A pending item already has its final index (pending
// columns follow the model's columns, pending rows its rows) and the counts of
// the queries include it.  Pending are: new columns (objective, bounds, type,
// name), new rows (right-hand side, sense, range value, name), the entries of
// those rows or columns (as a row block, a column block or (row, column,
// value) triplets) and quadratic-objective coefficients.  Every query and
// every optimizer first calls lp_prepare_query, which applies the cache and
// builds the pending range columns and the slack index.
#pragma once

struct Environment;
struct vrnlp;

// Makes the problem consistent before a query or an optimizer reads it (pending
// changes applied, range columns and slack index rebuilt); a status.
int lp_prepare_query(Environment *env, vrnlp *lp);

#include <cstdint>

struct NameSet;

// Pending additions of a problem, applied in one pass by lp_flush_change_cache.
// Pending column i is column base_ncols + i; pending row i is row base_nrows + i.
struct ChangeCache {
  int32_t base_ncols;      // column count when the cache last became non-empty
  int32_t base_nrows;      // row count at that moment
  int64_t base_nzspace;    // nonzero capacity at that moment
  int32_t clean;           // 1 while nothing is pending
  int32_t ncols;           // pending columns
  int32_t colspace;        // capacity of the pending-column arrays
  double *obj;
  double *lb;
  double *ub;
  char *ctype;             // absent until a type is given
  NameSet *colnames;
  int32_t nrows;           // pending rows
  int32_t rowspace;
  double *rhs;
  char *sense;
  double *rngval;
  NameSet *rownames;
  int32_t nz_mode;         // 0 none, 1 row blocks, 2 column blocks, 3 triplets
  int32_t block_first;     // first row or column of the block, -1 none
  int32_t block_count;
  int64_t nnz;             // pending matrix entries
  int64_t nzspace;
  int32_t *trip_row;
  int32_t *trip_col;
  int32_t nbeg;
  int32_t begspace;
  int64_t *beg;
  int32_t *ind;
  double *val;
  int64_t nq;              // pending quadratic-objective entries
  int64_t qspace;
  int32_t *q_row, *q_col;
  double *q_val;
};

// Frees an existing cache, then makes an empty one for the given counts; 0 or
// 1001 (the pointer is then null).
int lp_create_change_cache(Environment *env, ChangeCache **cache_p, int ncols, int nrows);
// Frees every array, both name sets and the record; nulls the pointer.
void lp_free_change_cache(Environment *env, ChangeCache **cache_p);
// Empties the cache; the base fields stay.
void lp_cache_reset(Environment *env, ChangeCache *cache);
// The problem's cache (body of VRNEgetCache): null unless the environment and
// the problem pass the checks and the problem is single.
ChangeCache *lp_get_change_cache(Environment *env, vrnlp *lp);
// 1 when the pending part has outgrown the model it is added to.
int lp_cache_needs_flush(const ChangeCache *cache);
// Applies everything pending and empties the cache; report nonzero reports the
// change kinds.  Status 0 or the first failing step's.
int lp_flush_change_cache(Environment *env, vrnlp *lp, int report);

// ---- Caching (pending items keep their final indices)
int lp_cache_add_cols(Environment *env, vrnlp *lp, int count, const double *obj, const double *lb,
                      const double *ub, const char *ctype, const char *const *names);
int lp_cache_add_rows(Environment *env, vrnlp *lp, int count, const double *rhs, const char *sense,
                      const double *rngval, const char *const *names);
int lp_cache_add_col_entries(Environment *env, vrnlp *lp, int first, int count, int64_t nnz, const int64_t *beg,
                             const int *ind, const double *val);
int lp_cache_add_row_entries(Environment *env, vrnlp *lp, int first, int count, int64_t nnz, const int64_t *beg,
                             const int *ind, const double *val);
int lp_cache_add_coefs(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                       const double *vals);
int lp_cache_add_qcoefs(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                        const double *vals);
void lp_cache_set_col_obj(ChangeCache *cache, int col, double value);
void lp_cache_set_col_bound(ChangeCache *cache, int col, char which, double value);
void lp_cache_set_row_rhs(ChangeCache *cache, int row, double value);
void lp_cache_set_row_sense(ChangeCache *cache, int row, char sense);
void lp_cache_set_row_rngval(ChangeCache *cache, int row, double value);
int lp_cache_set_col_type(Environment *env, ChangeCache *cache, int col, char type);
int lp_cache_chg_col_names(Environment *env, vrnlp *lp, ChangeCache *cache, int nexisting,
                           const char *const *existing, int count, const int *indices, const char *const *names);
int lp_cache_chg_row_names(Environment *env, vrnlp *lp, ChangeCache *cache, int nexisting,
                           const char *const *existing, int count, const int *indices, const char *const *names);
int lp_cache_count_int(Environment *env, const ChangeCache *cache);
int lp_cache_count_bin(Environment *env, const ChangeCache *cache);
int lp_cache_count_semicont(Environment *env, const ChangeCache *cache);
int lp_cache_count_semiint(Environment *env, const ChangeCache *cache);
