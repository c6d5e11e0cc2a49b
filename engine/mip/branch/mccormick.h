// mccormick: the McCormick and secant inequalities of product columns.
//
// For a product column z = x*y with bounds on x and y, the four McCormick
// inequalities bound z from below (for a term whose coefficient times the
// objective sense is positive) or from above; for a square z = x*x the secant
// z - (l + u) x <= -l u bounds it from above.  Under kind 'U' (a raised lower
// bound of x) or 'D' (a lowered upper bound) only the inequalities that use the
// changed bound are made; 'B' makes all of them.
#pragma once

#include <cstdint>

struct Environment;
struct CutSet;

// Adds the inequalities of column x's terms to set (cut type as given, tag 29,
// coefficient-ratio limit 1e75).  lower, upper and scale (null: unscaled) are
// per column; index_buffer and value_buffer hold three entries.  only_ordered
// skips the terms whose other factor is not after x.  0 or the first failure.
int brn_mccormick_cuts(Environment *env, int column, char kind, int only_ordered, int term_count,
                       const int32_t *factors, double sense, const int32_t *products, const double *coefficients,
                       const double *lower, const double *upper, const double *scale, int32_t *index_buffer,
                       double *value_buffer, int cut_type, CutSet *cut_set);
