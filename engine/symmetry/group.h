// group: the symmetry group record of a problem and the orbit services the
// search reads from it, and the orbit partition that collects vertex orbits
// (the automorphism search joins orbits into it; the LP symmetry aggregation
// above this area reads its classes).
//
// Symmetry is held as symmetric patterns: a pattern is a table of column
// indices with R rows of equal length L, and exchanging any two rows position by
// position (the k-th column of one row with the k-th column of the other) maps
// the problem onto itself.  The group record keeps the patterns ordered by row
// length ascending, then rows descending, with an index from every column to
// its occurrences (pattern, row, position), so that the images of a column under
// the row exchanges still valid at a value vector x (rows whose x agree
// position by position within 1e-10) cost one pass over its occurrences.
//
// The record is immutable once installed in the problem's MIP holder; search
// threads read it without locks.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipHolder;
struct WorkCounter;

// A pattern handed to sym_create_group (the caller's).
struct SymmetricPattern {
  int32_t excluded;     // nonzero: the pattern is ignored
  int32_t rows;         // rows of the table (2 or more to be useful)
  int32_t row_length;   // columns per row
  int32_t *entries;     // [rows * row_length] column indices, row after row
};

// One node of the caller's singly linked pattern list.
struct SymmetricPatternNode {
  SymmetricPatternNode *next;   // next node or null
  SymmetricPattern *pattern;    // the pattern of this node
};

// The symmetry of a problem as stored patterns.
struct SymmetryGroup {
  int32_t overlapping;            // 1 when a column occurs in two or more entries
  int64_t entry_count;            // entries over all stored patterns
  int32_t largest_rows;           // largest row count of a stored pattern (at least 1)
  int64_t total_rows;             // sum of the row counts
  int32_t column_count;           // the problem's columns (with range columns) at construction
  int32_t pattern_count;          // stored patterns; above 0 means the problem has symmetry
  int64_t *pattern_start;         // [pattern_count + 1] first entry of each pattern
  int32_t *pattern_rows;          // [pattern_count] rows of each pattern
  int32_t *pattern_row_length;    // [pattern_count] row length of each pattern
  int64_t *pattern_first_row;     // [pattern_count] global number of each pattern's row 0
  int32_t *entries;               // [entry_count] column indices, pattern after pattern, row-major
  int64_t *column_start;          // [column_count + 1] first occurrence of each column
  int32_t *occurrence_pattern;    // [entry_count] pattern of each occurrence
  int32_t *occurrence_row;        // [entry_count] row within that pattern
  int32_t *occurrence_position;   // [entry_count] position within that row
  int32_t all_binary;             // 1 when every entry is a binary column (orbital branching on binaries applies)
};

// A union structure over n elements whose classes are circular successor
// lists; one block: header, n representative flags, then (16-byte aligned) the
// n successors.
struct OrbitPartition {
  int32_t size;              // elements n
  int32_t joins;             // joins that changed the partition (classified elements minus classes)
  uint8_t *representative;   // [n] 1 for exactly one element of each class
  int32_t *successor;        // [n] next element of the class, -1 for an element in no class
};

// ---- the group record --------------------------------------------------------
// Builds the record from the non-excluded patterns of the list (count and
// entries: their number and total entries) and installs it in the problem's
// MIP holder (created when missing), after emptying the holder's slot.  A
// count of 0 leaves the slot empty.  0, 1001 (slot left empty), or the
// holder's creation status.
int sym_create_group(Environment *env, vrnlp *lp, const SymmetricPatternNode *list, int32_t count, int64_t entries);
// The same record over ncols columns (types may be null: all_binary 0),
// handed to the caller in *group_p (null for a count of 0) instead of being
// installed.  0, 1001 or 1003 (an entry outside the columns).
int sym_build_group(Environment *env, int32_t ncols, const char *types, const SymmetricPatternNode *list,
                    int32_t count, int64_t entries, SymmetryGroup **group_p);
// Frees the record and its arrays and nulls *group_p; null ignored.
void sym_free_group(Environment *env, SymmetryGroup **group_p);
// Deep copy; a null group gives a null copy and 0; 1001 (null copy).
int sym_copy_group(Environment *env, const SymmetryGroup *group, SymmetryGroup **copy_p);
// 1 when the record exists and holds a pattern.
int sym_has_group(const SymmetryGroup *group);
// The same test on the record of a holder's symmetry slot (0 for null).
int sym_holder_has_group(const MipHolder *holder);
// Installs group in the holder's slot (null empties it): a borrowed link is
// dropped, an owned record freed once no borrower is left.
void mip_set_symmetry_group(Environment *env, MipHolder *holder, SymmetryGroup *group);

