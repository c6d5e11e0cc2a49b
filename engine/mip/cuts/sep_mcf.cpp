// sep_mcf: multi-commodity-flow cuts (see sep_mcf.h): the network
// extraction, the node partition, the cut-set cuts and the separator entry.
#include "mip/cuts/sep_mcf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/cut_selection.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Finds multi-commodity network structure in a problem's rows and turns it into cutting planes.
// Flow rows grow into commodities, capacity rows become arcs, flow rows of different commodities
// merge into nodes, and connected components become networks; these steps share one workspace and
// must run in that order, because later ones reuse arrays of earlier ones. The network list is
// kept on the MIP object, so later separation calls skip the extraction. For each network the
// separator then tries node sets, sums tight flow rows with nearly tight capacity rows across the
// cut, and passes the sum to the base-row separator.
constexpr double kTiny = 1e-10;

// Accepts a null counter and drops zero or negative amounts, so that the cast to unsigned can't
// turn a negative estimate into a huge charge.
inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// Asks for at least one element, so an empty dimension still yields a pointer and the callers can
// treat null as out of memory. The memory comes back zeroed; several arrays below rely on that
// instead of being filled.
template <class T> T *zalloc(Environment *env, int64_t n) {
  return static_cast<T *>(mem_calloc(env->allocator, static_cast<size_t>(std::max<int64_t>(n, 1)), sizeof(T)));
}
// T is deduced from both the pointer and the value, so the value must have the element type
// exactly: 0.0 for a double array, not 0.
template <class T> void fill_n(T *p, int64_t n, T v) { std::fill(p, p + n, v); }

// The extraction workspace: the problem's rows and columns, the flags and
// the partial network.  Arrays indexed by row (R), column (N) or arc (A =
// R + N).
struct McfExtraction {
  Environment *env = nullptr;
  WorkCounter *wc = nullptr;
  int R = 0, N = 0, A = 0;
  const char *sense = nullptr;
  const double *rhs = nullptr;
  const char *ctype = nullptr;
  // Column-wise view of the matrix: a column ends at cbeg + ccnt, not at the begin of the next
  // column, so the columns may have gaps between them.
  const int64_t *cbeg = nullptr;
  const int32_t *ccnt = nullptr, *cind = nullptr;
  const double *cval = nullptr;
  // Row-wise view, with an explicit end for each row. These arrays are borrowed from the MIP
  // object and are not freed by free_all.
  const int64_t *rbeg = nullptr, *rend = nullptr;
  const int32_t *rcol = nullptr;
  const double *rval = nullptr;
  // Row duals of the node LP; they stay zero when no usable LP solution exists, and then the dual
  // terms in the scores and side choices drop out.
  double *dual = nullptr;
  // Bit sets per row: which sides are possible, which side is assigned, whether the row is
  // inverted or discarded. Bit 128 of cap_sign is borrowed by the node extraction as a visited
  // flag.
  uint8_t *flow_sign = nullptr, *cap_sign = nullptr;
  // flow_scale is 1 / |coefficient|, which brings the equal-magnitude entries of a flow row to +1
  // or -1.
  double *flow_scale = nullptr, *flow_score = nullptr, *cap_score = nullptr;
  int32_t *flow_cands = nullptr, *cap_cands = nullptr;
  int n_flow_cands = 0, n_cap_cands = 0;
  // Set once a column has its positive or its negative entry in the rows of its commodity, taking
  // row sides and inversion into account. A column with both flags is complete and can't lead to
  // another row.
  uint8_t *plus_flow = nullptr, *minus_flow = nullptr;
  // n_commodities is the highest number in use plus one. Commodities deleted from the middle leave
  // a hole that is counted in n_empty_commodities until the cleanup renumbers.
  int n_commodities = 0, n_empty_commodities = 0;
  // commodity_sign: while commodities grow, 0 means the whole commodity can still be inverted and
  // 1 that a one-sided row has fixed it. After the node extraction it is 1 or -1, where -1 means
  // inverted.
  int32_t *commodity_sign = nullptr, *commodity_rows = nullptr;  // [R]
  // -1 stands for no commodity.
  int32_t *col_commodity = nullptr, *row_commodity = nullptr;
  // -1 stands for none. col_arc also takes the temporary value -2 during the search for
  // uncapacitated arcs.
  int32_t *col_arc = nullptr, *row_arc = nullptr, *row_node = nullptr;
  int32_t *arc_source = nullptr, *arc_target = nullptr;
  // Cache of cut_mcf_incident_nodes: -2 means not computed yet, -1 means computed but without a
  // node at that end.
  int32_t *col_source = nullptr, *col_target = nullptr;
  // Linked lists of the arcs that leave or enter a node: the first arrays are indexed by node, the
  // next arrays by arc, and -1 ends a list. Before the lists are built, both first arrays serve as
  // scratch.
  int32_t *first_out_arc = nullptr, *first_in_arc = nullptr, *next_out_arc = nullptr, *next_in_arc = nullptr;
  // Stack of columns that joined the growing commodity and haven't been searched for further rows.
  int32_t *new_cols = nullptr;
  int n_new_cols = 0;
  int n_arcs = 0, n_nodes = 0;
  double inconsistency_total = 0.0;
  double *arc_inconsistency = nullptr;
  // -1 marks an arc without a capacity row.
  int32_t *arc_cap_row = nullptr;
  uint8_t *col_is_incident = nullptr;
  // arc_scratch must be zero between phases: its users clear what they wrote, and the next phase
  // starts without filling it.
  int32_t *arc_scratch = nullptr, *arc_list = nullptr;  // [A]
  int32_t *int_scratch = nullptr, *int_scratch2 = nullptr;  // [max(R, N) + 1]
  double *dbl_scratch = nullptr, *dbl_scratch2 = nullptr;   // [A]
  // Largest number of flow columns of one commodity in a capacity row. Later phases reuse the
  // array for per-commodity renumbering.
  int32_t *cap_max_per_comm = nullptr;  // [R]
  int32_t *arc_tmp = nullptr;           // [A]
  // 0 until decided, then 1 for directed arcs and 2 for undirected ones;
  // cut_mcf_find_capacity_rows decides by comparing score sums.
  int model_type = 0;
  // Largest accepted inconsistency, per component for net_limit and for the average over the arcs
  // for arc_limit. A higher cut level loosens both.
  double net_limit = 0.02, arc_limit = 0.2;

  // Returns false on the first null pointer, with the other arrays still allocated, so the caller
  // must run free_all in that case too.
  bool alloc_all() {
    const int64_t M = std::max(R, N) + 1;
    dual = zalloc<double>(env, R);
    flow_sign = zalloc<uint8_t>(env, R);
    cap_sign = zalloc<uint8_t>(env, R);
    flow_scale = zalloc<double>(env, R);
    flow_score = zalloc<double>(env, R);
    cap_score = zalloc<double>(env, R);
    flow_cands = zalloc<int32_t>(env, R);
    cap_cands = zalloc<int32_t>(env, R);
    plus_flow = zalloc<uint8_t>(env, N);
    minus_flow = zalloc<uint8_t>(env, N);
    commodity_sign = zalloc<int32_t>(env, R);
    commodity_rows = zalloc<int32_t>(env, R);
    col_commodity = zalloc<int32_t>(env, N);
    row_commodity = zalloc<int32_t>(env, R);
    col_arc = zalloc<int32_t>(env, N);
    row_arc = zalloc<int32_t>(env, R);
    row_node = zalloc<int32_t>(env, R);
    arc_source = zalloc<int32_t>(env, A);
    arc_target = zalloc<int32_t>(env, A);
    col_source = zalloc<int32_t>(env, N);
    col_target = zalloc<int32_t>(env, N);
    first_out_arc = zalloc<int32_t>(env, R);
    first_in_arc = zalloc<int32_t>(env, R);
    next_out_arc = zalloc<int32_t>(env, A);
    next_in_arc = zalloc<int32_t>(env, A);
    new_cols = zalloc<int32_t>(env, N);
    arc_inconsistency = zalloc<double>(env, A);
    arc_cap_row = zalloc<int32_t>(env, A);
    col_is_incident = zalloc<uint8_t>(env, N);
    arc_scratch = zalloc<int32_t>(env, A);
    arc_list = zalloc<int32_t>(env, A);
    int_scratch = zalloc<int32_t>(env, M);
    int_scratch2 = zalloc<int32_t>(env, M);
    dbl_scratch = zalloc<double>(env, A);
    dbl_scratch2 = zalloc<double>(env, A);
    cap_max_per_comm = zalloc<int32_t>(env, R);
    arc_tmp = zalloc<int32_t>(env, A);
    for (void *p : std::initializer_list<void *>{
             dual, flow_sign, cap_sign, flow_scale, flow_score, cap_score, flow_cands, cap_cands, plus_flow,
             minus_flow, commodity_sign, commodity_rows, col_commodity, row_commodity, col_arc, row_arc, row_node,
             arc_source, arc_target, col_source, col_target, first_out_arc, first_in_arc, next_out_arc,
             next_in_arc, new_cols, arc_inconsistency, arc_cap_row, col_is_incident, arc_scratch, arc_list,
             int_scratch, int_scratch2, dbl_scratch, dbl_scratch2, cap_max_per_comm, arc_tmp})
      if (!p) return false;
    // Zero is a valid index of a node, arc or commodity, so the zeroed memory has to be
    // overwritten with -1 to mean none.
    fill_n(col_arc, N, -1);
    fill_n(row_arc, R, -1);
    fill_n(row_node, R, -1);
    fill_n(col_commodity, N, -1);
    fill_n(row_commodity, R, -1);
    fill_n(arc_source, A, -1);
    fill_n(arc_target, A, -1);
    fill_n(arc_cap_row, A, -1);
    return true;
  }
  // The list must name the same arrays as alloc_all; an array added there and not here would leak
  // on each extraction.
  void free_all() {
    for (void **p : std::initializer_list<void **>{
             reinterpret_cast<void **>(&dual), reinterpret_cast<void **>(&flow_sign),
             reinterpret_cast<void **>(&cap_sign), reinterpret_cast<void **>(&flow_scale),
             reinterpret_cast<void **>(&flow_score), reinterpret_cast<void **>(&cap_score),
             reinterpret_cast<void **>(&flow_cands), reinterpret_cast<void **>(&cap_cands),
             reinterpret_cast<void **>(&plus_flow), reinterpret_cast<void **>(&minus_flow),
             reinterpret_cast<void **>(&commodity_sign), reinterpret_cast<void **>(&commodity_rows),
             reinterpret_cast<void **>(&col_commodity), reinterpret_cast<void **>(&row_commodity),
             reinterpret_cast<void **>(&col_arc), reinterpret_cast<void **>(&row_arc),
             reinterpret_cast<void **>(&row_node), reinterpret_cast<void **>(&arc_source),
             reinterpret_cast<void **>(&arc_target), reinterpret_cast<void **>(&col_source),
             reinterpret_cast<void **>(&col_target), reinterpret_cast<void **>(&first_out_arc),
             reinterpret_cast<void **>(&first_in_arc), reinterpret_cast<void **>(&next_out_arc),
             reinterpret_cast<void **>(&next_in_arc), reinterpret_cast<void **>(&new_cols),
             reinterpret_cast<void **>(&arc_inconsistency), reinterpret_cast<void **>(&arc_cap_row),
             reinterpret_cast<void **>(&col_is_incident), reinterpret_cast<void **>(&arc_scratch),
             reinterpret_cast<void **>(&arc_list), reinterpret_cast<void **>(&int_scratch),
             reinterpret_cast<void **>(&int_scratch2), reinterpret_cast<void **>(&dbl_scratch),
             reinterpret_cast<void **>(&dbl_scratch2), reinterpret_cast<void **>(&cap_max_per_comm),
             reinterpret_cast<void **>(&arc_tmp)})
      mem_free(env->allocator, p);
  }

  int64_t col_begin(int j) const { return cbeg[j]; }
  int64_t col_end(int j) const { return cbeg[j] + ccnt[j]; }
  // Bounds of 1e20 and beyond count as infinite. A sense other than 'L' and 'G' has both sides at
  // the same right-hand side, so an equality passes both tests.
  bool lhs_finite(int i) const { return sense[i] != 'L' && rhs[i] > -1e20; }
  bool rhs_finite(int i) const { return sense[i] != 'G' && rhs[i] < 1e20; }
  // The result lies in 0..3; 3 means that the row can be used with either side, and 0 that it has
  // no finite side.
  uint8_t possible(int i) const {
    return static_cast<uint8_t>((lhs_finite(i) ? MCF_LHS_POSSIBLE : 0) | (rhs_finite(i) ? MCF_RHS_POSSIBLE : 0));
  }
  // +1 for a row used with its upper side, -1 with its lower side, negated
  // when the row is inverted.
  int row_sign(int i) const {
    // Example: a row assigned to its lower side gives -1, and +1 if it is also inverted. Without
    // an assigned upper side the result is that of the lower side, so call this after a side has
    // been assigned.
    int s = (flow_sign[i] & MCF_RHS_ASSIGNED) ? 1 : -1;
    if (flow_sign[i] & MCF_INVERTED) s = -s;
    return s;
  }
};

// ---------------------------------------------------------------------------
// Flow rows and commodities

