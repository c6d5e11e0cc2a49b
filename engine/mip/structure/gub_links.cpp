// gub_links: the GUB-link record, its propagation and its root pass.
#include "mip/structure/gub_links.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/cliques.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Detects rows in which binaries covered by one clique are tied to a single further column, and
// uses the fact that at most one of their literals is true to tighten bounds. mip_detect_gub_links
// matches rows against the clique table and stores a GubLinks record in the MIP object. The
// propagation functions read that record together with the row arrays, so both must describe the
// same rows in the same entry order. A call for one link tightens the linked column and fixes
// binaries, either in the bound arrays or in a list; the root pass runs over all links once.
constexpr size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// Bytes of the record's block, or false on overflow.
bool block_size(int64_t links, int64_t rows, int64_t pattern_bytes, size_t *bytes) {
  *bytes = 0;
  // These are the seven pieces that lay_out carves from the block, in the same order; a change to
  // one must be made in the other.
  const auto L = static_cast<size_t>(links), R = static_cast<size_t>(rows), P = static_cast<size_t>(pattern_bytes);
  return mem_add_size(bytes, 7, sizeof(GubLinks), static_cast<size_t>(1), sizeof(int32_t), L, sizeof(int32_t), R,
                      sizeof(uint8_t), L, sizeof(double), L, sizeof(int64_t), L, sizeof(uint8_t), P);
}

// Points the arrays into the block behind the header. Rounding each piece to 16 bytes keeps the
// double and int64 arrays aligned even after the byte-sized flags. The contents are left for the
// caller to fill.
void lay_out(GubLinks *g, int links, int rows, int64_t pattern_bytes) {
  auto *p = reinterpret_cast<unsigned char *>(g) + round16(sizeof(GubLinks));
  g->link_row = reinterpret_cast<int32_t *>(p);
  p += round16(sizeof(int32_t) * static_cast<size_t>(links));
  g->row_link = reinterpret_cast<int32_t *>(p);
  p += round16(sizeof(int32_t) * static_cast<size_t>(rows));
  g->link_flags = p;
  p += round16(static_cast<size_t>(links));
  g->link_offset = reinterpret_cast<double *>(p);
  p += round16(sizeof(double) * static_cast<size_t>(links));
  g->pattern_start = reinterpret_cast<int64_t *>(p);
  p += round16(sizeof(int64_t) * static_cast<size_t>(links));
  g->patterns = p;
}

// ---------------------------------------------------------------------------
// Propagation of one link

// The bound state of one link's binaries and linked column during a call.  In
// list mode the bound arrays are only read; the fixings made so far in the call
// sit in the list and are looked up there.
struct LinkState {
  const double *lb, *ub;
  double *wlb, *wub;       // writable bounds (in-place mode), else null
  int32_t *list;           // fixing list (list mode), else null
  int count;               // fixings in the list
  int n;                   // column count
  bool conflict;
  uint64_t units;

  // Current bounds of binary column col.
  void bounds(int col, double *l, double *u) const {
    *l = lb[col];
    *u = ub[col];
    // In-place mode writes fixings straight into the arrays, so the values read are already
    // current.
    if (!list) return;
    for (int i = 0; i < count; ++i) {
      // A list entry below n fixes that column at 0, an entry of n or more fixes column entry - n
      // at 1. With n = 10, entry 3 sets column 3 to 0 and entry 13 sets it to 1.
      if (list[i] == col) *u = 0.0;
      else if (list[i] == col + n) *l = 1.0;
    }
  }
  // Sets binary col to value (0 or 1): a conflict when its bounds exclude it.
  void set(int col, double value) {
    double l, u;
    bounds(col, &l, &u);
    if (l > value + 0.5 || u < value - 0.5) {
      conflict = true;
      return;
    }
    // The bounds have met and do not exclude the value, so nothing is recorded. A column therefore
    // enters the list at most once, and a list with one slot per binary of the row is long enough.
    if (u - l <= 0.5) return;  // already there
    if (list) {
      list[count++] = value > 0.5 ? col + n : col;
    } else {
      wlb[col] = value;
      wub[col] = value;
    }
  }
};

// One link as the propagation sees it: the row's binaries times their coefficients plus e * y,
// compared with r. A complemented binary is replaced by 1 - literal, which moves its coefficient
// into the offset and flips its sign.
struct LinkView {
  const int32_t *cols;     // binaries in row order, then y
  const double *coefs;
  const uint8_t *pattern;  // 1: binary enters complemented
  int k;                   // binaries
  int flags;
  double offset;           // K
  double e;                // y's coefficient
  double r;                // right-hand side
  int y;
};

