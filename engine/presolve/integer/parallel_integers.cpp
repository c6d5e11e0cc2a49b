// parallel_integers: parallel integer columns in the mixed-integer presolve.
//
// Integer columns whose active parts are multiples of each other (column a =
// r column b) are bucketed by their row pattern and compared with the first
// column of their bucket; the columns of a bucket are also ordered by their
// values, so that equal columns meet even when the first one differs:
//   - equal columns (r = 1): the one with the larger cost is fixed at its
//     lower bound when every unit of it can move to the other one (the
//     other's upper bound is infinite or implied by its rows, both lower
//     bounds nonnegative; a cost argument, so only with dual reductions);
//     else, with equal costs and finite bounds, the two merge into one
//     integer column for their sum (split back by postsolve); else one goes
//     to 0 when both are free general integers of the same cost;
//   - other integral ratios (0.2 <= |r| <= 5, a multiple of a common divisor
//     of 1 and |r|): the columns form a group, and each group gets an
//     aggregate integer column y = sum c_j x_j (integral coefficients of at
//     most 10 in magnitude) tied to its members by the equality row
//     sum c_j x_j - y = 0.  With aggregation level 2 and up, rows where the
//     members appear in one proportion to c use y instead (level 2: all of
//     the row's member entries; 3: the most frequent proportion when it
//     occurs twice; 4: always the most frequent one).
// The aggregate column is defined by its row for the crush; postsolve drops
// it with the other added columns.  Members carry flag 0x80000, aggregates
// 0x40000, so that they are not grouped again.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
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
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "runtime/runtime.h"

namespace {

constexpr uint32_t kLockBits = 0x3FFFFu;
constexpr uint32_t kMember = 0x80000u;
constexpr uint32_t kAggregate = 0x40000u;

bool integer_column(const PresolveRecord *rec, int j) { return rec->col_type[j] == 'B' || rec->col_type[j] == 'I'; }

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Key {
  uint64_t hash;
  int count;
  int col;
};

struct Group {
  int begin, end;   // members in the member arrays
};

// The ratio of the active parts of columns a and b (a = r b): *exact when
// equal to a relative 1e-10, else the mean of the extreme ratios when they
// agree within 1 %, else 0.  value_of: dense per-row scratch holding a's
// active values (0 elsewhere).
double column_ratio(const PresolveRecord *rec, int a, int b, const double *value_of, bool *exact, uint64_t *work) {
  *exact = false;
  double lo = 0, hi = 0;
  int seen = 0;
  for (int64_t k = rec->col_beg[b]; k < rec->col_beg[b + 1]; ++k) {
    const int i = rec->col_ind[k];
    if (rec->row_active[i] < 0 || rec->col_val[k] == 0.0) continue;
    const double va = value_of[i];
    if (va == 0.0) return 0.0;
    const double q = va / rec->col_val[k];
    if (seen == 0) lo = hi = q;
    lo = std::min(lo, q);
    hi = std::max(hi, q);
    ++seen;
  }
  *work += 2u * static_cast<uint64_t>(rec->col_beg[b + 1] - rec->col_beg[b]);
  if (seen == 0 || seen != rec->col_active[a] || lo * hi <= 0) return 0.0;
  const double t = std::fabs(1.0 - hi / lo);
  if (t <= 1e-10) {
    *exact = true;
    return 0.5 * (lo + hi);
  }
  return t <= 0.01 ? 0.5 * (lo + hi) : 0.0;
}

// Merges the equal integer column go into keep (equal costs, finite bounds):
// keep stands for x_keep + x_go over the summed bounds.  The compact record
// (code -3, keep's former upper bound, go's lower bound, ratio 1) lets the
// uncrush split an integral value back into two integral values within both
// columns' bounds and the crush add x_go to x_keep.  0 or 1001.
int merge_equal_pair(Environment *env, PresolveRecord *rec, int keep, int go) {
  const int ind[3] = {-3, 2, go};
  const double coef[3] = {rec->ub[keep], rec->lb[go], 1.0};
  const int st = pre_push_column_definition(env, rec, keep, 3, 0.0, ind, coef);
  if (st) return st;
  for (int64_t k = rec->col_beg[go]; k < rec->col_beg[go + 1]; ++k) {
    const int i = rec->col_ind[k];
    if (rec->row_active[i] < 0 || rec->col_val[k] == 0.0) continue;
    pre_activity_term(rec, i, rec->col_val[k], rec->lb[go], rec->ub[go], -1);
    --rec->row_active[i];
    if (rec->row_int_count) --rec->row_int_count[i];
  }
  rec->col_active[go] = -1;
  rec->maps.col_map[go] = -5;
  ++rec->cols_removed;
  pre_set_column_bounds(rec, keep, rec->lb[keep] + rec->lb[go], rec->ub[keep] + rec->ub[go]);
  if (rec->col_type[keep] == 'B') rec->col_type[keep] = 'I';
  if (rec->vargcd) pre_vargcd_set_from_type(rec->vargcd, keep, rec->col_type[keep]);
  if (rec->reference_x) rec->reference_x[keep] += rec->reference_x[go];
  pre_queue_neighbours(rec, keep, 1, 0);
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->col_beg[go + 1] - rec->col_beg[go]) + 4u);
  return 0;
}

