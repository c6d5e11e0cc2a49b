// candprep: candidate preparation and the triangular crash of the candidate
// kernel.
//
// The crash picks, one row at a time, a candidate column that is the only
// remaining candidate of some uncovered row, so that the picked columns form a
// triangular (hence nonsingular) block; large column weights and small row
// weights are preferred.  Row lists are cleaned lazily: a picked or rejected
// column only moves one count per row from live to pending, and a row's list is
// compacted when the crash looks at that row.  The preparation uses the crash
// to cut an oversized candidate list down to at most 1.5 times the row count
// while keeping every crash pick.  Nothing here depends on the factor's
// variant: only the problem's matrix is read.
#include <algorithm>
#include <cmath>

#include "lu/luint.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Splits candidate columns between a working list and a reserve, using a triangular crash to
// decide which columns must stay. lu_prepare_candidates trims or refills the list by column weight
// and calls lu_crash_candidates, which runs up to three passes of lu_crash_singletons over one
// shared list. Each pass builds its own Crash state, appends its picks after the earlier ones and
// takes them out of the list, so a later pass sees just what is left. Between passes the pivot
// rows are marked in the row flags or mask, and those marks are undone at the end. Functions
// return 0 or a nonzero status, and add up their work to charge it to the work counter in one
// call.
constexpr int kNoMem = 1001;

// The entries of extended column j: a matrix column (structural or range) or
// the one entry of a slack or artificial column.
struct ColumnView {
  const ProblemData *d;
  int a_end;
  // Columns from ncols_ext upward index the slack arrays by their offset: with ncols_ext = 100,
  // column 103 reads slackrow[3] and slackcoef[3].
  explicit ColumnView(const ProblemData *pd) : d(pd), a_end(pd->ncols_ext) {}
  bool matrix(int j) const { return j < a_end; }
  int size(int j) const { return matrix(j) ? d->matcnt[j] : 1; }
  // Visits every entry with no way to break off, so a callback that wants just the first match has
  // to keep its own stop flag.
  template <class Fn> void each(int j, Fn fn) const {
    if (matrix(j)) {
      int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; ++k) fn(d->matind[k], d->matval[k]);
    } else {
      fn(d->slackrow[j - a_end], d->slackcoef[j - a_end]);
    }
  }
};

// A block of zeroed ints carved from one allocation.
struct IntBlock {
  Environment *env;
  void *block = nullptr;
  explicit IntBlock(Environment *e) : env(e) {}
  ~IntBlock() {
    if (block) mem_free(env->allocator, &block);
  }
  // total counts 64-bit words, not ints. A request for zero words still allocates one, so a null
  // block can only mean that memory ran out. Callers rely on the zero fill for their counts and
  // states.
  bool get(size_t total) {
    block = mem_calloc(env->allocator, total ? total : 1, sizeof(int64_t));
    return block != nullptr;
  }
};

// The per-pass state of the crash.
struct Crash {
  Environment *env;
  const ProblemData *d;
  ColumnView cv;
  WorkCounter *wc;
  int64_t work = 0;
  int m = 0, count = 0;
  const int *list = nullptr;
  double tol = 0;
  const double *rw = nullptr, *cw = nullptr;
  int32_t *covered = nullptr;   // 1 covered from the start, 2 covered by a pick, 0 open
  int32_t *chosen = nullptr;    // per candidate: 0 open, 1 picked, -1 rejected
  int32_t *ccount = nullptr;    // per candidate: entries in uncovered rows
  int32_t *queue = nullptr;     // candidates, then rows
  int64_t *rstart = nullptr;    // row lists
  // rlive + rpend is the physical length of a row's list, and rlive alone counts the candidates in
  // it that are still open. compact_row depends on this sum to find the end of the list.
  int32_t *rlive = nullptr, *rpend = nullptr;
  int32_t *entries = nullptr;   // candidate positions, complemented below the tolerance
  int64_t nz = 0, budget = 0;
  int *picks = nullptr;
  int npicks = 0, max_picks = 0;
  int *pivot_rows = nullptr;
  int *pivot_row_count = nullptr;
  int weight_rule = 0;

  Crash(Environment *e, const ProblemData *pd) : env(e), d(pd), cv(pd) {}

  // Undoes the complement that marks a too small entry. Using -1 - t instead of -t keeps candidate
  // 0 distinguishable: 0 is stored as -1, 5 as -6, and -6 gives back 5.
  int pos_of(int32_t ent) const { return ent < 0 ? -1 - ent : ent; }