void scan_flow_rows(McfExtraction &W) {
  // A flow row candidate has entries that all share one magnitude and spans at most a tenth of the
  // columns. Candidates are scored by structure and sorted best first, because the later phases
  // seed and merge in that order.
  double maxdual = 0.0;
  int64_t units = 0;
  W.n_flow_cands = 0;
  for (int i = 0; i < W.R; ++i) {
    W.flow_sign[i] = 0;
    W.flow_scale[i] = W.flow_score[i] = 0.0;
    const int64_t b = W.rbeg[i], e = W.rend[i];
    const int64_t len = e - b;
    units += 7 + 2 * len;
    // Empty rows are skipped as well as dense ones: with 500 columns, a row of 51 entries is
    // already too long. This also guards the read of the first value below.
    if (len < 1 || static_cast<double>(len) > 0.1 * W.N) continue;
    const double mag = std::fabs(W.rval[b]);
    bool pos = false, neg = false, same = true;
    int nc = 0, ni = 0, nb = 0;
    for (int64_t k = b; k < e; ++k) {
      // Compares absolute values, so +3 and -3 match while 3 and 4 reject the row.
      if (std::fabs(std::fabs(W.rval[k]) - mag) > kTiny) {
        same = false;
        break;
      }
      (W.rval[k] > 0 ? pos : neg) = true;
      const char t = W.ctype ? W.ctype[W.rcol[k]] : 'C';
      if (t == 'B') ++nb;
      else if (t == 'I') ++ni;
      else ++nc;
    }
    if (!same || mag <= kTiny) continue;
    W.flow_sign[i] = W.possible(i);
    // The row is listed even when it has no finite side. Its score then stays 0, and the fit test
    // turns it away.
    W.flow_scale[i] = 1.0 / mag;
    W.flow_cands[W.n_flow_cands++] = i;
    if (W.flow_sign[i]) {
      // Ranks rows by how much they look like flow conservation: an equality with unit entries of
      // both signs on ten continuous columns scores 1000 + 1000 + 500 + 1000 + 5 = 3505.
      double s = 0.0;
      if (W.flow_sign[i] == 3) s += 1000;
      if (std::fabs(W.flow_scale[i] - 1.0) < kTiny) s += 1000;
      if (pos && neg) s += 500;
      if (nc == len) s += 1000;
      else if (ni == len) s += 500;
      else if (nb == len) s += 100;
      W.flow_score[i] = 10.0 * static_cast<double>(len) / static_cast<double>(len + 10) + s;
      maxdual = std::max(maxdual, std::fabs(W.dual[i]));
    }
  }
  charge(W.wc, units);
  // For a row with a usable side this adds between 0 and 2, far below the smallest structural
  // bonus of 100, so the duals mostly separate rows of like structure. The guard avoids a division
  // by zero when the duals vanish.
  if (maxdual > kTiny) {
    for (int q = 0; q < W.n_flow_cands; ++q) {
      const int i = W.flow_cands[q];
      const double d = W.flow_sign[i] == 3 ? std::fabs(W.dual[i]) : W.flow_sign[i] == 2 ? -W.dual[i] : W.dual[i];
      W.flow_score[i] += 1.0 + d / maxdual;
    }
    charge(W.wc, 4 * static_cast<int64_t>(W.n_flow_cands));
  }
  util_sort_index_by_double_desc(W.n_flow_cands, W.flow_score, W.flow_cands, W.wc);
}

// The fit test of row r against commodity k: the sign set (possible bits,
// MCF_INVERTED) or 0; *invert 1 when the commodity must be inverted first.
uint8_t cut_mcf_flow_row_fit(McfExtraction &W, int r, int k, int *invert) {
  *invert = 0;
  // A row serves one commodity at most, and a discarded row is not tried again.
  if (W.row_commodity[r] != -1 || (W.flow_sign[r] & MCF_DISCARDED) || !(W.flow_sign[r] & 3)) return 0;
  // P collects the sides that fit the row as it is, Q those that fit when it is inverted. Each
  // entry in a column of this commodity can only remove bits, so the loop may stop once both are
  // empty.
  uint8_t P = W.flow_sign[r] & 3, Q = P;
  int64_t read = 0;
  for (int64_t e = W.rbeg[r]; e < W.rend[r] && (P || Q); ++e, ++read) {
    const int c = W.rcol[e];
    const int cc = W.col_commodity[c];
    if (cc == -1) continue;
    // The column belongs to another commodity, so neither orientation of the row can work.
    if (cc != k) {
      P = Q = 0;
      break;
    }
    // A flow column enters one row of its commodity with each sign: a
    // column that has its positive sign needs the negative one here.
    const bool posc = W.rval[e] > 0;
    if (W.plus_flow[c]) {
      // Example: the column already has its positive entry and the row holds +1. The upper side,
      // with sign +1, would give a second positive entry and is dropped; the lower side turns the
      // entry negative and stays. For the inverted row the two sides change roles.
      P &= static_cast<uint8_t>(posc ? ~MCF_RHS_POSSIBLE : ~MCF_LHS_POSSIBLE);
      Q &= static_cast<uint8_t>(posc ? ~MCF_LHS_POSSIBLE : ~MCF_RHS_POSSIBLE);
    }
    if (W.minus_flow[c]) {
      P &= static_cast<uint8_t>(posc ? ~MCF_LHS_POSSIBLE : ~MCF_RHS_POSSIBLE);
      Q &= static_cast<uint8_t>(posc ? ~MCF_RHS_POSSIBLE : ~MCF_LHS_POSSIBLE);
    }
  }
  charge(W.wc, 5 * read);
  // Taking the row without inversion has priority over the inverted fit.
  if (P) return P;
  if (Q) {
    // A commodity that holds a one-sided row can't swap its sides, so the new row is inverted
    // instead. Otherwise the caller must invert the commodity first, and then the sides in Q fit
    // the row as it is.
    if (W.commodity_sign[k] != 0) return static_cast<uint8_t>(Q | MCF_INVERTED);
    *invert = 1;
    return Q;
  }
  // The mark stays even if this commodity is deleted later.
  W.flow_sign[r] |= MCF_DISCARDED;
  return 0;
}

// Records row r in commodity k: fixes its side, notes the sign of each of its columns and pushes
// columns new to the commodity for the caller's search. The side set s must come from the fit
// test, after any inversion it asked for.
void add_flow_row(McfExtraction &W, int r, int k, uint8_t s, int *nrows) {
  const uint8_t poss = W.flow_sign[r] & 3;
  // From now on the commodity can't be inverted as a whole, since this row has just one side to
  // offer.
  if (poss != 3) W.commodity_sign[k] = 1;
  const uint8_t side = s & 3;
  uint8_t assigned;
  // A single fitting side is taken as it is. With both open, the sign of the dual decides, and
  // with a zero dual the right-hand side does.
  if (side == MCF_LHS_POSSIBLE) assigned = MCF_LHS_ASSIGNED;
  else if (side == MCF_RHS_POSSIBLE) assigned = MCF_RHS_ASSIGNED;
  else if (W.dual[r] > kTiny) assigned = MCF_LHS_ASSIGNED;
  else if (W.dual[r] < -kTiny) assigned = MCF_RHS_ASSIGNED;
  else {
    const double up = W.sense[r] == 'G' ? 1e20 : W.rhs[r];
    const double lo = W.sense[r] == 'L' ? -1e20 : W.rhs[r];
    // Example for an equality without a dual: a right-hand side of 5 takes the lower side and -5
    // the upper side, so the signed right-hand side is -5 in both cases before any inversion.
    assigned = up < 0 ? MCF_RHS_ASSIGNED : lo > 0 ? MCF_LHS_ASSIGNED : MCF_RHS_ASSIGNED;
  }
  // Rebuilds the bit set from scratch, keeping the possible sides so that a later deletion can
  // return the row to the candidates.
  W.flow_sign[r] = static_cast<uint8_t>((s & MCF_INVERTED) | assigned | poss);
  W.row_commodity[r] = k;
  const int sign = W.row_sign(r);
  for (int64_t e = W.rbeg[r]; e < W.rend[r]; ++e) {
    const int c = W.rcol[e];
    // Sets the commodity only once, so that a column is pushed on its first row and not again on
    // its second.
    if (W.col_commodity[c] == -1) {
      W.col_commodity[c] = k;
      W.new_cols[W.n_new_cols++] = c;
    }
    // Uses the signed entry, so the flags depend on the side assigned above.
    if (W.rval[e] * sign > 0) W.plus_flow[c] = 1;
    else W.minus_flow[c] = 1;
  }
  // Raises the caller's row count as well; the caller has already stored r at the old count in its
  // row list.
  W.commodity_rows[k] = ++*nrows;
  charge(W.wc, 6 * (W.rend[r] - W.rbeg[r]));
}

// Reverses a commodity by moving its rows to their other side. This is valid only while each of
// its rows has both sides possible, which commodity_sign 0 stands for.
void invert_commodity(McfExtraction &W, int k, const int32_t *rows, int nrows) {
  for (int q = 0; q < nrows; ++q) {
    uint8_t &f = W.flow_sign[rows[q]];
    const uint8_t a = f & (MCF_LHS_ASSIGNED | MCF_RHS_ASSIGNED);
    f = static_cast<uint8_t>((f & ~(MCF_LHS_ASSIGNED | MCF_RHS_ASSIGNED)) |
                             (a == MCF_LHS_ASSIGNED ? MCF_RHS_ASSIGNED : MCF_LHS_ASSIGNED));
    for (int64_t e = W.rbeg[rows[q]]; e < W.rend[rows[q]]; ++e) {
      const int c = W.rcol[e];
      // A column with entries in two of the rows is swapped twice, which is harmless: by the fit
      // rule it has both flags set. A column with one entry is swapped once and changes sign.
      if (W.col_commodity[c] == k) std::swap(W.plus_flow[c], W.minus_flow[c]);
    }
  }
  charge(W.wc, 2 * static_cast<int64_t>(nrows));
}

// Returns the rows and their columns to the free state. Clearing each column of the rows is right
// because a flow row holds columns of its own commodity only.
void cut_mcf_delete_commodity(McfExtraction &W, int k, const int32_t *rows, int nrows) {
  int64_t units = 0;
  for (int q = 0; q < nrows; ++q) {
    const int r = rows[q];
    // The possible sides and the discarded mark survive, so the rows can still seed or join a
    // later commodity.
    W.flow_sign[r] &= static_cast<uint8_t>(~(MCF_LHS_ASSIGNED | MCF_RHS_ASSIGNED | MCF_INVERTED));
    W.row_commodity[r] = -1;
    for (int64_t e = W.rbeg[r]; e < W.rend[r]; ++e) {
      const int c = W.rcol[e];
      W.col_commodity[c] = -1;
      W.plus_flow[c] = W.minus_flow[c] = 0;
    }
    units += 5 + 4 * (W.rend[r] - W.rbeg[r]);
  }
  // The last number is released for reuse, so a commodity rejected right after its growth leaves
  // no hole.
  if (k == W.n_commodities - 1) --W.n_commodities;
  else ++W.n_empty_commodities;
  W.commodity_rows[k] = 0;
  charge(W.wc, units);
}

// Commodities; false when none remains.
bool cut_mcf_extract_commodities(McfExtraction &W) {
  int32_t *rows = W.int_scratch;  // rows of the commodity being grown
  // Largest row count of the commodities grown so far, the yardstick for dropping small ones.
  int largest = 0;
  charge(W.wc, 3 * static_cast<int64_t>(W.N) + W.R + 4 * static_cast<int64_t>(W.n_flow_cands));
  for (int q0 = 0; q0 < W.n_flow_cands; ++q0) {
    const int r0 = W.flow_cands[q0];
    // A seed needs a nonzero right-hand side, which is to say some demand. Rows with zero
    // right-hand side can still join through a shared column.
    if (W.rhs[r0] == 0.0) continue;
    const int k = W.n_commodities;
    int inv = 0;
    W.commodity_sign[k] = 0;
    // The commodity number is consumed only after this test, so a seed that doesn't fit leaves the
    // numbering alone.
    const uint8_t s0 = cut_mcf_flow_row_fit(W, r0, k, &inv);
    if (!s0) continue;
    ++W.n_commodities;
    int nrows = 0;
    W.n_new_cols = 0;
    rows[nrows] = r0;
    add_flow_row(W, r0, k, s0, &nrows);
    while (true) {
      int best = -1, best_inv = 0;
      uint8_t best_s = 0;
      double bv = -1e300;
      // Takes the newest column first and stops at the first one that offers a fitting row. A
      // column needn't be pushed back: the row it yields gives it its second sign.
      while (W.n_new_cols > 0 && best < 0) {
        const int c = W.new_cols[--W.n_new_cols];
        charge(W.wc, 4);
        // Both signs are present, so any further row would be a third entry and could not fit.
        if (W.plus_flow[c] && W.minus_flow[c]) continue;
        for (int64_t e = W.col_begin(c); e < W.col_end(c); ++e) {
          const int r = W.cind[e];
          charge(W.wc, 2);
          if (r < 0 || r >= W.R || W.row_commodity[r] != -1 || (W.flow_sign[r] & MCF_DISCARDED) ||
              !(W.flow_sign[r] & 3))
            continue;
          int iv = 0;
          const uint8_t s = cut_mcf_flow_row_fit(W, r, k, &iv);
          if (!s) continue;
          // An inverted row must score clearly better to win: at 3000 it counts 2250 and loses to
          // a plain row at 2300.
          const double v = W.flow_score[r] * ((s & MCF_INVERTED) ? 0.75 : 1.0);
          if (best < 0 || v > bv) bv = v, best = r, best_s = s, best_inv = iv;
        }
      }
      if (best < 0) break;
      // The inversion has to come before the new row is added, because the side in best_s was
      // chosen for the swapped column signs.
      if (best_inv) invert_commodity(W, k, rows, nrows);
      rows[nrows] = best;
      add_flow_row(W, best, k, best_s, &nrows);
    }
    largest = std::max(largest, nrows);
    // Example: after a commodity with 20 rows, one with 9 rows is dropped and one with 10 stays;
    // fewer than 4 rows never suffice.
    if (nrows < 4 || 2 * nrows < largest) cut_mcf_delete_commodity(W, k, rows, nrows);
  }
  // Final pass: commodities below half of the largest row count.
  for (int k = 0; k < W.n_commodities; ++k) {
    // The loop above compared against the largest count known at that time, so early commodities
    // may have become too small since. Deleting the last number shrinks the loop bound, which is
    // read anew on each pass.
    if (W.commodity_rows[k] == 0 || 2 * W.commodity_rows[k] >= largest) continue;
    int nrows = 0;
    for (int q = 0; q < W.n_flow_cands; ++q)
      if (W.row_commodity[W.flow_cands[q]] == k) rows[nrows++] = W.flow_cands[q];
    charge(W.wc, 2 * static_cast<int64_t>(W.n_flow_cands) + 1);
    cut_mcf_delete_commodity(W, k, rows, nrows);
  }
  int64_t flow_rows = 0, flow_cols = 0;
  for (int i = 0; i < W.R; ++i) flow_rows += W.row_commodity[i] >= 0;
  for (int j = 0; j < W.N; ++j) flow_cols += W.col_commodity[j] >= 0;
  return flow_rows > 0 && flow_cols <= 2100000000;
}

// ---------------------------------------------------------------------------
// Capacity rows and their arcs

