// pseudocosts: the pseudocost table of the search.
//
// An observation of gain g over distance d enters v = g / |d| (d kept at least
// 1e-5 away from 0) into the column's mean with weight 1 / (min(n, 1000) + 1),
// n the column's count, and, unless it is synthetic, into the table average the
// same way.  The strong-branching record of a column lives in the search
// record: column_work[j] the caller's stamp, reduced_cost_max[j] the node
// counter of the entry (-1 for none), column_work_b[j] and column_work_c[j] the
// last per-unit down and up values (-1 when the entry gave none).
#include "mip/records/pseudocosts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Keeps a running mean of gain per unit of distance for each column and direction, plus a table
// average for columns without a count. mip_pseudocost_observation turns a branching result into a
// gain and distance, and brn_update_pseudocost enters them. A worker's clone is folded back in
// three steps: brn_pseudocost_to_delta reduces it to what it learnt since its snapshot,
// brn_pseudocost_merge adds that to the master, and brn_pseudocost_resync reloads the clone. Those
// three steps take no lock, so the caller must keep other threads away from both tables.
constexpr double kFloor = 1e-4;

// Sizes of the block: the header, the lock and the eight arrays, each on a
// 16-byte boundary.
size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// Places header, lock and arrays in one zeroed block, so a single mem_free releases everything.
// With n = 3 each array needs 24 bytes and takes 32. With n = 0 the arrays are empty but the table
// and its lock are still valid.
PseudocostTable *allocate_table(Environment *env, int n, int *status) {
  size_t head = round16(sizeof(PseudocostTable)) + round16(sizeof(GuardedRwLock));
  size_t arr = round16(static_cast<size_t>(n > 0 ? n : 0) * 8);
  size_t total = 0;
  if (!mem_add_size(&total, 2, head, static_cast<size_t>(1), arr, static_cast<size_t>(8))) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *block = static_cast<unsigned char *>(mem_calloc(env->allocator, 1, total));
  if (!block) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *t = reinterpret_cast<PseudocostTable *>(block);
  t->lock = reinterpret_cast<GuardedRwLock *>(block + round16(sizeof(PseudocostTable)));
  unsigned char *p = block + head;
  // Hands out the arrays one after another; eight calls use up exactly the space counted in total.
  auto next = [&p, arr]() {
    unsigned char *q = p;
    p += arr;
    return q;
  };
  t->down_mean = reinterpret_cast<double *>(next());
  t->up_mean = reinterpret_cast<double *>(next());
  t->down_count = reinterpret_cast<int64_t *>(next());
  t->up_count = reinterpret_cast<int64_t *>(next());
  t->snap_down_mean = reinterpret_cast<double *>(next());
  t->snap_up_mean = reinterpret_cast<double *>(next());
  t->snap_down_count = reinterpret_cast<int64_t *>(next());
  t->snap_up_count = reinterpret_cast<int64_t *>(next());
  t->columns = n;
  int st = thr_init_rwlock(env, t->lock);
  if (st) {
    mem_free(env->allocator, &block);
    *status = st;
    return nullptr;
  }
  // The counts and totals stay zero from the allocation, so every rate is the average, 1e-4, until
  // something is entered.
  for (int j = 0; j < n; ++j) t->down_mean[j] = t->up_mean[j] = t->snap_down_mean[j] = t->snap_up_mean[j] = kFloor;
  t->down_average = t->up_average = t->snap_down_average = t->snap_up_average = kFloor;
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(n > 0 ? n : 0));
  *status = 0;
  return t;
}

// The current fields into the snapshot.
void take_snapshot(PseudocostTable *t) {
  // Covers all columns of the table, so directly afterwards a delta would find nothing learnt.
  size_t b = static_cast<size_t>(t->columns) * 8;
  std::memcpy(t->snap_down_mean, t->down_mean, b);
  std::memcpy(t->snap_up_mean, t->up_mean, b);
  std::memcpy(t->snap_down_count, t->down_count, b);
  std::memcpy(t->snap_up_count, t->up_count, b);
  t->snap_down_average = t->down_average;
  t->snap_up_average = t->up_average;
  t->snap_down_total = t->down_total;
  t->snap_up_total = t->up_total;
}

