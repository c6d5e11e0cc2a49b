// sos_sets: the SOS sets of the mixed-integer presolve — the record's copy of
// the sets with the flags of their members, the reduction pass that fixes
// members at zero, removes or proves infeasible the rows the sets settle and
// drops the sets that became trivial, the transfer of the surviving sets and
// of the priority order to the presolved problem, and the SOS maps.
//
// Members of the sets are kept in place by the other reductions (they are
// protected in the record): only this pass fixes them.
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
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Resting value of member_value: a column holding it is treated as lying outside the set at hand,
// while a member holds 0 or its coefficient in the current row. Since coefficients share the array
// with this mark, a row with an entry above 5e19 in size is not used for deductions.
constexpr double kNotMember = 1e20;
constexpr uint32_t kSosBits = PRE_COL_SOS_MEMBER | PRE_COL_SOS_POSITIVE | PRE_COL_SOS_NEGATIVE;

// A negative col_active means the column has left the problem, while 0 means it is still there
// without active entries. The two differ below: the row scan wants > 0, but fixing a member at
// zero also applies at 0.
bool removed_col(const PresolveRecord *rec, int j) { return rec->col_active[j] < 0; }

// The one-sided view of a two-sided row: 'L', 'G', 'E', or 'R' for a range.
char row_sense(const PresolveRecord *rec, int i, double *rhs) {
  const double lo = rec->row_lo[i], hi = rec->row_hi[i];
  // The equality test comes first, so the later branches see two different sides. A row with both
  // sides infinite comes out as 'L' with an infinite right-hand side. For 'R' the caller gets the
  // lower side only.
  if (lo == hi) { *rhs = lo; return 'E'; }
  if (lo <= -kInf) { *rhs = hi; return 'L'; }
  if (hi >= kInf) { *rhs = lo; return 'G'; }
  *rhs = lo;
  return 'R';
}

// Without column types the result is 0, so the comparisons that use it become exact.
double int_tolerance(const PresolveRecord *rec) { return rec->col_type ? std::max(rec->epint, 1e-10) : 0.0; }

// Outward widening of a finite bound before it enters an activity sum.
double widen_up(double u) { return u > 0 ? u * (1.0 + 0x1p-52) : u * (1.0 - 3 * 0x1p-53); }
// The factor depends on the sign because shrinking a negative number moves it up. A lower bound of
// 4 goes slightly below 4 and one of -4 slightly below -4; 0 stays 0. The sums built from widened
// bounds thus lean towards a wider activity range.
double widen_down(double l) { return l > 0 ? l * (1.0 - 3 * 0x1p-53) : l * (1.0 + 0x1p-52); }

// Bits are only ever added here, so a caller that rebuilds the flags has to clear the old ones
// first. A null store or a null flag array leaves everything as it is.
void flag_sets(PresolveRecord *rec, uint32_t *flags, WorkCounter *counter) {
  SosSetStore *s = rec->sos;
  if (!s || !flags) return;
  const double itol = int_tolerance(rec);
  uint64_t work = 0;
  for (int i = 0; i < s->count; ++i) {
    work += 4;
    const char t = s->types[i];
    if (t != '1' && t != '2') continue;
    const int64_t size = s->begins[i + 1] - s->begins[i];
    // One member in a type-1 set, or two in a type-2 set, may be nonzero together anyway, so such
    // a set restricts nothing. Type 'k' marks it as dropped: the loops here act on '1' and '2'
    // only, and the next compaction squeezes it out.
    if ((t == '1' && size <= 1) || (t == '2' && size <= 2)) {
      s->types[i] = 'k';
      continue;
    }
    for (int64_t k = s->begins[i]; k < s->begins[i + 1]; ++k) {
      work += 4;
      const int j = s->members[k];
      flags[j] |= PRE_COL_SOS_MEMBER;
      // The sign bits need a range that reaches zero within the tolerance. Bounds [0, 5] give
      // member and positive, [-1, 1] give member and both signs, and [2, 5] give the member bit
      // alone.
      if (rec->lb[j] <= itol && rec->ub[j] >= -itol) {
        if (rec->lb[j] < 0) flags[j] |= PRE_COL_SOS_NEGATIVE;
        if (rec->ub[j] > 0) flags[j] |= PRE_COL_SOS_POSITIVE;
      }
    }
  }
  clk_charge(counter, work);
}

}  // namespace

void pre_flag_sos_columns(PresolveRecord *rec, uint32_t *flags, WorkCounter *counter) {
  flag_sets(rec, flags, counter);
}

