// implied_integers: implied-integer detection and the relaxation of determined integers.
#include "mip/structure/implied_integers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Step 4 compares the whole word with F_SINGLE, so one more flag is enough to rule a column out.
// Step 5 stores its direction bits 0x600, 0x180 and 0x40 in the same word, and a new flag must
// stay clear of them.
constexpr int F_SINGLE = 0x4000;     // exactly one nonzero
constexpr int F_QUAD_OBJ = 0x2000;   // entries in the quadratic objective
constexpr int F_QUAD_CON = 0x1000;   // in a quadratic constraint
constexpr int F_SOS = 0x800;         // member of an SOS

// Dual arguments keep some optimal solution but may cut off other feasible ones, so the rules
// built on them run only when this setting permits it.
bool dual_reductions_allowed(Environment *env) {
  const int reduce = env->lp_params->reduce;
  return reduce == 2 || reduce == 3;
}

// The magnitude test is needed because an infinite bound stored as 1e20 passes the integrality
// test by itself.
bool finite_integral(double v) { return std::fabs(v) < 1e20 && mip_is_integral_value(v); }

}  // namespace

// Adding 1e-10 before the floor accepts values just below an integer as well: 2.99999999995 is
// floored to 3 and passes, while 3.0000000002 leaves 2e-10 and fails. An IEEE infinity gives NaN
// and fails.
bool mip_is_integral_value(double x) { return x - std::floor(x + 1e-10) <= 1e-10; }

// Tells whether solving the row for an entry with coefficient a gives integral values whenever the
// integer columns are integral. Entries of type 'C' are skipped, so the caller must account for
// them. For 2x + 4i = 6 both 6 / 2 and 4 / 2 are integral, so x = 3 - 2i qualifies; with 3i the
// ratio 1.5 fails.
int mip_row_integral_after_scaling(const char *types, const int64_t *row_begin, const int64_t *row_end,
                                   const int32_t *row_index, const double *row_value, int row, double a, double b) {
  if (a == 0.0 || !mip_is_integral_value(b / a)) return 0;
  for (int64_t q = row_begin[row]; q < row_end[row]; ++q) {
    if (types[row_index[q]] == 'C') continue;
    if (!mip_is_integral_value(row_value[q] / a)) return 0;
  }
  return 1;
}

