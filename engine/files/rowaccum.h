// rowaccum: the growable store in which the file readers collect rows (linear
// rows, user cuts, lazy constraints, indicator constraints, special ordered
// sets) before they reach the problem object.
//
// Rows are kept in compressed row form: row r holds the entries starts[r] to
// starts[r + 1] - 1 of indices and values.  Invariants: nrows <= rowcap,
// nnz < nzcap after every completed append (one entry slot stays free),
// starts[0] = 0 and starts[nrows] = nnz.  Arrays a kind does not use are null.
//
// Filling protocol (every reader follows it): add the row's name to names (a
// missing name gets the set's default name), grow the entries while
// nnz + n >= nzcap, copy the n entries, grow the rows when nrows = rowcap
// (kinds 0 and 2; kind 1 grows them when its indicator part is recorded), store
// sense and rhs (kinds 0 and 1), set starts[nrows + 1] = nnz and count the row.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;

// Kinds of accumulator.
enum : int32_t { ROWACC_ROWS = 0, ROWACC_INDICATORS = 1, ROWACC_SETS = 2 };

struct RowAccumulator {
  int32_t nrows;      // rows held
  int64_t nnz;        // entries held over all rows
  int64_t *starts;    // [rowcap + 1] position of each row's first entry
  int32_t *indices;   // [nzcap] column index of each entry
  double *values;     // [nzcap] coefficient of each entry (set members: the weight)
  char *sense;        // [rowcap] row sense 'L', 'G', 'E' (or 'R'); kinds 0 and 1
  double *rhs;        // [rowcap] right-hand side; kinds 0 and 1
  int32_t *indvar;    // [rowcap] indicator column of each row; kind 1
  int32_t *indtype;   // [rowcap] indicator type 1, 2, 3, negated when complemented; kind 1
  char *sostype;      // [rowcap] set type '1' or '2'; kind 2
  int32_t kind;       // ROWACC_*
  NameSet *names;     // one name per row
  int32_t rowcap;     // row capacity of the per-row arrays
  int64_t nzcap;      // entry capacity of indices and values
};

// A new accumulator (capacities below 1 taken as 1; names with the given
// default-name letter, no index, steps 30000 and 510000, proportional growth).
// Null with *status 1001 (or the name set's status); nothing is left allocated.
RowAccumulator *lpf_new_row_accumulator(Environment *env, int32_t rowcap, int64_t nzcap, char letter, int32_t kind,
                                        int *status);
// Empties the accumulator (capacities and arrays stay); null ignored.
void lpf_clear_row_accumulator(RowAccumulator *acc);
// Frees everything and nulls *acc_p; null ignored.
void lpf_free_row_accumulator(Environment *env, RowAccumulator **acc_p);
// Frees the arrays and the name set of the accumulator and nulls their
// slots; the accumulator itself stays (for a caller that installs its own).
void lpf_release_accumulator_arrays(Environment *env, RowAccumulator *acc);
// Row capacity to 1.2 c + 100 (2147483647 at the limit); 0, 1012, 1001.  On a
// failure the accumulator stays usable at its old capacity.
void lpf_grow_accumulator_rows(Environment *env, RowAccumulator *acc, int *status);
// Entry capacity to 1.2 c + 100 (2^63 - 1 at the limit); the addresses of
// indices[nnz] and values[nnz] come back through the slots.  0, 1012, 1001.
void lpf_grow_accumulator_nonzeros(Environment *env, RowAccumulator *acc, int32_t **index_slot,
                                   double **value_slot, int *status);
// Sums repeated columns within each row (the first occurrence keeps its place);
// every index must lie in 0 .. ncols.  0 or 1001.
int lpf_merge_accumulator_duplicates(Environment *env, RowAccumulator *acc, int ncols);
// Hands the arrays to the destinations given (each may be null), frees the rest
// and nulls *acc_p.
void lpf_release_row_accumulator(Environment *env, RowAccumulator **acc_p, int32_t *nrows, int64_t *nnz,
                                 int64_t **starts, int32_t **indices, double **values, char **sense, double **rhs,
                                 int32_t **indvar, int32_t **indtype, char **sostype, NameSet **names,
                                 int32_t *rowcap, int64_t *nzcap);