  // Squeezes out candidates whose chosen state is no longer 0, keeping the order of the rest. The
  // list's start stays fixed, so other rows are untouched, and a row with nothing pending returns
  // at once.
  void compact_row(int r) {
    if (rpend[r] == 0) return;
    int64_t s = rstart[r], to = s;
    int64_t n = rlive[r] + rpend[r];
    for (int64_t q = s; q < s + n; ++q)
      if (chosen[pos_of(entries[q])] == 0) entries[to++] = entries[q];
    work += 3 * n;
    rlive[r] = static_cast<int32_t>(to - s);
    rpend[r] = 0;
  }

  // The rows where candidate c has list entries lose one live entry; rows whose
  // live count falls to 1 are queued into qrows when given.
  void leave_rows(int c, int32_t *qrows, int *qn) {
    int j = list[c];
    cv.each(j, [&](int i, double) {
      if (covered[i] == 1) return;
      if (rlive[i] > 0) {
        rlive[i] -= 1;
        rpend[i] += 1;
        if (qrows && rlive[i] == 1 && !covered[i]) qrows[(*qn)++] = i;
      }
      work += 3;
    });
  }

  // Bookkeeping for one pick: c enters the block with pivot row r. nz grows by the whole column
  // length, covered rows included, as this is what the budget is compared with. When pivot_rows is
  // given, pivot_row_count must be given as well.
  void take(int c, int r) {
    covered[r] = 2;
    chosen[c] = 1;
    picks[npicks++] = list[c];
    nz += cv.size(list[c]);
    if (pivot_rows) pivot_rows[(*pivot_row_count)++] = r;
  }
};

}  // namespace