// ---- orbit services ----------------------------------------------------------
// Appends to out[*count..] the images of column under the row exchanges whose
// two rows agree on x (x/divisor when divisor is given) within 1e-10 at every
// position; images flagged in seen are skipped, new ones flagged.  *minimum
// (1e75 to start) falls to the smallest values[image] (values/divisor).
// values, divisor and seen may be null.
void sym_row_images(const SymmetryGroup *group, const double *x, const double *values, const double *divisor,
                    uint8_t *seen, int32_t column, int32_t *out, int64_t *count, double *minimum,
                    WorkCounter *counter);
// The closure of each of the n input columns under the valid row exchanges
// (rows agreeing on x, and on second too when it is given: with the lower and
// upper bounds of a node, the exchanges that keep those bounds):
// images of input i are out[ends[i-1] .. ends[i]) (ends[-1] read as 0); an input
// already reached adds nothing.  minima[i] (when given) is lowered to the
// smallest value over the images of input i.  out holds the column count.
// 0, or the scratch stack's status.
int sym_orbit_images(Environment *env, const SymmetryGroup *group, const double *x, const double *second,
                     const double *values, const double *divisor, int32_t n, const int32_t *columns, int32_t *out,
                     int64_t *ends, double *minima);
// orbit[0] = column, orbit[1..] its images; *size the orbit's size with the
// column itself.  0 or the scratch stack's status.
int sym_column_orbit(Environment *env, const SymmetryGroup *group, const double *x, int32_t column, int32_t *size,
                     int32_t *orbit);

// ---- orbit partition -----------------------------------------------------------
// A partition of n unclassified elements, or null with *status 1001.
OrbitPartition *sym_create_orbit_partition(Environment *env, int32_t n, int *status);
void sym_free_orbit_partition(Environment *env, OrbitPartition **partition_p);
// Puts u and v into one class.
void sym_orbit_join(OrbitPartition *p, int32_t u, int32_t v);
// Merges the classes of two classified elements (u's representative stays).
void sym_orbit_merge(OrbitPartition *p, int32_t u, int32_t v, WorkCounter *counter);
// Walks a partition's classes: the heads from the highest element down, then
// the members of a head's class.  -1 when done.
int32_t sym_orbit_next_cell(const OrbitPartition *p, int32_t after);
int32_t sym_orbit_next_member(const OrbitPartition *p, int32_t head, int32_t current);

// ---- patterns from generators -------------------------------------------------------
struct GeneratorList;
struct AutomorphismSearch;
// Turns the involutions among the column generators (and, with hidden
// parameter 2175, involutions derived from products and conjugates of them)
// into symmetric patterns, chaining involutions that share a row, and installs
// the patterns that pass the filters as the problem's group.  The generator
// arrays are rewritten in place.  0 or 1001.
int sym_group_from_generators(Environment *env, GeneratorList *list, vrnlp *lp, AutomorphismSearch *search);

// ---- symmetric pattern finder ------------------------------------------------------
// Finds symmetric patterns by colour refinement of columns and rows (no group
// search), then, class by class, splits a class of look-alike columns into
// equal groups exchangeable as rows of a pattern.  With a null result flag the
// patterns become the problem's group (an empty one when none was found, the
// refinement having got that far).  Problems with quadratic parts, indicator
// constraints or SOS sets, fewer than 12 columns or 6 rows are left alone.
// With a result flag nothing is installed and 0 is written there.  0 or 1001.
int sym_find_symmetric_patterns(Environment *env, vrnlp *lp, int *result);
// -1, 0, 1: type ascending, count descending, lower then upper bound ascending
// (equal within 2e-10).
int sym_compare_column_keys(char type1, int32_t count1, char type2, int32_t count2, double lb1, double ub1,
                            double lb2, double ub2);
// -1, 0, 1: sense ascending, count ascending, right-hand side ascending (1e-10).
int sym_compare_row_keys(char sense1, int32_t count1, char sense2, int32_t count2, double rhs1, double rhs2);
// Sorts a sparse vector's n entries by int key ascending, then double key
// ascending where they differ by more than 1e-10 (halving-gap shell sort),
// payload (may be null) moving along; returns the work (three units per
// comparison) for the caller to charge.
uint64_t sym_sort_entries(int64_t n, int32_t *payload, int32_t *ikeys, double *dkeys);
// -1, 0, 1: lexicographic by int key, then double key within 1e-10.
int sym_compare_vectors(int64_t length, const int32_t *ikeys1, const double *dkeys1, const int32_t *ikeys2,
                        const double *dkeys2);

// The orbit images of the fixings that lower an upper bound by reduced
// costs (the binary and general integer columns j < n with threshold[j] >=
// cutoff, an open range in lower, upper and value[j] below the upper bound),
// under the exchanges valid at those bounds: *images and *bounds (the caller
// frees both) list the images whose upper bound is above the value of the
// column they are an image of, and that value; returns their count (0 when
// none or after an allocation failure, spreading then being skipped).
int64_t sym_spread_fixings(Environment *env, const SymmetryGroup *group, const double *threshold,
                           const int32_t *value, int32_t n, double cutoff, const double *lower, const double *upper,
                           const char *ctype, int32_t **images, double **bounds);
