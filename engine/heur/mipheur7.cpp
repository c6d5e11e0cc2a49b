// mipheur7: the heuristic sub-MIP and the auxiliary-solve settings (see mipheur7.h).
#include "heur/mipheur7.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Builds a smaller MIP from a problem under tightened bounds, and sets the parameters for solving
// such a MIP. Columns fixed by the bounds are substituted into right-hand sides and the objective
// constant, rows that can no longer bind are dropped, and what remains is renumbered. The map from
// old to new columns, colmap, is filled before the quadratic objective, SOS sets, indicators and
// quadratic constraints are added, because they all translate their columns through it. In it, -1
// marks a column that is gone and whose value is read from lb. Scratch memory comes from the
// calling environment, while the new problem is created in the sub-environment.
constexpr int kNoMemory = 1001;
constexpr double kFixTol = 1e-10;   // a range at most this is a fixed column
constexpr double kIndTol = 1e-6;    // tolerance of the indicator tests

// Column flags of the build.
constexpr char kNotListed = 0, kKept = 1, kSubstituted = 2;

// The scratch of one build, freed on every exit.
struct BuildScratch {
  // Must be set before the first allocation, since the destructor frees through it. The pointers
  // start null because an early return can leave later arrays unallocated.
  Allocator *a = nullptr;
  char *flag = nullptr;        // [n] kNotListed / kKept / kSubstituted
  int *listed = nullptr;       // [n] listed columns
  int *rows = nullptr;         // [m] touched rows
  int *rowmap = nullptr;       // [m] new row index or -1
  int *freecnt = nullptr;      // [m] kept columns per row, -1 untouched
  double *minact = nullptr;    // [m]
  double *maxact = nullptr;    // [m]
  // Arrays of the new problem.
  double *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr, *rng = nullptr, *val = nullptr;
  char *ctype = nullptr, *sense = nullptr;
  int64_t *beg = nullptr;
  int *cnt = nullptr, *ind = nullptr;
  // SOS copy.
  char *stypes = nullptr;
  int64_t *sbeg = nullptr;
  int *smem = nullptr;
  double *swt = nullptr;
  ~BuildScratch() {
    mem_free(a, &flag);
    mem_free(a, &listed);
    mem_free(a, &rows);
    mem_free(a, &rowmap);
    mem_free(a, &freecnt);
    mem_free(a, &minact);
    mem_free(a, &maxact);
    mem_free(a, &obj);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &rhs);
    mem_free(a, &rng);
    mem_free(a, &val);
    mem_free(a, &ctype);
    mem_free(a, &sense);
    mem_free(a, &beg);
    mem_free(a, &cnt);
    mem_free(a, &ind);
    mem_free(a, &stypes);
    mem_free(a, &sbeg);
    mem_free(a, &smem);
    mem_free(a, &swt);
  }
};

// Asking for at least one element keeps a zero-length array from looking like a failed allocation.
template <class T> T *take(Allocator *a, int64_t n) {
  return static_cast<T *>(mem_alloc(a, static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T)));
}

// Here every type but 'C' counts, so 'S' does too, unlike the function of the same name in
// mipheur3.cpp.
bool is_integer_type(char t) { return t != 'C'; }

}  // namespace

// ---------------------------------------------------------------------------
// Settings of an auxiliary MIP solve