// Literal j: can it be true, is it free, is it fixed true.
void literal_state(const LinkView &v, LinkState &s, int j, bool *can_true, bool *is_free, bool *fixed_true) {
  double l, u;
  s.bounds(v.cols[j], &l, &u);
  // A complemented literal is true when its binary is 0, so the roles of the two bounds are
  // exchanged.
  if (v.pattern[j]) {
    *can_true = l < 0.5;
    *fixed_true = u < 0.5;
  } else {
    *can_true = u > 0.5;
    *fixed_true = l > 0.5;
  }
  *is_free = u - l >= 0.5;
}
void make_false(const LinkView &v, LinkState &s, int j) { s.set(v.cols[j], v.pattern[j] ? 1.0 : 0.0); }
void make_true(const LinkView &v, LinkState &s, int j) { s.set(v.cols[j], v.pattern[j] ? 0.0 : 1.0); }

// With x = 1 - l, a term 5x becomes 5 - 5l: the 5 is part of the offset and the literal has
// coefficient -5.
double literal_coef(const LinkView &v, int j) { return v.pattern[j] ? -v.coefs[j] : v.coefs[j]; }

double round_upper(double value, int y, const char *types, const VarGcdPair *pairs) {
  if (pairs && pairs[y].step > 0.0 && std::fabs(value) < 1e20)
    return pre_vargcd_round_down(pairs, y, value, 1e-5);
  if (types && types[y] != 'C') return std::floor(value + 1e-5);
  return value;
}
double round_lower(double value, int y, const char *types, const VarGcdPair *pairs) {
  if (pairs && pairs[y].step > 0.0 && std::fabs(value) < 1e20) return pre_vargcd_round_up(pairs, y, value, 1e-5);
  if (types && types[y] != 'C') return std::ceil(value - 1e-5);
  return value;
}

// One direction t of one link: t y <= c - sum_j delta_j l_j.  y's bounds are in
// *ylb, *yub; false when the direction proves the link infeasible.
bool propagate_direction(const LinkView &v, LinkState &s, int t, const char *types, const VarGcdPair *pairs,
                         double *ylb, double *yub) {
  const int k = v.k;
  // The row has been divided by e, so the tolerance is divided as well when |e| is below 1: e =
  // 0.01 gives 1e-4. For larger |e| it stays at 1e-6.
  const double tau = 1e-6 / std::fmin(std::fabs(v.e), 1.0);
  const double c = t * (v.r - v.offset) / v.e;
  // L is the smallest value of t * y, and u is the amount by which it exceeds c when no literal is
  // true. A literal j is thus possible only if u + delta(j) <= tau, and a positive u means that
  // some literal has to be true.
  const double L = t > 0 ? *ylb : -*yub;
  const double u = L - c;
  const bool must_pick = (v.flags & GUB_EXACTLY_ONE) || u > tau;
  // best becomes the smallest delta any permitted choice can give. Choosing nothing gives 0; where
  // a choice is compulsory, the huge start value stands for "no candidate yet" and makes the final
  // test fail if none turns up.
  double best = must_pick ? 1e75 : 0.0;
  auto delta = [&](int j) { return t * literal_coef(v, j) / v.e; };
  const double te = t * v.e;
  const bool all_positive = ((v.flags & GUB_ALL_POSITIVE) && te > 0) || ((v.flags & GUB_ALL_NEGATIVE) && te < 0);
  const bool all_negative = ((v.flags & GUB_ALL_POSITIVE) && te < 0) || ((v.flags & GUB_ALL_NEGATIVE) && te > 0);
  bool can_true, is_free, fixed_true;
  if (all_positive) {
    // The largest deltas come first: those that overshoot are ruled out.
    int h = 0;
    // Example: y <= 10 - 8a - 5b - 2c with y >= 4 gives u = -6. Literal a overshoots by 2 and is
    // ruled out; b does not, and since the magnitudes fall along the row, neither does c.
    while (h < k && u + std::fabs(delta(h)) > tau) {
      make_false(v, s, h);
      ++h;
      s.units += 3;
    }
    // Every literal overshoots. That is a contradiction only if one of them must be true;
    // otherwise all are false and best stays 0.
    if (h == k) {
      if (must_pick) s.conflict = true;
    } else {
      // From the small end, the first literal that can be true has the least delta. In the example
      // above an exactly-one link gives best = 2 and y <= 8. If that literal is neither compulsory
      // nor fixed, best stays 0, which is a weaker but valid bound.
      for (int i = k - 1; i >= h; --i) {
        s.units += 2;
        literal_state(v, s, i, &can_true, &is_free, &fixed_true);
        if (!can_true) continue;
        if (must_pick || fixed_true) best = std::fabs(delta(i));
        break;
      }
    }
  } else if (all_negative) {
    // All deltas are negative here, so the first literal that can still be true relaxes the bound
    // the most.
    int C = -1;
    for (int j = 0; j < k; ++j) {
      s.units += 2;
      literal_state(v, s, j, &can_true, &is_free, &fixed_true);
      if (can_true) {
        C = j;
        break;
      }
    }
    if (C >= 0) {
      best = -std::fabs(delta(C));
      // Some literal has to make up for u. For y <= 8a + 5b + 2c with y >= 6, c and b fall short
      // and are made false, so a is forced to true. The scan goes from the weakest up and ends at
      // the first other literal that is both strong enough and still possible.
      if (u > tau) {
        bool force = true;
        for (int i = k - 1; i > C; --i) {
          s.units += 3;
          if (u - std::fabs(delta(i)) > tau) {
            make_false(v, s, i);
            continue;
          }
          literal_state(v, s, i, &can_true, &is_free, &fixed_true);
          if (can_true) {
            force = false;
            break;
          }
        }
        if (force) make_true(v, s, C);
      }
    }
  } else {
    int first = -1;
    bool several = false, complete = true;
    for (int j = 0; j < k; ++j) {
      s.units += 4;
      literal_state(v, s, j, &can_true, &is_free, &fixed_true);
      const double dj = delta(j);
      if (!is_free) {
        if (fixed_true) {
          // At most one literal is true, so a fixed one determines the delta outright and replaces
          // the minimum collected so far.
          best = dj;
          complete = false;
          break;
        }
        continue;  // fixed false
      }
      best = std::fmin(best, dj);
      if (u + dj > tau) {
        make_false(v, s, j);
      } else if (first < 0) {
        first = j;
      } else {
        several = true;
      }
      // Magnitudes fall along the row, so the first negative delta is already the minimum and the
      // scan may end. The literals left unvisited rule out the "single candidate" conclusion
      // below, hence complete = false.
      if (dj > 0 && best < 0) {
        complete = false;
        break;
      }
    }
    // Every other literal is fixed false or overshoots, and one has to be true.
    if (complete && first >= 0 && !several && must_pick) make_true(v, s, first);
  }
  // Even the most favourable choice leaves the smallest t * y above its limit, so no assignment
  // satisfies this side.
  if (s.conflict || u + best > tau) return false;
  // t y <= c - best.
  const double value = c - best;
  // For t = 1 the value is an upper limit of y, for t = -1 its negative is a lower limit.
  // Improvements up to 1e-6 are dropped before rounding, so that noise does not count as
  // tightening.
  if (t > 0) {
    if (value < *yub - 1e-6) {
      const double rounded = round_upper(value, v.y, types, pairs);
      if (rounded < *yub) *yub = rounded;
    }
  } else {
    if (-value > *ylb + 1e-6) {
      const double rounded = round_lower(-value, v.y, types, pairs);
      if (rounded > *ylb) *ylb = rounded;
    }
  }
  return true;
}