// Copies the values of source into the current fields and the snapshot of target.
void copy_values(PseudocostTable *target, const PseudocostTable *source) {
  // The tables may differ in width; only columns present in both are copied, which keeps the copy
  // inside both sets of arrays.
  int n = std::min(target->columns, source->columns);
  size_t b = static_cast<size_t>(n) * 8;
  std::memcpy(target->down_mean, source->down_mean, b);
  std::memcpy(target->up_mean, source->up_mean, b);
  std::memcpy(target->down_count, source->down_count, b);
  std::memcpy(target->up_count, source->up_count, b);
  target->down_average = source->down_average;
  target->up_average = source->up_average;
  target->down_total = source->down_total;
  target->up_total = source->up_total;
  take_snapshot(target);
}

// One side of the delta step: the observations since the snapshot as sums
// (mean field) and counts; the total 0 when nothing was learnt.
void side_to_delta(int n, double *mean, int64_t *count, const double *snap_mean, const int64_t *snap_count,
                   double *average, int64_t *total, double snap_average, int64_t snap_total) {
  if (*total > snap_total) {
    for (int j = 0; j < n; ++j) {
      // Count times mean recovers a sum, so the difference is what was added since the snapshot. A
      // snapshot of count 2, mean 3 and a current count 3, mean 4 give 12 - 6 = 6 with count 1.
      // From here on the mean field holds a sum and must not be read as a rate until the table is
      // resynced.
      mean[j] = static_cast<double>(count[j]) * mean[j] - static_cast<double>(snap_count[j]) * snap_mean[j];
      count[j] -= snap_count[j];
    }
    *average = static_cast<double>(*total) * *average - static_cast<double>(snap_total) * snap_average;
    *total -= snap_total;
  } else {
    *total = 0;
  }
}

void side_merge(int n, double *m_mean, int64_t *m_count, const double *w_sum, const int64_t *w_count,
                double *m_average, int64_t *m_total, double w_sum_total, int64_t w_total) {
  // A zero total marks a side that learnt nothing; its arrays were not turned into sums, so they
  // must not be read here.
  if (w_total <= 0) return;
  for (int j = 0; j < n; ++j) {
    // Skipping columns without new observations also avoids dividing by zero when the master has
    // none either.
    if (w_count[j] <= 0) continue;
    // Pools the two sums and divides by the joint count. A master with count 4, mean 2 and a delta
    // of sum 6, count 1 gives (8 + 6) / 5 = 2.8.
    double c = static_cast<double>(m_count[j]) * m_mean[j] + w_sum[j];
    m_mean[j] = std::max(kFloor, c / static_cast<double>(w_count[j] + m_count[j]));
    m_count[j] += w_count[j];
  }
  // The average must be weighted with the total from before the addition, so it is saved first.
  int64_t old = *m_total;
  *m_total += w_total;
  *m_average = std::max(kFloor, (static_cast<double>(old) * *m_average + w_sum_total) / static_cast<double>(w_total + old));
}

}  // namespace

// The 1e-6 offsets keep the product positive when one side is zero or negative, so the other side
// still separates candidates: (0, 5) scores higher than (0, 2).
double brn_score_product(double a, double b) { return (std::max(a, 0.0) + 1e-6) * (std::max(b, 0.0) + 1e-6); }

double brn_score_shrink(double x) { return 0.9 * x - 1.002001e-6; }

int brn_create_pseudocosts(Environment *env, PseudocostTable **out, vrnlp *lp) {
  *out = nullptr;
  int st = 0;
  // A missing problem or missing data gives a table with no columns, not an error.
  int n = lp && lp->data ? lp->data->ncols : 0;
  *out = allocate_table(env, n, &st);
  return st;
}

void brn_free_pseudocosts(Environment *env, PseudocostTable **table_p) {
  if (!table_p || !*table_p) return;
  // The lock lies inside the block, so it must be destroyed before the block is freed.
  thr_destroy_rwlock((*table_p)->lock);
  mem_free(env->allocator, table_p);
}

int brn_clone_pseudocosts(Environment *env, PseudocostTable **copy, vrnlp *worker_lp, PseudocostTable *master) {
  *copy = nullptr;
  // Without a master there is nothing to clone: the result is success with a null copy.
  if (!master) return 0;
  int st = brn_create_pseudocosts(env, copy, worker_lp);
  if (st) return st;
  // Only the master is locked, since no other thread knows the new copy yet. Copying also sets the
  // snapshot, so later deltas count from this state of the master.
  thr_rwlock_read(env, master->lock);
  copy_values(*copy, master);
  thr_rwlock_unlock(master->lock);
  clk_charge(env_counter(env), 16u * static_cast<uint64_t>((*copy)->columns));
  return 0;
}

