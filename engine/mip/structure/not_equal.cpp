// not_equal: not-equal pairs from switch-row disjunctions and the all-different
// sets of the not-equal graph.
//
// A binary z with a three-entry row  a x + b y + c z  (sense)  beta,  a + b = 0,
// reads a (x - y) + c z against beta.  At z = 0 the row forces x - y (or y - x)
// to be at least |beta / a| when beta lies beyond the feasibility tolerance on
// the forcing side; at z = 1 the same with beta - c.  When the rows of z force
// a separation at both values of z, x and y differ by at least the smaller of
// the separations found (rounded for integer columns).
#include "mip/structure/not_equal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/cliques.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kNone = 1e75;

// A set found by the greedy clique search: its members in the shared member
// buffer and its gaps.
struct FoundSet {
  int64_t begin;  // first member in the member buffer
  int32_t size;   // members (at least 3)
  double min_gap, max_gap;
};

// Orders found sets by size, then member by member (equal sets end up next to
// each other).
struct SetOrder {
  const int32_t *members;
  bool operator()(const FoundSet &a, const FoundSet &b) const {
    if (a.size != b.size) return a.size < b.size;
    const int32_t *p = members + a.begin, *q = members + b.begin;
    for (int32_t k = 0; k < a.size; ++k)
      if (p[k] != q[k]) return p[k] < q[k];
    return a.begin < b.begin;
  }
};

bool same_members(const int32_t *members, const FoundSet &a, const FoundSet &b) {
  return a.size == b.size &&
         std::memcmp(members + a.begin, members + b.begin, static_cast<size_t>(a.size) * sizeof(int32_t)) == 0;
}

}  // namespace

int cut_neq_compare_pairs(const NeqPair *a, const NeqPair *b) {
  if (a->col_lo != b->col_lo) return a->col_lo < b->col_lo ? -1 : 1;
  if (a->col_hi != b->col_hi) return a->col_hi < b->col_hi ? -1 : 1;
  if (a->gap != b->gap) return a->gap > b->gap ? -1 : 1;
  if (a->switch_col != b->switch_col) return a->switch_col < b->switch_col ? -1 : 1;
  return 0;
}

