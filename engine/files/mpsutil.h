// mpsutil: field and line utilities of the file readers.
#pragma once

struct Environment;
struct WorkCounter;

// Index of the name equal to text (bisection over the names in the order of the
// sorted permutation), -1 when absent or for a null text; 2 units per step.
int mps_find_name(Environment *env, const char *const *names, const char *text, const int *permutation, int n);

// Shell sort of the permutation (filled by the caller) so that the names it
// points to ascend in byte order: gaps n/2, n/4, ..., 1, exchanging only strictly
// out-of-order pairs; 2 units per outer step and per exchange.
void mps_sort_names(int n, const char *const *names, int *permutation, WorkCounter *counter);