// Gives the record its own copy of the sets, which later passes shrink while lp->data->sos keeps
// the original ones. A problem without sets returns 0 and gets no map or flags from here. On a
// failed allocation nothing is freed here; what was obtained stays attached to rec.
int pre_load_sos_sets(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const SosSetStore *from = lp->data->sos;
  if (!from || from->count <= 0) return 0;
  int st = mip_copy_sos_store(env, from, &rec->sos);
  if (st) return st;
  const int n = from->count;
  rec->sos_map = mem_alloc_n<int>(env, n);
  rec->col_flags = static_cast<uint32_t *>(
      mem_calloc(env->allocator, static_cast<size_t>(std::max(rec->col_cap, 1)), sizeof(uint32_t)));
  // Protection marks may already exist for other reasons, so the array is created only when
  // absent; the members' marks are then written into it.
  if (!rec->col_protected)
    rec->col_protected =
        static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(rec->col_cap, 1)), 1));
  if (!rec->sos_map || !rec->col_flags || !rec->col_protected) return VRNERR_NO_MEMORY;
  // The length is set only after the allocations have succeeded, because the other users of
  // sos_map rely on it as the bound of their loops and index checks.
  rec->sos_map_len = n;
  pre_flag_sos_columns(rec, rec->col_flags, rec->counter);
  // sos_map leads from a set's original index to its current one, with -1 for a set that is gone.
  // It starts as the identity and is then composed with each renumbering.
  for (int i = 0; i < n; ++i) rec->sos_map[i] = i;
  // The members stay in place for every other reduction (mark 3).
  for (int64_t k = 0; k < from->begins[n]; ++k) rec->col_protected[from->members[k]] = PRE_MARK_SOS;
  clk_charge(rec->counter, static_cast<uint64_t>(n) + static_cast<uint64_t>(from->begins[n]));
  return 0;
}

int pre_fix_column_at_zero(Environment *env, PresolveRecord *rec, int j) {
  if (rec->maps.col_map[j] < 0 && rec->col_active[j] < 0) return 0;
  if (rec->col_active[j] < 0) return 0;
  // The bounds go to zero before the column leaves, because they are still read afterwards: the
  // forced-member test and the compaction tell a removed member at zero from one fixed at another
  // value by lb and ub.
  if (rec->lb[j] != 0.0 || rec->ub[j] != 0.0) pre_set_column_bounds(rec, j, 0.0, 0.0);
  if (int st = pre_fix_column(env, rec, j, 0.0)) return st;
  return pre_fix_column_at_bound(env, rec, j, 2);
}

