// extraction: the network embedded in an LP.  A greedy pass over the rows keeps
// a row when, after scaling it by a multiplier, every column has at most one +1
// and at most one -1 among the kept rows.  The kept rows form components of a
// union-find forest (union by size, path compression) whose links carry
// relative multipliers, so the whole selection is near linear in the nonzeros.
// The kept rows become nodes (with a dummy node for the columns and slacks
// that have one end only), the columns and the slacks of inequality rows
// arcs; the extraction record maps both back, and the bases travel through it.
#include <cmath>
#include <cstring>

#include "network/fields_int.h"
#include "network/network_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Magnitude that stands for an infinite bound on the arcs. It is also the limit for reading a
// column bound as infinite when a network basis goes back to the LP.
constexpr double kNetInf = 1e20;

// The work arrays of one extraction, all from the environment's allocator.
struct FindWork {
  Environment *env;
  double *rowmult = nullptr, *colscale = nullptr, *rval = nullptr;
  int *rowtag = nullptr, *coltag = nullptr, *firstrow = nullptr, *parent = nullptr, *size = nullptr,
      *rind = nullptr, *rowcount = nullptr;
  int64_t *rbeg = nullptr;
  explicit FindWork(Environment *e) : env(e) {}
  ~FindWork() {
    Allocator *a = env->allocator;
    mem_free(a, &rowmult);
    mem_free(a, &colscale);
    mem_free(a, &rval);
    mem_free(a, &rowtag);
    mem_free(a, &coltag);
    mem_free(a, &firstrow);
    mem_free(a, &parent);
    mem_free(a, &size);
    mem_free(a, &rind);
    mem_free(a, &rowcount);
    mem_free(a, &rbeg);
  }
  FindWork(const FindWork &) = delete;
  FindWork &operator=(const FindWork &) = delete;
};

// Tolerant comparison, absolute first and then relative to w. For v = 1000.000001 and w = 1000 the
// gap of 1e-6 passes the absolute limit but stays under 1e-8 * 1000 = 1e-5, so the two count as
// equal. A zero on either side has no useful relative scale, so there the absolute test decides
// alone.
bool differ(double v, double w) {
  const double d = std::fabs(v - w);
  if (d < 1e-8) return false;
  return v == 0 || w == 0 || d >= 1e-8 * std::fabs(w);
}

}  // namespace

// Walks from a row to the root of its component and multiplies the links on the way. Mode 1 starts
// at row `index` and returns that row's multiplier relative to the root. With another mode `index`
// is a column: the walk starts at its first kept row and the result is the column's scale in the
// root's terms. In that case firstrow[index] must already be set. Both `parent` and `rowmult` may
// be rewritten, but the product of each row up to its root stays the same.
double net_find_component(int mode, int index, int *root, double *product, double *rowmult, const double *colscale,
                          const int *firstrow, int *parent, WorkCounter *wc) {
  const int start = mode == 1 ? index : firstrow[index];
  int r = start;
  double p = 1.0;
  int64_t len = 0;
  while (parent[r] != r) {
    p *= rowmult[r];
    r = parent[r];
    ++len;
  }
  p *= rowmult[r];
  // Path compression: each row on the path hangs on the root directly, its
  // multiplier the product up to (not including) the root.
  int64_t moved = 0;
  // A path of one link already ends at the root, so there is nothing to compress.
  if (len > 1) {
    // With links 2 and 3 below a root of 1, p is 6. The start row is hung on the root with 6, then
    // q becomes 6 / 2 = 3, which is the next row's own product. That row already points at the
    // root, so the loop stops there.
    double q = p / rowmult[r];
    int i = start;
    while (parent[i] != r) {
      const int next = parent[i];
      const double own = rowmult[i];
      rowmult[i] = q;
      parent[i] = r;
      q /= own;
      i = next;
      ++moved;
    }
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(len + moved));
  *root = r;
  *product = p;
  // The column scale was stored as 1 / a for the entry a of its first row, so dividing by that
  // row's multiplier makes the scaled entry exactly +1.
  return mode == 1 ? p : colscale[index] / p;
}

