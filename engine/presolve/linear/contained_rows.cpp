// contained_rows: rows made sparser by equality rows they contain.
//
// When every active column of an equality row e (at least three entries) is
// also in row R, R + h e for a multiple h brings in no column and cancels
// every column g whose multiple -d_g / a_eg equals h.  The multiple chosen is
// the one shared by the most columns of e (ties: the smallest magnitude),
// among those below 1 / r in magnitude (r the aggregator's pivot ratio,
// hidden parameter 1055).  Columns are untouched, so primal values carry over
// as they are; each combination pushes the dual record the other row
// combinations push.
//
// The rows holding all of e are found through e's column lists taken in
// ascending order of length: a counter per row counts the columns of e seen
// so far, so the shortest lists narrow the candidates first; once the lists
// left are longer than the candidates themselves, the candidates are scanned
// row-wise instead.  The work estimate t runs against the budget
// B f, B = 50 (nonzeros) + 100000, f = min(10, 0.1 + changes per row) after
// each row, so a productive call may spend up to ten times the base budget.
// Columns held by more than 1000 equality rows defer their rows to a last
// round without that limit (bit 2 of hidden parameter 1159 lifts both).
#include "presolve/linear/aggregator_int.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/runtime.h"

namespace {

bool is_equality(const PresolveRecord *rec, int i) {
  return rec->row_active[i] >= 0 && rec->row_lo[i] == rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]);
}

struct ContainWork {
  int *counter;      // [rows] columns of e seen in the row (0 between rows)
  int *touched;      // [rows] rows whose counter moved
  int *cand;         // [rows] rows still holding every column of e seen so far
  int *next_cand;    // [max(rows, cols)] scratch
  int *eqcount;      // [cols] equality rows holding the column (-1 removed)
  int *deferred;     // [rows]
  int *cols;         // [cols] e's active columns, ascending length
  int *lens;         // [cols] their lengths
  int64_t *suffix;   // [cols + 1] suffix sums of the lengths
  int *e_ind;        // [cols] e's entries in column order
  double *e_val;     // [cols]
  double *dense;     // [cols] R scattered (0 between rows)
  char *mark;        // [cols] remaining columns during a row scan
  double *lam;       // [cols] candidate multiples
  int *order;        // [cols]
  int *rows_changed; // [rows]
  char *changed;     // [rows]
  int *list;         // [rows] the rows of the current round
};

void free_work(Environment *env, ContainWork *w) {
  mem_free(env->allocator, &w->counter);
  mem_free(env->allocator, &w->touched);
  mem_free(env->allocator, &w->cand);
  mem_free(env->allocator, &w->next_cand);
  mem_free(env->allocator, &w->eqcount);
  mem_free(env->allocator, &w->deferred);
  mem_free(env->allocator, &w->cols);
  mem_free(env->allocator, &w->lens);
  mem_free(env->allocator, &w->suffix);
  mem_free(env->allocator, &w->e_ind);
  mem_free(env->allocator, &w->e_val);
  mem_free(env->allocator, &w->dense);
  mem_free(env->allocator, &w->mark);
  mem_free(env->allocator, &w->lam);
  mem_free(env->allocator, &w->order);
  mem_free(env->allocator, &w->rows_changed);
  mem_free(env->allocator, &w->changed);
  mem_free(env->allocator, &w->list);
}

