// sos_pseudocosts: the SOS pseudocost table and the SOS feasibility measures.
#include "mip/records/sos_pseudocosts.h"

#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// This lies far below any real degradation, so the std::max in updates and merges lets a first
// observation replace it without a separate test.
constexpr double kNever = -1e20;

// Adding 15 and clearing the low four bits turns 24 into 32 and leaves 32 as it is.
size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// The block of a table of n sets (record, then two arrays of n doubles, each on a
// 16-byte boundary) with its lock; null with the status.
SosPseudocostTable *allocate_table(Environment *env, int n, int *status) {
  // The two extra doubles pay for rounding up the record and the first array. With n = 3 the right
  // costs take 24 bytes padded to 32, so the left costs start at head + 32 and end at head + 56.
  size_t total = 0;
  if (!mem_add_size(&total, 2, sizeof(SosPseudocostTable), static_cast<size_t>(1), sizeof(double),
                    static_cast<size_t>(n) * 2 + 2)) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *block = static_cast<unsigned char *>(mem_calloc(env->allocator, 1, total));
  if (!block) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *t = reinterpret_cast<SosPseudocostTable *>(block);
  size_t head = round16(sizeof(SosPseudocostTable));
  t->set_count = n;
  t->right_costs = reinterpret_cast<double *>(block + head);
  t->left_costs = reinterpret_cast<double *>(block + head + round16(static_cast<size_t>(n) * sizeof(double)));
  int st = thr_init_rwlock(env, &t->lock);
  if (st) {
    // The lock was not set up, so only the memory is given back.
    mem_free(env->allocator, &block);
    *status = st;
    return nullptr;
  }
  *status = 0;
  return t;
}

// The change count rises even when value leaves the entry alone: 2.5 and then 1.0 on a fresh entry
// give 2.5 and two changes. The merge reads this count to see whether a table has news.
void observe(Environment *env, SosPseudocostTable *t, double *entry, double value) {
  thr_rwlock_write(env, &t->lock);
  *entry = std::max(*entry, value);
  ++t->change_count;
  thr_rwlock_unlock(&t->lock);
}

// Counted members of set s: their number k, the largest and summed |x|, and the
// positions of the last two.
int count_members(const vrnlp *lp, const SosSetStore *sos, int s, const double *x, int bounds_flag, double tol,
                  double *largest, double *sum, int64_t *prev, int64_t *last, uint64_t *work) {
  const double *lb = lp && lp->data ? lp->data->lb : nullptr;
  const double *ub = lp && lp->data ? lp->data->ub : nullptr;
  int k = 0;
  *largest = *sum = 0;
  *prev = *last = -1;
  for (int64_t p = sos->begins[s]; p < sos->begins[s + 1]; ++p) {
    int j = sos->members[p];
    double v = std::fabs(x[j]);
    if (v <= tol) continue;
    // A member fixed at zero is skipped even if x strays beyond tol there. ub is read without a
    // test of its own, so it must exist whenever lb does.
    if (bounds_flag && lb && lb[j] == 0.0 && ub[j] == 0.0) continue;
    ++k;
    *largest = std::max(*largest, v);
    *sum += v;
    *prev = *last;
    *last = p;
  }
  *work += 3u * static_cast<uint64_t>(sos->begins[s + 1] - sos->begins[s]);
  return k;
}

// For type '2', prev and last are positions in the members array, so adjacency follows the set's
// order and not the column numbers: positions 5 and 6 hold, 5 and 7 violate. Other type codes
// never count as violated.
bool violated(char type, int k, int64_t prev, int64_t last) {
  if (type == '1') return k >= 2;
  if (type == '2') return k >= 3 || (k == 2 && prev + 1 != last);
  return false;
}

}  // namespace

SosPseudocostTable *brn_create_sos_pseudocosts(Environment *env, vrnlp *lp, int *status) {
  *status = 0;
  const SosSetStore *sos = lp && lp->data ? lp->data->sos : nullptr;
  if (!sos || sos->count <= 0) return nullptr;
  SosPseudocostTable *t = allocate_table(env, sos->count, status);
  if (!t) return nullptr;
  // A zero would pass for a real observation of no degradation, so each entry gets the sentinel.
  for (int s = 0; s < t->set_count; ++s) t->right_costs[s] = t->left_costs[s] = kNever;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(t->set_count));
  return t;
}