// Expects rowtag 0 for candidate rows and coltag 0 for all columns, and skips rows with another
// tag. On return rowtag is 1 for kept rows and still 0 for rejected ones. A coltag counts the
// column's entries in kept rows: 0, 1 or 2. Mode 0 takes coefficients of magnitude 1 without any
// sign change, mode 1 also lets rows be reflected, and mode 2 allows general scaling. The function
// returns 0 or a memory error, and node_count receives the number of kept rows.
int net_select_rows(Environment *env, int *node_count, int mode, int stop_at_first, int row_order, int m,
                    const int64_t *rbeg, const int *rind, const double *rval, double *rowmult, double *colscale,
                    int *rowtag, int *coltag, int *firstrow, int *parent, int *size) {
  WorkCounter *wc = env_counter(env);
  *node_count = 0;
  int *order = mem_alloc_n<int>(env, m > 0 ? m : 1);
  int *stamp = mem_alloc_n<int>(env, m > 0 ? m : 1);
  double *want = mem_alloc_n<double>(env, m > 0 ? m : 1);
  if (!order || !stamp || !want) {
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &stamp);
    mem_free(env->allocator, &want);
    return VRNERR_NO_MEMORY;
  }
  // The processing order: natural, or by ascending count (stable buckets).
  int listed = 0;
  if (row_order == 1) {
    for (int i = 0; i < m; ++i)
      if (rowtag[i] == 0) order[listed++] = i;
  } else {
    int maxc = 0;
    for (int i = 0; i < m; ++i)
      if (rowtag[i] == 0 && rbeg[i + 1] - rbeg[i] > maxc) maxc = static_cast<int>(rbeg[i + 1] - rbeg[i]);
    // Counting sort with the counts stored one slot higher, hence maxc + 2 slots. For rows with 2,
    // 1 and 2 entries the prefix sums are 0, 0, 1, 3, so the rows land at places 1, 0 and 2 and
    // the order becomes 1, 0, 2. Rows of equal count keep their natural order.
    int *bucket = mem_alloc_n<int>(env, maxc + 2);
    if (!bucket) {
      mem_free(env->allocator, &order);
      mem_free(env->allocator, &stamp);
      mem_free(env->allocator, &want);
      return VRNERR_NO_MEMORY;
    }
    for (int c = 0; c <= maxc + 1; ++c) bucket[c] = 0;
    for (int i = 0; i < m; ++i)
      if (rowtag[i] == 0) ++bucket[rbeg[i + 1] - rbeg[i] + 1];
    for (int c = 1; c <= maxc + 1; ++c) bucket[c] += bucket[c - 1];
    for (int i = 0; i < m; ++i)
      if (rowtag[i] == 0) order[bucket[rbeg[i + 1] - rbeg[i]]++] = i;
    for (int i = 0; i < m; ++i)
      if (rowtag[i] == 0) ++listed;
    mem_free(env->allocator, &bucket);
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(listed));
  // Row indices start at 0, so -1 matches no row and no component counts as met yet.
  for (int i = 0; i < m; ++i) stamp[i] = -1;
  int count = 0;
  for (int at = 0; at < listed; ++at) {
    const int g = order[at];
    bool ok = true;
    uint64_t scanned = 0;
    // Test every coefficient of the row; `stamp` marks the components met in
    // this row and `want` the value each asked for.
    for (int64_t p = rbeg[g]; ok && p < rbeg[g + 1]; ++p) {
      ++scanned;
      const int j = rind[p];
      const double a = rval[p];
      if (mode != 2 && std::fabs(std::fabs(a) - 1.0) >= 1e-8) ok = false;
      else if (coltag[j] == 2) ok = false;
      else if (coltag[j] == 1) {
        int e = 0;
        double prod = 0;
        const double f = net_find_component(2, j, &e, &prod, rowmult, colscale, firstrow, parent, wc);
        // This is the new row's entry in the scaled column, where the first kept row has +1. The
        // new row must turn it into -1, so it needs the multiplier -1 / v relative to that
        // component. All columns shared with one component must therefore give the same v. In mode
        // 0 the multiplier has to be 1, which means v = -1.
        const double v = a * f;
        if (mode == 0 && std::fabs(v + 1.0) >= 1e-8) ok = false;
        else if (stamp[e] == g) {
          if (differ(v, want[e])) ok = false;
        } else {
          stamp[e] = g;
          want[e] = v;
        }
      }
    }
    clk_charge(wc, 2u * scanned);
    // The arrays change only after the whole row has passed, so a rejected row leaves the
    // components and columns as they were, apart from path compression.
    if (ok) {
      parent[g] = g;
      size[g] = 1;
      rowmult[g] = 1.0;
      ++count;
      for (int64_t p = rbeg[g]; p < rbeg[g + 1]; ++p) {
        const int j = rind[p];
        const double a = rval[p];
        if (coltag[j] == 0) {
          firstrow[j] = g;
          coltag[j] = 1;
          // Provisional scale, relative to the row's multiplier. It stays as it is when components
          // merge later, because the search divides by the current product each time.
          colscale[j] = 1.0 / a;
        } else if (coltag[j] == 1) {
          int r1 = 0, e = 0;
          double t = 0, prod = 0;
          // The row's root and product are looked up again for each column, because an earlier
          // column of the same row may have linked its component to another one.
          net_find_component(1, g, &r1, &t, rowmult, colscale, firstrow, parent, wc);
          const double f = net_find_component(2, j, &e, &prod, rowmult, colscale, firstrow, parent, wc);
          // Factor by which the new row's component must be multiplied to fit the column's
          // component. Take kept row 2x + 3y and new row 4x + 6y: x has scale 1/2, so w = -1 / (1
          // * 4 * 1/2) = -1/2. The new row becomes -2x - 3y, and at column y w comes out as 1 with
          // both rows in one component.
          const double w = -1.0 / (t * a * f);
          if (e != r1) {
            // The smaller tree goes below the larger to keep paths short. When the older component
            // is the one that moves, the same relation is expressed by dividing its root's
            // multiplier by w. The surviving root keeps its multiplier of 1 in both cases.
            if (size[e] < size[r1]) {
              parent[e] = r1;
              rowmult[e] /= w;
              size[r1] += size[e];
            } else {
              parent[r1] = e;
              rowmult[r1] *= w;
              size[e] += size[r1];
            }
          }
          coltag[j] = 2;
        }
      }
      clk_charge(wc, 2u * static_cast<uint64_t>(rbeg[g + 1] - rbeg[g]));
      rowtag[g] = 1;
    } else {
      rowtag[g] = 0;
      rowmult[g] = 0.0;
    }
    // A stored multiplier outside 1e-10 to 1e10 ends general scaling, and the rows still to come
    // are tested in mode 1. The 0 stored for a rejected row falls below that range too.
    if (mode == 2) {
      const double r = std::fabs(rowmult[g]);
      if (r < 1e-10 || r > 1e10) mode = 1;
    }
    if (!ok && stop_at_first) break;
  }
  *node_count = count;
  mem_free(env->allocator, &order);
  mem_free(env->allocator, &stamp);
  mem_free(env->allocator, &want);
  return 0;
}

