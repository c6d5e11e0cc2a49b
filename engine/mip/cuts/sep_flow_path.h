// sep_flow_path: flow path cuts of fixed-charge networks.
//
// A flow-conservation row is an 'L' or 'E' row whose non-fixed entries are
// +-1 on nonnegative, non-binary columns (arcs): +1 an arc entering the row's
// node, -1 one leaving it.  An arc may have a partner binary y that switches
// it off (y = 0 forces the arc to 0).  From a start row a path of such rows
// is grown, each next row entered by an arc leaving the last one, while the
// violation of the path inequality grows; for the path's inflow arcs S, its
// removed outflow arcs R and D_p the demand from path position p to the end
// (bounded outflows at their upper bound counted in),
//     sum_{e in S} (x_e - D_{p(e)} y_e) - sum_{o in R} x_o <= sum_{e in S, no y} D_{p(e)}
// holds at every feasible point: with p* the first position of an open arc of
// S, the rows from p* to the end sum to at most D_{p*} plus the outflows.
// An 'E' row holds in both directions: one whose right-hand side (less its
// fixed columns) is negative, a node that supplies flow or one written with
// its demand negated (inventory balances of lot-sizing models often are), is
// read negated, so that its demand is positive and the arcs that feed it are
// its inflows.
#pragma once

#include <cstdint>

struct Environment;
struct SeparationContext;
struct WorkCounter;

constexpr int FLOWPATH_MAX_ROWS = 10;

// Column classes of the search (one per structural column).
enum : int32_t {
  FP_COL_FREE = 0,
  FP_COL_INFLOW = 1,            // an inflow arc on the front list
  FP_COL_OUTFLOW = -1,          // an outflow arc on the back list
  FP_COL_THROUGH = 2,           // an outflow arc that enters a later path row
  FP_COL_INFLOW_AGAIN = -3,     // an inflow arc that leaves a later path row
  FP_COL_INFLOW_LEFT = -2,      // the same, moved to the back list
  FP_COL_BOUNDED = 3,           // a bounded outflow arc
  FP_COL_REMOVED = 4,           // an outflow arc kept in the cut
  FP_COL_FIXED = 5,
  FP_COL_EXCLUDED = 10,
};
// Row classes.
enum : int32_t { FP_ROW_FREE = 0, FP_ROW_IN_PATH = 9, FP_ROW_EXCLUDED = 10, FP_ROW_LISTED = 11 };

// The front list of a path: inflow arcs with the path position of the row
// they entered and the LP value X of their partner (1 without one).
struct FlowPathFront {
  int32_t *col;
  int32_t *pos;
  double *X;
};

// The model a path search reads (all arrays borrowed).
struct FlowPathModel {
  int32_t n, m;                 // structural columns, rows
  const char *ctype;            // [n] 'B' binary, or null
  const double *lb, *ub;        // [n] global bounds
  const int64_t *cbeg, *cend;   // column-wise matrix
  const int32_t *cind;
  const double *cval;
  const int64_t *rbeg, *rend;   // row-wise matrix
  const int32_t *rind;
  const double *rval;
  const double *rhs;            // [m]
  const char *sense;            // [m]
  const double *x;              // [n] the LP point
  const int32_t *partner;       // [n] binary switching the column off, or -1
  const int8_t *row_sign;       // [m] +1, or -1 for a row read negated; null: every row +1
};

// The direction each row is read in: -1 for an 'E' row whose right-hand side
// less its fixed columns (at their lower bounds) is below -1e-10, +1 for every
// other row.  row_sign holds m entries.
void cut_flow_path_row_signs(const FlowPathModel *md, int8_t *row_sign, WorkCounter *counter);

// Evaluates row i as the path node at position k: 1 refused, 0 accepted with
// the gain of adding it in *gain.  colmark[j] is the front position of a
// column on the front list, -1 otherwise (left as found).  Charges 3 units per
// entry scanned (up to and including the one that refuses the row) and 7 per
// front entry.
int cut_flow_path_row_gain(int row, const FlowPathModel *md, const int32_t *colclass, const int32_t *rowclass,
                           int32_t *colmark, const FlowPathFront *front, const double *Z, int k, int nfront,
                           double *gain, WorkCounter *counter);

// Grows one path from row start and writes its cut (ind, val, *rhs; *nnz 0
// for none; the arrays hold n entries).  The column and row classes live in
// the context's flow-path work arrays, computed on its first search and
// restored by every search.  Each path row charges 4 units per entry and 3
// per entry again for its rescan (and the demand pass 3 per entry once more),
// 3 per front entry filtered and 4 per one kept; each extension the column
// entries it scans; the cut 5 per inflow arc kept and 5 per entry (mark reset
// and writing).  0, 1004 without a context, 1001.
int cut_flow_path_search(Environment *env, SeparationContext *ctx, int start, const FlowPathModel *md,
                         double threshold, int max_rows, int min_rows, int *nnz, double *rhs, int32_t *ind,
                         double *val);
