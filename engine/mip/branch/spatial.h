// spatial: spatial branching on the product columns of a quadratic problem.
//
// A product x*y (or x*x) of the model is a product column z of the linear
// relaxation; a column f whose terms are violated at the node (z differing from
// the product of its factors) is a candidate for a spatial branching at a
// point p inside its range.  brn_score_quadratic_candidate measures one
// candidate: its violations, its branching point, its down and up distances
// and its score by the score rule, and copies the record into the best one when
// it wins.
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;

// One candidate column with its terms (square-pair form: one term whose other
// factor is the column itself).  Values and bounds are the node LP's, divided
// by the scale factors when the LP is scaled.
struct QuadCandidate {
  int32_t column = -1;
  double value = 0;             // t, the column's value
  double lower = 0, upper = 0;  // its bounds
  double range = 0;             // upper - lower
  int32_t term_count = 0;
  const int32_t *factors = nullptr;     // [term_count] other factor y of each term
  const int32_t *products = nullptr;    // [term_count] product column z, -1 none
  const double *coefficients = nullptr; // [term_count] coefficient A
  const double *values = nullptr;       // values of all columns (scaled out)
  double sense = 1;                     // objective sense w
  // computed
  double point = 0;             // branching point
  double largest = 0, sum = 0, smallest = 0;
  double down_distance = 0, up_distance = 0;
  double lo = 0, hi = 0;        // lowest and highest implied value of the column
  double score = -1;
};

// Scores the candidate (rules: score 0 pseudocost product, 1 and 5 violation
// sum, 2 range times sum, 3 hi - lo, 4 range; distance 1 range times sum, 2 the
// point's distances times sum, 3 to lo and hi, 4 to the bounds); *best takes a
// copy when the violation sum exceeds min_range and the score beats it.
void brn_score_quadratic_candidate(Environment *env, MipObject *mip, QuadCandidate *candidate, int score_rule,
                                   int distance_rule, double inner, double min_range, double weight,
                                   QuadCandidate *best);

struct vrnlp;
struct MipQuadData;
struct MipSearchRecord;
struct ChildBranch;
struct CutSet;
struct MipObject;

// The spatial branching of a node whose LP point breaks product relations of
// the MIP object's linearised objective (its quad_problem's record): scores
// every column with product terms at the search record's point (lp_x) and
// splits the best one at its branching point into two children, 'U' (lower
// bound raised to the point) and 'D' (upper bound lowered), each carrying
// the McCormick inequalities its new bound tightens as local constraints.
// A column branching already chosen stays unless it is on a column of range
// at least 3.  Crossing bounds make *state 1 (infeasible) without children.
// No candidate: 0 with the children unchanged.  0 or a callee's status.
int brn_branch_quadratic(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search, int *state,
                         ChildBranch **branches, int *capacity, int *nchildren);
// The McCormick inequalities of column's terms in the record (data_position:
// its pair in square form, its first entry in product form) that the new
// bound (kind 'U' a lower bound, 'D' an upper bound, unscaled) makes, into
// set as local cuts; the node LP's bounds are as they were afterwards.
int brn_quadratic_child_cuts(Environment *env, vrnlp *node_lp, const MipQuadData *quad, int column,
                             int64_t data_position, char kind, CutSet *set, double new_bound);
// The McCormick inequalities of every product at the node LP's bounds (the
// root's), and the secant of every square pair with finite bounds, as cuts of
// type 29 through slot thread of the MIP object's cut pool: merged into the
// shared pool (search's active position) and installed as rows of node_lp;
// the slot is left empty.  Product form takes each unordered pair once and
// the secant of each square entry.
// Nothing without a record or a pool.  0 or a callee's status.
int brn_quadratic_root_cuts(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search, int thread);
