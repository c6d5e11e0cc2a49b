// candidates_impl: the candidate kernel (template), which chooses a basis among
// candidate columns while it factors.
//
// The kernel is given a column set (usually more columns than rows) with row
// weights (smaller preferred as pivot rows) and column weights (larger
// preferred as pivot columns).  It loads the set row-wise, takes the weighted
// singleton pivots, then eliminates the active submatrix with a Markowitz
// search over two PivotBuckets, parking rows and columns that offer no
// acceptable entry.  When the search runs dry it brings in columns from the
// first reserve (transformed through the pivots taken so far), completes rows
// of high row weight with logical columns and looks for structural replacements
// in the second reserve.  Unpivoted rows end with their slack, range or an
// artificial column.  The elimination step, the fill placement, the largest-
// entry-first rule of active rows, the row- and column-file operations and the
// final assembly are the square kernel's own (Kernel<Tr>), so the factor left
// behind has the layout every solve and update works on.
#pragma once

#include <algorithm>
#include <cmath>

#include "lu/driver_impl.h"
#include "lu/kernel_impl.h"
#include "lu/partial_impl.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace luk {

// Column arrays (colcount, col_done, cstart, mark) go by position 0..n-1, while gm and cw go by
// problem column; cmap links the two. In the row file the rows grow up from the front to used and
// the L columns grow down from the back at ltop, so the two must not meet. The using lines are
// needed because a template does not look up plain names in a base that depends on its parameter.
template <class Tr> struct CandKernel : Kernel<Tr> {
  using Base = Kernel<Tr>;
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  using Base::a_end;
  using Base::active;
  using Base::cfile;
  using Base::ccap;
  using Base::col_done;
  using Base::colcount;
  using Base::cstart;
  using Base::cused;
  using Base::d;
  using Base::dense;
  using Base::env;
  using Base::f;
  using Base::fillc;
  using Base::list;
  using Base::lp;
  using Base::ltop;
  using Base::m;
  using Base::mark;
  using Base::mask;
  using Base::n;
  using Base::pivots;
  using Base::queue;
  using Base::row_done;
  using Base::tol;
  using Base::u;
  using Base::used;
  using Base::wc;
  using Base::work;
  using Base::RI;
  using Base::RV;
  using Base::rstart;
  using Base::rcount;

  int *cmap = nullptr;        // column map: problem column of each position
  int cap = 0;                // positions the arrays hold (c)
  int X = 0;                  // largest column set: min(c, trunc(1.5 m))
  // The first reserve as count and list, changed in place: columns that are tried leave it and
  // columns without room come back. The count pointer may be null when there is no reserve.
  int *res1_n = nullptr, *res1 = nullptr;
  int *res2_n = nullptr, *res2 = nullptr;
  // Rows of weight wbound or more can be completed with logicals when the search runs dry; lighter
  // rows are the preferred ones that reserve columns should still cover.
  double wbound = 0;
  const double *rw = nullptr;
  double *cw = nullptr;
  double *gm = nullptr;       // growth measure by problem column
  // Lets retry_with_new_columns scan the structural columns. eliminate_active clears it after the
  // first retry, so that scan happens at most once in a run.
  int first_pass = 0;
  // Null when no restart may be asked for. Set to 1 once columns were appended to cmap without
  // being factored; from then on the row and column files no longer match the set, and the run
  // must end.
  int *restart = nullptr;
  // Nonzero changes the limits on new columns, skips the early use of the first reserve and
  // switches off the growth and small-entry tests of insert_columns.
  int batch = 0;
  PivotBuckets *rb = nullptr, *cb = nullptr;
  int64_t bnnz = 0;           // basis nonzeros of the column set
  int32_t *rowstep = nullptr; // [m] scratch: pivot step of a row or -1
  V *rdense = nullptr;        // [m] scratch by row, zero between uses
  int32_t *rmark = nullptr;   // [m] scratch marks by row, zero between uses
  int32_t *rlist = nullptr;   // [m] scratch rows
  int32_t *cbuf = nullptr;    // [cap + m] scratch positions and columns

  // The column weight of a position; an artificial column weighs as its row
  // (the caller's weight array need not have room for artificial columns, so it
  // is never written).
  double weight(int pos) const {
    int j = cmap[pos];
    return j >= d->nlogical_end ? rw[d->slackrow[j - a_end]] : cw[j];
  }
  // The entries of the L column of step k: the active count its pivot column had, less the pivot
  // itself. A column with 4 active entries leaves 3 multipliers. This holds as long as colcount of
  // a pivoted column is not changed.
  int lcount_of(int k) const { return colcount[f->u_step_col[k]] - 1; }

  // ---- singleton phases with weights

  // Pivot (row r, position q at slot s, value piv) of the column-singleton rule.
  void take_column_singleton(int r, int q, typename Tr::Pos s, V piv, int *qn) {
    int32_t *ri = RI();
    V *rv = RV();
    bool slack = this->is_slack(q);
    int N = rcount(r);
    rcount(r) = N - 1;
    P s0 = rstart(r);
    V sf;
    if (N == 1) {
      sf = slack ? piv : static_cast<V>(1) / piv;
      ri[s0 - 1] = -1;
      ri[s0] = -1;
    } else {
      P last = s0 + N - 1;
      // The last entry fills the slot of the pivot before the last slot is freed, so the row stays
      // contiguous. When the pivot is the last entry, the copy changes nothing.
      ri[s] = ri[last];
      rv[s] = rv[last];
      ri[last] = -1;
      if (!slack) {
        sf = static_cast<V>(1) / piv;
        for (P t = s0; t < last; ++t) rv[t] *= sf;
      } else if (piv > 0) {
        sf = 1;
      } else {
        sf = -1;
        for (P t = s0; t < last; ++t) rv[t] = -rv[t];
      }
      for (P t = s0; t < last; ++t) {
        int c = ri[t];
        // A column joins the queue just when its count falls from 2 to 1. A later fall to 0 does
        // not queue it again, and the caller skips it when it comes up.
        if (--colcount[c] == 1 && !col_done[c]) queue[(*qn)++] = c;
      }
      // Together with the decrement after record_step this takes all N entries of the row out of
      // the active count: N - 1 here and the pivot there.
      active -= N - 1;
      work.add(4 * static_cast<int64_t>(N));
    }
    this->record_step(r, q, sf);
    active -= 1;
    gm[cmap[q]] = 1.0;
    work.add(7);
  }

  // A queued column serves to find its row; the pivot is then chosen among all one-entry columns
  // of that row. With weights 2 and 5 and entries of equal size the column of weight 5 is taken,
  // whichever of them was queued.
  void column_singletons_weighted() {
    int qn = 0;
    for (int j = 0; j < n; ++j)
      if (colcount[j] == 1 && !col_done[j]) queue[qn++] = j;
    work.add(2 * static_cast<int64_t>(n) + 2 * qn);
    int first_step = pivots;
    for (int qi = 0; qi < qn; ++qi) {
      int j = queue[qi];
      // The entry may be stale: another column of the same row was pivoted since, which lowered
      // this count to 0 or marked the column done.
      if (colcount[j] == 0 || col_done[j]) continue;
      int r = -1;
      if (this->is_slack(j)) {
        r = this->slack_row(j);
        if (row_done[r]) continue;
      } else {
        // With a count of 1 there is one active row left, so the first row that is not done and
        // lies in the mask is the right one.
        for (int64_t k = this->col_beg(j); k < this->col_end(j); ++k) {
          work.add(2);
          int i = d->matind[k];
          if (!row_done[i] && (!mask || mask[i])) {
            r = i;
            break;
          }
        }
        if (r < 0) continue;
      }
      int32_t *ri = RI();
      V *rv = RV();
      P s0 = rstart(r);
      int N = rcount(r);
      V G = 0;
      for (P t = s0; t < s0 + N; ++t) {
        int c = ri[t];
        if (!col_done[c] && colcount[c] == 1) G = std::max(G, vabs(rv[t]));
      }
      // The largest one-entry candidate sets the bar. With entries 4 and 0.02 and u = 0.01 the bar
      // is at least 0.04, so the 0.02 is refused even if its column is heavier.
      V thr = std::max(static_cast<V>(u) * G, static_cast<V>(tol));
      P best = -1;
      double bw = 0;
      for (P t = s0; t < s0 + N; ++t) {
        int c = ri[t];
        if (col_done[c] || colcount[c] != 1 || !(vabs(rv[t]) > thr)) continue;
        if (best < 0 || weight(c) > bw) {
          best = t;
          bw = weight(c);
        }
      }
      work.add(4 * static_cast<int64_t>(N));
      // When nothing passes, the row stays active and is left to the later phases.
      if (best < 0) continue;
      take_column_singleton(r, ri[best], best, rv[best], &qn);
    }
    // These steps have no multipliers. Their start is put at the current end of the L part, so
    // each describes an empty L column.
    for (int k = first_step; k < pivots; ++k) f->l_start[k] = ltop + 1;
  }

  // A pivot row with a single active entry changes no other row, so the rest of its column goes
  // straight into L. The row entries of pivoted columns are left where they are and just the
  // counts fall; purge_pivoted_columns clears them at the end.
  int row_singletons_weighted() {
    int qn = 0;
    for (int i = 0; i < m; ++i)
      if (rcount(i) == 1 && !row_done[i]) queue[qn++] = i;
    work.add(3 * static_cast<int64_t>(m));
    if (qn == 0) return 0;
    // u_row_end is borrowed to keep the counts from before the phase. rcount falls while the
    // entries stay in place, so a scan needs the old length to find the one that is left.
    for (int i = 0; i < m; ++i) f->u_row_end[i] = rcount(i);
    work.add(2 * static_cast<int64_t>(m));
    const bool tested = *this->row_mult >= 2.0;
    for (int qi = 0; qi < qn; ++qi) {
      int R = queue[qi];
      if (row_done[R]) continue;
      int32_t *ri = RI();
      V *rv = RV();
      if (rcount(R) == 0) {
        if (f->u_row_end[R] > 0) ri[rstart(R) - 1] = -1;
        continue;
      }
      P s0 = rstart(R);
      P saved = f->u_row_end[R];
      P q = s0;
      while (q < s0 + saved && (ri[q] < 0 || col_done[ri[q]])) ++q;
      work.add(2 * static_cast<int64_t>(q - s0 + 1));
      // No live entry was found, although the row was queued with a count of 1; it is passed over.
      if (q >= s0 + saved) continue;
      int p = ri[q];
      V g = rv[q];
      if (tested && !(vabs(g) >= static_cast<V>(tol))) continue;
      int r = R;
      V piv = g;
      // Row R just names the column. The lightest one-entry row of that column becomes the pivot
      // row: with entries 3 (weight 5) and 2 (weight 1) and u = 0.1 the bar is 0.3 and the row
      // with the 2 wins. The values come from the problem matrix, since no elimination has changed
      // the active rows yet.
      if (!this->is_slack(p)) {
        V J = 0;
        for (int64_t t = this->col_beg(p); t < this->col_end(p); ++t) {
          int i = d->matind[t];
          if (!row_done[i] && rcount(i) == 1 && (!mask || mask[i]))
            J = std::max(J, vabs(static_cast<V>(d->matval[t])));
        }
        V thr = std::max(static_cast<V>(u) * J, static_cast<V>(tol));
        r = -1;
        double bw = 0;
        for (int64_t t = this->col_beg(p); t < this->col_end(p); ++t) {
          int i = d->matind[t];
          if (row_done[i] || rcount(i) != 1 || (mask && !mask[i])) continue;
          V a = static_cast<V>(d->matval[t]);
          if (!(vabs(a) > thr)) continue;
          if (r < 0 || rw[i] < bw) {
            r = i;
            bw = rw[i];
            piv = a;
          }
        }
        work.add(8 * static_cast<int64_t>(this->col_end(p) - this->col_beg(p)));
        if (r < 0) continue;
      }
      V sf = static_cast<V>(1) / piv;
      this->retire_row(r);
      int k = this->record_step(r, p, sf);
      active -= 1;
      {
        int st = this->make_room_for_l_column(p, k);
        if (st) return st;
        // Making room may move the row file, so pointers taken before the call can't be used after
        // it.
        ri = RI();
        rv = RV();
      }
      // The largest of 1, the pivot, its inverse and, below, the multipliers. A pivot of 0.25
      // gives at least 4.
      double g_meas = std::max(1.0, std::max(std::fabs(static_cast<double>(piv)), std::fabs(static_cast<double>(sf))));
      if (!this->is_slack(p)) {
        // A multiplier is minus the entry times the inverse of the pivot: pivot 2 and entry 3
        // store -1.5. The negative sign lets later code add the product instead of subtracting it.
        V lm = -sf;
        for (int64_t t = this->col_beg(p); t < this->col_end(p); ++t) {
          int i = d->matind[t];
          if (row_done[i] || (mask && !mask[i])) continue;
          ri[ltop] = i;
          rv[ltop] = static_cast<V>(d->matval[t]) * lm;
          g_meas = std::max(g_meas, std::fabs(static_cast<double>(rv[ltop])));
          --ltop;
          active -= 1;
          int left = --rcount(i);
          // A row that falls to one entry becomes a row singleton itself, so the phase goes on
          // until the queue is used up.
          if (left == 1) queue[qn++] = i;
          // An emptied row gives up its header, so that a column inserted
          // later never finds two headers of one row.
          if (left == 0) ri[rstart(i) - 1] = -1;
          work.add(3);
        }
      }
      gm[cmap[p]] = g_meas;
      // Set after the column is written: L grows downward, so its first slot is known only now.
      f->l_start[k] = ltop + 1;
      work.add(10);
    }
    this->purge_pivoted_columns();
    return 0;
  }

  // ---- pivot search

  void pivot_out(int &pr, int &pc, P &ps, V &pv, int r, int c, P s) {
    pr = r;
    pc = c;
    ps = s;
    pv = RV()[s];
  }

  // Row r must hold column c, as the loop has no other stop. The slots passed are added to scan,
  // which choose_pivot charges as work.
  P find_slot(int r, int c, int64_t *scan) {
    int32_t *ri = RI();
    P s = rstart(r), q = s;
    while (ri[q] != c) ++q;
    *scan += q - s + 1;
    return q;
  }

  // Column singleton t: among the one-entry columns of its row, the heaviest of
  // the entries that pass max(u W, tol).
  bool try_column_singleton(int t, double &best, int &pr, int &pc, P &ps, V &pv) {
    int i = cfile[cstart[t]];
    int32_t *ri = RI();
    V *rv = RV();
    P s0 = rstart(i);
    int N = rcount(i);
    V W = 0;
    for (P q = s0; q < s0 + N; ++q)
      if (colcount[ri[q]] == 1) W = std::max(W, vabs(rv[q]));
    V T = std::max(static_cast<V>(u) * W, static_cast<V>(tol));
    bool set = false;
    for (P q = s0; q < s0 + N; ++q) {
      int c = ri[q];
      if (colcount[c] != 1 || !(vabs(rv[q]) >= T)) continue;
      // best is both input and output. With -1e75 any entry that passes the test wins; in the
      // mixed search the priority recorded so far is handed in, and the singleton must beat it or
      // the search goes on.
      if (weight(c) > best) {
        best = weight(c);
        pivot_out(pr, pc, ps, pv, i, c, q);
        set = true;
      }
    }
    work.add(6 * static_cast<int64_t>(N));
    return set;
  }

  // Row singleton r: among the one-entry rows of its column, the lightest whose
  // entry passes max(u W, tol).
  bool try_row_singleton(int r, double &best, int &pr, int &pc, P &ps, V &pv) {
    int j = RI()[rstart(r)];
    P cs = cstart[j];
    int cc = colcount[j];
    V W = 0;
    for (int t = 0; t < cc; ++t) {
      int i = cfile[cs + t];
      if (rcount(i) == 1) W = std::max(W, vabs(RV()[rstart(i)]));
    }
    V T = std::max(static_cast<V>(u) * W, static_cast<V>(tol));
    bool set = false;
    for (int t = 0; t < cc; ++t) {
      int i = cfile[cs + t];
      if (rcount(i) != 1 || !(vabs(RV()[rstart(i)]) >= T)) continue;
      if (-rw[i] > best) {
        best = -rw[i];
        pivot_out(pr, pc, ps, pv, i, j, rstart(i));
        set = true;
      }
    }
    work.add(6 * static_cast<int64_t>(cc));
    return set;
  }

  // One pivot from the buckets; 0 or 1256.  The entry recorded as the best when
  // the candidates run out is taken.
  int choose_pivot(int &pr, int &pc, P &ps, V &pv) {
    pr = pc = -1;
    lu_reset_bucket_scan(rb);
    lu_reset_bucket_scan(cb);
    double vr = 0, vc = 0;
    for (;;) {
      int t = lu_first_candidate(cb, &vc, wc);
      // The loop stops at the first candidate whose count is not 1, which relies on the buckets
      // offering the shortest ones first.
      if (t < 0 || colcount[t] != 1) break;
      double best = -1e75;
      if (try_column_singleton(t, best, pr, pc, ps, pv)) return 0;
      // Without the parking the next lu_first_candidate would return the same column again and the
      // loop would not end.
      lu_park_candidate(cb, t, 1);
      work.add(2);
    }
    for (;;) {
      int r = lu_first_candidate(rb, &vr, wc);
      if (r < 0 || rcount(r) != 1) break;
      double best = -1e75;
      if (try_row_singleton(r, best, pr, pc, ps, pv)) return 0;
      lu_park_candidate(rb, r, 1);
      work.add(6);
    }
    double C = 1e75, Pb = -1e75;
    int r = lu_first_candidate(rb, &vr, wc);
    int t = lu_first_candidate(cb, &vc, wc);
    int turns = 0;
    int64_t scan = 0;
    // Keeps the cheapest entry, and on equal cost the one of higher priority. The cost is (row
    // count - 1) * (column count - 1): a row of 3 and a column of 4 entries cost 6. C below 1e75
    // also tells that some pivot was recorded.
    auto consider = [&](double cost, double pri, int row, int col, P s) {
      if (cost < C || (cost == C && pri > Pb)) {
        C = cost;
        Pb = pri;
        pivot_out(pr, pc, ps, pv, row, col, s);
      }
    };
    for (;;) {
      // Both sides have run out. An entry recorded earlier is still good, because no pivot has
      // been applied since; without one the active part offers nothing.
      if (r < 0 && t < 0) {
        work.add(scan);
        if (C < 1e75) return 0;
        work.add(4 * static_cast<int64_t>(turns + 1));
        return kSingular;
      }
      ++turns;
      // On equal values the column side gets the turn.
      if (vc < vr) {
        int F = rcount(r);
        if (F == 1) {
          if (try_row_singleton(r, Pb, pr, pc, ps, pv)) {
            work.add(scan);
            return 0;
          }
          lu_park_candidate(rb, r, 1);
          r = lu_first_candidate(rb, &vr, wc);
        } else {
          int32_t *ri = RI();
          V *rv = RV();
          P s0 = rstart(r);
          // Active rows keep their largest entry first, so one read gives the maximum. If it is
          // not above tol, no entry of the row can serve and the whole row is parked.
          V M = vabs(rv[s0]);
          if (!(M > static_cast<V>(tol))) {
            lu_park_candidate(rb, r, F);
            r = lu_first_candidate(rb, &vr, wc);
          } else {
            bool any = false;
            for (P q = s0; q < s0 + F; ++q) {
              // An entry must be at least u times the largest of its row: with u = 0.1 and a
              // maximum of 5, entries from 0.5 up qualify.
              if (!(vabs(rv[q]) >= static_cast<V>(u) * M)) continue;
              int j = ri[q];
              any = true;
              // The priority rewards a heavy column and a light row: column weight 4 and row
              // weight 1 give 3. It decides between entries of equal cost.
              consider(static_cast<double>(colcount[j] - 1) * static_cast<double>(F - 1), weight(j) - rw[r], r, j,
                       q);
            }
            scan += F;
            if (!any) {
              lu_park_candidate(rb, r, F);
              r = lu_first_candidate(rb, &vr, wc);
            } else {
              r = lu_next_candidate(rb, &vr, wc);
            }
          }
          // After a row of F entries a cost of F * (F - 1) or less ends the search, so for F = 3 a
          // pivot of cost 6 is taken without looking further.
          if (C <= static_cast<double>(F) * static_cast<double>(F - 1)) break;
        }
      } else {
        int F = colcount[t];
        if (F == 1) {
          if (try_column_singleton(t, Pb, pr, pc, ps, pv)) {
            work.add(scan);
            return 0;
          }
          lu_park_candidate(cb, t, 1);
          t = lu_first_candidate(cb, &vc, wc);
        } else {
          bool any = false;
          P cs = cstart[t];
          for (int k = 0; k < F; ++k) {
            int i = cfile[cs + k];
            // The size test is by row on this side as well: each entry is held against the largest
            // of its own row, and its slot must be searched because the column file stores just
            // row numbers.
            V M = vabs(RV()[rstart(i)]);
            if (!(M > static_cast<V>(tol))) continue;
            P q = find_slot(i, t, &scan);
            V a = vabs(RV()[q]);
            if (!(a >= static_cast<V>(tol)) || !(a >= static_cast<V>(u) * M)) continue;
            any = true;
            consider(static_cast<double>(F - 1) * static_cast<double>(rcount(i) - 1), weight(t) - rw[i], i, t, q);
          }
          if (any) {
            t = lu_next_candidate(cb, &vc, wc);
          } else {
            lu_park_candidate(cb, t, F);
            t = lu_first_candidate(cb, &vc, wc);
          }
          // The bound of the column side is tighter: for F = 3 it accepts a cost of 4 or less.
          if (C <= static_cast<double>(F - 1) * static_cast<double>(F - 1)) break;
        }
      }
      // Once two turns are done any recorded pivot is taken. This bounds the work for one pivot at
      // the price of missing a cheaper one further on.
      if (turns >= 2 && C < 1e75) break;
    }
    work.add(scan);
    return 0;
  }

  // ---- applying a pivot (the elimination itself is the square kernel's)

  int apply_pivot(int r, int q, P s, V a) {
    int k = pivots;
    int cq = colcount[q];
    V inv;
    int st = this->open_pivot(r, q, s, a, inv);
    if (st) return st;
    int rc = rcount(r);
    lu_remove_candidates(rb, cq, cfile + cstart[q], f->u_row_count, wc);
    lu_remove_candidates(cb, rc, RI() + rstart(r), colcount, wc);
    rcount(r) = rc - 1;
    st = this->take_pivot_row(r, q, s, a, inv, rc, cq);
    if (st) return st;
    // The growth measure of the pivot column: the pivot and its multipliers.
    double g = std::max(1.0, std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(inv))));
    int nl = cq - 1;
    // The new L column lies right above ltop. Its rows are the ones the elimination changed, so
    // the list serves both for the growth measure and for putting the rows back under their new
    // counts.
    int32_t *lrows = RI() + ltop + 1;
    for (int t = 0; t < nl; ++t) g = std::max(g, std::fabs(static_cast<double>(RV()[ltop + 1 + t])));
    gm[cmap[q]] = g;
    lu_insert_candidates(rb, nl, lrows, f->u_row_count, wc);
    P rs = rstart(r);
    int32_t *ri = RI();
    int urc = rcount(r);
    for (P t = rs; t < rs + urc; ++t) {
      int c = ri[t];
      mark[c] = 0;
      // A column without active entries gives up its header in the column file, so that a later
      // compaction does not take it for a live list.
      if (colcount[c] == 0 && cstart[c] > 0) cfile[cstart[c] - 1] = -1;
    }
    lu_insert_candidates(cb, urc, ri + rs, colcount, wc);
    // Raised last, after the calls that can fail, so a failing pivot is not counted.
    pivots = k + 1;
    return 0;
  }

  // ---- column-set maintenance

  // Renumbers the column positions through map (-1: dropped) over the first n
  // positions; rows not done lose every entry when drop_active_rows is set.
  void renumber(const int32_t *map, int kept, bool drop_active_rows) {
    int32_t *ri = RI();
    V *rv = RV();
    int64_t removed = 0;
    for (int i = 0; i < m; ++i) {
      int c = rcount(i);
      if (c == 0) continue;
      P s0 = rstart(i);
      // An emptied row loses its entries, its header and its start. With count 0, row_room later
      // treats it as a new row and gives it a fresh header.
      if (drop_active_rows && !row_done[i]) {
        for (P q = s0; q < s0 + c; ++q) ri[q] = -1;
        ri[s0 - 1] = -1;
        rcount(i) = 0;
        rstart(i) = 0;
        work.add(5 + c);
        continue;
      }
      // Kept entries slide to the front in their old order. With map {0, -1, 1} a row holding 0,
      // 1, 2 becomes 0, 1 and its third slot is freed.
      P to = s0;
      for (P q = s0; q < s0 + c; ++q) {
        int nc = map[ri[q]];
        if (nc < 0) {
          ++removed;
          continue;
        }
        ri[to] = nc;
        rv[to] = rv[q];
        ++to;
      }
      for (P q = to; q < s0 + c; ++q) ri[q] = -1;
      rcount(i) = static_cast<int32_t>(to - s0);
      if (to == s0) ri[s0 - 1] = -1;
      work.add(5 * static_cast<int64_t>(c) + 4);
    }
    // drop_empty_columns counts the removed entries itself, so they are taken off the fill just in
    // the other mode; doing both would subtract them twice.
    if (drop_active_rows) fillc -= removed;
    // Column lists, marks and the map.
    for (int j = 0; j < n; ++j) {
      int nj = map[j];
      if (nj < 0) {
        if (colcount[j] > 0 && !col_done[j] && cstart[j] > 0) {
          P cs = cstart[j];
          cfile[cs - 1] = -1;
          for (int t = 0; t < colcount[j]; ++t) cfile[cs + t] = -1;
        }
        continue;
      }
      cstart[nj] = cstart[j];
      colcount[nj] = colcount[j];
      col_done[nj] = col_done[j];
      cmap[nj] = cmap[j];
      // The header in the column file names the position that owns the list, so it has to follow
      // the new number.
      if (!col_done[nj] && colcount[nj] > 0) cfile[cstart[nj] - 1] = nj;
    }
    for (int j = kept; j < n; ++j) col_done[j] = 0;
    // Pivoted columns must be among the kept ones: a step whose column maps to -1 would have no
    // column left.
    for (int k = 0; k < pivots; ++k) f->u_step_col[k] = map[f->u_step_col[k]];
    work.add(3 * static_cast<int64_t>(pivots + n) + m);
    n = kept;
    this->n = kept;
  }

  // Both sets are made anew from the counts and done marks, because entries filed under old
  // positions or counts mean nothing after a change of the column set. A row can have at most cap
  // - pivots active entries.
  void rebuild_buckets() {
    lu_rebuild_pivot_buckets(cb, n, m, colcount, col_done, wc);
    lu_rebuild_pivot_buckets(rb, m, cap - pivots, f->u_row_count, row_done, wc);
  }

  // Drops the positions that are neither pivoted nor hold an active entry.
  int drop_empty_columns() {
    int32_t *map = cbuf;
    int kept = 0, dropped = 0;
    int64_t C = 0;
    for (int j = 0; j < n; ++j) {
      if (!col_done[j] && colcount[j] == 0) {
        map[j] = -1;
        ++dropped;
        C += this->stored_count(j);
      } else {
        map[j] = kept++;
      }
    }
    work.add(3 * static_cast<int64_t>(n));
    if (dropped == 0) return 0;
    // Entries of the dropped columns in U rows leave with them.
    int64_t E = 0;
    {
      int32_t *ri = RI();
      for (int i = 0; i < m; ++i) {
        P s0 = rstart(i);
        for (int t = 0; t < rcount(i); ++t)
          if (map[ri[s0 + t]] < 0) ++E;
      }
    }
    bnnz -= C;
    fillc += C - E;
    renumber(map, kept, false);
    // A dropped column had no active entry, so the active row counts are unchanged and the row
    // buckets can stay.
    lu_rebuild_pivot_buckets(cb, n, m, colcount, col_done, wc);
    f->basis_nnz_at_factor = static_cast<P>(bnnz);
    f->basis_nnz = static_cast<P>(bnnz);
    return 0;
  }

  // Completes the rows without pivot with logical or artificial columns: all of
  // them, or (weight_flag) those of row weight at least the bound, never the
  // excluded ones.  Unpivoted columns leave the set.  0 or 1001.
  int complete_with_logicals(bool weight_flag, const int32_t *excluded, int nexcluded, int *pivoted_out) {
    lp_invalidate(env, lp, 56, wc);
    const int nl_end = d->nlogical_end;
    int32_t *map = cbuf;
    int32_t *art_row = cbuf + cap;  // [m] reused as the logical of each row below
    (void)art_row;
    // Artificial columns are removed and those still pivoted made again.
    for (int j = 0; j < n; ++j) map[j] = cmap[j] >= nl_end ? d->slackrow[cmap[j] - a_end] : -1;
    int32_t *artrow = rlist;  // rows of pivoted artificial positions, by new position below
    int kept = 0;
    // map starts with the row of an artificial column, or -1, and is overwritten with the new
    // number, so the row must be copied to artrow first. For a dropped column the sum of bnnz and
    // fillc falls by its active entries here and by its U entries in renumber.
    for (int j = 0; j < n; ++j) {
      if (col_done[j]) {
        if (kept < m) artrow[kept] = map[j];
        map[j] = kept++;
      } else {
        active -= colcount[j];
        int sc = this->stored_count(j);
        bnnz -= sc;
        fillc += sc - colcount[j];
        map[j] = -1;
      }
    }
    lp_remove_artificial_columns(lp);
    renumber(map, kept, true);
    // Removing the artificial columns gave up their numbers. The pivoted ones are made again and
    // cmap takes the new numbers; the pivots themselves stay as they are.
    for (int j = 0; j < n; ++j)
      if (artrow[j] >= 0) {
        int a = lp_add_artificial_column(lp, artrow[j]);
        if (a < 0) return kNoMemory;
        cmap[j] = a;
      }
    // The count before any logical is added, so the caller can tell how many pivots the
    // elimination itself found.
    if (pivoted_out) *pivoted_out = kept;
    // A logical column for every row without pivot: range, then slack columns.
    int32_t *logical = rlist;
    // The code by row is 1 for pivoted, 0 for no logical seen, and -1 - j for column j: column 7
    // is stored as -8 and read back as 7. Since just a 0 is overwritten, a range column wins over
    // the slack of the same row. The array shares rlist with artrow, which is finished by now.
    for (int i = 0; i < m; ++i) logical[i] = row_done[i] ? 1 : 0;
    for (int j = d->ncols; j < a_end; ++j) {
      int i = d->matind[d->matbeg[j]];
      if (logical[i] == 0) logical[i] = -1 - j;
    }
    for (int j = a_end; j < nl_end; ++j) {
      int i = d->slackrow[j - a_end];
      if (logical[i] == 0) logical[i] = -1 - j;
    }
    work.add(3 * static_cast<int64_t>(nl_end - d->ncols) + 12 * static_cast<int64_t>(m));
    int32_t *excl = rmark;
    // rmark must be zero between uses, so the marks are cleared both on the failure return and
    // after the loop.
    for (int t = 0; t < nexcluded; ++t) excl[excluded[t]] = 1;
    // After the drop the set holds just pivoted columns. Each round adds one column and one
    // pivoted row, so R ends at m at most, within the arrays.
    int R = n;
    for (int i = 0; i < m; ++i) {
      if (row_done[i] || excl[i]) continue;
      if (weight_flag && !(rw[i] >= wbound)) continue;
      int j;
      if (logical[i] < 0) {
        j = -1 - logical[i];
      } else {
        j = lp_add_artificial_column(lp, i);
        if (j < 0) {
          for (int t = 0; t < nexcluded; ++t) excl[excluded[t]] = 0;
          return kNoMemory;
        }
      }
      cmap[R] = j;
      // The column enters as already pivoted: count 1 means an empty L column, and start -1 means
      // no list in the column file.
      col_done[R] = 1;
      colcount[R] = 1;
      cstart[R] = -1;
      int k = pivots++;
      f->l_step_row[k] = i;
      f->u_step_col[k] = R;
      V coef = j < a_end ? static_cast<V>(d->matval[d->matbeg[j]]) : static_cast<V>(d->slackcoef[j - a_end]);
      // A range column gets the true inverse of its coefficient, while a slack or artificial
      // column gets the sign, as in the singleton phase.
      f->pivot_inverse[k] = j < a_end ? static_cast<V>(1) / coef : (coef <= 0 ? static_cast<V>(-1) : static_cast<V>(1));
      f->l_start[k] = ltop + 1;
      row_done[i] = 1;
      gm[j] = 1.0;
      bnnz += 1;
      ++R;
    }
    for (int t = 0; t < nexcluded; ++t) excl[excluded[t]] = 0;
    n = R;
    this->n = R;
    f->pivotal_count = 0;
    rebuild_buckets();
    return 0;
  }

  // When the search has run dry every active entry is at or below the pivot
  // tolerance, so the unpivoted columns can give no pivot: over a row mask
  // (where the rank is the result) they leave the set, their active rows
  // emptied, to make room for reserve columns.  Without a mask the set stays
  // and a full set ends in the logical completion, which keeps the chosen
  // basis well conditioned.
  void drop_unpivoted_columns() {
    int32_t *map = cbuf;
    int kept = 0;
    for (int j = 0; j < n; ++j) {
      if (col_done[j]) {
        map[j] = kept++;
      } else {
        active -= colcount[j];
        int sc = this->stored_count(j);
        bnnz -= sc;
        fillc += sc - colcount[j];
        map[j] = -1;
      }
    }
    // If nothing was dropped, the positions and counts are unchanged and the buckets still hold.
    if (kept == n) return;
    renumber(map, kept, true);
    rebuild_buckets();
    f->basis_nnz_at_factor = static_cast<P>(bnnz);
    f->basis_nnz = static_cast<P>(bnnz);
  }

  // ---- column insertion

  // Room for `need` more entries after row i's current ones (a header for an
  // empty row); the row moves to the used end when the slots after it are taken.
  int row_room(int i, int need) {
    int32_t *ri = RI();
    int c = rcount(i);
    if (c > 0) {
      P end = rstart(i) + c;
      // Freed slots right behind the row can be taken over as they are, but just below used, since
      // slots beyond it do not belong to the rows yet.
      int free_after = 0;
      while (free_after < need && end + free_after < used && ri[end + free_after] < 0) ++free_after;
      if (free_after >= need) return 0;
      if (end == used && static_cast<int64_t>(used) + need < static_cast<int64_t>(f->l_start[pivots])) {
        for (int t = 0; t < need; ++t) ri[used + t] = -1;
        used += need;
        return 0;
      }
      return this->move_row_to_end(i, c, need, pivots);
    }
    // An empty row gets a header at the used end.
    int64_t want = 1 + static_cast<int64_t>(need);
    if (static_cast<int64_t>(used) + want > static_cast<int64_t>(f->l_start[pivots])) {
      this->compact_row_file();
      int64_t room = static_cast<int64_t>(f->l_start[pivots]) - static_cast<int64_t>(used);
      // Growth also happens when less than a fifth of the capacity is free after compaction: with
      // capacity 1000 and 150 free slots the file grows even if 10 would do. Otherwise the next
      // rows would soon force another compaction.
      if (room < want || 0.2 * static_cast<double>(f->row_capacity) > static_cast<double>(room)) {
        int st = this->grow_row_file(static_cast<int64_t>(used) + want - static_cast<int64_t>(f->l_start[pivots]), pivots);
        if (st) return st;
      }
      if (static_cast<int64_t>(used) + want > static_cast<int64_t>(f->l_start[pivots])) return kNoMemory;
    }
    // The slot before the first entry names the row; the slots reserved after it are marked free
    // until the caller fills them.
    ri = RI();
    ri[used] = i;
    rstart(i) = used + 1;
    for (int t = 0; t < need; ++t) ri[used + 1 + t] = -1;
    used += static_cast<P>(want);
    return 0;
  }

  // Appends a column list for position pos holding rows[0..cnt-1].
  int append_list(int pos, const int32_t *rows, int cnt) {
    int64_t need = cnt + 2;
    if (static_cast<int64_t>(ccap - cused) < need) {
      this->compact_column_file(need);
      if (static_cast<int64_t>(ccap - cused) < need ||
          0.2 * static_cast<double>(ccap) > static_cast<double>(ccap - cused - need)) {
        int st = this->grow_column_file(static_cast<int64_t>(cused) + need - static_cast<int64_t>(ccap));
        if (st) return st;
      }
      if (static_cast<int64_t>(ccap - cused) < need) return kNoMemory;
    }
    cfile[cused] = pos;
    cstart[pos] = cused + 1;
    for (int t = 0; t < cnt; ++t) cfile[cused + 1 + t] = rows[t];
    cfile[cused + 1 + cnt] = -1;
    cused += static_cast<P>(need);
    colcount[pos] = cnt;
    return 0;
  }

  // Transforms the listed candidates through the pivots taken, accepts those
  // with a usable active part and appends them to the column set.  Processed
  // candidates leave the list; *inserted counts the columns added.
  int insert_columns(int *cands, int *cn, int limit, bool preferred, int *inserted) {
    *inserted = 0;
    if (*cn < 1 || limit < 1) return 0;
    const V drop = static_cast<V>(Tr::drop);
    // Steps with inverse 1 and no multipliers would change nothing and are left out of the
    // transformation. A row with -1 here may therefore be pivoted, which the tests below have to
    // allow for.
    for (int i = 0; i < m; ++i) rowstep[i] = -1;
    for (int p = 0; p < pivots; ++p)
      if (f->pivot_inverse[p] != static_cast<V>(1) || lcount_of(p) > 0) rowstep[f->l_step_row[p]] = p;
    work.add(4 * static_cast<int64_t>(pivots) + m);
    IntHeap *heap = &f->heap;
    // The bar for small entries starts at u and is halved before each candidate is judged: u = 0.1
    // gives 0.05 for the first and 0.025 for the second.
    V thr = static_cast<V>(u);
    int k = *cn;
    int kept = 0;
    int t = 0;
    for (; t < k && *inserted < limit && n < X; ++t) {
      int j = cands[t];
      int nlist = 0;
      V Xmax = 0;
      // Entries outside the mask are left out. A row with a step goes to the heap, and its size
      // counts toward Xmax once it is scaled.
      auto scatter = [&](int i, double v) {
        if (mask && !mask[i]) return;
        rmark[i] = 1;
        rlist[nlist++] = i;
        rdense[i] = static_cast<V>(v);
        if (rowstep[i] < 0)
          Xmax = std::max(Xmax, vabs(static_cast<V>(v)));
        else
          heap_push_min(heap, rowstep[i]);
      };
      if (j < a_end) {
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) scatter(d->matind[q], d->matval[q]);
      } else {
        scatter(d->slackrow[j - a_end], d->slackcoef[j - a_end]);
      }
      work.add(5 * static_cast<int64_t>(nlist));
      // Steps come off the heap in rising order, so a value is final when its step is applied;
      // fill from an L column falls into later steps or active rows. rmark makes sure a step is
      // pushed once. With inverse 0.5, multiplier -1.5 and a = 4, the pivot row becomes 2 and the
      // other row gets -6 added.
      while (heap->count > 0) {
        int p = heap_pop_min(heap);
        int i = f->l_step_row[p];
        V a = rdense[i];
        rdense[i] = f->pivot_inverse[p] * a;
        Xmax = std::max(Xmax, vabs(rdense[i]));
        work.add(5);
        if (!(vabs(a) > drop)) continue;
        int lc = lcount_of(p);
        for (P q = f->l_start[p]; q < f->l_start[p] + lc; ++q) {
          int i2 = f->l_index[q];
          V x = f->l_value[q] * a + rdense[i2];
          // A value that cancels becomes zero but stays in rlist, so its mark is still cleared
          // later; the drop tests pass over it.
          rdense[i2] = vabs(x) <= drop ? static_cast<V>(0) : x;
          if (!rmark[i2]) {
            rmark[i2] = 1;
            rlist[nlist++] = i2;
            if (rowstep[i2] >= 0) heap_push_min(heap, rowstep[i2]);
          }
        }
        work.add(6 * static_cast<int64_t>(lc));
      }
      thr *= static_cast<V>(0.5);
      // A candidate whose largest value is not above tol can give no pivot. Outside batch mode one
      // that has grown to 1e12 or more is refused as well.
      bool reject = !(Xmax > static_cast<V>(tol)) || (!batch && Xmax >= static_cast<V>(1e12));
      int Nact = 0, small = 0, pref = 0;
      V X2 = 0;
      if (!reject) {
        for (int q = 0; q < nlist; ++q) {
          int i = rlist[q];
          V v = vabs(rdense[i]);
          if (!(v > drop)) continue;
          if (!row_done[i]) {
            ++Nact;
            X2 = std::max(X2, v);
          } else if (!batch) {
            int p = rowstep[i];
            if ((p < 0 && v < thr) || (p >= 0 && vabs(f->pivot_inverse[p]) * v < thr)) ++small;
          }
          if (rw[i] < wbound) ++pref;
        }
        work.add(4 * static_cast<int64_t>(nlist));
        // Small entries in pivoted rows count against a candidate: with 50 listed entries outside
        // the active part, 5 small ones pass (50 < 50 is false) and 6 reject it (50 < 60). An
        // active entry above tol is needed in any case, and a preferred search also wants a row
        // below the weight bound.
        if ((!batch && std::min(nlist - Nact, 100) < 10 * small) || !(X2 > static_cast<V>(tol)) || Nact < 1 ||
            (preferred && pref < 1))
          reject = true;
      }
      if (!reject) {
        int st = append_column(j, nlist);
        if (st) {
          for (int q = 0; q < nlist; ++q) {
            rmark[rlist[q]] = 0;
            rdense[rlist[q]] = 0;
          }
          for (int q = t + 1; q < k; ++q) cands[kept++] = cands[q];
          *cn = kept;
          return st;
        }
        *inserted += 1;
      }
      // The scratch is cleared through the list instead of over all m rows, which keeps the cost
      // of a sparse column low and leaves both arrays zero for the next one.
      for (int q = 0; q < nlist; ++q) {
        rmark[rlist[q]] = 0;
        rdense[rlist[q]] = 0;
      }
      work.add(2 * static_cast<int64_t>(nlist));
    }
    for (int q = t; q < k; ++q) cands[kept++] = cands[q];
    work.add(2 * static_cast<int64_t>(kept));
    *cn = kept;
    // The insertion changed row counts and positions without touching the buckets, so they must be
    // rebuilt before the next pivot search.
    if (*inserted > 0) rebuild_buckets();
    return 0;
  }

  // Appends problem column j, transformed in rdense over rlist, at position n.
  int append_column(int j, int nlist) {
    const V drop = static_cast<V>(Tr::drop);
    int pos = n;
    f->l_start[pivots] = ltop + 1;
    int32_t *act = cbuf;  // active rows of the new column
    int na = 0, len = 0;
    for (int q = 0; q < nlist; ++q) {
      int i = rlist[q];
      V v = rdense[i];
      if (!(vabs(v) > drop)) continue;
      int st = row_room(i, 1);
      if (st) return st;
      int32_t *ri = RI();
      V *rv = RV();
      P s0 = rstart(i);
      int c = rcount(i);
      // Keeps the largest entry of an active row in front: a row starting with 2 that receives -5
      // moves the 2 to its end. Pivoted rows have no such order and simply append.
      if (c > 0 && !row_done[i] && vabs(v) > vabs(rv[s0])) {
        ri[s0 + c] = ri[s0];
        rv[s0 + c] = rv[s0];
        ri[s0] = pos;
        rv[s0] = v;
      } else {
        ri[s0 + c] = pos;
        rv[s0 + c] = v;
      }
      rcount(i) = c + 1;
      ++len;
      if (!row_done[i]) act[na++] = i;
    }
    cmap[pos] = j;
    col_done[pos] = 0;
    int st = append_list(pos, act, na);
    if (st) return st;
    active += na;
    int sc = this->stored_count(pos);
    // A column of 3 problem entries that has 5 after the transformation adds 3 to bnnz and 2 to
    // the fill. The fill can also fall, when entries cancel.
    bnnz += sc;
    fillc += len - sc;
    // n grows last, so a failure above leaves the position outside the set.
    n = pos + 1;
    this->n = n;
    work.add(6 + 6 * static_cast<int64_t>(na) + 3 * static_cast<int64_t>(len));
    return 0;
  }

  // ---- coverage search

  // For the rows without pivot (those of row weight below the bound when
  // preferred), in order of decreasing row weight: the row of L's inverse
  // through the pivots taken (a transpose solve driven by a max-heap of pivot
  // steps), its products with the reserve columns (their transformed entries
  // in that row), and the reserve column of fewest stored entries whose entry
  // exceeds the tolerance.  On the first row with an allowance the first such
  // column met is taken at once as well.  The chosen columns leave the reserve
  // and are inserted.  0 or 1001.
  int coverage_search(int *rn, int *res, int k, bool preferred, int *inserted) {
    *inserted = 0;
    const V drop = static_cast<V>(Tr::drop);
    // A first count lets the search return before anything is allocated; it also guarantees that
    // the division by ne further down is by a positive number.
    int ne = 0;
    for (int i = 0; i < m; ++i)
      if (!row_done[i] && (!preferred || rw[i] < wbound)) ++ne;
    work.add(2 * static_cast<int64_t>(m));
    if (ne == 0 || *rn < 1 || k < 1) return 0;
    // Row-wise copies of L and of the reserve.
    int64_t lnz = 0, rnz = 0;
    for (int p = 0; p < pivots; ++p) lnz += lcount_of(p) > 0 ? lcount_of(p) : 0;
    for (int t = 0; t < *rn; ++t) rnz += res[t] < a_end ? d->matcnt[res[t]] : 1;
    size_t bytes = 0;
    // The ten pairs match the ten take calls below, so a new array needs both. The block is zeroed
    // because the counts in ls and rs and the sums in tval build on zeros.
    bool ok = mem_add_size(&bytes, 10, sizeof(int64_t), static_cast<size_t>(m) + 1, sizeof(int64_t),
                           static_cast<size_t>(m) + 1, sizeof(int32_t), static_cast<size_t>(lnz) + 1, sizeof(V),
                           static_cast<size_t>(lnz) + 1, sizeof(int32_t), static_cast<size_t>(rnz) + 1, sizeof(double),
                           static_cast<size_t>(rnz) + 1, sizeof(double), static_cast<size_t>(*rn) + 1, sizeof(int32_t),
                           static_cast<size_t>(*rn) + 1, sizeof(int32_t), static_cast<size_t>(m) + 1, sizeof(double),
                           static_cast<size_t>(m) + 1);
    char *blk = ok ? static_cast<char *>(mem_calloc(env->allocator, bytes ? bytes : 1, 1)) : nullptr;
    if (!blk) return kNoMemory;
    char *b = blk;
    auto take = [&](size_t nb) {
      char *r = b;
      b += round16(nb);
      return r;
    };
    int64_t *ls = reinterpret_cast<int64_t *>(take(sizeof(int64_t) * (m + 1)));
    int64_t *rs = reinterpret_cast<int64_t *>(take(sizeof(int64_t) * (m + 1)));
    int32_t *lp_ = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (lnz + 1)));
    V *lv = reinterpret_cast<V *>(take(sizeof(V) * (lnz + 1)));
    int32_t *rsl = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (rnz + 1)));
    double *rvl = reinterpret_cast<double *>(take(sizeof(double) * (rnz + 1)));
    double *tval = reinterpret_cast<double *>(take(sizeof(double) * (*rn + 1)));
    int32_t *tlist = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (*rn + 1)));
    int32_t *elig = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (m + 1)));
    double *keys = reinterpret_cast<double *>(take(sizeof(double) * (m + 1)));
    // Counts go one place ahead, the running sum turns them into starts, and filling moves each
    // start to its end, so a shift puts them back. Rows with 2 and 1 entries give 0, 2, 3, then 2,
    // 3, 3 after filling, then 0, 2, 3 again. The reserve copy uses the same method.
    for (int p = 0; p < pivots; ++p)
      for (P q = f->l_start[p]; q < f->l_start[p] + lcount_of(p); ++q) ls[f->l_index[q] + 1] += 1;
    for (int i = 0; i < m; ++i) ls[i + 1] += ls[i];
    for (int p = 0; p < pivots; ++p)
      for (P q = f->l_start[p]; q < f->l_start[p] + lcount_of(p); ++q) {
        int i = f->l_index[q];
        int64_t at = ls[i]++;
        lp_[at] = p;
        lv[at] = f->l_value[q];
      }
    for (int i = m; i > 0; --i) ls[i] = ls[i - 1];
    ls[0] = 0;
    work.add(4 * lnz + 2 * static_cast<int64_t>(pivots));
    auto each_res = [&](int t, auto fn) {
      int j = res[t];
      if (j < a_end) {
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
          if (!mask || mask[d->matind[q]]) fn(d->matind[q], d->matval[q]);
      } else {
        int i = d->slackrow[j - a_end];
        if (!mask || mask[i]) fn(i, d->slackcoef[j - a_end]);
      }
    };
    for (int t = 0; t < *rn; ++t) each_res(t, [&](int i, double) { rs[i + 1] += 1; });
    for (int i = 0; i < m; ++i) rs[i + 1] += rs[i];
    for (int t = 0; t < *rn; ++t)
      each_res(t, [&](int i, double v) {
        int64_t at = rs[i]++;
        rsl[at] = t;
        rvl[at] = v;
      });
    for (int i = m; i > 0; --i) rs[i] = rs[i - 1];
    rs[0] = 0;
    work.add(8 * rnz);
    // Eligible rows, heaviest first.
    ne = 0;
    for (int i = 0; i < m; ++i)
      if (!row_done[i] && (!preferred || rw[i] < wbound)) {
        elig[ne] = i;
        keys[ne++] = rw[i];
      }
    util_sort_double_int_desc(ne, keys, elig, wc);
    // Positive just when there is at least one place per eligible row: k = 30 and 8 rows give 3,
    // while k = 5 gives 0. Below it is tested for being above zero, not counted down.
    int allowance = std::min(k / ne, 10);
    int Z = 0;
    int *chosen = cbuf;  // room for m + cap
    IntHeap *heap = &f->heap;
    for (int e = 0; e < ne && Z < k; ++e) {
      int r = elig[e];
      int nl = 0;
      auto reach = [&](int i, V add) {
        if (!rmark[i]) {
          rmark[i] = 1;
          rlist[nl++] = i;
        }
        rdense[i] += add;
      };
      // The solve starts from the unit vector of row r and runs backward: the value of a row is
      // spread over the L columns that hold it to the pivot rows of those columns.
      reach(r, 1);
      auto spread = [&](int i) {
        V yi = rdense[i];
        for (int64_t q = ls[i]; q < ls[i + 1]; ++q) {
          int p = lp_[q];
          int i2 = f->l_step_row[p];
          // Read before reach sets the mark, so a step enters the heap once.
          bool fresh = !rmark[i2];
          reach(i2, lv[q] * yi);
          if (fresh) heap_push_max(heap, p);
        }
        work.add(4 * (ls[i + 1] - ls[i]) + 5);
      };
      spread(r);
      // The highest step comes first. Contributions to a pivot row come from rows pivoted later or
      // not at all, so its value is complete when it is spread in turn.
      while (heap->count > 0) {
        int p = heap_pop_max(heap);
        spread(f->l_step_row[p]);
      }
      int nt = 0;
      for (int q = 0; q < nl; ++q) {
        int i = rlist[q];
        V yi = rdense[i];
        if (vabs(yi) > drop)
          for (int64_t w = rs[i]; w < rs[i + 1]; ++w) {
            int t = rsl[w];
            if (tval[t] == 0) tlist[nt++] = t;
            double x = tval[t] + rvl[w] * static_cast<double>(yi);
            tval[t] = std::fabs(x) <= static_cast<double>(drop) ? 1e-300 : x;  // stays listed once
          }
        rdense[i] = 0;
        rmark[i] = 0;
      }
      work.add(3 * static_cast<int64_t>(nl));
      int best = -1, best_size = m + 1, taken = -1;
      for (int q = 0; q < nt; ++q) {
        int t = tlist[q];
        double x = std::fabs(tval[t]);
        work.add(4);
        // A negative entry marks a reserve column already chosen for an earlier row.
        if (res[t] < 0 || !(x > tol)) continue;
        int sz = res[t] < a_end ? d->matcnt[res[t]] : 1;
        // This extra pick is possible only while nothing has been chosen. It may be the same
        // column as the best one, which is why best is compared with taken before it is added.
        if (Z == 0 && allowance > 0 && taken < 0) {
          taken = t;
          chosen[Z++] = res[t];
        }
        if (sz < best_size) {
          best = t;
          best_size = sz;
        }
      }
      if (best >= 0 && best != taken && Z < k) chosen[Z++] = res[best];
      if (taken >= 0) res[taken] = -1;
      if (best >= 0) res[best] = -1;
      // Clears just the sums that were touched, so the next row starts from zero without a pass
      // over the whole reserve.
      for (int q = 0; q < nt; ++q) tval[tlist[q]] = 0;
    }
    int kept = 0;
    for (int t = 0; t < *rn; ++t)
      if (res[t] >= 0) res[kept++] = res[t];
    work.add(3 * static_cast<int64_t>(m) + 4 * static_cast<int64_t>(*rn));
    *rn = kept;
    mem_free(env->allocator, reinterpret_cast<void *>(&blk));
    if (Z == 0) return 0;
    // The chosen list moves out of the scratch that the insertion uses.
    int *list = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(Z)));
    if (!list) return kNoMemory;
    for (int t = 0; t < Z; ++t) list[t] = chosen[t];
    int cnt = Z;
    int st = insert_columns(list, &cnt, Z, preferred, inserted);
    mem_free(env->allocator, reinterpret_cast<void *>(&list));
    return st;
  }

  // ---- candidate introduction

  // Chooses columns of a reserve with the crash and inserts them (or, when so
  // many are chosen that a new start is cheaper, appends them and asks for a
  // restart).
  int add_candidate_columns(int *rn, int *res, int limit, bool preferred, bool coverage, int *inserted) {
    *inserted = 0;
    // Empty positions are dropped first, as they take up room that X - n would otherwise deny to
    // new columns.
    if (*rn > 0) {
      int st = drop_empty_columns();
      if (st) return st;
    }
    int k = std::min(X - n, limit);
    if (k < 1 || *rn < 1) return 0;
    int *chosen = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(*rn + m + 1)));
    if (!chosen) return kNoMemory;
    auto done = [&](int st) {
      mem_free(env->allocator, reinterpret_cast<void *>(&chosen));
      return st;
    };
    int np = 0;
    int64_t nz = 0;
    int st = lu_crash_singletons(env, lp, chosen, &np, &nz, res, wbound, tol, rn, cmap, n, rw, cw, row_done, nullptr,
                                 0, 1, batch ? 0 : 1, INT64_MAX, k, nullptr, nullptr);
    if (st) return done(st);
    // A restart is asked for when many columns were chosen: more than 200 for n = 2000, or more
    // than 100 for n = 500 because of the floor. A choice with many entries, above 30 percent of
    // those held, has the same effect.
    if (restart && (np > std::max(0.1 * n, 100.0) ||
                    static_cast<double>(nz) > std::max(0.3 * static_cast<double>(bnnz + fillc), 100.0))) {
      *restart = 1;
      int t = 0;
      // The columns go into cmap without being transformed or put in the files, and n is returned
      // to the caller as the new size of the set. Those beyond X go back to the reserve.
      for (; t < np && n < X; ++t) cmap[n++] = chosen[t];
      this->n = n;
      for (; t < np; ++t) res[(*rn)++] = chosen[t];
      work.add(2 * static_cast<int64_t>(np));
      return done(0);
    }
    if (np == 0) {
      st = lu_crash_candidates(env, lp, chosen, &np, &nz, res, wbound, tol, rn, cmap, n, rw, cw, row_done, nullptr, 0,
                               k);
      if (st) return done(st);
    }
    if (np > 0) {
      int got = 0;
      int cnt = np;
      st = insert_columns(chosen, &cnt, k, false, &got);
      *inserted += got;
      // What insert_columns did not get to returns to the reserve; candidates it has judged and
      // refused do not.
      for (int t = 0; t < cnt; ++t) res[(*rn)++] = chosen[t];
      work.add(2 * static_cast<int64_t>(cnt));
      if (st) return done(st);
    }
    k = std::min(X - n, k - *inserted);
    if (*rn > 0 && pivots < m && k > 0 && coverage) {
      int got = 0;
      st = coverage_search(rn, res, k, preferred, &got);
      *inserted += got;
      if (st) return done(st);
      k = std::min(X - n, k - got);
    }
    // The last resort takes the reserve in list order. It is skipped for a preferred coverage run,
    // which has already looked for the columns that fit.
    if (*rn > 0 && pivots < m && k > 0 && !(coverage && preferred)) {
      int got = 0;
      st = insert_columns(res, rn, k, preferred, &got);
      *inserted += got;
      if (st) return done(st);
    }
    return done(0);
  }

  // After a completion that left the preferred rows without pivot: the second
  // reserve, or on the first pass a scan of the structural columns.
  int retry_with_new_columns(int limit, int *inserted) {
    *inserted = 0;
    if (*res2_n > 0) return add_candidate_columns(res2_n, res2, limit, true, true, inserted);
    if (!first_pass) return 0;
    const int ns = d->ncols;
    // One zeroed block of 3 ns + m + 1 entries holds the membership marks, the candidates and the
    // pivot rows; the marks rely on the zeros.
    int *blk = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 3 * static_cast<size_t>(ns) + 1,
                                             sizeof(int)));
    if (!blk) return kNoMemory;
    int *in_set = blk;
    int *cand = blk + ns;
    int *prow = blk + 2 * ns;
    for (int j = 0; j < n; ++j)
      if (cmap[j] < ns) in_set[cmap[j]] = 1;
    const int32_t *cm = lp->basis_header ? lp->basis_header->colmark : nullptr;
    int nc = 0;
    double cmax = std::min(0.1 * m, 50.0);
    for (int j = 0; j < ns; ++j) {
      // Left out are columns already in the set, those whose mark is 2 and those whose growth
      // measure has reached 1e75.
      if (in_set[j] || (cm && cm[j] == 2) || !(gm[j] < 1e75)) continue;
      int cnt = d->matcnt[j];
      if (cnt == 0 || !(cnt < cmax)) continue;
      // The row must be lighter than the column weight spread over its entries: weight 6 over 3
      // entries gives 2, further capped by the bound. One unpivoted row below that with a
      // coefficient between 0.01 and 10000 makes the column a candidate.
      double lim = std::min(cw[j] / cnt, wbound);
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + cnt; ++q) {
        int i = d->matind[q];
        double a = std::fabs(d->matval[q]);
        if (a > 0.01 && a < 10000 && !row_done[i] && rw[i] < lim) {
          cand[nc++] = j;
          break;
        }
      }
    }
    work.add(ns / 2 + n + ns);
    int np = 0, npr = 0;
    int64_t nz = 0;
    int64_t budget = std::max<int64_t>(5 * static_cast<int64_t>(m), 2 * (bnnz + fillc));
    int *picks = prow + ns;  // room for m picks after the pivot rows... kept apart below
    (void)picks;
    int *chosen = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(m + 1)));
    int st = chosen ? lu_crash_singletons(env, lp, chosen, &np, &nz, cand, wbound, tol, &nc, cmap, n, rw, cw,
                                          row_done, nullptr, 1, 1, 1, budget, limit, prow, &npr)
                    : kNoMemory;
    if (st == 0 && np > 0) {
      // The rows meant for the chosen columns are kept out of the completion, otherwise logicals
      // would take them. The completion must come first because it throws out unpivoted columns,
      // which would include freshly inserted ones.
      st = complete_with_logicals(false, prow, npr, nullptr);
      if (st == 0) st = add_candidate_columns(&np, chosen, np, true, true, inserted);
    }
    if (chosen) mem_free(env->allocator, reinterpret_cast<void *>(&chosen));
    mem_free(env->allocator, reinterpret_cast<void *>(&blk));
    return st;
  }

  // ---- the elimination loop

  int eliminate_active() {
    const int B = std::max(100, static_cast<int>(0.3 * m));
    int status = 0;
    // Clears the marks of all positions up to cap, as columns inserted later use them too.
    for (int i = 0; i < cap; ++i) mark[i] = 0;
    work.add(cap / 2 + 3 * static_cast<int64_t>(active));
    int start = pivots;
    while (pivots < m) {
      if (env->lp_params && env->lp_params->factor_stop_poll == 1) {
        int st = env_check_termination(env);
        if (st) return st;
      }
      // Brings in columns before the search runs dry if there is much room and the set is nearly
      // used up. With n = 400 and X = 1000 the room of 600 exceeds 480, so it happens once more
      // than 320 pivots are taken.
      if (res1_n && *res1_n > 0 && !batch && X - n > 1.2 * n && pivots > 0.8 * n) {
        int got = 0;
        int st = add_candidate_columns(res1_n, res1, std::min(X - n, B), false, false, &got);
        if (st) return st;
        if (restart && *restart) return 0;
      }
      int pr, pc;
      P ps = 0;
      V pv = 0;
      int st = choose_pivot(pr, pc, ps, pv);
      if (st == 0) {
        st = apply_pivot(pr, pc, ps, pv);
        if (st) return st;
        continue;
      }
      if (res1_n && *res1_n > 0) {
        int got = 0;
        // Unpivoted columns go just when the room is too small for the rows still missing: X =
        // 150, n = 140, m = 100 and 80 pivots leave 10 places for 20 rows.
        if (mask && X - n < m - pivots) drop_unpivoted_columns();
        int lim = batch ? std::min(X - n, std::max(1000, static_cast<int>(0.01 * m))) : std::min(X - n, B);
        st = add_candidate_columns(res1_n, res1, lim, false, batch != 0, &got);
        if (st) return st;
        if (restart && *restart) return 0;
        // New columns may offer pivots, so the search starts again; without any, the code below
        // decides how to end.
        if (got > 0) continue;
      }
      // With a mask the missing rank is the answer, so no logical may hide it. Without a second
      // reserve the completion is left to factor_candidates.
      if (!res2_n || mask) {
        status = kSingular;
        break;
      }
      // Heavy rows get their logicals now. If that covers all rows the loop ends, otherwise the
      // lighter rows are left for the retry.
      st = complete_with_logicals(true, nullptr, 0, nullptr);
      if (st) return st;
      if (pivots >= m) break;
      int got = 0;
      st = retry_with_new_columns(first_pass ? m : std::min(X - n, B), &got);
      first_pass = 0;
      if (st) return st;
      if (restart && *restart) return 0;
      if (got > 0) continue;
      status = kSingular;
      break;
    }
    int st = drop_empty_columns();
    if (st) return st;
    lu_unpark_candidates(cb, col_done, colcount, wc);
    lu_unpark_candidates(rb, row_done, f->u_row_count, wc);
    work.add(17 * static_cast<int64_t>(pivots - start));
    return status;
  }
};

