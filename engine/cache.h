// cache: the change cache of a problem and the preparation before queries.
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
