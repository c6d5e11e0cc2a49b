// sep_disjunctive: the disjunctive cut separator (cut type 7, "Disjcuts").
//
// For a fractional basic integer column x_j (value v, f = floor v, c = ceil v)
// the node LP is copied once per call into an auxiliary problem "disjd" whose
// inequality rows carry explicit slack columns (an 'L' row +1, any other -1,
// on [0, 1e20]).  The down branch (x_j in [f - 1, f]) and the up branch (x_j in
// [c, c + 1]) are solved from the node basis with a common objective; a branch
// found infeasible moves the column's bound.  When both end optimal with x_j
// at the branching bound, each branch's reduced costs d (cleaned to the signs
// its basis asks for) give an inequality  d.x >= sum of d times the active
// bounds  valid on that branch; expressed over the node basis' nonbasic
// variables (d - A'y, y from the node basis) each reads  sum a_k t_k >= h
// with t_k >= 0 the distances of those variables from their bounds, and the
// disjunction gives  sum max(a1_k / h1, a2_k / h2) t_k >= 1.  Its right-hand
// side is then recomputed from both branches' inequalities and bounds, so the
// cut holds on each branch whatever the accuracy of the two solves.  The entry
// cut_separate_disjunctive is declared with the other separator entries
// (cuts.h).
#pragma once
