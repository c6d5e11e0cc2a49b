// mipivar: the compact indicator set of presolved problems (IndicatorSet) and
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
void mip_free_indicator_set(Environment *env, IndicatorSet **set_p);
int mip_add_indicator_to_set(Environment *env, IndicatorSet *set, int indicator_column, int constrained_column,
                             int complemented, char sense, double rhs, int linked_row, const char *name);
void mip_renumber_indicator_rows(IndicatorSet *set, int first, int last);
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
