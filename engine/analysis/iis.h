// iis: the LP IIS search of the conflict refiner.
//
// An irreducible infeasible set of the linear part of a problem (rows, range
// values, column bounds) found from one auxiliary LP, "iislp", the homogenised
// model: every row side and every finite bound of a candidate becomes one
// `<=` row whose right-hand side is carried by a scale column t in [0, 1], and
// the objective maximises t.  x = 0, t = 0 is always feasible; t reaches 1 only
// when the candidates are feasible, and at an optimum with t = 0 the rows with
// nonzero duals name the set.  A single-row activity test and, after a dual
// simplex proof of infeasibility, the sensitivity filter (the rows and
// columns that carry weight in the proof) shrink the candidates first.
#pragma once

struct Environment;
struct vrnlp;
struct IisResult;

// Finds the set of the problem's linear part.  allow_filter: the sensitivity
// filter may run; warm_start: start the IIS LP from the problem's basis;
// activity_test: run the single-row test; row_priority: one int per row or
// null (larger: a smaller relaxation allowance, under hidden parameter 1018).
// On 0 the result (kind 1, or a reused kind-1 one) and its counts are out; the
// limit statuses 1710..1715 come with the kind-2 candidate set; 1703..1706
// report a model that is not searched.  The caller keeps the result in the
// problem's IIS slot.
int conf_find_iis(Environment *env, vrnlp *lp, int *iis_rows, int *iis_cols, int allow_filter, int warm_start,
                  int activity_test, const int *row_priority, IisResult **result);
// Frees a result made by conf_find_iis and nulls the pointer.
void conf_free_iis_result(Environment *env, IisResult **result);