// Needs row_count all 0 and member_value all kNotMember on entry and restores both at done,
// whichever way it gets there. row_list must have room for every row the members touch. A set
// found redundant gets type 'k', which the caller detects by comparing types; a contradiction
// returns VRNERR_PRESLV_INF. The number of members fixed goes to *fixed in either case.
int pre_reduce_sos_set(Environment *env, PresolveRecord *rec, int set, int *row_count, int *row_list,
                       double *member_value, int *fixed) {
  SosSetStore *s = rec->sos;
  const char type = s->types[set];
  const int64_t b0 = s->begins[set], b1 = s->begins[set + 1];
  const int32_t *mem = s->members;
  // Wide margin for conclusions that cut something off: with eprhs = 1e-6, infeasibility and
  // fixings need a violation of more than 1e-4. Dropping a row works with 1e-10 instead.
  const double b = 100.0 * rec->eprhs;
  int st = 0, nfixed = 0, nrows = 0;
  uint64_t work = 0;
  // 1. Members, the stretch e..l of those not fixed at zero, and the rows.
  bool early = false;
  int64_t e = -1, l = -1;
  for (int64_t k = b0; k < b1; ++k) {
    const int j = mem[k];
    work += 4;
    // The share computations below assume that a member runs from 0 up to its upper bound, so a
    // nonzero lower bound ends the analysis of this set. Rows counted so far are still reset at
    // done.
    if (rec->lb[j] != 0.0) {
      early = true;
      break;
    }
    // Zero members at the ends are cut away, but those inside the stretch still count. With upper
    // bounds 0, 5, 0, 5 the stretch runs from the second to the fourth member and g is 3, as
    // adjacency in a type-2 set goes by position.
    if (rec->ub[j] != 0.0) {
      if (e < 0) e = k;
      l = k;
    }
    if (rec->col_active[j] > 0) {
      member_value[j] = 0;
      for (int64_t q = rec->col_beg[j]; q < rec->col_beg[j + 1]; ++q) {
        const int i = rec->col_ind[q];
        work += 4;
        if (rec->row_active[i] <= 0) continue;
        // The first hit puts the row in row_list, so a row is listed once, and row_count ends as
        // the number of set members in it.
        if (row_count[i]++ == 0) row_list[nrows++] = i;
      }
    }
  }
  const int64_t g = e >= 0 ? l - e + 1 : 0;
  int cover = -1;
  bool e_in = false, l_in = false;
  // With at most one candidate left, or two neighbours in a type-2 set, the set no longer
  // restricts anything. Its type stays as it is here; the compaction in pre_reduce_sos drops it by
  // the same count.
  if (early || g <= 1 || (type == '2' && g == 2)) goto done;
  if (type == '2') {
    // Temporary marks for the two ends of the stretch, so that the scan of a candidate row can see
    // whether it contains them. They must be back at 0 before coefficients are stored in the same
    // array.
    member_value[mem[e]] = -1;
    member_value[mem[l]] = 1;
  }
  // 3. The covering row: an equality with right-hand side 1 whose active
  // entries are members with coefficient 1.
  for (int t = 0; t < nrows && cover < 0; ++t) {
    const int i = row_list[t];
    work += 3;
    double rhs = 0;
    if (row_sense(rec, i, &rhs) != 'E' || std::fabs(rhs - 1.0) > 1e-10) continue;
    // Equality of the two counts means that the row has no active entry outside the set. A type-1
    // cover must then hold the whole stretch, whereas a type-2 cover may miss up to two members,
    // which the next test limits to the ends.
    if (row_count[i] != rec->row_active[i]) continue;
    if (type == '1' ? row_count[i] != g : row_count[i] <= g - 3) continue;
    bool ones = true, has_e = false, has_l = false;
    for (int64_t q = rec->row_beg[i]; q < rec->row_beg[i + 1] && ones; ++q) {
      const int j = rec->row_ind[q];
      work += 3;
      if (rec->col_active[j] < 0) continue;
      if (std::fabs(rec->row_val[q] - 1.0) > 1e-13) ones = false;
      if (member_value[j] == -1) has_e = true;
      if (member_value[j] == 1) has_l = true;
    }
    if (!ones) continue;
    if (type == '2') {
      // Bit 0 of tt stands for a missing e and bit 1 for a missing l; the row's members plus the
      // missing ends must add up to g. For g = 5, three interior members pass as 3 + 1 + 1. Three
      // members including e give 3 + 0 + 1 = 4, so an interior member is absent and the row is
      // rejected.
      int tt = 3;
      if (has_e) tt -= 1;
      if (has_l) tt -= 2;
      if (g != row_count[i] + (tt & 1) + ((tt >> 1) & 1)) continue;
    }
    cover = i;
    e_in = has_e;
    l_in = has_l;
  }
  if (type == '2') {
    member_value[mem[e]] = 0;
    member_value[mem[l]] = 0;
  }
  // 4. A type-1 set that an equality row covers: the row says it all, and
  // its members are binaries.
  if (type == '1' && cover >= 0) {
    // The upper bounds are checked in a loop of their own before anything changes, so that a
    // member above 1 leaves the set and its columns untouched.
    for (int64_t k = e; k <= l; ++k)
      if (!removed_col(rec, mem[k]) && rec->ub[mem[k]] > 1.0000000001) goto done;
    s->types[set] = 'k';
    for (int64_t k = e; k <= l; ++k) {
      const int j = mem[k];
      if (removed_col(rec, j)) continue;
      if (rec->col_type && (rec->col_type[j] == 'C' || rec->col_type[j] == 'c')) {
        // Turning a continuous column into a binary raises the number of integer columns in its
        // active rows. The count has to follow, since other reductions compare it with row_active.
        if (rec->row_int_count)
          for (int64_t q = rec->col_beg[j]; q < rec->col_beg[j + 1]; ++q)
            if (rec->row_active[rec->col_ind[q]] > 0) ++rec->row_int_count[rec->col_ind[q]];
        rec->col_type[j] = 'B';
      }
      pre_set_column_bounds(rec, j, rec->lb[j], rec->ub[j]);
    }
    goto done;
  }
  // The type-2 bounds below rest on the cover: its members sum to 1, so two neighbours inside it
  // contribute a weighted mean of their coefficients. Without a cover there is no such limit.
  if (type == '2' && cover < 0) goto done;
  // 6. The other rows the members share.
  for (int t = 0; t < nrows; ++t) {
    const int i = row_list[t];
    if (i == cover || row_count[i] < 2 || rec->row_active[i] <= 0) continue;
    // w and sm collect the largest and smallest activity of the columns outside the set; mi and ni
    // count the infinite terms left out of each. A coefficient 2 on [1, 3] adds about 6 to w and 2
    // to sm, and a coefficient -1 on [0, 4] adds 0 to w and -4 to sm.
    double w = 0, sm = 0;
    int mi = 0, ni = 0;
    bool huge = false;
    for (int64_t q = rec->row_beg[i]; q < rec->row_beg[i + 1]; ++q) {
      const int j = rec->row_ind[q];
      if (rec->col_active[j] < 0) continue;
      const double a = rec->row_val[q];
      work += 4;
      if (std::fabs(a) > 5e19) huge = true;
      if (member_value[j] != kNotMember) {
        // The member's coefficient is parked here for the share loops. A marked member without an
        // entry in this row keeps 0 and so contributes nothing.
        member_value[j] = a;
        continue;
      }
      const double lo = rec->lb[j], up = rec->ub[j];
      const bool lo_inf = lo <= -kInf, up_inf = up >= kInf;
      const double lw = lo_inf ? 0 : widen_down(lo), uw = up_inf ? 0 : widen_up(up);
      if (a > 0) {
        if (up_inf) ++mi; else w += a * uw;
        if (lo_inf) ++ni; else sm += a * lw;
      } else {
        if (lo_inf) ++mi; else w += a * lw;
        if (up_inf) ++ni; else sm += a * uw;
      }
    }
    double J = 0;
    const char sense = row_sense(rec, i, &J);
    // An 'L' row needs a finite smallest activity of the other columns, a 'G' row a finite largest
    // one, and an equality either of them. Range rows match no case and are passed over.
    bool usable = !huge && ((sense == 'L' && ni == 0) || (sense == 'G' && mi == 0) ||
                            (sense == 'E' && (ni == 0 || mi == 0)));
    if (usable) {
      // The set's contribution range [F, G].
      double F = 0, G = 0;
      // nf and pf record a share that is unbounded below or above. F or G must not be used on that
      // side, because it covers just the finite terms.
      bool nf = false, pf = false;
      auto join_term = [&](double c, double u) {
        if (u >= kInf) {
          if (c > 0) pf = true;
          else if (c < 0) nf = true;
          return;
        }
        F = std::min(F, c * u);
        G = std::max(G, c * u);
      };
      auto join_value = [&](double v) {
        F = std::min(F, v);
        G = std::max(G, v);
      };
      // At most one member of a type-1 set is nonzero, so the share is the range of single
      // products together with 0, not their sum. Coefficients 3 and -2 with upper bounds 4 and 5
      // give F = -10 and G = 12.
      if (type == '1') {
        for (int64_t k = e; k <= l; ++k) {
          const int j = mem[k];
          if (removed_col(rec, j)) continue;
          work += 2;
          const double c = member_value[j], u = rec->ub[j];
          if (c > 0) { if (u >= kInf) pf = true; else G = std::max(G, c * u); }
          else if (c < 0) { if (u >= kInf) nf = true; else F = std::min(F, c * u); }
        }
      } else {
        // Members inside the cover enter with their plain coefficients, since their values there
        // sum to 1. An end outside the cover can be nonzero only beside its neighbour, which then
        // has to be 1 by itself. With ce = 2, ue = 3 and cn = 5 the extreme share is 2 * 3 + 5 =
        // 11.
        const int64_t first = e_in ? e : e + 1, last = l_in ? l : l - 1;
        for (int64_t k = first; k <= last; ++k) {
          work += 2;
          if (!removed_col(rec, mem[k])) join_value(member_value[mem[k]]);
        }
        if (!e_in) {
          const int je = mem[e], jn = mem[e + 1];
          const double cn = removed_col(rec, jn) ? 0.0 : member_value[jn];
          const double ce = member_value[je], ue = rec->ub[je];
          if (ue >= kInf) join_term(ce, ue);
          else join_value(ce * ue + cn);
        }
        if (!l_in) {
          const int jl = mem[l], jp = mem[l - 1];
          const double cp = removed_col(rec, jp) ? 0.0 : member_value[jp];
          const double cl = member_value[jl], ul = rec->ub[jl];
          if (ul >= kInf) join_term(cl, ul);
          else join_value(cl * ul + cp);
        }
      }
      // 6.4 Rows the set settles or contradicts.
      bool drop = false;
      // The row goes when even the largest total meets it: with w = 4, G = 5 and J = 10 the
      // activity cannot pass 9. Equalities are not dropped here, only tested for a contradiction.
      if (sense == 'L' && mi == 0 && !pf && w + G < J + 1e-10) drop = true;
      if (sense == 'G') {
        if (ni == 0 && !nf && sm + F > J - 1e-10) drop = true;
        else if (mi == 0 && !pf && w + G < J - b) st = VRNERR_PRESLV_INF;
      }
      if ((sense == 'L' || sense == 'E') && ni == 0 && !nf && sm + F > J + b) st = VRNERR_PRESLV_INF;
      if (sense == 'E' && mi == 0 && !pf && w + G < J - b) st = VRNERR_PRESLV_INF;
      if (!st && drop) {
        pre_remove_row(rec, i);
      } else if (!st) {
        // 6.5 Members that cannot carry the set's share of the row.
        const double hi = ni > 0 ? 1e75 : J - sm;
        // lo is the least share the row demands from the set and hi the most it permits. With J =
        // 10, a largest outside activity w = 4 asks for at least 6, less the margin b. An infinite
        // term outside the set replaces the limit by a huge value, which switches that side off.
        const double lo = mi > 0 ? -1e75 - b : J - w - b;
        if (type == '1') {
          for (int64_t k = e; k <= l && !st; ++k) {
            const int j = mem[k];
            if (removed_col(rec, j)) continue;
            work += 2;
            const double c = member_value[j], u = rec->ub[j];
            const bool fin = u < kInf;
            // If this member is the nonzero one, the share is its product alone. With lo = 6, a
            // member with c = 2 and u = 2 reaches 4 and can never be the one, so it is zero. On
            // the other side, hi = -6 rules out c = -1 with u = 4, which gets no lower than -4.
            const bool out = (c >= 0 && fin && sense != 'L' && c * u < lo) ||
                             (c <= 0 && sense != 'G' && (fin ? c * u : (c < 0 ? -kInf : 0.0)) > hi + b);
            if (out) {
              st = pre_fix_column_at_zero(env, rec, j);
              ++nfixed;
            }
          }
        } else {
          // Adjacent pairs (k, k+1), k = e .. l-1.
          const int64_t np = l - e;
          // Carries the verdict on the pair to the left, because an interior member belongs to two
          // pairs. If pairs 0 and 1 of three are impossible, the first two members are fixed and
          // the third stays for pair 2. A member is fixed only after its last pair has been
          // judged, so its removal does not alter the coefficients of a pair still to come.
          bool prev_imp = false;
          for (int64_t p = 0; p < np && !st; ++p) {
            const int ja = mem[e + p], jb = mem[e + p + 1];
            const double ca = removed_col(rec, ja) ? 0.0 : member_value[ja];
            const double cb = removed_col(rec, jb) ? 0.0 : member_value[jb];
            double pmin = std::min(ca, cb), pmax = std::max(ca, cb);
            work += 4;
            // With e outside the cover its neighbour is 1 in this pair, so the share runs from cb
            // to cb + ca * ue: cb = 5, ca = -2 and ue = 3 give [-1, 5]. A type-2 set arrives here
            // with g >= 3, hence at least two pairs, and the first pair is never also the last.
            if (p == 0 && !e_in) {
              const double ue = rec->ub[ja];
              const double ext = ue >= kInf ? (ca > 0 ? kInf : ca < 0 ? -kInf : 0.0) : ca * ue;
              pmin = std::min(cb, cb + ext);
              pmax = std::max(cb, cb + ext);
            } else if (p == np - 1 && !l_in) {
              const double ul = rec->ub[jb];
              const double ext = ul >= kInf ? (cb > 0 ? kInf : cb < 0 ? -kInf : 0.0) : cb * ul;
              pmin = std::min(ca, ca + ext);
              pmax = std::max(ca, ca + ext);
            }
            const bool imp = (sense != 'L' && pmax < lo) || (sense != 'G' && pmin > hi + b);
            // The member at e needs its first pair; an interior member both of
            // its pairs; the member at l its last pair.
            if (imp && p == 0 && !removed_col(rec, ja)) {
              st = pre_fix_column_at_zero(env, rec, ja);
              ++nfixed;
            }
            if (!st && imp && prev_imp && p > 0 && !removed_col(rec, ja)) {
              st = pre_fix_column_at_zero(env, rec, ja);
              ++nfixed;
            }
            if (!st && imp && p == np - 1 && !removed_col(rec, jb)) {
              st = pre_fix_column_at_zero(env, rec, jb);
              ++nfixed;
            }
            prev_imp = imp;
          }
        }
      }
    }
    // 6.6 The member values of this row back to 0.
    for (int64_t q = rec->row_beg[i]; q < rec->row_beg[i + 1]; ++q) {
      // Without this reset, a member absent from the next row would enter it with the coefficient
      // of this one.
      const int j = rec->row_ind[q];
      if (member_value[j] != kNotMember) member_value[j] = 0;
      work += 3;
    }
    if (st) break;
  }
done:
  // 7. Scratch back to its resting state.
  for (int t = 0; t < nrows; ++t) row_count[row_list[t]] = 0;
  // The whole set is reset, not just the stretch, because the next set may share rows but not
  // members, and a leftover value would make a foreign column look like a member.
  for (int64_t k = b0; k < b1; ++k) member_value[mem[k]] = kNotMember;
  work += 2u * static_cast<uint64_t>(nrows) + 2u * static_cast<uint64_t>(b1 - b0);
  clk_charge(env_counter(env), work);
  *fixed = nfixed;
  return st;
}