// One crash pass. Picks are written after the *pick_count already present, and list and *count
// shrink by the picks. First come columns with one entry left in the uncovered rows, then, if
// row_pass is set, rows with one live candidate left. forcing acts only inside that row pass.
// nonzeros receives the entries of this pass's picks alone.
int lu_crash_singletons(Environment *env, vrnlp *lp, int *picks, int *pick_count, int64_t *nonzeros, int *list,
                        double row_weight_limit, double tolerance, int *count, const int *fixed, int fixed_count,
                        const double *row_weights, const double *col_weights, const int *row_flags,
                        const int *row_mask, int weight_rule, int row_pass, int forcing, int64_t budget,
                        int max_picks, int *pivot_rows, int *pivot_row_count) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const int k = *count;
  WorkCounter *wc = env ? env_counter(env) : clk_get_default_counter();
  int *outp = picks + *pick_count;
  if (nonzeros) *nonzeros = 0;
  if (pivot_row_count) *pivot_row_count = 0;
  Crash C(env, d);
  C.wc = wc;
  C.m = m;
  C.count = k;
  C.list = list;
  C.tol = tolerance;
  C.rw = row_weights;
  C.cw = col_weights;
  C.budget = budget;
  C.picks = outp;
  C.max_picks = max_picks;
  C.pivot_rows = pivot_rows;
  C.pivot_row_count = pivot_row_count;
  C.weight_rule = weight_rule;
  // Total list entries (over every row; a bound for the entry array).
  int64_t total = 0;
  for (int t = 0; t < k; ++t) total += C.cv.size(list[t]);
  IntBlock blk(env);
  // Four arrays of m ints, two of k, a queue of 2(m + k), the entries and 8 spare. With m = 3, k =
  // 2 and 5 entries that is 12 + 4 + 10 + 5 + 8 = 39 ints, or 20 words, plus 7 words for the row
  // starts and sort keys.
  size_t ints = static_cast<size_t>(m) * 4 + static_cast<size_t>(k) * 2 + 2 * static_cast<size_t>(m + k) +
                static_cast<size_t>(total) + 8;
  size_t words = (ints + 1) / 2 + 2 * static_cast<size_t>(m) + 1;
  if (!blk.get(words)) return kNoMem;
  // The 64-bit arrays are laid out first so that they stay aligned; the 32-bit ones follow from
  // word 2m + 1.
  int64_t *w64 = static_cast<int64_t *>(blk.block);
  C.rstart = w64;
  double *sort_keys = reinterpret_cast<double *>(w64 + m + 1);
  int32_t *p = reinterpret_cast<int32_t *>(w64 + 2 * static_cast<int64_t>(m) + 1);
  C.covered = p;
  p += m;
  C.rlive = p;
  p += m;
  C.rpend = p;
  p += m;
  C.chosen = p;
  p += k;
  C.ccount = p;
  p += k;
  C.queue = p;
  p += 2 * (k + m);
  int32_t *sort_rows = p;
  p += m;
  C.entries = p;
  C.work += m / 2 + k / 2;
  // Covering.
  if (row_flags) {
    // The weight limit takes effect only when row_flags is passed; with a null pointer no row is
    // covered for being heavy.
    for (int i = 0; i < m; ++i)
      if (row_flags[i] || row_weights[i] > row_weight_limit) C.covered[i] = 1;
    C.work += 3 * static_cast<int64_t>(m);
  }
  for (int t = 0; t < fixed_count; ++t) {
    // Any entry of a fixed column covers its row, however small the value is.
    C.cv.each(fixed[t], [&](int i, double) { C.covered[i] = 1; });
    C.work += 3 + 2 * static_cast<int64_t>(C.cv.size(fixed[t]));
  }
  if (row_mask) {
    // The mask has the opposite sense to the flags: zero takes a row out, nonzero leaves it open.
    for (int i = 0; i < m; ++i)
      if (!row_mask[i]) C.covered[i] = 1;
    C.work += 2 * static_cast<int64_t>(m);
  }
  // Row lists.
  int64_t in_lists = 0;
  for (int t = 0; t < k; ++t)
    C.cv.each(list[t], [&](int i, double) {
      if (!C.covered[i]) {
        C.rlive[i] += 1;
        ++in_lists;
      }
      C.work += 3;
    });
  int64_t s = 0;
  // Turns counts into start offsets: counts 2, 0, 3 give starts 0, 2, 2. rlive is zeroed because
  // the next loop uses it as the fill position, which brings it back to the row's count.
  for (int i = 0; i < m; ++i) {
    C.rstart[i] = s;
    s += C.rlive[i];
    C.rlive[i] = 0;
  }
  C.work += 2 * static_cast<int64_t>(m) + m / 2 + 2 * (m / 2);
  for (int t = 0; t < k; ++t)
    C.cv.each(list[t], [&](int i, double v) {
      if (C.covered[i]) return;
      // A small entry still counts in rlive and ccount, so it can keep a row or column from being
      // a singleton, but its negative code bars it from being chosen as pivot in this row.
      C.entries[C.rstart[i] + C.rlive[i]] = std::fabs(v) < tolerance ? -1 - t : t;
      C.rlive[i] += 1;
      C.ccount[t] += 1;
      C.work += 3;
    });
  int npicked_before = 0;
  if (in_lists > 0) {
    // Column singletons.
    int qn = 0;
    // ccount only falls, so a candidate reaches 1 once at most and enters the queue once at most.
    for (int t = 0; t < k; ++t)
      if (C.ccount[t] == 1) C.queue[qn++] = t;
    C.work += 3 * static_cast<int64_t>(k) + 3 * static_cast<int64_t>(m) + 2 * in_lists;
    for (int qi = 0; qi < qn && C.npicks < max_picks; ++qi) {
      int c = C.queue[qi];
      C.work += 3;
      // The count may have dropped to 0 since queueing, when another pick covered the candidate's
      // last open row.
      if (C.ccount[c] != 1 || C.chosen[c] != 0) continue;
      int j = list[c];
      int r = -1;
      double rv = 0;
      bool stop = false;
      C.cv.each(j, [&](int i, double v) {
        if (stop) return;
        C.work += 2;
        if (!C.covered[i]) {
          r = i;
          rv = v;
          stop = true;
        }
      });
      if (r < 0) continue;
      if (C.cv.matrix(j) && std::fabs(rv) < tolerance) continue;
      C.compact_row(r);
      int best = -1;
      double bw = 0;
      // Every singleton of row r competes here, not just c, since only one of them can pivot on
      // the row. The heaviest column within the budget wins, and on equal weights the first in the
      // list.
      for (int64_t q = C.rstart[r]; q < C.rstart[r] + C.rlive[r]; ++q) {
        int32_t ent = C.entries[q];
        C.work += 4;
        if (ent < 0 || C.chosen[ent] != 0 || C.ccount[ent] != 1) continue;
        if (C.nz + C.cv.size(list[ent]) > budget) continue;
        double wgt = col_weights[list[ent]];
        if (best < 0 || wgt > bw) {
          best = ent;
          bw = wgt;
        }
      }
      if (best < 0) continue;
      // With weight_rule set, a pick must outweigh its length times the row weight: 3 entries at
      // row weight 2 against column weight 5 fail, as 6 > 5.
      if (weight_rule && static_cast<double>(C.cv.size(list[best])) * row_weights[r] > col_weights[list[best]])
        continue;
      if (C.rlive[r] > 1) {
        // Row r is about to be covered, so the other open candidates in it lose one uncovered
        // entry, small entries included. Those that fall to 1 become singletons and continue the
        // chain.
        for (int64_t q = C.rstart[r]; q < C.rstart[r] + C.rlive[r]; ++q) {
          int o = C.pos_of(C.entries[q]);
          if (o == best || C.chosen[o] != 0) continue;
          if (--C.ccount[o] == 1) C.queue[qn++] = o;
          C.work += 3;
        }
      }
      // No row queue is passed because the row pass collects its single-candidate rows afresh from
      // these counts.
      C.leave_rows(best, nullptr, nullptr);
      C.take(best, r);
    }
    npicked_before = C.npicks;
    (void)npicked_before;
    // The row pass.
    if (row_pass && C.npicks < max_picks) {
      int32_t *qrows = C.queue;  // the candidate queue is done with
      int rq = 0, rn = 0;
      // The row queue cannot outgrow the space: a row enters once at most by having or reaching
      // one live candidate and once at most by forcing, so 2m slots of the 2(m + k) suffice.
      for (int i = 0; i < m; ++i)
        if (!C.covered[i] && C.rlive[i] == 1) qrows[rn++] = i;
      C.work += 3 * static_cast<int64_t>(m);
      // Rows by row weight x live count, smallest first.
      int nsorted = 0;
      for (int i = 0; i < m; ++i)
        if (!C.covered[i] && C.rlive[i] > 0) {
          // The sort is descending, so negated keys put the smallest product first: weight 2 with
          // 3 candidates gives -6 and comes after weight 1 with 2 candidates at -2. The order is
          // fixed here and does not follow later count changes.
          sort_keys[nsorted] = -(row_weights[i] * C.rlive[i]);
          sort_rows[nsorted++] = i;
        }
      if (nsorted > 0) util_sort_double_int_desc(nsorted, sort_keys, sort_rows, wc);
      C.work += 2 * static_cast<int64_t>(m) + 4 * static_cast<int64_t>(nsorted);
      const int32_t *rows = sort_rows;
      int next_forced = 0;
      // Room for the row queue: every live count drop can queue a row once more.
      for (;;) {
        bool progress = false;
        while (rq < rn && C.npicks < max_picks) {
          int r = qrows[rq++];
          C.work += 2;
          if (C.covered[r]) continue;
          // Compacting first leaves only open candidates in the list. A row queued at one
          // candidate may have lost it since, and then the test on the live count skips it.
          C.compact_row(r);
          if (C.rlive[r] != 1) continue;
          int c = -1;
          for (int64_t q = C.rstart[r]; q < C.rstart[r] + C.rlive[r]; ++q) {
            C.work += 2;
            if (C.entries[q] >= 0 && C.chosen[C.entries[q]] == 0) {
              c = C.entries[q];
              break;
            }
          }
          if (c < 0) continue;
          int j = list[c];
          if (C.nz + C.cv.size(j) > budget) continue;
          int o = -1;
          if (C.cv.matrix(j)) {
            double ow = 0;
            // The pivot need not be r. Among the uncovered rows where this column is the last live
            // candidate, the one with the lowest row weight is taken. No open candidate is left in
            // that row, so later picks have no entry there and the block stays triangular.
            C.cv.each(j, [&](int i, double v) {
              C.work += 5;
              if (C.covered[i] || std::fabs(v) <= tolerance || C.rlive[i] != 1) return;
              if (o < 0 || row_weights[i] < ow) {
                o = i;
                ow = row_weights[i];
              }
            });
          } else {
            int i = d->slackrow[j - d->ncols_ext];
            if (!C.covered[i]) o = i;
          }
          if (o < 0) continue;
          if (weight_rule && static_cast<double>(C.cv.size(j)) * row_weights[o] > col_weights[j]) continue;
          C.leave_rows(c, qrows, &rn);
          C.take(c, o);
          progress = true;
        }
        if (C.npicks >= max_picks) break;
        // The queue has run dry. Without forcing the pass ends here; with it, the next row in
        // sorted order is reduced to one candidate to start a new chain.
        if (!forcing || next_forced >= nsorted) break;
        int r = rows[next_forced++];
        C.work += 2;
        C.compact_row(r);
        int best = -1;
        double bv = 0;
        for (int64_t q = C.rstart[r]; q < C.rstart[r] + C.rlive[r]; ++q) {
          int32_t ent = C.entries[q];
          C.work += 4;
          if (ent < 0 || C.chosen[ent] != 0) continue;
          // Weight per entry decides, so 6 over 3 entries (2.0) beats 5 over 5 entries (1.0).
          double v = col_weights[list[ent]] / std::max(1, C.cv.size(list[ent]));
          if (best < 0 || v > bv) {
            best = ent;
            bv = v;
          }
        }
        if (best >= 0 && !C.covered[r]) {
          for (int64_t q = C.rstart[r]; q < C.rstart[r] + C.rlive[r]; ++q) {
            int32_t ent = C.entries[q];
            if (ent < 0 || ent == best || C.chosen[ent] != 0) continue;
            // Rejection bars the candidate for the rest of this pass only. leave_rows may bring
            // other rows down to one candidate, and these are queued ahead of r.
            C.chosen[ent] = -1;
            C.leave_rows(ent, qrows, &rn);
          }
          qrows[rn++] = r;
        }
        (void)progress;
      }
    }
    // The candidate list without its picks and rejections.
    if (C.npicks > 0) {
      int kept = 0;
      // Only picks (state 1) leave the list. Rejected candidates keep their place and are open
      // again in the next pass.
      for (int t = 0; t < k; ++t)
        if (C.chosen[t] != 1) list[kept++] = list[t];
      C.work += k + 2 * static_cast<int64_t>(kept);
      *count = kept;
      if (nonzeros) *nonzeros = C.nz;
    }
  }
  *pick_count += C.npicks;
  clk_charge(wc, static_cast<uint64_t>(C.work > 0 ? C.work : 0));
  return 0;
}

