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