int brn_pseudocost_columns(const PseudocostTable *table) { return table ? table->columns : 0; }

// Takes no lock itself; a caller sharing the table holds it, as brn_pseudocost_estimate does, so
// that count and mean belong together.
void brn_pseudocost_rates(const PseudocostTable *t, int j, double *down_rate, double *up_rate) {
  *down_rate = t->down_count[j] != 0 ? t->down_mean[j] : t->down_average;
  *up_rate = t->up_count[j] != 0 ? t->up_mean[j] : t->up_average;
}

double brn_pseudocost_estimate(Environment *env, PseudocostTable *t, int column, double x) {
  thr_rwlock_read(env, t->lock);
  double d, u;
  brn_pseudocost_rates(t, column, &d, &u);
  thr_rwlock_unlock(t->lock);
  // The sign of x picks the direction and the result is not negative: x = -0.3 with a down rate of
  // 2 gives 0.6.
  if (x < 0) return -x * d;
  return x * u;
}

double brn_avg_down_pseudocost(const PseudocostTable *table) { return table ? table->down_average : 1e-4; }
double brn_avg_up_pseudocost(const PseudocostTable *table) { return table ? table->up_average : 1e-4; }

// Returns 1 with all outputs set, or 0 when the type or kind is not handled or the L/R distance is
// negligible. The sign of the distance carries the direction, negative for down, and
// brn_update_pseudocost relies on it.
int mip_pseudocost_observation(const PseudocostTable *table, int type, char kind, int column, int *column_out,
                               double *gain, double parent_objective, double child_objective, double value,
                               double extra_distance, double explicit_distance, double cutoff, double *distance,
                               int *infeasible, int *cutoff_flag, int *synthetic) {
  if (type != 0 && type != 1 && type != 2 && type != 4) return 0;
  double d = 0;
  if (kind == 'U' || kind == 'D') {
    // f is minus the fractional part: 2.3 gives -0.3, hence 0.7 up and -0.3 down. The tolerance
    // makes a value within 1e-10 below an integer count as that integer.
    const double f = std::floor(value + 1e-10) - value;
    if (kind == 'U') {
      // A negative extra_distance or explicit_distance means not given. An extra distance
      // lengthens the step, an explicit one replaces it, and the clamp keeps the sign right and
      // the size at least 1e-10.
      d = std::max(extra_distance < 0 ? f + 1 : extra_distance + f + 1, 1e-10);
      if (explicit_distance >= 0) d = std::max(explicit_distance, 1e-10);
    } else {
      d = std::min(extra_distance < 0 ? f : f - extra_distance, -1e-10);
      if (explicit_distance >= 0) d = std::min(-explicit_distance, -1e-10);
    }
    *column_out = column;
  } else if (kind == 'L' || kind == 'R') {
    // Here value is itself the step length, and no column is attached to the observation.
    if (!(std::fabs(value) > 1e-10)) return 0;
    d = kind == 'L' ? -value : value;
    *column_out = -1;
  } else {
    return 0;
  }
  double z = child_objective;
  if (type == 1) z = parent_objective;
  // Lifts the objective just above the cutoff; the relative term keeps the step noticeable when
  // the cutoff is large.
  if (type == 2 && z <= cutoff) z = cutoff + 1e-10 + std::fabs(cutoff) * 1e-10;
  double g = std::max(0.0, z - parent_objective);
  if (g < 1e-10) g = 0;
  *synthetic = 0;
  // An infeasible child has no objective of its own, so its gain so far is 0. With no finite
  // cutoff an invented gain is used instead: a rate of 0.5 over distance 0.7 gives 20 * (0.35 +
  // 0.1) = 9.
  if (type == 1 && cutoff >= 1e75) {
    const double rate = d > 0 ? brn_avg_up_pseudocost(table) : brn_avg_down_pseudocost(table);
    g = 20 * (rate * std::fabs(d) + 0.1);
    *synthetic = 1;
  }
  *gain = g;
  *distance = d;
  *infeasible = type == 1;
  *cutoff_flag = type == 2;
  return 1;
}