// Runs the passes with mode choosing how rows are excluded: nonzero uses row_mask, which is then
// required, and zero uses row_flags or a private zeroed array. The caller's array is written to
// during the call. max_picks limits the picks of all passes together, not counting those already
// in picks on entry.
int lu_crash_candidates(Environment *env, vrnlp *lp, int *picks, int *pick_count, int64_t *nonzeros, int *list,
                        double row_weight_limit, double tolerance, int *count, const int *fixed, int fixed_count,
                        const double *row_weights, const double *col_weights, int *row_flags, int *row_mask,
                        int mode, int max_picks) {
  const int m = lp->data->nrows;
  WorkCounter *wc = env ? env_counter(env) : clk_get_default_counter();
  if (mode && !row_mask) return 1003;
  int64_t work = 0;
  // Own row flags, the pivot rows of the passes, and the working fixed list.
  size_t ints = static_cast<size_t>(m) * 2 + static_cast<size_t>(fixed_count) + static_cast<size_t>(*pick_count) +
                static_cast<size_t>(*count) + 4;
  int32_t *blk = static_cast<int32_t *>(mem_calloc(env->allocator, ints, sizeof(int32_t)));
  if (!blk) return kNoMem;
  int32_t *own_flags = blk;
  int32_t *prows = blk + m;
  int32_t *fixed_work = blk + 2 * static_cast<size_t>(m);
  int *flags = row_flags;
  if (!mode && !row_flags) {
    flags = own_flags;
    work += m / 2;
  }
  for (int t = 0; t < fixed_count; ++t) fixed_work[t] = fixed[t];
  int nfixed = fixed_count;
  work += fixed_count;
  int64_t total_nz = 0, nz = 0;
  int start = *pick_count;
  int np = 0;
  // Marks the pivot rows of a finished pass as covered for the next one, which otherwise would see
  // them as open again.
  auto remove_rows = [&](int from, int to) {
    for (int t = from; t < to; ++t) {
      if (mode)
        row_mask[prows[t]] = 0;
      else
        flags[prows[t]] = 1;
    }
    work += (mode ? 2 : 3) * static_cast<int64_t>(to - from);
  };
  int made = 0;
  // First pass: singleton columns and rows without forcing, so no candidate is rejected.
  int st = lu_crash_singletons(env, lp, picks, pick_count, &nz, list, row_weight_limit, tolerance, count, fixed_work,
                               nfixed, row_weights, col_weights, mode ? nullptr : flags, mode ? row_mask : nullptr, 0,
                               1, 0, INT64_MAX, max_picks - (*pick_count - start), prows, &np);
  total_nz += nz;
  int removed_to = np;
  if (st == 0) {
    remove_rows(0, np);
    int np2 = 0;
    int64_t left = INT64_MAX - total_nz;
    // Second pass: the same with forcing, on the rows still open. Its pivot rows are stored behind
    // those of the first pass, and its budget is reduced by the entries already used.
    st = lu_crash_singletons(env, lp, picks, pick_count, &nz, list, row_weight_limit, tolerance, count, fixed_work,
                             nfixed, row_weights, col_weights, mode ? nullptr : flags, mode ? row_mask : nullptr, 0,
                             1, 1, left, max_picks - (*pick_count - start), prows + np, &np2);
    total_nz += nz;
    work += 3 * static_cast<int64_t>(*pick_count - start);
    if (st == 0 && *count > 0 && *pick_count - start < max_picks) {
      remove_rows(np, np + np2);
      removed_to = np + np2;
      int np3 = 0;
      // Third pass: column singletons only and without the fixed columns, so rows that only those
      // covered are open again. Its pivot rows are not recorded, as no pass follows that would
      // need them.
      st = lu_crash_singletons(env, lp, picks, pick_count, &nz, list, row_weight_limit, tolerance, count, nullptr, 0,
                               row_weights, col_weights, mode ? nullptr : flags, mode ? row_mask : nullptr, 0, 0, 0,
                               INT64_MAX - total_nz, max_picks - (*pick_count - start), nullptr, &np3);
      total_nz += nz;
    }
  }
  // The flags and mask changed above are set back.
  for (int t = 0; t < removed_to; ++t) {
    if (mode)
      row_mask[prows[t]] = 1;
    else
      flags[prows[t]] = 0;
  }
  work += 2 * static_cast<int64_t>(removed_to);
  (void)made;
  if (nonzeros) *nonzeros = total_nz;
  mem_free(env->allocator, reinterpret_cast<void *>(&blk));
  clk_charge(wc, static_cast<uint64_t>(work));
  return st;
}