// The integer rules of an equal pair: 1 when a column was fixed or merged
// away (*gone).
int equal_pair(Environment *env, PresolveRecord *rec, int a, int b, bool primal, bool dual, int *gone, int *st) {
  *gone = -1;
  *st = 0;
  const int keep = rec->obj[b] < rec->obj[a] ? b : a, go = keep == a ? b : a;
  double lo = -kInf, hi = kInf;
  pre_column_implied_bounds(rec, keep, rec->col_type[keep], 0, rec->lb, rec->ub, &lo, &hi, 0, rec->counter);
  if (dual && (pre_is_inf(rec->ub[keep]) || (primal && rec->ub[keep] >= hi - 1e-8)) && rec->lb[keep] >= 0 &&
      rec->lb[go] >= 0) {
    *st = pre_fix_column(env, rec, go, rec->lb[go]);
    if (!*st) *st = pre_fix_column_at_bound(env, rec, go, 0);
    *gone = go;
    return 1;
  }
  if (rec->prelinear && std::fabs(rec->obj[go] - rec->obj[keep]) < 1e-10 && !pre_is_inf(rec->lb[a]) &&
      !pre_is_inf(rec->ub[a]) && !pre_is_inf(rec->lb[b]) && !pre_is_inf(rec->ub[b])) {
    *st = merge_equal_pair(env, rec, keep, go);
    *gone = go;
    return 1;
  }
  if (primal && std::fabs(rec->obj[a] - rec->obj[b]) < 1e-10 && rec->col_type[a] == 'I' && rec->col_type[b] == 'I' &&
      pre_is_inf(rec->lb[a]) && pre_is_inf(rec->ub[a]) && pre_is_inf(rec->lb[b]) && pre_is_inf(rec->ub[b])) {
    // Free integers of one cost: the kept one takes the sum, the other one
    // goes to 0.
    *st = pre_tighten_column_bounds(env, rec, go, -1, 0, nullptr, 0.0, 0.0);
    if (!*st) *st = pre_fix_column(env, rec, go, 0.0);
    if (!*st) *st = pre_fix_column_at_bound(env, rec, go, 2);
    *gone = go;
    return 1;
  }
  return 0;
}

// The most frequent ratio of row i's member entries to the group's
// coefficients (coef: dense per-column scratch), with its count and the
// count of member entries.
double most_frequent_ratio(const PresolveRecord *rec, int i, const double *coef, double *ratios, int *count,
                           int *entries) {
  int n = 0;
  for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
    const int j = rec->row_ind[e];
    if (rec->col_active[j] < 0 || rec->row_val[e] == 0.0 || coef[j] == 0.0) continue;
    ratios[n++] = rec->row_val[e] / coef[j];
  }
  *entries = n;
  *count = 0;
  if (n == 0) return 0.0;
  if (ratios[0] > 0) std::sort(ratios, ratios + n);
  else std::sort(ratios, ratios + n, [](double x, double y) { return x > y; });
  double best = ratios[0];
  int best_count = 0;
  for (int s = 0; s < n;) {
    int t = s + 1;
    while (t < n && std::fabs(ratios[t] - ratios[s]) <= 1e-13) ++t;
    if (t - s > best_count) {
      best_count = t - s;
      best = ratios[s];
    }
    s = t;
  }
  *count = best_count;
  return best;
}

