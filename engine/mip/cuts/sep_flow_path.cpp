// sep_flow_path: flow path cuts (see sep_flow_path.h for the inequality and why it
// holds).
#include "mip/cuts/sep_flow_path.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;

// Counts of zero or less are dropped before the cast, which would otherwise turn a negative count
// into a huge unsigned one.
inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// A front mark flagged by the row gain: -2 - front position.
inline int32_t flag_mark(int32_t q) { return -2 - q; }
// Position 0 flags as -2 and position 3 as -5, so -1 stays free to mean "not in the front list".
inline bool flagged(int32_t mark) { return mark <= -2; }

// The direction row i is read in (+1, or -1 for a row read negated).
inline double row_dir(const FlowPathModel *md, int i) { return md->row_sign ? md->row_sign[i] : 1.0; }

// The part of row i that fixed columns take at the point: rhs less their
// activity, in the row's direction.  Its cost is counted in the scan of the
// row that reads it.
double free_rhs(const FlowPathModel *md, const int32_t *colclass, int row) {
  // Fixed columns are removed at their point value, so a row with rhs 7 and a fixed column at 2
  // with coefficient 1 leaves 5 for the other arcs, or -5 when read negated.
  const double sg = row_dir(md, row);
  double g = sg * md->rhs[row];
  for (int64_t e = md->rbeg[row]; e < md->rend[row]; ++e)
    if (colclass[md->rind[e]] == FP_COL_FIXED) g -= md->x[md->rind[e]] * sg * md->rval[e];
  return g;
}

// Sorts columns and rows into those a path may use. The result depends only on bounds, types,
// senses and coefficients, not on the point, so one pass can serve the searches from many start
// rows.
void compute_classes(const FlowPathModel *md, int32_t *colclass, int32_t *rowclass, int32_t *colmark,
                     WorkCounter *counter) {
  int64_t units = 0;
  for (int j = 0; j < md->n; ++j) {
    colmark[j] = -1;
    // The fixed test comes first, so a binary whose bounds have met counts as fixed and does not
    // exclude its rows.
    if (std::fabs(md->ub[j] - md->lb[j]) < kTiny) colclass[j] = FP_COL_FIXED;
    else if ((md->ctype && md->ctype[j] == 'B') || md->lb[j] < -kTiny) colclass[j] = FP_COL_EXCLUDED;
    else colclass[j] = FP_COL_FREE;
  }
  // A usable row is a flow balance: sense L or E, with coefficient +1 or -1 on each column that is
  // not fixed. A fixed column may have any coefficient, because it only shifts the right-hand
  // side.
  for (int i = 0; i < md->m; ++i) {
    int32_t c = (md->sense[i] == 'L' || md->sense[i] == 'E') ? FP_ROW_FREE : FP_ROW_EXCLUDED;
    for (int64_t e = md->rbeg[i]; e < md->rend[i] && c == FP_ROW_FREE; ++e) {
      const int j = md->rind[e];
      const double a = std::fabs(md->rval[e]);
      if (colclass[j] == FP_COL_EXCLUDED) c = FP_ROW_EXCLUDED;
      else if (colclass[j] != FP_COL_FIXED && (a < 0.9999999999 || a > 1.0000000001)) c = FP_ROW_EXCLUDED;
      units += 3;
    }
    rowclass[i] = c;
    units += 4;
  }
  charge(counter, units);
}

}  // namespace

// Picks the direction of each equality so that the right-hand side left after the fixed columns is
// not negative. With rhs 2 and a column fixed at 5 with coefficient 1, -3 remains, so the row is
// read negated and demands 3. Other rows keep +1, since negating an inequality would reverse its
// sense.
void cut_flow_path_row_signs(const FlowPathModel *md, int8_t *row_sign, WorkCounter *counter) {
  int64_t units = md->m;
  for (int i = 0; i < md->m; ++i) {
    row_sign[i] = 1;
    if (md->sense[i] != 'E') continue;
    double r = md->rhs[i];
    for (int64_t e = md->rbeg[i]; e < md->rend[i]; ++e) {
      const int j = md->rind[e];
      if (std::fabs(md->ub[j] - md->lb[j]) < kTiny) r -= md->lb[j] * md->rval[e];
    }
    units += md->rend[i] - md->rbeg[i];
    if (r < -kTiny) row_sign[i] = -1;
  }
  charge(counter, units);
}

