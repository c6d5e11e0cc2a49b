// The optimality check of an LP solution, computed by the test itself from the
// model in the user's form (min or max c'x + offset, lb <= x <= ub, each row
// a'x in its sides).  With d = c - A'pi and s the objective sense (+1 minimize,
// -1 maximize), a solution is optimal when
//   primal feasibility:  lb - t <= x <= ub + t, and every row activity lies in
//                        its sides within t;
//   dual feasibility and complementary slackness:  s*d_j <= t wherever x_j is
//                        above its lower bound, s*d_j >= -t wherever it is below
//                        its upper bound, and likewise s*pi_i against the sides
//                        of row i at its activity;
//   a basis (when statuses are given):  m basic variables, every nonbasic
//                        column at the bound its status names and every
//                        nonbasic row at its side, a zero reduced cost on every
//                        basic or free nonbasic column and a zero dual on every
//                        basic row;
// and the values the solver reports beside x and pi (reduced costs, slacks,
// objective value) equal the ones recomputed here.  Slacks follow the API:
// rhs - a'x, and a'x - rhs on a ranged row.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace vtest {

// An LP in the user's form, the matrix stored by columns.
struct LpModel {
  int n = 0, m = 0;                  // columns, rows
  int objsen = 1;                    // 1 minimize, -1 maximize
  double objoffset = 0;              // objective constant
  std::vector<double> obj, lb, ub;   // per column; |bound| >= 1e20 is infinite
  std::vector<double> rhs, rng;      // per row; rng the range value of an 'R' row
  std::string sense;                 // per row: 'L', 'G', 'E' or 'R'
  std::vector<int> beg;              // column j's entries are beg[j] .. beg[j+1]-1
  std::vector<int> ind;              // row index of each entry
  std::vector<double> val;           // coefficient of each entry
};

// The model lp holds now, read through the query functions (the offset from
// the problem record); false when a query fails.
bool read_lp_model(VRNENVptr env, VRNLPptr lp, LpModel *model);
// The model of a DenseLp, from the test's own data (zeros left out).
LpModel dense_lp_model(const DenseLp &t);

// The sides lo <= a'x <= hi of row i (-1e20 or 1e20 for an open side).
void row_sides(const LpModel &model, int i, double *lo, double *hi);
// c'x + offset.
double objective_of(const LpModel &model, const std::vector<double> &x, double offset = 0);

// A solution to check: x always; every other part is checked only when given
// (pi, slack, dj of full length, cstat and rstat both, objval not NaN).
// Without pi only primal feasibility is checked.
struct LpSolution {
  std::vector<double> x, pi, slack, dj;  // columns, rows, rows, columns
  std::vector<int> cstat, rstat;         // VRN_AT_LOWER, VRN_BASIC, VRN_AT_UPPER, VRN_FREE_SUPER
  double objval = NAN;                   // the reported objective value
};

// How the check measures.  Relative tolerances (the default) scale each test
// by the size of what it compares: a bound by max(1, |bound|), a row side by
// the largest term of the row at x or |side| (as the simplex measures
// feasibility in the scaled problem), a reduced cost by max(1, |c_j|), a row
// dual by 1, a recomputed value by the largest term summed into it.  With
// `absolute` every tolerance is used as it is (small crafted models whose data
// are small numbers).
struct OptimalityCheck {
  double primal = 1e-6;        // bounds, rows, statuses at their bound or side
  double dual = 1e-6;          // signs of the reduced costs and duals
  double agree = 1e-9;         // reported reduced costs, slacks and objective against recomputed ones
  bool absolute = false;       // tolerances unscaled
  bool rows_by_terms = true;   // false: a row side scaled by max(1, |side|) only
  bool basis_duals = true;     // false: the statuses checked against x only, not the zero reduced
                               // costs and duals of basic (and free nonbasic) variables
};

// Empty when s is an optimal solution of model within tol; else the faults
// (the first few and their count).
std::string optimality_fault(const LpModel &model, const LpSolution &s, const OptimalityCheck &tol = {});

// The solution lp holds, read through VRNsolution (and VRNgetbase with
// with_basis) into s; false when a query fails.
bool read_lp_solution(VRNENVptr env, VRNLPptr lp, bool with_basis, LpSolution *s);

// Empty when the solution lp holds (x, pi, slacks, reduced costs, objective
// value and, with with_basis, its basis) is optimal for the model lp holds
// now; else what failed.
std::string solution_fault(VRNENVptr env, VRNLPptr lp, bool with_basis = false,
                           const OptimalityCheck &tol = {});

// Empty when the solution L holds, with its basis, is optimal for t's own data
// (not the engine's copy of it) within the absolute tolerance tol, the
// reported values agree with the recomputed ones to 1e-9, and its objective
// value is t.objval to a relative tol; else what failed.
std::string dense_optimum_fault(const DenseLp &t, const LoadedLp &L, double tol = 1e-7);

}  // namespace vtest