bool cut_mcf_find_capacity_rows(McfExtraction &W) {
  // Number of flow columns that one commodity may have in a capacity row: one for directed arcs,
  // two (one for each direction) while the model is undirected or still open.
  const int L = W.model_type == 1 ? 1 : 2;
  int32_t *per_comm = W.int_scratch;   // flow columns per commodity in the row, zero between rows
  int32_t *listed = W.int_scratch2;
  fill_n(per_comm, static_cast<int64_t>(std::max(W.R, W.N) + 1), 0);
  const int active = W.n_commodities - W.n_empty_commodities;
  double maxdual = 0.0, sum_und = 0.0, sum_dir = 0.0;
  int64_t units = static_cast<int64_t>(W.R) * W.n_commodities / 2;
  W.n_cap_cands = 0;
  for (int i = 0; i < W.R; ++i) {
    W.cap_sign[i] = 0;
    W.cap_score[i] = 0.0;
    W.cap_max_per_comm[i] = 0;
    const int64_t b = W.rbeg[i], e = W.rend[i];
    units += 10 + 4 * (e - b);
    // Rows already used for flow conservation can't also bound an arc.
    if (e == b || (W.flow_sign[i] & (MCF_LHS_ASSIGNED | MCF_RHS_ASSIGNED))) continue;
    int ncont = 0, cpos = 0, cneg = 0, fpos = 0, fneg = 0, nflow = 0, ncomm = 0, maxpc = 0, nlisted = 0;
    double capmax = 0.0, common = 0.0, commonmag = 0.0;
    bool und = false, first = true;
    for (int64_t k = b; k < e; ++k) {
      const int c = W.rcol[k];
      const double a = W.rval[k];
      const int cm = W.col_commodity[c];
      if (cm < 0) {
        // Columns outside the commodities are split: integer ones look like capacity variables,
        // continuous ones speak against a capacity row.
        if (!W.ctype || W.ctype[c] == 'C') {
          ++ncont;
        } else {
          (a > 0 ? cpos : cneg)++;
          if (std::fabs(a) > std::fabs(capmax)) capmax = a;
        }
        continue;
      }
      ++nflow;
      (a > 0 ? fpos : fneg)++;
      if (first) {
        common = a;
        commonmag = std::fabs(a);
        first = false;
      } else {
        // 1e75 marks values that differ. Once set it stays, so a later match can't make the row
        // look uniform again.
        if (common != 1e75 && std::fabs(a - common) > kTiny) common = 1e75;
        if (commonmag != 1e75 && std::fabs(std::fabs(a) - commonmag) > kTiny) commonmag = 1e75;
      }
      if (per_comm[cm]++ == 0) {
        listed[nlisted++] = cm;
        ++ncomm;
      } else {
        // A second column of the same commodity suggests flow in both directions over one edge.
        und = true;
      }
      maxpc = std::max(maxpc, per_comm[cm]);
    }
    // Clears just the entries that were touched, which keeps the cost of a row independent of the
    // number of commodities.
    for (int q = 0; q < nlisted; ++q) per_comm[listed[q]] = 0;
    const uint8_t poss = W.possible(i);
    if (!poss || nflow == 0) continue;
    W.cap_sign[i] = static_cast<uint8_t>(poss | (und ? MCF_UNDIRECTED : 0));
    W.cap_max_per_comm[i] = maxpc;
    // The score favors rows of the form flows minus capacity times an integer variable at most a
    // constant, or the same form negated for the lower side.
    double s = maxpc <= L ? 1001 : 1;
    const bool up = poss & MCF_RHS_POSSIBLE, lo = poss & MCF_LHS_POSSIBLE;
    if (up && fneg == 0 && cpos == 0 && cneg >= 1) s += 1000;
    if (lo && fpos == 0 && cpos >= 1 && cneg == 0) s += 1000;
    if (ncont == 0) s += 1000;
    // Coverage: a row that meets all 10 active commodities gains 2000 * 10 / 13, about 1538, and a
    // row that meets one gains about 154.
    s += 2000.0 * ncomm / (active + 3);
    const bool equal = common != 0.0 && common != 1e75;
    if (equal && std::fabs(std::fabs(common) - 1.0) <= kTiny) s += 500;
    if (equal) s += 200;
    if (commonmag != 1e75 && std::fabs(commonmag - 1.0) <= kTiny) s += 100;
    if (capmax > 0 && std::fabs(capmax - 1.0) > kTiny) s += 100;
    if (equal) s += 50;
    s += 20.0 * std::max(fpos, fneg) / std::max(1, nflow) + 10.0 * std::max(cpos, cneg) / (cpos + cneg + 1);
    if (up && W.rhs[i] >= 0) s += 10;
    if (poss != 3) s += 10;
    W.cap_score[i] = s;
    W.cap_cands[W.n_cap_cands++] = i;
    maxdual = std::max(maxdual, std::fabs(W.dual[i]));
    // Sums the evidence for each model type; it is used once after the loop and only if the type
    // is still open.
    if (W.model_type == 0) (und ? sum_und : sum_dir) += s;
  }
  charge(W.wc, units);
  if (W.model_type == 0) {
    // Directed wins only with the strictly larger sum, so a tie gives the undirected model.
    if (sum_und < sum_dir) {
      W.model_type = 1;
      for (int q = 0; q < W.n_cap_cands; ++q) {
        const int i = W.cap_cands[q];
        // These rows had been rewarded under the limit of two columns per commodity. A directed
        // arc allows one, so the bonus of 1000 is taken back.
        if ((W.cap_sign[i] & MCF_UNDIRECTED) && W.cap_max_per_comm[i] <= 2) W.cap_score[i] -= 1000;
      }
    } else {
      W.model_type = 2;
    }
    charge(W.wc, 3 * static_cast<int64_t>(W.n_cap_cands));
  }
  if (maxdual > kTiny) {
    for (int q = 0; q < W.n_cap_cands; ++q) {
      const int i = W.cap_cands[q];
      const double d = W.cap_sign[i] == 3 ? std::fabs(W.dual[i]) : W.cap_sign[i] == 2 ? -W.dual[i] : W.dual[i];
      // Adds at most 1 in absolute value, so the duals serve to order rows of nearly equal
      // structure.
      W.cap_score[i] += d / maxdual;
    }
    charge(W.wc, 4 * static_cast<int64_t>(W.n_cap_cands));
  }
  util_sort_index_by_double_desc(W.n_cap_cands, W.cap_score, W.cap_cands, W.wc);
  return W.n_cap_cands > 0;
}

// Walks the candidates from the best score down and makes each accepted row an arc that owns its
// flow columns. As a column keeps its first arc, the order of the candidates decides the outcome.
void arcs_from_capacity_rows(McfExtraction &W) {
  int64_t units = 0;
  for (int q = 0; q < W.n_cap_cands; ++q) {
    const int i = W.cap_cands[q];
    units += 7;
    if (W.row_commodity[i] != -1) continue;
    int assigned = 0, unassigned = 0;
    for (int64_t e = W.rbeg[i]; e < W.rend[i]; ++e) {
      const int c = W.rcol[e];
      if (W.col_commodity[c] < 0) continue;
      (W.col_arc[c] >= 0 ? assigned : unassigned)++;
    }
    units += 3 * (W.rend[i] - W.rbeg[i]);
    // The row must bring new columns and mostly not repeat known arcs. With 2 free and 1 assigned
    // column it becomes an arc; with 2 free and 3 assigned ones it is discarded.
    if (unassigned >= 1 && assigned < std::max(2, unassigned) && W.n_arcs < W.A) {
      const int a = W.n_arcs++;
      W.arc_cap_row[a] = i;
      W.row_arc[i] = a;
      // The upper side is preferred when both are possible. The assigned side later sets the sign
      // of the arc's capacity scale.
      W.cap_sign[i] |= (W.cap_sign[i] & MCF_RHS_POSSIBLE) ? MCF_RHS_ASSIGNED : MCF_LHS_ASSIGNED;
      for (int64_t e = W.rbeg[i]; e < W.rend[i]; ++e) {
        const int c = W.rcol[e];
        if (W.col_commodity[c] >= 0 && W.col_arc[c] < 0) W.col_arc[c] = a;
      }
    } else {
      W.cap_sign[i] |= MCF_DISCARDED;
    }
  }
  charge(W.wc, units);
}

// ---------------------------------------------------------------------------
// Nodes

// The sign of flow row r in its commodity: +1 upper side, -1 lower side,
// negated when inverted, and again when the commodity is inverted.
int flow_row_orientation(const McfExtraction &W, int r) {
  int s = W.row_sign(r);
  const int k = W.row_commodity[r];
  if (k >= 0 && W.commodity_sign[k] == -1) s = -s;
  return s;
}

// Builds nodes greedily: each flow row without a node opens one, and for each other commodity the
// row whose arcs match best joins it. Matching works on patterns of arc use, found through shared
// capacity rows, so a node holds at most one row of each commodity.
void cut_mcf_extract_nodes(McfExtraction &W) {
  int32_t *pattern = W.arc_scratch;     // per arc, zero between uses
  int32_t *second = W.arc_list;         // per arc second counter, zero between uses
  int32_t *plisted = W.int_scratch;     // arcs with a pattern entry
  int32_t *cols = W.int_scratch2;       // listed incident columns
  uint8_t *seen = W.cap_sign;           // reused after the arcs: a per-row flag in bit 128
  int32_t *best_row = W.commodity_rows; // per commodity: best row of the node, reused
  double *best_score = W.dbl_scratch;
  // The double array is large enough to hold one 32-bit number per commodity.
  int32_t *best_inv = reinterpret_cast<int32_t *>(W.dbl_scratch2);
  int32_t *qlisted = W.first_out_arc;   // arcs with a second counter (scratch until step 15)
  int32_t *seen_rows = W.first_in_arc;  // rows flagged as seen (scratch until step 15)
  int64_t units = 0;
  const int K = W.n_commodities;
  for (int q0 = 0; q0 < W.n_flow_cands; ++q0) {
    const int r = W.flow_cands[q0];
    const int k = W.row_commodity[r];
    // Rows that joined an earlier node are skipped, so the candidate order decides which row leads
    // a node.
    if (k < 0 || W.row_node[r] >= 0) continue;
    const int v = W.n_nodes++;
    W.row_node[r] = v;
    // With one commodity nothing can be matched, and each flow row is a node by itself.
    if (K <= 1) continue;
    // 1. The pattern of r.
    int npl = 0;
    const int rs = flow_row_orientation(W, r);
    for (int64_t e = W.rbeg[r]; e < W.rend[r]; ++e) {
      const int a = W.col_arc[W.rcol[e]];
      if (a < 0) continue;
      if (pattern[a] == 0) plisted[npl++] = a;
      // In the directed model the counter is positive when the arc leaves by the row's orientation
      // and negative when it enters; the undirected model only counts uses.
      pattern[a] += (W.model_type == 2 || W.rval[e] * rs > 0) ? 1 : -1;
    }
    units += 3 * (W.rend[r] - W.rbeg[r]) + W.n_arcs / 2 + W.R / 2 + 3 * static_cast<int64_t>(K);
    // 2. Best rows per commodity.
    for (int c = 0; c < K; ++c) best_row[c] = -1, best_score[c] = 0.0, best_inv[c] = 0;
    // 3. Incident columns of other commodities through the arcs' capacity rows.
    int ncols = 0;
    for (int64_t e = W.rbeg[r]; e < W.rend[r]; ++e) {
      const int a = W.col_arc[W.rcol[e]];
      if (a < 0 || W.arc_cap_row[a] < 0) continue;
      const int cr = W.arc_cap_row[a];
      for (int64_t f = W.rbeg[cr]; f < W.rend[cr]; ++f) {
        const int c = W.rcol[f];
        const int cm = W.col_commodity[c];
        // The flag prevents listing a column twice when several arcs lead to it. It is cleared
        // again while the list is worked off.
        if (cm < 0 || cm == k || W.col_is_incident[c]) continue;
        W.col_is_incident[c] = 1;
        cols[ncols++] = c;
      }
      units += 4 * (W.rend[cr] - W.rbeg[cr]);
    }
    units += 5 * (W.rend[r] - W.rbeg[r]);
    // 4. Similarity of the rows of those columns.
    int nseen = 0;
    for (int qc = 0; qc < ncols; ++qc) {
      const int c = cols[qc];
      W.col_is_incident[c] = 0;
      units += 4 + 5 * (W.col_end(c) - W.col_begin(c));
      for (int64_t f = W.col_begin(c); f < W.col_end(c); ++f) {
        const int i = W.cind[f];
        // Marks each row on its first visit, since several of its columns may be in the list and
        // its score need not be computed again.
        if (i < 0 || i >= W.R || (seen[i] & 128)) continue;
        seen[i] |= 128;
        seen_rows[nseen++] = i;
        const int ki = W.row_commodity[i];
        if (ki < 0 || W.row_node[i] >= 0) continue;
        // 0 means the orientation of the commodity is still open. The first shared arc then fixes
        // it for this comparison, and the other shared arcs must agree.
        int o = W.commodity_sign[ki];
        bool incompatible = false;
        int nq = 0, overlap = 0;
        const int isg = W.row_sign(i);
        for (int64_t g = W.rbeg[i]; g < W.rend[i]; ++g) {
          const int a = W.col_arc[W.rcol[g]];
          if (a < 0 || pattern[a] == 0) continue;
          int av = 1;
          if (W.model_type == 1) {
            av = W.rval[g] > 0 ? 1 : -1;
            av *= isg;
            // Equal signs give 1; opposite signs give -1, meaning that the commodity would have to
            // be inverted to match the node.
            const int rel = av * pattern[a] < 1 ? -1 : 1;
            if (o == 0) o = rel;
            else if (rel != o) {
              incompatible = true;
              break;
            }
          }
          if (second[a] == 0) qlisted[nq++] = a;
          second[a] += av;
        }
        units += 6 * (W.rend[i] - W.rbeg[i]);
        double s = 0.0;
        // Clears the counters even for an incompatible row, because the next row expects them to
        // be zero.
        for (int t = 0; t < nq; ++t) {
          const int a = qlisted[t];
          if (!incompatible && second[a] != 0) {
            const double p = std::abs(pattern[a]), qv = std::abs(second[a]);
            s += std::min(p, qv) / std::max(p, qv);
            ++overlap;
          }
          second[a] = 0;
        }
        units += 3 * static_cast<int64_t>(overlap);
        if (incompatible || !(s > 0)) continue;
        const double len = static_cast<double>((W.rend[i] - W.rbeg[i]) + (W.rend[r] - W.rbeg[r]));
        // Penalizes arcs that only one of the rows uses. Example: two rows of 4 entries sharing 3
        // arcs, with 9 arcs in all, give 3 - (8 - 6) / 10 = 2.8; with 1 shared arc the result is 1
        // - 6 / 10 = 0.4.
        s -= (len - 2 * s) / (W.n_arcs + 1);
        // Two or more shared arcs beat any single one, whatever the penalty.
        if (overlap >= 2) s += 1000;
        // The penalty can push the score below zero. The floor keeps it above the starting value
        // 0, so that a weak match still wins over none.
        s = std::max(s, 1e-6);
        if (s > best_score[ki]) best_score[ki] = s, best_row[ki] = i, best_inv[ki] = o == -1;
      }
    }
    // Restores the capacity bits in cap_sign, and the next line the zero state of arc_scratch;
    // later phases read both.
    for (int t = 0; t < nseen; ++t) seen[seen_rows[t]] &= static_cast<uint8_t>(~128);
    for (int t = 0; t < npl; ++t) pattern[plisted[t]] = 0;
    // 5. The best rows join the node.
    for (int c = 0; c < K; ++c) {
      if (best_row[c] < 0) continue;
      W.row_node[best_row[c]] = v;
      // Fixes the orientation of the commodity for good: rows matched at later nodes are tested
      // against this sign.
      W.commodity_sign[c] = best_inv[c] ? -1 : 1;
    }
    units += 2 * static_cast<int64_t>(K);
  }
  units += 3 * static_cast<int64_t>(W.n_flow_cands) + (K <= 1 ? 1 : 7) * static_cast<int64_t>(W.n_nodes);
  for (int c = 0; c < K; ++c) {
    // A commodity that never joined another row's node keeps its natural orientation. From here
    // on, 0 no longer occurs.
    if (W.commodity_sign[c] == 0) W.commodity_sign[c] = 1;
    W.commodity_rows[c] = 0;
  }
  charge(W.wc, units);
}

