// oddutil: the names a writer writes, room for additions, and the starts,
// bases and pricing norms a problem stores.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct ProblemData;
struct WorkCounter;

// The names a writer writes for count objects: the given names (the width
// widened to the longest), or, without names and count > 0, generated names
// letter + 1-based index in a new pointer array and block (both freed by the
// caller) after the warning "Default %-6s names %c1, %c2 ... being created.\n" (word, letter);
// *generated is then 1 and the width at least 1 + the digits of count.  0 or
// 1001.
int lp_prepare_write_names(Environment *env, const char *const *names, int count, char letter, const char *word,
                           const char *const **out_names, char **block, int *width, int *generated);

// Room for new columns, rows, range columns and nonzeros (and their names and
// types) in the model arrays; compacts the matrix when that suffices, names the
// existing items when the first names arrive.  0, 1810, 1209, 1001 or the
// status of the growth.
int lp_reserve_for_additions(Environment *env, vrnlp *lp, int ccnt, int rcnt, int nrange, int64_t nz,
                             const char *const *colnames, const char *const *rownames, const char *ctypes);
// Closes the gaps of the column-form storage over the ncols_ext columns.
void lp_compact_matrix(ProblemData *d, WorkCounter *counter);
// Sums the repeated indices of the entries from .. to - 1 into their first
// occurrence and moves the surviving entries, in order, to destination onward;
// returns their number.  map needs an entry for every index that occurs (its
// content on entry does not matter; it is left at -1 for those indices).
int64_t lp_merge_duplicate_entries(int32_t *indices, double *values, int64_t from, int64_t to, int64_t destination,
                                   int64_t *map, WorkCounter *counter);

// ---- Starts, bases and pricing norms
int lp_store_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                   const double *rprim, const double *cdual, const double *rdual, int mode);
int lp_copy_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                  const double *rprim, const double *cdual, const double *rdual);
int lp_copy_basis(Environment *env, vrnlp *lp, const int *cstat, const int *rstat);
int lp_copy_basis_dual_norms(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *norms);
int lp_copy_dual_norms(Environment *env, vrnlp *lp, const double *norms, const int *heads, int n);
int lp_copy_primal_norms(Environment *env, vrnlp *lp, const double *cnorm, const double *rnorm, int n);
int lp_transfer_basis(Environment *env, vrnlp *src, vrnlp *dst);
int lp_get_basis(Environment *env, vrnlp *lp, int *cstat, int *rstat);
int lp_get_basis_dual_norms(Environment *env, vrnlp *lp, int *cstat, int *rstat, double *norms);
int lp_get_dual_norms(Environment *env, vrnlp *lp, double *norms, int *heads, int *count);
int lp_get_primal_norms(Environment *env, vrnlp *lp, double *cnorm, double *rnorm, int *count);
int lp_can_get_basis(Environment *env, vrnlp *lp, int *status);
