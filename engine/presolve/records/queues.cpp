// queues: the change queues of a presolve run.  Each inner iteration of a
// pass visits the rows and columns queued since the last turnover (every one
// in the first); a change queues the neighbours of what changed.  The second
// queue set keeps what changed since the end of the last pass, for the
// searches of the end of a pass.  The LP road and the mixed-integer road both
// run their stages through these.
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
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <atomic>

#include "runtime/runtime.h"

// Process-wide count of reference-solution violations found at turnovers (a
// diagnostic the tests read: a sound reduction never violates the reference).
std::atomic<long long> g_reference_violations{0};

namespace {

// Puts index t on a second-set queue (when the set exists and t is not on it).
inline void feed_second_set(char *mark, int *queue, int *len, int t) {
  if (!mark || mark[t] >= 2) return;
  mark[t] = 2;
  queue[(*len)++] = t;
}

}  // namespace

// Loads the visiting lists for the next inner iteration: the queued indices,
// or everything without queues.
void pre_load_visit_lists(PresolveRecord *rec) {
  if (rec->queue_mode) {
    rec->cur_cols_len = rec->cur_rows_len = 0;
    for (int q = 0; q < rec->col_queue_len; ++q) {
      int j = rec->col_queue[q];
      rec->col_mark[j] = 0;
      if (rec->col_active[j] >= 0) {
        rec->cur_cols[rec->cur_cols_len++] = j;
        feed_second_set(rec->col_mark2, rec->col_queue2, &rec->col_queue2_len, j);
      }
    }
    for (int q = 0; q < rec->row_queue_len; ++q) {
      int i = rec->row_queue[q];
      rec->row_mark[i] = 0;
      if (rec->row_active[i] >= 0) {
        rec->cur_rows[rec->cur_rows_len++] = i;
        feed_second_set(rec->row_mark2, rec->row_queue2, &rec->row_queue2_len, i);
      }
    }
    // Visit in index order: the result does not depend on the push order.
    std::sort(rec->cur_cols, rec->cur_cols + rec->cur_cols_len);
    std::sort(rec->cur_rows, rec->cur_rows + rec->cur_rows_len);
  } else {
    rec->cur_cols_len = rec->cur_rows_len = 0;
    for (int j = 0; j < rec->orig_cols; ++j) {
      rec->col_mark[j] = 0;
      if (rec->col_active[j] >= 0) rec->cur_cols[rec->cur_cols_len++] = j;
    }
    for (int i = 0; i < rec->orig_rows; ++i) {
      rec->row_mark[i] = 0;
      if (rec->row_active[i] >= 0) rec->cur_rows[rec->cur_rows_len++] = i;
    }
  }
  // With queues, 5 units per queued entry examined when the second set is
  // fed, 4 otherwise; without queues the turnover costs nothing.
  if (rec->queue_mode)
    clk_charge(rec->counter, (rec->col_mark2 ? 5u : 4u) * static_cast<uint64_t>(rec->col_queue_len + rec->row_queue_len));
  rec->col_queue_len = rec->row_queue_len = 0;
}

// End of an inner iteration: the reference check over what changed, the pass
// count and the limit (-1), then the queued indices become the next visit.
int pre_queue_turnover(PresolveRecord *rec) {
  int st = pre_check_reference(rec);
  if (st) {
    ++g_reference_violations;
    return st;
  }
  ++rec->pass_count;
  if (rec->pass_count >= rec->pass_limit) return -1;
  pre_load_visit_lists(rec);
  return 0;
}

long long pre_reference_violation_count() { return g_reference_violations.load(); }

// The change queues of the later inner iterations and the second queue set,
// when hidden parameter 1104 is on and the record has at least 10 rows and 10
// columns; the second set starts with every row and column (the first end of
// a pass compares everything).  0 or 1001.
int pre_start_change_queues(Environment *env, PresolveRecord *rec) {
  rec->queue_mode = rec->queue_on && rec->orig_rows >= 10 && rec->orig_cols >= 10;
  if (!rec->queue_mode) return 0;
  const int m = rec->orig_rows, n = rec->orig_cols;
  // Sized by the capacities like the record's other per-line arrays: rows
  // and columns added later find their slots.
  const int mc = std::max({rec->row_cap, m, 1}), nc = std::max({rec->col_cap, n, 1});
  rec->col_mark2 = mem_alloc_n<char>(env, nc);
  rec->row_mark2 = mem_alloc_n<char>(env, mc);
  rec->col_queue2 = mem_alloc_n<int>(env, nc);
  rec->row_queue2 = mem_alloc_n<int>(env, mc);
  if (!rec->col_mark2 || !rec->row_mark2 || !rec->col_queue2 || !rec->row_queue2) return 1001;
  rec->col_queue2_len = rec->row_queue2_len = 0;
  for (int j = 0; j < n; ++j) {
    rec->col_mark2[j] = 2;
    rec->col_queue2[rec->col_queue2_len++] = j;
  }
  for (int i = 0; i < m; ++i) {
    rec->row_mark2[i] = 2;
    rec->row_queue2[rec->row_queue2_len++] = i;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(m + n));
  return 0;
}

// End of an outer pass: what the end-of-pass steps changed (now on the first
// set's queues) is all the second set keeps; the inner passes of the next
// pass add to it.
void pre_hand_over_second_set(PresolveRecord *rec) {
  if (!rec->col_mark2) return;
  // 6 units per entry examined.
  uint64_t work = 6u * static_cast<uint64_t>(rec->col_queue2_len + rec->row_queue2_len);
  for (int q = 0; q < rec->col_queue2_len; ++q) rec->col_mark2[rec->col_queue2[q]] = 0;
  for (int q = 0; q < rec->row_queue2_len; ++q) rec->row_mark2[rec->row_queue2[q]] = 0;
  rec->col_queue2_len = rec->row_queue2_len = 0;
  for (int q = 0; q < rec->col_queue_len; ++q) {
    int j = rec->col_queue[q];
    if (rec->col_active[j] >= 0) feed_second_set(rec->col_mark2, rec->col_queue2, &rec->col_queue2_len, j);
  }
  for (int q = 0; q < rec->row_queue_len; ++q) {
    int i = rec->row_queue[q];
    if (rec->row_active[i] >= 0) feed_second_set(rec->row_mark2, rec->row_queue2, &rec->row_queue2_len, i);
  }
  work += 6u * static_cast<uint64_t>(rec->col_queue_len + rec->row_queue_len);
  clk_charge(rec->counter, work);
}

// Frees the second queue set (the end of the passes).
void pre_close_second_set(Environment *env, PresolveRecord *rec) {
  mem_free(env->allocator, &rec->col_mark2);
  mem_free(env->allocator, &rec->row_mark2);
  mem_free(env->allocator, &rec->col_queue2);
  mem_free(env->allocator, &rec->row_queue2);
  rec->col_queue2_len = rec->row_queue2_len = 0;
}

void pre_stop_change_queues(Environment *env, PresolveRecord *rec) {
  rec->queue_mode = 0;
  pre_close_second_set(env, rec);
}