// Drops weak commodities and renumbers what survives.
void cut_mcf_cleanup_network(McfExtraction &W) {
  const int K = W.n_commodities;
  int32_t *rows_of = W.int_scratch;   // rows per commodity
  int32_t *arcs_of = W.int_scratch2;  // arcs per commodity
  fill_n(rows_of, static_cast<int64_t>(K) + 1, 0);
  fill_n(arcs_of, static_cast<int64_t>(K) + 1, 0);
  for (int q = 0; q < W.n_flow_cands; ++q) {
    const int k = W.row_commodity[W.flow_cands[q]];
    if (k >= 0) ++rows_of[k];
  }
  int64_t units = 3 * static_cast<int64_t>(W.n_flow_cands) + K;
  int32_t *mark = W.arc_scratch;  // per commodity: last arc counted + 1 (arc_scratch is zero)
  for (int a = 0; a < W.n_arcs; ++a) {
    const int cr = W.arc_cap_row[a];
    units += 3 + K / 2;
    if (cr < 0) continue;
    for (int64_t e = W.rbeg[cr]; e < W.rend[cr]; ++e) {
      const int c = W.rcol[e];
      const int k = W.col_commodity[c];
      // Counts an arc once for each commodity, and only through columns that the arc owns. Storing
      // a + 1 lets the zeroed array mean that nothing was counted.
      if (k < 0 || W.col_arc[c] != a || mark[k] == a + 1) continue;
      mark[k] = a + 1;
      ++arcs_of[k];
    }
    units += 3 * (W.rend[cr] - W.rbeg[cr]);
  }
  // arc_scratch has to be zero again for the component search.
  fill_n(mark, static_cast<int64_t>(K), 0);
  int m = 0;
  for (int k = 0; k < K; ++k) m = std::max(m, rows_of[k]);
  // Example: a largest commodity of 20 rows demands 10 rows of the others, one of 6 rows demands
  // 4.
  const int need = std::max(4, m / 2);
  int32_t *newk = W.cap_max_per_comm;  // per commodity: new number or -1
  int kept = 0;
  for (int k = 0; k < K; ++k) newk[k] = (rows_of[k] >= need && arcs_of[k] >= 1) ? kept++ : -1;
  units += K + 4 * static_cast<int64_t>(K);
  W.n_empty_commodities = 0;
  // Nothing is dropped, so the numbers stay valid and the renumbering below can be skipped.
  if (kept == K) {
    charge(W.wc, units);
    return;
  }
  // The new number is never larger than the old one, so moving values down in ascending order
  // overwrites nothing that is still needed.
  for (int k = 0; k < K; ++k)
    if (newk[k] >= 0) W.commodity_sign[newk[k]] = W.commodity_sign[k];
  for (int j = 0; j < W.N; ++j) {
    const int k = W.col_commodity[j];
    // Columns of a dropped commodity lose their arc as well; this may leave arcs without columns,
    // which are removed below.
    if (k >= 0 && newk[k] < 0) {
      W.col_commodity[j] = -1;
      W.col_arc[j] = -1;
      W.plus_flow[j] = W.minus_flow[j] = 0;
    } else if (k >= 0) {
      W.col_commodity[j] = newk[k];
    }
  }
  for (int q = 0; q < W.n_flow_cands; ++q) {
    const int r = W.flow_cands[q];
    const int k = W.row_commodity[r];
    if (k >= 0 && newk[k] < 0) {
      W.row_commodity[r] = -1;
      W.row_node[r] = -1;
      // The row keeps its possible sides but no longer acts as a flow row.
      W.flow_sign[r] &= static_cast<uint8_t>(~(MCF_LHS_ASSIGNED | MCF_RHS_ASSIGNED | MCF_INVERTED));
    } else if (k >= 0) {
      W.row_commodity[r] = newk[k];
    }
  }
  W.n_commodities = kept;
  // Arcs still used by a flow column, renumbered in order.
  int32_t *newa = W.arc_list;
  // -1 means unused and 0 used; the loop then replaces 0 by the new number. Each entry is tested
  // before it is rewritten, so the new number 0 causes no confusion.
  fill_n(newa, static_cast<int64_t>(W.n_arcs), -1);
  for (int j = 0; j < W.N; ++j)
    if (W.col_arc[j] >= 0) newa[W.col_arc[j]] = 0;
  int na = 0;
  for (int a = 0; a < W.n_arcs; ++a) {
    if (newa[a] == 0) {
      newa[a] = na;
      W.arc_cap_row[na] = W.arc_cap_row[a];
      if (W.arc_cap_row[na] >= 0) W.row_arc[W.arc_cap_row[na]] = na;
      ++na;
    } else if (W.arc_cap_row[a] >= 0) {
      W.row_arc[W.arc_cap_row[a]] = -1;
    }
  }
  // Entries behind the last arc must read as having no capacity row, since new arcs may be
  // appended there.
  for (int a = na; a < W.n_arcs; ++a) W.arc_cap_row[a] = -1;
  for (int j = 0; j < W.N; ++j)
    if (W.col_arc[j] >= 0) W.col_arc[j] = newa[W.col_arc[j]];
  fill_n(newa, static_cast<int64_t>(W.n_arcs), 0);
  W.n_arcs = na;
  // Nodes still holding a row, renumbered in order.
  int32_t *newv = W.int_scratch;
  // Nodes are renumbered in the same way, as dropping rows can leave a node empty.
  fill_n(newv, static_cast<int64_t>(W.n_nodes) + 1, -1);
  for (int q = 0; q < W.n_flow_cands; ++q) {
    const int r = W.flow_cands[q];
    if (W.row_node[r] >= 0) newv[W.row_node[r]] = 0;
  }
  int nv = 0;
  for (int v = 0; v < W.n_nodes; ++v)
    if (newv[v] == 0) newv[v] = nv++;
  for (int q = 0; q < W.n_flow_cands; ++q) {
    const int r = W.flow_cands[q];
    if (W.row_node[r] >= 0) W.row_node[r] = newv[W.row_node[r]];
  }
  W.n_nodes = nv;
  units += W.n_arcs / 2 + W.n_nodes / 2 + 5 * static_cast<int64_t>(W.N) + 8 * static_cast<int64_t>(W.n_flow_cands) +
           4 * static_cast<int64_t>(na) + 2 * static_cast<int64_t>(nv);
  charge(W.wc, units);
}

// The cached end nodes of a flow column.
void cut_mcf_incident_nodes(McfExtraction &W, int c, int *src, int *tgt) {
  // -2 is the only value below -1, so this test accepts a cached result even if the column has no
  // node at either end.
  if (W.col_source[c] >= -1) {
    *src = W.col_source[c];
    *tgt = W.col_target[c];
    return;
  }
  int s = -1, t = -1;
  int64_t e = W.col_begin(c);
  // Stops when both ends are known; a flow column has at most one entry of each sign in its
  // commodity, so nothing is lost.
  for (; e < W.col_end(c) && (s < 0 || t < 0); ++e) {
    const int r = W.cind[e];
    if (r < 0 || r >= W.R || W.row_node[r] < 0 || W.row_commodity[r] < 0) continue;
    const int sg = flow_row_orientation(W, r);
    // A positive oriented entry means that the flow leaves the row's node, so this node is the
    // source; a negative one marks the target.
    if (sg * W.cval[e] > 0) s = W.row_node[r];
    else t = W.row_node[r];
  }
  charge(W.wc, 6 * (e - W.col_begin(c)));
  W.col_source[c] = *src = s;
  W.col_target[c] = *tgt = t;
}

// End nodes of the arcs by a vote of their flow columns; the ratio of
// inconsistency, 1e75 when the vote stops early.
double cut_mcf_arc_sources_targets(McfExtraction &W) {
  // Invalidates the cache and the arc lists, because the cleanup has renumbered the nodes and the
  // arrays were used as scratch.
  fill_n(W.col_source, static_cast<int64_t>(W.N), -2);
  fill_n(W.col_target, static_cast<int64_t>(W.N), -2);
  fill_n(W.first_out_arc, static_cast<int64_t>(W.R), -1);
  fill_n(W.first_in_arc, static_cast<int64_t>(W.R), -1);
  fill_n(W.next_out_arc, static_cast<int64_t>(W.A), -1);
  fill_n(W.next_in_arc, static_cast<int64_t>(W.A), -1);
  W.inconsistency_total = 0.0;
  int64_t units = 2 * static_cast<int64_t>(W.N) + 2 * static_cast<int64_t>(W.n_arcs) + 4 * static_cast<int64_t>(W.n_nodes);
  int32_t *per_comm = W.int_scratch;   // zero between arcs
  int32_t *touched = W.int_scratch2;   // nodes with counts
  double *scount = W.dbl_scratch, *tcount = W.dbl_scratch2;  // per node, zero between arcs
  int32_t *comms = W.arc_list;         // commodities met (scratch)
  fill_n(per_comm, static_cast<int64_t>(W.n_commodities) + 1, 0);
  fill_n(scount, static_cast<int64_t>(W.n_nodes) + 1, 0.0);
  fill_n(tcount, static_cast<int64_t>(W.n_nodes) + 1, 0.0);
  for (int a = 0; a < W.n_arcs; ++a) {
    W.arc_source[a] = W.arc_target[a] = -1;
    W.arc_inconsistency[a] = 0.0;
    const int cr = W.arc_cap_row[a];
    if (cr < 0) continue;
    int c = 0;
    for (int64_t e = W.rbeg[cr]; e < W.rend[cr]; ++e) {
      const int j = W.rcol[e];
      const int k = W.col_commodity[j];
      if (k < 0 || W.col_arc[j] < 0) continue;
      // Collects the commodities on the capacity row, so that the counters can be cleared by list
      // afterwards.
      if (per_comm[k]++ == 0) comms[c++] = k;
    }
    units += 5 * (W.rend[cr] - W.rbeg[cr]) + 10 + W.n_commodities;
    // No flow column is left on the row. The arc keeps its number but loses its capacity row and
    // has no end nodes.
    if (c == 0) {
      W.row_arc[cr] = -1;
      W.arc_cap_row[a] = -1;
      continue;
    }
    int nt = 0;
    double stot = 0, ttot = 0, ntot = 0;
    for (int64_t e = W.rbeg[cr]; e < W.rend[cr]; ++e) {
      const int j = W.rcol[e];
      const int k = W.col_commodity[j];
      if (k < 0 || W.col_arc[j] < 0) continue;
      // Each commodity has one vote in total: two columns of the same commodity count one half
      // each, so a commodity with many columns can't outvote the others.
      const double w = 1.0 / per_comm[k];
      int s = -1, t = -1;
      cut_mcf_incident_nodes(W, j, &s, &t);
      if (s >= 0) {
        // A node is listed at its first vote; both counters at zero means that it hasn't been seen
        // for this arc.
        if (scount[s] == 0 && tcount[s] == 0) touched[nt++] = s;
        scount[s] += w;
        stot += w;
      }
      if (t >= 0) {
        if (scount[t] == 0 && tcount[t] == 0) touched[nt++] = t;
        tcount[t] += w;
        ttot += w;
      }
      if (s >= 0 || t >= 0) ntot += w;
    }
    units += 5 * (W.rend[cr] - W.rbeg[cr]) + 3 * static_cast<int64_t>(nt);
    int bs = -1, bt = -1;
    double vs = 0, vt = 0;
    if (W.model_type == 1) {
      for (int q = 0; q < nt; ++q) {
        const int v = touched[q];
        // A node can stand for the source or the target, whichever has more votes, so the two
        // winners differ. A node with equal votes counts as a source candidate.
        if (scount[v] >= tcount[v] && (bs < 0 || scount[v] > vs)) bs = v, vs = scount[v];
        if (tcount[v] > scount[v] && (bt < 0 || tcount[v] > vt)) bt = v, vt = tcount[v];
      }
    } else {
      for (int q = 0; q < nt; ++q) {
        const int v = touched[q];
        const double sv = scount[v] + tcount[v];
        // Without directions the two nodes with the most votes become the ends; a new best one
        // pushes the former best to second place.
        if (bs < 0 || sv > vs) bt = bs, vt = vs, bs = v, vs = sv;
        else if (bt < 0 || sv > vt) bt = v, vt = sv;
      }
    }
    const double sbase = W.model_type == 2 ? ntot : stot, tbase = W.model_type == 2 ? ntot : ttot;
    // Share of the votes that didn't go to the winner. Example: with 4 commodities and 3 of 4
    // source votes for one node, si = (4 - 3) / 4 = 0.25.
    const double si = (sbase - vs) / c, ti = (tbase - vt) / c;
    // An end that most commodities disagree with is left open as -1; such an arc hangs on one
    // node, or on none.
    if (si > 0.5) bs = -1;
    if (ti > 0.5) bt = -1;
    for (int q = 0; q < nt; ++q) scount[touched[q]] = tcount[touched[q]] = 0.0;
    for (int q = 0; q < c; ++q) per_comm[comms[q]] = 0;
    W.arc_source[a] = bs;
    W.arc_target[a] = bt;
    W.arc_inconsistency[a] = 0.5 * (si + ti);
    W.inconsistency_total += W.arc_inconsistency[a];
    // Adds the arc at the head of the node's list. An arc with an open end is missing from that
    // side's list.
    if (bs >= 0) W.next_out_arc[a] = W.first_out_arc[bs], W.first_out_arc[bs] = a;
    if (bt >= 0) W.next_in_arc[a] = W.first_in_arc[bt], W.first_in_arc[bt] = a;
    if (W.inconsistency_total > 0.2 * W.n_arcs) {
      charge(W.wc, units);
      return 1e75;
    }
  }
  charge(W.wc, units);
  // Without arcs or commodities there is no network; the value also avoids the division by zero
  // below.
  if (W.n_arcs < 1 || W.n_commodities < 1) return 1e75;
  return W.inconsistency_total / W.n_arcs;
}