// Takes the sets one by one: forced members first, then the rows through pre_reduce_sos_set. The
// store is compacted and the flags are rebuilt only if no error or contradiction came up. Until
// that compaction set indices stay stable, and a removed set is recognised by its type 'k'.
int pre_reduce_sos(Environment *env, vrnlp *, PresolveRecord *rec) {
  SosSetStore *s = rec->sos;
  if (!s) return 0;
  const int m = rec->orig_rows, n = rec->orig_cols, ns = s->count;
  int *row_count = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), sizeof(int)));
  int *row_list = mem_alloc_n<int>(env, std::max(m, 1));
  int *compact = mem_alloc_n<int>(env, std::max(ns, 1));
  double *value = mem_alloc_n<double>(env, std::max(n, 1));
  if (!row_count || !row_list || !compact || !value) {
    mem_free(env->allocator, &row_count);
    mem_free(env->allocator, &row_list);
    mem_free(env->allocator, &compact);
    mem_free(env->allocator, &value);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) value[j] = kNotMember;
  const double itol = int_tolerance(rec), ftol = rec->eprhs;
  int st = 0, removed = 0, fixings = 0;
  bool infeasible = false;
  uint64_t work = 0;
  // Sets counted as removed (before the compaction).
  char *counted = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(ns, 1)), 1));
  // The failure is only recorded: the loop over the sets and the compaction both test st, so
  // control runs down to the common release of the scratch.
  if (!counted) st = VRNERR_NO_MEMORY;
  for (int i = 0; i < ns && !st; ++i) {
    const char t = s->types[i];
    if (t != '1' && t != '2') continue;
    const int64_t b0 = s->begins[i], b1 = s->begins[i + 1];
    // 2.1 Forced members.
    int forced = 0;
    int64_t last = -1, before = -1;
    for (int64_t k = b0; k < b1; ++k) {
      const int j = s->members[k];
      work += 5;
      // pre_flag_sos_columns only adds bits, so they are cleared here and set again from the
      // compacted store. A column that has left its sets thereby loses them.
      if (rec->col_flags) rec->col_flags[j] &= ~kSosBits;
      bool f;
      if (removed_col(rec, j)) {
        // A removed column keeps its value in its bounds, so the exact test tells whether it was
        // fixed away from zero. For a column still present a tolerance applies.
        f = rec->lb[j] != 0.0;
      } else {
        const bool integer = rec->col_type && rec->col_type[j] != 'C' && rec->col_type[j] != 'c';
        const double tol = integer ? itol : ftol;
        f = rec->lb[j] > tol || rec->ub[j] < -tol;
      }
      if (f) {
        ++forced;
        // Keeps the positions of the last two forced members. Two of them in a type-2 set must be
        // neighbours: positions 4 and 6 differ by 2 and contradict the set.
        before = last;
        last = k;
      }
    }
    // 2.2 Contradictions.
    if ((t == '1' && forced >= 2) || (t == '2' && forced >= 3) || (t == '2' && forced == 2 && last - before != 1)) {
      infeasible = true;
      break;
    }
    // 2.3 The forced members take the set: every other member is zero.
    if ((t == '1' && forced == 1) || (t == '2' && forced == 2)) {
      for (int64_t k = b0; k < b1 && !st; ++k) {
        const int j = s->members[k];
        ++work;
        const bool is_forced = k == last || (t == '2' && k == before);
        if (is_forced) {
          if (rec->col_active[j] > 0) pre_queue_neighbours(rec, j, 1, 0);
          continue;
        }
        if (rec->col_active[j] >= 0) {
          st = pre_fix_column_at_zero(env, rec, j);
          ++fixings;
        }
      }
      s->types[i] = 'k';
      counted[i] = 1;
      ++removed;
      continue;
    }
    // 2.4 One forced member of a type-2 set: only its neighbours may join it.
    if (t == '2' && forced == 1) {
      const int64_t p = last;
      for (int64_t k = b0; k < b1 && !st; ++k) {
        // With the forced member at position 5, positions 4, 5 and 6 stay open and the others
        // become zero. Its nonzero lower bound then makes pre_reduce_sos_set stop at the member
        // scan.
        if (k >= p - 1 && k <= p + 1) continue;
        work += 2;
        const int j = s->members[k];
        if (rec->col_active[j] >= 0) {
          st = pre_fix_column_at_zero(env, rec, j);
          ++fixings;
        }
      }
      if (st) break;
    }
    // 2.5 The set against its rows.
    int f = 0;
    st = pre_reduce_sos_set(env, rec, i, row_count, row_list, value, &f);
    if (st == VRNERR_PRESLV_INF) {
      // The contradiction moves from st to the flag, so that it shares the message and the final
      // status with the contradictions found directly in this loop.
      st = 0;
      infeasible = true;
      break;
    }
    fixings += f;
    if (s->types[i] != t) {
      counted[i] = 1;
      ++removed;
    }
  }
  if (!st && !infeasible) {
    // 3. Compaction.
    int kept = 0;
    int64_t at = 0;
    for (int i = 0; i < ns; ++i) {
      work += 8;
      const char t = s->types[i];
      const int64_t b0 = s->begins[i], b1 = s->begins[i + 1];
      // The compaction works in place: kept never exceeds i and at never exceeds the read
      // position, and b0 and b1 are read before this write. Going upwards is therefore essential,
      // or members not yet read would be overwritten.
      s->begins[kept] = at;
      bool survive = false;
      if (t == '1') {
        // Order gaps do not matter in a type-1 set, so its zero members are squeezed out. Fewer
        // than two left means no restriction, and at goes back to start to give up the space.
        const int64_t start = at;
        for (int64_t k = b0; k < b1; ++k) {
          const int j = s->members[k];
          if (rec->lb[j] != 0.0 || rec->ub[j] != 0.0) {
            s->members[at] = j;
            s->weights[at] = s->weights[k];
            ++at;
            work += 4;
          }
        }
        survive = at - start >= 2;
        if (!survive) at = start;
      } else if (t == '2') {
        int64_t first = -1, lastnz = -1;
        for (int64_t k = b0; k < b1; ++k) {
          work += 2;
          const int j = s->members[k];
          if (rec->lb[j] != 0.0 || rec->ub[j] != 0.0) {
            if (first < 0) first = k;
            lastnz = k;
          }
        }
        // A type-2 set keeps the zero members inside its stretch, because removing one would make
        // two separated members neighbours. Zero, A, zero, B, zero is stored as A, zero, B.
        survive = first >= 0 && lastnz - first + 1 >= 3;
        if (survive)
          for (int64_t k = first; k <= lastnz; ++k) {
            s->members[at] = s->members[k];
            s->weights[at] = s->weights[k];
            ++at;
            work += 4;
          }
      }
      if (survive) {
        s->types[kept] = t;
        compact[i] = kept++;
      } else {
        compact[i] = -1;
        // counted prevents a set that was settled in the loop above from being added twice.
        if (!counted[i]) ++removed;
      }
    }
    s->begins[kept] = at;
    for (int o = 0; o < rec->sos_map_len; ++o) {
      ++work;
      // Composes the map with the renumbering. If the middle one of three sets goes, compact is
      // {0, -1, 1} and an identity map becomes {0, -1, 1}; entries already at -1 stay there.
      if (rec->sos_map[o] >= 0) rec->sos_map[o] = compact[rec->sos_map[o]];
    }
    if (s->names) util_delete_marked_names(env->allocator, s->names, compact);
    s->count = kept;
    // Has to follow the last use of s, which points to the store released here.
    if (kept == 0) mip_free_sos_store(env, &rec->sos);
    // 4. Flags over the compacted store, then the rows left empty or free.
    pre_flag_sos_columns(rec, rec->col_flags, env_counter(env));
    if (removed > 0 || fixings > 0) {
      st = pre_remove_empty_and_free_rows(env, rec);
      if (!st) rec->major_counts[0] += removed;
    }
  }
  if (infeasible) {
    if (rec->derived_level == 0) pre_message(env, rec, "Inconsistency between regular and SOS constraints.\n");
    st = VRNERR_PRESLV_INF;
  }
  // 6. Charges, the count line and the scratch.
  clk_charge(env_counter(env), work);
  if (removed > 0) pre_message(env, rec, "MIP Presolve eliminated %lld redundant SOS constraints.\n", (long long)removed);
  mem_free(env->allocator, &counted);
  mem_free(env->allocator, &row_count);
  mem_free(env->allocator, &row_list);
  mem_free(env->allocator, &compact);
  mem_free(env->allocator, &value);
  return st;
}