// Fills `rec` with the maps and `net` with the nodes and arcs. When no row is kept it returns 0
// early and leaves `net` untouched, with zero nodes and arcs in the record. The counts in `rec`
// are set last, so callers can use them only after a return of 0.
int net_extract_network(Environment *env, NetExtraction *rec, vrnlp *lp, vrnnet *net, int with_names) {
  if (!lp_is_valid(lp) || !net_is_valid_network(net)) return VRNERR_NO_PROBLEM;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols_ext, nstruct = d->ncols;
  WorkCounter *wc = env_counter(env);
  const int netfind = env->lp_params->netfind;
  rec->row_order = netfind == 1 ? 1 : 0;
  rec->coef_mode = netfind == 1 ? 0 : netfind == 2 ? 1 : 2;
  rec->stop_at_first = 0;
  FindWork w(env);
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  w.rbeg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(m) + 1);
  w.rind = mem_alloc_n<int>(env, nz + 1);
  w.rval = mem_alloc_n<double>(env, nz + 1);
  w.rowmult = mem_alloc_n<double>(env, m + 1);
  w.rowtag = mem_alloc_n<int>(env, m + 1);
  w.parent = mem_alloc_n<int>(env, m + 1);
  w.size = mem_alloc_n<int>(env, m + 1);
  w.rowcount = mem_alloc_n<int>(env, m + 1);
  w.colscale = mem_alloc_n<double>(env, n + 1);
  w.coltag = mem_alloc_n<int>(env, n + 1);
  w.firstrow = mem_alloc_n<int>(env, n + 1);
  // Leaves the record empty on failure, so no later call can follow half-built maps.
  auto fail = [&](int st) {
    mem_free(env->allocator, &rec->node_map);
    mem_free(env->allocator, &rec->arc_map);
    rec->rows = rec->cols = rec->arcs = rec->nodes = 0;
    return st;
  };
  if (!w.rbeg || !w.rind || !w.rval || !w.rowmult || !w.rowtag || !w.parent || !w.size || !w.rowcount ||
      !w.colscale || !w.coltag || !w.firstrow)
    return fail(VRNERR_NO_MEMORY);
  // 1. The row-wise copy of the coefficients above 1e-13 in magnitude.  The
  // column arrays are read through locals: the stores into the work arrays
  // would otherwise make the compiler load them again at every entry.
  const int64_t *const matbeg = d->matbeg;
  const int *const matcnt = d->matcnt, *const matind = d->matind;
  const double *const matval = d->matval;
  int *const rowcount = w.rowcount;
  for (int i = 0; i < m; ++i) rowcount[i] = 0;
  for (int j = 0; j < n; ++j) {
    const int64_t end = matbeg[j] + matcnt[j];
    for (int64_t p = matbeg[j]; p < end; ++p)
      if (std::fabs(matval[p]) > 1e-13) ++rowcount[matind[p]];
  }
  w.rbeg[0] = 0;
  for (int i = 0; i < m; ++i) w.rbeg[i + 1] = w.rbeg[i] + rowcount[i];
  {
    // each row's next free place, counted up from its begin
    int64_t *const next = w.rbeg;
    int *const rind = w.rind;
    double *const rval = w.rval;
    for (int j = 0; j < n; ++j) {
      const int64_t end = matbeg[j] + matcnt[j];
      for (int64_t p = matbeg[j]; p < end; ++p) {
        const double a = matval[p];
        if (std::fabs(a) <= 1e-13) continue;
        const int64_t q = next[matind[p]]++;
        rind[q] = j;
        rval[q] = a;
      }
      w.coltag[j] = 0;
      w.colscale[j] = 0;
      w.firstrow[j] = -1;
    }
    // the places have moved on to the next row's begin: shift them back
    for (int i = m; i > 0; --i) next[i] = next[i - 1];
    next[0] = 0;
  }
  for (int i = 0; i < m; ++i) {
    // Tag 2 takes empty rows out of the selection. They would pass every test and become nodes
    // without any arc.
    w.rowtag[i] = w.rbeg[i + 1] > w.rbeg[i] ? 0 : 2;
    w.rowmult[i] = 0;
    w.parent[i] = i;
    w.size[i] = 1;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(nz) + 4u * static_cast<uint64_t>(m) + 3u * static_cast<uint64_t>(n));
  // 2-4. The greedy selection.
  int nodes = 0;
  int st = net_select_rows(env, &nodes, rec->coef_mode, rec->stop_at_first, rec->row_order, m, w.rbeg, w.rind,
                           w.rval, w.rowmult, w.colscale, w.rowtag, w.coltag, w.firstrow, w.parent, w.size);
  if (st) return fail(st);
  if (nodes == 0) {
    rec->nodes = 0;
    rec->arcs = 0;
    rec->rows = m;
    rec->cols = n;
    return 0;
  }
  // 5. Final multipliers: rows to their roots, columns from their first row.
  for (int i = 0; i < m; ++i) {
    if (w.rowtag[i] != 1) continue;
    int r = 0;
    double prod = 0;
    net_find_component(1, i, &r, &prod, w.rowmult, w.colscale, w.firstrow, w.parent, wc);
    // A root's multiplier is 1 and the search has hung the row on its root,
    // so the stored multiplier already is the full product: rows visited
    // later still find correct products through it.
    w.rowmult[i] = prod;
  }
  // This must follow the row loop, since it divides by the first row's full product and not by a
  // single link.
  for (int j = 0; j < n; ++j) {
    if (w.coltag[j] == 0) continue;
    const int f = w.firstrow[j];
    w.colscale[j] = w.colscale[j] / w.rowmult[f];
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(n));
  // 6. Nodes and arcs.
  const bool ranges = n > nstruct;
  auto sense_of = [&](int i) {
    const char s = d->sense[i];
    return ranges && s == 'R' ? 'E' : s;
  };
  int slacks = 0, one_ended = 0, columns = 0;
  for (int i = 0; i < m; ++i)
    if (w.rowtag[i] == 1 && sense_of(i) != 'E') ++slacks;
  for (int j = 0; j < n; ++j) {
    if (w.coltag[j] != 0) ++columns;
    if (w.coltag[j] == 1) ++one_ended;
  }
  // The dummy node supplies the missing end of one-ended columns and slack arcs. Without any of
  // those, each arc has two real nodes and the dummy is left out.
  const bool dummy = one_ended > 0 || slacks > 0;
  const int nn = nodes + (dummy ? 1 : 0), na = columns + slacks;
  mem_free(env->allocator, &rec->node_map);
  mem_free(env->allocator, &rec->arc_map);
  rec->node_map = mem_alloc_n<int>(env, m + 1);
  rec->arc_map = mem_alloc_n<int>(env, na + 1);
  if (!rec->node_map || !rec->arc_map) return fail(VRNERR_NO_MEMORY);
  // The node map, and per row its node (-1 rejected, -2 empty) in rowcount.
  int k = 0;
  // The map holds the dummy as -3, then kept, rejected and empty rows. The first nn entries are
  // the network's nodes, while the entries after them list the rows outside it, which the way back
  // to the LP relies on.
  if (dummy) rec->node_map[k++] = -3;
  // The entry counts are no longer needed once the row-wise copy exists, so their array is reused.
  int *node_of = w.rowcount;
  for (int i = 0; i < m; ++i)
    if (w.rowtag[i] == 1) {
      node_of[i] = k;
      rec->node_map[k++] = i;
    }
  for (int i = 0; i < m; ++i)
    if (w.rowtag[i] == 0) {
      node_of[i] = -1;
      rec->node_map[k++] = i;
    }
  for (int i = 0; i < m; ++i)
    if (w.rowtag[i] == 2) {
      node_of[i] = -2;
      rec->node_map[k++] = i;
    }
  int q = 0;
  for (int j = 0; j < n; ++j)
    if (w.coltag[j] != 0) rec->arc_map[q++] = j;
  // A slack arc is stored as -(row + 1), so row 0 gives -1 and cannot be confused with column 0.
  for (int i = 0; i < m; ++i)
    if (w.rowtag[i] == 1 && sense_of(i) != 'E') rec->arc_map[q++] = -(i + 1);
  clk_charge(wc, 3u * static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(n));
  net_reset_network(env, net);
  nacc_sense(net) = d->objsen;
  st = net_grow_network(env, net, nn, na);
  if (st) return fail(st);
  nacc_nodes(net) = nn;
  nacc_arcs(net) = na;
  double total = 0;
  for (int v = dummy ? 1 : 0; v < nn; ++v) {
    const int i = rec->node_map[v];
    const double s = w.rowmult[i] * d->rhs[i];
    net_init_node_entry(net, nacc_node(net, v), s);
    total += s;
  }
  // The dummy takes the negated sum of the other supplies, so the total over the network is zero.
  if (dummy) net_init_node_entry(net, nacc_node(net, 0), -total);
  bool slack_like = false;
  for (int a = 0; a < na; ++a) {
    const int j = rec->arc_map[a];
    if (j < 0) {
      const int i = -j - 1;
      const double r = w.rowmult[i];
      const char s = sense_of(i);
      // A positive coefficient leaves its node and a negative one enters it. The slack of a 'G'
      // row has coefficient -1 and so points into the node, but a negative row multiplier turns it
      // round, and the reverse holds for 'L'.
      const bool into = (r > 0 && s == 'G') || (r < 0 && s == 'L');
      const int v = node_of[i];
      net_init_arc_entry(net, nacc_arc(net, a), into ? 0 : v, into ? v : 0, 0.0, kNetInf, 0.0);
      slack_like = true;
      continue;
    }
    if (j >= nstruct) slack_like = true;
    // Only the magnitude scales the flow, and the direction comes from the signs of the entries
    // below. A negative scale would swap the two bounds. With a scale of -0.5, a column with
    // bounds 0 and 10 becomes an arc with bounds 0 and 20 and half the cost per unit.
    const double sc = std::fabs(w.colscale[j]);
    int tail = -1, head = -1;
    const int64_t end = matbeg[j] + matcnt[j];
    for (int64_t p = matbeg[j]; p < end && (tail < 0 || head < 0); ++p) {
      const int i = matind[p];
      if (w.rowtag[i] != 1 || std::fabs(matval[p]) <= 1e-13) continue;
      if (matval[p] * sc * w.rowmult[i] > 0) {
        if (tail < 0) tail = node_of[i];
      } else if (head < 0) {
        head = node_of[i];
      }
    }
    // An end not found among the kept rows goes to node 0, which is the dummy whenever a column
    // has one end only.
    if (tail < 0) tail = 0;
    if (head < 0) head = 0;
    // Infinite bounds are recognised before scaling and set to the fixed value. Dividing 1e20 by a
    // scale of 2 would otherwise give 5e19, which looks like a finite bound.
    const double lo = d->lb[j] < -9e19 ? -kNetInf : d->lb[j] / sc;
    const double up = d->ub[j] > 9e19 ? kNetInf : d->ub[j] / sc;
    const double cost = (j < nstruct ? d->obj[j] : 0.0) * d->objsen * sc;
    net_init_arc_entry(net, nacc_arc(net, a), tail, head, lo, up, cost);
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(nn) + 6u * static_cast<uint64_t>(na));
  if (with_names && d->rowname && d->colname) {
    const char **nn_names = mem_alloc_n<const char *>(env, nn + 1);
    const char **an_names = mem_alloc_n<const char *>(env, na + 1);
    if (!nn_names || !an_names) st = VRNERR_NO_MEMORY;
    if (!st) {
      for (int v = 0; v < nn; ++v) {
        const int i = rec->node_map[v];
        nn_names[v] = i == -3 ? " dummy" : d->rowname[i];
      }
      for (int a = 0; a < na; ++a) {
        const int j = rec->arc_map[a];
        if (j < 0) an_names[a] = d->rowname[-j - 1];
        else if (j < nstruct) an_names[a] = d->colname[j];
        else an_names[a] = d->rowname[d->matind[d->matbeg[j]]];
      }
      st = util_add_names(env->allocator, nacc_arc_names(net), na, an_names);
      if (!st) st = util_add_names(env->allocator, nacc_node_names(net), nn, nn_names);
    }
    mem_free(env->allocator, &nn_names);
    mem_free(env->allocator, &an_names);
    if (st) {
      net_reset_network(env, net);
      return fail(st);
    }
  }
  if (env->lp_params->simdisplay != 0 && env->channel_ptr[2]) {
    msg_printf(env, env->channel_ptr[2], "Extracted network with %lld nodes", static_cast<long long>(nn));
    msg_printf(env, env->channel_ptr[2], " and %lld arcs", static_cast<long long>(na));
    if (slack_like) msg_printf(env, env->channel_ptr[2], ", including slacks");
    msg_printf(env, env->channel_ptr[2], ".\n");
  }
  if (d->name && d->name[0]) {
    st = net_set_prob_name(env, net, d->name);
    if (st) return fail(st);
  }
  rec->rows = m;
  rec->cols = n;
  rec->arcs = na;
  rec->nodes = nn;
  return 0;
}