// Estimates how much the violation grows if the row is appended at position k. Returns 1 when the
// row cannot join, and the gain is then only a partial sum. On entry the mark of each front column
// must equal its index in the front list; the second loop restores exactly that, so candidates can
// be tried one after another.
int cut_flow_path_row_gain(int row, const FlowPathModel *md, const int32_t *colclass, const int32_t *rowclass,
                           int32_t *colmark, const FlowPathFront *front, const double *Z, int k, int nfront,
                           double *gain, WorkCounter *counter) {
  (void)rowclass;
  int64_t units = 0;
  const double g = free_rhs(md, colclass, row);
  const double l = Z[k] + g;
  const double sg = row_dir(md, row);
  double s = 0.0;
  int refused = 0;
  int64_t e = md->rbeg[row];
  for (; e < md->rend[row]; ++e) {
    const int j = md->rind[e];
    const int32_t c = colclass[j];
    if (c == FP_COL_FIXED) continue;
    const double a = sg * md->rval[e];
    // An arc the path already holds may come back only with the opposite sign: an outflow must
    // enter this row and an inflow must leave it.
    if (c < -1 || c > 1 || (c == FP_COL_OUTFLOW && a < -kTiny) || (c == FP_COL_INFLOW && a > kTiny)) {
      refused = 1;
      break;
    }
    const double xj = md->x[j];
    if (c == FP_COL_OUTFLOW) {
      // The value was subtracted when the arc left an earlier row; now that both its ends lie in
      // the path, it is given back.
      s += xj;
    } else if (c == FP_COL_INFLOW) {
      s -= xj;
      const int32_t q = colmark[j];
      if (q >= 0) {
        // The flag tells the front loop below that this row takes the arc up, and it also keeps a
        // repeated entry from being counted twice.
        colmark[j] = flag_mark(q);
        s += (l - Z[front->pos[q]]) * front->X[q] - xj;
      }
    } else if (a > kTiny) {
      const int p = md->partner ? md->partner[j] : -1;
      // A new inflow counts by what it carries beyond its share of the row's demand: with x = 4, g
      // = 3 and a partner at 0.5 the gain is 4 - 1.5 = 2.5, without a partner 4 - 3 = 1.
      const double t = p >= 0 ? xj - g * md->x[p] : xj - g;
      if (t > kTiny) s += t;
    } else {
      s -= xj;
    }
  }
  // The entry that refused the row was scanned too.
  units += 3 * (e - md->rbeg[row] + refused);
  // The front entries (their flagged marks are set back in any case).
  for (int q = 0; q < nfront; ++q) {
    const int j = front->col[q];
    const double delta = l - Z[front->pos[q]];
    const double X = front->X[q];
    const bool was = flagged(colmark[j]);
    colmark[j] = q;
    if (refused) continue;
    // A front arc already counts x - X * (delta - g). If the new demand uses that up, the whole
    // amount is taken back, otherwise only X * g. With x = 5, X = 1 and Z[k] - Z[pos] = 2 the arc
    // counts 3: g = 4 takes back 3, g = 1 takes back 1.
    if (was || md->x[j] - X * delta <= kTiny) s += X * (delta - g) - md->x[j];
    else s -= X * g;
  }
  units += 7 * static_cast<int64_t>(nfront);
  charge(counter, units);
  *gain = s;
  return refused;
}