// ---------------------------------------------------------------------------
// Transfer to the presolved problem

int pre_transfer_sos_and_order(Environment *env, vrnlp *lp, vrnlp *red, const int *col_map) {
  PresolveRecord *rec = lp->presolve;
  uint64_t work = 0;
  int st = 0;
  if (rec && rec->sos) {
    const SosSetStore *s = rec->sos;
    int nsets = 0;
    int64_t nmem = 0;
    // Shared by the counting pass and the filling pass. Both must select the same sets, since the
    // arrays are allocated to the exact counts of the first.
    auto considered = [&](int i) {
      const char t = s->types[i];
      const int64_t size = s->begins[i + 1] - s->begins[i];
      return (t == '1' && size > 1) || (t == '2' && size > 2);
    };
    for (int i = 0; i < s->count; ++i) {
      work += 4;
      if (!considered(i)) continue;
      int64_t here = 0;
      for (int64_t k = s->begins[i]; k < s->begins[i + 1]; ++k) {
        work += 2;
        if (col_map[s->members[k]] >= 0) ++here;
      }
      nmem += here;
      if (here) ++nsets;
    }
    if (nmem == 0) {
      // No set reaches the presolved problem: every set of the problem is gone.
      for (int o = 0; o < rec->sos_map_len; ++o) rec->sos_map[o] = -1;
      work += static_cast<uint64_t>(rec->sos_map_len);
    } else {
      char *types = mem_alloc_n<char>(env, nsets);
      int64_t *begins = mem_alloc_n<int64_t>(env, static_cast<int64_t>(nsets) + 1);
      int *members = mem_alloc_n<int>(env, nmem);
      double *weights = mem_alloc_n<double>(env, nmem);
      int *index = mem_alloc_n<int>(env, std::max(s->count, 1));
      const char **names = s->names ? mem_alloc_n<const char *>(env, nsets) : nullptr;
      if (!types || !begins || !members || !weights || !index || (s->names && !names)) {
        st = VRNERR_NO_MEMORY;
      } else {
        int at = 0;
        int64_t p = 0;
        for (int i = 0; i < s->count; ++i) {
          work += 4;
          // Set before the skips, so that a set not transferred leaves a valid -1 for the
          // remapping of sos_map below.
          index[i] = -1;
          if (!considered(i)) continue;
          const int64_t start = p;
          for (int64_t k = s->begins[i]; k < s->begins[i + 1]; ++k)
            if (col_map[s->members[k]] >= 0) {
              members[p] = col_map[s->members[k]];
              weights[p] = s->weights[k];
              ++p;
            }
          // None of this set's members has a column in the presolved problem, so it gets no
          // position and p has not moved.
          if (p == start) continue;
          types[at] = s->types[i];
          begins[at] = start;
          if (names) names[at] = util_get_name(s->names, i);
          index[i] = at++;
        }
        begins[at] = p;
        for (int o = 0; o < rec->sos_map_len; ++o) {
          ++work;
          // After this step the map leads from the original sets to those of the presolved
          // problem. A map {0, -1, 1} with index {-1, 0} becomes {-1, -1, 0}.
          rec->sos_map[o] = rec->sos_map[o] >= 0 ? index[rec->sos_map[o]] : -1;
        }
        st = mip_copy_sos(env, red, at, p, types, begins, members, weights, names);
        if (st && env->channel_ptr[0]) msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, 1108));
      }
      mem_free(env->allocator, &types);
      mem_free(env->allocator, &begins);
      mem_free(env->allocator, &members);
      mem_free(env->allocator, &weights);
      mem_free(env->allocator, &index);
      mem_free(env->allocator, &names);
    }
  }
  // The priority order is skipped if the transfer of the sets failed, so that the first error is
  // the one returned.
  const PriorityOrder *o = !st && lp->mip ? lp->mip->order : nullptr;
  if (o && o->count > 0) {
    int kept = 0;
    for (int k = 0; k < o->count; ++k) {
      work += 2;
      if (col_map[o->indices[k]] >= 0) ++kept;
    }
    if (kept > 0) {
      int *idx = mem_alloc_n<int>(env, kept);
      // Priorities and directions are optional. An absent array stays null through to
      // mip_copy_order, and a null counts as a failed allocation only if the source array exists.
      int *pri = o->priorities ? mem_alloc_n<int>(env, kept) : nullptr;
      int *dir = o->directions ? mem_alloc_n<int>(env, kept) : nullptr;
      if (!idx || (o->priorities && !pri) || (o->directions && !dir)) {
        st = VRNERR_NO_MEMORY;
      } else {
        int q = 0;
        for (int k = 0; k < o->count; ++k) {
          const int c = col_map[o->indices[k]];
          if (c < 0) continue;
          work += 3;
          idx[q] = c;
          if (pri) pri[q] = o->priorities[k];
          if (dir) dir[q] = o->directions[k];
          ++q;
        }
        st = mip_copy_order(env, red, kept, idx, pri, dir);
        if (st && env->channel_ptr[0]) msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, 1109));
      }
      mem_free(env->allocator, &idx);
      mem_free(env->allocator, &pri);
      mem_free(env->allocator, &dir);
    }
  }
  clk_charge(env_counter(env), work);
  return st;
}

