// transitive_implications: removal of transitive implication rows.  A row
// c x_g - c x_a <= 0 (two entries, equal and opposite, right-hand side 0)
// says x_g <= x_a: an arc g -> a of a directed graph on the columns.  An arc
// g -> a2 is redundant when a2 can be reached from another successor a1 of g
// (x_g <= x_a1 <= ... <= x_a2); its row is removed.  Each search is
// breadth-first from a1 and limited in depth.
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

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"

namespace {

struct Arc {
  int target;  // the column a of x_g <= x_a
  int row;     // the row that states it
  int next;    // the next arc of the same source, -1 at the end
};

}  // namespace

int pre_remove_transitive_implications(Environment *env, PresolveRecord *rec) {
  const int n = rec->orig_cols, m = rec->orig_rows;
  const int aggressive = env->lp_params->presolve_aggressive_bits;
  const int mode = env->mip_params->transitive_implications;
  // 1. Depth limit.
  int64_t depth_limit;
  if (aggressive & 2) depth_limit = 2100000000;
  else if (mode >= 0 && mode <= 3) depth_limit = 10;
  else depth_limit = static_cast<int64_t>(std::floor(mode / 4.0));
  int *first = pre_alloc<int>(env, n);
  int *multi = pre_alloc<int>(env, n);  // columns with two or more out-arcs, in the order they got the second
  int *outdeg = pre_alloc<int>(env, n);
  int64_t arc_cap = 128, narcs = 0;
  Arc *arcs = pre_alloc<Arc>(env, arc_cap);
  auto release = [&]() {
    mem_free(env->allocator, &first);
    mem_free(env->allocator, &multi);
    mem_free(env->allocator, &outdeg);
    mem_free(env->allocator, &arcs);
  };
  if (!first || !multi || !outdeg || !arcs) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) first[j] = -1, outdeg[j] = 0;
  int nmulti = 0, active_rows = 0;
  uint64_t work = static_cast<uint64_t>(n);
  // 2. Arcs.
  for (int i = 0; i < m; ++i) {
    work += 5;
    if (rec->row_active[i] > 0) ++active_rows;
    if (rec->row_active[i] != 2) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if ((sense != 'L' && sense != 'G') || rhs != 0) continue;
    const double sg = sense == 'L' ? 1.0 : -1.0;
    int g = -1, a = -1, pos = 0, neg = 0, zero = 0;
    double F = 0, G = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      work += 3;
      if (rec->col_active[j] < 0) continue;
      const double v = sg * rec->row_val[k];
      if (v > 1e-10) ++pos, g = j, F = v;
      else if (v < -1e-10) ++neg, a = j, G = v;
      else ++zero;
    }
    if (pos != 1 || neg != 1 || zero != 0 || std::fabs(F + G) > 1e-13) continue;
    if (narcs == arc_cap) {
      Arc *grown = pre_alloc<Arc>(env, 2 * arc_cap);
      if (!grown) {
        release();
        return VRNERR_NO_MEMORY;
      }
      std::copy(arcs, arcs + narcs, grown);
      mem_free(env->allocator, &arcs);
      arcs = grown;
      arc_cap *= 2;
    }
    arcs[narcs] = {a, i, first[g]};
    first[g] = static_cast<int>(narcs++);
    if (++outdeg[g] == 2) multi[nmulti++] = g;
    work += 2;
  }
  // 3. Where implication rows are rare (fewer than half of the active rows)
  // the search is skipped unless forced.
  const bool forced = (aggressive & 8) || mode < 0 || mode > 3;
  int st = 0;
  if (forced || (active_rows > 0 && 2 * narcs >= active_rows)) {
    // The search needs a stamp per column and a queue of (column, depth).
    int *stamp = pre_alloc<int>(env, n);
    int *queue = pre_alloc<int>(env, 2 * static_cast<int64_t>(n));
    if (!stamp || !queue) {
      mem_free(env->allocator, &stamp);
      mem_free(env->allocator, &queue);
      release();
      return VRNERR_NO_MEMORY;
    }
    for (int j = 0; j < n; ++j) stamp[j] = 0;
    int cur = 0;
    // 4. Searches from every successor of a column with two or more.
    for (int t = 0; t < nmulti && !st && depth_limit >= 0; ++t) {
      const int g = multi[t];
      for (int e1 = first[g]; e1 >= 0 && !st; e1 = arcs[e1].next) {
        const int a1 = arcs[e1].target;
        ++cur;
        stamp[g] = stamp[a1] = cur;
        int head = 0, tail = 0;
        queue[tail++] = a1;
        queue[tail++] = 0;
        while (head < tail) {
          const int c = queue[head++], d = queue[head++];
          ++work;
          if (static_cast<int64_t>(d) + 1 > depth_limit) continue;
          for (int e = first[c]; e >= 0; e = arcs[e].next) {
            work += 2;
            const int y = arcs[e].target;
            if (stamp[y] == cur) continue;
            stamp[y] = cur;
            queue[tail++] = y;
            queue[tail++] = d + 1;
          }
        }
        // Arcs g -> a2 reached through a1 are redundant.
        int prev = -1;
        for (int e = first[g]; e >= 0;) {
          const int nxt = arcs[e].next, a2 = arcs[e].target;
          work += 2;
          if (a2 != g && a2 != a1 && stamp[a2] == cur && e != e1) {
            if (prev < 0) first[g] = nxt;
            else arcs[prev].next = nxt;
            if (rec->row_active[arcs[e].row] >= 0) pre_remove_row(rec, arcs[e].row);
          } else {
            prev = e;
          }
          e = nxt;
        }
      }
    }
    mem_free(env->allocator, &stamp);
    mem_free(env->allocator, &queue);
  }
  clk_charge(rec->counter, work);
  release();
  return st;
}
