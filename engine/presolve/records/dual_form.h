// dual_form: the rules of the dual that presolve hands to the optimizer in
// place of the working model, shared by its build (linear/dual_form.cpp) and
// the way back from its solution (dual_postsolve.cpp): which bound columns a
// reduced column with bounds [l, u] gets, and the sense of its dual row.
#pragma once

#include "presolve/records/record_int.h"

// Bound columns of a reduced column with bounds [l, u].
inline bool has_lower_column(double l) { return !pre_is_inf(l) && l != 0; }
inline bool has_upper_column(double l, double u) { return !pre_is_inf(u) && !(u == 0 && l != 0); }

// Sense of the dual row of a column with bounds [l, u].
inline char dual_row_sense(double l, double u) { return l == 0 ? 'L' : u == 0 ? 'G' : 'E'; }