void free_network(Environment *env, McfNetwork **net_p);

// Arcs without capacity row between nodes that many flow columns join directly.
void cut_mcf_find_uncapacitated_arcs(McfExtraction &W) {
  if (W.n_commodities < 1 || W.n_flow_cands < 1 || W.n_nodes < 1) return;
  // Both arrays have served their earlier purpose and now hold the flow rows sorted by node, so
  // that the rows of a node lie together.
  int32_t *key = W.cap_cands, *rows = W.commodity_rows;
  for (int q = 0; q < W.n_flow_cands; ++q) key[q] = W.row_node[W.flow_cands[q]], rows[q] = W.flow_cands[q];
  util_sort_int_int(W.n_flow_cands, key, rows, W.wc);
  int32_t *to_j = W.int_scratch, *from_j = W.int_scratch2;  // per node, zero between nodes
  fill_n(to_j, static_cast<int64_t>(W.n_nodes) + 1, 0);
  fill_n(from_j, static_cast<int64_t>(W.n_nodes) + 1, 0);
  int32_t *listed = W.arc_list;
  int32_t *rec = W.new_cols;  // recorded columns
  const bool und = W.model_type == 2;
  // Number of joining columns that makes an arc: for 3 commodities, ceil(2.4) = 3, and twice that
  // in the undirected model, where each commodity may have one column per direction.
  const int T = static_cast<int>(std::ceil(0.8 * W.n_commodities)) * (und ? 2 : 1);
  int64_t units = 2 * static_cast<int64_t>(W.n_nodes) + 4 * static_cast<int64_t>(W.n_flow_cands);
  // Appends an arc and links it into the lists of both ends. Both nodes must be valid, and the
  // callers check that there is room for another arc.
  auto new_arc = [&](int s, int t) {
    const int a = W.n_arcs++;
    W.arc_cap_row[a] = -1;
    W.arc_inconsistency[a] = 0.0;
    W.arc_source[a] = s;
    W.arc_target[a] = t;
    W.next_out_arc[a] = W.first_out_arc[s], W.first_out_arc[s] = a;
    W.next_in_arc[a] = W.first_in_arc[t], W.first_in_arc[t] = a;
    return a;
  };
  // Rows without a node have key -1 and sort to the front, so they are skipped first.
  int q = 0;
  while (q < W.n_flow_cands && key[q] < 0) ++q, ++units;
  while (q < W.n_flow_cands) {
    const int j = key[q];
    int nl = 0, nrec = 0;
    for (; q < W.n_flow_cands && key[q] == j; ++q) {
      const int r = rows[q];
      units += 3 + 5 * (W.rend[r] - W.rbeg[r]);
      for (int64_t e = W.rbeg[r]; e < W.rend[r]; ++e) {
        const int c = W.rcol[e];
        if (W.col_commodity[c] < 0) continue;
        // The column was already counted from its other end without leading to an arc. Resetting
        // it here avoids counting it twice.
        if (W.col_arc[c] == -2) {
          W.col_arc[c] = -1;
          continue;
        }
        if (W.col_arc[c] != -1) continue;
        int s = -1, t = -1;
        cut_mcf_incident_nodes(W, c, &s, &t);
        // Without directions the current node is made the target, in the cache too, so that the
        // columns between two nodes add up in one counter.
        if (und && s == j) std::swap(s, t), W.col_source[c] = s, W.col_target[c] = t;
        if (s < 0 || t < 0 || s == t) continue;
        rec[nrec++] = c;
        const int u = t == j ? s : t;
        if (to_j[u] == 0 && from_j[u] == 0) listed[nl++] = u;
        if (t == j) ++to_j[u];
        else ++from_j[u];
      }
    }
    for (int l = 0; l < nl; ++l) {
      const int u = listed[l];
      units += 3 + 3 * static_cast<int64_t>(nrec);
      if (to_j[u] >= T && W.n_arcs < W.A) {
        const int a = new_arc(u, j);
        for (int k = 0; k < nrec; ++k) {
          const int c = rec[k];
          // Assigns the recorded columns that join this node pair to the new arc. Columns with an
          // arc are left alone, so none is taken twice.
          if (W.col_arc[c] == -1 && (und ? W.col_target[c] == u || W.col_source[c] == u : W.col_source[c] == u))
            W.col_arc[c] = a;
        }
      }
      if (from_j[u] >= T && W.n_arcs < W.A) {
        const int a = new_arc(j, u);
        for (int k = 0; k < nrec; ++k) {
          const int c = rec[k];
          if (W.col_arc[c] == -1 && W.col_target[c] == u) W.col_arc[c] = a;
        }
      }
    }
    for (int l = 0; l < nl; ++l) to_j[listed[l]] = from_j[listed[l]] = 0;
    // Marks the columns that stayed free, so that the visit of their other end node skips them.
    for (int k = 0; k < nrec; ++k)
      if (W.col_arc[rec[k]] == -1) W.col_arc[rec[k]] = -2;
    units += 2 * static_cast<int64_t>(nrec) + 2 * static_cast<int64_t>(nl);
  }
  charge(W.wc, units);
}

// The record of one component.
int cut_mcf_create_network(McfExtraction &W, const int32_t *nodes, int nn, const int32_t *arcs, int na, McfNetwork **out) {
  *out = nullptr;
  Environment *env = W.env;
  int64_t units = 0;
  int32_t *nodemap = W.int_scratch;   // global node -> local, -1
  // The map must hold -1 for nodes of other components; build_components fills it once, and each
  // exit after this point restores the entries set here.
  for (int q = 0; q < nn; ++q) nodemap[nodes[q]] = q;
  // Local commodities: those with a flow row of nonzero right-hand side at a component node.
  int32_t *localk = W.cap_max_per_comm;
  fill_n(localk, static_cast<int64_t>(W.n_commodities), -1);
  // A commodity without demand inside the component gets no local number and so takes no part in
  // the cuts.
  for (int q = 0; q < W.n_flow_cands; ++q) {
    const int r = W.flow_cands[q];
    const int v = W.row_node[r], k = W.row_commodity[r];
    if (v >= 0 && k >= 0 && nodemap[v] >= 0 && W.rhs[r] != 0.0) localk[k] = 0;
  }
  int K = 0;
  for (int k = 0; k < W.n_commodities; ++k)
    if (localk[k] == 0) localk[k] = K++;
  units += 2 * static_cast<int64_t>(W.n_commodities) + 5 * static_cast<int64_t>(W.n_flow_cands) + 2 * nn;
  auto *net = zalloc<McfNetwork>(env, 1);
  if (!net) return 1001;
  // The per-node tables are laid out by node, then by local commodity; at least one slot per node
  // is kept when no commodity qualifies.
  const int64_t NK = static_cast<int64_t>(nn) * std::max(K, 1);
  net->node_flow_row = zalloc<int32_t>(env, NK);
  net->node_flow_scale = zalloc<double>(env, NK);
  net->node_flow_inverted = zalloc<uint8_t>(env, NK);
  // One slot more than nodes: slot 0 counts the arcs whose end is unknown, and node v uses slot v
  // + 1.
  net->node_in_count = zalloc<int32_t>(env, nn + 1);
  net->node_out_count = zalloc<int32_t>(env, nn + 1);
  net->arc_cap_row = zalloc<int32_t>(env, na);
  net->arc_cap_scale = zalloc<double>(env, na);
  net->arc_max_coef = zalloc<double>(env, na);
  net->arc_source = zalloc<int32_t>(env, na);
  net->arc_target = zalloc<int32_t>(env, na);
  net->col_commodity = zalloc<int32_t>(env, W.N);
  net->n_nodes = nn;
  net->n_arcs = na;
  net->n_commodities = K;
  net->model_type = W.model_type;
  net->n_columns = W.N;
  if (!net->node_flow_row || !net->node_flow_scale || !net->node_flow_inverted || !net->node_in_count ||
      !net->node_out_count || !net->arc_cap_row || !net->arc_cap_scale || !net->arc_max_coef || !net->arc_source ||
      !net->arc_target || !net->col_commodity) {
    // The map has to be restored before leaving, as with a normal return.
    for (int q = 0; q < nn; ++q) nodemap[nodes[q]] = -1;
    free_network(env, &net);
    return 1001;
  }
  fill_n(net->node_flow_row, NK, -1);
  fill_n(net->col_commodity, static_cast<int64_t>(W.N), -1);
  for (int q = 0; q < W.n_flow_cands; ++q) {
    const int r = W.flow_cands[q];
    const int v = W.row_node[r], k = W.row_commodity[r];
    if (v < 0 || k < 0 || nodemap[v] < 0 || localk[k] < 0) continue;
    const int64_t at = static_cast<int64_t>(nodemap[v]) * K + localk[k];
    // The scale carries the row's side and the inversion of its commodity. The inversion of the
    // single row is kept apart in node_flow_inverted, and readers apply it themselves.
    double sc = W.flow_scale[r];
    if (W.flow_sign[r] & MCF_LHS_ASSIGNED) sc = -sc;
    if (W.commodity_sign[k] == -1) sc = -sc;
    net->node_flow_row[at] = r;
    net->node_flow_scale[at] = sc;
    net->node_flow_inverted[at] = (W.flow_sign[r] & MCF_INVERTED) ? 1 : 0;
    ++net->n_flow_rows;
  }
  units += 7 * static_cast<int64_t>(W.n_flow_cands) + 6 * nn + 3 * NK;
  // Reference coefficients per global commodity.
  double *ref = W.dbl_scratch;
  fill_n(ref, static_cast<int64_t>(W.n_commodities), 0.0);
  for (int q = 0; q < na; ++q) {
    const int a = arcs[q];
    const int cr = W.arc_cap_row[a];
    net->arc_cap_row[q] = cr;
    net->arc_cap_scale[q] = 1.0;
    if (cr >= 0) {
      ++net->n_cap_arcs;
      double scale = 0.0;
      bool have = false;
      double mx = 0.0;
      for (int64_t e = W.rbeg[cr]; e < W.rend[cr]; ++e) {
        const int j = W.rcol[e];
        mx = std::max(mx, std::fabs(W.rval[e]));
        const int k = W.col_commodity[j];
        // Aligns the arcs: the first commodity with a known reference sets the scale of this row.
        // If one arc gave the reference 2 and this row has coefficient 4, the scale becomes 0.5.
        if (!have && k >= 0 && ref[k] != 0.0) {
          scale = ref[k] / W.rval[e];
          have = true;
        }
      }
      if (!have) scale = 1.0;
      scale = std::fabs(scale);
      // A capacity row used with its lower side enters the aggregation with a negative weight.
      if (W.cap_sign[cr] & MCF_LHS_ASSIGNED) scale = -scale;
      net->arc_cap_scale[q] = scale;
      net->arc_max_coef[q] = mx;
      for (int64_t e = W.rbeg[cr]; e < W.rend[cr]; ++e) {
        const int k = W.col_commodity[W.rcol[e]];
        // Commodities met for the first time take their reference from this scaled row and so pass
        // the scaling on to later arcs.
        if (k >= 0 && ref[k] == 0.0) ref[k] = scale * W.rval[e];
      }
      units += 7 * (W.rend[cr] - W.rbeg[cr]);
    }
    const int s = W.arc_source[a] >= 0 ? nodemap[W.arc_source[a]] : -1;
    const int t = W.arc_target[a] >= 0 ? nodemap[W.arc_target[a]] : -1;
    net->arc_source[q] = s;
    net->arc_target[q] = t;
    // The shift by one puts an unknown end, -1, into slot 0.
    ++net->node_out_count[s + 1];
    ++net->node_in_count[t + 1];
    net->avg_inconsistency += W.arc_inconsistency[a] / na;
    units += 20;
  }
  fill_n(ref, static_cast<int64_t>(W.n_commodities), 0.0);
  // Columns are taken when their arc touches the component and their commodity has a local number;
  // the others keep -1 and count as non-flow columns in the cuts.
  for (int j = 0; j < W.N; ++j) {
    const int k = W.col_commodity[j];
    if (k < 0 || localk[k] < 0 || W.col_arc[j] < 0) continue;
    // A flow column of the component: one of its arcs' ends lies in it.
    const int a = W.col_arc[j];
    const int s = W.arc_source[a], t = W.arc_target[a];
    if ((s >= 0 && nodemap[s] >= 0) || (t >= 0 && nodemap[t] >= 0)) {
      net->col_commodity[j] = localk[k];
      ++net->n_flow_cols;
    }
  }
  units += 3 * static_cast<int64_t>(W.N);
  for (int q = 0; q < nn; ++q) nodemap[nodes[q]] = -1;
  charge(W.wc, units);
  *out = net;
  return 0;
}

void free_network(Environment *env, McfNetwork **net_p) {
  McfNetwork *n = *net_p;
  if (!n) return;
  mem_free(env->allocator, &n->node_flow_row);
  mem_free(env->allocator, &n->node_flow_scale);
  mem_free(env->allocator, &n->node_flow_inverted);
  mem_free(env->allocator, &n->node_in_count);
  mem_free(env->allocator, &n->node_out_count);
  mem_free(env->allocator, &n->arc_cap_row);
  mem_free(env->allocator, &n->arc_cap_scale);
  mem_free(env->allocator, &n->arc_max_coef);
  mem_free(env->allocator, &n->arc_source);
  mem_free(env->allocator, &n->arc_target);
  mem_free(env->allocator, &n->col_commodity);
  mem_free(env->allocator, net_p);
}

