// miplift: exact lifting of one inequality over binaries against one knapsack
// row, by small sub-MIPs in a child environment.
//
// With the knapsack row as the only constraint, the largest value of the
// inequality's left-hand side gives a tighter right-hand side; then for every
// binary column the largest value with the column held at 1 lets its
// coefficient rise by the gap, and with it held at 0 lets coefficient and
// right-hand side fall together.  Each step keeps the inequality valid for
// every binary point of the knapsack row.
#pragma once

struct Environment;

// The inequality sum val[k] x_ind[k] <= *rhs (count *count; ind and val need
// room for *count plus the knapsack's count entries) and the knapsack
// sum kval[k] x_kind[k] <= krhs, over columns with the given types and bounds.
// Nothing happens (status 0, *changed 0) unless the knapsack has 1 to 100
// binary columns whose coefficients are not all of one magnitude.  On changes
// the inequality is rewritten in place (coefficients of magnitude 1e-10 or
// less dropped) and *changed is its new count; else *changed is 0.  0, 1001,
// or the status of a failing sub-problem step.
int mip_lift_inequality_exact(Environment *env, const char *ctype, const double *lb, const double *ub, int *count,
                              double *rhs, int *ind, double *val, double krhs, int kcount, const int *kind,
                              const double *kval, int *changed);