bool open_work(Environment *env, int m, int n, ContainWork *w) {
  std::memset(w, 0, sizeof *w);
  const size_t M = static_cast<size_t>(std::max(m, 1)), N = static_cast<size_t>(std::max(n, 1));
  Allocator *A = env->allocator;
  w->counter = static_cast<int *>(mem_calloc(A, M, sizeof(int)));
  w->touched = mem_alloc_n<int>(env, M);
  w->cand = mem_alloc_n<int>(env, M);
  w->next_cand = mem_alloc_n<int>(env, std::max(M, N));
  w->eqcount = static_cast<int *>(mem_calloc(A, N, sizeof(int)));
  w->deferred = mem_alloc_n<int>(env, M);
  w->cols = mem_alloc_n<int>(env, N);
  w->lens = mem_alloc_n<int>(env, N);
  w->suffix = mem_alloc_n<int64_t>(env, N + 1);
  w->e_ind = mem_alloc_n<int>(env, N);
  w->e_val = mem_alloc_n<double>(env, N);
  w->dense = static_cast<double *>(mem_calloc(A, N, sizeof(double)));
  w->mark = static_cast<char *>(mem_calloc(A, N, 1));
  w->lam = mem_alloc_n<double>(env, N);
  w->order = mem_alloc_n<int>(env, N);
  w->rows_changed = mem_alloc_n<int>(env, M);
  w->changed = static_cast<char *>(mem_calloc(A, M, 1));
  w->list = mem_alloc_n<int>(env, M);
  if (!w->list || !w->counter || !w->touched || !w->cand || !w->next_cand || !w->eqcount || !w->deferred || !w->cols ||
      !w->lens || !w->suffix || !w->e_ind || !w->e_val || !w->dense || !w->mark || !w->lam || !w->order ||
      !w->rows_changed || !w->changed) {
    free_work(env, w);
    return false;
  }
  return true;
}

}  // namespace

void pre_refresh_row(PresolveRecord *rec, int i, WorkCounter *counter) {
  if (rec->row_active[i] < 0) return;
  // The compact copies keep only active entries after a rewrite; entries of
  // removed columns and zero values are skipped here all the same.
  int count = 0;
  double mn = 0, mx = 0;
  int mninf = 0, mxinf = 0;
  const int64_t b = rec->row_beg[i], e = rec->row_beg[i + 1];
  for (int64_t k = b; k < e; ++k) {
    const int j = rec->row_ind[k];
    const double a = rec->row_val[k];
    if (rec->col_active[j] < 0 || a == 0) continue;
    ++count;
    const double l = rec->lb[j], u = rec->ub[j];
    const double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;
    if (std::fabs(lo_b) >= 1e20) ++mninf;
    else mn += a * lo_b;
    if (std::fabs(hi_b) >= 1e20) ++mxinf;
    else mx += a * hi_b;
  }
  clk_charge(counter, 4u * static_cast<uint64_t>(e - b) + 1u);
  rec->row_min_act[i] = mn;
  rec->row_max_act[i] = mx;
  rec->row_min_inf[i] = mninf;
  rec->row_max_inf[i] = mxinf;
  rec->row_active[i] = count;
  if (count == 0) {
    // An empty row satisfied within the tolerance goes; a violated one stays
    // for the infeasibility test.
    const double eps = rec->eprhs;
    const double lo = rec->row_lo[i], hi = rec->row_hi[i];
    if ((pre_is_inf(lo) || lo < eps) && (pre_is_inf(hi) || hi > -eps)) pre_remove_row(rec, i);
  }
}

int pre_subtract_contained_row(Environment *env, PresolveRecord *rec, AggregatorState *st, int e, int ce,
                               const int *e_ind, const double *e_val, int R, double *dense, double *lam, int *order,
                               double ratio, double *work) {
  const AggLineStore &S = st->rows;
  const int64_t r0 = S.start[R];
  const int cr = S.count[R];
  for (int t = 0; t < cr; ++t) dense[S.ind[r0 + t]] = S.val[r0 + t];
  *work += cr;
  const double limit = 1.0 / ratio;
  double amax = 0;
  int nl = 0;
  for (int t = 0; t < ce; ++t) {
    const double a = e_val[t];
    amax = std::max(amax, std::fabs(a));
    const double q = -dense[e_ind[t]] / a;
    if (std::fabs(q) < limit && q != 0) lam[nl++] = q;
  }
  for (int t = 0; t < cr; ++t) dense[S.ind[r0 + t]] = 0;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(cr + ce) + 1u);
  if (nl == 0) return 0;
  for (int t = 0; t < nl; ++t) order[t] = t;
  std::sort(order, order + nl, [lam](int x, int y) { return lam[x] < lam[y] || (lam[x] == lam[y] && x < y); });
  clk_charge(rec->counter, static_cast<uint64_t>(nl) * 4u);
  const double s = std::min(1e4, std::max(1.0, amax));
  int best_len = 0;
  double h = 0;
  for (int a = 0; a < nl;) {
    const double first = lam[order[a]];
    int b = a + 1;
    while (b < nl && std::fabs(lam[order[b]] - first) * s <= 1e-10) ++b;
    const int len = b - a;
    if (len > best_len || (len == best_len && std::fabs(first) < std::fabs(h))) {
      best_len = len;
      h = first;
    }
    a = b;
  }
  pre_queue_neighbours(rec, R, 0, 0);
  return agg_add_row_multiple(env, rec, st, e, ce, e_ind, e_val, R, h, work);
}