// ---------------------------------------------------------------------------
// The kernel entry (lu_factor_candidates and its twins).

template <class Tr>
int factor_candidates(Environment *env, vrnlp *lp, int *ncols, int *colmap, int *res1_n, int *res1, double wbound,
                      double u, double tol, double growth, int *res2_n, int *res2, int *out_pivots,
                      const double *rw, double *cw, int **mark_block, int **row_done_out, int **col_done_out,
                      double *growth_measure, const int *row_mask, double *ratio_out, double *col_mult,
                      double *row_mult, int first_pass, int *restart, int batch) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  using F = FactorOf<Tr>;
  if (!env || !lp || !lp->data || !ncols || !colmap || !rw || !cw || !mark_block || !row_done_out ||
      !col_done_out || !col_mult || !row_mult)
    return 1004;
  ProblemData *d = lp->data;
  const int m = d->nrows;
  const int N0 = *ncols;
  if (!lp->factor || lp->factor->dim != m || lp->factor->extended != Tr::extended ||
      lp->factor->positions32 != Tr::positions32)
    return kNoFactor;  // no factor of this variant
  const int k2 = res1_n ? *res1_n : 0, k3 = res2_n ? *res2_n : 0;
  const int X15 = static_cast<int>(1.5 * m);
  // The arrays get room for the columns that could come in, but for at most 1.5 m and at least m
  // positions: m = 100 with 120 columns and a reserve of 50 gives min(270, 150) = 150.
  int64_t c64 = std::min<int64_t>(static_cast<int64_t>(N0) + k2 + k3 + m, X15);
  if (c64 < m) c64 = m;
  const int c = static_cast<int>(c64);
  // A column set larger than the kernel's room is refused, never written past.
  if (N0 < 0 || k2 < 0 || k3 < 0 || N0 > c) return 1003;
  F *f = body<Tr>(lp->factor);
  CandKernel<Tr> K;
  K.setup(env, lp, f, colmap, N0, std::max(m, c), row_mask, u, tol, growth, col_mult, row_mult);
  K.cmap = colmap;
  K.cap = c;
  K.X = std::min(c, X15 > m ? X15 : m);
  K.res1_n = res1_n;
  K.res1 = res1;
  K.res2_n = res2_n;
  K.res2 = res2;
  K.wbound = wbound;
  K.rw = rw;
  K.cw = cw;
  K.first_pass = first_pass;
  K.restart = restart;
  K.batch = batch;
  int status = 0;
  f->col_singletons_first = N0 >= m ? 1 : 0;
  // Working arrays of the column positions and rows.
  const int qcap = 2 * std::max(m, c) + 2;
  size_t bytes = 0;
  bool ok = mem_add_size(&bytes, 10, sizeof(int32_t), static_cast<size_t>(c) + 1, sizeof(int32_t),
                         static_cast<size_t>(c) + 1, sizeof(V), static_cast<size_t>(c) + 1, sizeof(int32_t),
                         static_cast<size_t>(qcap), sizeof(int32_t), static_cast<size_t>(m) + 1, sizeof(int32_t),
                         static_cast<size_t>(m) + 1, sizeof(V), static_cast<size_t>(m) + 1, sizeof(int32_t),
                         static_cast<size_t>(m) + 1, sizeof(int32_t), static_cast<size_t>(m) + 1, sizeof(int32_t),
                         static_cast<size_t>(c + m) + 1);
  // Zeroed memory is required: mark, dense, rdense and rmark are expected to be zero before their
  // first use.
  void *wblock = ok ? mem_calloc(env->allocator, bytes ? bytes : 1, 1) : nullptr;
  if (!wblock) return kNoMemory;
  {
    char *b = static_cast<char *>(wblock);
    auto take = [&](size_t n_bytes) {
      char *r = b;
      b += round16(n_bytes);
      return r;
    };
    K.colcount = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (c + 1)));
    K.mark = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (c + 1)));
    K.dense = reinterpret_cast<V *>(take(sizeof(V) * (c + 1)));
    K.queue = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * qcap));
    K.list = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (m + 1)));
    K.rowstep = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (m + 1)));
    K.rdense = reinterpret_cast<V *>(take(sizeof(V) * (m + 1)));
    K.rmark = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (m + 1)));
    K.rlist = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (m + 1)));
    K.cbuf = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * (c + m + 1)));
  }
  double *own_gm = nullptr;
  reset_body<Tr>(env, f);
  // On a restart the marks of the previous attempt are still here and are released before new ones
  // are made.
  if (*mark_block) mem_free(env->allocator, static_cast<void *>(mark_block));
  *mark_block = nullptr;
  // From here on exits go through this function, which reports the size of the set, releases the
  // working memory and charges the work. A plain return would leak the block.
  auto finish = [&](int st) {
    *ncols = K.n;
    lu_free_pivot_buckets(env, &K.rb);
    lu_free_pivot_buckets(env, &K.cb);
    free_array(env, &K.cfile);
    free_array(env, &K.list_block);
    if (own_gm) mem_free(env->allocator, reinterpret_cast<void *>(&own_gm));
    mem_free(env->allocator, &wblock);
    K.work.charge(K.wc);
    return st;
  };
  auto fail_memory = [&]() { drop_factor_files<Tr>(env, f); };
  // A lack of memory gives up the factor files, while other failures just reset the factor body
  // and keep the files for the next try.
  auto fail = [&](int st) {
    if (st == kNoMemory)
      fail_memory();
    else
      reset_body<Tr>(env, f);
    return finish(st);
  };
  // Counts.
  for (int j = 0; j < N0; ++j)
    if (colmap[j] < 0 || colmap[j] >= d->ncols_total) return fail(1200);
  int64_t g = K.count_entries();
  int32_t *rc = f->u_row_count;
  K.work.add(m / 2 + (row_mask ? 3 * g + 5 * static_cast<int64_t>(N0) : 2 * g + 4 * static_cast<int64_t>(N0)));
  K.bnnz = g;
  f->basis_nnz_at_factor = static_cast<P>(g);
  f->basis_nnz = static_cast<P>(g);
  if (Tr::check_basis_nnz && g > static_cast<int64_t>(Tr::pos_max)) return fail(ISTAT_CAPACITY_EXCEEDED);
  // The row file.
  if (int st = K.size_row_file(g, *row_mult, 2)) return fail(st);
  // Done marks: the caller's block.
  *mark_block = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m + c) + 1, sizeof(int32_t)));
  if (!*mark_block) return fail(kNoMemory);
  K.row_done = *mark_block;
  K.col_done = *mark_block + m;
  *row_done_out = K.row_done;
  *col_done_out = K.col_done;
  if (row_mask)
    K.load_row_file_masked();
  else
    K.load_row_file();
  K.ltop = f->row_capacity - 1;
  K.active = static_cast<P>(g);
  // The growth measure.
  if (growth_measure) {
    K.gm = growth_measure;
  } else {
    // Without an array from the caller a private one is used, with room for m artificial columns
    // after the logical ones, since gm is indexed by problem column.
    int64_t gn = static_cast<int64_t>(d->nlogical_end) + m + 1;
    own_gm = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(gn)));
    if (!own_gm) return fail(kNoMemory);
    for (int64_t t = 0; t < gn; ++t) own_gm[t] = 1.0;
    K.work.add(gn);
    K.gm = own_gm;
  }
  // Singleton phases.
  if (N0 >= m) {
    K.column_singletons_weighted();
    f->col_singletons = K.pivots;
    status = K.row_singletons_weighted();
    f->row_singletons = K.pivots;
  } else {
    status = K.row_singletons_weighted();
    f->row_singletons = K.pivots;
    if (status == 0) {
      K.column_singletons_weighted();
      f->col_singletons = K.pivots;
    }
  }
  if (status) return fail(status);
  // The entries the singleton phases took out of the active part.
  f->pivotal_count = static_cast<double>(g - static_cast<int64_t>(K.active));
  // Active column lists.
  {
    // Each unpivoted position may need a header besides its share of the entries. With 1000 active
    // entries, col_mult = 2 and left = 50 the file gets 2002 + 50 + 2 = 2054 slots; the limit is
    // checked beforehand so that this number fits the position type.
    int64_t left = static_cast<int64_t>(c) - K.pivots;
    double lim = static_cast<double>(static_cast<int64_t>(Tr::pos_max) - left) / *col_mult;
    // Converting a double beyond the range of int64_t is undefined, so large limits are cut off
    // first.
    int64_t limi = lim >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(lim);
    if (static_cast<int64_t>(K.active) >= limi) return fail(ISTAT_CAPACITY_EXCEEDED);
    double cd = (static_cast<double>(K.active) + 1.0) * *col_mult + static_cast<double>(left) + 2.0;
    P C = static_cast<P>(cd);
    K.ccap = C;
    K.cfile = alloc_array<int32_t>(env, static_cast<int64_t>(C) + 1);
    K.list_block = mem_alloc(env->allocator, sizeof(P) * (static_cast<size_t>(c) + 1));
    if (!K.cfile || !K.list_block) return fail(kNoMemory);
    K.cstart = static_cast<P *>(K.list_block);
    P s = 0;
    int64_t written = 0;
    for (int j = 0; j < c; ++j) K.cstart[j] = -1;
    for (int j = 0; j < N0; ++j) {
      if (K.col_done[j] || K.colcount[j] == 0) continue;
      // The header is written first and cstart then points behind it, so cstart[j] - 1 is always
      // the slot that names the column.
      K.cfile[s++] = j;
      K.cstart[j] = s;
      if (K.is_slack(j)) {
        int r = K.slack_row(j);
        if (!K.row_done[r]) K.cfile[s++] = r;
      } else {
        for (int64_t q = K.col_beg(j); q < K.col_end(j); ++q) {
          int r = d->matind[q];
          if (K.row_done[r] || (row_mask && !row_mask[r])) continue;
          K.cfile[s++] = r;
        }
      }
      written += s - K.cstart[j] + 1;
    }
    K.cused = s;
    for (P q = s; q <= K.ccap; ++q) K.cfile[q] = -1;
    K.work.add(3 * written + 4 * static_cast<int64_t>(N0));
  }
  // Pivot buckets.
  if (lu_create_pivot_buckets(env, c, m, LU_KIND_COLUMN, &K.cb) ||
      lu_create_pivot_buckets(env, m, c, LU_KIND_ROW, &K.rb))
    return fail(kNoMemory);
  K.rebuild_buckets();
  // Row maxima first.
  K.row_maxima_first();
  // Elimination.
  status = K.eliminate_active();
  if (restart && *restart) {
    // The column set was enlarged: the caller starts again.
    reset_body<Tr>(env, f);
    return finish(0);
  }
  // Completion.
  int pivoted = K.pivots;
  // A status of 0 with more than m columns also goes through the completion: all rows have pivots
  // then, and the call just removes the surplus columns. A masked run is left as it is.
  if (!row_mask && (status == kSingular || (status == 0 && K.n > m))) {
    status = K.complete_with_logicals(false, nullptr, 0, &pivoted);
    f->basis_nnz_at_factor = static_cast<P>(K.bnnz);
    f->basis_nnz = static_cast<P>(K.bnnz);
  }
  if (out_pivots) *out_pivots = pivoted;
  if (status != 0 && status != kSingular) return fail(status);
  // L column counts by step.
  {
    // The column singleton steps have no multipliers. They are steps 0 up to col_singletons when
    // that phase ran first, else they follow the row singletons: with 5 row singletons and 8
    // pivots after both phases, steps 5 to 7 are empty.
    int start, first;
    if (N0 >= m) {
      start = 0;
      first = f->col_singletons;
    } else {
      start = f->row_singletons;
      first = f->col_singletons;
    }
    for (int k = 0; k < K.pivots; ++k) {
      bool empty_l = k >= start && k < first;
      f->l_count[k] = empty_l ? 0 : K.colcount[f->u_step_col[k]] - 1;
    }
    K.work.add(5 * static_cast<int64_t>(K.pivots));
    if (N0 < m) f->col_singletons = 0;
  }
  if (row_mask) {
    // The choice of pivots and the marks are the result; the factor holds no
    // usable factorization (no assembly was made).
    f->factored = 0;
    return finish(0);
  }
  // The assembly needs a square set with a pivot for each row, so anything else fails here.
  if (status != 0 || K.pivots != m || K.n != m) return fail(status ? status : kSingular);
  // Assembly.
  {
    // Turns the row data from row order to step order in separate loops. All starts are copied to
    // u_row_end before any is overwritten, and rc keeps its row order until the loop after,
    // because the second loop still reads it by row.
    for (int k = 0; k < m; ++k) f->u_row_end[k] = f->u_row_start[f->l_step_row[k]];
    for (int k = 0; k < m; ++k) {
      P s0 = f->u_row_end[k];
      int32_t cnt = rc[f->l_step_row[k]];
      f->u_row_start[k] = s0;
      f->u_row_end[k] = s0 + cnt;
      f->l_end[k] = f->l_start[k] + f->l_count[k];
    }
    int64_t unz = 0, lnz = 0;
    for (int k = 0; k < m; ++k) {
      rc[k] = static_cast<int32_t>(f->u_row_end[k] - f->u_row_start[k]);
      unz += rc[k];
      lnz += f->l_count[k];
    }
    K.work.add(15 * static_cast<int64_t>(m));
    // The search memory is released before the assembly, which keeps the peak lower. The marks go
    // too, so after an unmasked success the caller finds null pointers.
    free_array(env, &K.list_block);
    free_array(env, &K.cfile);
    mem_free(env->allocator, static_cast<void *>(mark_block));
    *mark_block = nullptr;
    *row_done_out = nullptr;
    *col_done_out = nullptr;
    // Counts the m pivots plus the entries of U and L: m = 3, 4 in U and 2 in L make 9, and with 7
    // basis entries the fill is 2.
    int64_t lu_nnz = m + unz + lnz;
    K.fillc = static_cast<P>(lu_nnz - K.bnnz);
    f->lu_nnz_at_factor = static_cast<P>(lu_nnz);
    f->fill = static_cast<double>(lu_nnz - m);
    f->solve_cost = static_cast<double>(lu_nnz);
    f->avg_cost = 1e75;
    int est = K.assemble_factor(K.bnnz, lu_nnz);
    if (est) return fail(est);
  }
  // Ratio test.
  if (restart) {
    V hi = 1, lo = 1;
    for (int k = 0; k < m; ++k) {
      V a = vabs(f->pivot_inverse[k]);
      if (a > hi) hi = a;
      if (a < lo) lo = a;
    }
    K.work.add(m);
    double ratio = static_cast<double>(hi / lo);
    if (ratio_out) {
      *ratio_out = ratio;
    } else if ((ratio > 1e9 && u < 0.1) || (ratio > 1e10 && u < 0.2) || (ratio > 1e11 && u < 0.3) ||
               (ratio > 1e12 && u < 0.5) || (ratio > 1e13 && u < 0.9999899999)) {
      return fail(ISTAT_RAISE_MARKOWITZ);
    }
  }
  f->factored = 1;
  return finish(0);
}