void heur_set_submip_params(Environment *subenv) {
  // The counter pushed below is popped on the last line, so nothing in between may return early.
  if (!subenv) return;
  // The settings charge no work to the search: the default counter takes it.
  clk_push_counter(subenv->counters, clk_get_default_counter());
  MipParams *M = subenv->mip_params;
  if (M->nodelim <= 2000) prm_set_long(subenv, 2116, -1);
  int32_t v = 0;
  // The value in v is used only when the read succeeds. Several settings below are conditional in
  // this way, so that certain values already present are kept.
  if (prm_get_int(subenv, 2177, &v) == 0 && v == 0) prm_set_long(subenv, VRN_PARAM_CUTPASS, -1);
  prm_set_int(subenv, VRN_PARAM_MCFCUTS, -1);
  prm_set_int(subenv, 2179, 0);
  prm_set_int(subenv, 2178, 0);
  prm_set_double(subenv, VRN_PARAM_CUTSFACTOR, 4.0);
  prm_set_int(subenv, 2077, 0);
  prm_set_double(subenv, 2144, 0.25);
  prm_set_int(subenv, 2145, 0);
  prm_set_int(subenv, 2180, 0);
  prm_set_int(subenv, VRN_PARAM_SYMMETRY, 0);
  if (prm_get_int(subenv, 2136, &v) == 0 && v != 1) prm_set_int(subenv, 2136, -1);
  prm_set_int(subenv, 2146, -1);
  prm_set_int(subenv, 2156, -1);
  prm_set_int(subenv, 2148, 0);
  // Changed only while it is at its default, so an explicit choice survives.
  if (prm_is_at_default(subenv, 2149)) prm_set_int(subenv, 2149, 2);
  prm_set_str(subenv, VRN_PARAM_INTSOLFILEPREFIX, "");
  prm_set_int(subenv, 2155, 0);
  // Non-negative values become 3 and negative ones stay as they are.
  if (prm_get_int(subenv, 2076, &v) == 0 && v >= 0) prm_set_int(subenv, 2076, 3);
  // The value is kept if bit 8 is set and cleared otherwise: 12 stays 12, while 5 becomes 0.
  if (prm_get_int(subenv, 2182, &v) == 0 && !(v & 8)) prm_set_int(subenv, 2182, 0);
  prm_set_int(subenv, VRN_PARAM_BENDERSSTRATEGY, -1);
  prm_set_int(subenv, 2201, -1);
  // Written directly: the bits are outside what the setter's checks expect.
  M->reduction_mask_mip2 |= static_cast<int64_t>(0x8000 | 0x10000);
  clk_pop_counter(subenv->counters);
}

// ---------------------------------------------------------------------------
// Quadratic objective

int heur_submip_restrict_qp(Environment *subenv, vrnlp *sub, vrnlp *cur, const double *lb, const double *,
                            double *newobj, double *constant, const int *colmap) {
  // Splits the objective 0.5 x'Qx by whether the columns of a term survive. Terms between two
  // surviving columns go to the new matrix, and the others are folded into newobj or the constant.
  // It needs colmap complete and the fixed values in lb.
  int st = 0;
  const int n = cur->data->ncols, nc = sub->data->ncols;
  const int64_t nz = qp_get_num_qpnz(subenv, cur, &st);
  if (st) return st;
  // Without quadratic terms the linear objective already loaded in the new problem is right as it
  // stands.
  if (nz <= 0) return 0;
  Allocator *a = subenv->allocator;
  WorkCounter *wc = env_counter(subenv);
  int64_t *qbeg = take<int64_t>(a, n + 1);
  int32_t *qind = take<int32_t>(a, nz);
  double *qval = take<double>(a, nz);
  int64_t *nbeg = take<int64_t>(a, nc + 1);
  int32_t *ncnt = take<int32_t>(a, nc);
  int32_t *nind = take<int32_t>(a, nz);
  double *nval = take<double>(a, nz);
  int *idx = take<int>(a, nc);
  auto release = [&]() {
    mem_free(a, &qbeg);
    mem_free(a, &qind);
    mem_free(a, &qval);
    mem_free(a, &nbeg);
    mem_free(a, &ncnt);
    mem_free(a, &nind);
    mem_free(a, &nval);
    mem_free(a, &idx);
  };
  if (!qbeg || !qind || !qval || !nbeg || !ncnt || !nind || !nval || !idx) {
    release();
    return kNoMemory;
  }
  int64_t got = 0, surplus = 0;
  st = qp_get_quad(subenv, cur, &got, qbeg, qind, qval, nz, &surplus, 0, n - 1);
  if (st) {
    release();
    return st;
  }
  // The end marker lets the loops read qbeg[k + 1] for the last column too.
  qbeg[n] = got;
  uint64_t work = static_cast<uint64_t>(nc);
  for (int k = 0; k < nc; ++k) ncnt[k] = 0;
  // Counting pass, with the terms of substituted columns.
  for (int k = 0; k < n; ++k) {
    work += 2;
    for (int64_t p = qbeg[k]; p < qbeg[k + 1]; ++p) {
      work += 2;
      const int j = qind[p];
      const int k2 = colmap[k], j2 = colmap[j];
      const double q = qval[p];
      if (k2 >= 0 && j2 >= 0) ++ncnt[k2];
      else if (k2 < 0 && j2 < 0) *constant += 0.5 * lb[k] * lb[j] * q;
      else if (k2 < 0) newobj[j2] += 0.5 * lb[k] * q;
      else newobj[k2] += 0.5 * lb[j] * q;
    }
  }
  nbeg[0] = 0;
  // Counts become start positions: 2, 0, 3 gives 0, 2, 2, 5. The counts are then cleared and
  // reused as fill cursors by the second pass.
  for (int k = 0; k < nc; ++k) nbeg[k + 1] = nbeg[k] + ncnt[k];
  work += 3u * static_cast<uint64_t>(nc);
  for (int k = 0; k < nc; ++k) ncnt[k] = 0;
  // Filling pass.
  for (int k = 0; k < n; ++k) {
    work += 2;
    const int k2 = colmap[k];
    if (k2 < 0) continue;
    for (int64_t p = qbeg[k]; p < qbeg[k + 1]; ++p) {
      work += 4;
      const int j2 = colmap[qind[p]];
      if (j2 < 0) continue;
      const int64_t at = nbeg[k2] + ncnt[k2]++;
      nind[at] = j2;
      nval[at] = qval[p];
    }
  }
  st = qp_copy_quad(subenv, sub, nbeg, ncnt, nind, nval);
  if (!st) {
    for (int k = 0; k < nc; ++k) idx[k] = k;
    work += 3u * static_cast<uint64_t>(nc);
    // The caller loaded the linear objective before this function ran, so the coefficients changed
    // by the folding have to be written again.
    st = lp_chg_obj(subenv, sub, nc, idx, newobj);
  }
  clk_charge(wc, work);
  release();
  return st;
}