int pre_sparsify_contained_rows(Environment *env, vrnlp *lp, PresolveRecord *rec, double *effort) {
  (void)lp;
  const int m = rec->orig_rows, n = rec->orig_cols;
  if (m == 0 || n == 0) return 0;
  const bool unlimited = (env->lp_params->presolve_aggressive_bits & 2) != 0;
  double nnz = 0;
  for (int j = 0; j < n; ++j) nnz += std::max(rec->col_active[j], 0);
  const double B = unlimited ? 1e75 : 50.0 * nnz + 100000.0;
  int K = unlimited ? 2100000000 : 1000;
  const double ratio = env->lp_params->aggregator_pivot_ratio > 0 ? env->lp_params->aggregator_pivot_ratio : 0.05;
  // Candidates: the rows changed since the end-of-pass steps last ran in
  // queue mode, every row otherwise.
  const bool queued = rec->queue_mode && rec->row_mark2;
  const int ncand0 = queued ? rec->row_queue2_len : m;
  bool any = false;
  for (int q = 0; q < ncand0 && !any; ++q) {
    const int e = queued ? rec->row_queue2[q] : q;
    any = is_equality(rec, e) && rec->row_active[e] >= 3;
  }
  clk_charge(rec->counter, static_cast<uint64_t>(ncand0) + 1u);
  if (!any) return 0;
  // Coefficients changed to 0 leave the copies first.
  if (rec->zero_entries) {
    const int st0 = pre_compact_matrix(env, rec);
    if (st0) return st0;
  }
  ContainWork w;
  if (!open_work(env, m, n, &w)) return 1001;
  AggregatorState *st = nullptr;
  int status = agg_create_state(env, rec, 1e75, &st);
  if (status) {
    free_work(env, &w);
    return status;
  }
  // Candidate list (copied: the queue may change while rows are combined).
  int *list = w.list;
  int nlist = 0;
  for (int q = 0; q < ncand0; ++q) list[nlist++] = queued ? rec->row_queue2[q] : q;
  for (int q = 0; q < nlist; ++q) {
    const int e = list[q];
    if (!is_equality(rec, e)) continue;
    const int64_t s0 = st->rows.start[e];
    for (int t = 0; t < st->rows.count[e]; ++t) ++w.eqcount[st->rows.ind[s0 + t]];
  }
  for (int j = 0; j < n; ++j)
    if (rec->col_active[j] < 0) w.eqcount[j] = -1;
  const AggLineStore &C = st->cols;
  double t = 0, f = 1;
  const int64_t changes0 = rec->coefs_changed;
  int64_t processed = 0;
  int nchanged = 0;
  int64_t positions = 0;
  for (int round = 0; round < 2 && !status; ++round) {
    int ndeferred = 0;
    for (int q = 0; q < nlist && t < B * f && !status; ++q) {
      ++positions;
      if (q % 100 == 0 && (status = env_check_termination(env))) break;
      const int e = list[q];
      if (!is_equality(rec, e) || st->rows.count[e] < 3) continue;
      // e's active columns with their lengths, ascending (ties by index).
      int G = 0;
      bool defer = false;
      const int64_t e0 = st->rows.start[e];
      for (int k = 0; k < st->rows.count[e]; ++k) {
        const int j = st->rows.ind[e0 + k];
        if (rec->col_active[j] <= 0) continue;
        if (w.eqcount[j] > K) defer = true;
        w.e_ind[G] = j;
        w.e_val[G] = st->rows.val[e0 + k];
        w.cols[G] = j;
        w.lens[G] = rec->col_active[j];
        ++G;
      }
      if (G < 3) continue;
      if (defer) {
        w.deferred[ndeferred++] = e;
        continue;
      }
      ++processed;
      for (int k = 0; k < G; ++k) w.order[k] = k;
      std::sort(w.order, w.order + G, [&](int x, int y) {
        return w.lens[x] < w.lens[y] || (w.lens[x] == w.lens[y] && w.cols[x] < w.cols[y]);
      });
      // cols / lens in that order; suffix sums S_l.
      for (int k = 0; k < G; ++k) w.next_cand[k] = w.cols[w.order[k]];
      for (int k = 0; k < G; ++k) w.lens[k] = rec->col_active[w.next_cand[k]];
      for (int k = 0; k < G; ++k) w.cols[k] = w.next_cand[k];
      w.suffix[G] = 0;
      for (int k = G - 1; k >= 0; --k) w.suffix[k] = w.suffix[k + 1] + w.lens[k];
      clk_charge(rec->counter, 4u * static_cast<uint64_t>(G) + 2u);
      w.counter[e] = -1;
      int ntouched = 0;
      auto apply = [&](int R) {
        const int st_ = pre_subtract_contained_row(env, rec, st, e, G, w.e_ind, w.e_val, R, w.dense, w.lam, w.order,
                                                   ratio, &t);
        if (!st_ && !w.changed[R]) {
          w.changed[R] = 1;
          w.rows_changed[nchanged++] = R;
        }
        return st_;
      };
      int ncur = 0;
      for (int l = 0; l < G && !status; ++l) {
        const int c = w.cols[l];
        int64_t P = 0;
        ncur = 0;
        // The column list of c: rows with counter l (all of c_1 .. c_l-1).
        for (int u = 0; u < C.count[c] && !status; ++u) {
          const int R = C.ind[C.start[c] + u];
          if (R < 0 || rec->row_active[R] < 0 || w.counter[R] != l) continue;
          if (st->rows.count[R] < G) continue;
          if (l == 0) w.touched[ntouched++] = R;
          ++w.counter[R];
          if (w.counter[R] == G) {
            status = apply(R);
          } else {
            w.cand[ncur++] = R;
            P += st->rows.count[R];
          }
        }
        t += w.lens[l];
        if (ncur == 0 || status) break;
        // The lists left are longer than the candidates: scan the candidates.
        if (l + 1 < G && w.suffix[l + 1] / 2 >= P + 2 * (G - (l + 1))) {
          for (int k = l + 1; k < G; ++k) w.mark[w.cols[k]] = 1;
          double scan = 0.4 * 2 * (G - l - 1);
          for (int k = 0; k < ncur && !status; ++k) {
            const int R = w.cand[k];
            const int need = G - l - 1;
            int found = 0;
            const int64_t r0 = st->rows.start[R];
            for (int v = 0; v < st->rows.count[R] && found < need; ++v) {
              found += w.mark[st->rows.ind[r0 + v]];
              scan += 0.4;
            }
            if (found == need) status = apply(R);
          }
          for (int k = l + 1; k < G; ++k) w.mark[w.cols[k]] = 0;
          t += scan;
          ncur = 0;
          break;
        }
      }
      t += G;
      for (int k = 0; k < ntouched; ++k) w.counter[w.touched[k]] = 0;
      w.counter[e] = 0;
      f = std::min(10.0, static_cast<double>(rec->coefs_changed - changes0) / static_cast<double>(processed) + 0.1);
    }
    if (status || ndeferred == 0 || !(t < B * f)) break;
    // The deferred rows once more, without the column limit.
    std::memcpy(list, w.deferred, sizeof(int) * static_cast<size_t>(ndeferred));
    nlist = ndeferred;
    K = 2100000000;
  }
  clk_charge(rec->counter, 5u * static_cast<uint64_t>(t) + 3u * static_cast<uint64_t>(positions));
  if (!status && nchanged > 0) {
    status = agg_write_back_matrix(env, rec, st);
    for (int k = 0; !status && k < nchanged; ++k) pre_refresh_row(rec, w.rows_changed[k], rec->counter);
  }
  if (effort) *effort += std::min(1.0, B > 0 ? t / B : 1.0);
  agg_free_state(env, &st);
  free_work(env, &w);
  return status;
}