// Connected components into at most four records, largest first.
int build_components(McfExtraction &W, McfNetwork **kept, int *nkept) {
  *nkept = 0;
  int32_t *done = W.arc_scratch;     // per node: 1 reached, 2 done (zero on entry)
  int32_t *stack = W.arc_list;
  int32_t *cnodes = W.int_scratch2;  // component nodes
  int32_t *carcs = W.arc_tmp;        // component arcs
  double *arc_seen = W.dbl_scratch2; // per arc, zero between uses
  fill_n(arc_seen, static_cast<int64_t>(W.n_arcs), 0.0);
  // Must precede the first call of cut_mcf_create_network, which expects -1 outside the nodes it
  // maps.
  fill_n(W.int_scratch, static_cast<int64_t>(W.n_nodes) + 1, -1);  // the node map of create_network
  // Smallest node count worth recording; it grows once enough networks are kept.
  int minimum = 4;
  int64_t units = 4 * static_cast<int64_t>(W.n_nodes);
  int st = 0;
  for (int v0 = 0; v0 < W.n_nodes && !st; ++v0) {
    if (done[v0]) continue;
    // A stop request ends the search; networks kept so far remain in the array, and the caller
    // frees them on a nonzero status.
    if ((st = env_map_stop_status_to_mip(env_check_termination(W.env)))) break;
    int sp = 0, nn = 0, na = 0;
    stack[sp++] = v0;
    done[v0] = 1;
    // Depth-first search that treats arcs as undirected, by following both the outgoing and the
    // incoming list of a node.
    while (sp > 0) {
      const int v = stack[--sp];
      done[v] = 2;
      cnodes[nn++] = v;
      for (int a = W.first_out_arc[v]; a >= 0; a = W.next_out_arc[a]) {
        const int t = W.arc_target[a];
        // An arc between two nodes is met from both ends, and the mark lists it once. An arc with
        // an open end is listed as well but leads nowhere.
        if (arc_seen[a] == 0.0) arc_seen[a] = 1.0, carcs[na++] = a;
        if (t >= 0 && !done[t]) done[t] = 1, stack[sp++] = t;
      }
      for (int a = W.first_in_arc[v]; a >= 0; a = W.next_in_arc[a]) {
        const int s = W.arc_source[a];
        if (arc_seen[a] == 0.0) arc_seen[a] = 1.0, carcs[na++] = a;
        if (s >= 0 && !done[s]) done[s] = 1, stack[sp++] = s;
      }
    }
    for (int q = 0; q < na; ++q) arc_seen[carcs[q]] = 0.0;
    units += 5 * static_cast<int64_t>(nn) + 5 * static_cast<int64_t>(na);
    if (nn < minimum || na < 3) continue;
    // Sorting makes the local node order follow the global one and not the order of the search.
    std::sort(cnodes, cnodes + nn);
    McfNetwork *net = nullptr;
    if ((st = cut_mcf_create_network(W, cnodes, nn, carcs, na, &net))) break;
    // Accepts networks that cover at least 2% of the rows, are consistent enough and have a
    // commodity with demand. With 1000 rows, the flow and capacity rows together must number 20.
    const bool good = net->n_flow_cols + net->n_cap_arcs >= 0 &&
                      static_cast<double>(net->n_flow_cols + net->n_cap_arcs) <= 10.0 * W.N &&
                      static_cast<double>(net->n_flow_rows + net->n_cap_arcs) >= 0.02 * W.R &&
                      static_cast<double>(net->n_flow_rows + net->n_cap_arcs) <= 10.0 * W.R &&
                      net->avg_inconsistency <= W.net_limit && net->n_commodities >= 1;
    if (!good) {
      free_network(W.env, &net);
      continue;
    }
    // Insertion keeps the list sorted by node count, largest first; a network of equal size goes
    // behind the earlier one. The array has a fifth slot for the moment before the smallest is
    // dropped.
    int pos = *nkept;
    while (pos > 0 && kept[pos - 1]->n_nodes < net->n_nodes) --pos;
    for (int q = *nkept; q > pos; --q) kept[q] = kept[q - 1];
    kept[pos] = net;
    ++*nkept;
    // Once four are kept, components smaller than this can't enter, so they are skipped before a
    // record is built.
    if (*nkept >= 4) minimum = std::max(minimum, kept[*nkept - 1]->n_nodes);
    if (*nkept == 5) free_network(W.env, &kept[--*nkept]);
  }
  fill_n(done, static_cast<int64_t>(W.n_nodes), 0);
  charge(W.wc, units);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Extraction entry

void cut_mcf_free_networks(Environment *env, McfNetworkList **list_p) {
  // Frees the networks, their array and the list, and accepts a null list, which the separator
  // relies on after handing its list over.
  McfNetworkList *l = *list_p;
  if (!l) return;
  for (int q = 0; q < l->count; ++q) free_network(env, &l->networks[q]);
  mem_free(env->allocator, &l->networks);
  mem_free(env->allocator, list_p);
}

// Runs the extraction phases in order and returns the networks as a list owned by the caller.
// Finding nothing is no error: the list then comes back with count 0, which tells later callers
// that the search was done. A nonzero status means out of memory or a stop, and no list is
// returned.
int cut_mcf_extract_networks(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, McfNetworkList **out) {
  *out = nullptr;
  if (!problem || !problem->data || !mip) return 0;
  const ProblemData *d = problem->data;
  McfExtraction W;
  W.env = env;
  W.wc = env_counter(env);
  W.R = d->nrows;
  W.N = d->ncols;
  W.A = W.R + W.N;
  W.sense = d->sense;
  W.rhs = d->rhs;
  W.ctype = d->ctype;
  W.cbeg = d->matbeg;
  W.ccnt = d->matcnt;
  W.cind = d->matind;
  W.cval = d->matval;
  W.rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  W.rend = static_cast<const int64_t *>(mip->row_end.current);
  W.rcol = static_cast<const int32_t *>(mip->row_index.current);
  W.rval = static_cast<const double *>(mip->row_value.current);
  const int level = env->mip_params ? env->mip_params->mcfcuts : 0;
  // Higher levels of the mcfcuts parameter accept less consistent networks; other values keep the
  // strict defaults.
  if (level == 1) W.net_limit = 0.04, W.arc_limit = 0.4;
  else if (level >= 2) W.net_limit = 0.2, W.arc_limit = 2.0;
  auto *list = zalloc<McfNetworkList>(env, 1);
  // Five slots, as build_components needs one spare while it inserts.
  McfNetwork *kept[5] = {nullptr};
  int nkept = 0;
  if (!list) return 1001;
  if (!W.rbeg || !W.rend || !W.rcol || !W.rval || W.R < 1 || W.N < 1) {
    *out = list;
    return 0;
  }
  if (!W.alloc_all()) {
    W.free_all();
    mem_free(env->allocator, &list);
    return 1001;
  }
  charge(W.wc, W.N + 2 * static_cast<int64_t>(W.R) + W.R / 2);
  // The LP may hold additional rows such as cuts, but it must contain at least the problem's rows
  // for the duals to match.
  if (lp && lp->data && lp->data->nrows >= W.R) {
    int stat = 0;
    // A failed read may leave the array partly written, so it is reset to the neutral value.
    if (lp_read_lp_solution(env, lp, &stat, nullptr, nullptr, W.dual, nullptr, nullptr, 0, W.R - 1, 0, -1) != 0)
      fill_n(W.dual, static_cast<int64_t>(W.R), 0.0);
  }
  int st = 0;
  // Stores the status in st as a side effect, so a stop both ends the phases and becomes the
  // return value.
  auto stop = [&]() { return st = env_map_stop_status_to_mip(env_check_termination(env)); };
  bool go = true;
  // A phase that finds nothing clears go and leaves st at 0, which leads to an empty list instead
  // of an error.
  scan_flow_rows(W);
  if (W.n_flow_cands == 0) go = false;
  if (go && !cut_mcf_extract_commodities(W)) go = false;
  if (go && stop()) go = false;
  if (go && !cut_mcf_find_capacity_rows(W)) go = false;
  if (go && stop()) go = false;
  if (go) arcs_from_capacity_rows(W);
  if (go && stop()) go = false;
  if (go) {
    cut_mcf_extract_nodes(W);
    if (stop()) go = false;
  }
  if (go) {
    cut_mcf_cleanup_network(W);
    // Depends on the cleanup just before it, because it counts votes by the renumbered
    // commodities, arcs and nodes.
    const double ratio = cut_mcf_arc_sources_targets(W);
    if (ratio > W.arc_limit) go = false;
  }
  if (go) cut_mcf_find_uncapacitated_arcs(W);
  if (go && stop()) go = false;
  if (go) st = build_components(W, kept, &nkept);
  W.free_all();
  // The workspace is already released here; only the kept networks and the list are left to free.
  if (st) {
    for (int q = 0; q < nkept; ++q) free_network(env, &kept[q]);
    mem_free(env->allocator, &list);
    return st;
  }
  if (nkept > 0) {
    list->networks = zalloc<McfNetwork *>(env, nkept);
    if (!list->networks) {
      for (int q = 0; q < nkept; ++q) free_network(env, &kept[q]);
      mem_free(env->allocator, &list);
      return 1001;
    }
    // The list takes over the networks; the local array gives up ownership without freeing.
    for (int q = 0; q < nkept; ++q) list->networks[q] = kept[q];
    list->count = nkept;
  }
  *out = list;
  return 0;
}

// ---------------------------------------------------------------------------
// Node partition

namespace {

// Follows the representatives to the root and halves the path on the way, so that later searches
// are shorter. It needs rep[v] == v at the roots.
int find_root(int32_t *rep, int v) {
  while (rep[v] != v) {
    rep[v] = rep[rep[v]];
    v = rep[v];
  }
  return v;
}

// A node has demand if one of its flow rows has a nonzero right-hand side; an unknown node, -1,
// has none.
inline bool demand_node(const McfCutContext *cc, const McfNetwork *net, int v) {
  if (v < 0) return false;
  const ProblemData *d = cc->problem->data;
  for (int k = 0; k < net->n_commodities; ++k) {
    const int r = net->node_flow_row[static_cast<int64_t>(v) * net->n_commodities + k];
    if (r >= 0 && std::fabs(d->rhs[r]) > kTiny) return true;
  }
  return false;
}

// The solution vector holds the columns first and the row slacks behind them.
inline double slack_of(const McfCutContext *cc, int row) {
  const SeparationContext *ctx = cc->sep_ctx;
  return ctx->x[ctx->ncols + row];
}

}  // namespace

void cut_mcf_free_node_partition(Environment *env, McfNodePartition **part_p) {
  McfNodePartition *p = *part_p;
  if (!p) return;
  mem_free(env->allocator, &p->representative);
  mem_free(env->allocator, &p->node_cluster);
  mem_free(env->allocator, &p->cluster_nodes);
  mem_free(env->allocator, part_p);
}

// Shrinks the network to at most five clusters by contracting arcs, those with the loosest
// capacity first, so that tight arcs remain between clusters and can form cuts. The caller owns
// the result. The counter is only charged, and row_dual and sep_ctx of the context must be set.
int cut_mcf_create_node_partition(Environment *env, const McfCutContext *cc, const McfNetwork *net,
                                  McfNodePartition **out, WorkCounter *counter) {
  *out = nullptr;
  const int nn = net->n_nodes, na = net->n_arcs;
  auto *p = zalloc<McfNodePartition>(env, 1);
  if (!p) return 1001;
  p->n_nodes = nn;
  p->representative = zalloc<int32_t>(env, nn);
  p->node_cluster = zalloc<int32_t>(env, nn);
  p->cluster_nodes = zalloc<int32_t>(env, nn);
  double *weight = zalloc<double>(env, na);
  int32_t *order = zalloc<int32_t>(env, na);
  // Twice the arcs plus one keeps the hash table at most half full, so probing always meets a free
  // slot.
  const int64_t buckets = 2 * static_cast<int64_t>(na) + 1;
  int32_t *table = zalloc<int32_t>(env, buckets);
  auto cleanup = [&]() {
    mem_free(env->allocator, &weight);
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &table);
  };
  if (!p->representative || !p->node_cluster || !p->cluster_nodes || !weight || !order || !table) {
    cleanup();
    cut_mcf_free_node_partition(env, &p);
    return 1001;
  }
  for (int v = 0; v < nn; ++v) p->representative[v] = v;
  // Arc weights; one representative per unordered pair of end nodes.
  fill_n(table, buckets, -1);
  for (int a = 0; a < na; ++a) {
    const int cr = net->arc_cap_row[a];
    double w;
    if (cr < 0) {
      // An arc without capacity can't bind, so it belongs to the first to be contracted.
      w = 1e20;
    } else {
      const double s = slack_of(cc, cr);
      const double wt = std::fabs(net->arc_cap_scale[a]) / std::max(net->arc_max_coef[a], kTiny);
      // Slack raises the weight and a dual value lowers it, both scaled by the arc's capacity: a
      // tight row with a large dual gets a strongly negative weight and is contracted late.
      w = std::max(0.0, s) * wt - std::fabs(cc->row_dual[cr]) / std::max(wt, kTiny);
    }
    const int lo = std::min(net->arc_source[a], net->arc_target[a]), hi = std::max(net->arc_source[a], net->arc_target[a]);
    // An unknown end is -1; adding 1 to both keeps the hash from going negative.
    int64_t h = ((static_cast<int64_t>(hi) + 1) + (static_cast<int64_t>(lo) + 1) * 65536) % buckets;
    while (table[h] >= 0) {
      const int b = table[h];
      if (std::min(net->arc_source[b], net->arc_target[b]) == lo && std::max(net->arc_source[b], net->arc_target[b]) == hi)
        break;
      h = (h + 1) % buckets;
    }
    if (table[h] >= 0) {
      // Parallel arcs share one entry with the smallest weight, so a single tight arc is enough to
      // keep its end nodes apart. The duplicates are marked with 1e75 and skipped.
      weight[table[h]] = std::min(weight[table[h]], w);
      weight[a] = 1e75;
    } else {
      table[h] = a;
      weight[a] = w;
    }
  }
  charge(counter, 8 * static_cast<int64_t>(na));
  // The starting values ensure a nonzero shift in both directions even when the weights are all
  // zero.
  double lo = -1.0, hi = 1.0;
  for (int a = 0; a < na; ++a)
    if (weight[a] < 1e75) lo = std::min(lo, weight[a]), hi = std::max(hi, weight[a]);
  int nrep = 0;
  for (int a = 0; a < na; ++a) {
    if (weight[a] >= 1e75) continue;
    const bool dem = demand_node(cc, net, net->arc_source[a]) || demand_node(cc, net, net->arc_target[a]);
    // Spreads the classes apart: with a range of -2 to 3, an arc at a demand node with weight -1
    // drops to -9, while one without demand and with weight 1 rises to 13. Sorting in descending
    // order then contracts the second kind first.
    if (dem && weight[a] <= 0) weight[a] += 4 * lo;
    else if (!dem && weight[a] >= 0) weight[a] += 4 * hi;
    order[nrep++] = a;
  }
  charge(counter, static_cast<int64_t>(na) * (5 + 2 * static_cast<int64_t>(net->n_commodities)) + nrep);
  util_sort_index_by_double_desc(nrep, weight, order, counter);
  // Contraction of the loosest arcs until at most 5 clusters remain.
  int clusters = nn;
  for (int q = 0; q < nrep && clusters > 5; ++q) {
    const int a = order[q];
    const int s = net->arc_source[a], t = net->arc_target[a];
    if (s < 0 || t < 0) continue;
    const int rs = find_root(p->representative, s), rt = find_root(p->representative, t);
    if (rs == rt) continue;
    // The smaller index becomes the root, so node 0 always represents its own cluster; the
    // fallback below depends on this.
    p->representative[std::max(rs, rt)] = std::min(rs, rt);
    --clusters;
  }
  charge(counter, 2 * static_cast<int64_t>(na));
  // If the arcs didn't suffice, for example because many have an open end, the remaining clusters
  // are merged into that of node 0.
  for (int v = 1; v < nn && clusters > 5; ++v) {
    const int r = find_root(p->representative, v);
    if (r != 0) {
      p->representative[r] = 0;
      --clusters;
    }
  }
  charge(counter, 2 * static_cast<int64_t>(nn));
  // Cluster numbers in node order.
  int nc = 0;
  for (int v = 0; v < nn; ++v)
    if (find_root(p->representative, v) == v) p->node_cluster[v] = nc++;
  // Works because the roots were numbered in the pass before, and a root maps to itself.
  for (int v = 0; v < nn; ++v) p->node_cluster[v] = p->node_cluster[find_root(p->representative, v)];
  p->n_clusters = nc;
  for (int c = 0; c <= 5; ++c) p->cluster_begin[c] = 0;
  // Counting sort with an offset of one: clusters of 2, 1 and 4 nodes give the begins 0, 2, 3 and
  // 7 after the prefix sum.
  for (int v = 0; v < nn; ++v) ++p->cluster_begin[p->node_cluster[v] + 1];
  for (int c = 1; c <= nc; ++c) p->cluster_begin[c] += p->cluster_begin[c - 1];
  int fillpos[6];
  for (int c = 0; c < nc; ++c) fillpos[c] = p->cluster_begin[c];
  // Places the nodes in ascending order within each cluster.
  for (int v = 0; v < nn; ++v) p->cluster_nodes[fillpos[p->node_cluster[v]]++] = v;
  charge(counter, 7 * static_cast<int64_t>(nn) + 2 * nc + 4);
  cleanup();
  *out = p;
  return 0;
}

