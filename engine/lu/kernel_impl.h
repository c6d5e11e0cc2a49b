// kernel_impl: the square factorization kernel (template).
//
// One attempt at B = P L U Q for the n basis columns named by the head:
//   1. the columns are loaded row-wise into the row file (header slot holding the
//      row number, then its entries (position, value));
//   2. the column-singleton phase pivots columns with one active entry (their
//      pivot rows become U rows, their L columns are empty) and the row-singleton
//      phase pivots rows with one active entry (empty U rows, L columns from the
//      matrix), each through a FIFO queue, in an order that adapts to how the
//      previous factorization aged;
//   3. the Markowitz phase eliminates the rest with threshold pivoting over
//      count-bucket lists of rows and columns, writing L columns at the top of the
//      row file (the L area grows downward) and keeping the largest entry of every
//      active row in its first slot;
//   4. a remainder that became dense goes to the dense kernel;
//   5. the assembly lays out L and U for the solves and the update.
// Multipliers are stored negated (-a(q,p)/pivot): the forward solve adds
// multiplier x value of the pivot row.  U rows are stored scaled by 1/pivot; the
// reciprocal pivots are kept separately.  Active row invariant: the entry of
// largest magnitude (within 1e-10) stands first.
#pragma once

#include <algorithm>
#include <cstdio>

#include "runtime/runtime.h"
#include "problem/problem.h"
#include "lu/densefac_impl.h"
#include "lu/eta_impl.h"
#include "lu/object_impl.h"
#include "lu/urow_impl.h"

