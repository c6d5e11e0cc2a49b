// setup: the presolve record's set-up from a problem and the presolved
// problem's build and finish, which both roads and presolve on request use.
#pragma once

#include "presolve/records/lifecycle.h"

struct Environment;
struct vrnlp;
struct PresolveRecord;

// Creates the record on lp and loads the problem; 0, 1001 or 1017/1018.
int pre_setup_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve);
// Builds the reduced problem, or leaves it null when everything was removed.
int pre_build_reduced_problem(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Prints the summary and builds the reduced problem; may discard the record.
int pre_finish_presolve(Environment *env, vrnlp *lp, PresolveRecord *rec);