// Marks columns as 'P' in types, a provisional mark that the rules here treat as integer because
// they compare with 'C' only. One mark can therefore enable the next: x + i = 5 marks x, after
// which y - x = 2 has a single continuous entry and marks y. Note that n counts rows and m columns
// here.
int mip_find_implied_integer_columns(Environment *env, vrnlp *presolved, char *types, const VarGcdRecord *var_gcd,
                                     const int64_t *row_begin, const int64_t *row_end, const int32_t *row_index,
                                     const double *row_value) {
  const ProblemData *d = presolved->data;
  const int n = d->nrows, m = d->ncols;
  uint64_t units = 2 * static_cast<uint64_t>(m);
  WorkCounter *wc = env_counter(env);
  // 1. Columns on an integral lattice.
  if (const VarGcdPair *pairs = var_gcd ? pre_vargcd_pairs(var_gcd) : nullptr) {
    for (int j = 0; j < m; ++j) {
      if (types[j] != 'C') continue;
      const double s = pairs[j].step, o = pairs[j].offset;
      // With an integral step and an integral offset, each point of the lattice is an integer:
      // step 2 and offset 1 give the odd numbers.
      if (s > 0 && std::fabs(s - std::floor(s + 0.5)) <= 1e-10 && std::fabs(o - std::floor(o + 0.5)) <= 1e-10)
        types[j] = 'P';
    }
  }
  const int level0 = env->mip_params->implied_integers;
  // At -1 only the lattice rule above applies. 0 behaves as 1; 2 adds the objective's direction to
  // the dual argument and 3 adds the shared rows.
  if (level0 == -1) {
    clk_charge(wc, units);
    return 0;
  }
  const int level = level0 == 0 ? 1 : level0;
  const bool D = dual_reductions_allowed(env);
  if (!row_begin || !row_end || !row_index || !row_value) return 0;
  int32_t *count = mem_alloc_n<int32_t>(env, n + 1);
  // A row is queued at most twice, once when its count is 2 and once when it reaches 1, hence two
  // places per row.
  int32_t *list = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n) + 1);
  int32_t *flags = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int32_t)));
  // A failure here returns with the lattice marks already written to types.
  if (!count || !list || !flags) {
    if (count) mem_release(env->allocator, count);
    if (list) mem_release(env->allocator, list);
    if (flags) mem_release(env->allocator, flags);
    return VRNERR_NO_MEMORY;
  }
  // 3. Column flags.  Any quadratic data flags every column (a safe
  // over-approximation: the flags only ever forbid a marking).
  const bool quad_obj = presolved->qp != nullptr, quad_con = presolved->qconstrs != nullptr;
  for (int j = 0; j < m; ++j) {
    if (d->matcnt[j] == 1) flags[j] |= F_SINGLE;
    if (quad_obj) flags[j] |= F_QUAD_OBJ;
    if (quad_con) flags[j] |= F_QUAD_CON;
  }
  if (const SosSetStore *sos = d->sos) {
    for (int s = 0; s < sos->count; ++s)
      for (int64_t q = sos->begins[s]; q < sos->begins[s + 1]; ++q)
        if (sos->members[q] >= 0 && sos->members[q] < m) flags[sos->members[q]] |= F_SOS;
  }
  // 4. Equality rows with one (or, with dual reductions, two) continuous entries.
  int64_t head = 0, tail = 0;
  // A count of 2 is useful only to the dual rule for pairs, so without dual reductions a row waits
  // until one continuous entry is left.
  auto wanted = [&](int c) { return c == 1 || (D && c == 2); };
  for (int i = 0; i < n; ++i) {
    count[i] = 0;
    if (d->sense[i] != 'E') continue;
    for (int64_t q = row_begin[i]; q < row_end[i]; ++q) count[i] += types[row_index[q]] == 'C';
    units += 2 + static_cast<uint64_t>(row_end[i] - row_begin[i]);
    if (wanted(count[i])) list[tail++] = i;
  }
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  // Keeps count[] in step with types: each equality row of the column loses one continuous entry
  // and is queued again once its count is of interest. Setting types directly during step 4 would
  // leave the counts too high and the row's remaining column unnoticed.
  auto mark = [&](int c) {
    types[c] = 'P';
    for (int64_t q = d->matbeg[c]; q < d->matbeg[c] + d->matcnt[c]; ++q) {
      const int r = d->matind[q];
      if (r >= n || d->sense[r] != 'E' || count[r] <= 0) continue;
      --count[r];
      if (wanted(count[r]) && tail < 2 * static_cast<int64_t>(n)) list[tail++] = r;
    }
    units += 6 + 2 * static_cast<uint64_t>(d->matcnt[c]);
  };
  while (head < tail) {
    const int i = list[head++];
    // The count may have fallen since the row was queued; at 0 nothing is left to decide.
    if (!wanted(count[i])) continue;
    int c1 = -1, c2 = -1;
    double a1 = 0, a2 = 0;
    for (int64_t q = row_begin[i]; q < row_end[i]; ++q) {
      if (types[row_index[q]] != 'C') continue;
      if (c1 < 0) {
        c1 = row_index[q];
        a1 = row_value[q];
      } else {
        c2 = row_index[q];
        a2 = row_value[q];
      }
    }
    units += 2 * static_cast<uint64_t>(row_end[i] - row_begin[i]);
    const double b = d->rhs[i];
    if (count[i] == 1 && c1 >= 0) {
      // The row fixes its only continuous column as (b - integer terms) / a1, which is integral
      // when each ratio is.
      if (mip_row_integral_after_scaling(types, row_begin, row_end, row_index, row_value, i, a1, b)) mark(c1);
      continue;
    }
    // Equality with F_SINGLE demands one nonzero, no SOS membership and no quadratic data, so
    // nothing but this row and the bounds limits the pair.
    if (c1 < 0 || c2 < 0 || flags[c1] != F_SINGLE || flags[c2] != F_SINGLE) continue;
    // Two continuous columns that only this row holds: an optimal solution has
    // one of them at the bound the objective pushes it to.
    const double w1 = sigma * d->obj[c1] * a2, w2 = sigma * d->obj[c2] * a1;
    const double l1 = d->lb[c1], u1 = d->ub[c1], l2 = d->lb[c2], u2 = d->ub[c2];
    // Moving along the row by t changes c1 by a2 * t and c2 by -a1 * t, and the objective by (w1 -
    // w2) * t. With x true t is negative: for positive coefficients c1 falls towards l1 and c2
    // rises towards u2. Either stop may come first, so both must be finite and integral, and each
    // must leave an integral value for the other column.
    auto orientation = [&](bool x) {
      const double B2 = x ? (a1 >= 0 ? u2 : l2) : (a1 >= 0 ? l2 : u2);
      const double B1 = x ? (a2 >= 0 ? l1 : u1) : (a2 >= 0 ? u1 : l1);
      return finite_integral(B2) &&
             mip_row_integral_after_scaling(types, row_begin, row_end, row_index, row_value, i, a1, b - a2 * B2) &&
             finite_integral(B1) &&
             mip_row_integral_after_scaling(types, row_begin, row_end, row_index, row_value, i, a2, b - a1 * B1);
    };
    bool ok;
    // The cheaper direction decides. For c1 + c2 = 5 with costs 3 and 1, w1 = 3 and w2 = 1, so c1
    // goes down. On a tie the objective is flat along the row and either orientation will do.
    if (w2 < w1) ok = orientation(true);
    else if (w2 > w1) ok = orientation(false);
    else ok = orientation(false) || orientation(true);
    if (ok) {
      mark(c1);
      mark(c2);
    }
  }
  // 5. The dual argument: a continuous column whose every row bounds it at an
  // integral value in the direction the objective pushes it (and whose bound
  // that way is integral) has an integral optimal value.
  if (D && !quad_obj && !quad_con) {
    const bool A = level >= 2, B = level >= 3;
    // The array is reused, now counting the continuous entries of inequality rows. Equality rows
    // stay at 0, which the scan below takes as a reason to reject the column.
    for (int i = 0; i < n; ++i) {
      count[i] = 0;
      if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
      for (int64_t q = row_begin[i]; q < row_end[i]; ++q) count[i] += types[row_index[q]] == 'C';
      units += 2 + static_cast<uint64_t>(row_end[i] - row_begin[i]);
    }
    // Candidate rows of step 6 (list[r] = 1), kept in the work list's room.
    for (int i = 0; i < n; ++i) list[i] = 0;
    for (int j = 0; j < m; ++j) {
      if (types[j] != 'C' || (flags[j] & F_QUAD_CON)) continue;
      units += 2;
      int dir;
      if (!A || (flags[j] & F_QUAD_OBJ)) {
        // dir holds the directions that must end at an integer: 0x400 is down, 0x200 is up. Below
        // level 2 the objective is not consulted and both are required; with it, a positive cost
        // asks only for down, and a zero cost for no particular one.
        dir = 0x600;
      } else {
        const double c = sigma * d->obj[j];
        dir = c > 1e-10 ? 0x400 : c < -1e-10 ? 0x200 : 0;
      }
      // perm holds the directions still known to stop at an integer, and bits are only ever
      // removed from it. A lower bound of 0.5 removes down, so a column with positive cost is
      // given up at once, while one with negative cost goes on with up.
      int perm = 0x600;
      if (!mip_is_integral_value(d->lb[j])) perm &= ~0x400;
      if (!mip_is_integral_value(d->ub[j])) perm &= ~0x200;
      // A column is lost when no direction remains or when one that dir requires is gone.
      auto given_up = [&]() { return (perm & 0x600) == 0 || (dir & ~perm) != 0; };
      if (given_up()) continue;
      int shared = -1;
      bool ok = true;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j] && ok; ++q) {
        const int r = d->matind[q];
        if (r >= n) continue;
        if (count[r] == 0) ok = false;
        else if (count[r] > 1) {
          if (!B || shared >= 0) ok = false;
          else shared = r;
        }
      }
      units += 2 * static_cast<uint64_t>(d->matcnt[j]);
      if (!ok) continue;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j] && !given_up(); ++q) {
        const int r = d->matind[q];
        if (r >= n || r == shared) continue;
        const double a = d->matval[q];
        // j is the only continuous entry here, so the row's limit on it is integral when the
        // right-hand side and the other coefficients are multiples of a.
        bool integral = std::fabs(a) > 1e-10 && mip_is_integral_value(d->rhs[r] / a);
        for (int64_t p = row_begin[r]; p < row_end[r] && integral; ++p)
          if (types[row_index[p]] != 'C') integral = mip_is_integral_value(row_value[p] / a);
        units += 2 * static_cast<uint64_t>(row_end[r] - row_begin[r]);
        if (integral) continue;
        int lose;
        // A failing row spoils only the direction in which it stops the column. In 2j + 3i <= 4
        // the ratio 3 / 2 is not integral and the row limits j from above, so up is lost and down
        // stays. A coefficient near zero spoils both.
        if (std::fabs(a) <= 1e-10) lose = 0x600;
        else if (d->sense[r] == 'L') lose = a > 0 ? 0x200 : 0x400;
        else if (d->sense[r] == 'G') lose = a > 0 ? 0x400 : 0x200;
        else lose = 0x600;
        perm &= ~lose;
      }
      if (given_up()) continue;
      if (shared < 0) {
        // No count needs lowering: in each of the column's rows it was the only continuous entry.
        types[j] = 'P';
      } else {
        list[shared] = 1;
        // The permitted directions stay at 0x600, the required ones go two bits lower (0x400 to
        // 0x100, 0x200 to 0x80), and 0x40 says that the column passed its other rows.
        flags[j] |= perm | (dir >> 2) | 0x40;
      }
    }
    // 6. A shared +-1 row whose continuous columns all move, each in its own
    // permitted direction, to integral stops.
    for (int r = 0; B && r < n; ++r) {
      if (!list[r] || !mip_is_integral_value(d->rhs[r])) continue;
      int e1, e2;
      // e1 is the direction in which a column with coefficient +1 runs into the row's limit, e2
      // the one for -1: in y1 - y2 <= 3, y1 goes up and y2 goes down.
      if (d->sense[r] == 'L') e1 = 0x200, e2 = 0x400;
      else if (d->sense[r] == 'G') e1 = 0x400, e2 = 0x200;
      else continue;
      bool ok = true;
      for (int64_t q = row_begin[r]; q < row_end[r] && ok; ++q) {
        const double a = row_value[q];
        if (std::fabs(std::fabs(a) - 1.0) > 1e-10) ok = false;
        const int k = row_index[q];
        if (!ok || types[k] != 'C') continue;
        const int e = a > 1e-10 ? e1 : e2;
        const int fk = flags[k];
        // The column must have passed step 5, be permitted to move towards the row's limit, and
        // not be required to move the other way. Since step 5 allows one shared row per column,
        // 0x40 here refers to this row. One column that fails leaves the whole row unmarked.
        ok = (fk & 0x40) && (fk & e) == e && (((fk & 0x180) << 2) & ~e) == 0;
      }
      units += 2 * static_cast<uint64_t>(row_end[r] - row_begin[r]);
      if (!ok) continue;
      for (int64_t q = row_begin[r]; q < row_end[r]; ++q)
        if (types[row_index[q]] == 'C') types[row_index[q]] = 'P';
    }
  }
  mem_release(env->allocator, count);
  mem_release(env->allocator, list);
  mem_release(env->allocator, flags);
  clk_charge(wc, units);
  return 0;
}

