// indicators: the compact indicator set of presolved problems (IndicatorSet) and
// the bodies of the indicator API, which read the general-constraint store
// first and the problem's IndicatorSet when there is no store.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;
struct vrnlp;

// One indicator per entry: the indicator column at its active value implies
// that the constrained column (coefficient 1) lies at most ('L'), at least
// ('G') or exactly ('E') at the right-hand side.
struct IndicatorSet {
  int32_t count;
  int32_t capacity;
  char *sense;
  double *rhs;
  int32_t *indicator_column;
  int32_t *constrained_column;
  int32_t *linked_row;          // row carrying a big-M form of the entry, -1 none
  int32_t *state;               // 1 active at 1, -1 active at 0, 4 always active, 5 dropped
  NameSet *names;
  int32_t origin_flag;
  int32_t *skip;
  uint32_t *by_indicator_start;
  int32_t *by_indicator_entries;
  uint32_t *by_constrained_start;
  int32_t *by_constrained_entries;
  double *big_m;
};

int mip_create_indicator_set(Environment *env, int capacity, IndicatorSet **out);
// The compact indicator set of lp's problem data; null when it has none.
const IndicatorSet *mip_indicator_set_of(const vrnlp *lp);
void mip_free_indicator_set(Environment *env, IndicatorSet **set_p);
int mip_add_indicator_to_set(Environment *env, IndicatorSet *set, int indicator_column, int constrained_column,
                             int complemented, char sense, double rhs, int linked_row, const char *name);
// A copy with capacity max(source count, capacity); with ncols nonzero the
// skip and big-M arrays and the column indexes present are copied too.  A
// null source gives a null copy; on failure the partial copy is handed back.
int mip_copy_indicator_set(Environment *env, IndicatorSet **out, const IndicatorSet *source, int capacity,
                           int ncols);
// The indexes by indicator column (leaving out states 4 and 5) and by
// constrained column (leaving out state 5): ncols + 2 start words and the
// indicator numbers grouped by column in ascending order.  With allocate the
// arrays are made first, else those present are reused (1001 when missing).
int mip_index_indicators_by_indicator_column(Environment *env, IndicatorSet *set, int ncols, int allocate);
int mip_index_indicators_by_constrained_column(Environment *env, IndicatorSet *set, int ncols, int allocate);
// The column-major form of the linear parts (one entry 1.0 on the
// constrained column per indicator): begin and count per column, the
// indicator numbers and the values; the caller frees the four arrays.
int mip_indicator_column_form(Environment *env, const IndicatorSet *set, int ncols, int64_t **begin, int32_t **count,
                              int32_t **rows, double **values);
// Sets the presolve bits 0x1000 (in an indicator), 0x2000 (raising can break
// one) and 0x4000 (lowering can) on the columns of every live entry.
void mip_set_indicator_column_bits(const IndicatorSet *set, uint32_t *flags);
// After columns old_ncols..new_ncols - 1 were appended: the column indexes
// present grow to the new count, the new columns holding no entries.
int mip_extend_indicator_indexes(Environment *env, IndicatorSet *set, int old_ncols, int new_ncols);
// After a column deletion (map: new index of each of the old_ncols columns, -1
// for a deleted one): the entries name the new columns, an entry naming a
// deleted column is removed with its name, and the indexes present are rebuilt.
void mip_map_indicator_columns(Environment *env, IndicatorSet *set, const int *map, int old_ncols, int new_ncols);
void mip_renumber_indicator_rows(IndicatorSet *set, int first, int last);
void mip_renumber_indicator_rows_by_map(IndicatorSet *set, const int *map);
// Violated live entries of a set at a candidate solution (0 without a set).
int mip_count_violated_indicators(Environment *env, vrnlp *lp, const IndicatorSet *set, const double *x, int *count);

// API bodies.
int mip_get_indicator(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                      char *sense, int *linind, double *linval, int space, int *surplus, int which);
int mip_get_indicator_index(Environment *env, vrnlp *lp, const char *name, int *index);
int mip_get_indicator_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, int which);
int mip_indicator_slacks_from_x(Environment *env, vrnlp *lp, const double *x, double *slack);
int mip_get_indicator_slacks(Environment *env, vrnlp *lp, double *slack, int begin, int end);
int mip_get_indicator_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end);
int mip_delete_indicators(Environment *env, vrnlp *lp, int begin, int end);
int mip_has_indicator_names(const vrnlp *lp);
