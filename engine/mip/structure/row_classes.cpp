// row_classes: row classes and chain-ordered partitioning rows.
#include "mip/structure/row_classes.h"

#include <algorithm>
#include <cmath>

#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

double col_scale(const ProblemData *d, int j) { return d->colscale_applied ? d->colscale_applied[j] : 1.0; }
double row_scale(const ProblemData *d, int i) { return d->rowscale_applied ? d->rowscale_applied[i] : 1.0; }

// The class of a row from its counts.
int row_class(char sense, int binaries, int others, int plus, int minus, double b) {
  const bool eq = sense == 'E';
  // Any non-binary entry decides the class here, so plus and minus are not read for such a row.
  if (others > 0) return binaries == 1 && others == 1 ? (eq ? 14 : 13) : 15;
  const bool all_plus = plus == binaries;
  const bool all_pm = plus + minus == binaries;
  // Every sense other than 'G' and 'E' takes the third value.
  auto by_sense = [&](int g, int e, int l) { return sense == 'G' ? g : eq ? e : l; };
  // This test has to come first: x + y <= 1 also satisfies b = 1 - N (N = 0) and b = P - 1 (P =
  // 2), yet must get class 2. A row with no counted entries passes as all +1 too.
  if (all_plus && std::fabs(b - 1.0) <= 1e-13) return by_sense(0, 1, 2);
  if (!all_pm) return eq ? 12 : 11;
  // Complementing the N columns with -1 turns the right-hand side into 1: x + y - z >= 0 has N = 1
  // and b = 0, and reads x + y + (1 - z) >= 1, class 3.
  if (std::fabs(b - (1.0 - minus)) <= 1e-13) return by_sense(3, 4, 5);
  // Complementing the P columns with +1 gives the mirrored form: x + y + z <= 2 has P = 3 and says
  // at least one of the three is 0, class 6.
  if (std::fabs(b - (plus - 1.0)) <= 1e-13) return by_sense(8, 7, 6);
  return eq ? 10 : 9;
}

}  // namespace

bool mip_row_copy(const MipObject *mip, MipRowCopy *rc) {
  rc->begin = static_cast<int64_t *>(mip->row_begin.current);
  rc->end = static_cast<int64_t *>(mip->row_end.current);
  rc->index = static_cast<int32_t *>(mip->row_index.current);
  rc->value = static_cast<double *>(mip->row_value.current);
  return rc->begin && rc->end && rc->index;
}

int mip_classify_rows(Environment *env, vrnlp *lp, MipObject *mip) {
  // The old classes go first, so a failed allocation below leaves both slots empty rather than
  // outdated.
  mip_clear_row_classes(env, mip);
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (m < 0) return VRNERR_NO_MEMORY;
  auto *classes = static_cast<int32_t *>(mem_alloc_array(env, std::max(m, 1), sizeof(int32_t)));
  auto *counts = static_cast<int32_t *>(mem_calloc(env->allocator, MIP_ROW_CLASSES, sizeof(int32_t)));
  auto *work = static_cast<int32_t *>(mem_calloc(env->allocator, 4 * static_cast<int64_t>(std::max(m, 1)),
                                                 sizeof(int32_t)));
  if (!classes || !counts || !work) {
    mem_free(env->allocator, &classes);
    mem_free(env->allocator, &counts);
    mem_free(env->allocator, &work);
    return VRNERR_NO_MEMORY;
  }
  // One zeroed block of 4m counters serves as four arrays of m, released by a single free.
  int32_t *binaries = work, *others = work + m, *plus = work + 2 * m, *minus = work + 3 * m;
  uint64_t units = 0;
  for (int j = 0; j < n; ++j) {
    // Without column types every column counts as non-binary.
    const bool binary = d->ctype && d->ctype[j] == 'B';
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; ++q) {
      const int i = d->matind[q];
      if (!binary) {
        // Counted whatever its size; the 1e-13 cutoff applies to binary columns only.
        ++others[i];
        continue;
      }
      const double a = d->matval[q] * col_scale(d, j) * row_scale(d, i);
      if (std::fabs(a) <= 1e-13) continue;
      ++binaries[i];
      // Once a row has a non-binary entry its sign counts no longer affect the class, so they may
      // stay incomplete.
      if (others[i] == 0) {
        if (std::fabs(a - 1.0) <= 1e-13) ++plus[i];
        else if (std::fabs(a + 1.0) <= 1e-13) ++minus[i];
      }
    }
    units += (binary ? 3 : 2) * static_cast<uint64_t>(e - b);
  }
  int equalities = 0;
  for (int i = 0; i < m; ++i) {
    // The right-hand side takes the same row factor as the coefficients, so both are compared in
    // the same units.
    const double rhs = d->rhs[i] * row_scale(d, i);
    classes[i] = row_class(d->sense[i], binaries[i], others[i], plus[i], minus[i], rhs);
    ++counts[classes[i]];
    equalities += d->sense[i] == 'E';
  }
  units += 3 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(n);
  clk_charge(env_counter(env), units);
  mem_free(env->allocator, &work);
  mip->equality_row_count = equalities;
  // The object's slots take over classes and counts, which is why only work is freed here.
  mip_set_row_classes(env, mip, classes);
  mip_set_row_class_counts(env, mip, counts);
  return 0;
}

void mip_clear_row_classes(Environment *env, MipObject *mip) {
  mip_set_row_classes(env, mip, nullptr);
  mip_set_row_class_counts(env, mip, nullptr);
}