int mip_detect_implied_integers(Environment *env, vrnlp *original, vrnlp *presolved, MipObject *mip, char *types,
                                int *out_count) {
  *out_count = 0;
  const ProblemData *d = presolved->data;
  const int m = d->ncols, n = d->nrows;
  const auto *row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *row_end = static_cast<const int64_t *>(mip->row_end.current);
  const auto *row_index = static_cast<const int32_t *>(mip->row_index.current);
  const auto *row_value = static_cast<const double *>(mip->row_value.current);
  if (!types) return 0;
  uint64_t units = 0;
  // 1. SOS1 sets of non-binary members with a unit equality row over exactly them.
  if (const SosSetStore *sos = d->sos; sos && row_begin) {
    int32_t *unit_count = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 1, sizeof(int32_t)));
    int32_t *touched = mem_alloc_n<int32_t>(env, n + 1);
    if (!unit_count || !touched) {
      if (unit_count) mem_release(env->allocator, unit_count);
      if (touched) mem_release(env->allocator, touched);
      return VRNERR_NO_MEMORY;
    }
    for (int s = 0; s < sos->count; ++s) {
      if (sos->types[s] != '1') continue;
      const int64_t b = sos->begins[s], e = sos->begins[s + 1];
      bool non_binary = false;
      for (int64_t q = b; q < e; ++q) non_binary = non_binary || types[sos->members[q]] != 'B';
      if (!non_binary) continue;
      int nt = 0;
      for (int64_t q = b; q < e; ++q) {
        const int c = sos->members[q];
        for (int64_t p = d->matbeg[c]; p < d->matbeg[c] + d->matcnt[c]; ++p) {
          const int r = d->matind[p];
          if (r >= n || d->matval[p] != 1.0) continue;
          // Counts how many members have coefficient 1 in row r and remembers each row on its
          // first hit, so that only those counters need clearing.
          if (unit_count[r]++ == 0) touched[nt++] = r;
        }
        units += 2 + 2 * static_cast<uint64_t>(d->matcnt[c]);
      }
      const int64_t members = e - b;
      bool found = false;
      for (int t = 0; t < nt; ++t) {
        const int r = touched[t];
        // The row must hold all members and nothing else: a three-member set needs a count of 3
        // and a row length of 3.
        if (!found && unit_count[r] == members && d->sense[r] == 'E' && d->rhs[r] == 1.0 &&
            row_end[r] - row_begin[r] == members)
          found = true;
        // The loop runs on after a match because each touched counter must be 0 again before the
        // next set.
        unit_count[r] = 0;
      }
      if (found)
        for (int64_t q = b; q < e; ++q)
          if (types[sos->members[q]] == 'C') types[sos->members[q]] = 'P';
    }
    mem_release(env->allocator, unit_count);
    mem_release(env->allocator, touched);
  }
  // 2. The row and lattice rules.
  if (int st = mip_find_implied_integer_columns(env, presolved, types,
                                                static_cast<const VarGcdRecord *>(mip->var_gcd.current), row_begin,
                                                row_end, row_index, row_value))
    return st;
  // 3. Columns that presolve added (beyond the images of the original columns)
  // are left alone.
  int limit = m;
  if (original && original != presolved && original->presolve && original->presolve->maps.col_map) {
    const PresolveRecord *rec = original->presolve;
    // If the highest image is column 6, limit is 7 and marks from column 7 on go back to 'C'. With
    // no image at all limit is 0 and no mark survives.
    int top = -1;
    for (int j = 0; j < rec->orig_struct_cols; ++j) top = std::max(top, rec->maps.col_map[j]);
    limit = std::min(m, top + 1);
  }
  // 4. Types and rounded bounds.
  const double eps = env->mip_params->epint;
  int given = 0;
  for (int j = 0; j < m; ++j) {
    if (types[j] != 'P') continue;
    units += 6;
    if (j >= limit) {
      types[j] = 'C';
      continue;
    }
    const double l = d->lb[j], u = d->ub[j];
    // One large bound is enough to drop the mark: a column in [0, 3e9] takes back the type the
    // problem gives it.
    if (l <= -2.1e9 || u >= 2.1e9) {
      types[j] = d->ctype ? d->ctype[j] : 'C';
      continue;
    }
    // Tests whether rounding leaves nothing outside 0 and 1: [-0.5, 1.7] rounds to [0, 1] and
    // becomes 'B', while [0, 2] becomes 'I'.
    types[j] = l > eps - 1.0 && u < 2.0 - eps ? 'B' : 'I';
    ++given;
    // Only the MIP object's bounds are rounded here; those of the problem itself stay as they are
    // until mip_apply_implied_integers.
    if (mip->lower_bounds) mip->lower_bounds[j] = std::ceil(mip->lower_bounds[j] - eps);
    if (mip->upper_bounds) mip->upper_bounds[j] = std::floor(mip->upper_bounds[j] + eps);
  }
  clk_charge(env_counter(env), units);
  *out_count = given;
  return 0;
}

