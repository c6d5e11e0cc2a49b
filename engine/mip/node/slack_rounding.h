// slack_rounding: node-LP slack rounding, and the search of the root LP's optimal
// face for a vertex with fewer fractional columns.
//
// Slack rounding moves the fractional basic binary columns of an optimal node
// LP whose objective coefficient is 0 to 1 (preferred) or 0 where the slacks
// of their rows leave room for the move, never through an equality or ranged
// row: the moved point is feasible and has the same objective.  The LP is then
// solved with the moved columns held at their new values and, their bounds put
// back, once more from that basis, so the LP ends at an optimal vertex of the
// same objective with those columns at a bound.
//
// An LP relaxation often has many optimal solutions.  On a copy of the root
// LP the face search fixes every column whose reduced cost keeps it at a bound
// on the optimal face, turns every row with a nonzero dual into an equality
// and drops the objective: every point of the copy is an optimal solution of
// the root LP.  Rounds then push the fractional integer columns to their
// bounds through objective coefficients of +-1000 and fixings, remembering the
// basis of the copy with the fewest fractional columns; the root LP finally
// starts from that basis (primal simplex, 2000 iterations at most), its
// objective unchanged.  Fixings of binaries go through the MIP object's
// cliques: a literal made true makes every other literal of its cliques
// false.  Parameters are restored on the way out.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct CliqueTable;
struct WorkCounter;

// Fixings of the face search: column, bound letter ('L' raises the lower
// bound, 'U' lowers the upper bound) and value.
struct SlackFixings {
  int32_t *column;
  char *letter;
  double *value;
  int32_t count;
  int32_t capacity;
};

// Column states of the face search: free, or fixed at a side.
constexpr int SLACK_AT_LOWER = 0, SLACK_FREE = 1, SLACK_AT_UPPER = 2;

// A non-continuous column with upper - lower < 1.5 whose value lies more than
// tolerance inside its bounds.
bool mip_slack_is_fractional(double tolerance, const double *lower, const double *upper, const char *ctype,
                             const double *x, int column);

// Fixes a free column at the side of new_state (an 'L' fixing at its upper
// bound for SLACK_AT_UPPER, a 'U' fixing at its lower bound for
// SLACK_AT_LOWER); for a binary, every other free literal of the cliques of
// the literal made true is made false.  *infeasible is cleared (a literal
// the cliques would need twice is left alone).  2 units per clique member
// visited and per clique (counter may be null).  The fixings array holds
// room for every column.
void mip_slack_fix_column(const CliqueTable *cliques, const double *lower, const double *upper, const char *ctype,
                          int *state, SlackFixings *fixings, int column, int new_state, int *infeasible,
                          WorkCounter *counter);

// Fixes what presolve of the face search's copy (dual-simplex method) fixed:
// every free column presolve removed at its lower bound goes there, every
// one removed at its upper bound there (binaries through the cliques as
// mip_slack_fix_column does); the fixings are applied to the copy and
// *free_count falls by their number.  A presolve that finds the copy
// infeasible or unbounded sets *infeasible and counts as success; any other
// presolve failure leaves the copy as it is.  The copy keeps no presolve
// record for a later solve.  0, or the status of applying the fixings.
int mip_slack_presolve_fixings(Environment *env, const CliqueTable *cliques, vrnlp *copy, const double *lower,
                               const double *upper, const char *ctype, int *state, SlackFixings *fixings,
                               int *free_count, int *infeasible);

// Slack rounding of the optimal node LP lp (column types ctype, integrality
// tolerance t): at most 10 rounds.  Returns at once, with no parameter touched,
// without a basis or without a candidate.  0 or the status of a failing step;
// on failure the entry basis and every bound are put back and the LP solved
// again.
int mip_slack_round_node_lp(Environment *env, vrnlp *lp, const char *ctype, double tolerance);

// The face search on lp, the root LP solved to optimality with a basis, over
// the MIP object's clique table; nothing with fewer than 10 fractional
// columns.  0, 1001, 1262 (no basis) or a status of the LP services.
int mip_face_search(Environment *env, MipObject *mip, vrnlp *lp, const char *ctype);