int cut_mcf_node_in_shore(const McfNodePartition *part, int shore, int inverted, int node) {
  // An unknown end lies in neither the shore nor its complement, so the inversion must not apply
  // to it. An arc with one open end therefore crosses from the side its known node is on.
  if (node < 0) return 0;
  // With a partition, the shore is a bit mask of clusters, for example 5 for clusters 0 and 2;
  // without one it is the number of a single node.
  int in = part ? ((shore >> part->node_cluster[node]) & 1) : (node == shore ? 1 : 0);
  return inverted ? !in : in;
}

namespace {

// The demand term of commodity k at node v: the flow row's right-hand side
// times its scale (negated when the row enters inverted), 0 without a row.
inline bool demand_term(const McfNetwork *net, const double *rhs, int v, int k, double *term) {
  // The return value separates a missing row from a row whose demand is zero.
  const int64_t e = static_cast<int64_t>(v) * net->n_commodities + k;
  const int r = net->node_flow_row[e];
  if (r < 0) return false;
  *term = (net->node_flow_inverted[e] ? -net->node_flow_scale[e] : net->node_flow_scale[e]) * rhs[r];
  return true;
}

}  // namespace

// Adds up each commodity's demand over the nodes and records whether a node's share can be
// subtracted from the total without rounding error.
void cut_mcf_demand_totals(const McfNetwork *net, const double *rhs, double *total, uint8_t *exact) {
  const int K = net->n_commodities, nn = net->n_nodes;
  constexpr double kExactLimit = 4503599627370496.0;   // 2^52
  for (int k = 0; k < K; ++k) {
    double sum = 0.0, size = 0.0;
    bool integral = true;
    for (int v = 0; v < nn; ++v) {
      double t = 0.0;
      if (!demand_term(net, rhs, v, k, &t)) continue;
      sum += t;
      size += std::fabs(t);
      // Holds when each term is an integer and their absolute sum stays below 2^52: all partial
      // sums are then exact doubles.
      integral = integral && t == std::floor(t);
    }
    total[k] = sum;
    exact[k] = integral && size < kExactLimit ? 1 : 0;
  }
}

int cut_mcf_shore_demand(const McfNetwork *net, const McfNodePartition *part, const double *rhs, int shore,
                         int inverted, const double *total, const uint8_t *exact, double *demand) {
  const int K = net->n_commodities, nn = net->n_nodes;
  // Fills demand with the net demand of the shore per commodity and returns the number of nodes in
  // the shore. The arrays total and exact are read only for the complement of a single node, so
  // they need to be filled just for that case.
  std::fill(demand, demand + K, 0.0);
  if (!part && shore >= 0 && shore < nn) {
    // One node, or every node but one.
    for (int k = 0; k < K; ++k) {
      double own = 0.0;
      const bool has = demand_term(net, rhs, shore, k, &own);
      if (!inverted) {
        if (has) demand[k] += own;
      } else if (exact[k]) {
        // The short way: total minus the node's own term. Example: terms 3, -5 and 2 total 0, so
        // the complement of the node with -5 has demand 5.
        demand[k] = has ? total[k] - own : total[k];
      } else {
        // With fractional or very large terms the subtraction could leave rounding residue, so the
        // others are summed directly.
        for (int v = 0; v < nn; ++v) {
          double t = 0.0;
          if (v != shore && demand_term(net, rhs, v, k, &t)) demand[k] += t;
        }
      }
    }
    return inverted ? nn - 1 : 1;
  }
  int on = 0;
  for (int v = 0; v < nn; ++v) {
    if (!cut_mcf_node_in_shore(part, shore, inverted, v)) continue;
    ++on;
    for (int k = 0; k < K; ++k) {
      double t = 0.0;
      if (demand_term(net, rhs, v, k, &t)) demand[k] += t;
    }
  }
  return on;
}

// ---------------------------------------------------------------------------
// Cut-set cuts

namespace {

// Rebuilds the inequality from nothing; weights up to kTiny in absolute value count as zero.
void cut_mcf_aggregate_rows(const McfCutContext *cc, const double *weights, SparseInequality *q, WorkCounter *counter) {
  cut_clear_inequality(q, counter);
  for (int i = 0; i < cc->rows; ++i)
    if (std::fabs(weights[i]) > kTiny) cut_add_row_multiple(q, cc->sep_ctx, i, counter, weights[i]);
  charge(counter, cc->rows);
}

}  // namespace

// Tries each shore of the network and adds the cuts found to cc->cutset, raising *ncuts. Without a
// partition the shores are single nodes and, in the directed model, their complements; with one
// they are unions of clusters. Reaching the work or cut limit ends the search with status 0.
int cut_mcf_generate_cuts(Environment *env, McfCutContext *cc, const McfNetwork *net, const McfNodePartition *part,
                          uint64_t work_limit, int cut_limit, int *ncuts) {
  WorkCounter *wc = env_counter(env);
  SeparationContext *ctx = cc->sep_ctx;
  const ProblemData *d = cc->problem->data;
  const int K = net->n_commodities, nn = net->n_nodes, na = net->n_arcs;
  if (nn < 1 || K < 1) return 0;
  // Upper bound on the arcs crossing a cut, as too many capacity rows make the aggregation dense:
  // with 5000 columns it is 600.
  const int64_t agg_limit = static_cast<int64_t>(0.1 * cc->columns + 100);
  const double *x = ctx->x;
  double *w = cc->row_weight, *bw = cc->base_weight, *demand = cc->demand, *capc = cc->cap_coef;
  auto tight = [&](int row) { return slack_of(cc, row) < cc->eprhs; };
  auto at = [&](int v, int k) { return static_cast<int64_t>(v) * K + k; };
  // The base: the sum of every tight flow row with its scale.
  std::fill(bw, bw + cc->rows, 0.0);
  for (int v = 0; v < nn; ++v)
    for (int k = 0; k < K; ++k) {
      const int r = net->node_flow_row[at(v, k)];
      if (r < 0 || !tight(r)) continue;
      // The weight applies the row's own inversion, which the stored scale leaves out. The base is
      // used below when most of its rows are needed anyway.
      bw[r] += net->node_flow_inverted[at(v, k)] ? -net->node_flow_scale[at(v, k)] : net->node_flow_scale[at(v, k)];
    }
  cut_mcf_aggregate_rows(cc, bw, cc->base_ineq, wc);
  charge(wc, cc->rows + ctx->nrows + 8 * static_cast<int64_t>(nn) * K);
  const bool directed = net->model_type == 1;
  // The complements of the single-node shores read the demand totals.
  if (!part && directed) cut_mcf_demand_totals(net, d->rhs, cc->demand_total, cc->demand_exact);
  int nshores;
  if (part) {
    if (part->n_clusters <= 1) return 0;
    // The last cluster always stays outside, so a set and its complement are not both listed. Five
    // clusters give 15 shores, the masks 1 to 15.
    nshores = (1 << (part->n_clusters - 1)) - 1;
  } else {
    nshores = nn;
  }
  int32_t *group = cc->scratch;  // union-find over clusters
  int st = 0;
  for (int sh0 = 0; sh0 < nshores && !st; ++sh0) {
    const int shore = part ? sh0 + 1 : sh0;
    if (*ncuts >= cut_limit || wc->count > work_limit) break;
    if (part) {
      // Both sides connected: union-find over the clusters.
      for (int c = 0; c < part->n_clusters; ++c) group[c] = c;
      int groups = part->n_clusters;
      for (int a = 0; a < na; ++a) {
        const int s = net->arc_source[a], t = net->arc_target[a];
        if (s < 0 || t < 0) continue;
        const int cs = part->node_cluster[s], ct = part->node_cluster[t];
        // Joins clusters only on the same side of the cut, so at least two groups remain.
        if (cs == ct || (((shore >> cs) & 1) != ((shore >> ct) & 1))) continue;
        const int rs = find_root(group, cs), rt = find_root(group, ct);
        if (rs != rt) group[std::max(rs, rt)] = std::min(rs, rt), --groups;
      }
      charge(wc, 4 * static_cast<int64_t>(na));
      // More than two groups means that one side falls apart.
      if (groups != 2) continue;
    }
    // In the directed model a shore and its complement have different entering arcs, so both are
    // tried; without directions they describe the same cut.
    for (int inv = 0; inv <= (directed ? 1 : 0) && !st; ++inv) {
      if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) break;
      if (wc->count > work_limit) break;
      if (!part) {
        // The count slots are shifted by one. For the complement, arcs with an unknown end cross
        // as well, and slot 0 holds them.
        int64_t arcs_at = net->node_in_count[shore + 1] + net->node_out_count[shore + 1];
        if (inv) arcs_at += net->node_in_count[0] + net->node_out_count[0];
        if (arcs_at > agg_limit) continue;
      }
      // Demands of the shore.
      const int on = cut_mcf_shore_demand(net, part, d->rhs, shore, inv, cc->demand_total, cc->demand_exact, demand);
      charge(wc, cc->rows + 4 * static_cast<int64_t>(K) + 8 * static_cast<int64_t>(K) * nn + 5 * static_cast<int64_t>(na));
      // Single nodes and their complements have been handled in the pass without a partition.
      if (part && (on == 1 || on == nn - 1)) continue;
      bool any = false;
      // Without demand to route across the cut, the aggregation has nothing to work with.
      for (int k = 0; k < K && !any; ++k) any = directed ? demand[k] < -kTiny : std::fabs(demand[k]) > kTiny;
      if (!any) continue;
      // Cut arcs and their capacity rows.
      std::fill(w, w + cc->rows, 0.0);
      std::fill(capc, capc + K, 0.0);
      int64_t crossing = 0, units = 0;
      for (int a = 0; a < na; ++a) {
        const int s = net->arc_source[a], t = net->arc_target[a];
        const int sin = cut_mcf_node_in_shore(part, shore, inv, s), tin = cut_mcf_node_in_shore(part, shore, inv, t);
        if (sin == tin) continue;
        ++crossing;
        // Only arcs entering the shore can serve its demand. The crossing count above includes
        // both directions.
        if (directed && !(tin && !sin)) continue;
        const int cr = net->arc_cap_row[a];
        if (cr < 0) continue;
        const double sl = slack_of(cc, cr);
        // The capacity row should be nearly tight relative to its largest coefficient: with
        // coefficient 50, a slack of 4 gives 0.08 and passes. An arc with an open end is less
        // certain and must be tight itself.
        if ((s < 0 || t < 0) ? !(sl <= cc->eprhs) : !(sl / std::max(net->arc_max_coef[a], kTiny) <= 0.1)) continue;
        w[cr] = net->arc_cap_scale[a];
        const int64_t b = static_cast<const int64_t *>(cc->mip->row_begin.current)[cr];
        const int64_t e = static_cast<const int64_t *>(cc->mip->row_end.current)[cr];
        const int32_t *rc = static_cast<const int32_t *>(cc->mip->row_index.current);
        const double *rv = static_cast<const double *>(cc->mip->row_value.current);
        for (int64_t q = b; q < e; ++q) {
          const int k = net->col_commodity[rc[q]];
          // Scaled flow coefficient of the commodity; its flow rows take the same factor below, so
          // that the flow variables inside the cut can cancel.
          if (k >= 0) capc[k] = std::fabs(net->arc_cap_scale[a] * rv[q]);
        }
        units += 5 * (e - b);
      }
      charge(wc, units);
      if (crossing > agg_limit) continue;
      // Flow rows of the commodities that cross.
      int taken = 0, passed = 0, unit_rows = 0;
      for (int k = 0; k < K; ++k) {
        // The commodity doesn't appear on any chosen capacity row, so adding its flow rows would
        // not help.
        if (capc[k] == 0.0) continue;
        bool use;
        bool on_shore;
        if (directed) {
          use = demand[k] < -kTiny;
          on_shore = true;
        } else {
          // Without directions the sign of the demand picks the side: positive demand takes the
          // rows off the shore and negative demand those on it, which keeps the aggregated demand
          // the same in sign.
          use = std::fabs(demand[k]) >= kTiny;
          on_shore = !(demand[k] > 0);
        }
        if (!use) continue;
        ++taken;
        for (int v = 0; v < nn; ++v) {
          const int r = net->node_flow_row[at(v, k)];
          const bool in = cut_mcf_node_in_shore(part, shore, inv, v) != 0;
          if (r < 0) continue;
          if (in != on_shore) {
            ++passed;
            continue;
          }
          if (!tight(r)) continue;
          const double sc = net->node_flow_inverted[at(v, k)] ? -net->node_flow_scale[at(v, k)] : net->node_flow_scale[at(v, k)];
          w[r] = sc * capc[k];
          if (std::fabs(capc[k] - 1.0) <= kTiny) ++unit_rows;
        }
      }
      if (taken == 0) continue;
      // Aggregation: from the base when that is shorter.
      if (passed - static_cast<int64_t>(taken) * nn + static_cast<int64_t>(nn) * K < unit_rows - 5) {
        // The condition compares the rows to remove from the base with the unit-weight rows it
        // saves. With 4 commodities, all taken, 10 nodes, 6 passed and 20 unit rows: 6 - 40 + 40 =
        // 6 is below 15, so the base is cheaper.
        cut_copy_inequality(cc->cut_ineq, cc->base_ineq, wc);
        // Adding only the difference to the base gives the same inequality as the direct sum,
        // apart from rounding. bw must therefore stay unchanged across shores.
        for (int i = 0; i < cc->rows; ++i)
          if (std::fabs(w[i] - bw[i]) > kTiny) cut_add_row_multiple(cc->cut_ineq, ctx, i, wc, w[i] - bw[i]);
        charge(wc, 2 * static_cast<int64_t>(cc->rows));
      } else {
        cut_mcf_aggregate_rows(cc, w, cc->cut_ineq, wc);
      }
      // First try.
      int before = *ncuts, kind = -1;
      double delta = 0.0, viol = 0.0;
      int64_t nz = 0;
      st = cut_separate_base_row(env, cc->mip, ctx, cc->cutset, cc->cut_ineq, 0, 0.5, 1e100, ctx->x, ctx->x_incumbent,
                                 ctx->lb, ctx->ub, ctx->dual, ctx->basis, nullptr, cc->kinds, CUT_MCF, &kind, &delta,
                                 &viol, ncuts, &nz);
      if (st) break;
      // The plain aggregation already gave a cut, so the relaxation is not needed.
      if (*ncuts > before) continue;
      const int qn = cut_inequality_nnz(cc->cut_ineq);
      const int32_t *qi = cut_inequality_indices(cc->cut_ineq);
      const double *qv = cut_inequality_values(cc->cut_ineq);
      const double qr = cut_inequality_rhs(cc->cut_ineq);
      // The first try may leave no divisor. Then the largest coefficient of an integer column is
      // used whose quotient with the right-hand side has a usable fraction: 7 / 4 gives 0.75 and
      // counts, 8 / 4 gives 0 and doesn't.
      if (!(delta > 0)) {
        delta = 0.0;
        for (int t = 0; t < qn; ++t) {
          if (ctx->ctype[qi[t]] == 'C') continue;
          const double a = std::fabs(qv[t]);
          if (a <= kTiny) continue;
          const double f = qr / a - std::floor(qr / a);
          if (f >= 0.05 && f <= 0.999) delta = std::max(delta, a);
        }
        charge(wc, 3 * static_cast<int64_t>(qn));
      }
      if (!(delta > 0)) continue;
      const double f = qr / delta - std::floor(qr / delta);
      // Too small a fraction gives a weak rounding, and one near 1 would make g below blow up.
      if (!(f >= 0.05 && f <= 0.999)) continue;
      // Capacity relaxation: rows whose rounded contribution is positive leave the base.
      const double g = 1.0 / (1.0 - f);
      double total = 0.0;
      const auto *rb = static_cast<const int64_t *>(cc->mip->row_begin.current);
      const auto *re = static_cast<const int64_t *>(cc->mip->row_end.current);
      const auto *rc = static_cast<const int32_t *>(cc->mip->row_index.current);
      const auto *rv = static_cast<const double *>(cc->mip->row_value.current);
      units = 0;
      for (int a = 0; a < na; ++a) {
        const int cr = net->arc_cap_row[a];
        units += 5;
        if (cr < 0 || w[cr] == 0.0) continue;
        // v measures what the row contributes after division by delta and rounding, evaluated at
        // the current LP point.
        double v = d->rhs[cr] * w[cr] / delta;
        for (int64_t q = rb[cr]; q < re[cr]; ++q) {
          const int j = rc[q];
          const bool flow = net->col_commodity[j] >= 0;
          double t = rv[q] * w[cr] / delta;
          if (flow) t = -t;
          double rounded;
          // Mixed-integer rounding: with f = 0.75 and g = 4, an integer coefficient 1.9 becomes 1
          // + 0.15 * 4 = 1.6 and 1.5 becomes 1; a continuous one counts only when negative.
          if (ctx->ctype[j] == 'C') rounded = t < 0 ? g * t : 0.0;
          else rounded = std::floor(t) + std::max(0.0, t - std::floor(t) - f) * g;
          v += flow ? rounded * x[j] : -rounded * x[j];
        }
        units += 5 * (re[cr] - rb[cr]);
        if (v > kTiny) {
          // Adding the row with the negated weight takes it out of the aggregation without a
          // rebuild, and the zero weight keeps w in step with the inequality.
          cut_add_row_multiple(cc->cut_ineq, ctx, cr, wc, -w[cr]);
          w[cr] = 0.0;
          total += v;
        }
      }
      charge(wc, units);
      // A second try makes sense only if the inequality has changed.
      if (total > 0) {
        st = cut_separate_base_row(env, cc->mip, ctx, cc->cutset, cc->cut_ineq, 0, 0.5, 1e100, ctx->x,
                                   ctx->x_incumbent, ctx->lb, ctx->ub, ctx->dual, ctx->basis, nullptr, cc->kinds,
                                   CUT_MCF, &kind, &delta, &viol, ncuts, &nz);
        if (st) break;
      }
    }
  }
  // Leaves the shared weight array clean for the next network.
  std::fill(w, w + cc->rows, 0.0);
  return st;
}