// The equal-pair rules over the columns of one row-pattern bucket that share
// their values: the live columns (bounds apart) are sorted by a key of their
// active (row, value) entries, and in each run of one key the first live
// column meets every later one.  vkeys: scratch of at least count keys;
// value_of: zeroed per-row scratch, zeroed again on return.  0 or a status.
int equal_columns_by_values(Environment *env, PresolveRecord *rec, const Key *bucket, int count, Key *vkeys,
                            double *value_of, bool primal, bool dual, uint64_t *work) {
  int nv = 0;
  for (int q = 0; q < count; ++q) {
    const int j = bucket[q].col;
    if (rec->col_active[j] < 1 || !(rec->lb[j] < rec->ub[j])) continue;
    uint64_t h = 0;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      const int i = rec->col_ind[k];
      if (rec->row_active[i] < 0 || rec->col_val[k] == 0.0) continue;
      uint64_t bits = 0;
      const double v = rec->col_val[k];
      std::memcpy(&bits, &v, sizeof bits);
      h += mix(static_cast<uint64_t>(i) ^ mix(bits));
    }
    *work += 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 1u;
    vkeys[nv++] = Key{h, bucket[q].count, j};
  }
  std::sort(vkeys, vkeys + nv, [](const Key &x, const Key &y) {
    return x.hash != y.hash ? x.hash < y.hash : x.col < y.col;
  });
  *work += 2u * static_cast<uint64_t>(nv);
  int st = 0;
  for (int s = 0; s < nv && !st;) {
    int t = s + 1;
    while (t < nv && vkeys[t].hash == vkeys[s].hash) ++t;
    // The run's first live column meets the later ones; when it goes, the
    // next live one takes its place.
    for (int p = s; p + 1 < t && !st; ++p) {
      const int a = vkeys[p].col;
      if (rec->col_active[a] < 1 || !(rec->lb[a] < rec->ub[a])) continue;
      for (int64_t k = rec->col_beg[a]; k < rec->col_beg[a + 1]; ++k)
        if (rec->row_active[rec->col_ind[k]] >= 0) value_of[rec->col_ind[k]] = rec->col_val[k];
      bool a_gone = false;
      for (int q = p + 1; q < t && !st && !a_gone; ++q) {
        const int b = vkeys[q].col;
        if (rec->col_active[b] < 1 || !(rec->lb[b] < rec->ub[b])) continue;
        bool exact = false;
        const double r = column_ratio(rec, a, b, value_of, &exact, work);
        if (!exact || std::fabs(r - 1.0) >= 1e-10) continue;
        int gone = -1;
        if (equal_pair(env, rec, a, b, primal, dual, &gone, &st)) a_gone = gone == a;
      }
      for (int64_t k = rec->col_beg[a]; k < rec->col_beg[a + 1]; ++k) value_of[rec->col_ind[k]] = 0.0;
      *work += 2u * static_cast<uint64_t>(rec->col_beg[a + 1] - rec->col_beg[a]);
      if (!a_gone) break;
    }
    s = t;
  }
  return st;
}

}  // namespace