// Grows a path greedily from the start row using estimated gains, then walks it backwards to get
// the real demands, builds the inequality and measures its violation again. Status 0 with *nnz 0
// means that no cut was found.
int cut_flow_path_search(Environment *env, SeparationContext *ctx, int start, const FlowPathModel *md,
                         double threshold, int max_rows, int min_rows, int *nnz, double *rhs, int32_t *ind,
                         double *val) {
  *nnz = 0;
  *rhs = 0.0;
  if (!ctx) return 1004;
  const int n = md->n, m = md->m;
  WorkCounter *wc = env ? env_counter(env) : nullptr;
  if (int st = cut_ensure_work_arrays(env, ctx, 0, std::max(n, m) + 1, CUT_WS_FLOWPATH)) return st;
  if (ctx->ws_dim < n || ctx->ws_dim < m) return 0;  // the context is smaller than the model
  int32_t *colclass = ctx->ws_fp_int[0];
  int32_t *rowclass = ctx->ws_fp_int[1];
  int32_t *colmark = ctx->ws_fp_int[2];  // front marks, then partner marks; -1 between uses
  FlowPathFront front{ctx->ws_int[0], ctx->ws_int[1], ctx->ws_fp_dbl[0]};
  int32_t *cands = ctx->ws_int[2];
  // The classes outlive the call, so after changing them each exit must set the path's rows and
  // columns back to free and the marks back to -1; otherwise the next start row would see a stale
  // path.
  if (ctx->ws_flowpath_state == 0) {
    compute_classes(md, colclass, rowclass, colmark, wc);
    ctx->ws_flowpath_state = 1;
  }
  if (start < 0 || start >= m || rowclass[start] != FP_ROW_FREE) return 0;
  const double theta = std::fabs(threshold);
  // The clamp protects the fixed-size arrays below; Z and D have one more entry because position k
  // + 1 is written while row k is handled.
  max_rows = std::min(std::max(max_rows, 1), FLOWPATH_MAX_ROWS);
  double Z[FLOWPATH_MAX_ROWS + 1], D[FLOWPATH_MAX_ROWS + 1];
  int path[FLOWPATH_MAX_ROWS];
  // The front list grows up from 0 and the back list down from n in the same arrays. They cannot
  // meet, because a column holds at most one slot at a time.
  int nfront = 0, back = n;  // back list: entries back .. n-1 of the shared list
  int64_t units = 0;
  Z[0] = 0.0;
  double v = 0.0;
  if (cut_flow_path_row_gain(start, md, colclass, rowclass, colmark, &front, Z, 0, 0, &v, wc)) return 0;
  int w = start, k = 0;
  while (true) {
    // 1. The row joins the path.
    rowclass[w] = FP_ROW_IN_PATH;
    path[k] = w;
    const double r = free_rhs(md, colclass, w);
    // Z accumulates only positive demands, so Z[b] - Z[a] is the demand of path rows a to b - 1
    // and never decreases as the path grows.
    Z[k + 1] = Z[k] + std::max(r, 0.0);
    // 2. Its arcs.
    const double sw = row_dir(md, w);
    const int first_new = nfront;
    for (int64_t e = md->rbeg[w]; e < md->rend[w]; ++e) {
      const int j = md->rind[e];
      const int32_t c = colclass[j];
      if (c == FP_COL_FIXED) continue;
      if (c == FP_COL_OUTFLOW) {
        colclass[j] = FP_COL_THROUGH;
      } else if (c == FP_COL_INFLOW) {
        colclass[j] = FP_COL_INFLOW_AGAIN;
        colmark[j] = -1;
      } else if (sw * md->rval[e] > kTiny) {
        const int p = md->partner ? md->partner[j] : -1;
        front.col[nfront] = j;
        front.pos[nfront] = k;
        // X is the share of the demand charged to the arc: the partner's value at the point, or
        // the full 1 without a partner.
        front.X[nfront] = p >= 0 ? md->x[p] : 1.0;
        colmark[j] = nfront++;
        colclass[j] = FP_COL_INFLOW;
      } else {
        --back;
        front.col[back] = j;
        front.pos[back] = k;
        colclass[j] = FP_COL_OUTFLOW;
      }
    }
    units += 4 * (md->rend[w] - md->rbeg[w]);
    // 3. Filter the front list.
    {
      int kept = 0;
      for (int q = 0; q < nfront; ++q) {
        const int j = front.col[q];
        bool keep;
        // An older arc stays only if this row did not take it up and its flow still exceeds its
        // share of the demand since it entered. With x = 3 and X = 0.5, a demand of 4 keeps it (3
        // against 2) and a demand of 8 drops it (3 against 4).
        if (q < first_new) keep = colmark[j] >= 0 && md->x[j] >= (Z[k + 1] - Z[front.pos[q]]) * front.X[q] + kTiny;
        else keep = md->x[j] > front.X[q] * std::max(r, 0.0) + kTiny;
        units += 3;
        if (!keep) {
          if (colmark[j] >= 0) colmark[j] = -1;
          continue;
        }
        front.col[kept] = j;
        front.pos[kept] = front.pos[q];
        front.X[kept] = front.X[q];
        // The mark must follow the entry to its new index, since the row gain uses marks as
        // indices into this list.
        colmark[j] = kept++;
        units += 4;
      }
      nfront = kept;
    }
    // 4. Inflow arcs that leave here join the back list.
    for (int64_t e = md->rbeg[w]; e < md->rend[w]; ++e) {
      const int j = md->rind[e];
      if (colclass[j] != FP_COL_INFLOW_AGAIN) continue;
      colclass[j] = FP_COL_INFLOW_LEFT;
      --back;
      front.col[back] = j;
      front.pos[back] = k;
    }
    units += 3 * (md->rend[w] - md->rbeg[w]);
    // 5. Extend by the best next row.
    ++k;
    // From here on k is the number of rows in the path. Growth stops once the estimate passes the
    // threshold, even if further rows could add more.
    if (v > theta || k >= max_rows) break;
    int ncand = 0;
    for (int64_t e = md->rbeg[w]; e < md->rend[w]; ++e) {
      const int j = md->rind[e];
      // Only arcs leaving the last row are followed, so the path stays a chain; arcs with almost
      // no flow are ignored.
      if (colclass[j] != FP_COL_OUTFLOW || !(md->x[j] > 1e-5)) continue;
      for (int64_t f = md->cbeg[j]; f < md->cend[j]; ++f) {
        const int i = md->cind[f];
        if (i < 0 || i >= m || row_dir(md, i) * md->cval[f] <= kTiny || rowclass[i] != FP_ROW_FREE) continue;
        // The temporary class keeps a row that several arcs lead to from being listed twice. It is
        // undone before the gains are computed, so rows not chosen remain available.
        rowclass[i] = FP_ROW_LISTED;
        cands[ncand++] = i;
      }
      units += md->cend[j] - md->cbeg[j];
    }
    for (int q = 0; q < ncand; ++q) rowclass[cands[q]] = FP_ROW_FREE;
    int best = -1;
    double bgain = 0.0;
    for (int q = 0; q < ncand; ++q) {
      double gq = 0.0;
      if (cut_flow_path_row_gain(cands[q], md, colclass, rowclass, colmark, &front, Z, k, nfront, &gq, wc)) continue;
      // The comparison is strict, so a tie keeps the row found first, and the path ends when no
      // candidate has a positive gain.
      if (gq > bgain) bgain = gq, best = cands[q];
    }
    if (best < 0) break;
    v += bgain;
    w = best;
  }
  // The marks are cleared here because the cut construction reuses the same array for partner
  // columns.
  for (int q = 0; q < nfront; ++q) colmark[front.col[q]] = -1;
  auto reset_path = [&]() {
    for (int q = 0; q < k; ++q) {
      const int i = path[q];
      rowclass[i] = FP_ROW_FREE;
      for (int64_t e = md->rbeg[i]; e < md->rend[i]; ++e)
        if (colclass[md->rind[e]] < FP_COL_FIXED) colclass[md->rind[e]] = FP_COL_FREE;
    }
  };
  // With min_rows 2, a path that never got past its start row yields no cut.
  if (k < std::max(min_rows, 1)) {
    reset_path();
    charge(wc, units);
    return 0;
  }
  // 5. Outflow pass: the back entries become bounded or stay in the cut.
  double s = 0.0;
  double Xupto[FLOWPATH_MAX_ROWS];  // sum of X over the front entries of positions up to q
  for (int q = 0; q < k; ++q) Xupto[q] = 0.0;
  for (int q = 0; q < nfront; ++q) Xupto[front.pos[q]] += front.X[q];
  // The running sum turns X values of 0.5 at position 0 and 0.25 at position 2 into 0.5, 0.5,
  // 0.75.
  for (int q = 1; q < k; ++q) Xupto[q] += Xupto[q - 1];
  for (int b = back; b < n; ++b) {
    const int j = front.col[b];
    if (colclass[j] >= 0) continue;  // an arc through the path
    const double Xt = Xupto[front.pos[b]];
    // Bounding an outflow adds its upper bound to the demand of all front arcs up to its position,
    // a cost of ub * Xt, while keeping it in the cut costs x. The cheaper way is taken: with ub =
    // 10 and Xt = 0.75, x = 8 is bounded (7.5) and x = 7 stays. An infinite bound cannot be used.
    if (md->ub[j] < 1e20 && md->x[j] > md->ub[j] * Xt) {
      colclass[j] = FP_COL_BOUNDED;
    } else {
      colclass[j] = FP_COL_REMOVED;
      s -= md->x[j];
    }
  }
  // Removed outflows are kept in place: mark them in the back list.
  int nremoved = 0;
  // This has to happen before the demand pass, which resets the classes. The write index never
  // passes the read index, so compacting in place loses nothing.
  for (int b = back; b < n; ++b)
    if (colclass[front.col[b]] == FP_COL_REMOVED) front.col[back + nremoved++] = front.col[b];
  // 6. Demand pass from the last path row to the first.
  D[k] = 0.0;
  // D[q] is the demand of rows q to the end, which an inflow entering at q can serve. A bounded
  // outflow raises its row's demand by its upper bound: rhs 3 with a bound of 10 gives 13.
  for (int q = k - 1; q >= 0; --q) {
    const int i = path[q];
    rowclass[i] = FP_ROW_FREE;
    const double sg = row_dir(md, i);
    double a = sg * md->rhs[i];
    for (int64_t e = md->rbeg[i]; e < md->rend[i]; ++e) {
      const int j = md->rind[e];
      const int32_t c = colclass[j];
      const double aij = sg * md->rval[e];
      if (c == FP_COL_FIXED || (c == FP_COL_BOUNDED && aij < -kTiny)) a -= md->ub[j] * aij;
    }
    // Reset after the whole row is read: a bounded arc may repeat in it.
    for (int64_t e = md->rbeg[i]; e < md->rend[i]; ++e)
      if (colclass[md->rind[e]] < FP_COL_FIXED) colclass[md->rind[e]] = FP_COL_FREE;
    D[q] = D[q + 1] + std::max(a, 0.0);
    units += 3 * (md->rend[i] - md->rbeg[i]);
  }
  // 7. Inflow selection.
  int kept = 0;
  for (int q = 0; q < nfront; ++q) {
    const int j = front.col[q];
    // The arcs are judged again with the final demands, which include the bounded outflows: x = 5,
    // D = 8 and X = 0.5 leave 1, so the arc is kept and adds 1 to s.
    const double d = md->x[j] - D[front.pos[q]] * front.X[q];
    if (d > kTiny) {
      front.col[kept] = j;
      front.pos[kept] = front.pos[q];
      front.X[kept] = front.X[q];
      ++kept;
      s += d;
      units += 5;
    }
  }
  if (s < theta) {
    charge(wc, units);
    return 0;
  }
  // 8. The cut.
  int cnt = 0;
  double t = 0.0;
  for (int q = 0; q < kept; ++q) {
    const int j = front.col[q];
    const double Q = D[front.pos[q]];
    ind[cnt] = j;
    val[cnt++] = 1.0;
    // The demand term goes to the partner's coefficient, or to the right-hand side when there is
    // no partner.
    const int p = md->partner ? md->partner[j] : -1;
    if (p < 0) {
      t += Q;
    } else if (colmark[p] >= 0) {
      // Arcs sharing a partner share one entry, so no index appears twice; the larger demand wins,
      // for example -5 and -8 become -8.
      val[colmark[p]] = std::min(val[colmark[p]], -Q);
    } else if (Q > kTiny) {
      colmark[p] = cnt;
      ind[cnt] = p;
      val[cnt++] = -Q;
    }
  }
  for (int q = 0; q < nremoved; ++q) {
    ind[cnt] = front.col[back + q];
    val[cnt++] = -1.0;
  }
  // Both arcs and partners are in ind, so this clears the marks set above, and it must run before
  // the violation test can return.
  for (int q = 0; q < cnt; ++q) colmark[ind[q]] = -1;
  units += 2 * static_cast<int64_t>(cnt) + 3 * static_cast<int64_t>(cnt);
  // 9. Violation.
  double viol = -t;
  for (int q = 0; q < cnt; ++q) viol += val[q] * md->x[ind[q]];
  charge(wc, units);
  // The violation must also grow with the length of the cut: at a threshold of 0.1, a cut with 8
  // entries needs more than 0.8.
  if (viol <= theta || viol <= theta * cnt) return 0;
  *nnz = cnt;
  *rhs = t;
  return 0;
}