// ---------------------------------------------------------------------------
// The separator entry

int cut_separate_mcf(Environment *env, vrnlp *, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                     MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                     int64_t max_nnz, int *out_cuts, int64_t *out_nnz) {
  *out_cuts = 0;
  *out_nnz = 0;
  // A null argument or a zero cut limit counts as nothing to do and returns success with no cuts.
  if (!problem || !problem->data || !mip || !ctx || !pool || max_cuts < 1) return 0;
  const ProblemData *d = problem->data;
  const int N = d->ncols, R = d->nrows;
  // Very wide problems, and those with more than 1000 columns per row, are skipped because the
  // extraction would cost too much.
  if (N > 200000 || R < 1) return 0;
  const double ratio = N / (R + 1e-10);
  if (ratio < 0 || ratio > 1000) return 0;
  if (mip->mcf_data.owned && !mip->mcf_data.current) return 0;
  {
    const auto *l = static_cast<const McfNetworkList *>(mip->mcf_data.current);
    // An earlier extraction found no network, so the costly loading of the separation context can
    // be saved.
    if (mip->mcf_data.owned && l && l->count == 0) return 0;
  }
  int st = cut_load_sep_context(env, ctx, problem, node_lp, mip, search);
  if (st) return st;
  // Extraction once per MIP object.
  thr_rwlock_read(env, &mip->lock);
  const bool have = mip->mcf_data.owned != nullptr;
  thr_rwlock_unlock(&mip->lock);
  if (!have) {
    McfNetworkList *fresh = nullptr;
    // Runs without holding the lock, so other threads aren't blocked during the long extraction;
    // two threads may do it at the same time.
    if ((st = cut_mcf_extract_networks(env, problem, node_lp, mip, &fresh))) return st;
    thr_rwlock_write(env, &mip->lock);
    // Tests again under the write lock: the first thread stores its list, which then belongs to
    // the MIP object. Clearing fresh keeps the free below from destroying it.
    if (!mip->mcf_data.owned) mip_set_mcf_data(env, mip, fresh), fresh = nullptr;
    thr_rwlock_unlock(&mip->lock);
    // Frees the list of a thread that came second; a list that was stored leaves a null pointer
    // here.
    cut_mcf_free_networks(env, &fresh);
  }
  const auto *list = static_cast<const McfNetworkList *>(mip->mcf_data.current);
  if (!list || list->count < 1) return 0;
  WorkCounter *wc = env_counter(env);
  McfCutContext cc{};
  cc.problem = problem;
  cc.mip = mip;
  cc.sep_ctx = ctx;
  cc.rows = std::min(R, ctx->nrows);
  cc.columns = N;
  // The per-commodity arrays are shared by the networks, so they are sized for the largest one;
  // starting at 1 covers networks without commodities.
  int kmax = 1;
  for (int q = 0; q < list->count; ++q) kmax = std::max(kmax, list->networks[q]->n_commodities);
  double *duals = zalloc<double>(env, R);
  cc.row_weight = zalloc<double>(env, R);
  cc.base_weight = zalloc<double>(env, R);
  cc.demand = zalloc<double>(env, kmax);
  cc.demand_total = zalloc<double>(env, kmax);
  cc.demand_exact = zalloc<uint8_t>(env, kmax);
  cc.cap_coef = zalloc<double>(env, kmax);
  cc.scratch = zalloc<int32_t>(env, std::max(R, N) + 1);
  cc.row_dual = duals;
  cc.eprhs = env->lp_params ? env->lp_params->eprhs : 1e-6;
  // A bit set passed on to the base-row separator: just the CUT_GEN_CMIR bit by default, several
  // bits when the row factor exceeds 1 or the mcf_cuts switch is on.
  cc.kinds = ((env->mip_params && env->mip_params->cut_row_factor > 1) || mip->cut_switches.mcf_cuts != 0)
                 ? 107
                 : (1 << CUT_GEN_CMIR);
  if (duals && cc.row_weight && cc.base_weight && cc.demand && cc.demand_total && cc.demand_exact && cc.cap_coef &&
      cc.scratch) {
    // From here on, failures only set st and fall through to the common cleanup at the end.
    st = cut_create_cutset(env, 1000, 10000, -2, 0, nullptr, &cc.cutset);
    if (!st && cut_create_inequality(env, &cc.cut_ineq, ctx)) st = 1001;
    if (!st && cut_create_inequality(env, &cc.base_ineq, ctx)) st = 1001;
  } else {
    st = 1001;
  }
  // If the LP has fewer rows than the problem, the duals stay zero and the arc weights of the
  // partition rest on slack alone.
  if (!st && node_lp && node_lp->data && node_lp->data->nrows >= R) {
    int stat = 0;
    if (lp_read_lp_solution(env, node_lp, &stat, nullptr, nullptr, duals, nullptr, nullptr, 0, R - 1, 0, -1) != 0)
      std::fill(duals, duals + R, 0.0);
  }
  if (!st) {
    const uint64_t root_work = static_cast<uint64_t>(mip->timing_words[2]);
    // Budget relative to the current count: 1e8 units plus a tenth of the root work. A root work
    // of 5e9 allows 6e8 units.
    const uint64_t work_limit = static_cast<uint64_t>(static_cast<double>(wc->count) + 1e8 + 0.1 * root_work);
    // Generates up to twice the requested number, so that the selection has a choice; the cap
    // keeps the value within int.
    const int cut_limit = static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(max_cuts), 2100000000));
    int generated = 0;
    for (int q = 0; q < list->count && generated < cut_limit && !st; ++q) {
      const McfNetwork *net = list->networks[q];
      charge(wc, 1);
      if (net->n_nodes < 1) continue;
      if (wc->count > work_limit) break;
      // Single-node shores come first and count against the same limits as the partition pass.
      if ((st = cut_mcf_generate_cuts(env, &cc, net, nullptr, work_limit, cut_limit, &generated))) break;
      if (wc->count > work_limit) break;
      // With three nodes or fewer, any split has a side with a single node, which the first pass
      // has already covered.
      if (net->n_nodes > 3) {
        McfNodePartition *part = nullptr;
        if ((st = cut_mcf_create_node_partition(env, &cc, net, &part, wc))) break;
        st = cut_mcf_generate_cuts(env, &cc, net, part, work_limit, cut_limit, &generated);
        cut_mcf_free_node_partition(env, &part);
      }
    }
    // The selection needs an LP point to rate the cuts; without one, nothing is copied to the
    // pool.
    if (!st && search && search->lp_x && cut_cutset_live_count(cc.cutset) > 0) {
      st = cut_select_cuts(env, cc.cutset, search->lp_x, nullptr, mip->lower_bounds, mip->upper_bounds, 0.001, 0.001,
                           -1e75, 0.1, ctx->dual, nullptr, N, max_cuts, max_nnz, 2100000000, max_cuts, 1);
      if (!st) st = cut_copy_into_slot(env, pool, slot, cc.cutset, out_cuts, out_nnz);
    }
  }
  // Common exit for success and failure. The cut set and both inequalities are local, so what the
  // pool keeps must have been copied before this point.
  cut_free_cutset(&cc.cutset);
  cut_free_inequality(env, &cc.cut_ineq);
  cut_free_inequality(env, &cc.base_ineq);
  mem_free(env->allocator, &duals);
  mem_free(env->allocator, &cc.row_weight);
  mem_free(env->allocator, &cc.base_weight);
  mem_free(env->allocator, &cc.demand);
  mem_free(env->allocator, &cc.demand_total);
  mem_free(env->allocator, &cc.demand_exact);
  mem_free(env->allocator, &cc.cap_coef);
  mem_free(env->allocator, &cc.scratch);
  // The copy may have set the counts before it failed; the caller must not see cuts together with
  // an error.
  if (st) *out_cuts = 0, *out_nnz = 0;
  return st;
}