SosPseudocostTable *brn_copy_sos_pseudocosts(Environment *env, const SosPseudocostTable *table, int *status) {
  *status = 0;
  if (!table) return nullptr;
  SosPseudocostTable *t = allocate_table(env, table->set_count, status);
  if (!t) return nullptr;
  // Only the costs are copied; the change count and merged version of the source stay behind.
  std::copy(table->right_costs, table->right_costs + table->set_count, t->right_costs);
  std::copy(table->left_costs, table->left_costs + table->set_count, t->left_costs);
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(t->set_count));
  return t;
}

void brn_free_sos_pseudocosts(Environment *env, SosPseudocostTable **table_p) {
  if (!table_p || !*table_p) return;
  // The lock lives inside the block, so it must go before the memory does.
  thr_destroy_rwlock(&(*table_p)->lock);
  mem_free(env->allocator, table_p);
}

int brn_sos_pseudocost_count(const SosPseudocostTable *table) { return table->set_count; }
double brn_sos_pseudocost_right(const SosPseudocostTable *table, int set) { return table->right_costs[set]; }
double brn_sos_pseudocost_left(const SosPseudocostTable *table, int set) { return table->left_costs[set]; }

void brn_observe_sos_right(Environment *env, SosPseudocostTable *t, int set, double value) {
  observe(env, t, &t->right_costs[set], value);
}

void brn_observe_sos_left(Environment *env, SosPseudocostTable *t, int set, double value) {
  observe(env, t, &t->left_costs[set], value);
}

void brn_merge_sos_pseudocosts(SosPseudocostTable *shared, SosPseudocostTable *w, WorkCounter *counter) {
  if (shared == w) return;
  // Nothing to do when the worker has no updates of its own and the shared table has not changed
  // since this worker's last merge.
  if (w->change_count <= 0 && w->merged_version == shared->change_count) return;
  int n = std::min(w->set_count, shared->set_count);
  for (int s = 0; s < n; ++s) {
    double m = std::max(w->left_costs[s], shared->left_costs[s]);
    w->left_costs[s] = shared->left_costs[s] = m;
    m = std::max(w->right_costs[s], shared->right_costs[s]);
    w->right_costs[s] = shared->right_costs[s] = m;
  }
  // The shared version must rise before the worker records it. From version 4 this worker stores
  // 5, while another worker that stored 4 sees the difference and merges at its next call.
  ++shared->change_count;
  w->merged_version = shared->change_count;
  w->change_count = 0;
  clk_charge(counter, 4u * static_cast<uint64_t>(w->set_count));
}

void brn_sos_infeasibility(const vrnlp *lp, const SosSetStore *sos, const double *x, int bounds_flag, int *count,
                           double *sum, double tol, WorkCounter *counter) {
  *count = 0;
  *sum = 0;
  if (!sos) return;
  uint64_t work = 0;
  for (int s = 0; s < sos->count; ++s) {
    double largest, total;
    int64_t prev, last;
    int k = count_members(lp, sos, s, x, bounds_flag, tol, &largest, &total, &prev, &last, &work);
    ++work;
    // A violated set has at least two counted members, so with tol at or above 0 the total is
    // positive and the division is defined. Members of 0.5, 0.3 and 0.2 add 1 - 0.5 / 1.0 = 0.5.
    if (violated(sos->types[s], k, prev, last)) {
      ++*count;
      *sum += 1 - largest / total;
    }
  }
  clk_charge(counter, work);
}

int brn_sos_set_infeasibility(const vrnlp *lp, const SosSetStore *sos, int set, const double *x, int bounds_flag,
                              double *infeasibility, double tol, WorkCounter *counter) {
  uint64_t work = 0;
  double largest, total;
  int64_t prev, last;
  int k = count_members(lp, sos, set, x, bounds_flag, tol, &largest, &total, &prev, &last, &work);
  clk_charge(counter, work);
  // The count returned here is at least 2, so a nonzero result also serves as the violation flag.
  if (violated(sos->types[set], k, prev, last)) {
    *infeasibility = 1 - largest / total;
    return k;
  }
  *infeasibility = 0;
  return 0;
}