// Carries the LP's basis over to the network as a starting basis. Each of the four status arrays
// may be null, in which case a temporary one is used and freed at the end; arrays passed in are
// filled for the caller.
int net_basis_lp_to_network(Environment *env, NetExtraction *rec, vrnlp *lp, int *cstat, int *rstat, vrnnet *net,
                            int *arc_stat, int *node_stat) {
  if (!rec) return VRNERR_NULL_POINTER;
  // A record without maps is accepted when the network is empty too, as there is no basis to carry
  // over then.
  if (!rec->node_map || !rec->arc_map) return nacc_arcs(net) == 0 && nacc_nodes(net) == 0 ? 0 : VRNERR_NULL_POINTER;
  if (!lp_has_basis(lp)) return VRNERR_NO_BASIS;
  const ProblemData *d = lp->data;
  const int m = d->nrows, nstruct = d->ncols;
  const int na = rec->arcs, nn = rec->nodes;
  int *cs = cstat, *rs = rstat, *as = arc_stat, *ns = node_stat;
  if (!cs) cs = mem_alloc_n<int>(env, nstruct + 1);
  if (!rs) rs = mem_alloc_n<int>(env, m + 1);
  if (!as) as = mem_alloc_n<int>(env, na + 1);
  if (!ns) ns = mem_alloc_n<int>(env, nn + 1);
  int *saved = mem_alloc_n<int>(env, na + 1);
  int st = (!cs || !rs || !as || !ns || !saved) ? VRNERR_NO_MEMORY : 0;
  if (!st) st = lp_get_basis(env, lp, cs, rs);
  if (!st) {
    // Slack and range-column arcs take their row's status, which is then
    // cleared for the node; the cleared rows are put back afterwards.
    for (int a = 0; a < na; ++a) {
      const int j = rec->arc_map[a];
      int row = -1;
      if (j < 0) row = -j - 1;
      else if (j >= nstruct) row = d->matind[d->matbeg[j]];
      if (row >= 0) {
        as[a] = rs[row];
        saved[a] = rs[row];
        // A basic row means that its slack is basic. If the status went to both the slack arc and
        // the node, one basic variable of the LP would be counted twice in the network.
        rs[row] = 0;
      } else {
        as[a] = cs[j];
      }
    }
    for (int v = 0; v < nn; ++v) {
      const int i = rec->node_map[v];
      // The dummy node has no row to take a status from and is entered as basic.
      ns[v] = i == -3 ? 1 : rs[i];
    }
    for (int a = 0; a < na; ++a) {
      const int j = rec->arc_map[a];
      int row = -1;
      if (j < 0) row = -j - 1;
      else if (j >= nstruct) row = d->matind[d->matbeg[j]];
      if (row >= 0) rs[row] = saved[a];
    }
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(na) + 2u * static_cast<uint64_t>(nn));
    st = net_copy_start_basis(env, net, as, ns);
  }
  if (cs != cstat) mem_free(env->allocator, &cs);
  if (rs != rstat) mem_free(env->allocator, &rs);
  if (as != arc_stat) mem_free(env->allocator, &as);
  if (ns != node_stat) mem_free(env->allocator, &ns);
  mem_free(env->allocator, &saved);
  return st;
}

