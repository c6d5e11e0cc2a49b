// cone_dual_replay: the cone presolve's postsolve records (see the header for
// their layouts).  Tolerance 1e-10 throughout.
#include "presolve/records/cone_dual_replay.h"

#include <cmath>
#include <cstring>

#include "presolve/records/postsolve.h"
#include "presolve/records/record_int.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;

inline int column_of(int i) { return i < 0 ? -i - 1 : i; }

// Zeroed doubles and bytes of the two scratch pairs, on first use.
int ensure_pair(ConeDualReplay &R, double **s, uint8_t **f) {
  if (*s) return 0;
  const int u = R.scratch > 1 ? R.scratch : 1;
  *s = static_cast<double *>(mem_calloc(R.env->allocator, static_cast<size_t>(u), sizeof(double)));
  *f = static_cast<uint8_t *>(mem_calloc(R.env->allocator, static_cast<size_t>(u), 1));
  if (!*s || !*f) {
    mem_free(R.env->allocator, s);
    mem_free(R.env->allocator, f);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

// Adds v at column k of the accumulator (listing k on its first touch).
inline void accumulate(ConeDualReplay &R, int k, double v, bool set) {
  if (!R.acc_tag[k]) {
    R.acc_tag[k] = 1;
    R.acc_list[R.acc_count++] = k;
    R.acc_val[k] = 0;
  }
  R.acc_val[k] = set ? v : R.acc_val[k] + v;
}

// Clears every accumulator entry.
void empty_accumulator(ConeDualReplay &R) {
  for (int t = 0; t < R.acc_count; ++t) {
    const int k = R.acc_list[t];
    R.acc_tag[k] = 0;
    R.acc_val[k] = 0;
  }
  R.acc_count = 0;
  R.acc_active = 0;
}

// Gives g room for n entries (its old entries dropped).  0 or 1001.
int reserve(ConeDualReplay &R, PackedVector *g, int64_t n) {
  if (n < 1) n = 1;
  if (!mem_resize_n(R.env->allocator, &g->indices, n) || !mem_resize_n(R.env->allocator, &g->values, n))
    return VRNERR_NO_MEMORY;
  g->count = 0;
  return 0;
}

inline void append(PackedVector *g, int k, double v) {
  g->indices[g->count] = k;
  g->values[g->count] = v;
  ++g->count;
}

void sort_by_index(ConeDualReplay &R, PackedVector *g) {
  if (g->count > 1) util_sort_int_double(g->count, g->indices, g->values, env_counter(R.env));
}

// The price w that an implied bound of member c (head when head) of cone
// slot z moved into c's cone part is μ times c's entry of the cone's
// gradient, -2t for the head and 2x for a body member of Σ x² + w <= t².
// Every other member of the slot fixed after c (its fixing replayed before
// this record, so that its value and parts stand) takes its own entry of
// μ∇ into its cone part, out of its bound part: when the cone was tight,
// c's bound came from the bounds of those members, and the rows or bounds
// that hold them carry the rest of the price (their records come after).
void spread_cone_price(ConeDualReplay &R, int z, int c, bool head, double w) {
  if (!R.fixed_member || !R.member_beg || z < 0 || z >= R.nmember_slots) return;
  const double gc = (head ? -2.0 : 2.0) * R.x[c];
  if (std::fabs(gc) <= kTiny) return;
  const double mu = w / gc;
  for (int64_t k = R.member_beg[z]; k < R.member_beg[z + 1]; ++k) {
    const int m = R.member_code[k], col = column_of(m);
    if (col == c || col < 0 || col >= R.ncols || !R.fixed_member[col]) continue;
    const double share = mu * (m < 0 ? -2.0 : 2.0) * R.x[col];
    R.d2[col] += share;
    R.d1[col] -= share;
  }
  R.work += 4u * static_cast<uint64_t>(R.member_beg[z + 1] - R.member_beg[z]);
}

// The cone dual of a column removed next to its cone (kind 30).  0 or 1001.
int column_dual(ConeDualReplay &R, const PostsolveRecord *r) {
  const int i = r->index, c = column_of(i);
  if (c >= 0 && c < R.ncols) {
    if (!R.fixed_member) R.fixed_member = static_cast<uint8_t *>(mem_calloc(R.env->allocator, static_cast<size_t>(R.ncols), 1));
    if (!R.fixed_member) return VRNERR_NO_MEMORY;
    R.fixed_member[c] = 1;
  }
  const double a = r->doubles[0], data = r->value;
  if (std::fabs(a) <= kTiny) return 0;
  const int z = r->ints[0], first = r->ints[1], end = r->count;
  if (R.slot_cone && z >= 0 && z < R.nslots && R.slot_cone[z] >= 0 && R.slot_cone[z] < R.nqc_dual) {
    // The cone's constraint -t² + Σ x² + w <= 0 survived presolve with
    // multiplier μ: the removed member's entry of μ∇q at its value.
    const double mu = R.qc_dual[R.slot_cone[z]];
    R.d2[c] += (i < 0 ? -2.0 : 2.0) * mu * a;
    R.work += 2u;
    return 0;
  }
  if (R.f1 && R.f1[z] == 1) {
    const double v = R.s1[z];
    R.s1[z] = 0;
    R.f1[z] = 0;
    if (std::fabs(data) > kTiny) {
      // Both signs of the index divide by the square root of |data|: for a
      // reflected column (i < 0) the record's data may be of either sign.
      const double sign = i >= 0 && data < -kTiny ? -1.0 : 1.0;
      R.d2[c] = a * v * sign / std::sqrt(std::fabs(data));
    } else {
      R.d2[c] = v;
    }
    return 0;
  }
  // The members whose cone parts give the multiplier: those the record
  // lists, or, for a record listing none, the cone's members as loaded.  A
  // cone presolve removed leaves no value and no cone part yet to a member
  // fixed before this one; the others hold their final ones (a member the
  // cone bounded after this one was fixed has its part from that bound's
  // record, replayed before this one).  With the cone active, the signed sum
  // of their squared parts is -4μ² times the record's data (the cone's
  // constant with its fixed members, this one included).
  const int32_t *codes = r->ints + first;
  int64_t count = end > first ? end - first : 0;
  if (count == 0 && R.member_beg && z >= 0 && z < R.nmember_slots) {
    codes = R.member_code + R.member_beg[z];
    count = R.member_beg[z + 1] - R.member_beg[z];
  }
  double N = 0;
  if (i >= 0) {
    if (R.f2 && R.f2[z] == 1) N = -R.s2[z] * R.s2[z];
    else if (R.f2 && R.f2[z] == 2) N = R.s2[z] * R.s2[z];
    for (int64_t k = 0; k < count; ++k) {
      const int m = codes[k], col = column_of(m);
      if (col >= R.ncols) continue;
      if (m < 0) N -= R.d2[col] * R.d2[col];
      else N += R.d2[col] * R.d2[col];
    }
    double w = N == 0 ? 0.0 : std::sqrt(std::fabs(N));
    if (!(a < -kTiny)) w = -w;
    if (std::fabs(data) > kTiny) w = std::fabs(a) * w / std::sqrt(std::fabs(data));
    R.d2[c] = w;
  } else {
    if (R.f2 && R.f2[z]) N = R.s2[z] * R.s2[z];
    for (int64_t k = 0; k < count; ++k) {
      const int col = column_of(codes[k]);
      if (col < R.ncols) N += R.d2[col] * R.d2[col];
    }
    R.d2[c] = std::fabs(data) > kTiny ? a * std::sqrt(N) / std::sqrt(std::fabs(data)) : std::sqrt(N);
  }
  R.work += 2u * static_cast<uint64_t>(count);
  return 0;
}

// The gradient of a constraint from its member pairs (kind 42), with the
// accumulated linear terms of kind 40 added in.
int pairs_gradient(ConeDualReplay &R, const PostsolveRecord *r) {
  if (!R.grad) return 0;
  PackedVector *g = &R.grad[r->index];
  const int n = r->count;
  // Room for every pair and for the accumulated entries no pair consumes.
  const int64_t room = static_cast<int64_t>(n) + (R.acc_active ? R.acc_count : 0);
  if (reserve(R, g, room)) return VRNERR_NO_MEMORY;
  for (int k = 0; k < n; ++k) {
    const int z = r->ints[2 * k], m = r->ints[2 * k + 1];
    double v = r->doubles[2 * k] * R.d2[m];
    if (m == z) R.d2[z] = 0;
    if (R.acc_active && R.acc_tag && R.acc_tag[z]) {
      v += R.acc_val[z];
      R.acc_val[z] = 0;
      R.acc_tag[z] = 0;
    }
    if (std::fabs(v) > kTiny) append(g, z, v);
  }
  R.work += 8u * static_cast<uint64_t>(n);
  if (R.acc_active) {
    for (int t = 0; t < R.acc_count; ++t) {
      const int k = R.acc_list[t];
      if (R.acc_tag[k] && std::fabs(R.acc_val[k]) > kTiny) append(g, k, R.acc_val[k]);
    }
    R.work += 6u * static_cast<uint64_t>(R.acc_count) + 2u * static_cast<uint64_t>(g->count);
    empty_accumulator(R);
  }
  sort_by_index(R, g);
  return 0;
}

int replay(ConeDualReplay &R, const PostsolveRecord *r, int duals) {
  const int i = r->index, c = column_of(i), n = r->count;
  if (r->kind == PK_CONE_SHIFT) {
    if (i >= 0) R.x[i] += r->value;
    else R.x[c] = r->value - R.x[c];
    if (duals) {
      R.d1[c] += i >= 0 ? R.d2[c] : -R.d2[c];
      R.d2[c] = 0;
    }
    return 0;
  }
  if (!duals) return 0;
  switch (r->kind) {
    case PK_CONE_ROW_DUAL: {
      // The bound row is a row of the record (as every row code of these
      // records is); its dual is the bound's share of the reduced cost.
      const int row = r->ints[0];
      R.d1[c] += R.y[row >= 0 ? row : ~row] * R.sense;
      break;
    }
    case PK_CONE_ROWS_GRADIENT: {
      if (post_alloc_accumulator(R.env, &R.acc_list, &R.acc_tag, &R.acc_val, R.ncols)) return VRNERR_NO_MEMORY;
      if (i >= 0) {
        for (int k = 0; k < n; ++k) accumulate(R, r->ints[k], R.y[i] * r->doubles[k], false);
        R.work += 4u * static_cast<uint64_t>(n);
      } else if (R.acc_count > 0 && R.grad) {
        PackedVector *g = &R.grad[r->ints[0]];
        if (reserve(R, g, R.acc_count)) return VRNERR_NO_MEMORY;
        for (int t = 0; t < R.acc_count; ++t) {
          const int k = R.acc_list[t];
          if (std::fabs(R.acc_val[k]) > kTiny) append(g, k, R.acc_val[k]);
        }
        R.work += 6u * static_cast<uint64_t>(R.acc_count) + 2u * static_cast<uint64_t>(g->count);
        empty_accumulator(R);
        sort_by_index(R, g);
      } else if (R.acc_count > 0) {
        empty_accumulator(R);
      }
      break;
    }
    case PK_CONE_COLUMN_DUAL:
      return column_dual(R, r);
    case PK_FORCING_TAGS:
      break;
    case PK_CONE_LOWER:
      if ((i < 0 && std::fabs(r->value) <= kTiny) || (i >= 0 && r->value <= -kInf)) {
        R.d2[c] += std::max(0.0, R.d1[c]);
        if (R.d1[c] > -kTiny) R.d1[c] = 0;
      }
      break;
    case PK_CONE_UPPER:
      if (r->value >= kInf) {
        R.d2[c] += std::min(0.0, R.d1[c]);
        if (R.d1[c] < kTiny) R.d1[c] = 0;
      }
      break;
    case PK_CONE_IMPLIED_LOWER: {
      const double w = std::max(0.0, R.d1[c]);
      if (w > kTiny) {
        R.d2[c] += w;
        if (R.d1[c] > -kTiny) R.d1[c] = 0;
        if (n >= 1) spread_cone_price(R, r->ints[0], c, i < 0, w);
      }
      break;
    }
    case PK_CONE_IMPLIED_UPPER: {
      const double w = std::min(0.0, R.d1[c]);
      if (w < -kTiny) {
        R.d2[c] += w;
        if (R.d1[c] < kTiny) R.d1[c] = 0;
        if (n >= 1) spread_cone_price(R, r->ints[0], c, i < 0, w);
      }
      break;
    }
    case PK_CONE_IMPLIED_BOTH:
      R.d2[i] += R.d1[i];
      R.d1[i] = 0;
      break;
    case PK_CONE_HEAD_ROW:
    case PK_CONE_BODY_ROW:
      if (ensure_pair(R, &R.s1, &R.f1)) return VRNERR_NO_MEMORY;
      R.s1[i] += R.qc_dual[r->ints[0]] * R.sense;
      R.f1[i] = 1;
      break;
    case PK_CONE_LINEAR_ENTRY: {
      if (!R.grad) break;
      PackedVector *g = &R.grad[i];
      if (reserve(R, g, n)) return VRNERR_NO_MEMORY;
      const double v = R.y[r->ints[0]];
      for (int k = 1; k <= n; ++k) {
        const double e = r->doubles[k] * v;
        if (std::fabs(e) > kTiny) append(g, r->ints[k], e);
      }
      R.work += 4u * static_cast<uint64_t>(n);
      sort_by_index(R, g);
      break;
    }
    case PK_CONE_LINEAR_PART: {
      if (post_alloc_accumulator(R.env, &R.acc_list, &R.acc_tag, &R.acc_val, R.ncols)) return VRNERR_NO_MEMORY;
      R.acc_active = 1;
      if (!R.grad) break;
      const double v = R.y[r->ints[0]];
      if (r->doubles[0] != 1.0) {
        for (int k = 1; k <= n; ++k) accumulate(R, r->ints[k], 0.5 * v * r->doubles[k], true);
      } else {
        const double w = R.y[r->ints[1]];
        for (int k = 2; k <= n + 1; ++k) accumulate(R, r->ints[k], r->doubles[k] * (0.5 * v + w), true);
      }
      R.work += 5u * static_cast<uint64_t>(n);
      break;
    }
    case PK_CONE_SCALING: {
      if (ensure_pair(R, &R.s2, &R.f2)) return VRNERR_NO_MEMORY;
      const int z = r->ints[0];
      const double a = r->doubles[0], data = r->value;
      if (R.f1 && R.f1[z] == 1) {
        const double v = R.s1[z];
        R.s1[z] = 0;
        R.f1[z] = 0;
        if (i < 0) {
          R.s2[z] = a * v * (data > kTiny ? -1.0 : 1.0) / std::sqrt(std::fabs(data));
          R.f2[z] = 2;
        } else {
          R.s2[z] = a * v / std::sqrt(data);
          R.f2[z] = 1;
        }
      }
      break;
    }
    case PK_CONE_PAIRS:
      return pairs_gradient(R, r);
    default:
      break;
  }
  return 0;
}

}  // namespace

bool post_is_cone_record_kind(int kind) { return kind == PK_CONE_SHIFT || (kind >= PK_CONE_ROW_DUAL && kind <= PK_CONE_PAIRS); }

void post_init_cone_dual_replay(ConeDualReplay *R, Environment *env, int ncols, int scratch) {
  std::memset(R, 0, sizeof *R);
  R->env = env;
  R->ncols = ncols;
  R->sense = 1;
  R->scratch = scratch;
  R->last_kind = -1;
}

int post_alloc_accumulator(Environment *env, int **list, uint8_t **tags, double **values, int size) {
  if (*list) return 0;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 1, sizeof(int), static_cast<size_t>(size > 0 ? size : 1))) return VRNERR_NO_MEMORY;
  *list = static_cast<int *>(mem_alloc(env->allocator, bytes));
  *tags = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(size > 0 ? size : 1), 1));
  *values = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(size > 0 ? size : 1), sizeof(double)));
  if (!*list || !*tags || !*values) {
    mem_free(env->allocator, list);
    mem_free(env->allocator, tags);
    mem_free(env->allocator, values);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

int post_replay_cone_record(ConeDualReplay *R, const PostsolveRecord *r, int duals) {
  const int st = replay(*R, r, duals);
  R->last_kind = r->kind;
  R->last_index = r->index;
  return st;
}

void post_merge_cone_duals(ConeDualReplay *R, double *merged, double *dj, int add_gradients) {
  const int n = R->ncols;
  // Without a merged array the parts stay apart and the bound part goes on.
  for (int j = 0; merged && j < n; ++j) {
    R->d1[j] += R->d2[j];
    merged[j] = R->d1[j];
  }
  if (dj && dj != R->d1) std::memcpy(dj, R->d1, static_cast<size_t>(n) * sizeof(double));
  R->work += 2u * static_cast<uint64_t>(n);
  if (!add_gradients || !R->grad || !dj) return;
  for (int q = 0; q < R->ngrad; ++q) {
    const PackedVector &g = R->grad[q];
    for (int k = 0; k < g.count; ++k) dj[g.indices[k]] += g.values[k];
    R->work += 1u + 3u * static_cast<uint64_t>(g.count);
  }
}

void post_free_cone_dual_replay(ConeDualReplay *R) {
  Allocator *a = R->env->allocator;
  mem_free(a, &R->s1);
  mem_free(a, &R->s2);
  mem_free(a, &R->f1);
  mem_free(a, &R->f2);
  mem_free(a, &R->acc_list);
  mem_free(a, &R->acc_tag);
  mem_free(a, &R->acc_val);
  mem_free(a, &R->fixed_member);
  clk_charge(env_counter(R->env), R->work);
  R->work = 0;
}