namespace luk {

template <class Tr> struct Kernel {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  using F = FactorOf<Tr>;

  Environment *env;
  vrnlp *lp;
  F *f;
  ProblemData *d;
  WorkCounter *wc;
  Work work;
  const int *head;
  int n, m, e;
  int a_end;                 // matrix column end (ncols_ext)
  const int *mask;
  int32_t *row_done = nullptr, *col_done = nullptr;
  int32_t *colcount = nullptr;  // active entries by position
  int32_t *queue = nullptr;     // singleton queues / column-list scratch
  int32_t *mark = nullptr;      // Markowitz marks by position
  int32_t *list = nullptr;      // rows of the pivot column
  V *dense = nullptr;           // pivot row values by position
  P used = 0;                   // row file used end
  P ltop = 0;                   // next free slot of the L area
  int32_t *cfile = nullptr;     // column file (positions lists of rows)
  P ccap = 0, cused = 0;
  P *cstart = nullptr;
  LuListNode *rnodes = nullptr, *cnodes = nullptr;
  LuListNode **rheads = nullptr, **cheads = nullptr;
  void *list_block = nullptr;
  void *work_block = nullptr;   // m < n: the three int arrays
  int32_t *own_colcount = nullptr;
  V *own_dense = nullptr;
  int pivots = 0;
  P active = 0;
  P fillc = 0;
  double u = 0, tol = 0, growth = 0;
  double *col_mult = nullptr, *row_mult = nullptr;
  int grow_in_place = 1;        // hidden parameter 1156
  bool compacted = false;       // the row file was compacted during the current pivot

  // Points the kernel at lp's factor body f and problem data for the basis
  // positions head[0..n) in a working dimension of e (at least the row count):
  // the pivot threshold u, the pivot tolerance tol, the growth limit, the
  // rows the mask leaves out and the scale multipliers of the columns and
  // rows; the work charge goes to env's counter, and hidden parameter 1156
  // (default 1) says whether rows may grow in place.
  void setup(Environment *env_, vrnlp *lp_, F *f_, const int *head_, int n_, int e_, const int *mask_, double u_,
             double tol_, double growth_, double *col_mult_, double *row_mult_) {
    env = env_;
    lp = lp_;
    f = f_;
    d = lp_->data;
    wc = counter_of(env_);
    head = head_;
    n = n_;
    m = d->nrows;
    e = e_;
    a_end = d->ncols_ext;
    mask = mask_;
    u = u_;
    tol = tol_;
    growth = growth_;
    col_mult = col_mult_;
    row_mult = row_mult_;
    grow_in_place = env_ && env_->lp_params ? env_->lp_params->factor_fill_in_place : 1;
  }

  // Counts the basis entries in the rows the mask keeps: the factor's row
  // counts (cleared first) and the column counts by position 0..n-1.
  // Returns the total.
  int64_t count_entries() {
    const int m = this->m, n = this->n;  // locals: the count stores could alias the members
    int32_t *rc = f->u_row_count;
    for (int i = 0; i < m; ++i) rc[i] = 0;
    int64_t g = 0;
    for (int j = 0; j < n; ++j) {
      int col = head[j];
      if (col >= a_end) {
        int r = d->slackrow[col - a_end];
        if (!mask || mask[r]) {
          rc[r] += 1;
          colcount[j] = 1;
          g += 1;
        } else {
          colcount[j] = 0;
        }
      } else if (!mask) {
        int64_t b = d->matbeg[col], en = b + d->matcnt[col];
        for (int64_t k = b; k < en; ++k) rc[d->matind[k]] += 1;
        colcount[j] = d->matcnt[col];
        g += d->matcnt[col];
      } else {
        int64_t b = d->matbeg[col], en = b + d->matcnt[col];
        int c = 0;
        for (int64_t k = b; k < en; ++k)
          if (mask[d->matind[k]]) {
            rc[d->matind[k]] += 1;
            ++c;
          }
        colcount[j] = c;
        g += c;
      }
    }
    return g;
  }

  // Sizes the factor's row file, which the L area shares, for a basis of g
  // entries: room for m + row_mult * g entries (at least min_room), kept when
  // large enough, grown or allocated otherwise.  Returns 0,
  // ISTAT_CAPACITY_EXCEEDED when the room cannot be addressed, or
  // kNoMemory.
  int size_row_file(int64_t g, double rmult, P min_room) {
    double lim = static_cast<double>(static_cast<int64_t>(Tr::pos_max) - m) / rmult;
    int64_t limi = lim >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(lim);
    if (limi < g) return ISTAT_CAPACITY_EXCEEDED;
    double wd = static_cast<double>(m) + rmult * static_cast<double>(g);
    P W = wd >= static_cast<double>(Tr::pos_max) ? Tr::pos_max - 1 : static_cast<P>(wd);
    if (W < min_room) W = min_room;
    if (f->row_index && f->row_value && f->row_capacity >= W) {
      // kept
    } else if (f->row_index && f->row_value) {
      if (!realloc_array(env, &f->row_index, static_cast<int64_t>(W) + 1) ||
          !realloc_array(env, &f->row_value, static_cast<int64_t>(W)))
        return kNoMemory;
    } else {
      free_array(env, &f->row_index);
      free_array(env, &f->row_value);
      f->row_index = alloc_array<int32_t>(env, static_cast<int64_t>(W) + 1);
      f->row_value = alloc_array<V>(env, W);
      if (!f->row_index || !f->row_value) return kNoMemory;
    }
    f->row_capacity = W;
    f->l_index = f->row_index;
    f->l_value = f->row_value;
    return 0;
  }

  int32_t *RI() { return f->row_index; }
  // The slot of position c in the row that starts at slot s, and of row r in
  // the column list that starts at s (the entry must be there; the search may
  // read on to the end of the file).
  P row_slot(P s, int c) {
    return s + static_cast<P>(first_equal(f->row_index + s, static_cast<int64_t>(f->row_capacity) + 1 - s, c));
  }
  P list_slot(P s, int r) { return s + static_cast<P>(first_equal(cfile + s, static_cast<int64_t>(ccap) + 1 - s, r)); }
  V *RV() { return f->row_value; }
  P &rstart(int r) { return f->u_row_start[r]; }
  int32_t &rcount(int r) { return f->u_row_count[r]; }

  // The matrix column of basis position j: entries [beg, end) or a slack.
  bool is_slack(int j) const { return head[j] >= a_end; }
  int slack_row(int j) const { return d->slackrow[head[j] - a_end]; }
  double slack_val(int j) const { return d->slackcoef[head[j] - a_end]; }
  int64_t col_beg(int j) const { return d->matbeg[head[j]]; }
  int64_t col_end(int j) const { return d->matbeg[head[j]] + d->matcnt[head[j]]; }
  int stored_count(int j) const { return is_slack(j) ? 1 : d->matcnt[head[j]]; }

  // ---- row file

  // Loads the basis row-wise; returns the used end.  Clears the done flags.
  void load_row_file() {
    const int m = this->m, n = this->n;  // locals: the file stores could alias the members
    P s = 1;
    for (int i = 0; i < m; ++i) {
      rstart(i) = s;
      s += rcount(i) + 1;
    }
    int32_t *ri = RI();
    V *rv = RV();
    for (int j = 0; j < n; ++j) {
      if (is_slack(j)) {
        int r = slack_row(j);
        P q = rstart(r)++;
        ri[q] = j;
        rv[q] = static_cast<V>(slack_val(j));
      } else {
        // The bounds are read once: the stores below could alias them.
        const int64_t kb = col_beg(j), ke = col_end(j);
        for (int64_t k = kb; k < ke; ++k) {
          int r = d->matind[k];
          P q = rstart(r)++;
          ri[q] = j;
          rv[q] = static_cast<V>(d->matval[k]);
        }
      }
    }
    // The row headers and the cleared row flags in one pass.
    for (int i = 0; i < m; ++i) {
      rstart(i) -= rcount(i);
      ri[rstart(i) - 1] = rcount(i) > 0 ? i : -1;
      row_done[i] = 0;
    }
    used = m > 0 ? rstart(m - 1) + rcount(m - 1) : 0;
    for (int j = 0; j < n; ++j) col_done[j] = 0;
    work.add(5 * static_cast<int64_t>(used) + 4 * static_cast<int64_t>(m) + m / 2 + n / 2 - 4);
  }

  void load_row_file_masked() {
    const int m = this->m, n = this->n;  // locals: the file stores could alias the members
    P s = 1;
    for (int i = 0; i < m; ++i) {
      rstart(i) = s;
      s += rcount(i) + 1;
    }
    int32_t *ri = RI();
    V *rv = RV();
    int64_t scanned = 0;
    for (int j = 0; j < n; ++j) {
      if (is_slack(j)) {
        int r = slack_row(j);
        if (!mask[r]) continue;
        P q = rstart(r)++;
        ri[q] = j;
        rv[q] = static_cast<V>(slack_val(j));
      } else {
        int64_t b = col_beg(j), en = col_end(j);
        if (en - b > 1) scanned += en - b;
        for (int64_t k = b; k < en; ++k) {
          int r = d->matind[k];
          if (!mask[r]) continue;
          P q = rstart(r)++;
          ri[q] = j;
          rv[q] = static_cast<V>(d->matval[k]);
        }
      }
    }
    for (int i = 0; i < m; ++i) {
      rstart(i) -= rcount(i);
      ri[rstart(i) - 1] = rcount(i) > 0 ? i : -1;
    }
    used = m > 0 ? rstart(m - 1) + rcount(m - 1) : 0;
    for (int i = 0; i < m; ++i) row_done[i] = mask[i] ? 0 : 1;
    for (int j = 0; j < n; ++j) col_done[j] = 0;
    work.add(11 * static_cast<int64_t>(m) + 6 * static_cast<int64_t>(n) + n / 2 + 3 * scanned - 9);
  }

  // Moves all rows down over the free slots (every row has exactly count slots
  // after its header).
  void compact_row_file() {
    int32_t *ri = RI();
    V *rv = RV();
    int32_t saved = ri[used];
    ri[used] = 0;
    P to = 0, s = 0;
    int64_t kept = 0;
    while (s < used) {
      int32_t h = ri[s];
      if (h < 0) {
        ++s;
        continue;
      }
      int c = rcount(h);
      ri[to] = h;
      rstart(h) = to + 1;
      for (int k = 1; k <= c; ++k) {
        ri[to + k] = ri[s + k];
        rv[to + k] = rv[s + k];
      }
      to += c + 1;
      s += c + 1;
      kept += c + 1;
    }
    ri[used] = saved;
    work.add(static_cast<int64_t>(used) + 4 * kept);
    for (P q = to; q < used; ++q) ri[q] = -1;
    used = to;
    compacted = true;
  }

  // Enlarges the row file by request + trunc(1.3 capacity) and moves the L area
  // up by the growth; L starts of steps 0 .. last_step follow.  0 or 1001.
  int grow_row_file(int64_t request, int last_step) {
    if (request <= 0) return 0;
    P cap = f->row_capacity;
    double c13 = static_cast<double>(cap);
    int64_t base = c13 > Tr::grow_base_limit ? static_cast<int64_t>(cap) : static_cast<int64_t>(1.3 * c13);
    if (base > static_cast<int64_t>(Tr::pos_max) - request) return 0;
    P ncap = static_cast<P>(base + request);
    bool ok1 = realloc_array(env, &f->row_index, static_cast<int64_t>(ncap) + 1);
    bool ok2 = realloc_array(env, &f->row_value, static_cast<int64_t>(ncap));
    f->l_index = f->row_index;
    f->l_value = f->row_value;
    if (!ok1 || !ok2) return kNoMemory;
    P g = ncap - cap;
    int32_t *ri = RI();
    V *rv = RV();
    for (P s = cap - 1; s > ltop; --s) {
      ri[s + g] = ri[s];
      rv[s + g] = rv[s];
    }
    int64_t moved = static_cast<int64_t>(cap - 1 - ltop);
    for (int k = 0; k <= last_step; ++k)
      if (f->l_start[k] != 0) f->l_start[k] += g;
    ltop += g;
    if (!f->compressed) *row_mult = *row_mult * (static_cast<double>(ncap) / static_cast<double>(cap + 1));
    f->row_capacity = ncap;
    work.add(4 * moved + last_step + 1);
    return 0;
  }

  // Records the next pivot step: row r on column c with pivot inverse sf; both
  // are marked done.  Returns the step number.
  int record_step(int r, int c, V sf) {
    int k = pivots++;
    f->l_step_row[k] = r;
    f->u_step_col[k] = c;
    f->pivot_inverse[k] = sf;
    col_done[c] = 1;
    row_done[r] = 1;
    return k;
  }

  // Empties the row-file slot of a row whose pivot was just taken: its header
  // and its saved entries (u_row_end holds the saved count).
  void retire_row(int r) {
    int32_t *ri = RI();
    P rs = rstart(r);
    P saved = f->u_row_end[r];
    ri[rs - 1] = -1;
    for (P t = rs; t < rs + saved; ++t) ri[t] = -1;
    rcount(r) = 0;
  }

  // Before step k stores column p's L entries below the L top: when the gap
  // to the used rows closes, purge pivoted columns, compact, and grow the file
  // when less than a fifth of it would stay free.  The caller reloads RI()/RV().
  int make_room_for_l_column(int p, int k) {
    int cnt = stored_count(p);
    if (ltop - cnt >= used) return 0;
    purge_pivoted_columns();
    compact_row_file();
    if (0.2 * static_cast<double>(f->row_capacity) > static_cast<double>(ltop - cnt - used) || ltop - cnt < used) {
      int st = grow_row_file(static_cast<int64_t>(used) - static_cast<int64_t>(ltop - cnt), k - 1);
      if (st) return st;
    }
    if (ltop - cnt < used) return kNoMemory;
    for (int i = 0; i < m; ++i) f->u_row_end[i] = rcount(i);
    work.add(2 * static_cast<int64_t>(m));
    return 0;
  }

  // Drops the entries of pivoted columns from every active row whose count
  // changed (the saved counts are in u_row_end).
  void purge_pivoted_columns() {
    const int m = this->m;  // a local: the row stores could alias the member
    int32_t *ri = RI();
    V *rv = RV();
    for (int r = 0; r < m; ++r) {
      if (row_done[r]) continue;
      P saved = f->u_row_end[r];
      int c = rcount(r);
      if (saved == c) continue;
      P s0 = rstart(r);
      if (saved == c + 1) {
        P q = s0;
        for (; q < s0 + saved; ++q)
          if (col_done[ri[q]]) break;
        work.add(2 * static_cast<int64_t>(q - s0 + 1));
        P last = s0 + c;
        if (q < s0 + saved) {
          ri[q] = ri[last];
          rv[q] = rv[last];
        }
        ri[last] = -1;
      } else {
        P to = s0;
        for (P q = s0; q < s0 + saved; ++q) {
          // Branch-free: every entry is moved down and kept when its position
          // is active (to <= q, so nothing unread is overwritten).
          int32_t j = ri[q];
          V v = rv[q];
          ri[to] = j;
          rv[to] = v;
          to += static_cast<P>((j >= 0) & (col_done[j < 0 ? 0 : j] == 0));
        }
        for (P q = to; q < s0 + saved; ++q) ri[q] = -1;
        work.add(3 * static_cast<int64_t>(saved) + static_cast<int64_t>(s0 + saved - to));
      }
    }
    work.add(3 * static_cast<int64_t>(m));
  }

  // ---- column file

  void compact_column_file(int64_t request) {
    int64_t scanned = 0, moved = 0;
    P to = 0;
    int lists = 0;
    // Pass 1: every list's entries down to the next free slot, its header after them.
    for (P s = 0; s < cused;) {
      int32_t h = cfile[s];
      ++scanned;
      if (h < 0) {
        ++s;
        continue;
      }
      int c = colcount[h];
      for (int k = 0; k < c; ++k) cfile[to + k] = cfile[s + 1 + k];
      cfile[to + c] = h;
      moved += c;
      to += c + 1;
      s += c + 1;
      scanned += c;
      ++lists;
    }
    P e_used = to;
    P gap = 0;
    if (lists > 1) {
      P h2 = (ccap + e_used) / 2;
      if (request < static_cast<int64_t>(ccap - h2)) gap = (h2 - e_used) / (lists - 1);
    }
    P nend = e_used + static_cast<P>(lists - 1 > 0 ? lists - 1 : 0) * gap;
    // Pass 2, from the top down: each list preceded by its header, gap free slots between lists.
    P dst = nend;
    P src = e_used;
    for (int l = 0; l < lists; ++l) {
      int32_t h = cfile[src - 1];
      int c = colcount[h];
      P sbeg = src - 1 - c;
      P dbeg = dst - c;
      for (int k = c - 1; k >= 0; --k) cfile[dbeg + k] = cfile[sbeg + k];
      cfile[dbeg - 1] = h;
      cstart[h] = dbeg;
      moved += c;
      src = sbeg;
      dst = dbeg - 1;
      if (l + 1 < lists) {
        for (P g = 0; g < gap; ++g) cfile[dst - 1 - g] = -1;
        dst -= gap;
      }
    }
    for (P q = nend; q < cused; ++q) cfile[q] = -1;
    cused = nend;
    work.add(2 * moved + static_cast<int64_t>(nend) + 2 * scanned + 2 * static_cast<int64_t>(lists));
  }

  int grow_column_file(int64_t request) {
    int64_t a = static_cast<int64_t>(ccap) + request;
    int64_t b = static_cast<int64_t>(1.3 * static_cast<double>(ccap));
    int64_t nc = a > b ? a : b;
    if (nc >= static_cast<int64_t>(Tr::pos_max) || nc < 0) return kNoMemory;
    if (!realloc_array(env, &cfile, nc + 1)) return kNoMemory;
    for (int64_t q = ccap; q <= nc; ++q) cfile[q] = -1;
    *col_mult = *col_mult * (static_cast<double>(nc) / static_cast<double>(ccap + 1));
    ccap = static_cast<P>(nc);
    return 0;
  }

  // Removes row r from c's list (the last row moves into its slot).
  void column_remove_row(int c, int r) {
    P s = cstart[c];
    int cnt = colcount[c];
    P q = list_slot(s, r);
    work.add(static_cast<int64_t>(q - s + 1));
    cfile[q] = cfile[s + cnt - 1];
    cfile[s + cnt - 1] = -1;
    colcount[c] = cnt - 1;
  }

  // Adds row r to c's list; 0 or 1001.
  int column_add_row(int c, int r) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      int cnt = colcount[c];
      P s = cstart[c];
      P after = s + cnt;
      if (after < cused && cfile[after] < 0) {
        cfile[after] = r;
        colcount[c] = cnt + 1;
        work.add(3);
        return 0;
      }
      P hd = s - 1;
      if (hd >= 1 && cfile[hd - 1] < 0) {
        cfile[hd - 1] = c;
        for (int k = 0; k < cnt; ++k) cfile[hd + k] = cfile[s + k];
        cfile[hd + cnt] = r;
        cstart[c] = hd;
        colcount[c] = cnt + 1;
        work.add(6 + 2 * static_cast<int64_t>(cnt));
        return 0;
      }
      if (after == cused && cused < ccap) {
        cfile[cused++] = r;
        colcount[c] = cnt + 1;
        work.add(3);
        return 0;
      }
      int64_t need = cnt + 3;
      if (static_cast<int64_t>(ccap - cused) >= need) {
        P h = cused;
        cfile[h] = c;
        for (int k = 0; k < cnt; ++k) {
          cfile[h + 1 + k] = cfile[s + k];
          cfile[s + k] = -1;
        }
        cfile[hd] = -1;
        cfile[h + 1 + cnt] = r;
        cfile[h + 2 + cnt] = -1;
        cstart[c] = h + 1;
        colcount[c] = cnt + 1;
        cused = h + need;
        work.add(6 + 2 * static_cast<int64_t>(cnt));
        return 0;
      }
      bool at_end = after == cused;
      int64_t step_need = at_end ? 1 : need;
      compact_column_file(at_end ? 1 : cnt + 2);
      if (static_cast<double>(ccap) - static_cast<double>(cused + step_need) < 0.2 * static_cast<double>(ccap) ||
          static_cast<int64_t>(ccap - cused) < need) {
        int st = grow_column_file(static_cast<int64_t>(cused) + need - static_cast<int64_t>(ccap));
        if (st) return st;
      }
    }
    return kNoMemory;
  }

  // ---- singleton phases

  void column_singletons(bool masked) {
    const int n = this->n;  // a local: the queue and count stores could alias the member
    int qn = 0;
    // Branch-free: every position is written at the queue's end, and kept
    // when it is a column singleton not yet done (qn <= j, so no slot past n).
    for (int j = 0; j < n; ++j) {
      queue[qn] = j;
      qn += static_cast<int>((colcount[j] == 1) & (col_done[j] == 0));
    }
    int64_t queued = qn, skipped = 0, steps = 0, q_entries = 0, scaled = 0;
    int first_step = pivots;
    int32_t *ri = RI();
    V *rv = RV();
    for (int qi = 0; qi < qn; ++qi) {
      int j = queue[qi];
      if (colcount[j] == 0 || col_done[j]) continue;
      int J;
      V piv;
      bool slack = is_slack(j);
      if (slack) {
        J = slack_row(j);
        piv = static_cast<V>(slack_val(j));
        if (row_done[J]) continue;
      } else {
        int64_t k = col_beg(j), en = col_end(j);
        while (k < en && row_done[d->matind[k]]) {
          ++k;
          ++skipped;
        }
        if (k >= en) continue;
        J = d->matind[k];
        piv = static_cast<V>(d->matval[k]);
        if (!(vabs(piv) >= static_cast<V>(tol))) continue;
      }
      int N = rcount(J);
      rcount(J) = N - 1;
      V sf;
      P s0 = rstart(J);
      if (N == 1) {
        sf = slack ? piv : static_cast<V>(1) / piv;
        ri[s0 - 1] = -1;
        ri[s0] = -1;
      } else {
        P q = row_slot(s0, j);
        P last = s0 + N - 1;
        ri[q] = ri[last];
        rv[q] = rv[last];
        ri[last] = -1;
        if (!slack) {
          sf = static_cast<V>(1) / piv;
          for (P t = s0; t < last; ++t) rv[t] *= sf;
          scaled += N - 1;
        } else if (piv > 0) {
          sf = 1.0;
        } else {
          sf = -1.0;
          for (P t = s0; t < last; ++t) rv[t] = -rv[t];
          scaled += N - 1;
        }
        for (P t = s0; t < last; ++t) {
          int c = ri[t];
          if (--colcount[c] == 1 && !col_done[c]) {
            queue[qn++] = c;
            ++queued;
          }
        }
        active -= N - 1;
        q_entries += N - 1;
      }
      record_step(J, j, sf);
      ++steps;
    }
    std::fill(f->l_start + first_step, f->l_start + pivots, ltop + 1);
    active -= steps;
    if (!masked)
      work.add(2 * static_cast<int64_t>(n) + 2 * skipped + 7 * steps + 2 * queued + 2 * q_entries +
               2 * (q_entries / 2));
    else
      work.add(2 * static_cast<int64_t>(n) + 2 * skipped + scaled + steps + 8 * queued + 2 * q_entries +
               q_entries / 2);
  }

  // Row singletons; `checked` is the variant that compacts and grows the file.
  int row_singletons(bool checked) {
    const int m = this->m;  // a local: the queue and count stores could alias the member
    int qn = 0;
    int64_t sum = 0;
    // Branch-free as in the column-singleton phase (qn <= i).
    {
      const int32_t *rcn = f->u_row_count;
      for (int i = 0; i < m; ++i) {
        const int32_t c = rcn[i];
        sum += c;
        queue[qn] = i;
        qn += static_cast<int>((c == 1) & (row_done[i] == 0));
      }
    }
    work.add(2 * static_cast<int64_t>(m));
    if (qn == 0) return 0;
    for (int i = 0; i < m; ++i) f->u_row_end[i] = rcount(i);
    work.add(2 * static_cast<int64_t>(m));
    int64_t initial = qn, queued = qn, steps = 0, lentries = 0, searched = 0, freed = 0, matrix_entries = 0;
    for (int qi = 0; qi < qn; ++qi) {
      int R = queue[qi];
      if (row_done[R]) continue;
      int32_t *ri = RI();
      V *rv = RV();
      if (rcount(R) == 0) {
        ri[rstart(R) - 1] = -1;
        continue;
      }
      P s0 = rstart(R);
      P saved = f->u_row_end[R];
      P q = s0;
      while (q < s0 + saved && (ri[q] < 0 || col_done[ri[q]])) ++q;
      searched += q - s0 + 1;
      if (q >= s0 + saved) continue;
      int p = ri[q];
      V v = rv[q];
      if (!(vabs(v) >= static_cast<V>(tol))) continue;
      V sf = static_cast<V>(1) / v;
      retire_row(R);
      freed += saved + 1;
      int k = record_step(R, p, sf);
      ++steps;
      if (checked) {
        int st = make_room_for_l_column(p, k);
        if (st) return st;
        ri = RI();
        rv = RV();
      }
      V lm = -sf;
      if (!is_slack(p)) {
        const int64_t tb = col_beg(p), te = col_end(p);
        for (int64_t t = tb; t < te; ++t) {
          ++matrix_entries;
          int r2 = d->matind[t];
          if (row_done[r2]) continue;
          ri[ltop] = r2;
          rv[ltop] = static_cast<V>(d->matval[t]) * lm;
          --ltop;
          ++lentries;
          if (--rcount(r2) == 1) {
            queue[qn++] = r2;
            ++queued;
          }
        }
      }
      f->l_start[k] = ltop + 1;
    }
    purge_pivoted_columns();
    active -= steps + lentries;
    if (!checked)
      work.add(initial + sum + 8 * steps + 2 * queued + 2 * lentries);
    else
      work.add(2 * searched + freed + 3 * matrix_entries + 10 * steps);
    return 0;
  }

  // ---- count lists

  void unlink(LuListNode *nd, LuListNode **heads, int count) { lu_list_take_out(nd, heads, count); }
  void push(LuListNode *nd, LuListNode **heads, int slot) { lu_list_push_front(nd, heads, slot); }
  void park(LuListNode *nd, LuListNode **heads, int count, int park_slot) {
    unlink(nd, heads, count);
    nd->index = -1 - nd->index;
    push(nd, heads, park_slot);
  }

  // Finds position c's slot in row r (scanning from its start).
  P find_in_row(int r, int c, int64_t *scan) {
    P s = rstart(r);
    P q = row_slot(s, c);
    *scan += q - s + 1;
    return q;
  }

  // ---- Markowitz phase

  int markowitz_phase() {
    const int col_park = m + 1;
    const int row_park = e + 1;
    std::fill(mark, mark + e, 0);
    work.add(e / 2);
    work.add(3 * static_cast<int64_t>(active));
    int status = 0;
    int64_t start_pivots = pivots;
    while (pivots < m) {
      if (env && env->lp_params && env->lp_params->factor_stop_poll == 1) {
        int st = env_check_termination(env);
        if (st) {
          status = st;
          break;
        }
      }
      double r = static_cast<double>(m - pivots);
      if (!mask && static_cast<double>(active) > f->dense_threshold * r * r + 1e-10) break;
      int pr = -1, pc = -1;
      P ps = 0;
      V pa = 0;
      int64_t scan = 0;
      // Column singletons.
      for (LuListNode *nd = cheads[1]; nd;) {
        LuListNode *nx = nd->next;
        int c = nd->index;
        int row = cfile[cstart[c]];
        P q = find_in_row(row, c, &scan);
        V a = RV()[q];
        if (vabs(a) > static_cast<V>(tol)) {
          pr = row;
          pc = c;
          ps = q;
          pa = a;
          break;
        }
        park(nd, cheads, 1, col_park);
        work.add(2);
        nd = nx;
      }
      // Row singletons.
      if (pr < 0) {
        for (LuListNode *nd = rheads[1]; nd;) {
          LuListNode *nx = nd->next;
          int row = nd->index;
          P q = rstart(row);
          V a = RV()[q];
          if (vabs(a) > static_cast<V>(tol)) {
            pr = row;
            pc = RI()[q];
            ps = q;
            pa = a;
            break;
          }
          park(nd, rheads, 1, row_park);
          work.add(6);
          nd = nx;
        }
      }
      // Markowitz search over increasing counts.
      if (pr < 0) {
        double Q = 1e75;
        V Pm = 0;
        // A candidate of lower cost (ties: larger magnitude) becomes the pivot when
        // it passes the absolute tolerance; the answer says whether its line stays
        // listed (only a better candidate below the tolerance does not).
        auto consider = [&](double cost, V a, int row, int col, P q) {
          if (!(cost < Q || (cost == Q && a > Pm))) return true;
          if (!(a >= static_cast<V>(tol))) return false;
          Q = cost;
          Pm = a;
          pr = row;
          pc = col;
          ps = q;
          return true;
        };
        int64_t lines = 0;
        int limit = m < 32767 ? m : 32767;
        bool stopped = false;
        int i = 2;
        for (; i <= limit && !stopped; ++i) {
          for (LuListNode *nd = cheads[i]; nd && !stopped;) {
            LuListNode *nx = nd->next;
            int c = nd->index;
            bool keep = false;
            P cs = cstart[c];
            for (int t = 0; t < i; ++t) {
              int row = cfile[cs + t];
              P q = find_in_row(row, c, &scan);
              V a = vabs(RV()[q]);
              V rmax = vabs(RV()[rstart(row)]);
              if (!(a >= static_cast<V>(u) * rmax)) continue;
              double cost = static_cast<double>(rcount(row) - 1) * static_cast<double>(i - 1);
              keep |= consider(cost, a, row, c, q);
            }
            work.add(4 * static_cast<int64_t>(i) + 1);
            if (!keep) park(nd, cheads, i, col_park);
            ++lines;
            if (static_cast<double>(i - 1) * static_cast<double>(i - 1) >= Q || (lines >= 2 && Q < 1e75))
              stopped = true;
            nd = nx;
          }
          if (stopped) break;
          for (LuListNode *nd = rheads[i]; nd && !stopped;) {
            LuListNode *nx = nd->next;
            int row = nd->index;
            bool keep = false;
            P s0 = rstart(row);
            V rmax = vabs(RV()[s0]);
            for (int t = 0; t < i; ++t) {
              P q = s0 + t;
              int c = RI()[q];
              V a = vabs(RV()[q]);
              if (!(a >= static_cast<V>(u) * rmax)) continue;
              double cost = static_cast<double>(colcount[c] - 1) * static_cast<double>(i - 1);
              keep |= consider(cost, a, row, c, q);
            }
            work.add(4 * static_cast<int64_t>(i) + 1);
            if (!keep) park(nd, rheads, i, row_park);
            ++lines;
            if (static_cast<double>(i) * static_cast<double>(i - 1) >= Q || (lines >= 2 && Q < 1e75)) stopped = true;
            nd = nx;
          }
        }
        if (!stopped) work.add(static_cast<int64_t>(limit) - 2);
        if (pr < 0) {
          work.add(scan);
          status = kSingular;
          break;
        }
        pa = RV()[ps];
      }
      work.add(scan);
      int st = apply_pivot(pr, pc, ps, pa);
      if (st) {
        status = st;
        break;
      }
    }
    // Every parked line that is not done returns to the bucket of its count.
    int64_t returned = 0;
    for (LuListNode *nd = cheads[col_park]; nd;) {
      LuListNode *nx = nd->next;
      int c = -1 - nd->index;
      nd->index = c;
      if (!col_done[c]) push(nd, cheads, colcount[c]);
      ++returned;
      nd = nx;
    }
    cheads[col_park] = nullptr;
    for (LuListNode *nd = rheads[row_park]; nd;) {
      LuListNode *nx = nd->next;
      int r = -1 - nd->index;
      nd->index = r;
      if (!row_done[r]) push(nd, rheads, rcount(r));
      ++returned;
      nd = nx;
    }
    rheads[row_park] = nullptr;
    work.add(2 * returned + 17 * (static_cast<int64_t>(pivots) - start_pivots));
    return status;
  }

  // Takes the pivot (row r, position p, slot s, value a) at step k = pivots.
  int apply_pivot(int r, int p, P s, V a) {
    int k = pivots;
    int cp = colcount[p];
    V inv;
    int st = open_pivot(r, p, s, a, inv);
    if (st) return st;
    // Out of the buckets: the rows of p's list, every position of the pivot row.
    int rc = rcount(r);
    lu_unlink_range(0, cp, f->u_row_count, cfile + cstart[p], rnodes, rheads, wc);
    rcount(r) = rc - 1;
    lu_unlink_range(0, rc, colcount, RI() + rstart(r), cnodes, cheads, wc);
    st = take_pivot_row(r, p, s, a, inv, rc, cp);
    if (st) return st;
    // Relink the updated rows (the rows of the new L column, cp - 1 of them).
    int32_t *lrows = RI() + ltop + 1;
    int nl = cp - 1;
    if (rheads[e + 1])
      lu_relink_range(0, nl, f->u_row_count, lrows, rnodes, rheads, e, LU_KIND_ROW, wc);
    else
      lu_link_range(0, nl, f->u_row_count, lrows, rnodes, rheads, wc);
    // The pivot row's positions: marks off, empty lists freed, relinked.
    P rs = rstart(r);
    int32_t *ri = RI();
    int urc = rcount(r);
    for (P q = rs; q < rs + urc; ++q) {
      int c = ri[q];
      mark[c] = 0;
      if (colcount[c] == 0) cfile[cstart[c] - 1] = -1;
    }
    if (cheads[m + 1])
      lu_relink_range(0, urc, colcount, ri + rs, cnodes, cheads, m, LU_KIND_COLUMN, wc);
    else
      lu_link_range(0, urc, colcount, ri + rs, cnodes, cheads, wc);
    pivots = k + 1;
    return 0;
  }

  // Eliminates the pivot column p from the rows of its list.
  int eliminate(int r, int p, V inv) {
    const V drop = static_cast<V>(Tr::drop);
    int cp = colcount[p];
    P cs = cstart[p];
    int nl = 0;
    cfile[cs - 1] = -1;
    for (int t = 0; t < cp; ++t) {
      int q = cfile[cs + t];
      list[nl] = q;  // kept unless it is the pivot row (nl <= t)
      nl += static_cast<int>(q != r);
      cfile[cs + t] = -1;
    }
    work.add(2 * static_cast<int64_t>(cp));
    const int prc = rcount(r);  // the pivot row's remaining entries (its U row)
    int k_step = pivots;
    for (int li = 0; li < nl; ++li) {
      int q = list[li];
      int32_t *ri = RI();
      V *rv = RV();
      P s0 = rstart(q);
      int c0 = rcount(q);
      int64_t rscan = 0;
      P qp = row_slot(s0, p);
      rscan += qp - s0 + 1;
      // How the row maximum is kept.
      bool reestablish = (qp == s0) || mark[ri[s0]];
      V reference = 0, tracked;
      int64_t tslot = -1;  // offset of the tracked entry within the row
      if (reestablish) {
        reference = vabs(rv[s0]) - static_cast<V>(1e-10);
        tracked = drop;
      } else {
        tracked = vabs(rv[s0]) + static_cast<V>(1e-10);
        tslot = 0;
      }
      V aqp = rv[qp];
      V l = -aqp * inv;
      ri[ltop] = q;
      rv[ltop] = l;
      --ltop;
      // p's entry leaves the row.
      P last = s0 + c0 - 1;
      ri[qp] = ri[last];
      rv[qp] = rv[last];
      ri[last] = -1;
      int c1 = c0 - 1;
      // Update pass.
      int matched = 0, cancels = 0;
      P to = s0;
      for (P t = s0; t < s0 + c1; ++t) {
        int c = ri[t];
        rscan += 1;
        if (mark[c] == 1) {
          V nv = rv[t] + l * dense[c];
          mark[c] = 0;
          ++matched;
          if (vabs(nv) > tracked) {
            tracked = vabs(nv);
            tslot = to - s0;
            rv[t] = nv;
          } else if (vabs(nv) < drop) {
            // Cancelled: out of the row and out of c's list.
            ++cancels;
            column_remove_row(c, q);
            ri[t] = -1;
            continue;
          } else {
            rv[t] = nv;
          }
        }
        if (cancels > 0) {
          ri[to] = ri[t];
          rv[to] = rv[t];
          ri[t] = -1;
        }
        ++to;
        if (cancels == 0 && matched == prc) {
          to = s0 + c1;
          break;
        }
      }
      int cnt = c1 - cancels;
      int k = prc - matched;  // fill-ins to create
      rcount(q) = cnt;
      if (growth > 0 && tracked > static_cast<V>(growth)) return ISTAT_RAISE_MARKOWITZ;
      f->pivotal_count += static_cast<double>(cnt);
      active += k - cancels;
      fillc += k - cancels;
      work.add(32 + 5 * rscan);
      if (cnt == 0 && k == 0) {
        ri[s0 - 1] = -1;
        rcount(q) = 0;
        P urs = rstart(r);
        for (int t = 0; t < prc; ++t) mark[RI()[urs + t]] = 1;
        continue;
      }
      bool moved_to_end = false;
      if (k >= 2) {
        // Room for k fill-ins after the row's current entries.
        P old_end = s0 + c0;
        int64_t free_after = 0;
        for (P t = old_end; t < used && free_after < k && ri[t] < 0; ++t) ++free_after;
        work.add(3 * free_after);
        if (grow_in_place && free_after >= k) {
          // grows in place
        } else {
          int64_t free_before = 0;
          if (grow_in_place) {
            for (P t = s0 - 2; t >= 0 && free_before < k && ri[t] < 0; --t) ++free_before;
            work.add(3 * free_before);
          }
          if (grow_in_place && free_before + free_after >= k) {
            P shift = static_cast<P>(k - free_after);
            P hd = s0 - 1;
            for (P t = 0; t <= cnt; ++t) {
              ri[hd - shift + t] = ri[hd + t];
              rv[hd - shift + t] = rv[hd + t];
            }
            for (P t = hd - shift + cnt + 1; t <= hd + cnt; ++t) ri[t] = -1;
            s0 -= shift;
            rstart(q) = s0;
            work.add(5 * static_cast<int64_t>(cnt + 1));
          } else {
            int st = move_row_to_end(q, cnt, k, k_step);
            if (st) return st;
            moved_to_end = true;
            ri = RI();
            rv = RV();
            s0 = rstart(q);
          }
        }
      }
      // Fill pass.
      // The column file may move while fill-ins join their columns, the row
      // file does not: its arrays, the row's start and its count stay in
      // locals.
      ri = RI();
      rv = RV();
      const int32_t *uri = ri + rstart(r);
      int32_t *const mk = mark;
      const V *const dn = dense;
      int32_t qc = rcount(q);
      int64_t considered = 0;
      for (int t = 0; t < prc; ++t) {
        int c = uri[t];
        ++considered;
        if (mk[c] == 0) {
          mk[c] = 1;
          continue;
        }
        V fv = l * dn[c];
        if (vabs(fv) < drop) {
          active -= 1;
          fillc -= 1;
          if (moved_to_end) --used;
          continue;
        }
        P slot = s0 + qc;
        ri[slot] = c;
        rv[slot] = fv;
        ++qc;
        int st = column_add_row(c, q);
        if (st) {
          rcount(q) = qc;
          return st;
        }
        if (cancels == 0 && vabs(fv) > tracked) {
          tracked = vabs(fv);
          tslot = slot - s0;
        }
      }
      rcount(q) = qc;
      work.add(16 * considered);
      cnt = qc;
      if (cnt == 0) {
        ri[s0 - 1] = -1;
        continue;
      }
      // The row maximum back into the first slot.
      int64_t best = -1;
      if (cancels > 0 || compacted) {
        V bm = -1;
        for (int t = 0; t < cnt; ++t) {
          V av = vabs(rv[s0 + t]);
          if (av > bm) {
            bm = av;
            best = t;
          }
        }
        work.add(2 * static_cast<int64_t>(cnt));
      } else if (!reestablish) {
        best = tslot;
      } else if (tslot >= 0 && tracked > reference) {
        best = tslot;
      } else {
        V bm = tslot >= 0 ? tracked : static_cast<V>(-1);
        best = tslot;
        for (int t = 0; t < cnt; ++t) {
          int c = ri[s0 + t];
          if (tslot >= 0 && mark[c]) continue;  // positions of the pivot row were tracked
          V av = vabs(rv[s0 + t]);
          if (av > bm) {
            bm = av;
            best = t;
          }
        }
        work.add(3 * static_cast<int64_t>(cnt));
      }
      if (best > 0) {
        std::swap(ri[s0], ri[s0 + best]);
        std::swap(rv[s0], rv[s0 + best]);
      }
    }
    return 0;
  }

  // The assembly shared by the two kernels, after every row has its pivot: the
  // L form (with the L row copy when the fill is small), the U column file, the
  // U row file, the eta storage and the maps.  g is the basis nonzero count,
  // lu_nnz that count plus the fill; rc holds the U row counts by step.  0,
  // 1001 or the eta sizing's status (the caller releases the files).
  int assemble_factor(int64_t g, int64_t lu_nnz) {
    const int m = this->m;  // a local: the map and file stores could alias the member
    int32_t *rc = f->u_row_count;
    // (3) L form.
    f->l_columns_only = static_cast<double>(fillc) >= 0.3 * static_cast<double>(g) ? 1 : 0;
    P W = f->row_capacity;
    P lcount = W - 1 - ltop;
    f->l_nnz = lcount;
    if (f->l_columns_only) {
      int64_t s = 0;
      for (int k = 0; k < m; ++k) s += f->l_count[k];
      f->l_nnz = static_cast<P>(s);
      f->lrow_capacity = 0;
      free_array(env, &f->lrow_start);
      free_array(env, &f->lrow_end);
      free_array(env, &f->lrow_index);
      free_array(env, &f->lrow_value);
    } else {
      bool ok = true;
      if (lcount == 0) {
        free_array(env, &f->lrow_index);
        free_array(env, &f->lrow_value);
        f->lrow_capacity = 0;
      } else if (!(f->lrow_index && f->lrow_value && f->lrow_capacity >= lcount)) {
        ok = realloc_array(env, &f->lrow_index, lcount) && realloc_array(env, &f->lrow_value, lcount);
        if (ok) f->lrow_capacity = lcount;
      }
      if (ok && !f->lrow_start) ok = (f->lrow_start = alloc_array<P>(env, m)) != nullptr;
      if (ok && !f->lrow_end) ok = (f->lrow_end = alloc_array<P>(env, m)) != nullptr;
      if (!ok) return kNoMemory;
      int32_t *cnt = f->l_count;  // per row counts now (the L counts are in l_end - l_start)
      for (int i = 0; i < m; ++i) cnt[i] = 0;
      const int32_t *li = f->l_index;
      for (int k = 0; k < m; ++k) {
        const P qb = f->l_start[k], qe = f->l_end[k];
        for (P q = qb; q < qe; ++q) cnt[li[q]] += 1;
      }
      P s = 0;
      for (int i = 0; i < m; ++i) {
        f->lrow_start[i] = s;
        f->lrow_end[i] = s;
        s += cnt[i];
      }
      for (int k = m - 1; k >= 0; --k) {
        const P qb = f->l_start[k], qe = f->l_end[k];
        for (P q = qb; q < qe; ++q) {
          int i = li[q];
          P slot = f->lrow_end[i]++;
          f->lrow_index[slot] = k;
          f->lrow_value[slot] = f->l_value[q];
        }
      }
      // Starts and ends into step order (through the U column arrays as scratch).
      for (int k = 0; k < m; ++k) {
        int i = f->l_step_row[k];
        f->u_col_start[k] = f->lrow_start[i];
        f->u_col_end[k] = f->lrow_end[i];
      }
      for (int k = 0; k < m; ++k) {
        f->lrow_start[k] = f->u_col_start[k];
        f->lrow_end[k] = f->u_col_end[k];
      }
      f->l_nnz = s;
      if (m >= 2) work.add(8 * static_cast<int64_t>(m) + m / 2 - 5 + 8 * static_cast<int64_t>(s));
      work.add(11 * static_cast<int64_t>(m));
    }
    // (5) U column file.
    int64_t uact = 0;
    for (int k = 0; k < m; ++k) uact += rc[k];
    int64_t uprime = lu_nnz - m - static_cast<int64_t>(lcount);
    if (uprime < uact) uprime = uact;
    int64_t pmax = Tr::pos_max;
    int64_t cap64 = static_cast<int64_t>(f->position_cap);
    f->u_col_limit = static_cast<P>(cap64 > pmax - uprime ? pmax : cap64 + uprime);
    int64_t res = lp->data->lu_hint_b;
    int64_t needed = uprime > pmax - res ? pmax : uprime + res;
    if (needed == 0) {
      f->u_col_capacity = 0;
      free_array(env, &f->u_col_index);
      free_array(env, &f->u_col_value);
    } else if (!(f->u_col_index && f->u_col_value && static_cast<int64_t>(f->u_col_capacity) >= needed)) {
      if (!realloc_array(env, &f->u_col_index, needed) || !realloc_array(env, &f->u_col_value, needed))
        return kNoMemory;
      f->u_col_capacity = static_cast<P>(needed);
    }
    // (6) U column file from the U rows.
    if (needed == 0) {
      for (int j = 0; j < m; ++j) {
        f->u_col_start[j] = 0;
        f->u_col_end[j] = 0;
        f->u_col_count[j] = 0;
      }
      f->u_empty_steps = m;
      work.add(3 * static_cast<int64_t>(m));
    } else {
      int32_t *cc = f->u_col_count;
      for (int j = 0; j < m; ++j) cc[j] = 0;
      const int32_t *ri = f->row_index;
      for (int k = 0; k < m; ++k) {
        const P qb = f->u_row_start[k], qe = f->u_row_end[k];
        for (P q = qb; q < qe; ++q) cc[ri[q]] += 1;
      }
      int first = m;
      for (int s = 0; s < m; ++s)
        if (cc[f->u_step_col[s]] != 0) {
          first = s;
          break;
        }
      f->u_empty_steps = first;
      P s = 0;
      for (int j = 0; j < m; ++j) {
        f->u_col_start[j] = s;
        f->u_col_end[j] = s;
        s += cc[j];
      }
      // The scatter through restricted locals: the U column file and its ends
      // are written, the row file only read, and none shares storage.
      const int32_t *__restrict rin = f->row_index;
      const V *__restrict rva = f->row_value;
      P *__restrict col_end = f->u_col_end;
      int32_t *__restrict col_index = f->u_col_index;
      V *__restrict col_value = f->u_col_value;
      for (int k = 0; k < m; ++k) {
        const P qb = f->u_row_start[k], qe = f->u_row_end[k];
        for (P q = qb; q < qe; ++q) {
          P slot = col_end[rin[q]]++;
          col_index[slot] = k;
          col_value[slot] = rva[q];
        }
      }
      work.add(9 * static_cast<int64_t>(m) + m / 2 - 3 + 8 * uact + 2 * static_cast<int64_t>(first < m ? first + 1 : m));
    }
    f->u_col_used = m > 0 ? f->u_col_end[m - 1] : 0;
    f->u_row_capacity = ltop;
    // (7) The U row file.
    build_row_file<Tr>(f, m, wc);
    // (8) Eta entry storage.
    int est = eta_size_entries<Tr>(env, &f->etas, static_cast<P>(lp->data->lu_hint_a));
    // (9) Maps.
    for (int k = 0; k < m; ++k) {
      f->col_u_step[f->u_step_col[k]] = k;
      f->u_step_row[k] = k;
      f->row_u_step[k] = k;
      f->l_count[f->l_step_row[k]] = k;
    }
    work.add(6 * static_cast<int64_t>(m));
    return est;
  }

  // Moves row q (header and cnt entries) to the used end with k slots reserved
  // after it; compacts and grows the file when the slots below the pivot's L
  // start do not suffice.
  int move_row_to_end(int q, int cnt, int k, int step) {
    int64_t need = 1 + static_cast<int64_t>(cnt) + k;
    if (static_cast<int64_t>(used) + need > static_cast<int64_t>(f->l_start[step])) {
      int64_t rows_sum = 0;
      for (int i = 0; i < m; ++i) rows_sum += rcount(i);
      if (!grow_in_place || 0.7692307692307692 * static_cast<double>(f->l_start[step]) >
                                static_cast<double>(rows_sum + step)) {
        // The row's own count must match its slots for the compaction.
        compact_row_file();
      }
      int64_t room = static_cast<int64_t>(f->l_start[step]) - static_cast<int64_t>(used);
      if (room < need || 0.2 * static_cast<double>(f->row_capacity) > static_cast<double>(room)) {
        int st = grow_row_file(static_cast<int64_t>(used) + need - static_cast<int64_t>(f->l_start[step]), step);
        if (st) return st;
      }
      if (static_cast<int64_t>(used) + need > static_cast<int64_t>(f->l_start[step])) return kNoMemory;
    }
    int32_t *ri = RI();
    V *rv = RV();
    P s0 = rstart(q);
    P h = used;
    ri[h] = q;
    for (int t = 0; t < cnt; ++t) {
      ri[h + 1 + t] = ri[s0 + t];
      rv[h + 1 + t] = rv[s0 + t];
      ri[s0 + t] = -1;
    }
    ri[s0 - 1] = -1;
    for (int t = 0; t < k; ++t) ri[h + 1 + cnt + t] = -1;
    rstart(q) = h + 1;
    used = h + static_cast<P>(need);
    work.add(5 * static_cast<int64_t>(cnt + 1));
    return 0;
  }

  // Moves the largest entry (in magnitude) of every active row to the row's
  // first position, where the threshold tests look for the row maximum.
  void row_maxima_first() {
    const int m = this->m;  // a local: the row stores could alias the member
    int32_t *ri = RI();
    V *rv = RV();
    const int32_t *rc = f->u_row_count;
    for (int i = 0; i < m; ++i) {
      if (row_done[i] || rc[i] == 0) continue;
      P s0 = f->u_row_start[i];
      P best = s0;
      V bm = vabs(rv[s0]);
      for (P q = s0 + 1; q < s0 + rc[i]; ++q)
        if (vabs(rv[q]) > bm) {
          bm = vabs(rv[q]);
          best = q;
        }
      if (best != s0) {
        std::swap(ri[s0], ri[best]);
        std::swap(rv[s0], rv[best]);
      }
    }
    work.add(static_cast<int64_t>(active) + 4 * static_cast<int64_t>(m));
  }

 protected:
  // ---- the steps of a pivot shared with the kernels built on this one

  // Opens step k = pivots on row r, column p: records the step, marks the
  // pivot row and column done and reserves room for the new L column below
  // the row file (compacting it first, growing it when the room left after
  // compaction is short). s, the pivot entry's slot in row r, follows the
  // entry through a compaction. Stores the pivot's inverse in inv.
  int open_pivot(int r, int p, P &s, V a, V &inv) {
    int k = pivots;
    compacted = false;
    f->l_step_row[k] = r;
    f->u_step_col[k] = p;
    row_done[r] = 1;
    col_done[p] = 1;
    int cp = colcount[p];
    f->l_start[k] = ltop - cp + 2;
    if (f->l_start[k] < used) {
      P off = s - rstart(r);
      compact_row_file();
      s = rstart(r) + off;
      P room = f->l_start[k] - used;
      if (0.2 * static_cast<double>(f->row_capacity) > static_cast<double>(room) || room < 0) {
        int st = grow_row_file(static_cast<int64_t>(used) - static_cast<int64_t>(f->l_start[k]), k);
        if (st) return st;
      }
      if (f->l_start[k] < used) return kNoMemory;
    }
    inv = static_cast<V>(1) / a;
    f->pivot_inverse[k] = inv;
    return 0;
  }

  // The pivot entry (slot s of row r, which held rc entries and already
  // counts rc - 1) leaves the pivot row; the rest of the row is scattered into
  // the dense work array and divided by the pivot a, each of its columns drops
  // row r; then column p (cp entries) is eliminated from the rows of its list.
  int take_pivot_row(int r, int p, P s, V a, V inv, int rc, int cp) {
    int32_t *ri = RI();
    V *rv = RV();
    P rs = rstart(r);
    P last = rs + rc - 1;
    ri[s] = ri[last];
    rv[s] = rv[last];
    ri[last] = -1;
    if (rc - 1 == 0) ri[rs - 1] = -1;
    P dec = static_cast<P>(cp + rc - 1);
    active -= dec;
    f->pivotal_count += static_cast<double>(dec);
    int64_t scan = 0;
    const P qend = rs + rc - 1;
    for (P q = rs; q < qend; ++q) {
      int c = ri[q];
      V v = rv[q];
      dense[c] = v;
      rv[q] = v / a;
      mark[c] = 1;
      P cs = cstart[c];
      int cc = colcount[c];
      P t = list_slot(cs, r);
      scan += t - cs + 1;
      cfile[t] = cfile[cs + cc - 1];
      cfile[cs + cc - 1] = -1;
      colcount[c] = cc - 1;
    }
    work.add(11 * static_cast<int64_t>(rc - 1) + scan);
    return eliminate(r, p, inv);
  }
};