// The reverse transfer, which also has to complete the basis for rows and columns outside the
// network. The result is installed in the LP when cstat is null; otherwise it is only returned in
// the arrays.
int net_basis_network_to_lp(Environment *env, NetExtraction *rec, vrnnet *net, int *arc_stat, int *node_stat,
                            vrnlp *lp, int *cstat, int *rstat) {
  if (!rec || !rec->node_map || !rec->arc_map) return VRNERR_NULL_POINTER;
  if (!lp_is_valid(lp) || !net_is_valid_network(net)) return VRNERR_NULL_POINTER;
  const ProblemData *d = lp->data;
  const int m = d->nrows, nstruct = d->ncols;
  const int na = rec->arcs, nn = rec->nodes;
  int *as = arc_stat, *ns = node_stat, *cs = cstat, *rs = rstat;
  if (!as) as = mem_alloc_n<int>(env, na + 1);
  if (!ns) ns = mem_alloc_n<int>(env, nn + 1);
  if (!cs) cs = mem_alloc_n<int>(env, nstruct + 1);
  if (!rs) rs = mem_alloc_n<int>(env, m + 1);
  int st = (!as || !ns || !cs || !rs) ? VRNERR_NO_MEMORY : 0;
  // When arc_stat is null both sets of statuses come from the network, and a node_stat array
  // passed in is overwritten. When arc_stat is given, a missing node_stat alone is fetched.
  if (!st && !arc_stat) st = net_get_basis(env, net, as, ns);
  if (!st && arc_stat && !node_stat) st = net_get_basis(env, net, nullptr, ns);
  if (!st) {
    // The -1 marks columns that no arc covers. They become nonbasic below, at a finite bound where
    // one exists, and with two finite bounds the sign of the objective term picks the side.
    for (int j = 0; j < nstruct; ++j) cs[j] = -1;
    for (int i = 0; i < m; ++i) rs[i] = 0;
    for (int a = 0; a < na; ++a) {
      const int j = rec->arc_map[a];
      if (j < 0) rs[-j - 1] = as[a] == 1 ? 1 : 0;
      else if (j >= nstruct) rs[d->matind[d->matbeg[j]]] = as[a] == 1 ? 1 : 0;
      else cs[j] = as[a];
    }
    for (int j = 0; j < nstruct; ++j) {
      if (cs[j] != -1) continue;
      const bool lo_inf = d->lb[j] <= -kNetInf, up_inf = d->ub[j] >= kNetInf;
      if (lo_inf && up_inf) cs[j] = VRN_FREE_SUPER;
      else if (lo_inf) cs[j] = VRN_AT_UPPER;
      else if (up_inf || d->obj[j] * d->objsen >= 0) cs[j] = VRN_AT_LOWER;
      else cs[j] = VRN_AT_UPPER;
    }
    // This runs after the arcs, so a basic node makes its row basic even where the slack arc has
    // just written 0. The dummy's -3 is skipped.
    for (int v = 0; v < nn; ++v) {
      const int i = rec->node_map[v];
      if (i >= 0 && ns[v] != 0) rs[i] = VRN_BASIC;
    }
    // Rows outside the network get their own slack as the basic variable. With 5 rows, 3 of them
    // kept, and a dummy, nn is 4 and the map has 6 entries, so places 4 and 5 are the two
    // remaining rows.
    for (int v = nn; v < m + (nn > 0 && rec->node_map[0] == -3 ? 1 : 0); ++v) rs[rec->node_map[v]] = VRN_BASIC;
    clk_charge(env_counter(env),
               2u * static_cast<uint64_t>(na) + 2u * static_cast<uint64_t>(nn) + 2u * static_cast<uint64_t>(m));
    if (!cstat) st = lp_copy_basis(env, lp, cs, rs);
  }
  if (as != arc_stat) mem_free(env->allocator, &as);
  if (ns != node_stat) mem_free(env->allocator, &ns);
  if (cs != cstat) mem_free(env->allocator, &cs);
  if (rs != rstat) mem_free(env->allocator, &rs);
  return st;
}