int cut_neq_build_sets(Environment *env, int n, const NeqPair *pairs, int64_t pair_count, CliqueTable **table,
                       double **min_gaps, double **max_gaps) {
  *table = nullptr;
  *min_gaps = *max_gaps = nullptr;
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  uint64_t units = 0;
  // Adjacency: two entries per pair, the first at the head of col_hi's list,
  // the second at the head of col_lo's list.
  int32_t *head = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *next = mem_alloc_n<int32_t>(env, std::max<int64_t>(2 * pair_count, 1));
  int32_t *stamp = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *set = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int64_t set_room = std::max(n, 1);
  FoundSet *sets = mem_alloc_n<FoundSet>(env, set_room);
  int64_t member_room = 3 * static_cast<int64_t>(std::max(n, 1));
  int32_t *members = mem_alloc_n<int32_t>(env, member_room);
  CliqueTable *out = nullptr;
  double *lo_gap = nullptr, *hi_gap = nullptr;
  int status = 0;
  auto cleanup = [&]() {
    mem_free(a, &head);
    mem_free(a, &next);
    mem_free(a, &stamp);
    mem_free(a, &set);
    mem_free(a, &sets);
    mem_free(a, &members);
  };
  if (!head || !next || !stamp || !set || !sets || !members) {
    cleanup();
    return VRNERR_NO_MEMORY;
  }
  std::fill(head, head + n, -1);
  std::fill(stamp, stamp + n, 0);
  for (int64_t p = 0; p < pair_count; ++p) {
    next[2 * p] = head[pairs[p].col_hi];
    head[pairs[p].col_hi] = static_cast<int32_t>(2 * p);
    next[2 * p + 1] = head[pairs[p].col_lo];
    head[pairs[p].col_lo] = static_cast<int32_t>(2 * p + 1);
  }
  units += 6 * static_cast<uint64_t>(pair_count);
  // The neighbour of list entry e of column v.
  auto other = [&](int32_t e, int v) {
    const NeqPair &q = pairs[e >> 1];
    return q.col_lo == v ? q.col_hi : q.col_lo;
  };
  int64_t set_count = 0, member_used = 0;
  int32_t current = 0;
  for (int v = 0; v < n && !status; ++v) {
    ++units;
    if (head[v] < 0) continue;
    stamp[v] = ++current;
    int32_t k = 1;
    set[0] = v;
    double gmin = 1e75, gmax = -1e75;
    for (int32_t e = head[v]; e >= 0; e = next[e]) {
      units += 4;
      const int u = other(e, v);
      if (stamp[u] == current) continue;
      int32_t hits = 0;
      double umin = 1e75, umax = -1e75;
      for (int32_t f = head[u]; f >= 0 && hits < k; f = next[f]) {
        units += 2;
        if (stamp[other(f, u)] != current) continue;
        ++hits;
        umin = std::min(umin, pairs[f >> 1].gap);
        umax = std::max(umax, pairs[f >> 1].gap);
      }
      if (hits < k) continue;
      units += 2;
      stamp[u] = current;
      set[k++] = u;
      gmin = std::min(gmin, umin);
      gmax = std::max(gmax, umax);
    }
    if (k < 3) continue;
    for (int32_t t = 0; t < k; ++t) set[t] += 1;
    std::sort(set, set + k);
    units += static_cast<uint64_t>(k);
    if (set_count == set_room) {
      if (2 * set_room > 1049999999) continue;
      if (!mem_resize_n(a, &sets, 2 * set_room)) {
        status = VRNERR_NO_MEMORY;
        break;
      }
      set_room *= 2;
    }
    if (member_used + k > member_room) {
      const int64_t want = std::max(2 * member_room, member_used + k);
      if (!mem_resize_n(a, &members, want)) {
        status = VRNERR_NO_MEMORY;
        break;
      }
      member_room = want;
    }
    std::memcpy(members + member_used, set, static_cast<size_t>(k) * sizeof(int32_t));
    sets[set_count++] = FoundSet{member_used, k, gmin, gmax};
    member_used += k;
  }
  if (!status && set_count > 0) {
    std::sort(sets, sets + set_count, SetOrder{members});
    status = mip_clique_table_create(env, &out, n, 0, wc);
    lo_gap = mem_alloc_n<double>(env, set_count);
    hi_gap = mem_alloc_n<double>(env, set_count);
    if (!status && (!lo_gap || !hi_gap)) status = VRNERR_NO_MEMORY;
    for (int64_t s = 0; s < set_count && !status; ++s) {
      ++units;
      if (s > 0 && same_members(members, sets[s - 1], sets[s])) continue;
      int32_t index = -1;
      status = mip_clique_table_add(env, out, sets[s].size, members + sets[s].begin, CLIQUE_KIND_CONFLICT, &index,
                                    wc);
      if (!status) {
        lo_gap[index] = sets[s].min_gap;
        hi_gap[index] = sets[s].max_gap;
      }
    }
    units += static_cast<uint64_t>(set_count);
    if (!status) {
      const int32_t stored = mip_clique_count(out);
      if (!mem_resize_n(a, &lo_gap, stored) || !mem_resize_n(a, &hi_gap, stored)) status = VRNERR_NO_MEMORY;
    }
  }
  cleanup();
  clk_charge(wc, units);
  if (status) {
    mip_clique_table_free(&out, wc);
    mem_free(a, &lo_gap);
    mem_free(a, &hi_gap);
    return status;
  }
  *table = out;
  *min_gaps = lo_gap;
  *max_gaps = hi_gap;
  return 0;
}

