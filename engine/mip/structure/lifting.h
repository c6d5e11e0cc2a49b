// lifting: exact lifting of one inequality over binaries against one knapsack
// row, by small sub-MIPs in a child environment.
//
// With the knapsack row as the only constraint, the largest value of the
// inequality's left-hand side gives a tighter right-hand side; then for every
// binary column the largest value with the column held at 1 lets its
// coefficient rise by the gap, and with it held at 0 lets coefficient and
// right-hand side fall together.  Each step keeps the inequality valid for
// every binary point of the knapsack row.
#pragma once

#include <cstdint>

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

struct vrnlp;
struct MipObject;

// What one run of the lifting from probing did.
struct ProbingLiftCounts {
  int64_t rows_lifted;      // inequality rows that received terms
  int64_t nonzeros_before;  // matrix entries of the problem before and after
  int64_t nonzeros_after;
};

// Lifting of the inequality rows of lp (a problem presolved from original)
// from what root probing learned, kept in the MIP object's implication store
// and clique table.  For a row read as sum a_j x_j <= b (a 'G' row negated)
// with maximum activity A > b over the object's bounds, a literal L of a
// binary column (x_k = 1 or x_k = 0) lowers the maximum by D_L when it holds:
// its own term, the binaries its cliques switch off and the bounds its
// implications give.  When w = D_L - (A - b) is positive the row holds with
// slack w whenever L does, so w L joins the row (L = x_k: coefficient +w;
// L = 1 - x_k: coefficient -w and right-hand side -w).  A slack that probing
// found for the row under L (an implication on the row's slack node) is such
// a w as well; the larger of the two counts.  One literal, or the
// literals of one clique (at most one of them holds) when their sum beats the
// best single one, is taken per row.  All changes go into lp's matrix in one
// batch; the row view is rebuilt, the slack types and bounds and the row
// classes follow, and the implications read from a lifted row are dropped.
// Runs only when original != lp holds a presolve record; "Probing added %lld
// nonzeros." (or "removed") under VRN_PARAM_MIPDISPLAY outside a restart.
// counts may be null.  0, 1001, or a status of the matrix change.
int mip_apply_probing_coefficients(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip,
                                   ProbingLiftCounts *counts);