void brn_update_pseudocost(Environment *env, PseudocostTable *t, MipSearchRecord *search, int column, int64_t stamp,
                           int record, double gain, double distance, int cutoff_observation, int synthetic) {
  // Such an observation changes neither the table nor the strong-branching record.
  if (cutoff_observation && !synthetic) return;
  if (gain >= 1e37 && !t) return;
  thr_rwlock_write(env, t->lock);
  // Stays -1 when the gain is 1e37 or more or the distance is negligible; the record then shows
  // that no value was obtained.
  double entered = -1;
  bool down = distance <= -1e-10;
  if (gain < 1e37 && down) {
    // Capping the count keeps the weight of a new observation at 1/1001 or more, so the mean can
    // still move. With count 3, mean 2 and v = 6 the new mean is (6 + 6) / 4 = 3.
    double n = static_cast<double>(std::min<int64_t>(t->down_count[column], 1000));
    double v = gain / -std::min(distance, -1e-5);
    t->down_mean[column] = std::max(kFloor, (n * t->down_mean[column] + v) / (n + 1));
    if (!synthetic) {
      double N = static_cast<double>(std::min<int64_t>(t->down_total, 1000));
      t->down_average = std::max(kFloor, (N * t->down_average + v) / (N + 1));
    }
    // Count and total grow for synthetic observations too, although the average ignores them.
    ++t->down_count[column];
    ++t->down_total;
    entered = v;
  } else if (gain < 1e37 && distance >= 1e-10) {
    double n = static_cast<double>(std::min<int64_t>(t->up_count[column], 1000));
    double v = gain / std::max(distance, 1e-5);
    t->up_mean[column] = std::max(kFloor, (n * t->up_mean[column] + v) / (n + 1));
    if (!synthetic) {
      double N = static_cast<double>(std::min<int64_t>(t->up_total, 1000));
      t->up_average = std::max(kFloor, (N * t->up_average + v) / (N + 1));
    }
    ++t->up_count[column];
    ++t->up_total;
    entered = v;
  }
  if (record && search && search->reduced_cost_max) {
    double node = static_cast<double>(search->node_counter);
    // The first entry at a node clears both directions, so a value left from an earlier node is
    // not taken for a current one.
    if (search->reduced_cost_max[column] != node) {
      search->reduced_cost_max[column] = node;
      search->column_work_b[column] = search->column_work_c[column] = -1;
    }
    search->column_work[column] = static_cast<double>(stamp);
    (distance < 0 ? search->column_work_b : search->column_work_c)[column] = entered;
  }
  thr_rwlock_unlock(t->lock);
}

void brn_pseudocost_to_delta(PseudocostTable *master, PseudocostTable *w, WorkCounter *counter) {
  // A worker using the master table itself has no separate delta; subtracting would destroy the
  // master's means.
  if (master == w) return;
  int n = w->columns;
  side_to_delta(n, w->down_mean, w->down_count, w->snap_down_mean, w->snap_down_count, &w->down_average,
                &w->down_total, w->snap_down_average, w->snap_down_total);
  side_to_delta(n, w->up_mean, w->up_count, w->snap_up_mean, w->snap_up_count, &w->up_average, &w->up_total,
                w->snap_up_average, w->snap_up_total);
  clk_charge(counter, 4u * static_cast<uint64_t>(n));
}

void brn_pseudocost_merge(PseudocostTable *m, PseudocostTable *w, WorkCounter *counter) {
  if (m == w) return;
  int n = std::min(m->columns, w->columns);
  // Expects w in delta form, with sums in the mean fields.
  side_merge(n, m->down_mean, m->down_count, w->down_mean, w->down_count, &m->down_average, &m->down_total,
             w->down_average, w->down_total);
  side_merge(n, m->up_mean, m->up_count, w->up_mean, w->up_count, &m->up_average, &m->up_total, w->up_average,
             w->up_total);
  clk_charge(counter, 3u * static_cast<uint64_t>(n));
}

void brn_pseudocost_resync(PseudocostTable *m, PseudocostTable *w, WorkCounter *counter) {
  if (m == w) return;
  // Replaces the sums left by the delta step with the master's means and takes a fresh snapshot,
  // so the same observations are not merged twice.
  copy_values(w, m);
  clk_charge(counter, 8u * static_cast<uint64_t>(w->columns));
}