// ---------------------------------------------------------------------------
// The kernel entry (lu_factor_square and its twins).

// After a factorization ran out of memory: frees the factor's growable files
// (growth measures, etas, U columns, L rows, row file), zeroes their
// capacities and resets the factor to empty.
template <class Tr> void drop_factor_files(Environment *env, FactorOf<Tr> *f) {
  free_array(env, &f->growth_a);
  free_array(env, &f->growth_b);
  eta_size_entries<Tr>(env, &f->etas, 0);
  free_array(env, &f->u_col_index);
  free_array(env, &f->u_col_value);
  free_array(env, &f->lrow_start);
  free_array(env, &f->lrow_end);
  free_array(env, &f->lrow_index);
  free_array(env, &f->lrow_value);
  free_array(env, &f->row_index);
  free_array(env, &f->row_value);
  f->u_col_capacity = 0;
  f->u_col_limit = 0;
  f->row_capacity = 0;
  f->lrow_capacity = 0;
  f->l_index = nullptr;
  f->l_value = nullptr;
  reset_body<Tr>(env, f);
}

// Steps 5-7 of factor_square: the row file sized for the basis entries, the
// done flags (the factor's own scratch for a square basis) and the load of
// the row file.  0, or the status finish gave back.
template <class Tr, class Finish, class FailMemory>
int square_load_rows(Environment *env, FactorOf<Tr> *f, Kernel<Tr> &K, int m, int n, int64_t g, const int *row_mask,
                     double *row_mult, int **flag_block, int **row_done_out, int **col_done_out, const Finish &finish,
                     const FailMemory &fail_memory) {
  using P = typename Tr::Pos;
  // 5. The row file.
  if (int st = K.size_row_file(g, *row_mult, 1)) {
    if (st == kNoMemory)
      fail_memory();
    else
      reset_body<Tr>(env, f);
    return finish(st);
  }
  // 6. Done flags.
  if (m < n) {
    *flag_block = static_cast<int *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(m + n)));
    if (!*flag_block) {
      fail_memory();
      return finish(kNoMemory);
    }
    K.row_done = *flag_block;
    K.col_done = *flag_block + m;
  } else {
    K.row_done = f->spike_vec.indices;
    K.col_done = reinterpret_cast<int32_t *>(f->spike_vec.values);
  }
  *row_done_out = K.row_done;
  *col_done_out = K.col_done;
  // 7. Load.
  if (row_mask)
    K.load_row_file_masked();
  else
    K.load_row_file();
  K.ltop = f->row_capacity - 1;
  K.active = static_cast<P>(g);
  return 0;
}