// Turns an 'I' column into 'C' when an equality row forces it to be integral anyway. In 2x + 4y +
// 6z = 8 the smallest coefficient 2 divides everything, so x = 4 - 2y - 3z and x need not be
// branched on. Binary columns count as integer entries of a row but are not relaxed themselves.
int mip_relax_implied_integer_columns(Environment *env, vrnlp *presolved, MipObject *mip, char *search_types,
                                      int *out_count) {
  if (out_count) *out_count = 0;
  const ProblemData *d = presolved->data;
  const int m = d->ncols, n = d->nrows;
  const auto *row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *row_end = static_cast<const int64_t *>(mip->row_end.current);
  const auto *row_index = static_cast<const int32_t *>(mip->row_index.current);
  const auto *row_value = static_cast<const double *>(mip->row_value.current);
  if (!row_begin || !row_end || !row_index || !row_value || !search_types) return 0;
  double *key = mem_alloc_n<double>(env, n + 1);
  if (!key) return VRNERR_NO_MEMORY;
  uint64_t units = 2 * static_cast<uint64_t>(n);
  bool any = false;
  for (int i = 0; i < n; ++i) {
    // A positive key is the smallest absolute coefficient of a row that can determine a column; -1
    // means that the row cannot, or can no longer, do so.
    key[i] = -1.0;  // not qualifying
    if (d->sense[i] != 'E' || row_end[i] <= row_begin[i]) continue;
    double v = 1e300;
    bool integer_row = true;
    for (int64_t q = row_begin[i]; q < row_end[i] && integer_row; ++q) {
      if (search_types[row_index[q]] == 'C') integer_row = false;
      v = std::min(v, std::fabs(row_value[q]));
    }
    units += 2 * static_cast<uint64_t>(row_end[i] - row_begin[i]);
    // An explicit zero entry makes v zero, and the row is skipped before anything is divided by
    // it.
    if (!integer_row || !(v > 0)) continue;
    bool ok = mip_is_integral_value(d->rhs[i] / v);
    for (int64_t q = row_begin[i]; q < row_end[i] && ok; ++q) ok = mip_is_integral_value(std::fabs(row_value[q]) / v);
    if (ok) {
      key[i] = v;
      any = true;
    }
  }
  int relaxed = 0;
  if (any) {
    // Integer columns by increasing number of nonzeros (counting sort, ties in column order).
    int max_count = 0;
    for (int j = 0; j < m; ++j) max_count = std::max(max_count, d->matcnt[j]);
    int32_t *start = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(max_count) + 2, sizeof(int32_t)));
    int32_t *order = mem_alloc_n<int32_t>(env, m + 1);
    if (!start || !order) {
      if (start) mem_release(env->allocator, start);
      if (order) mem_release(env->allocator, order);
      mem_release(env->allocator, key);
      return VRNERR_NO_MEMORY;
    }
    int k = 0;
    for (int j = 0; j < m; ++j)
      if (search_types[j] == 'I') ++start[d->matcnt[j] + 1], ++k;
    // After the sums, start[c] is the first place for columns with c nonzeros. Counts 2, 1, 2 for
    // columns 0, 1, 2 give the order 1, 0, 2. Short columns go first, and each of them uses up
    // fewer rows.
    for (int c = 0; c <= max_count; ++c) start[c + 1] += start[c];
    for (int j = 0; j < m; ++j)
      if (search_types[j] == 'I') order[start[d->matcnt[j]]++] = j;
    units += 2 * static_cast<uint64_t>(m);
    for (int t = 0; t < k; ++t) {
      const int j = order[t];
      bool hit = false;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j] && !hit; ++q) {
        const int r = d->matind[q];
        hit = r < n && key[r] > 0 && std::fabs(std::fabs(d->matval[q]) - key[r]) < 1e-10;
      }
      units += 2 * static_cast<uint64_t>(d->matcnt[j]);
      if (!hit) continue;
      search_types[j] = 'C';
      ++relaxed;
      // Every row of the relaxed column now has a continuous entry, so none of them may determine
      // another column. Without this, x + y = 3 could release both x and y and no longer force
      // either to be integral.
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        if (d->matind[q] < n) key[d->matind[q]] = -1.0;
    }
    mem_release(env->allocator, start);
    mem_release(env->allocator, order);
  }
  mem_release(env->allocator, key);
  clk_charge(env_counter(env), units);
  if (out_count) *out_count = relaxed;
  return 0;
}

