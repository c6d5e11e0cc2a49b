// queries: queries of the MIP side of a problem: column types and their
// counts, the priority order, the SOS sets, and the names of MIP objects.
#pragma once

#include <cstdint>

struct Environment;
struct SosSetStore;
struct vrnlp;

// --- column types -----------------------------------------------------------
// Body of VRNgetctype: the letters of columns begin .. end (no terminator);
// 1200 for a range outside the columns (messages 1205/1206 printed).
int mip_get_ctypes(Environment *env, vrnlp *lp, char *ctypes, int begin, int end);
// Number of 'I', 'B', 'S', 'N' columns, columns in the change cache included;
// 0 for a continuous problem.
int mip_count_integer_columns(Environment *env, vrnlp *lp);
int mip_count_binary_columns(Environment *env, vrnlp *lp);
int mip_count_semicont_columns(Environment *env, vrnlp *lp);
int mip_count_semiint_columns(Environment *env, vrnlp *lp);

// --- priority order ---------------------------------------------------------
// Body of VRNgetorder: the user's order (or, with VRN_PARAM_MIPORDTYPE
// positive, a generated one); 3016 without an order, 1207 when space is short.
int mip_get_order(Environment *env, vrnlp *lp, int *count, int *indices, int *priorities, int *directions,
                  int space, int *surplus);

// --- SOS sets ---------------------------------------------------------------
int mip_num_sos(Environment *env, vrnlp *lp);   // 0 without sets
// The number of sets and the store (0 and null without one).
int mip_get_sos_store(Environment *env, vrnlp *lp, SosSetStore **store);
bool mip_has_sos_names(const vrnlp *lp);
// Body of VRNgetsos: types, begins, members and weights of sets begin .. end;
// 1207 with the negative surplus when space is short.
int mip_get_sos(Environment *env, vrnlp *lp, int64_t *total, char *types, int64_t *begins, int *members,
                double *weights, int64_t space, int64_t *surplus, int begin, int end);
// Body of VRNgetsosinfeas: per set begin .. end the infeasibility of x (null:
// the current solution's values).
int mip_get_sos_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end);
// Body of VRNgetsosname (the surplus protocol of util_get_names).
int mip_get_sos_name(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                     int begin, int end);
// Body of VRNgetsosindex: 1219 without names, 1210 for an unknown name.
int mip_get_sos_index(Environment *env, vrnlp *lp, const char *name, int *index);

// --- names of MIP objects ---------------------------------------------------
// Name of the i-th indicator constraint or SOS of the problem: the stored
// name, or the default written into buffer (at least 24 bytes) and returned.
// The names of pool filters are mip_pool_filter_name_or_default's
// (problem/mip_data/pool_filters.h).
const char *mip_indicator_name(vrnlp *lp, int i, char *buffer);
const char *mip_sos_name_or_default(vrnlp *lp, int i, char *buffer);
// --- row slacks --------------------------------------------------------------
// A new array (freed by the caller) of one slack per row at x: rhs - activity
// for 'E', 'L', 'G' rows, activity - rhs for 'R' rows; 1001.
int mip_row_slacks_from_x(Environment *env, vrnlp *lp, const double *x, double **slack);

// --- indicator constraints --------------------------------------------------
// Number of indicator constraints of the problem.
int mip_num_indicators(Environment *env, vrnlp *lp);
// Smallest and largest nonzero magnitude of the indicator constraints' linear
// coefficients and right-hand sides, with the constraint where each was found
// (-1 and the values untouched when there is none).
int mip_indicator_extremes(Environment *env, vrnlp *lp, double *coef_min, int *coef_min_at, double *coef_max,
                           int *coef_max_at, double *rhs_min, int *rhs_min_at, double *rhs_max, int *rhs_max_at);