// ---------------------------------------------------------------------------
// The restart wrapper and the drivers.

template <class Tr>
int factor_candidates_with_restarts(Environment *env, vrnlp *lp, int *ncols, int *colmap, int *res1_n, int *res1,
                                    double wbound, double u, double tol, double growth, int *res2_n, int *res2,
                                    int *out_pivots, const double *rw, double *cw, int **mark_block,
                                    int **row_done_out, int **col_done_out, double *growth_measure,
                                    const int *row_mask, double *ratio_out, double *col_mult, double *row_mult,
                                    int first_pass, int batch) {
  for (int call = 1;; ++call) {
    int flag = 0;
    int *fp = (row_mask || call >= 6) ? nullptr : &flag;
    int st = factor_candidates<Tr>(env, lp, ncols, colmap, res1_n, res1, wbound, u, tol, growth, res2_n, res2,
                                   out_pivots, rw, cw, mark_block, row_done_out, col_done_out, growth_measure,
                                   row_mask, ratio_out, col_mult, row_mult, first_pass, fp, batch);
    if (st != 0 || !fp || flag == 0) return st;
  }
}

// The body of lu_factor_candidate_basis (and, with a row mask or batch mode, of
// lu_factor_candidate_rows).  The lists are worked on in copies of known room
// and written back within the room the caller's lists have.
template <class Tr>
int factor_candidate_rows(Environment *env, vrnlp *lp, int *count, int *list, int *res2_count, int *res2,
                          double weight_bound, double tolerance, double weight_floor, int res1_count, int *res1,
                          double *growth_measure, int *out_pivots, const double *rw, double *cw, double *markowitz,
                          int repair, double *ratio_out, int first_pass, const int *row_mask, int batch,
                          int *row_marks_out, LuReport *report) {
  if (!env || !lp || !lp->data || !count || !list || !rw || !cw || !markowitz) return 1004;
  ProblemData *d = lp->data;
  const int m = d->nrows;
  const int k1 = *count, k2 = res1 ? res1_count : 0, k3 = res2_count ? *res2_count : 0;
  if (k1 < 0 || k2 < 0 || k3 < 0 || (!res1 && res1_count != 0) || (k3 > 0 && !res2)) return 1003;
  WorkCounter *wc = counter_of(env);
  Work w;
  const double rmult0 = d->rfilemul, cmult0 = d->cfilemul;
  double growth = 1e60;
  bool compressed = false, threshold_msg = false;
  int st = 0;
  if (lp->factor && (lp->factor->extended != Tr::extended || lp->factor->positions32 != Tr::positions32))
    return kNoFactor;  // the problem's factor is of another variant
  if (!lp->factor || lp->factor->dim != m) {
    st = alloc_factor<Tr>(env, lp);
    if (st) return st;
  }
  const int X15 = static_cast<int>(1.5 * m);
  // The set can grow to 1.5 m, beyond what the caller passed: m = 100 and 120 columns need 151
  // places. The first reserve has room for all candidates on top of its own, in case they are
  // moved there.
  const int cand_room = std::max(std::max(k1, m), X15) + 1;
  const int r1_room = k2 + k1 + 1;
  const int r2_room = k3 + 1;
  size_t bytes = sizeof(int) * (static_cast<size_t>(cand_room) + r1_room + r2_room + k1 + k2 + k3 + 3);
  int *blk = static_cast<int *>(mem_alloc(env->allocator, bytes));
  if (!blk) return kNoMemory;
  int *cand = blk, *r1 = cand + cand_room, *r2 = r1 + r1_room;
  // Untouched copies of the three input lists, from which restore starts over after a bad factor.
  int *s1 = r2 + r2_room, *s2 = s1 + k1 + 1, *s3 = s2 + k2 + 1;
  for (int t = 0; t < k1; ++t) s1[t] = list[t];
  for (int t = 0; t < k2; ++t) s2[t] = res1[t];
  for (int t = 0; t < k3; ++t) s3[t] = res2[t];
  w.add(2 * static_cast<int64_t>(k1 + k2 + k3));
  int nc = 0, n1 = 0, n2 = 0;
  auto restore = [&]() {
    for (int t = 0; t < k1; ++t) cand[t] = s1[t];
    for (int t = 0; t < k2; ++t) r1[t] = s2[t];
    for (int t = 0; t < k3; ++t) r2[t] = s3[t];
    nc = k1;
    n1 = k2;
    n2 = k3;
  };
  restore();
  int *mark_block = nullptr, *row_done = nullptr, *col_done = nullptr;
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  // The message is kept for the end, so several raises give one line with the final value. Once
  // iterations were counted it needs a change of more than 0.01.
  auto raise = [&]() {
    double old = *markowitz;
    lu_raise_markowitz_threshold(markowitz);
    if (!si || (si->itcnt != 0 && std::fabs(old - *markowitz) > 0.01)) threshold_msg = true;
    return old;
  };
  auto kernel = [&]() {
    return factor_candidates_with_restarts<Tr>(env, lp, &nc, cand, &n1, r1, weight_bound, *markowitz, tolerance,
                                               growth, &n2, r2, out_pivots, rw, cw, &mark_block, &row_done,
                                               &col_done, growth_measure, row_mask, ratio_out, &d->cfilemul,
                                               &d->rfilemul, first_pass, batch);
  };
  st = lu_prepare_candidates(env, lp, &nc, cand, &n1, r1, weight_floor, tolerance, rw, cw, row_mask, batch);
  int bad_runs = 0;
  if (st == 0) {
    // The simplex's pivot rejections end, and its nonbasic row copy no longer
    // holds for the basis chosen here.
    if (report) {
      report->clear_rejections = 1;
      report->row_copy_stale = 1;
    }
    if (bh) {
      bh->feastol_used = 0;
      bh->opttol_used = 0;
    }
    f = body<Tr>(lp->factor);
    f->prev_updates = f->updates;
    // A new factorization starts without updates, so the old etas are cleared and their count is
    // kept in prev_updates.
    eta_clear<Tr>(&f->etas);
    f->updates = 0;
    st = kernel();
    while (st != 0) {
      // For these codes a repeat on the same variant has nothing to offer. The capacity code in
      // particular must reach the entry that can widen the factor.
      if (st == 11 || st == 13 || st == 25 || st == kSingular || st == ISTAT_THREAD_ABORT ||
          st == ISTAT_CAPACITY_EXCEEDED || st == 1003 || st == 1004 || st == 1200 || st == kNoFactor)
        break;
      if (st == kNoMemory) {
        // Tried once, and just if the multipliers still have their first values and are above 1.1:
        // smaller files may fit where the generous ones did not.
        if (!compressed && d->rfilemul == rmult0 && d->cfilemul == cmult0 && d->rfilemul > 1.1) {
          msg_printf(env, warning_channel(env), "Compressing row and column files.\n");
          d->rfilemul = 1.1;
          d->cfilemul = 1.1;
          body<Tr>(lp->factor)->compressed = 1;
          compressed = true;
          st = kernel();
          continue;
        }
        break;
      }
      if (st == ISTAT_RAISE_MARKOWITZ) {
        double old = raise();
        // A threshold that can't be raised further would repeat the same run, so growth is changed
        // as well.
        if (*markowitz == old) growth = 0;
        st = kernel();
        continue;
      }
      // Bad factors: the lists are restored and the basis chosen again.
      if (lp->qp_simplex_state) {
        if (bh) bh->nrepairs += 1;
        st = ISTAT_BASIS_REPAIRED;
        break;
      }
      // With repair the header counts the attempts up to singlim and the threshold is raised each
      // time; otherwise ten repeats are allowed and the eleventh failure is returned.
      if (repair && bh) {
        if (bh->nrepairs >= bh->singlim) {
          bh->nrepairs += 1;
          break;
        }
        bh->nrepairs += 1;
        raise();
        if (display_on(env)) msg_printf(env, warning_channel(env), "Repairing bad factors.\n");
      } else if (++bad_runs > 10) {
        break;  // the same failure again and again: it is returned
      }
      // The kernel has changed the lists, so they go back to the input and are prepared again
      // before the next run.
      restore();
      w.add(2 * static_cast<int64_t>(k1 + k2 + k3));
      lu_prepare_candidates(env, lp, &nc, cand, &n1, r1, weight_floor, tolerance, rw, cw, row_mask, batch);
      st = kernel();
    }
  }
  if (threshold_msg) {
    if (report) report->bias_stale += 1;
    if (display_on(env)) msg_printf(env, warning_channel(env), "Markowitz threshold set to %g\n", *markowitz);
  }
  // row_done is still set just after a masked run; an unmasked success has released the marks and
  // cleared the pointer.
  if (st == 0 && row_marks_out && row_done) {
    for (int i = 0; i < m; ++i) row_marks_out[i] = row_done[i];
    w.add(2 * static_cast<int64_t>(m));
  }
  if (mark_block) mem_free(env->allocator, reinterpret_cast<void *>(&mark_block));
  // The lists back, within the caller's room.
  {
    // The caller's list needs room for max(k1, m) columns, since a basis can be longer than the
    // list passed in. res1 likewise may receive up to k2 + k1 entries.
    int room = std::max(k1, m);
    int nb = std::min(nc, room);
    for (int t = 0; t < nb; ++t) list[t] = cand[t];
    *count = nb;
    if (res1) {
      int nb1 = std::min(n1, k2 + k1);
      for (int t = 0; t < nb1; ++t) res1[t] = r1[t];
    }
    if (res2_count) {
      int nb2 = std::min(n2, k3);
      for (int t = 0; t < nb2; ++t) res2[t] = r2[t];
      *res2_count = nb2;
    }
  }
  // The problem gets the new basis only after a full, unmasked success; a masked run leaves the
  // head alone.
  if (st == 0 && !row_mask && si && si->head) {
    for (int k = 0; k < m; ++k) si->head[k] = list[k];
    count_factor(bh, report);
  }
  if (lp->factor) {
    FactorOf<Tr> *g = body<Tr>(lp->factor);
    g->u_row_vec.count = 0;
    g->spike_vec.count = 0;
  }
  mem_free(env->allocator, reinterpret_cast<void *>(&blk));
  w.charge(wc);
  return st;
}