// Both directions of the link of row, the sides allowed; y's bounds in/out.
void propagate_one(const GubLinks *g, const int64_t *row_begin, const int64_t *row_end, const int32_t *row_index,
                   const double *row_value, const double *rhs, const char *types, const VarGcdPair *pairs,
                   LinkState &s, int row, bool do_le, bool do_ge, int *linked, double *ylb, double *yub,
                   bool *infeasible) {
  *infeasible = false;
  const int l = g->row_link[row];
  if (l < 0) return;
  const int64_t b = row_begin[row], len = row_end[row] - b;
  LinkView v{};
  v.cols = row_index + b;
  v.coefs = row_value + b;
  v.k = static_cast<int>(len - 1);
  v.flags = g->link_flags[l];
  v.pattern = g->patterns + g->pattern_start[l];
  v.offset = g->link_offset[l];
  v.e = row_value[b + len - 1];
  v.r = rhs[row];
  v.y = row_index[b + len - 1];
  if (linked) *linked = v.y;
  // A caller may ask for both sides; only those the row really has are propagated.
  do_le = do_le && (v.flags & GUB_HAS_LE);
  do_ge = do_ge && (v.flags & GUB_HAS_GE);
  if (v.e == 0.0) return;
  // Dividing by a negative e turns the inequality round: 3x - 2y <= 1 says y >= (3x - 1) / 2, a
  // lower bound, so the <= side runs with t = -1.
  const int sign = v.e > 0 ? 1 : -1;
  // The <= side goes in direction sign(e), the >= side in -sign(e); +1 first.
  for (int t : {1, -1}) {
    const bool wanted = (t == sign && do_le) || (t == -sign && do_ge);
    if (!wanted) continue;
    // The second direction starts from the bounds of y and the fixings left by the first, so an
    // equality row profits from both sides in one call.
    if (!propagate_direction(v, s, t, types, pairs, ylb, yub)) {
      *infeasible = true;
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

int mip_create_gub_links(Environment *env, GubLinks **out, int column_count, int row_count, int link_count,
                         int64_t pattern_bytes) {
  *out = nullptr;
  size_t bytes = 0;
  if (!block_size(link_count, row_count, pattern_bytes, &bytes)) return VRNERR_NO_MEMORY;
  auto *g = static_cast<GubLinks *>(mem_alloc(env->allocator, bytes));
  if (!g) return VRNERR_NO_MEMORY;
  lay_out(g, link_count, row_count, pattern_bytes);
  g->column_count = column_count;
  g->row_count = row_count;
  g->link_count = link_count;
  g->pattern_bytes = pattern_bytes;
  *out = g;
  return 0;
}

int mip_copy_gub_links(Environment *env, GubLinks **out, const GubLinks *links) {
  *out = nullptr;
  // Copying an absent record succeeds and yields null.
  if (!links) return 0;
  GubLinks *g = nullptr;
  // The new block gets its own array pointers from lay_out; only array contents are copied below,
  // so the two records share nothing and are freed independently.
  if (int st = mip_create_gub_links(env, &g, links->column_count, links->row_count, links->link_count,
                                    links->pattern_bytes))
    return st;
  const auto L = static_cast<size_t>(links->link_count), R = static_cast<size_t>(links->row_count);
  const auto P = static_cast<size_t>(links->pattern_bytes);
  if (L) {
    std::memcpy(g->link_row, links->link_row, L * sizeof(int32_t));
    std::memcpy(g->link_flags, links->link_flags, L);
    std::memcpy(g->link_offset, links->link_offset, L * sizeof(double));
    std::memcpy(g->pattern_start, links->pattern_start, L * sizeof(int64_t));
  }
  if (R) std::memcpy(g->row_link, links->row_link, R * sizeof(int32_t));
  if (P) std::memcpy(g->patterns, links->patterns, P);
  const size_t copied = L * (4 + 1 + 8 + 8) + R * 4 + P;
  clk_charge(env_counter(env), copied / 4);
  *out = g;
  return 0;
}

int mip_free_gub_links(Environment *env, GubLinks **links_p) {
  // One release is enough, because all arrays lie inside the record's block.
  if (links_p && *links_p) mem_free(env->allocator, links_p);
  return 0;
}

const GubLinks *mip_gub_links(const MipObject *mip) {
  return mip ? static_cast<const GubLinks *>(mip->gub_links.current) : nullptr;
}

bool mip_has_gub_links(const MipObject *mip) {
  const GubLinks *g = mip_gub_links(mip);
  // A record may exist with no links, as detection stores one when its scan finds nothing; both
  // that and an empty slot answer false.
  return g && g->link_count > 0;
}

// ---------------------------------------------------------------------------
// Propagation

void mip_gub_propagate_link(const GubLinks *links, const int64_t *row_begin, const int64_t *row_end,
                            const int32_t *row_index, const double *row_value, const double *rhs,
                            const char *types, const VarGcdPair *pairs, double *lb, double *ub, int row,
                            int do_le, int do_ge, int32_t *fixings, int *fixing_count, int *linked, double *new_lb,
                            double *new_ub, int *infeasible, WorkCounter *counter) {
  // The presence of a fixing list selects the mode. With a list, lb and ub are left untouched and
  // the results come back through the list, new_lb and new_ub; without one, binaries are fixed
  // directly in the arrays.
  LinkState s{lb, ub, fixings ? nullptr : lb, fixings ? nullptr : ub, fixings, 0, links->column_count, false, 0};
  bool bad = false;
  int y = -1;
  const int l = links->row_link[row];
  if (l >= 0) y = row_index[row_end[row] - 1];
  // The bounds of y are worked on in local copies in both modes, so list mode never writes them to
  // the arrays.
  double ylb = y >= 0 ? lb[y] : 0.0, yub = y >= 0 ? ub[y] : 0.0;
  propagate_one(links, row_begin, row_end, row_index, row_value, rhs, types, pairs, s, row, do_le != 0, do_ge != 0,
                linked, &ylb, &yub, &bad);
  if (fixings) {
    if (fixing_count) *fixing_count = s.count;
    if (new_lb) *new_lb = ylb;
    if (new_ub) *new_ub = yub;
  } else if (y >= 0) {
    lb[y] = ylb;
    ub[y] = yub;
    if (fixing_count) *fixing_count = 0;
    if (new_lb) *new_lb = ylb;
    if (new_ub) *new_ub = yub;
  }
  if (infeasible) *infeasible = bad ? 1 : 0;
  if (counter) clk_charge(counter, s.units + 2);
}

void mip_gub_propagate_row(const GubLinks *links, const int64_t *row_begin, const int64_t *row_end,
                           const int32_t *row_index, const double *row_value, const double *rhs, const char *types,
                           const VarGcdPair *pairs, double *lb, double *ub, int row, int do_le, int do_ge,
                           int *infeasible, WorkCounter *counter) {
  mip_gub_propagate_link(links, row_begin, row_end, row_index, row_value, rhs, types, pairs, lb, ub, row, do_le,
                         do_ge, nullptr, nullptr, nullptr, nullptr, nullptr, infeasible, counter);
}

void mip_gub_propagate_all(const GubLinks *links, const int64_t *row_begin, const int64_t *row_end,
                           const int32_t *row_index, const double *row_value, const double *rhs, const char *types,
                           const VarGcdPair *pairs, double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  *infeasible = 0;
  if (!links) return;
  // One sweep in link order: later links see what earlier ones tightened, but no link is visited
  // again when its columns change afterwards. The first contradiction ends the sweep.
  for (int l = 0; l < links->link_count; ++l) {
    if (counter) clk_charge(counter, 1);
    mip_gub_propagate_row(links, row_begin, row_end, row_index, row_value, rhs, types, pairs, lb, ub,
                          links->link_row[l], 1, 1, infeasible, counter);
    if (*infeasible) return;
  }
}

int mip_gub_propagate_root(Environment *env, vrnlp *lp, MipObject *mip) {
  const GubLinks *g = mip_gub_links(mip);
  if (!g || g->link_count == 0) return 0;
  // Step information is optional; without it the rounding falls back on the column types.
  const VarGcdPair *pairs =
      mip->var_gcd.current ? pre_vargcd_pairs(static_cast<const VarGcdRecord *>(mip->var_gcd.current)) : nullptr;
  int infeasible = 0;
  // The right-hand sides in the model's units, as the row view's coefficients.
  const ProblemData *d = lp->data;
  double *rhs = nullptr;
  if (lp_is_scaled(lp) && d->rowscale_applied) {
    rhs = mem_alloc_n<double>(env, std::max(d->nrows, 1));
    if (!rhs) return VRNERR_NO_MEMORY;
    // Each right-hand side is multiplied by its row's applied scale. Mixing a scaled side with
    // unscaled coefficients would yield wrong bounds. Without scaling rhs stays null and the
    // problem's own array is used.
    for (int i = 0; i < d->nrows; ++i) rhs[i] = d->rhs[i] * d->rowscale_applied[i];
  }
  mip_gub_propagate_all(g, static_cast<const int64_t *>(mip->row_begin.current),
                        static_cast<const int64_t *>(mip->row_end.current),
                        static_cast<const int32_t *>(mip->row_index.current),
                        static_cast<const double *>(mip->row_value.current), rhs ? rhs : d->rhs,
                        static_cast<const char *>(mip->column_types.current), pairs, mip->lower_bounds,
                        mip->upper_bounds, &infeasible, env_counter(env));
  mem_free(env->allocator, &rhs);
  if (!infeasible) return 0;
  // No point is left within the bounds. If an incumbent exists the problem does have a solution,
  // so the search ends as optimal and not as infeasible.
  return mip->incumbent && mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
}

// ---------------------------------------------------------------------------
// Detection

namespace {

// Work arrays of one detection run. They stay null until the first candidate row appears, and the
// destructor releases whatever was allocated on each way out of mip_detect_gub_links.
struct DetectScratch {
  Environment *env;
  int32_t *clique_begin = nullptr;   // [n+1] per column, start of its cliques in clique_of
  int32_t *clique_of = nullptr;      // cliques holding either literal of the column, by decreasing size
  int32_t *counter = nullptr;        // [cliques] binaries of the current row met in each clique
  int32_t *touched = nullptr;        // [cliques] cliques with a nonzero counter
  int8_t *sign = nullptr;            // [n] polarity of a column in the clique read, 0 none
  int32_t *found = nullptr;          // [rows] clique of each candidate row, -1 none
  ~DetectScratch() {
    for (void *p : {static_cast<void *>(clique_begin), static_cast<void *>(clique_of), static_cast<void *>(counter),
                    static_cast<void *>(touched), static_cast<void *>(sign), static_cast<void *>(found)})
      if (p) mem_release(env->allocator, p);
  }
};

// A row is a candidate when it has at least six entries, binaries first by
// decreasing magnitude followed by exactly one non-binary column, and the
// largest and smallest binary coefficients differ by more than 1.
bool is_candidate(const int32_t *idx, const double *val, int64_t len, const char *types) {
  if (len < 6) return false;
  if (types[idx[len - 1]] == 'B' || types[idx[len - 2]] != 'B') return false;
  if (!(std::fabs(val[0]) - std::fabs(val[len - 2]) > 1.0)) return false;
  // The last entry, the linked column, is left out of this loop; it was checked above.
  for (int64_t q = 0; q + 1 < len; ++q) {
    if (types[idx[q]] != 'B') return false;
    if (q > 0 && std::fabs(val[q]) > std::fabs(val[q - 1])) return false;  // the propagation needs this order
  }
  // The propagation divides by this coefficient.
  return val[len - 1] != 0.0;
}

}  // namespace

int mip_detect_gub_links(Environment *env, vrnlp *lp, MipObject *mip) {
  // The old record goes first, so any early return below leaves no links rather than outdated
  // ones.
  mip_set_gub_links(env, mip, nullptr);
  mip_set_gub_row_values(env, mip, nullptr);
  const ProblemData *d = lp->data;
  const auto *row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *row_end = static_cast<const int64_t *>(mip->row_end.current);
  const auto *row_index = static_cast<const int32_t *>(mip->row_index.current);
  const auto *row_value = static_cast<const double *>(mip->row_value.current);
  const char *types = mip->column_types.current ? static_cast<const char *>(mip->column_types.current) : d->ctype;
  if (!row_begin || !row_end || !row_index || !row_value || !types) return 0;
  const int n = d->ncols, m = d->nrows;
  WorkCounter *wc = env_counter(env);
  uint64_t units = 4 * static_cast<uint64_t>(n);
  int binaries = 0;
  for (int j = 0; j < n; ++j) binaries += types[j] == 'B';
  // A candidate needs at least five binaries and one column of another type, so the row scan would
  // be pointless otherwise.
  if (binaries < 5 || binaries == n) {
    clk_charge(wc, units);
    return 0;
  }
  DetectScratch x{env};
  CliqueTable *table = nullptr;
  int nc = 0, links = 0;
  bool any_plain = false, any_complement = false;
  int64_t mixed_bytes = 0;
  int max_plain = 0, max_complement = 0;
  // Rows found, with the flags and clique of each.
  for (int i = 0; i < m; ++i) {
    const int64_t b = row_begin[i], len = row_end[i] - b;
    units += 4;
    if (!is_candidate(row_index + b, row_value + b, len, types)) continue;
    const int k = static_cast<int>(len - 1);
    if (!table) {
      // First candidate: the clique table made consistent (repeated literals
      // and cliques with both literals of a column give fixings), and its
      // per-column index.
      table = mip->cliques;
      if (table) {
        if (int st = mip_clique_fix_complementary(env, mip, table)) return st;
      }
      if (!table || mip_clique_count(table) == 0) {
        clk_charge(wc, units);
        return 0;
      }
      // The count is taken after the consistency step, since that step works on the table itself.
      nc = mip_clique_count(table);
      x.clique_begin = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 1, sizeof(int32_t)));
      x.counter = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(nc) + 1, sizeof(int32_t)));
      x.touched = mem_alloc_n<int32_t>(env, nc + 1);
      x.sign = static_cast<int8_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 1, 1));
      x.found = mem_alloc_n<int32_t>(env, m + 1);
      if (!x.clique_begin || !x.counter || !x.touched || !x.sign || !x.found) return VRNERR_NO_MEMORY;
      for (int r = 0; r < m; ++r) x.found[r] = -1;
      int64_t total = 0;
      for (int q = 0; q < nc; ++q) {
        const int32_t sz = mip_clique_size(table, q);
        const int32_t *mem = mip_clique_members(table, q);
        for (int32_t t = 0; t < sz; ++t) {
          const int c = clique_literal_column(mem[t]);
          if (c < n) {
            // Counting into slot c + 1 lets the prefix sum below turn counts into starts: counts
            // 2, 0, 3 become 0, 2, 2, 5.
            ++x.clique_begin[c + 1];
            ++total;
          }
          // The sign of a member tells the polarity: positive for the binary itself, otherwise its
          // complement. The two flags cover the whole table and spare the per-clique check when
          // only one polarity occurs.
          if (mem[t] > 0) any_plain = true;
          else any_complement = true;
        }
      }
      for (int c = 0; c < n; ++c) x.clique_begin[c + 1] += x.clique_begin[c];
      x.clique_of = mem_alloc_n<int32_t>(env, total + 1);
      int *keys = mem_alloc_n<int>(env, total + 1);
      int32_t *fill = mem_alloc_n<int32_t>(env, n + 1);
      if (!x.clique_of || !keys || !fill) {
        if (keys) mem_release(env->allocator, keys);
        if (fill) mem_release(env->allocator, fill);
        return VRNERR_NO_MEMORY;
      }
      for (int c = 0; c < n; ++c) fill[c] = x.clique_begin[c];
      for (int q = 0; q < nc; ++q) {
        const int32_t sz = mip_clique_size(table, q);
        const int32_t *mem = mip_clique_members(table, q);
        for (int32_t t = 0; t < sz; ++t) {
          const int c = clique_literal_column(mem[t]);
          if (c >= n) continue;
          // Sizes are negated so that sorting puts the largest clique first; the search below
          // stops at the first one that is too small.
          keys[fill[c]] = -sz;
          x.clique_of[fill[c]++] = q;
        }
      }
      // Each column's cliques by decreasing size.
      for (int c = 0; c < n; ++c) {
        const int32_t from = x.clique_begin[c], cnt = x.clique_begin[c + 1] - from;
        if (cnt > 1) util_sort_int_int(cnt, keys + from, x.clique_of + from, wc);
      }
      units += 2 * static_cast<uint64_t>(total);
      mem_release(env->allocator, keys);
      mem_release(env->allocator, fill);
    }
    // A clique holding a literal of every binary of the row.
    const int32_t *idx = row_index + b;
    int touched = 0, hit = -1;
    for (int p = 0; p < k && hit < 0; ++p) {
      const int c = idx[p];
      bool added = false;
      for (int32_t z = x.clique_begin[c]; z < x.clique_begin[c + 1]; ++z) {
        const int q = x.clique_of[z];
        const int32_t sz = mip_clique_size(table, q);
        // The sizes only fall from here on, so none of the remaining cliques can hold all k
        // binaries.
        if (sz < k) break;
        units += 3;
        // At binary p a clique still in the race has counted exactly p. One that stands at 2 when
        // p is 3 has missed a binary and is passed over.
        if (x.counter[q] != p) continue;  // missed an earlier binary: cannot hold them all
        // The counter can be 0 here only at the first binary, so each clique is listed once.
        if (x.counter[q] == 0) x.touched[touched++] = q;
        added = true;
        if (++x.counter[q] == k) {
          hit = q;
          break;
        }
      }
      // No clique holds all binaries up to this one, so the row cannot be covered.
      if (!added) break;
    }
    // Resetting just the touched counters restores the all-zero state the next row relies on,
    // without a pass over all cliques.
    for (int t = 0; t < touched; ++t) x.counter[x.touched[t]] = 0;
    if (hit < 0) continue;
    x.found[i] = hit;
    ++links;
    // The polarity of the row's binaries in the clique.
    const int32_t sz = mip_clique_size(table, hit);
    const int32_t *mem = mip_clique_members(table, hit);
    bool plain = true, comp = true;
    if (!any_complement) {
      comp = false;
    } else if (!any_plain) {
      plain = false;
    } else {
      for (int32_t t = 0; t < sz; ++t) {
        const int c = clique_literal_column(mem[t]);
        if (c < n) x.sign[c] = mem[t] > 0 ? 1 : -1;
      }
      units += 3 * static_cast<uint64_t>(sz);
      for (int p = 0; p < k; ++p) {
        if (x.sign[idx[p]] > 0) comp = false;
        else plain = false;
      }
      // Signs must return to 0, or the next clique would see polarities of columns it does not
      // contain.
      for (int32_t t = 0; t < sz; ++t) {
        const int c = clique_literal_column(mem[t]);
        if (c < n) x.sign[c] = 0;
      }
    }
    // Uniform rows share one pattern run per polarity, as long as the longest such row; only mixed
    // rows need bytes of their own. Plain rows of 5 and 8 binaries, a complemented one of 6 and a
    // mixed one of 7 take 8 + 6 + 7 = 21 bytes.
    if (plain) max_plain = std::max(max_plain, k);
    else if (comp) max_complement = std::max(max_complement, k);
    else mixed_bytes += k;
  }
  if (!links) {
    clk_charge(wc, units);
    GubLinks *empty = nullptr;
    if (int st = mip_create_gub_links(env, &empty, n, 0, 0, 0)) return st;
    // One span per row as with links (a private copy of the MIP object
    // copies one per row): the rows keep their conflict spans.
    double *spans = mem_alloc_n<double>(env, m + 1);
    if (!spans) {
      mip_free_gub_links(env, &empty);
      return VRNERR_NO_MEMORY;
    }
    const double *old_spans = static_cast<const double *>(mip->conflict_row_values.current);
    for (int i = 0; i < m; ++i) spans[i] = old_spans ? old_spans[i] : 0;
    spans[m] = 0;
    mip_set_gub_links(env, mip, empty);
    mip_set_gub_row_values(env, mip, spans);
    return 0;
  }
  // The record and the span copy.
  const int64_t pattern_bytes = max_plain + max_complement + mixed_bytes;
  GubLinks *g = nullptr;
  if (int st = mip_create_gub_links(env, &g, n, m, links, pattern_bytes)) return st;
  double *spans = mem_alloc_n<double>(env, m + 1);
  if (!spans) {
    mip_free_gub_links(env, &g);
    return VRNERR_NO_MEMORY;
  }
  const double *old_spans = static_cast<const double *>(mip->conflict_row_values.current);
  const double *lb = mip->lower_bounds ? mip->lower_bounds : d->lb;
  const double *ub = mip->upper_bounds ? mip->upper_bounds : d->ub;
  for (int i = 0; i < m; ++i) {
    if (old_spans) {
      spans[i] = old_spans[i];
      continue;
    }
    double span = 0;
    for (int64_t q = row_begin[i]; q < row_end[i]; ++q) {
      const int c = row_index[q];
      // Without earlier spans, a row's span is the largest change a single column can cause:
      // bounds 0..4 with coefficient 3 give 12. Infinite bounds are capped at 1e20.
      const double w = ub[c] >= 1e20 || lb[c] <= -1e20 ? 1e20 : std::fabs((ub[c] - lb[c]) * row_value[q]);
      span = std::max(span, std::min(w, 1e20));
    }
    spans[i] = span;
  }
  units += static_cast<uint64_t>(m) / 8 + 1;
  std::memset(g->patterns, 0, static_cast<size_t>(max_plain));
  std::memset(g->patterns + max_plain, 1, static_cast<size_t>(max_complement));
  // The zeros come first, then the ones, then the mixed patterns: in the 21-byte example these
  // begin at 0, 8 and 14.
  int64_t next_mixed = max_plain + max_complement;
  for (int i = 0; i < m; ++i) g->row_link[i] = -1;
  int32_t *branch = static_cast<int32_t *>(mip->column_group_index.current);
  bool branch_new = false;
  int l = 0;
  for (int i = 0; i < m; ++i) {
    const int q = x.found[i];
    if (q < 0) continue;
    const int64_t b = row_begin[i], len = row_end[i] - b;
    const int k = static_cast<int>(len - 1);
    const int32_t *idx = row_index + b;
    const double *val = row_value + b;
    const int32_t sz = mip_clique_size(table, q);
    const int32_t *mem = mip_clique_members(table, q);
    for (int32_t t = 0; t < sz; ++t) {
      const int c = clique_literal_column(mem[t]);
      if (c < n) x.sign[c] = mem[t] > 0 ? 1 : -1;
    }
    units += 3 * static_cast<uint64_t>(sz) + 10 + 6;
    bool plain = true, comp = true;
    for (int p = 0; p < k; ++p) {
      if (x.sign[idx[p]] > 0) comp = false;
      else plain = false;
    }
    // The same shortcut as in the first pass. Both passes must classify a row alike, or the mixed
    // patterns would not fit the bytes reserved for them.
    if (!any_complement) plain = true, comp = false;
    else if (!any_plain) plain = false, comp = true;
    const char s = d->sense[i];
    int flags = (s == 'L' || s == 'E' ? GUB_HAS_LE : 0) | (s == 'G' || s == 'E' ? GUB_HAS_GE : 0);
    // If the clique has more members than the row has binaries, its true literal may lie outside
    // the row, and then nothing needs to be chosen here.
    if (mip_clique_kind(table, q) == CLIQUE_KIND_EQUALITY && sz == k) flags |= GUB_EXACTLY_ONE;
    int64_t start;
    if (plain) {
      flags |= GUB_ALL_PLAIN;
      start = 0;
    } else if (comp) {
      flags |= GUB_ALL_COMPLEMENT;
      start = max_plain;
    } else {
      start = next_mixed;
      for (int p = 0; p < k; ++p) g->patterns[start + p] = x.sign[idx[p]] < 0 ? 1 : 0;
      next_mixed += k;
    }
    double K = 0;
    bool pos = true, neg = true;
    for (int p = 0; p < k; ++p) {
      const bool complemented = plain ? false : comp ? true : x.sign[idx[p]] < 0;
      // Signs are judged on the literals, after complementing, because the propagation picks its
      // sorted scans by these flags.
      const double c = complemented ? -val[p] : val[p];
      if (complemented) K += val[p];
      pos = pos && c > 0;
      neg = neg && c < 0;
    }
    if (pos) flags |= GUB_ALL_POSITIVE;
    if (neg) flags |= GUB_ALL_NEGATIVE;
    for (int32_t t = 0; t < sz; ++t) {
      const int c = clique_literal_column(mem[t]);
      if (c < n) x.sign[c] = 0;
    }
    g->link_row[l] = i;
    g->row_link[i] = l;
    g->link_flags[l] = static_cast<uint8_t>(flags);
    g->link_offset[l] = K;
    g->pattern_start[l] = start;
    // The mark takes the place of the row's span, so the original value survives only in the old
    // span array, if there was one.
    spans[i] = GUB_ROW_SPAN_MARK;
    // Integer links with many distinct coefficient levels are branched on as a whole.
    const int y = idx[k];
    if ((flags & GUB_HAS_LE) && (flags & GUB_HAS_GE) && types[y] == 'I') {
      int levels = 0;
      for (int sgn : {1, -1}) {
        double last = 0;
        bool first = true;
        for (int p = 0; p < k; ++p) {
          const bool complemented = g->patterns[start + p] != 0;
          const double c = complemented ? -val[p] : val[p];
          if ((sgn > 0) != (c > 0)) continue;
          // A new level begins when the magnitude drops by more than 0.5 below the start of the
          // last one, counted separately for each sign. Magnitudes 10, 9.8, 7, 3, 2.7 of one sign
          // give three levels, and 3 >= 0.3 * 5 qualifies the row. This depends on the decreasing
          // order is_candidate checked.
          if (first || std::fabs(val[p]) < last - 0.5) {
            ++levels;
            last = std::fabs(val[p]);
            first = false;
          }
        }
      }
      if (levels >= 0.3 * k) {
        if (!branch) {
          branch = mem_alloc_n<int32_t>(env, n + 1);
          if (!branch) {
            mip_free_gub_links(env, &g);
            mem_release(env->allocator, spans);
            return VRNERR_NO_MEMORY;
          }
          for (int c = 0; c < n; ++c) branch[c] = -1;
          branch_new = true;
        }
        // Columns that already belong to a group keep it, so the first qualifying row wins.
        for (int p = 0; p < k; ++p)
          if (branch[idx[p]] == -1) branch[idx[p]] = i;
      }
    }
    ++l;
  }
  units += static_cast<uint64_t>(m) / 8 + static_cast<uint64_t>(pattern_bytes) / 8 + 6 * static_cast<uint64_t>(links);
  clk_charge(wc, units);
  // An index that existed before was edited in place; only a newly allocated one has to be handed
  // to the MIP object.
  if (branch_new) mip_set_column_group_index(env, mip, branch);
  // The record and the spans are installed after the last allocation, so a failure on the way
  // leaves the cleared slots empty.
  mip_set_gub_links(env, mip, g);
  mip_set_gub_row_values(env, mip, spans);
  return 0;
}
