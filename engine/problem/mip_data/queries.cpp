// queries: queries of the MIP side of a problem.
#include "problem/mip_data/queries.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/mip_data/holder.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/model/services.h"
#include "problem/model/solution.h"
#include "runtime/runtime.h"

namespace {

// Columns of letter t in the problem data and in the change cache.
int count_letter(Environment *env, vrnlp *lp, char t) {
  // A problem that is not a MIP counts 0 without its type array being read. Otherwise the result
  // is the sum of two sources: the matches in ctype, none if that array is null, and the count the
  // change cache reports for the same letter.
  if (!lp_is_mip(lp)) return 0;
  const ProblemData *d = lp->data;
  int n = 0;
  if (d->ctype)
    for (int j = 0; j < d->ncols; ++j) n += d->ctype[j] == t;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  const ChangeCache *c = d->change_cache;
  switch (t) {
    case 'I': n += lp_cache_count_int(env, c); break;
    case 'B': n += lp_cache_count_bin(env, c); break;
    case 'S': n += lp_cache_count_semicont(env, c); break;
    // Takes every letter but I, B and S; the wrappers below pass only 'N' this way.
    default: n += lp_cache_count_semiint(env, c); break;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Column types

int mip_get_ctypes(Environment *env, vrnlp *lp, char *ctypes, int begin, int end) {
  if (!util_check_begin_end(env, "VRNgetctype", begin, end, 0, lp->data->ncols)) return VRNERR_INDEX_RANGE;
  // An empty range succeeds before the buffer is looked at, so ctypes may be null for it. The
  // range is inclusive: begin 2, end 4 writes three letters.
  if (end < begin) return 0;
  if (!ctypes) return VRNERR_NULL_POINTER;
  const ProblemData *d = lp->data;
  // A problem without a type array reports each column as continuous, 'C'.
  if (d->ctype)
    std::memcpy(ctypes, d->ctype + begin, static_cast<size_t>(end - begin + 1));
  else
    std::memset(ctypes, 'C', static_cast<size_t>(end - begin + 1));
  clk_charge(env_counter(env), static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int mip_count_integer_columns(Environment *env, vrnlp *lp) { return count_letter(env, lp, 'I'); }
int mip_count_binary_columns(Environment *env, vrnlp *lp) { return count_letter(env, lp, 'B'); }
int mip_count_semicont_columns(Environment *env, vrnlp *lp) { return count_letter(env, lp, 'S'); }
int mip_count_semiint_columns(Environment *env, vrnlp *lp) { return count_letter(env, lp, 'N'); }

// ---------------------------------------------------------------------------
// Priority order

int mip_get_order(Environment *env, vrnlp *lp, int *count, int *indices, int *priorities, int *directions,
                  int space, int *surplus) {
  // The outputs are cleared before any check, so a caller that ignores the status reads zeros.
  // surplus is mandatory all the same, but its absence is reported only after the problem checks.
  if (surplus) *surplus = 0;
  if (count) *count = 0;
  int st = lp_check_mip(lp);
  if (!st) st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!surplus) return VRNERR_NULL_POINTER;
  PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
  // Set only when an order is made for this call. It marks what has to be freed at the end; the
  // order stored in lp->mip never goes into it and so outlives the call.
  PriorityOrder *generated = nullptr;
  if (!order || order->count == 0) {
    // With no stored order, or an empty one, an order is generated on the fly. That needs a
    // positive mipordtype and a registered generate_order service; otherwise the call ends with
    // VRNERR_NO_ORDER.
    if (env->mip_params->mipordtype <= 0 || !mip_data_services.generate_order) return VRNERR_NO_ORDER;
    if ((st = mip_create_empty_order(env, &generated))) return st;
    st = mip_data_services.generate_order(env, lp, env->mip_params->mipordtype, &generated->count, &generated->indices,
                            &generated->priorities, &generated->directions);
    if (st) {
      mip_free_order(env, &generated);
      return st;
    }
    order = generated;
  }
  *surplus = space - order->count;
  // An order of 5 entries with space 3 gives surplus -2 and copies nothing, so a call with space 0
  // serves to learn the size needed. The status is kept in st rather than returned, because a
  // generated order still has to be freed below.
  if (*surplus < 0) {
    st = VRNERR_NEGATIVE_SURPLUS;
  } else if (space > 0) {
    if (!count || !indices) {
      st = VRNERR_NULL_POINTER;
    } else {
      size_t bytes = static_cast<size_t>(order->count) * sizeof(int);
      *count = order->count;
      std::memcpy(indices, order->indices, bytes);
      // priorities and directions are optional for the caller and may also be missing in the
      // order; a missing array is reported as zeros.
      if (priorities) {
        if (order->priorities)
          std::memcpy(priorities, order->priorities, bytes);
        else
          std::memset(priorities, 0, bytes);
      }
      if (directions) {
        if (order->directions)
          std::memcpy(directions, order->directions, bytes);
        else
          std::memset(directions, 0, bytes);
      }
    }
  }
  mip_free_order(env, &generated);
  return st;
}

// ---------------------------------------------------------------------------
// SOS sets

int mip_num_sos(Environment *, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->data->sos) return 0;
  return lp->data->sos->count;
}

// Hands out the problem's own store, not a copy, so the caller must not free it. A failed check
// looks the same as a problem without sets: null store and count 0.
int mip_get_sos_store(Environment *env, vrnlp *lp, SosSetStore **store) {
  *store = nullptr;
  if (env_check(env, lp) || !lp_is_valid(lp)) return 0;
  *store = lp->data->sos;
  return *store ? (*store)->count : 0;
}

bool mip_has_sos_names(const vrnlp *lp) { return lp_is_valid(lp) && lp->data->sos && lp->data->sos->names; }

int mip_get_sos(Environment *env, vrnlp *lp, int64_t *total, char *types, int64_t *begins, int *members,
                double *weights, int64_t space, int64_t *surplus, int begin, int end) {
  if (surplus) *surplus = 0;
  if (total) *total = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const SosSetStore *s = lp->data->sos;
  if (!s || s->count == 0 || end < begin) return 0;
  // begins holds one offset more than there are sets, so begins[end + 1] is valid for the last set
  // too. The range is not checked here: begin must be at least 0 and end below the set count. With
  // offsets 0, 3, 5, asking for set 1 alone gives m = 2.
  int64_t m = s->begins[end + 1] - s->begins[begin];
  int64_t left = space - m;
  if (surplus) *surplus = left;
  int sets = end - begin + 1;
  // The sizing path: total stays 0 and begins is zeroed, but the set types are already delivered.
  // The other arrays may be null here, since the null check comes afterwards.
  if (left < 0 || space == 0) {
    if (begins) std::memset(begins, 0, static_cast<size_t>(sets) * sizeof(int64_t));
    if (types) std::memcpy(types, s->types + begin, static_cast<size_t>(sets));
    return left < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
  }
  if (!total || !types || !begins || !members || !weights) return VRNERR_NULL_POINTER;
  *total = m;
  int64_t base = s->begins[begin];
  // Offsets are rebased to the returned arrays: stored offsets 3 and 5 for two requested sets
  // become 0 and 2. No closing offset is written; the last set ends at *total.
  for (int k = begin; k <= end; ++k) begins[k - begin] = s->begins[k] - base;
  std::memcpy(types, s->types + begin, static_cast<size_t>(sets));
  std::memcpy(members, s->members + base, static_cast<size_t>(m) * sizeof(int));
  std::memcpy(weights, s->weights + base, static_cast<size_t>(m) * sizeof(double));
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(m) + static_cast<uint64_t>(sets));
  return 0;
}

int mip_get_sos_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end) {
  if (!infeas) return VRNERR_NULL_POINTER;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const SosSetStore *s = lp->data->sos;
  // A problem without sets is checked against a count of 0. The empty-range return below then
  // comes before the first use of s, which may be null.
  if (!util_check_begin_end(env, "VRNgetsosinfeas", begin, end, 0, s ? s->count : 0)) return VRNERR_INDEX_RANGE;
  if (end < begin) return 0;
  int n = lp->data->ncols;
  double *v = mem_alloc_n<double>(env, n);
  if (!v) return VRNERR_NO_MEMORY;
  // A null x means the problem's current solution. With no columns there is nothing to fetch, and
  // n - 1 would be -1.
  if (x)
    std::memcpy(v, x, static_cast<size_t>(n) * sizeof(double));
  else if (n > 0)
    st = lp_get_x(env, lp, v, 0, n - 1);
  uint64_t work = 0;
  // A failed lp_get_x skips the loop through st but still reaches the release of v; infeas is then
  // left untouched.
  for (int k = begin; !st && k <= end; ++k) {
    int64_t b = s->begins[k], e = s->begins[k + 1];
    work += static_cast<uint64_t>(e - b);
    double r = 0.0;
    // Type '1' allows one nonzero member, so the measure is the second largest absolute value.
    // Values 3, -5, 2 give first = 5, second = 3 and the result 3.
    if (s->types[k] == '1') {
      int nonzero = 0;
      double first = 0.0, second = 0.0;
      for (int64_t p = b; p < e; ++p) {
        double a = std::fabs(v[s->members[p]]);
        if (v[s->members[p]] == 0.0) continue;
        ++nonzero;
        if (a > first) {
          second = first;
          first = a;
        } else if (a > second) {
          second = a;
        }
      }
      r = nonzero > 1 ? second : 0.0;
    } else {
      int nonzero = 0;
      bool apart = false;
      int64_t last = -2;
      for (int64_t p = b; p < e; ++p) {
        if (v[s->members[p]] == 0.0) continue;
        ++nonzero;
        // Positions in the member array decide adjacency, not column numbers. Nonzeros at
        // positions 4 and 6 are apart. The start value -2 keeps the first nonzero from being
        // compared with anything.
        if (last >= 0 && p != last + 1) apart = true;
        last = p;
      }
      if (nonzero > 2 || apart) {
        int64_t t = -1, o = -1;
        double ts = -1.0, os = -1.0;
        // Finds the adjacent pairs with the largest and second largest absolute sums, t and o
        // being the positions of their first members. A new best pushes the old one down to
        // second. The comparison is strict, so the earlier pair wins a tie; starting at -1 lets a
        // pair of zeros qualify.
        for (int64_t p = b; p + 1 < e; ++p) {
          double sum = std::fabs(v[s->members[p]]) + std::fabs(v[s->members[p + 1]]);
          if (sum > ts) {
            o = t;
            os = ts;
            t = p;
            ts = sum;
          } else if (sum > os) {
            o = p;
            os = sum;
          }
        }
        // The result comes from the members of the second pair that are not in the best one. For
        // 1, 0, 2 the sums are 1 and 2, so t is the later pair, o = t - 1 and the result is 1. For
        // 5, 0, 0, 2 the pairs are disjoint and the larger member, 2, is taken.
        if (o < 0)
          r = 0.0;
        else if (o == t + 1)
          r = std::fabs(v[s->members[o + 1]]);
        else if (o == t - 1)
          r = std::fabs(v[s->members[o]]);
        else
          r = std::fmax(std::fabs(v[s->members[o]]), std::fabs(v[s->members[o + 1]]));
      }
    }
    infeas[k - begin] = r;
  }
  clk_charge(env_counter(env), work);
  mem_free_env(env, &v);
  return st;
}

int mip_get_sos_name(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                     int begin, int end) {
  if (surplus) *surplus = 0;
  int st = lp_check_mip(lp);
  if (!st) st = lp_prepare_query(env, lp);
  if (st) return st;
  const SosSetStore *s = lp->data->sos;
  // The range is checked before the names, so a bad range is reported as such even when the sets
  // are unnamed.
  if (!util_check_begin_end(env, "VRNgetsosname", begin, end, 0, s ? s->count : 0)) return VRNERR_INDEX_RANGE;
  if (!s || !s->names) return VRNERR_NO_NAMES;
  return util_get_names(s->names, names, store, space, surplus, begin, end);
}

int mip_get_sos_index(Environment *env, vrnlp *lp, const char *name, int *index) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const SosSetStore *s = lp->data->sos;
  // A problem without sets has no set names either.
  if (!s || !s->names) return VRNERR_NO_NAMES;
  if (!name || !index) return VRNERR_NULL_POINTER;
  int i = util_find_name(s->names, name);
  if (i < 0) return VRNERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

// Returns either the stored name, which belongs to the problem, or buffer, which must hold 24
// bytes. Set 0 without a name becomes "s1"; widening to long long before adding 1 keeps the
// largest int from overflowing.
const char *mip_sos_name_or_default(vrnlp *lp, int i, char *buffer) {
  if (mip_has_sos_names(lp)) {
    const char *n = util_get_name(lp->data->sos->names, i);
    if (n) return n;
  }
  std::snprintf(buffer, 24, "s%lld", static_cast<long long>(i) + 1);
  return buffer;
}

// ---------------------------------------------------------------------------
// Row slacks

int mip_row_slacks_from_x(Environment *env, vrnlp *lp, const double *x, double **slack) {
  *slack = nullptr;
  const ProblemData *d = lp->data;
  // At least one element is requested, so a problem without rows still gets a real block. On
  // success the caller owns the array, which comes from env->allocator.
  size_t m = d->nrows > 0 ? static_cast<size_t>(d->nrows) : 1;
  double *s = static_cast<double *>(mem_calloc(env->allocator, m, sizeof(double)));
  if (!s) return VRNERR_NO_MEMORY;
  const double *r = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
  const double *c = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    if (x[j] == 0.0) continue;
    // The end of a column comes from matcnt, not from the next matbeg, so gaps between columns are
    // harmless.
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      int i = d->matind[k];
      double a = d->matval[k];
      // Only r is tested, so the row and column factors must be present together. A stored 2 with
      // r = 0.5 and c = 4 counts as 4. The right-hand side below takes the same row factor, which
      // keeps both sides of the subtraction in one unit.
      if (r) a *= r[i] * c[j];
      s[i] += a * x[j];
    }
    work += 3u * static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int i = 0; i < d->nrows; ++i) {
    double b = r ? d->rhs[i] * r[i] : d->rhs[i];
    // Range rows have the opposite sign: with right-hand side 10 and activity 12 an 'R' row gets
    // 2, any other row -2.
    s[i] = d->sense[i] == 'R' ? s[i] - b : b - s[i];
  }
  clk_charge(env_counter(env), work + 3u * static_cast<uint64_t>(d->nrows));
  *slack = s;
  return 0;
}