// ---------------------------------------------------------------------------
// SOS maps

void post_get_presolved_sos_index(vrnlp *lp, int sos, int *out) {
  const PresolveRecord *rec = lp ? lp->presolve : nullptr;
  *out = rec && rec->sos_map && sos >= 0 && sos < rec->sos_map_len ? rec->sos_map[sos] : -1;
}

// Finds the original set with rank n, counted from 0, among those large enough to restrict
// something and with at least one member mapped to a presolved column. If set 1 of four has no
// such member, n = 1 yields set 2. The result is -1 when there is no presolved problem with sets
// or n is beyond the last rank.
void post_find_unpresolved_sos(vrnlp *lp, int *out, int n, WorkCounter *counter) {
  *out = -1;
  const PresolveRecord *rec = lp ? lp->presolve : nullptr;
  const SosSetStore *s = lp && lp->data ? lp->data->sos : nullptr;
  if (!rec || !s || !rec->reduced || !rec->reduced->data->sos) return;
  uint64_t work = 0;
  int rank = 0;
  for (int i = 0; i < s->count; ++i) {
    const char t = s->types[i];
    const int64_t size = s->begins[i + 1] - s->begins[i];
    work += 2;
    if (!((t == '1' && size > 1) || (t == '2' && size > 2))) continue;
    bool kept = false;
    for (int64_t k = s->begins[i]; k < s->begins[i + 1] && !kept; ++k) {
      ++work;
      kept = rec->maps.col_map[s->members[k]] >= 0;
    }
    if (!kept) continue;
    if (rank == n) {
      *out = i;
      break;
    }
    ++rank;
  }
  clk_charge(counter, work);
}

// ---------------------------------------------------------------------------
// Added values and sparse starts: the problem's reformulation entries (none
// are loaded in this build, so both answer as for a problem without them).

int post_recompute_added_values(Environment *, vrnlp *, double *) { return 0; }

int post_complete_sparse_start(Environment *env, vrnlp *, int count, const int *ind, const double *val,
                               int *out_ind, double *out_val, int *) {
  for (int k = 0; k < count; ++k) {
    // The output arrays may be the input arrays themselves, in which case the entries are already
    // in place.
    if (out_ind != ind) out_ind[k] = ind[k];
    if (out_val != val) out_val[k] = val[k];
  }
  // A negative count copies nothing; the max keeps it from turning into a huge unsigned charge.
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(std::max(count, 0)));
  return count;
}
