// sep_enum_cover: enumerated-cover cuts of small knapsack row sides.
//
// At the root every small knapsack side (the rows flagged small by the
// knapsack classification) becomes a group: its binary literals and every
// subset of them that fits the capacity, one bit mask per subset.  In a round,
// each group's LP covers the LP values of its literals by nonnegative weights
// on the fitting patterns at least cost; when that cost exceeds 1 by a margin
// the point lies outside the hull of the patterns, and the LP's duals pi give
// sum pi_k literal_k <= 1, which holds at every pattern (each pattern is a
// column of the LP, so its duals sum to at most 1) and is violated at the
// point.  The right-hand side is raised to the largest pattern sum of the
// duals as computed, so that the LP's own tolerances never make the cut
// remove a pattern.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/covers.h"
#include "mip/pools/cut_pool.h"
#include "lpopt/lpopt.h"
#include "mip/structure/implications.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Turns small knapsack row sides into lists of fitting literal subsets and separates cuts from
// them by small LPs. The build step stores one group per accepted side in a table handed to the
// MIP object, and clears the row flag of a refused side. The separator later reads that table
// together with the node point in the search record, so it yields nothing until a build has
// succeeded. Both steps share the signed literal encoding and the bit order of the masks: bit k of
// a mask is the k-th member of its group. Status codes are returned as ints, 0 meaning no error.
inline void charge(WorkCounter *c, int64_t units) {
  // The count becomes unsigned in the call, so a negative one would turn into a huge charge; zero
  // and negative counts are dropped instead.
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// Depth-first listing of the fitting subsets of items d..last.
int subsets_from(int d, int last, const double *w, double room, uint64_t mask, int64_t limit, uint64_t *masks,
                 int64_t *count, int64_t *visits) {
  // Counts each node of the recursion, leaves included, so the work charged later follows the real
  // size of the search.
  ++*visits;
  if (d > last) {
    // The limit is tested only when a further subset is about to be stored, so exactly limit
    // subsets still count as a complete list. The 1 then unwinds the whole recursion.
    if (*count >= limit) return 1;
    masks[(*count)++] = mask;
    return 0;
  }
  // Leaving item d out comes first, so the empty subset is always the first mask. With weights 3,
  // 2 and room 4 the masks come out as 0, 2, 1; both items together need 5 and are never reached.
  if (subsets_from(d + 1, last, w, room, mask, limit, masks, count, visits)) return 1;
  if (w[d] <= room) return subsets_from(d + 1, last, w, room - w[d], mask | (uint64_t{1} << d), limit, masks, count,
                                        visits);
  return 0;
}

template <class T> void release(Environment *env, T **p) { mem_free(env->allocator, p); }

// The arrays of the covering LPs of one separation call.
struct CoverLpArrays {
  Environment *env;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr, *cut_ind = nullptr;
  double *val = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr, *pi = nullptr,
         *cut_val = nullptr;
  char *sense = nullptr;
  explicit CoverLpArrays(Environment *e) : env(e) {}
  ~CoverLpArrays() {
    release(env, &beg);
    release(env, &cnt);
    release(env, &ind);
    release(env, &cut_ind);
    release(env, &val);
    release(env, &obj);
    release(env, &lb);
    release(env, &ub);
    release(env, &rhs);
    release(env, &pi);
    release(env, &cut_val);
    release(env, &sense);
  }
  CoverLpArrays(const CoverLpArrays &) = delete;
  CoverLpArrays &operator=(const CoverLpArrays &) = delete;
};

}  // namespace

// Lists every subset of items 0..last whose weight fits the capacity. Returns 0 for a complete
// list, 1 when more than limit subsets fit (the first limit masks are then written and counted),
// and 2 with a count of 0 for input it does not handle. The masks array must have room for limit
// entries.
int cut_enum_knapsack_subsets(int last, const double *weight, int64_t limit, uint64_t *masks, int64_t *count,
                              WorkCounter *counter, double capacity) {
  *count = 0;
  if (last < 0) return 2;
  // A mask has 64 bits, so item 63 is the last that can be represented. With a negative capacity
  // not even the empty subset fits.
  if (last > 63 || capacity < 0) return 2;
  int64_t visits = 0;
  const int full = subsets_from(0, last, weight, capacity, 0, limit, masks, count, &visits);
  charge(counter, visits);
  return full ? 1 : 0;
}

void cut_free_enum_cover_table(Environment *env, EnumCoverTable **table_p) {
  if (!table_p || !*table_p) return;
  EnumCoverTable *t = *table_p;
  release(env, &t->member_begin);
  release(env, &t->members);
  release(env, &t->mask_begin);
  release(env, &t->masks);
  mem_free(env->allocator, table_p);
}