// The general body over a row mask with up to ten further tries; the per-row
// pivot marks.  9002 when rows stayed without pivot.
template <class Tr>
int pivot_masked_rows(Environment *env, vrnlp *lp, int *count, int *list, const double *rw, double *cw,
                      double markowitz, double tolerance, int *row_marks, const int *row_mask, LuReport *report) {
  if (!env || !lp || !lp->data || !row_mask) return 1004;
  const int m = lp->data->nrows;
  const int64_t cols = static_cast<int64_t>(lp->data->nlogical_end) + m + 1;
  double *gm = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(cols + m)));
  int *marks = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * (static_cast<size_t>(m) + 1)));
  if (!gm || !marks) {
    if (gm) mem_free(env->allocator, reinterpret_cast<void *>(&gm));
    if (marks) mem_free(env->allocator, reinterpret_cast<void *>(&marks));
    return kNoMemory;
  }
  for (int64_t t = 0; t < cols + m; ++t) gm[t] = 1.0;
  double u = markowitz;
  int st = 0, tries = 0;
  bool singular = false;
  for (;;) {
    // The body gets a copy, so *count changes just when a try succeeds.
    int c = *count;
    st = factor_candidate_rows<Tr>(env, lp, &c, list, nullptr, nullptr, 0.0, tolerance, 0.0, 0, nullptr, gm, nullptr,
                                   rw, cw, &u, 0, nullptr, 0, row_mask, 1, marks, report);
    if (st == 0) {
      *count = c;
      break;
    }
    if (st == 11 || st == 13 || st == 25 || st == kNoMemory || st == ISTAT_CAPACITY_EXCEEDED ||
        st == ISTAT_THREAD_ABORT || st == 1003 || st == 1004 || st == 1200 || tries >= 10)
      break;
    if (st == kSingular) {
      singular = true;
      st = 0;
      break;
    }
    ++tries;
  }
  if (st == 0 && row_marks)
    for (int i = 0; i < m; ++i) row_marks[i] = marks[i];
  clk_charge(counter_of(env), static_cast<uint64_t>(tries + 2 * m));
  mem_free(env->allocator, reinterpret_cast<void *>(&gm));
  mem_free(env->allocator, reinterpret_cast<void *>(&marks));
  if (st == 0 && singular) return ISTAT_BASIS_REPAIRED;
  return st;
}

