// work_arrays: the work arrays of a search record, grown to the largest size
// asked for and kept between nodes.
#pragma once
// Work arrays of a search record that grow to the largest size asked for and
// stay between nodes, so that the branching choices of a node allocate nothing
// once the first node has sized them.  Each array has one purpose, so two
// choices that run one inside the other never share an array.

#include <cstdint>

struct Environment;
struct MipSearchRecord;

enum SearchWorkDoubles : int {
  MIP_WORK_ESTIMATES = 0,   // one-step estimates: a row of B^-1 A, reduced costs, a row of B^-1, row prices
  MIP_WORK_ROW_SLACK = 1,   // row slacks of the row-violation scores
  MIP_WORK_ROW_COST = 2,    // row costs of the reduced-cost fixing
  MIP_WORK_STRONG = 3,      // per column: the reliability trials' flags, down gains and up gains
  MIP_WORK_NODE_X = 4,      // the node LP's column values for the set and indicator checks of a classification
  MIP_WORK_ORBIT_BOUNDS = 5,  // node propagation: the lowered bounds that spread over their orbits
  MIP_WORK_START_LOWER = 6,   // node propagation: the node's starting lower bounds (orbit spreading)
  MIP_WORK_START_UPPER = 7,   // node propagation: the node's starting upper bounds (orbit spreading)
  MIP_WORK_MODEL_RHS = 8,     // node propagation: a scaled problem's right-hand sides in the model's units
  MIP_WORK_TRIAL_VALUES = 9,  // reliability trials: values, trial bounds, order scores and one-step estimates
  MIP_WORK_ONE_STEP_FRACTIONS = 10,  // one-step trials: the fractional parts of the candidates
  MIP_WORK_SOS_VALUES = 11,   // SOS branching: the node solution, trial bounds and row work of the choice
  MIP_WORK_BRANCH_X = 12,     // special branchings: the node LP's column values (first violated set, indicators)
  MIP_WORK_DOUBLE_KINDS = 13
};

enum SearchWorkInts : int {
  MIP_WORK_ORBIT_INPUTS = 0,    // orbit spreading: the columns whose bounds spread
  MIP_WORK_ORBIT_IMAGES = 1,    // orbit spreading: their images
  MIP_WORK_ORBIT_LABELS = 2,    // orbital tightening: the label of each pattern row
  MIP_WORK_ORBIT_ORDER = 3,     // orbital tightening: the rows of a pattern in label order
  MIP_WORK_ORBIT_RELABEL = 4,   // orbital tightening: the new labels of a pattern's rows
  MIP_WORK_ORBIT_ALIVE = 5,     // orbital tightening: 1 for a pattern whose rows are not all apart
  MIP_WORK_TRIAL_LISTS = 6,     // reliability trials: entries, columns, statuses, order, positions, sides
  MIP_WORK_SOS_LISTS = 7,       // SOS branching: candidate sets, their splits and the branched columns
  MIP_WORK_INT_KINDS = 8
};

enum SearchWorkWords : int {
  MIP_WORK_ORBIT_ENDS = 0,      // orbit spreading: the end of each input's images
  MIP_WORK_SOS_SPLITS = 1,      // SOS branching: the splits of the candidate sets
  MIP_WORK_WORD_KINDS = 2
};

// Long rows ordered before (mip_order_sparse_row_kept), one slot per row:
// the row as it came (columns, values, the columns' types) and as it was
// ordered, with the work the ordering charged.
struct RowOrderEntry {
  int32_t count;       // entries of the row kept, 0 for none
  int32_t capacity;    // entries the block holds
  uint64_t charge;     // work units the ordering charged
  char *block;         // one allocation holding the arrays below
  int32_t *in_columns, *out_columns;
  double *in_values, *out_values;
  char *in_types;
};
struct RowOrderMemo {
  int32_t slots;
  RowOrderEntry *entry;  // [slots]
};

struct SearchWorkArrays {
  double *doubles[MIP_WORK_DOUBLE_KINDS];
  int64_t double_capacity[MIP_WORK_DOUBLE_KINDS];
  int32_t *statuses;          // basis statuses of the one-step estimates
  int64_t status_capacity;
  int32_t *ints[MIP_WORK_INT_KINDS];
  int64_t int_capacity[MIP_WORK_INT_KINDS];
  int64_t *words[MIP_WORK_WORD_KINDS];
  int64_t word_capacity[MIP_WORK_WORD_KINDS];
  RowOrderMemo row_order;     // the long rows of the node rows, ordered once
};

// An array of at least count elements of the given kind, made or grown on
// demand (the contents are not kept when it grows); null when memory fails.
// A null search record gives null.
double *mip_work_doubles(Environment *env, MipSearchRecord *search, SearchWorkDoubles kind, int64_t count);
int32_t *mip_work_statuses(Environment *env, MipSearchRecord *search, int64_t count);
int32_t *mip_work_ints(Environment *env, MipSearchRecord *search, SearchWorkInts kind, int64_t count);
int64_t *mip_work_words(Environment *env, MipSearchRecord *search, SearchWorkWords kind, int64_t count);
// The kept order of row slot `slot` (the slot table grown to hold it, new
// slots empty); null for a null search record or when memory fails.
RowOrderEntry *mip_work_row_order(Environment *env, MipSearchRecord *search, int slot);
// Frees the arrays and the record; nulls *work_p.
void mip_work_free(Environment *env, SearchWorkArrays **work_p);