// The table stays with the MIP object; callers only read it. Null when there is no MIP object or
// no table has been set.
const EnumCoverTable *cut_enum_cover_table(const MipObject *mip) {
  return mip ? static_cast<const EnumCoverTable *>(mip->cover_sep_data.current) : nullptr;
}

// Builds the table from the flagged sides of the rows. Returns 0 also when there is nothing to
// build from, and 1001 when memory runs out; a table without groups is freed rather than stored.
int cut_build_enum_cover_table(Environment *env, vrnlp *problem, MipObject *mip, int group_capacity,
                               int64_t member_capacity) {
  if (!mip || !problem || !problem->data || group_capacity < 1 || member_capacity < 1) return 0;
  MipRowView v;
  if (!mip_row_view_get(mip, &v) || !mip->row_flags) return 0;
  const ProblemData *d = problem->data;
  const int n = v.columns;
  const char *types = static_cast<const char *>(mip->extended_types.current);
  if (!types) types = d->ctype;
  if (!types || !mip->lower_bounds || !mip->upper_bounds) return 0;
  // An earlier table goes first.
  mip_set_cover_sep_data(env, mip, nullptr);
  const int32_t *partner =
      mip_implications_partner_array(static_cast<const ImplicationStore *>(mip->implications.current));
  double *dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  int32_t *items = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *comp = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *weights = mem_alloc_n<double>(env, std::max(n, 1));
  // Zeroed so that, if one of the arrays below cannot be allocated, the common cleanup at the end
  // meets null pointers and not garbage.
  auto *t = static_cast<EnumCoverTable *>(mem_calloc(env->allocator, 1, sizeof(EnumCoverTable)));
  int st = 0;
  // The mask storage is one budget shared by all groups: 30 masks per structural nonzero, at least
  // 64. A matrix with 100 nonzeros gets 3000.
  const int64_t mask_cap = std::max<int64_t>(30 * std::max<int64_t>(v.structural_nonzeros, 1), 64);
  if (t) {
    t->group_capacity = group_capacity;
    t->member_capacity = member_capacity;
    t->mask_capacity = mask_cap;
    // One entry more than there are groups, because the end of group g is read as the begin of
    // group g + 1.
    t->member_begin = mem_alloc_n<int64_t>(env, static_cast<int64_t>(group_capacity) + 1);
    t->mask_begin = mem_alloc_n<int64_t>(env, static_cast<int64_t>(group_capacity) + 1);
    t->members = mem_alloc_n<int32_t>(env, member_capacity);
    t->masks = mem_alloc_n<uint64_t>(env, mask_cap);
  }
  if (!dense || !items || !comp || !weights || !t || !t->member_begin || !t->mask_begin || !t->members || !t->masks) {
    st = 1001;
  } else {
    const int limit = env->mip_params->small_knapsack_items;
    const double tol = env->lp_params->eprhs;
    // The same index i reads the row view, the problem's right-hand sides and the row flags, so
    // the loop stops at the shortest of the three.
    const int rows = std::min({v.rows, d->nrows, mip->row_count});
    int g = 0;
    int64_t mpos = 0, kpos = 0, stored = 0;
    for (int i = 0; i < rows; ++i) {
      const int64_t b = v.row_begin[i];
      const int len = static_cast<int>(v.structural_end[i] - b);
      // The two sides of a row are judged separately and can each become a group of their own.
      for (int side = 0; side < 2; ++side) {
        const int32_t bit = side == 0 ? KNAP_LE_SMALL : KNAP_GE_SMALL;
        if (!(mip->row_flags[i] & bit)) continue;
        int count = 0;
        double cap = 0.0;
        mip_row_to_knapsack_stored(env, mip, partner, types, mip->lower_bounds, mip->upper_bounds, d->rhs[i], n, i,
                                   side == 0 ? 'L' : 'G', len, v.column + b, v.value + b, side, 0, dense, &count,
                                   items, weights, comp, &cap);
        // Clearing the flag keeps a refused side from being tried again while the flag stays off.
        // A side refused for lack of member space does not end the scan: with 2 places left a side
        // of 3 literals is dropped, but a later one of 2 still fits.
        if (count < 2 || count > limit || count > 32 || g >= group_capacity || mpos + count > member_capacity) {
          mip->row_flags[i] &= ~bit;
          continue;
        }
        int64_t found = 0;
        // Only a complete list is usable, since a cut could remove a fitting pattern that was
        // never listed. On refusal kpos stays put, so the next group overwrites the partial masks.
        // The tolerance keeps patterns that exceed the capacity only by rounding.
        if (cut_enum_knapsack_subsets(count - 1, weights, mask_cap - kpos, t->masks + kpos, &found, env_counter(env),
                                      cap + tol) != 0 ||
            found == 0) {
          mip->row_flags[i] &= ~bit;
          continue;
        }
        t->member_begin[g] = mpos;
        t->mask_begin[g] = kpos;
        // A complemented literal 1 - x_j is stored as -1 - j, which keeps column 0
        // distinguishable: column 0 becomes -1 and column 5 becomes -6. The same formula decodes
        // it.
        for (int q = 0; q < count; ++q) t->members[mpos + q] = comp[q] ? -1 - items[q] : items[q];
        mpos += count;
        kpos += found;
        stored += count;
        ++g;
      }
    }
    t->member_begin[g] = mpos;
    t->mask_begin[g] = kpos;
    t->group_count = g;
    charge(env_counter(env), 3 * static_cast<int64_t>(rows) + 2 * stored);
    if (g > 0) {
      // The MIP object takes the table over; the null pointer below keeps the cleanup from freeing
      // it.
      mip_set_cover_sep_data(env, mip, t);
      t = nullptr;
    }
  }
  if (t) cut_free_enum_cover_table(env, &t);
  release(env, &dense);
  release(env, &items);
  release(env, &comp);
  release(env, &weights);
  return st;
}