// Replaces node numbers by row indices in place, with -3 for the dummy node. An index out of range
// stops the loop with an error, and the entries before it have already been converted.
int net_map_nodes_to_rows(Environment *env, const NetExtraction *rec, int count, int *indices) {
  if (!rec || !indices) return VRNERR_NULL_POINTER;
  for (int k = 0; k < count; ++k) {
    if (indices[k] < 0 || indices[k] >= rec->nodes) return VRNERR_INDEX_RANGE;
    indices[k] = rec->node_map[indices[k]];
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count > 0 ? count : 0));
  return 0;
}

// Works in place like the node version. A result of -(i + 1) stands for the slack of row i, and a
// result at or above the number of structural columns is a range column.
int net_map_arcs_to_columns(Environment *env, const NetExtraction *rec, int count, int *indices) {
  if (!rec || !indices) return VRNERR_NULL_POINTER;
  for (int k = 0; k < count; ++k) {
    if (indices[k] < 0 || indices[k] >= rec->arcs) return VRNERR_INDEX_RANGE;
    indices[k] = rec->arc_map[indices[k]];
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count > 0 ? count : 0));
  return 0;
}

// Runs the whole extraction with names, and passes the basis along if the LP has one and at least
// one row was kept. The optional origin arrays must have room for one entry per arc and per node
// of the result.
int net_extract_from_lp(Environment *env, vrnnet *net, vrnlp *lp, int *arc_origins, int *node_origins) {
  if (!lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp_unscale_temporarily(env, lp);
  NetExtraction *rec = net_create_extraction(env, &st);
  if (!rec) return st ? st : VRNERR_NO_MEMORY;
  st = net_extract_network(env, rec, lp, net, 1);
  if (!st && lp_has_basis(lp) && rec->nodes > 0) st = net_basis_lp_to_network(env, rec, lp, nullptr, nullptr, net, nullptr, nullptr);
  if (!st && arc_origins) {
    // The mapping calls convert in place, so the arrays first receive the numbers 0, 1, 2 and so
    // on. This has to happen before the record is freed, because it holds the maps.
    for (int a = 0; a < rec->arcs; ++a) arc_origins[a] = a;
    clk_charge(env_counter(env), static_cast<uint64_t>(rec->arcs));
    st = net_map_arcs_to_columns(env, rec, rec->arcs, arc_origins);
  }
  if (!st && node_origins) {
    for (int v = 0; v < rec->nodes; ++v) node_origins[v] = v;
    clk_charge(env_counter(env), static_cast<uint64_t>(rec->nodes));
    st = net_map_nodes_to_rows(env, rec, rec->nodes, node_origins);
  }
  net_free_extraction(env, &rec);
  return st;
}