int cut_neq_find_pairs(Environment *env, vrnlp *problem, CliqueTable **table, double **min_gaps, double **max_gaps) {
  *table = nullptr;
  *min_gaps = *max_gaps = nullptr;
  MipObject *mip = problem && problem->mip ? problem->mip->mip_object : nullptr;
  if (!mip) return 0;
  const ProblemData *d = problem->data;
  const auto *types = static_cast<const char *>(mip->column_types.current);
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  if (!types || !rb || !re || !ri || !rv || !lb || !ub) return 0;
  const int n = std::min(d->ncols, mip->slack_base);
  const double eps = env->lp_params->eprhs;
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  uint64_t units = 5 * static_cast<uint64_t>(std::max(n, 0));
  int64_t room = 128, count = 0;
  NeqPair *pairs = mem_alloc_n<NeqPair>(env, room);
  if (!pairs) return VRNERR_NO_MEMORY;
  for (int z = 0; z < n; ++z) {
    if (types[z] != 'B' || d->matcnt[z] < 2 || !(lb[z] < 0.5) || !(ub[z] > 0.5)) continue;
    units += 2;
    double dxy = kNone, dyx = kNone;
    bool forced0 = false, forced1 = false;
    int x = -1, y = -1;
    const int64_t zb = d->matbeg[z], ze = zb + d->matcnt[z];
    for (int64_t q = zb; q < ze && !(forced0 && forced1); ++q) {
      units += 4;
      const int i = d->matind[q];
      if (re[i] - rb[i] != 3) continue;
      units += 1 + 9;
      // The two entries other than z, in row order.
      double c = 0, av = 0, bv = 0;
      int first = -1, second = -1;
      bool other = false;
      for (int64_t p = rb[i]; p < re[i]; ++p) {
        const int j = ri[p];
        if (j == z) {
          c = rv[p];
          continue;
        }
        if (j >= n || d->matcnt[j] < 1) {
          other = true;
          continue;
        }
        if (first < 0) {
          first = j;
          av = rv[p];
        } else {
          second = j;
          bv = rv[p];
        }
      }
      if (other || first < 0 || second < 0) continue;
      if (x < 0) {
        x = first;
        y = second;
      }
      // Coefficients of x and y, whichever order the row holds them in.
      double ca, cb;
      if (first == x && second == y) {
        ca = av;
        cb = bv;
      } else if (first == y && second == x) {
        ca = bv;
        cb = av;
      } else {
        continue;
      }
      if (!(std::fabs(ca + cb) <= 1e-13) || !(std::fabs(ca) > 1e-5)) continue;
      const char s = d->sense[i];
      const double beta = d->rhs[i];
      auto lower_gap = [&](double &target, double r) { target = std::min(target, std::fabs(r / ca)); };
      const bool le = s == 'L' || s == 'E', ge = s == 'G' || s == 'E';
      if (le && beta < -eps) {
        forced0 = true;
        lower_gap(ca > 0 ? dyx : dxy, beta);
      }
      if (ge && beta > eps) {
        forced0 = true;
        lower_gap(ca > 0 ? dxy : dyx, beta);
      }
      if (le && beta - c < -eps) {
        forced1 = true;
        lower_gap(ca > 0 ? dyx : dxy, beta - c);
      }
      if (ge && beta - c > eps) {
        forced1 = true;
        lower_gap(ca > 0 ? dxy : dyx, beta - c);
      }
    }
    if (!forced0 || !forced1) continue;
    const bool integral = types[x] != 'C' && types[y] != 'C';
    double gap;
    if (dxy >= kNone || dyx >= kNone) {
      gap = integral ? 1.0 : 0.0;
    } else {
      gap = std::min(dxy, dyx);
      if (integral) gap = std::ceil(gap - 0.1);
    }
    if (count == room) {
      if (!mem_resize_n(a, &pairs, 2 * room)) {
        mem_free(a, &pairs);
        clk_charge(wc, units);
        return VRNERR_NO_MEMORY;
      }
      room *= 2;
    }
    pairs[count++] = NeqPair{std::min(x, y), std::max(x, y), z, gap};
  }
  // One pair per column pair, the one with the largest gap.
  std::sort(pairs, pairs + count,
            [](const NeqPair &p, const NeqPair &q) { return cut_neq_compare_pairs(&p, &q) < 0; });
  int64_t kept = 0;
  for (int64_t p = 0; p < count; ++p) {
    units += 2;
    if (kept > 0 && pairs[kept - 1].col_lo == pairs[p].col_lo && pairs[kept - 1].col_hi == pairs[p].col_hi) continue;
    pairs[kept++] = pairs[p];
  }
  clk_charge(wc, units);
  int status = 0;
  if (kept > 0) status = cut_neq_build_sets(env, n, pairs, kept, table, min_gaps, max_gaps);
  mem_free(a, &pairs);
  return status;
}
