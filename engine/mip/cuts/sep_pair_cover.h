// sep_pair_cover: covers from the sum of two rows over signed linked columns.
//
// A signed linked column is an integer column x_j with lb_j < 0 < ub_j whose
// two link rows (rows of two entries, right-hand side 0) tie it to a binary
// z_j on both sides:  x_j <= U_j z_j  and  -x_j <= L_j z_j.  A pair row is an
// inequality row (read as a 'G' row a.x >= b), other than a row of two
// entries with right-hand side 0, whose entries on such columns are all of
// one magnitude.
//
// Two pair rows p and n add up to  g.x >= b_p + b_n  with g = a_p + a_n; a
// column whose two entries are opposite (an intercept, a shared feature of
// two samples of opposite label) cancels.  Each remaining term is bounded
// from above by a binary:  g_j x_j <= g_j U_j z_j (g_j > 0) or |g_j| L_j z_j
// (g_j < 0) on a linked column, g_j x_j <= max(g_j, 0) x_j on a 0/1 column,
// and by its bound term on any other column (which moves to the right-hand
// side).  That leaves  sum_k w_k y_k >= beta  over binaries y with w >= 0: when
// the k-1 largest weights stay below beta, at least k of the y are 1, so
//     sum_{k : w_k > 0} y_k >= k
// holds at every integer point (globally, from global links and bounds).
// On a classification model with big-M feature weights this is the cover
// "some feature where the two samples differ is used".
//
// Detection runs once per root cut loop, on the MIP object's row copy; a
// problem without signed integer columns is turned away before any work, and
// one without links is charged only the pass over its signed columns' entries.  The separator reads the LP point,
// takes the pair rows tight there in order of their binaries' LP mass and,
// for each, the partner whose sum cancels the most mass (one sparse pass over
// the opposite entries of the row's linked columns) and the two lightest
// tight rows; the violated covers go to the pool's slot as MIR cuts (the
// cover is the rounded aggregation of two rows and the variable bounds).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct CutPool;

struct PairCoverData;

// A signed integer column (integer type, lb < 0 < ub): the caller's column
// scan counts them as the cheap gate before detection.
inline bool cut_pair_cover_signed_column(char type, double lb, double ub) {
  return type == 'I' && lb < 0.0 && ub > 0.0;
}
// The links and pair rows of the problem (its rows read from the MIP
// object's row copy), or *out null when it has none (or no linked column
// with entries of both signs in the pair rows).  Charges the passes it makes;
// nothing when the gate turns the problem away.  0 or 1001.
int cut_pair_cover_detect(Environment *env, vrnlp *problem, const MipObject *mip, PairCoverData **out);
// Frees the data and nulls *data; null is ignored.
void cut_pair_cover_free(Environment *env, PairCoverData **data);
// Pair rows and linked columns of the data (0 for null).
int cut_pair_cover_row_count(const PairCoverData *data);
int cut_pair_cover_linked_count(const PairCoverData *data);
// One separation at the LP point x (structural columns): at most cut_limit
// cuts and nonzero_limit entries into the pool's slot as type-5 cuts.  0 or 1001.
int cut_separate_pair_covers(Environment *env, vrnlp *problem, MipObject *mip, const PairCoverData *data,
                             const double *x, CutPool *pool, int slot, int cut_limit, int64_t nonzero_limit,
                             int *cuts_added, int64_t *nonzeros_added);
