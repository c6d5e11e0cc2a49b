// optimizer_data_check: the scan of the model data an optimizer is given, over
// every kind of data the problem holds (the linear data and the quadratic
// objective).
#pragma once

struct Environment;
struct vrnlp;

// The model data an optimizer is given, scanned once whatever the data-check
// parameter says: objective coefficients, right-hand sides, range values of
// range rows, matrix entries, the objective constant and the coefficients of
// the quadratic objective are finite, bounds are not NaN (infinite bounds are
// bounds).  The first fault found gives the
// status the data check gives that value, printed (-1225 NaN, -1233 with
// "inf" or "-inf"); 0 otherwise, and for a problem that is not valid or
// cannot be prepared for queries (the optimizer reports those).  Pending
// changes are applied first.  Nothing is charged: the scan never changes the
// deterministic time of a run.
int api_check_optimizer_data(Environment *env, vrnlp *lp);
