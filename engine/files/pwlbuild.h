// pwlbuild: the store in which the LP readers collect piecewise-linear
// definitions y = f(x) while reading (before the problem exists), and the
// record in which every file reader hands a definition to the dispatch.
//
// The builder keeps parallel arrays: per definition the two columns (indices
// in the reader's column name set), the slopes before the first and after the
// last breakpoint and the first breakpoint; the breakpoints of all
// definitions one after another.  Invariants: count <= defcap; starts[0] = 0,
// starts[k + 1] = starts[k] + (breakpoints of definition k); total =
// starts[count] < bpcap after every addition; name k belongs to definition k.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;

// One piecewise-linear definition as a reader hands it over.  The point arrays
// belong to the receiver (freed through the environment's allocator).
struct PwlDefinition {
  char name[256];        // definition name, at most 255 bytes
  char x_name[256];      // name of the argument column x (looked up first)
  char y_name[256];      // name of the defined column y
  int32_t ordinal;       // position of the definition in the file, from 0
  double pre_slope;      // slope before the first breakpoint
  double post_slope;     // slope after the last breakpoint
  double *x_points;      // [point_count] breakpoint abscissas (owned)
  double *y_points;      // [point_count] breakpoint ordinates (owned)
  int32_t point_count;   // breakpoints
};

struct PwlBuilder {
  int32_t count;         // definitions stored
  int64_t total;         // breakpoints stored over all definitions
  int32_t *x_column;     // [defcap] argument column of each definition
  int32_t *y_column;     // [defcap] defined column of each definition
  double *pre_slope;     // [defcap] slope before the first breakpoint
  double *post_slope;    // [defcap] slope after the last breakpoint
  int64_t *starts;       // [defcap + 1] first breakpoint of each definition
  double *x_values;      // [bpcap] breakpoint abscissas, definition after definition
  double *y_values;      // [bpcap] breakpoint ordinates
  NameSet *names;        // one name per definition (default letter 'p')
  int32_t defcap;        // entries of the per-definition arrays
  int64_t bpcap;         // entries of the two breakpoint arrays
};

// A new builder (capacities below 1 taken as 1; names without index, steps
// 30000 and 510000, proportional growth), or null with *status 1001.
PwlBuilder *lpf_new_pwl_builder(Environment *env, int32_t defcap, int64_t bpcap, int *status);
// Empties the builder, keeping its capacities (null ignored).
void lpf_clear_pwl_builder(PwlBuilder *b);
// Frees the builder and nulls *b_p (null ignored).
void lpf_free_pwl_builder(Environment *env, PwlBuilder **b_p);
// Definition capacity c to 1.2 c + 100 (2147483647 at the limit); 0, 1012
// (no growth possible, nothing changed) or 1001 (the capacity unchanged).
void lpf_grow_pwl_definitions(Environment *env, PwlBuilder *b, int *status);
// Breakpoint capacity by the same rule on 64 bits.
void lpf_grow_pwl_breakpoints(Environment *env, PwlBuilder *b, int *status);
// Copies every definition into a new array of records (names of the builder
// and of the columns from colnames, each at most 255 bytes: a longer one gives
// 1213); the outputs are cleared first, and nothing is handed over without
// definitions or on failure.  0, 1001, 1213.
void lpf_export_pwl_definitions(Environment *env, const PwlBuilder *b, const NameSet *colnames, int *count,
                                PwlDefinition **records, int *status);