// ---------------------------------------------------------------------------
// Quadratic constraints

int heur_submip_restrict_qconstrs(Environment *subenv, vrnlp *sub, const QconstrSet *set, const double *lb,
                                  const double *, const int *colmap, int *infeasible) {
  // Rewrites each constraint for the surviving columns in less-or-equal form. What comes out may
  // still be quadratic, may have become a linear row, or may be a plain comparison of constants.
  if (!set || set->count == 0) return 0;
  Allocator *a = subenv->allocator;
  WorkCounter *wc = env_counter(subenv);
  const double eprhs = subenv->lp_params->eprhs;
  int64_t room = 1;
  // A quadratic term with one fixed column becomes a linear one, so the linear arrays must hold
  // both kinds of term.
  for (int c = 0; c < set->count; ++c) room = std::max<int64_t>(room, set->items[c]->lin_count + set->items[c]->quad_count);
  int *li = take<int>(a, room), *qr = take<int>(a, room), *qc = take<int>(a, room);
  double *lv = take<double>(a, room), *qv = take<double>(a, room);
  int st = (!li || !qr || !qc || !lv || !qv) ? kNoMemory : 0;
  uint64_t work = 0;
  for (int c = 0; c < set->count && !st; ++c) {
    const Qconstr *q = set->items[c];
    const double sg = q->sense == 'G' ? -1.0 : 1.0;
    double r = sg * q->rhs;
    int nl = 0, nq = 0;
    for (int t = 0; t < q->lin_count; ++t) {
      work += 4;
      const int j = q->lin_ind[t], j2 = colmap[j];
      if (j2 < 0) {
        // A fixed column's contribution is a constant and moves to the right-hand side with its
        // sign reversed.
        r -= sg * q->lin_val[t] * lb[j];
      } else {
        li[nl] = j2;
        lv[nl++] = sg * q->lin_val[t];
      }
    }
    for (int t = 0; t < q->quad_count; ++t) {
      work += 6;
      const int i = q->quad_row[t], j = q->quad_col[t];
      const int i2 = colmap[i], j2 = colmap[j];
      const double v = sg * q->quad_val[t];
      if (i2 < 0 && j2 < 0) {
        r -= v * lb[i] * lb[j];
      } else if (i2 < 0) {
        li[nl] = j2;
        // Unlike the quadratic objective there is no factor of one half: 3 * x * y with x fixed at
        // 2 becomes 6 * y.
        lv[nl++] = v * lb[i];
      } else if (j2 < 0) {
        li[nl] = i2;
        lv[nl++] = v * lb[j];
      } else {
        qr[nq] = i2;
        qc[nq] = j2;
        qv[nq++] = v;
      }
    }
    // Linear terms by column, equal columns merged.
    util_sort_int_double(nl, li, lv, wc);
    int m = 0;
    for (int t = 0; t < nl; ++t) {
      if (m > 0 && li[m - 1] == li[t]) {
        lv[m - 1] += lv[t];
        work += 3;
      } else {
        li[m] = li[t];
        lv[m++] = lv[t];
      }
    }
    nl = m;
    const char L = 'L';
    if (nq > 0) {
      st = qc_add_qconstr(subenv, sub, nl, nq, r, L, li, lv, qr, qc, qv, nullptr);
    } else if (nl > 0) {
      const int64_t beg = 0;
      // The new linear row goes after the rows already in the problem, so it has no counterpart in
      // the caller's row map.
      st = lp_add_rows(subenv, sub, 0, 1, nl, &r, &L, &beg, li, lv, nullptr, nullptr);
    } else if (r < -eprhs && infeasible) {
      *infeasible = 1;
    }
  }
  clk_charge(wc, work);
  mem_free(a, &li);
  mem_free(a, &qr);
  mem_free(a, &qc);
  mem_free(a, &lv);
  mem_free(a, &qv);
  return st;
}

