// api_check: the argument checkers of the API and of the bodies that load or
// change model data.
//
// Every caller runs them only while the data-check parameter (1056) is nonzero
// (api_data_check_on); the index-range checks of the API frame and the structure
// checks of the loaders (matrix shape, senses, bound letters) run always.  A
// checker changes no argument and keeps nothing after it returns.  Result:
//   0   accepted;
//   -c  status c found and its line already printed on the error channel (the
//       caller's err_report turns it into c without printing again);
//   c   (only 1200 and 1222) found and not printed; the caller's report prints it.
// A printed line is the error line of c (err_format_message) with the 0-based
// position of the offending entry in its placeholder.
//
// Index letters: 'c' columns (1201), 'r' rows (1203), 'n' network nodes (1230),
// 'a' network arcs (1231); any other letter gives 1200 without a line.
//
// Every checker accepts a null array and examines nothing for a count of 0 or
// less.  Counts are 64-bit; index arrays hold ints; begin arrays 64-bit positions.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// True while the data-check parameter of the environment is nonzero.
bool api_data_check_on(const Environment *env);

// Prints the error line of `code` on the error channel, `pos` filling its
// placeholder when it has one; returns -code (without an environment too).
int api_report_at(Environment *env, int code, long long pos);
// Each value from..to-1 is finite: NaN (-1225 with its position) first, then
// infinities (-1233), each fault printed.
int api_check_values(Environment *env, int64_t from, int64_t to, const double *values);

// Every entry given (-1224 with its position) and free of control characters
// (-1236): the one rule for names that every loader and name change applies,
// whatever the data-check parameter says.  A null array passes.
int api_check_name_array(Environment *env, int64_t count, const char *const *names);
// One name free of control characters (-1236); null passes.
int api_check_name(Environment *env, const char *name);
// No entry is NaN (-1225).
int api_check_no_nan(Environment *env, int64_t count, const double *values);
// No entry is NaN (-1225), then none is infinite (-1233 with "inf" or "-inf").
int api_check_finite(Environment *env, int64_t count, const double *values);
// Every entry in [0, n): the letter's status with the entry's position.
int api_check_index_range(Environment *env, char letter, int n, int64_t count, const int *indices);
// As api_check_index_range, then no value twice (1222, not printed).  The repeat
// test is skipped when its scratch copy cannot be had.
int api_check_index_array(Environment *env, char letter, int n, int64_t count, const int *indices);
// Every entry strictly between low and high (basis heads: low = -rows - 1,
// high = columns); with letter 'c' a negative entry is reported as a row (1203).
int api_check_index_interval(Environment *env, char letter, int low, int high, int64_t count,
                             const int *indices);
// Every sense 'L', 'G', 'E' or 'R' (-1215).
int api_check_senses(Environment *env, int64_t count, const char *senses);
// Every sense 'L', 'G' or 'E': rows that carry no range (-1215).
int api_check_unranged_senses(Environment *env, int64_t count, const char *senses);
// Without range values no sense is 'R' (-1003).
int api_check_range_array_given(Environment *env, int64_t count, const char *senses, const double *rngval);
// Every bound type 'L', 'U' or 'B' (-1229).
int api_check_bound_types(Environment *env, int64_t count, const char *lu);
// Every column type 'C', 'B', 'I', 'S' or 'N' (-3021).
int api_check_ctypes(Environment *env, int64_t count, const char *ctypes);
// Every SOS type '1' or '2' (-3009).
int api_check_sos_types(Environment *env, int64_t count, const char *types);
// Every priority 0 or more (-3006).
int api_check_priorities(Environment *env, int64_t count, const int *priorities);
// Every direction -1, 0 or 1 (-3007).
int api_check_directions(Environment *env, int64_t count, const int *directions);
// Every basis status 0..3 (-1253).
int api_check_basis_status(Environment *env, int64_t count, const int *statuses);
// A sparse matrix of m lists by begins (list i from begin[i] to begin[i+1], the
// last to nz): begins ascending (-1226), begin[0] >= 0 and begin[m-1] <= nz
// (1200), indices in [0, n) (letter's status), values finite, no index twice in a
// list (1222).  The second form skips the repeat test.
// The structure part of api_check_sparse_matrix (begins ascending, -1226; in
// range, 1200; every index in [0, n), the letter's code), without the value and
// repeat tests.  Additions and SOS sets run it whatever the data-check setting.
int api_check_block_structure(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                              const int *indices);
int api_check_sparse_matrix(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                            const int *indices, const double *values);
// 1 when one of the m lists of a sparse matrix by begins (list i from
// begin[i] to begin[i+1], the last to nz) holds an index twice, 0 when none
// does, -1 when the scratch copy cannot be allocated; prints nothing.  The
// structure must have passed api_check_block_structure.  Lists in increasing
// order are passed over without a sorted copy.
int api_lists_repeat_an_index(Environment *env, int m, int64_t nz, const int64_t *begin, const int *indices);
int api_check_sparse_matrix_repeats_ok(Environment *env, char letter, int n, int m, int64_t nz,
                                       const int64_t *begin, const int *indices, const double *values);
// A matrix of m lists by begins and counts (list j holds counts[j] entries from
// begin[j]): begins ascending (-1226), begins in range (1200), counts in [0, n]
// (-1227), lists not overlapping (-1228, every overlap printed), then per list
// indices in range, no repeat (1222), values finite.
int api_check_sparse_matrix_counted(Environment *env, char letter, int n, int m, const int64_t *begin,
                                    const int *counts, const int *indices, const double *values);
// The structure part of api_check_sparse_matrix_counted alone (begins, counts,
// overlaps, indices; no value or repeat test).  A problem's loaders run it
// whatever the data-check parameter says: what it refuses would be written
// outside the problem's own arrays or break every later reader.
int api_check_matrix_structure(Environment *env, char letter, int n, int m, const int64_t *begin,
                               const int *counts, const int *indices);
