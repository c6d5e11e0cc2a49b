// robust: robust optimization of a problem whose data move within intervals.
//
// Two deviation problems of one shape (columns, rows, row senses) give at every
// position how far the nominal number may move down (the first, after
// normalization every value <= 0) and up (the second, every value >= 0).  An
// objective budget and one budget per row bound how many numbers may move at
// once.  The nominal problem is replaced in place by its robust counterpart
// (budgeted uncertainty), solved by the optimizer of its type, restored, and
// given the robust solution.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Status of deviation problems that do not match, or that deviate in the same
// direction at one position.
constexpr int ROB_MISMATCH = 9017;

// The API body of VRNrobustopt: the advanced-start setting, then rob_robustopt
// as a job of the thread team on the outermost call, directly otherwise.
// row_budgets may be null (defaults); a negative objective budget asks for the
// default.
int opt_robustopt_body(Environment *env, vrnlp *lp, vrnlp *first, vrnlp *second, double *row_budgets,
                       double objective_budget);
// The worker: checks and normalizes the deviation problems (9017 leaves both
// unchanged), then solves the counterpart.
int rob_robustopt(Environment *env, vrnlp *lp, vrnlp *first, vrnlp *second, const double *row_budgets,
                  double objective_budget);
// Makes every value of A have sign s (+1: >= 0, -1: <= 0) by swapping it with B's
// value at the same position; 9017, with nothing changed, when some position
// holds strictly same-signed values in A and B.
int rob_normalize_deviations(Environment *env, vrnlp *A, vrnlp *B, int sign);

// A growable list of (column, row, value) triplets.
struct RobTripletList {
  int *cols;        // [capacity] columns
  int *rows;        // [capacity] rows
  double *values;   // [capacity] values
  int64_t count;    // triplets held
  int64_t capacity; // room of the arrays
};
// Appends one triplet (growing to twice the capacity plus 128); 0 or 1001.
int rob_triplet_append(Environment *env, RobTripletList *list, int column, int row, double value);
void rob_triplet_free(Environment *env, RobTripletList *list);

// The counterpart's construction, solve and restoration.
int rob_solve_counterpart(Environment *env, vrnlp *lp, vrnlp *first, vrnlp *second, const double *row_budgets,
                          double objective_budget);