// ---------------------------------------------------------------------------
// Build

int heur_build_submip(Environment *env, Environment *subenv, vrnlp *mip, vrnlp *cur, vrnlp **out,
                      const SubmipSosStore *sos, double sos_tol, const SubmipIndicatorStore *ind,
                      const char *ctype, const double *obj, const double *lb, const double *ub, const char *sense,
                      const int *cols, int ncols_listed, int keep_cuts, int force, int check_empty_rows, int *colmap,
                      int *newcols, int *revmap, int *infeasible) {
  // The outputs are cleared before the argument check, so a caller that gets an error finds a null
  // problem. newcols, infeasible, revmap and obj may be null; without obj the new problem gets a
  // zero objective and no constant.
  if (out) *out = nullptr;
  if (newcols) *newcols = 0;
  if (infeasible) *infeasible = 0;
  if (!out || !colmap || !lb || !ub || !ctype) return VRNERR_NULL_POINTER;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  // 1. Unscaled data and the work block.
  lp_unscale_temporarily(env, cur);
  const ProblemData *d = cur->data;
  const int n = d->ncols, m = d->nrows;
  // Rows of cur from this index on were added beyond the rows of mip and are treated as cuts in
  // step 7.
  const int mip_rows = mip ? mip->data->nrows : m;
  const char *rsense = sense ? sense : d->sense;
  const double tol = env->lp_params->eprhs;
  BuildScratch s;
  s.a = env->allocator;
  s.flag = take<char>(s.a, n);
  s.listed = take<int>(s.a, n);
  s.rows = take<int>(s.a, m);
  s.rowmap = take<int>(s.a, m);
  s.freecnt = take<int>(s.a, m);
  s.minact = take<double>(s.a, m);
  s.maxact = take<double>(s.a, m);
  if (!s.flag || !s.listed || !s.rows || !s.rowmap || !s.freecnt || !s.minact || !s.maxact) return kNoMemory;
  std::memset(s.flag, 0, static_cast<size_t>(std::max(n, 1)));
  for (int i = 0; i < m; ++i) {
    s.rowmap[i] = -1;
    // -1 marks a row no listed column has touched, whereas 0 means that it was touched by
    // substituted columns only.
    s.freecnt[i] = -1;
    s.minact[i] = s.maxact[i] = 0;
  }
  work += 2u * static_cast<uint64_t>(n / 2) + 2u * static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(m / 2) +
          static_cast<uint64_t>(m / 2);
  int nlisted = 0;
  bool infeas = false;
  // 2. SOS sets: active members of open sets are kept.
  int open_sets = 0;
  if (sos) {
    for (int k = 0; k < sos->count; ++k) {
      const int64_t b = sos->begins[k], e = sos->begins[k + 1];
      work += 2u + 3u * static_cast<uint64_t>(e - b);
      int active = 0;
      int64_t first = -1, last = -1;
      for (int64_t p = b; p < e; ++p) {
        const int j = sos->members[p];
        if (ub[j] > sos_tol) {
          ++active;
          if (first < 0) first = p;
          last = p;
          // Active members of a type '1' set are kept even when their range is zero. They are
          // flagged while counting, before it is known whether the set has more than one.
          if (sos->types[k] == '1' && s.flag[j] == kNotListed) {
            s.flag[j] = kKept;
            s.listed[nlisted++] = j;
          }
        }
      }
      if (sos->types[k] == '1') {
        if (active > 1) ++open_sets;
      } else if (sos->types[k] == '2' && active > 1 && first + 1 < last) {
        ++open_sets;
        work += 2u * static_cast<uint64_t>(e - b);
        for (int64_t p = b; p < e; ++p) {
          const int j = sos->members[p];
          // Inactive members are kept as well, because type '2' depends on adjacency: dropping
          // position 4 would make 3 and 5 look like neighbours.
          if (s.flag[j] == kNotListed) {
            s.flag[j] = kKept;
            s.listed[nlisted++] = j;
          }
        }
      }
    }
  }
  // 3. Columns: listed when not at zero, kept when free, else substituted.
  const int nscan = cols ? ncols_listed : n;
  work += (cols ? 4u : 3u) * static_cast<uint64_t>(std::max(nscan, 0));
  for (int q = 0; q < nscan; ++q) {
    const int j = cols ? cols[q] : q;
    // Out-of-range indices, columns kept for an SOS set and repeated entries in cols are skipped.
    // When cols is given it has to name every column not fixed at zero, since an unlisted column
    // adds nothing to activities or right-hand sides.
    if (j < 0 || j >= n || s.flag[j] != kNotListed) continue;
    const double range = ub[j] - lb[j];
    if (range < -1e-6) infeas = true;
    // A column fixed at zero changes nothing and is left unlisted. Bounds [0, 0] are ignored, [2,
    // 2] is substituted and [0, 1] is kept.
    if (lb[j] != 0.0 || range > kFixTol) {
      s.flag[j] = range > kFixTol ? kKept : kSubstituted;
      s.listed[nlisted++] = j;
    }
  }
  // 4. Anything worth a sub-MIP?
  int kept = 0, kept_int = 0;
  for (int q = 0; q < nlisted; ++q) {
    const int j = s.listed[q];
    if (s.flag[j] == kKept) {
      ++kept;
      if (is_integer_type(ctype[j])) ++kept_int;
    }
  }
  // Returning 0 with a null *out means there is nothing to solve, not an error, so callers must
  // test the pointer too. force overrides the need for integer columns, open sets or indicators,
  // but not the need for a kept column.
  if (kept == 0 || (!force && kept_int == 0 && open_sets == 0 && !ind)) {
    clk_charge(wc, work);
    if (infeasible) *infeasible = infeas ? 1 : 0;
    for (int j = 0; j < n; ++j) colmap[j] = -1;
    return 0;
  }
  // SOS members were listed first, so sorting brings back column order and makes new indices rise
  // with the old ones.
  util_sort_int(nlisted, s.listed, wc);
  // 5. Row activities over the listed columns.
  int ntouched = 0;
  int64_t kept_nz_bound = 0;
  for (int q = 0; q < nlisted; ++q) {
    const int j = s.listed[q];
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    work += 9u + 5u * static_cast<uint64_t>(e - b);
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      const double a = d->matval[p];
      if (s.freecnt[i] < 0) {
        s.freecnt[i] = 0;
        s.rows[ntouched++] = i;
      }
      // The smallest activity takes the lower bound for a positive coefficient and the upper bound
      // for a negative one. With 2x, x in [0, 3], and -y, y in [1, 4], the range is -4 to 5.
      if (a > 0) {
        s.minact[i] += a * lb[j];
        s.maxact[i] += a * ub[j];
      } else {
        s.minact[i] += a * ub[j];
        s.maxact[i] += a * lb[j];
      }
      if (s.flag[j] == kKept) {
        ++s.freecnt[i];
        // An upper limit for the matrix arrays: rows dropped in step 7 take their entries with
        // them.
        ++kept_nz_bound;
      }
    }
  }
  // Rows were recorded in the order columns touched them; sorting keeps the original row order in
  // the new problem.
  util_sort_int(ntouched, s.rows, wc);
  work += 5u * static_cast<uint64_t>(ntouched);
  // 6. Untouched rows have activity 0.
  if (check_empty_rows) {
    work += static_cast<uint64_t>(m);
    for (int i = 0; i < m && !infeas; ++i) {
      if (s.freecnt[i] >= 0) continue;
      work += 2;
      const double b = d->rhs[i];
      // With activity 0 the row must hold as it stands: 0 <= -1 and 0 >= 2 both make the problem
      // infeasible.
      if ((b > tol && rsense[i] != 'L') || (b < -tol && rsense[i] != 'G')) infeas = true;
    }
  }
  // 7. Classify the touched rows.
  int nrows_new = 0;
  for (int q = 0; q < ntouched; ++q) {
    const int i = s.rows[q];
    const double mn = s.minact[i], mx = s.maxact[i], b = d->rhs[i];
    const char sn = rsense[i];
    // A row whose activity can no longer change is either satisfied or violated for good, so it is
    // tested here and never copied.
    if (s.freecnt[i] == 0 || std::fabs(mx - mn) < kFixTol) {
      bool viol = false;
      if (sn == 'G') viol = b - tol > mx;
      else if (sn == 'L') viol = mn > b + tol;
      else if (sn == 'E' || sn == 'R') viol = b - tol > mx || mn > b + tol;
      if (viol) infeas = true;
      continue;
    }
    // This comes after the test above, so a cut whose activity is settled can still prove
    // infeasibility even when cuts are not kept.
    if (i >= mip_rows && !keep_cuts) continue;
    bool keep = false;
    if (sn == 'E' || sn == 'R') keep = mn < b - tol || mx > b + tol;
    else if (sn == 'L') keep = mx > b + tol;
    else if (sn == 'G') keep = mn < b - tol;
    if (keep) s.rowmap[i] = nrows_new++;
  }
  // 8. Arrays of the new problem.
  const bool has_rng = d->rngval != nullptr;
  s.obj = take<double>(s.a, kept);
  // The extra element holds the terminating zero written after the last column.
  s.ctype = take<char>(s.a, kept + 1);
  s.lb = take<double>(s.a, kept);
  s.ub = take<double>(s.a, kept);
  s.beg = take<int64_t>(s.a, kept + 1);
  s.cnt = take<int>(s.a, kept);
  s.rhs = take<double>(s.a, nrows_new);
  s.sense = take<char>(s.a, nrows_new + 1);
  if (has_rng) s.rng = take<double>(s.a, nrows_new);
  s.ind = take<int>(s.a, kept_nz_bound);
  s.val = take<double>(s.a, kept_nz_bound);
  if (!s.obj || !s.ctype || !s.lb || !s.ub || !s.beg || !s.cnt || !s.rhs || !s.sense || (has_rng && !s.rng) ||
      !s.ind || !s.val) {
    clk_charge(wc, work);
    return kNoMemory;
  }
  // 9. Kept rows and the objective constant.
  for (int q = 0; q < ntouched; ++q) {
    const int i = s.rows[q];
    const int r = s.rowmap[i];
    if (r < 0) continue;
    s.sense[r] = rsense[i];
    s.rhs[r] = d->rhs[i];
    if (has_rng) s.rng[r] = d->rngval[i];
    work += has_rng ? 4u : 2u;
  }
  double constant = obj ? d->objoffset : 0.0;
  // 10. Columns: substitution or renumbering.
  for (int j = 0; j < n; ++j) colmap[j] = -1;
  int nc = 0;
  int64_t nz = 0;
  for (int q = 0; q < nlisted; ++q) {
    const int j = s.listed[q];
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    if (s.flag[j] == kSubstituted) {
      const double v = lb[j];
      work += 2u * static_cast<uint64_t>(e - b);
      for (int64_t p = b; p < e; ++p) {
        const int r = s.rowmap[d->matind[p]];
        // The fixed contribution moves to the right: 2x + 3y <= 10 with x = 2 becomes 3y <= 6.
        // Dropped rows need no update.
        if (r >= 0) s.rhs[r] -= d->matval[p] * v;
      }
      if (obj) constant += obj[j] * v;
      continue;
    }
    work += 3u * static_cast<uint64_t>(e - b);
    s.obj[nc] = obj ? obj[j] : 0.0;
    s.ctype[nc] = ctype[j];
    s.lb[nc] = lb[j];
    s.ub[nc] = ub[j];
    s.beg[nc] = nz;
    for (int64_t p = b; p < e; ++p) {
      const int r = s.rowmap[d->matind[p]];
      if (r < 0) continue;
      // Entries keep their order within the column but carry new row numbers, and those in dropped
      // rows are left out.
      s.ind[nz] = r;
      s.val[nz] = d->matval[p];
      ++nz;
    }
    s.cnt[nc] = static_cast<int>(nz - s.beg[nc]);
    // colmap and revmap are inverse to each other on kept columns; substituted ones stay at -1.
    colmap[j] = nc;
    if (revmap) revmap[nc] = j;
    ++nc;
  }
  s.beg[nc] = nz;
  s.ctype[nc] = 0;
  clk_charge(wc, work);
  // The work so far has been charged, so the counter restarts to keep the final charge from
  // counting it twice.
  work = 0;
  // 11. The new problem.
  int st = 0;
  vrnlp *sub = lp_create_problem(subenv, &st, "");
  if (!sub) return st ? st : kNoMemory;
  st = lp_copy_lp(subenv, sub, nc, nrows_new, d->objsen, s.obj, s.rhs, s.sense, s.beg, s.cnt, s.ind, s.val, s.lb,
                  s.ub, has_rng ? s.rng : nullptr, nullptr, nullptr);
  if (!st) st = mip_copy_ctypes(subenv, sub, s.ctype);
  // 12. The quadratic objective.
  if (!st && obj && lp_has_qp_data(cur)) st = heur_submip_restrict_qp(subenv, sub, cur, lb, ub, s.obj, &constant, colmap);
  // 13. SOS sets restricted to the new columns.
  if (!st && sos && sos->count > 0) {
    int64_t total = sos->begins[sos->count] - sos->begins[0];
    s.stypes = take<char>(s.a, sos->count);
    s.sbeg = take<int64_t>(s.a, sos->count + 1);
    s.smem = take<int>(s.a, total);
    s.swt = take<double>(s.a, total);
    if (!s.stypes || !s.sbeg || !s.smem || !s.swt) st = kNoMemory;
    int nsets = 0;
    int64_t pos = 0;
    for (int k = 0; !st && k < sos->count; ++k) {
      if (sos->types[k] != '1' && sos->types[k] != '2') continue;
      const int64_t start = pos;
      work += 3;
      for (int64_t p = sos->begins[k]; p < sos->begins[k + 1]; ++p) {
        work += 5;
        const int j2 = colmap[sos->members[p]];
        if (j2 < 0) continue;
        s.smem[pos] = j2;
        s.swt[pos] = sos->weights[p];
        ++pos;
      }
      // A set with fewer than two members left restricts nothing. Resetting pos lets the next set
      // overwrite its entries.
      if (pos - start > 1) {
        s.stypes[nsets] = sos->types[k];
        s.sbeg[nsets] = start;
        ++nsets;
      } else {
        pos = start;
      }
    }
    s.sbeg[nsets] = pos;
    if (!st && nsets > 0) st = mip_add_sos(subenv, sub, nsets, pos, s.stypes, s.sbeg, s.smem, s.swt, nullptr);
  }
  // 14. Indicator constraints.
  if (!st && ind) {
    for (int k = 0; !st && k < ind->count; ++k) {
      work += 8 + 4;
      // An indicator here links the binary indcol to a condition on one column, lincol, with
      // coefficient 1.
      const int z = ind->indcol[k], sc = ind->lincol[k];
      const bool at_one = ind->active[k] > 0;
      double r = ind->rhs[k];
      const char sn = ind->sense[k];
      double mn = 0, mx = 0;
      const int s2 = colmap[sc];
      if (s2 < 0) {
        // A fixed linear column moves into the right-hand side and its activity becomes 0. With
        // the column at 3 and the condition <= 5, the test below is 0 <= 2.
        r -= lb[sc];
      } else {
        mn = lb[sc];
        mx = ub[sc];
      }
      const int z2 = colmap[z];
      const double zv = lb[z];
      if (z2 < 0 && ((at_one && zv < 0.5) || (!at_one && zv > 0.5))) continue;  // never active
      // The bounds of the linear column decide whether the condition can never hold or always
      // holds. For an equality only the first is tested, so always stays false.
      bool never = false, always = false;
      if (sn == 'G') {
        never = mx < r - kIndTol;
        always = mn > r - kIndTol;
      } else if (sn == 'L') {
        never = mn > r + kIndTol;
        always = mx < r + kIndTol;
      } else {
        never = mx < r - kIndTol || mn > r + kIndTol;
      }
      if (never) {
        // An impossible condition forces the binary to its inactive value: upper bound 0 if it
        // triggers at one, lower bound 1 if it triggers at zero. A binary already fixed at its
        // active value makes the problem infeasible.
        if (z2 >= 0) {
          const int idx = z2;
          const char which = at_one ? 'U' : 'L';
          const double bd = at_one ? 0.0 : 1.0;
          st = lp_chg_bounds(subenv, sub, 1, &idx, &which, &bd);
        } else {
          infeas = true;
        }
        continue;
      }
      // A condition that always holds needs no constraint, nor does one on a fixed column that
      // passed the test above.
      if (always || s2 < 0) continue;
      if (z2 >= 0) {
        const double one = 1.0;
        // The flag after the binary is 1 when the condition applies at value zero.
        st = gc_add_indicator(subenv, sub, z2, at_one ? 0 : 1, 1, sn, r, &s2, &one, 1, nullptr);
      } else {
        // The indicator is fixed at its active value: a bound on the linear column.
        if (sn == 'L' || sn == 'E') {
          const char which = 'U';
          const double bd = std::min(s.ub[s2], r);
          st = lp_chg_bounds(subenv, sub, 1, &s2, &which, &bd);
        }
        if (!st && (sn == 'G' || sn == 'E')) {
          const char which = 'L';
          const double bd = std::max(s.lb[s2], r);
          st = lp_chg_bounds(subenv, sub, 1, &s2, &which, &bd);
        }
      }
    }
  }
  // 15. Quadratic constraints.
  if (!st && cur->qconstrs && cur->qconstrs->count > 0) {
    int qinf = 0;
    // Any constraints that turn linear are appended as rows here, after those numbered by rowmap.
    st = heur_submip_restrict_qconstrs(subenv, sub, cur->qconstrs, lb, ub, colmap, &qinf);
    if (qinf) infeas = true;
  }
  // 16. The objective constant.
  if (!st && obj) st = lp_chg_objoffset(subenv, sub, constant);
  clk_charge(wc, work);
  if (st) {
    // The problem is freed in the environment that created it and *out stays null, though colmap
    // may already be filled.
    lp_free_problem(subenv, &sub);
    return st;
  }
  *out = sub;
  if (newcols) *newcols = nc;
  // A problem can be returned together with this flag set, so a caller has to check both before
  // solving.
  if (infeasible) *infeasible = infeas ? 1 : 0;
  return 0;
}