// The equality rows that a factorization over the columns touching them leaves
// without a pivot, on a factor of its own; the problem's factor is put back.
template <class Tr>
int find_dependent_equalities(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                              double tolerance, LuReport *report) {
  using V = typename Tr::Value;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!env || !count || !row_flags || !values) return VRNERR_NULL_POINTER;
  ProblemData *d = lp->data;
  const int m = d->nrows, ns = d->ncols;
  const int64_t ncols_all = static_cast<int64_t>(d->nlogical_end) + m + 1;
  LuFactor *own = lp->factor;
  // The problem's factor is set aside here. Later exits must pass through done, which frees the
  // private factor and puts this one back.
  lp->factor = nullptr;
  int st = 0;
  int eq = 0;
  for (int i = 0; i < m; ++i) {
    row_flags[i] = d->sense[i] == 'E' ? 1 : 0;
    eq += row_flags[i];
  }
  // The doubles come first in the block and the ints after them, so both are aligned without
  // padding.
  size_t bytes = sizeof(double) * (static_cast<size_t>(m) + static_cast<size_t>(ncols_all) + 2) +
                 sizeof(int) * (static_cast<size_t>(ns) + 2 * static_cast<size_t>(m) + 2);
  char *blk = nullptr;
  if (eq == 0) {
    *count = 0;
    goto done;
  }
  blk = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!blk) {
    st = kNoMemory;
    goto done;
  }
  {
    double *rwt = reinterpret_cast<double *>(blk);
    double *cwt = rwt + m + 1;
    int *cand = reinterpret_cast<int *>(cwt + ncols_all + 1);
    int *marks = cand + ns + 1;
    for (int i = 0; i < m; ++i) rwt[i] = 0;
    int nc = 0;
    for (int j = 0; j < ns; ++j) {
      bool touches = false;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        if (row_flags[d->matind[q]]) {
          rwt[d->matind[q]] += 1;
          touches = true;
        }
      if (touches) cand[nc++] = j;
      cwt[j] = 1.0 / std::max(1, d->matcnt[j]);
    }
    for (int64_t j = ns; j < ncols_all; ++j) cwt[j] = 1.0;
    // Equality rows with more entries become lighter and are preferred as pivot rows: 4 entries
    // give 0.25. Columns are weighted the other way round in effect, since a short column with 1 /
    // 2 beats a long one with 1 / 5.
    for (int i = 0; i < m; ++i) rwt[i] = 1.0 / std::max(1.0, rwt[i]);
    st = alloc_factor<Tr>(env, lp);
    if (st) goto done;
    st = pivot_masked_rows<Tr>(env, lp, &nc, cand, rwt, cwt, 0.01, tolerance, marks, row_flags, report);
    if (st == ISTAT_BASIS_REPAIRED) st = 0;
    if (st) goto done;
    // The factor still holds the pivots and L columns of the masked run.
    const FactorOf<Tr> *f = body<Tr>(lp->factor);
    int left = 0;
    int steps = 0;
    for (int i = 0; i < m; ++i) {
      // A pivoted row is independent and loses its flag. steps ends as the number of such rows,
      // which is the number of steps the loop over L has to apply.
      if (row_flags[i] && marks[i]) {
        row_flags[i] = 0;
        ++steps;
      }
      left += row_flags[i];
    }
    *count = left;
    if (left > 0) {
      for (int i = 0; i < m; ++i) values[i] = d->rhs ? d->rhs[i] : 0.0;
      // Applies the eliminations to the right-hand side in step order. If a second row is twice
      // the first, the multiplier is -2: sides 3 and 6 leave 0, while 3 and 7 leave 1, a
      // contradiction.
      for (int k = 0; k < steps; ++k) {
        const double x = values[f->l_step_row[k]];
        if (x == 0) continue;
        for (auto q = f->l_start[k]; q < f->l_start[k] + f->l_count[k]; ++q)
          values[f->l_index[q]] += static_cast<double>(f->l_value[q] * x);
      }
      const double t = 100.0 * env->lp_params->eprhs;
      for (int i = 0; i < m; ++i) {
        if (!row_flags[i] || !(std::fabs(values[i]) > t)) continue;
        const int k = f->u_row_count[i];
        const auto s0 = f->u_row_start[i];
        // The remainder is shared among the k entries still in the row, plus one: 6 over 2 entries
        // gives 2. An entry of 1e-4 on a column whose bounds lie 1e5 apart can move the row by 10,
        // more than its share, so the row is no longer flagged.
        const V share = static_cast<V>(std::fabs(values[i]) / (k + 1));
        for (int q = 0; q < k; ++q) {
          const V a = vabs(f->row_value[s0 + q]);
          const int j = cand[f->row_index[s0 + q]];
          if (j < d->ncols_ext && a > static_cast<V>(1e-10) && a * static_cast<V>(d->ub[j] - d->lb[j]) > share) {
            row_flags[i] = 0;
            break;
          }
        }
      }
    }
  }
done:
  // Reached on success and failure alike. blk is null if nothing was allocated, and lp->factor is
  // null if the private factor was never made.
  if (blk) mem_free(env->allocator, reinterpret_cast<void *>(&blk));
  if (lp->factor) free_factor<Tr>(env, lp);
  lp->factor = own;
  return st;
}

}  // namespace luk