int pre_parallel_integer_columns(Environment *env, PresolveRecord *rec) {
  if (!rec->col_type) return 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  int level = env->mip_params->aggregation_level;
  if (level == -1) level = 1;
  if (pre_mip_masked(rec, 0, 52)) level = 0;
  const bool primal = (rec->reduce & 1) != 0, dual = rec->reduce >= 2;
  Allocator *A = env->allocator;
  Key *keys = mem_alloc_n<Key>(env, std::max(n, 1));
  Key *vkeys = mem_alloc_n<Key>(env, std::max(n, 1));
  double *value_of = static_cast<double *>(mem_calloc(A, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  int *members = mem_alloc_n<int>(env, std::max(n, 1));
  double *weights = mem_alloc_n<double>(env, std::max(n, 1));
  Group *groups = mem_alloc_n<Group>(env, std::max(n / 2, 1));
  int st = keys && vkeys && value_of && members && weights && groups ? 0 : VRNERR_NO_MEMORY;
  uint64_t work = 0;
  int nkeys = 0, ngroups = 0, nmembers = 0;
  const double active_rows = static_cast<double>(m - rec->rows_removed);
  if (!st) {
    for (int j = 0; j < n; ++j) {
      ++work;
      if (rec->col_active[j] < 1 || !integer_column(rec, j) || !(rec->lb[j] < rec->ub[j])) continue;
      if (rec->col_protected && rec->col_protected[j] == 1) continue;
      if (rec->col_flags && (rec->col_flags[j] & kLockBits)) continue;
      // Squares and products do not add up when two columns become their sum.
      if (pre_col_in_quadratic_terms(rec, j)) continue;
      uint64_t h = 0;
      int c = 0;
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
        const int i = rec->col_ind[k];
        if (rec->row_active[i] < 0 || rec->col_val[k] == 0.0) continue;
        h += mix(static_cast<uint64_t>(i));
        ++c;
      }
      work += static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
      keys[nkeys++] = Key{h, c, j};
    }
    std::sort(keys, keys + nkeys, [](const Key &x, const Key &y) {
      if (x.hash != y.hash) return x.hash < y.hash;
      if (x.count != y.count) return x.count < y.count;
      return x.col < y.col;
    });
    work += 2u * static_cast<uint64_t>(nkeys);
  }
  for (int s = 0; s < nkeys && !st;) {
    int t = s + 1;
    while (t < nkeys && keys[t].hash == keys[s].hash && keys[t].count == keys[s].count) ++t;
    // The bucket's first live column is compared with every later one.
    int p = s;
    while (p < t && rec->col_active[keys[p].col] < 1) ++p;
    if (p + 1 < t) {
      const int a = keys[p].col;
      for (int64_t k = rec->col_beg[a]; k < rec->col_beg[a + 1]; ++k)
        if (rec->row_active[rec->col_ind[k]] >= 0) value_of[rec->col_ind[k]] = rec->col_val[k];
      const int group_begin = nmembers;
      bool a_gone = false;
      for (int q = p + 1; q < t && !st && !a_gone; ++q) {
        const int b = keys[q].col;
        if (rec->col_active[b] < 1 || !(rec->lb[b] < rec->ub[b])) continue;
        bool exact = false;
        const double r = column_ratio(rec, a, b, value_of, &exact, &work);
        if (r == 0.0) continue;
        if (exact && std::fabs(r - 1.0) < 1e-10) {
          int gone = -1;
          if (equal_pair(env, rec, a, b, primal, dual, &gone, &st)) a_gone = gone == a;
          continue;
        }
        // The ratio report.
        if (level == 0 || std::fabs(r) < 0.2 || std::fabs(r) > 5) continue;
        if (rec->col_flags && ((rec->col_flags[a] | rec->col_flags[b]) & (kMember | kAggregate))) continue;
        if (rec->col_active[a] < 0.01 * active_rows) continue;
        const double g = mip_real_gcd2(1.0, std::fabs(r), 0.01);
        if (!(g > 0) || std::max(1.0, std::fabs(r)) > 5 * g) continue;
        const double ratio = g * std::floor(r / g + 0.5);
        if (ratio == 0.0) continue;
        if (nmembers == group_begin) {
          members[nmembers] = a;
          weights[nmembers++] = 1.0;
        }
        members[nmembers] = b;
        weights[nmembers++] = 1.0 / ratio;
      }
      for (int64_t k = rec->col_beg[a]; k < rec->col_beg[a + 1]; ++k) value_of[rec->col_ind[k]] = 0.0;
      work += 2u * static_cast<uint64_t>(rec->col_beg[a + 1] - rec->col_beg[a]);
      if (nmembers - group_begin >= 2 && !a_gone) groups[ngroups++] = Group{group_begin, nmembers};
      else nmembers = group_begin;
    }
    // Columns of one row pattern with other values than the first one's may
    // still equal each other: the bucket's live columns are ordered by a key
    // of their values, and each run of one key goes through the equal-pair
    // rules with its first live column.
    if (t - s > 2 && !st) st = equal_columns_by_values(env, rec, keys + s, t - s, vkeys, value_of, primal, dual, &work);
    s = t;
  }
  mem_free(A, &keys);
  mem_free(A, &vkeys);
  mem_free(A, &value_of);
  // The aggregate columns of the groups that stay.
  int kept = 0;
  double *coef = nullptr, *ratios = nullptr;
  if (!st && ngroups > 0) {
    coef = static_cast<double *>(mem_calloc(A, static_cast<size_t>(n) + static_cast<size_t>(ngroups), sizeof(double)));
    ratios = mem_alloc_n<double>(env, std::max(n, 1));
    if (!coef || !ratios) st = VRNERR_NO_MEMORY;
  }
  for (int g = 0; g < ngroups && !st; ++g) {
    Group &G = groups[g];
    // Live members, integral coefficients of at most 10.
    int w = G.begin;
    for (int k = G.begin; k < G.end; ++k)
      if (rec->col_active[members[k]] >= 1) {
        members[w] = members[k];
        weights[w++] = weights[k];
      }
    G.end = w;
    const double d = G.end - G.begin >= 2 ? mip_coef_gcd(G.end - G.begin, weights + G.begin, rec->counter, 0.02) : 0;
    if (!(d > 0)) {
      G.end = G.begin;
      continue;
    }
    w = G.begin;
    for (int k = G.begin; k < G.end; ++k) {
      const double c = std::floor(weights[k] / d + 0.5);
      if (std::fabs(c) > 10 || c == 0.0) continue;
      members[w] = members[k];
      weights[w++] = c;
    }
    G.end = w;
    if (G.end - G.begin < 2) {
      G.end = G.begin;
      continue;
    }
    // An equality row that already links exactly these members to one more column.
    const int first = members[G.begin], size = G.end - G.begin;
    for (int k = G.begin; k < G.end; ++k) coef[members[k]] = weights[k];
    bool linked = false;
    for (int64_t e = rec->col_beg[first]; e < rec->col_beg[first + 1] && !linked; ++e) {
      const int i = rec->col_ind[e];
      if (rec->row_active[i] != size + 1 || rec->row_lo[i] != rec->row_hi[i]) continue;
      int others = 0, matched = 0;
      double sign = 0;
      bool ok = true;
      for (int64_t f = rec->row_beg[i]; f < rec->row_beg[i + 1] && ok; ++f) {
        const int j = rec->row_ind[f];
        if (rec->col_active[j] < 0 || rec->row_val[f] == 0.0) continue;
        if (coef[j] == 0.0) {
          ok = ++others <= 1;
          continue;
        }
        const double s2 = rec->row_val[f] / coef[j];
        if (sign == 0) sign = s2 > 0 ? 1.0 : -1.0;
        ok = std::fabs(s2 - sign) <= 1e-10;
        ++matched;
      }
      work += 2u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
      linked = ok && matched == size && others == 1;
    }
    for (int k = G.begin; k < G.end; ++k) coef[members[k]] = 0.0;
    if (linked) {
      G.end = G.begin;
      if (!rec->col_flags) continue;
      for (int k = G.begin; k < w; ++k) rec->col_flags[members[k]] |= kMember;
      continue;
    }
    ++kept;
  }
  int64_t *rb = nullptr;
  int *ri = nullptr;
  double *rv = nullptr;
  auto finish = [&](int status) {
    for (void **q : {reinterpret_cast<void **>(&rb), reinterpret_cast<void **>(&ri), reinterpret_cast<void **>(&rv),
                     reinterpret_cast<void **>(&members), reinterpret_cast<void **>(&weights),
                     reinterpret_cast<void **>(&groups), reinterpret_cast<void **>(&coef),
                     reinterpret_cast<void **>(&ratios)})
      mem_free(A, q);
    clk_charge(rec->counter, work);
    return status;
  };
  if (st || kept == 0) return finish(st);
  if (!rec->col_flags) {
    rec->col_flags = static_cast<uint32_t *>(mem_calloc(A, static_cast<size_t>(rec->col_cap), sizeof(uint32_t)));
    if (!rec->col_flags) st = VRNERR_NO_MEMORY;
  }
  // One aggregate column and one linking row per kept group.
  const int c0 = rec->orig_cols, r0 = rec->orig_rows;
  if (!st) st = pre_add_columns(env, rec, kept, 'I', 0.0, -kInf, kInf);
  if (!st) st = pre_add_rows(env, rec, kept, 'E', 0.0);
  if (!st) {
    int64_t total = 0;
    for (int g = 0; g < ngroups; ++g) total += groups[g].end - groups[g].begin + 1;
    const int m2 = rec->orig_rows;
    rb = pre_alloc<int64_t>(env, static_cast<int64_t>(m2) + 1);
    ri = pre_alloc<int>(env, rec->row_beg[r0] + total);
    rv = pre_alloc<double>(env, rec->row_beg[r0] + total);
    if (!rb || !ri || !rv) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    // The row rewrites of level 2 and up, in place on the row-wise copy
    // (the copies are rebuilt from it below).
    int y = c0;
    for (int g = 0; g < ngroups; ++g) {
      const Group &G = groups[g];
      if (G.end == G.begin) continue;
      const int first = members[G.begin];
      for (int k = G.begin; k < G.end; ++k) coef[members[k]] = weights[k];
      if (level >= 2) {
        for (int64_t e = rec->col_beg[first]; e < rec->col_beg[first + 1]; ++e) {
          const int i = rec->col_ind[e];
          if (i >= r0 || rec->row_active[i] < 0) continue;
          int count = 0, entries = 0;
          const double best = most_frequent_ratio(rec, i, coef, ratios, &count, &entries);
          work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
          const bool rewrite = level == 2 ? (count == entries && entries >= 2) : level == 3 ? count >= 2 : entries >= 1;
          if (!rewrite) continue;
          bool placed = false;
          for (int64_t f = rec->row_beg[i]; f < rec->row_beg[i + 1]; ++f) {
            const int j = rec->row_ind[f];
            if (rec->col_active[j] < 0 || rec->row_val[f] == 0.0 || coef[j] == 0.0) continue;
            if (!placed && std::fabs(rec->row_val[f] / coef[j] - best) <= 1e-13) {
              // This entry becomes y's (its column's rest is 0 within 1e-13).
              rec->row_ind[f] = y;
              rec->row_val[f] = best;
              placed = true;
              continue;
            }
            rec->row_val[f] -= coef[j] * best;
          }
          rec->coefs_changed += entries - 1;
        }
      }
      for (int k = G.begin; k < G.end; ++k) coef[members[k]] = 0.0;
      ++y;
    }
    // The rows as they are (active entries of active rows), then the linking rows.
    int64_t w = 0;
    for (int i = 0; i < r0; ++i) {
      rb[i] = w;
      if (rec->row_active[i] < 0) continue;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
        const int j = rec->row_ind[e];
        if (rec->col_active[j] < 0 || rec->row_val[e] == 0.0) continue;
        ri[w] = j;
        rv[w++] = rec->row_val[e];
      }
      work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    }
    y = c0;
    int row = r0;
    for (int g = 0; g < ngroups; ++g) {
      const Group &G = groups[g];
      if (G.end == G.begin) continue;
      rb[row] = w;
      double lo = 0, hi = 0;
      bool lo_inf = false, hi_inf = false;
      double ref = 0;
      for (int k = G.begin; k < G.end; ++k) {
        const int j = members[k];
        const double c = weights[k];
        ri[w] = j;
        rv[w++] = c;
        const double at_lo = c > 0 ? rec->lb[j] : rec->ub[j], at_hi = c > 0 ? rec->ub[j] : rec->lb[j];
        if (pre_is_inf(at_lo)) lo_inf = true;
        else lo += c * at_lo;
        if (pre_is_inf(at_hi)) hi_inf = true;
        else hi += c * at_hi;
        if (rec->reference_x) ref += c * rec->reference_x[j];
        rec->col_flags[j] |= kMember;
      }
      ri[w] = y;
      rv[w++] = -1.0;
      rec->lb[y] = lo_inf ? -kInf : lo;
      rec->ub[y] = hi_inf ? kInf : hi;
      rec->col_flags[y] |= kAggregate;
      if (rec->reference_x) rec->reference_x[y] = ref;
      rec->row_active[row] = G.end - G.begin + 1;
      work += 6u * static_cast<uint64_t>(G.end - G.begin) + 4u;
      ++row;
      ++y;
    }
    rb[row] = w;
    st = pre_install_rows(env, rec, rb, ri, rv);   // takes the arrays in every case
    rb = nullptr;
    ri = nullptr;
    rv = nullptr;
  }
  if (!st) {
    pre_compute_row_activity_bounds(rec);
    for (int g = 0, k = 0; g < ngroups && !st; ++g) {
      if (groups[g].end == groups[g].begin) continue;
      st = pre_push_defining_row_record(env, rec, r0 + k, c0 + k, 1.0, 0.0);   // y = 0 + 1 * sum c_j x_j
      pre_queue_neighbours(rec, c0 + k, 1, 0);
      pre_queue_neighbours(rec, r0 + k, 0, 0);
      ++k;
    }
    rec->major_counts[1] += kept;
  }
  return finish(st);
}