int brn_find_chain_rows(Environment *env, vrnlp *lp, MipObject *mip) {
  mip_set_column_group_index(env, mip, nullptr);
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  auto *map = static_cast<int32_t *>(mem_alloc_array(env, std::max(n, 1), sizeof(int32_t)));
  auto *tag = static_cast<int32_t *>(mem_alloc_array(env, std::max(m, 1), sizeof(int32_t)));
  auto *first = static_cast<int32_t *>(mem_alloc_array(env, std::max(n, 1), sizeof(int32_t)));
  auto *second = static_cast<int32_t *>(mem_alloc_array(env, std::max(n, 1), sizeof(int32_t)));
  auto *order = static_cast<int32_t *>(mem_alloc_array(env, std::max(n, 1), sizeof(int32_t)));
  auto release = [&]() {
    mem_free(env->allocator, &tag);
    mem_free(env->allocator, &first);
    mem_free(env->allocator, &second);
    mem_free(env->allocator, &order);
  };
  if (!map || !tag || !first || !second || !order) {
    mem_free(env->allocator, &map);
    release();
    return VRNERR_NO_MEMORY;
  }
  std::fill(map, map + n, -1);
  // Per row: -1 means no column of the candidate seen yet, c >= 0 the single column seen, -2 two
  // columns seen.
  std::fill(tag, tag + m, -1);
  MipRowCopy rc{};
  bool mapped = false;
  uint64_t units = 4 * static_cast<uint64_t>(m);
  if (mip_row_copy(mip, &rc) && rc.value) {
    // c' becomes a neighbour of c: false when c has two other neighbours already.
    auto link = [&](int c, int other) {
      // Naming a known neighbour again succeeds, so two columns that meet in several rows still
      // count as one link.
      if (first[c] == -1 || first[c] == other) {
        first[c] = other;
        return true;
      }
      if (second[c] == -1 || second[c] == other) {
        second[c] = other;
        return true;
      }
      return false;
    };
    for (int r = 0; r < m; ++r) {
      const int64_t b = rc.begin[r], e = rc.end[r];
      const int len = static_cast<int>(e - b);
      if (d->sense[r] != 'E' || len < 10 || std::fabs(d->rhs[r] * row_scale(d, r) - 1.0) > 1e-10) continue;
      bool ok = true;
      for (int64_t q = b; q < e && ok; ++q) {
        const int c = rc.index[q];
        // Every coefficient must be 1, which later allows the columns to be reordered without
        // moving their values.
        ok = d->ctype && d->ctype[c] == 'B' && std::fabs(rc.value[q] - 1.0) <= 1e-10;
      }
      units += 2 * static_cast<uint64_t>(len);
      if (!ok) continue;
      // Only this row's columns are reset; link never touches others, since tags hold columns of
      // the current row.
      for (int64_t q = b; q < e; ++q) first[rc.index[q]] = second[rc.index[q]] = -1;
      int64_t stop = e;
      for (int64_t q = b; q < e && ok; ++q) {
        const int c = rc.index[q];
        const int64_t cb = d->matbeg[c], ce = cb + d->matcnt[c];
        units += 2 * static_cast<uint64_t>(ce - cb);
        for (int64_t t = cb; t < ce && ok; ++t) {
          const int r2 = d->matind[t];
          if (r2 == r) continue;
          if (tag[r2] == -1) {
            tag[r2] = c;
          } else if (tag[r2] == -2) {
            // A third column of the candidate in the same other row cannot fit a chain that links
            // neighbours pairwise.
            ok = false;
          } else {
            const int other = tag[r2];
            tag[r2] = -2;
            ok = link(c, other) && link(other, c);
          }
        }
        // Columns after q have written no tags, so the cleanup can end here.
        if (!ok) stop = q + 1;
      }
      // Tags must be back at -1 before the next candidate, even after a rejection. Walking the
      // visited columns again avoids clearing all m entries.
      for (int64_t q = b; q < stop; ++q) {
        const int c = rc.index[q];
        const int64_t cb = d->matbeg[c], ce = cb + d->matcnt[c];
        for (int64_t t = cb; t < ce; ++t) tag[d->matind[t]] = -1;
        units += 3 * static_cast<uint64_t>(ce - cb);
      }
      if (!ok) continue;
      int start = -1;
      for (int64_t q = b; q < e; ++q) {
        const int c = rc.index[q];
        // A column with exactly one neighbour is an end of the chain; the last one found is used.
        // A closed ring has none and is skipped below.
        if (first[c] != -1 && second[c] == -1) start = c;
      }
      if (start < 0) continue;
      int count = 0, prev = -1, cur = start;
      while (cur >= 0 && count < len) {
        order[count++] = cur;
        // Steps to the neighbour it did not come from. At the start prev is -1 and first is set,
        // so first is taken; at the far end first equals prev and second is -1, which stops the
        // walk.
        const int next = first[cur] != prev ? first[cur] : second[cur];
        prev = cur;
        cur = next;
      }
      units += 3 * static_cast<uint64_t>(count);
      // A shorter walk means the columns fall into separate pieces: a path of 6 in a row of 10
      // ends with count 6, and the row keeps its order.
      if (count != len) continue;
      for (int t = 0; t < len; ++t) {
        rc.index[b + t] = order[t];
        // A column in several chain rows ends up mapped to the last of them.
        map[order[t]] = r;
      }
      units += 4 * static_cast<uint64_t>(len);
      mapped = true;
    }
  }
  clk_charge(env_counter(env), units);
  release();
  // The map is handed to the object only if some row qualified; otherwise the slot stays null as
  // cleared on entry.
  if (mapped) mip_set_column_group_index(env, mip, map);
  else mem_free(env->allocator, &map);
  return 0;
}