// Moves candidates between list and reserve, so both arrays need room to grow. Nonzero mode
// rebuilds the list from crash picks on the rows of row_mask; mode 0 ignores the mask and shortens
// a long list.
int lu_prepare_candidates(Environment *env, vrnlp *lp, int *count, int *list, int *reserve_count, int *reserve,
                          double weight_floor, double tolerance, const double *row_weights,
                          const double *col_weights, const int *row_mask, int mode) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  WorkCounter *wc = env ? env_counter(env) : clk_get_default_counter();
  int64_t work = 0;
  // Both limits are truncated: m = 7 gives 8 and 10.
  const int64_t t12 = static_cast<int64_t>(1.2 * m);
  const int s15 = static_cast<int>(1.5 * m);
  int k = *count;
  // Keys and picks: one block of doubles and ints sized for both lists.
  const int64_t room = static_cast<int64_t>(k) + *reserve_count + 2;
  double *keys = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(room)));
  int *picks = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(room + m)));
  int *mask_copy = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(m + 1)));
  // Common exit for success and failure: frees what was allocated and charges the work done so
  // far.
  auto release = [&](int st) {
    if (keys) mem_free(env->allocator, reinterpret_cast<void *>(&keys));
    if (picks) mem_free(env->allocator, reinterpret_cast<void *>(&picks));
    if (mask_copy) mem_free(env->allocator, reinterpret_cast<void *>(&mask_copy));
    clk_charge(wc, static_cast<uint64_t>(work));
    return st;
  };
  if (!keys || !picks || !mask_copy) return release(kNoMem);
  if (mode) {
    if (!row_mask) return release(1003);
    // The whole list into the reserve, the crash over it, the picks as the list.
    for (int t = 0; t < k; ++t) reserve[(*reserve_count)++] = list[t];
    work += 2 * static_cast<int64_t>(k);
    // The crash marks pivot rows in the mask it gets, so it works on a copy of the caller's const
    // array.
    for (int i = 0; i < m; ++i) mask_copy[i] = row_mask[i];
    int np = 0;
    int st = lu_crash_candidates(env, lp, picks, &np, nullptr, reserve, 1e75, tolerance, reserve_count, nullptr, 0,
                                 row_weights, col_weights, nullptr, mask_copy, 1, m);
    if (st) return release(st);
    for (int t = 0; t < np; ++t) list[t] = picks[t];
    k = np;
    int rows = 0;
    for (int i = 0; i < m; ++i)
      if (row_mask[i]) ++rows;
    // rows is at most m, so the refill stops at one candidate per open row. The heaviest reserve
    // columns are used first.
    int want = std::min(s15, rows);
    work += np + 2 * static_cast<int64_t>(m);
    if (k < want && *reserve_count > 0) {
      int rc = *reserve_count;
      for (int t = 0; t < rc; ++t) keys[t] = col_weights[reserve[t]];
      util_sort_double_int_desc(rc, keys, reserve, wc);
      int taken = 0;
      while (k < want && taken < rc) list[k++] = reserve[taken++];
      for (int t = taken; t < rc; ++t) reserve[t - taken] = reserve[t];
      *reserve_count = rc - taken;
      work += 2 * static_cast<int64_t>(rc) + 2 * taken;
    }
    *count = k;
    return release(0);
  }
  // Mode 0.  Long lists lose their light candidates to the reserve.
  if (k > t12) {
    int moved = 0;
    for (int t = 0; t < k; ++t) {
      work += 2;
      if (col_weights[list[t]] < weight_floor) {
        reserve[(*reserve_count)++] = list[t];
        // The -1 marks a hole, closed below once the scan is over. Trimming to 1.2 m also happens
        // only if this scan moved something.
        list[t] = -1;
        ++moved;
        work += 2;
      }
    }
    if (moved > 0) {
      int kept = 0;
      for (int t = 0; t < k; ++t)
        if (list[t] >= 0) list[kept++] = list[t];
      work += k + kept;
      k = kept;
      if (k < m) {
        int rc = *reserve_count;
        for (int t = 0; t < rc; ++t) keys[t] = col_weights[reserve[t]];
        util_sort_double_int_desc(rc, keys, reserve, wc);
        // The refill can reach m + 1 entries, so list needs that much room.
        int taken = 0;
        while (k <= m && taken < rc) list[k++] = reserve[taken++];
        for (int t = taken; t < rc; ++t) reserve[t - taken] = reserve[t];
        *reserve_count = rc - taken;
        work += 3 * static_cast<int64_t>(rc) + 3 * taken + rc;
      }
      if (k > t12) {
        // Lightest first, moved to the reserve until at most 1.2 m remain.
        for (int t = 0; t < k; ++t) keys[t] = -col_weights[list[t]];
        util_sort_double_int_desc(k, keys, list, wc);
        int drop = static_cast<int>(k - t12);
        for (int t = 0; t < drop; ++t) reserve[(*reserve_count)++] = list[t];
        for (int t = drop; t < k; ++t) list[t - drop] = list[t];
        work += 3 * static_cast<int64_t>(k) + 4 * drop + k;
        k -= drop;
      }
    }
  }
  *count = k;
  if (k > m) {
    int np = 0;
    // The crash takes its picks out of list and lowers *count, leaving only the unpicked
    // candidates to be ranked by weight.
    int st = lu_crash_candidates(env, lp, picks, &np, nullptr, list, 1e75, tolerance, count, nullptr, 0, row_weights,
                                 col_weights, nullptr, nullptr, 0, m);
    if (st) return release(st);
    int w = *count;
    for (int t = 0; t < w; ++t) keys[t] = col_weights[list[t]];
    if (w > 0) util_sort_double_int_desc(w, keys, list, wc);
    // Room for the picks is set aside first. With m = 10, 8 picks and 12 others, the 7 heaviest
    // others stay, 5 go to the reserve and the picks fill up to 15.
    int keep = std::min(s15 - np, w);
    if (keep < 0) keep = 0;
    // This has to come before the picks are placed, because they overwrite the slots from keep
    // onward.
    for (int t = keep; t < w; ++t) reserve[(*reserve_count)++] = list[t];
    int placed = 0;
    for (int t = 0; t < np && keep + placed < s15; ++t) list[keep + placed++] = picks[t];
    // Picks that find no place go to the reserve.
    for (int t = placed; t < np; ++t) reserve[(*reserve_count)++] = picks[t];
    work += 3 * static_cast<int64_t>(w) + 2 * static_cast<int64_t>(w - keep + placed);
    *count = keep + placed;
  }
  return release(0);
}