// Steps 8-9: the singleton phases, columns or rows first as the growth of
// the previous factorization chose, and the count of pivotal entries.  0, or
// the status finish gave back.
template <class Tr, class Finish, class FailMemory>
int square_singletons(FactorOf<Tr> *f, Kernel<Tr> &K, int64_t g, const int *row_mask, double *row_mult, int &status,
                      bool &cols_first, const Finish &finish, const FailMemory &fail_memory) {
  // 8. Singleton phases.
  cols_first = f->col_singletons_first == 1;
  bool unchecked = *row_mult >= 2.0;
  if (cols_first) {
    K.column_singletons(row_mask != nullptr);
    f->col_singletons = K.pivots;
    status = K.row_singletons(!unchecked);
    f->row_singletons = K.pivots;
  } else {
    status = K.row_singletons(!unchecked);
    f->row_singletons = K.pivots;
    if (status == 0) {
      K.column_singletons(row_mask != nullptr);
      f->col_singletons = K.pivots;
    }
  }
  if (status) {
    fail_memory();
    return finish(status);
  }
  // 9. Pivotal-entry count.
  f->pivotal_count = static_cast<double>(g - K.active);
  return 0;
}

// Steps 10-13: the column file and the storage of the count lists, the
// column file filled with the rows not done, the count lists built and the
// row maxima.  0, or the status finish gave back.
template <class Tr, class Finish, class FailMemory>
int square_column_file(Environment *env, ProblemData *d, FactorOf<Tr> *f, Kernel<Tr> &K, int m, int n, int e,
                       double *col_mult, const Finish &finish, const FailMemory &fail_memory) {
  using P = typename Tr::Pos;
  // 10. Column file and count-list storage.
  {
    int64_t left = e - K.pivots;
    double lim = static_cast<double>(static_cast<int64_t>(Tr::pos_max) - left) / *col_mult;
    int64_t limi = lim >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(lim);
    if (static_cast<int64_t>(K.active) >= limi) {
      reset_body<Tr>(env, f);
      return finish(ISTAT_CAPACITY_EXCEEDED);
    }
    double cd = (static_cast<double>(K.active) + 1.0) * *col_mult + static_cast<double>(left);
    P C = static_cast<P>(cd);
    K.ccap = C;
    K.cfile = alloc_array<int32_t>(env, static_cast<int64_t>(C) + 1);
    size_t bytes = 0;
    bool ok = mem_add_size(&bytes, 3, sizeof(LuListNode), static_cast<size_t>(2) * e, sizeof(LuListNode *),
                           static_cast<size_t>(2) * (e + 2), sizeof(P), static_cast<size_t>(e) + 1);
    size_t need = 2 * round16(sizeof(LuListNode) * e) + 2 * round16(sizeof(LuListNode *) * (e + 2)) +
                  round16(sizeof(P) * (e + 1));
    if (need > bytes) bytes = need;
    K.list_block = ok ? mem_alloc(env->allocator, bytes) : nullptr;
    if (!K.cfile || !K.list_block) {
      fail_memory();
      return finish(kNoMemory);
    }
    char *b = static_cast<char *>(K.list_block);
    K.rnodes = reinterpret_cast<LuListNode *>(b);
    b += round16(sizeof(LuListNode) * e);
    K.cnodes = reinterpret_cast<LuListNode *>(b);
    b += round16(sizeof(LuListNode) * e);
    K.rheads = reinterpret_cast<LuListNode **>(b);
    b += round16(sizeof(LuListNode *) * (e + 2));
    K.cheads = reinterpret_cast<LuListNode **>(b);
    b += round16(sizeof(LuListNode *) * (e + 2));
    K.cstart = reinterpret_cast<P *>(b);
  }
  // 11. Fill the column file.
  {
    P s = 0;
    int64_t written = 0;
    for (int j = 0; j < n; ++j) {
      if (K.col_done[j] || K.colcount[j] == 0) continue;
      K.cfile[s++] = j;
      K.cstart[j] = s;
      ++written;
      if (K.is_slack(j)) {
        int r = K.slack_row(j);
        if (!K.row_done[r]) {
          K.cfile[s++] = r;
          ++written;
        }
      } else {
        // Branch-free: each row is written at the end and kept when not done
        // (the slot past the last kept one is at most the file's last slot).
        const int64_t kb = K.col_beg(j), ke = K.col_end(j);
        const int *mi = d->matind;
        int32_t *cf = K.cfile;
        const int32_t *rd = K.row_done;
        P s1 = s;
        for (int64_t k = kb; k < ke; ++k) {
          int r = mi[k];
          cf[s1] = r;
          s1 += static_cast<P>(rd[r] == 0);
        }
        written += s1 - s;
        s = s1;
      }
    }
    K.cused = s;
    for (P q = s; q <= K.ccap; ++q) K.cfile[q] = -1;
    K.work.add(3 * written + 4 * static_cast<int64_t>(n));
  }
  // 12. Count lists: the builder empties every row head and the column heads
  // 0 .. m + 1; the column heads above them (e > m) are emptied here.
  for (int i = m + 2; i < e + 2; ++i) K.cheads[i] = nullptr;
  lu_build_count_lists(m, K.rheads, K.cheads, K.rnodes, K.cnodes, f->u_row_count, K.colcount, K.row_done,
                       K.col_done, K.pivots, e, n, K.wc);
  // 13. Row maxima first.
  K.row_maxima_first();
  return 0;
}