// Tries each row as a start and stores the cuts found in the given slot. Missing inputs or empty
// limits give status 0 with both output counts at 0.
int cut_separate_flow_path(Environment *env, vrnlp *, vrnlp *problem, vrnlp *, MipObject *mip,
                           MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                           int64_t max_nnz, int *out_cuts, int64_t *out_nnz) {
  *out_cuts = 0;
  *out_nnz = 0;
  if (!problem || !problem->data || !mip || !search || !search->lp_x || !ctx || !pool) return 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  const auto *store = static_cast<const ImplicationStore *>(mip->implications.current);
  const int32_t *partner = store ? mip_implications_partner_array(store) : nullptr;
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  if (!partner || !rb || !re || !ri || !rv || !mip->upper_bounds || !mip->lower_bounds) return 0;
  // The row-wise matrix must describe the same columns and rows as the problem's column-wise one,
  // because the search moves between the two with shared indices.
  if (max_cuts < 1 || max_nnz < 1 || m < 1 || mip->slack_base != n || mip->row_count < m) return 0;
  if (store->column_count != n) return 0;
  // The column ends of the problem's column-wise matrix.
  WorkCounter *wc = env_counter(env);
  TempArrayPool *tmp = search->temp_arrays;
  const bool pooled = tmp && tmp->columns >= n && tmp->columns > 2;
  // The pooled arrays are taken and returned with the same size pn, so it must not change in
  // between.
  const int pn = pooled ? tmp->columns : n;
  int32_t *ind = pooled ? mip_tmp_get_col_ints(env, tmp, pn) : mem_alloc_n<int32_t>(env, std::max(n, 1));
  int64_t *cend = pooled ? mip_tmp_get_col_words(env, tmp, pn) : mem_alloc_n<int64_t>(env, std::max(n, 1));
  double *val = pooled ? mip_tmp_get_col_doubles(env, tmp, pn) : mem_alloc_n<double>(env, std::max(n, 1));
  int8_t *row_sign = mem_alloc_n<int8_t>(env, m);
  int st = 0;
  if (!ind || !cend || !val || !row_sign) st = 1001;
  if (!st) {
    for (int j = 0; j < n; ++j) cend[j] = d->matbeg[j] + d->matcnt[j];
    const FlowPathModel md{n, m, d->ctype, mip->lower_bounds, mip->upper_bounds, d->matbeg, cend, d->matind,
                           d->matval, rb, re, ri, rv, d->rhs, d->sense, search->lp_x, partner, row_sign};
    // The model already points to row_sign, which is still unset here; this call fills it without
    // reading it and must come before the first search.
    cut_flow_path_row_signs(&md, row_sign, wc);
    // The limits are checked before each search, so the last cut may exceed the nonzero limit: at
    // 95 of 100, a cut with 12 entries gives 107.
    for (int j = 0; j < m && !st && *out_cuts < max_cuts && *out_nnz < max_nnz; ++j) {
      int cnt = 0;
      double rhs = 0.0;
      // The search takes the absolute value of the threshold, so -0.1 asks for a violation above
      // 0.1.
      st = cut_flow_path_search(env, ctx, j, &md, -0.1, FLOWPATH_MAX_ROWS, 2, &cnt, &rhs, ind, val);
      if (st || cnt == 0) continue;
      int duplicate = 0, rejected = 0;
      st = cut_add_to_slot(env, pool, slot, CUT_FLOWPATH, 1, cnt, 'L', rhs, 1e75, ind, val, &duplicate, nullptr,
                           &rejected);
      // Cuts the slot reports as duplicate or rejected do not use up the limits.
      if (!st && !duplicate && !rejected) {
        ++*out_cuts;
        *out_nnz += cnt;
      }
    }
  }
  charge(wc, static_cast<int64_t>(n) + m);
  if (pooled) {
    mip_tmp_put_col_ints(tmp, &ind, pn);
    mip_tmp_put_col_words(tmp, &cend, pn);
    mip_tmp_put_col_doubles(tmp, &val, pn);
  } else {
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &cend);
    mem_free(env->allocator, &val);
  }
  mem_free(env->allocator, &row_sign);
  return st;
}