// Carries the detected types over to the problem. Only columns that the problem calls 'C' and the
// MIP object does not are changed, so a second call finds nothing to do unless the types have
// changed.
int mip_apply_implied_integers(Environment *env, vrnlp *presolved, MipObject *mip) {
  ProblemData *d = presolved->data;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types || !d->ctype) return 0;
  const double eps = env->mip_params->epint;
  auto *store = static_cast<ImplicationStore *>(mip->implications.current);
  uint64_t units = 0;
  bool changed = false;
  for (int j = 0; j < d->ncols; ++j) {
    if (d->ctype[j] == types[j] || types[j] == 'C' || d->ctype[j] != 'C') continue;
    units += 6;
    d->lb[j] = std::ceil(d->lb[j] - eps);
    d->ub[j] = std::floor(d->ub[j] + eps);
    if (mip->lower_bounds) mip->lower_bounds[j] = d->lb[j];
    if (mip->upper_bounds) mip->upper_bounds[j] = d->ub[j];
    // Only exact bounds of 0 and 1 give 'B' here; a column fixed at 1 becomes 'I'.
    if (d->lb[j] == 0.0 && d->ub[j] == 1.0) {
      d->ctype[j] = 'B';
      // A binary serves as a literal and must not be a target too, so the implications that bound
      // it are deleted.
      if (store) mip_implications_delete_column_target(store, j, env_counter(env));
    } else {
      d->ctype[j] = 'I';
    }
    changed = true;
  }
  clk_charge(env_counter(env), units);
  if (!changed) return 0;
  // The row view lists binaries first, so new types can change the order within rows. Code that
  // reads the leading run of binaries depends on this rebuild.
  if (int st = mip_build_row_view(env, presolved, mip)) return st;
  if (store) mip_implications_compact(env, store);
  return 0;
}