template <class Tr>
int factor_square(Environment *env, vrnlp *lp, const int *head, int n, int **flag_block, int **row_done_out,
                  double u, double pivot_tol, double growth_limit, int **col_done_out, int marks_only,
                  const int *row_mask, double *ratio_out, double *col_mult, double *row_mult) {
  using V = typename Tr::Value;
  using P = typename Tr::Pos;
  using F = FactorOf<Tr>;
  F *f = body<Tr>(lp->factor);
  ProblemData *d = lp->data;
  Kernel<Tr> K;
  K.setup(env, lp, f, head, n, d->nrows > n ? d->nrows : n, row_mask, u, pivot_tol, growth_limit, col_mult, row_mult);
  const int m = K.m, e = K.e;
  int status = 0;

  // 1. Singleton order from the growth of the previous factorization per update.
  if (f->prev_updates != 0 && f->lu_nnz_at_factor != 0) {
    double z = static_cast<double>(f->lu_nnz_at_factor);
    double g = (static_cast<double>(m) + f->fill - z) / z / static_cast<double>(f->prev_updates);
    if (f->col_singletons_first == 1) {
      if (!(g >= 7.5e-5)) f->col_singletons_first = 0;
    } else if (g > 1.5e-4) {
      f->col_singletons_first = 1;
    }
  }
  // 2. Work arrays.
  if (m >= n) {
    K.queue = f->u_row_vec.indices;
    K.mark = reinterpret_cast<int32_t *>(f->u_row_vec.values);
    K.list = reinterpret_cast<int32_t *>(f->work_c);
    K.dense = f->work_step;
    K.colcount = f->l_count;
  } else {
    K.work_block = mem_alloc(env->allocator, 3 * round16(sizeof(int32_t) * static_cast<size_t>(e)));
    K.own_dense = alloc_array<V>(env, e);
    K.own_colcount = alloc_array<int32_t>(env, e);
    if (!K.work_block || !K.own_dense || !K.own_colcount) {
      free_array(env, &K.work_block);
      free_array(env, &K.own_dense);
      free_array(env, &K.own_colcount);
      return kNoMemory;
    }
    char *b = static_cast<char *>(K.work_block);
    K.queue = reinterpret_cast<int32_t *>(b);
    K.mark = reinterpret_cast<int32_t *>(b + round16(sizeof(int32_t) * e));
    K.list = reinterpret_cast<int32_t *>(b + 2 * round16(sizeof(int32_t) * e));
    K.dense = K.own_dense;
    K.colcount = K.own_colcount;
  }
  // 3. Reset and the old flag block.
  reset_body<Tr>(env, f);
  if (*flag_block) mem_free(env->allocator, static_cast<void *>(flag_block));
  *flag_block = nullptr;
  // 4. Counts.
  int64_t g = K.count_entries();
  int32_t *rc = f->u_row_count;
  if (n < m)
    for (int j = n; j < m; ++j) K.colcount[j] = 0;
  if (!row_mask)
    K.work.add(m / 2 + 4 * static_cast<int64_t>(n) + 2 * g + (n < m ? m - n : 0));
  else
    K.work.add(m / 2 + 5 * static_cast<int64_t>(n) + 3 * g);
  auto finish = [&](int st) {
    // Temporaries of the attempt.
    free_array(env, &K.list_block);
    free_array(env, &K.cfile);
    free_array(env, &K.work_block);
    free_array(env, &K.own_dense);
    free_array(env, &K.own_colcount);
    if (m >= n) {
      // The borrowed scratch must be zero again between calls.
      for (int i = 0; i < m; ++i) f->work_c[i] = 0;
    }
    K.work.charge(K.wc);
    return st;
  };
  auto fail_memory = [&]() { drop_factor_files<Tr>(env, f); };
  if (Tr::check_basis_nnz && g > static_cast<int64_t>(Tr::pos_max)) {
    reset_body<Tr>(env, f);
    return finish(ISTAT_CAPACITY_EXCEEDED);
  }
  f->basis_nnz_at_factor = static_cast<P>(g);
  f->basis_nnz = static_cast<P>(g);
  if (int st = square_load_rows<Tr>(env, f, K, m, n, g, row_mask, row_mult, flag_block, row_done_out, col_done_out,
                                     finish, fail_memory))
    return st;
  bool cols_first = false;
  if (int st = square_singletons<Tr>(f, K, g, row_mask, row_mult, status, cols_first, finish, fail_memory)) return st;
  if (int st = square_column_file<Tr>(env, d, f, K, m, n, e, col_mult, finish, fail_memory)) return st;
  // 14. Markowitz phase.
  status = K.markowitz_phase();
  // 15. L column counts by step.
  {
    int start, first, end = K.pivots;
    if (cols_first) {
      start = 0;
      first = f->col_singletons;
    } else {
      start = f->row_singletons;
      first = f->col_singletons;
    }
    // Two passes: with a square basis the column counts by position live in
    // l_count itself, so every count is read before the first L count is
    // written.
    int64_t outer = 0, written = 0;
    for (int k = 0; k < end; ++k) {
      bool empty_l = k >= start && k < first;
      if (!empty_l) {
        f->l_end[k] = K.colcount[f->u_step_col[k]];
        ++outer;
      }
    }
    for (int k = 0; k < end; ++k) {
      bool empty_l = k >= start && k < first;
      f->l_count[k] = empty_l ? 0 : static_cast<int32_t>(f->l_end[k]) - 1;
      ++written;
    }
    K.work.add(3 * outer + 2 * written);
    if (!cols_first) f->col_singletons = 0;
  }
  // 16. Dense part.
  if (status == 0 && K.pivots < n && !row_mask) {
    status = dense_factor<Tr>(env, lp, K.pivots, K.cheads, K.rheads, &f->row_capacity, pivot_tol, &K.used, &K.ltop, &K.fillc,
                              &f->pivotal_count, &K.active, K.col_done, K.row_done, K.queue, K.list, marks_only);
  }
  // 17. Counts.
  int64_t lu_nnz = g + static_cast<int64_t>(K.fillc);
  f->lu_nnz_at_factor = static_cast<P>(lu_nnz);
  f->fill = static_cast<double>(lu_nnz - m);
  f->solve_cost = static_cast<double>(lu_nnz);
  f->avg_cost = 1e75;
  // 18. Assembly.
  if (status == 0 && !marks_only) {
    // (1) U rows and L columns in step order.
    for (int k = 0; k < m; ++k) f->u_row_end[k] = f->u_row_start[f->l_step_row[k]];
    for (int k = 0; k < m; ++k) {
      P s0 = f->u_row_end[k];
      int32_t cnt = rc[f->l_step_row[k]];
      f->u_row_start[k] = s0;
      f->u_row_end[k] = s0 + cnt;
      f->l_end[k] = f->l_start[k] + f->l_count[k];
    }
    for (int k = 0; k < m; ++k) rc[k] = static_cast<int32_t>(f->u_row_end[k] - f->u_row_start[k]);
    K.work.add(15 * static_cast<int64_t>(m));
    // (2) Free the temporaries.
    if (*flag_block) mem_free(env->allocator, static_cast<void *>(flag_block));
    *flag_block = nullptr;
    free_array(env, &K.list_block);
    free_array(env, &K.cfile);
    int est = K.assemble_factor(g, lu_nnz);
    if (est) {
      fail_memory();
      return finish(est);
    }
  }
  // Ratio test.
  if (!marks_only) {
    int kk = status == 0 ? n : K.pivots;
    V hi = 1, lo = 1;
    // Branch-free: lo <= 1 <= hi throughout, so an a above hi is never below lo.
    for (int k = 0; k < kk; ++k) {
      V a = vabs(f->pivot_inverse[k]);
      hi = a > hi ? a : hi;
      lo = a < lo ? a : lo;
    }
    K.work.add(kk);
    double ratio = static_cast<double>(hi / lo);
    if (ratio_out) {
      *ratio_out = ratio;
    } else if ((ratio > 1e9 && u < 0.1) || (ratio > 1e10 && u < 0.2) || (ratio > 1e11 && u < 0.3) ||
               (ratio > 1e12 && u < 0.5) || (ratio > 1e13 && u < 0.9999899999)) {
      status = ISTAT_RAISE_MARKOWITZ;
    }
  }
  // Status handling.
  if (status == 0 && !marks_only) {
    f->factored = 1;
  } else if (status == kSingular && row_mask) {
    f->factored = 1;
  } else if (status == kNoMemory) {
    fail_memory();
  } else {
    reset_body<Tr>(env, f);
  }
  return finish(status);
}

}  // namespace luk