// Solves one covering LP per group and puts the resulting cuts into the given slot of the pool.
// The counts reported are those of cuts newly accepted, also when a later group ends the loop with
// an error status.
int cut_separate_enum_cover(Environment *env, vrnlp *, vrnlp *, vrnlp *, MipObject *mip, MipSearchRecord *search,
                            SeparationContext *, CutPool *pool, int slot, int max_cuts, int64_t max_nnz,
                            int *out_cuts, int64_t *out_nnz) {
  int cuts = 0;
  int64_t nnz = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  const EnumCoverTable *t = cut_enum_cover_table(mip);
  if (!t || t->group_count < 1 || max_cuts < 1 || max_nnz < 1 || !pool) return 0;
  const double *x = search ? search->lp_x : nullptr;
  if (!x) return 0;
  WorkCounter *wc = env_counter(env);
  const double ep = env->lp_params->eprhs, ei = env->mip_params->epint;
  // With a tolerance at 1e-6, say, the cost must exceed 1.03, so a point of cost 1.02 gives no
  // cut; only when both tolerances are at most 1e-9 does the margin shrink to the larger of them.
  const double threshold = ep <= 1e-9 && ei <= 1e-9 ? 1.0 + std::max(ep, ei) : 1.03;
  // The largest group, for one allocation of the LP arrays.
  int64_t max_members = 0, max_masks = 0, max_nz = 0;
  for (int g = 0; g < t->group_count; ++g) {
    const int64_t nm = t->member_begin[g + 1] - t->member_begin[g];
    const int64_t nk = t->mask_begin[g + 1] - t->mask_begin[g];
    int64_t z = 0;
    // Each set bit becomes one matrix entry, so the bit count is the number of nonzeros of the
    // group's LP.
    for (int64_t k = t->mask_begin[g]; k < t->mask_begin[g + 1]; ++k) z += __builtin_popcountll(t->masks[k]);
    max_members = std::max(max_members, nm);
    max_masks = std::max(max_masks, nk);
    max_nz = std::max(max_nz, z);
    charge(wc, 2 * nk);
  }
  CoverLpArrays A(env);
  const int64_t mc = std::max<int64_t>(max_masks, 1), mm = std::max<int64_t>(max_members, 1);
  A.beg = mem_alloc_n<int64_t>(env, mc + 1);
  A.cnt = mem_alloc_n<int32_t>(env, mc);
  A.ind = mem_alloc_n<int32_t>(env, std::max<int64_t>(max_nz, 1));
  A.val = mem_alloc_n<double>(env, std::max<int64_t>(max_nz, 1));
  A.obj = mem_alloc_n<double>(env, mc);
  A.lb = mem_alloc_n<double>(env, mc);
  A.ub = mem_alloc_n<double>(env, mc);
  A.rhs = mem_alloc_n<double>(env, mm);
  A.pi = mem_alloc_n<double>(env, mm);
  A.sense = mem_alloc_n<char>(env, mm);
  A.cut_ind = mem_alloc_n<int32_t>(env, mm);
  A.cut_val = mem_alloc_n<double>(env, mm);
  if (!A.beg || !A.cnt || !A.ind || !A.val || !A.obj || !A.lb || !A.ub || !A.rhs || !A.pi || !A.sense || !A.cut_ind ||
      !A.cut_val)
    return 1001;
  int st = 0;
  for (int g = 0; g < t->group_count && !st; ++g) {
    const int nm = static_cast<int>(t->member_begin[g + 1] - t->member_begin[g]);
    const int nk = static_cast<int>(t->mask_begin[g + 1] - t->mask_begin[g]);
    const int32_t *mem = t->members + t->member_begin[g];
    const uint64_t *masks = t->masks + t->mask_begin[g];
    for (int k = 0; k < nm; ++k) {
      const int lit = mem[k];
      const double v = lit >= 0 ? x[lit] : 1.0 - x[-1 - lit];
      // A literal at value 0 keeps a small positive demand, so the dual objective still rewards a
      // positive pi for it. A literal that occurs in no pattern leaves an empty row with a
      // positive demand, which makes the LP infeasible and yields no cut.
      A.rhs[k] = std::max(v, 1e-5);
      A.sense[k] = 'G';
    }
    int64_t z = 0;
    for (int p = 0; p < nk; ++p) {
      A.beg[p] = z;
      for (int k = 0; k < nm; ++k)
        if (masks[p] >> k & 1) {
          A.ind[z] = k;
          A.val[z++] = 1.0;
        }
      A.cnt[p] = static_cast<int32_t>(z - A.beg[p]);
      A.obj[p] = 1.0;
      A.lb[p] = 0.0;
      // The bound must not become active: the dual argument that no pattern's sum exceeds 1 needs
      // weights that are free upwards.
      A.ub[p] = 1e20;
    }
    A.beg[nk] = z;
    charge(wc, 4 + 3 * static_cast<int64_t>(nm + nk));
    vrnlp *lp = lp_create_problem(env, &st, "pattern_cover");
    if (!lp) {
      if (!st) st = 1001;
      break;
    }
    lp->probtype = LP_PROB_NODELP;
    st = lp_copy_lp(env, lp, nk, nm, 1, A.obj, A.rhs, A.sense, A.beg, A.cnt, A.ind, A.val, A.lb, A.ub, nullptr,
                    nullptr, nullptr);
    if (!st) {
      lp->probtype = LP_PROB_NODELP;
      st = opt_primal_internal(env, lp, nullptr);
    }
    double objval = 0.0;
    // Two literals that exclude each other, at 0.8 and 0.7, cost 1.5 and have duals 1 and 1,
    // giving the cut literal_0 + literal_1 <= 1. A query that fails inside the condition sets st,
    // skips the cut, and still reaches the release of the LP below.
    if (!st && lp_is_strictly_optimal(lp) && (st = lp_get_objval(env, lp, &objval)) == 0 && objval > threshold &&
        (st = lp_get_pi(env, lp, A.pi, 0, nm - 1)) == 0) {
      // pi >= 0 at every member; the right-hand side covers every pattern.
      for (int k = 0; k < nm; ++k) A.pi[k] = std::max(A.pi[k], 0.0);
      double top = 1.0;
      for (int p = 0; p < nk; ++p) {
        double s = 0.0;
        for (int k = 0; k < nm; ++k)
          if (masks[p] >> k & 1) s += A.pi[k];
        top = std::max(top, s);
      }
      double rhs = top;
      int c = 0;
      for (int k = 0; k < nm; ++k) {
        if (A.pi[k] == 0.0) continue;
        const int lit = mem[k];
        if (lit >= 0) {
          A.cut_ind[c] = lit;
          A.cut_val[c++] = A.pi[k];
        } else {
          A.cut_ind[c] = -1 - lit;
          A.cut_val[c++] = -A.pi[k];
          // Since pi (1 - x) = pi - pi x, the constant moves to the right. If the second literal
          // of that example is 1 - x_5 and the first is x_2, the cut becomes x_2 - x_5 <= 0.
          rhs -= A.pi[k];
        }
      }
      charge(wc, 2 * static_cast<int64_t>(nm) + nk);
      if (c > 0) {
        int dup = 0, pos = -1, rej = 0;
        st = cut_add_to_slot(env, pool, slot, 25, 1, c, 'L', rhs, 1e75, A.cut_ind, A.cut_val, &dup, &pos, &rej);
        if (!st && !dup && !rej) {
          ++cuts;
          nnz += c;
        }
      }
    }
    lp_free_problem(env, &lp);
    // The limits are checked after a group is finished, so the last cut can overshoot the nonzero
    // limit: at 98 of 100, a cut with 5 entries ends at 103.
    if (cuts >= max_cuts || nnz >= max_nnz) break;
  }
  if (out_cuts) *out_cuts = cuts;
  if (out_nnz) *out_nnz = nnz;
  return st;
}
