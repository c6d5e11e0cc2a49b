// qcreform: the reformulation of quadratic constraints that presolve set-up
// plans and sizes before it allocates the presolve record's working copy.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct PresolveRecord;

// What the reformulation adds to the working copy, and the three counts that
// seed the presolve record's quadratic-constraint part.
struct QcReformulation {
  int64_t rows_added;   // rows the reformulation adds
  int64_t cols_added;   // columns it adds
  int64_t nz_added;     // nonzeros it adds
  int handled;          // quadratic constraints handled
  int second;           // the second count
  int third;            // the third value (-1 when absent)
};

// Plans the reformulation of lp's count quadratic constraints (has_q: the
// objective has Q too; primal: primal reductions allowed; lb, ub tightened
// column bounds or null); *out receives a new record.  0 or a status.
int qc_plan_reformulation(Environment *env, vrnlp *lp, int has_q, int count, int ncols, QcReformulation **out,
                          int primal, const double *lb, const double *ub, PresolveRecord *rec);
// Completes the plan (psd: make the quadratic parts positive semi-definite);
// may update *has_q.  0 or a status.
int qc_size_reformulation(Environment *env, vrnlp *lp, const double *lb, const double *ub, int psd,
                          QcReformulation *plan, PresolveRecord *rec, int *has_q);
// Frees a reformulation record and nulls the pointer.
void qc_free_reformulation(Environment *env, QcReformulation **plan);
