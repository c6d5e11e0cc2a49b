// submip: the heuristic sub-MIP and the auxiliary-solve settings (see submip.h).
#include "mip/heur/submip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "mip/heur/before_lp.h"
#include "mip/heur/dispatch.h"
#include "mip/heur/common.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/presolve/road.h"
#include "mip/node/presolved_values.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_pool.h"
#include "mip/subsolve/sub_order.h"
#include "mip/subsolve/subsolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Raises the search record's count of heuristics in progress for its lifetime.
struct InProgress {
  MipSearchRecord *search;
  // Dereferences s without a test, so a user checks the search record first. Runs nest, for
  // example a schedule that reaches heur_solve_submip, and the count then rises by more than one.
  explicit InProgress(MipSearchRecord *s) : search(s) { ++search->heuristics_in_progress; }
  ~InProgress() { --search->heuristics_in_progress; }
  // A copy would lower the count a second time in its destructor.
  InProgress(const InProgress &) = delete;
  InProgress &operator=(const InProgress &) = delete;
};

constexpr int kNoMemory = 1001;
constexpr double kFixTol = 1e-10;   // a range at most this is a fixed column
constexpr double kIndTol = 1e-6;    // tolerance of the indicator tests
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Column flags of the build.
constexpr char kNotListed = 0, kKept = 1, kSubstituted = 2;

// The scratch of one build, freed on every exit.
struct BuildScratch {
  // Has to be set before the first take, because the destructor frees through it;
  // heur_build_submip does so right after declaring the scratch.
  Allocator *a = nullptr;
  char *flag = nullptr;        // [n] kNotListed / kKept / kSubstituted
  int *listed = nullptr;       // [n] listed columns
  int *rows = nullptr;         // [m] touched rows
  int *rowmap = nullptr;       // [m] new row index or -1
  // -1 and 0 differ: 0 is a row that listed columns reach but no kept one, so its activity is a
  // constant; -1 is a row that no listed column reaches, with activity 0.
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

template <class T> T *take(Allocator *a, int64_t n) {
  // A count of 0 still asks for one element, so callers can read a null result as memory failure
  // even for a problem without rows.
  return static_cast<T *>(mem_alloc(a, static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T)));
}

bool is_integer_type(char t) { return t != 'C'; }

// The SOS sets of a problem as the builder reads them (the arrays are the
// problem's own); null without sets.
const SubmipSosStore *problem_sos_store(const ProblemData *d, SubmipSosStore *out) {
  const SosSetStore *s = d ? d->sos : nullptr;
  if (!s || s->count <= 0) return nullptr;
  *out = SubmipSosStore{s->count, s->types, s->begins, s->members, s->weights};
  // The result is the caller's own out, so it is valid as long as that variable lives; the set
  // arrays are not copied.
  return out;
}

// The indicator constraints of a problem as the builder reads them: the
// entries with an indicator column (active at 1 or at 0).  Entries that are
// always active or dropped have no indicator to restrict and stay out; the
// completion of a sub-MIP solution on the node LP still checks them.
struct ProblemIndicatorStore {
  Allocator *a = nullptr;
  char *sense = nullptr;
  double *rhs = nullptr;
  int32_t *indcol = nullptr, *lincol = nullptr, *active = nullptr;
  // Points into the arrays above, so this object has to outlive the build and the completion that
  // read the store.
  SubmipIndicatorStore store{};
  ~ProblemIndicatorStore() {
    mem_free(a, &sense);
    mem_free(a, &rhs);
    mem_free(a, &indcol);
    mem_free(a, &lincol);
    mem_free(a, &active);
  }
  // 0, or 1001 when the arrays cannot be had.  The copy charges nothing: the
  // build and the completion charge per constraint they visit.
  int fill(Environment *env, const vrnlp *lp) {
    const IndicatorSet *set = mip_indicator_set_of(lp);
    // Without constraints the store keeps count 0, and get then gives null rather than an empty
    // store.
    if (!set || set->count <= 0) return 0;
    a = env->allocator;
    const int c = set->count;
    sense = take<char>(a, c);
    rhs = take<double>(a, c);
    indcol = take<int32_t>(a, c);
    lincol = take<int32_t>(a, c);
    active = take<int32_t>(a, c);
    if (!sense || !rhs || !indcol || !lincol || !active) return kNoMemory;
    int k = 0;
    for (int e = 0; e < c; ++e) {
      // States 1 and -1 are the entries with an indicator; the sign goes on as active, which the
      // readers test with > 0.
      if (set->state[e] != 1 && set->state[e] != -1) continue;
      if (set->indicator_column[e] < 0 || set->constrained_column[e] < 0) continue;
      sense[k] = set->sense[e];
      rhs[k] = set->rhs[e];
      indcol[k] = set->indicator_column[e];
      lincol[k] = set->constrained_column[e];
      active[k++] = set->state[e];
    }
    // k may be smaller than c: of five entries with two always active, three are stored at 0 to 2
    // and the rest of the arrays stays unused.
    store = SubmipIndicatorStore{k, sense, rhs, indcol, lincol, active};
    return 0;
  }
  // Null matters to heur_build_submip: a store that is present makes it build a sub-MIP even when
  // no integer column is left free.
  const SubmipIndicatorStore *get() const { return store.count > 0 ? &store : nullptr; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Quadratic objective

int heur_submip_restrict_qp(Environment *subenv, vrnlp *sub, vrnlp *cur, const double *lb, const double *,
                            double *newobj, double *constant, const int *colmap) {
  // Splits the terms of 0.5 x'Qx by colmap: kept pairs go into the new matrix, pairs with one
  // fixed column into newobj, pairs of fixed columns into constant. On entry newobj has to hold
  // the linear objective of the new columns and constant the constant so far, because both are
  // added to.
  int st = 0;
  const int n = cur->data->ncols, nc = sub->data->ncols;
  const int64_t nz = qp_get_num_qpnz(subenv, cur, &st);
  if (st) return st;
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
  // qp_get_quad is asked for columns 0 to n - 1; the end mark at n lets the loops use qbeg[k + 1]
  // for the last column too.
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
      // Example: a fixed x_k = 3 and q = 4 stored at (k, j) and (j, k). Each of the two entries
      // adds 0.5 * 3 * 4 = 6 to the coefficient of x_j, together 12, which is what 0.5 (4 + 4) 3
      // x_j asks for. A column left out at zero also has colmap -1, and its lower bound 0 makes
      // its terms vanish.
      if (k2 >= 0 && j2 >= 0) ++ncnt[k2];
      else if (k2 < 0 && j2 < 0) *constant += 0.5 * lb[k] * lb[j] * q;
      else if (k2 < 0) newobj[j2] += 0.5 * lb[k] * q;
      else newobj[k2] += 0.5 * lb[j] * q;
    }
  }
  nbeg[0] = 0;
  for (int k = 0; k < nc; ++k) nbeg[k + 1] = nbeg[k] + ncnt[k];
  work += 3u * static_cast<uint64_t>(nc);
  // The counts start again from 0 and serve as fill positions; the second pass meets the same kept
  // pairs, so they end at the values that nbeg was built from.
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
    // The linear objective is written once more because the cross terms changed newobj after the
    // new problem had been loaded with it.
    for (int k = 0; k < nc; ++k) idx[k] = k;
    work += 3u * static_cast<uint64_t>(nc);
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
  if (!set || set->count == 0) return 0;
  Allocator *a = subenv->allocator;
  WorkCounter *wc = env_counter(subenv);
  const double eprhs = subenv->lp_params->eprhs;
  // A product term turns linear when one factor is fixed, so the linear part of a constraint may
  // need up to linnz + qnz entries.
  int64_t room = 1;
  for (int c = 0; c < set->count; ++c) room = std::max<int64_t>(room, set->items[c]->linnz + set->items[c]->qnz);
  int *li = take<int>(a, room), *qr = take<int>(a, room), *qc = take<int>(a, room);
  double *lv = take<double>(a, room), *qv = take<double>(a, room);
  int st = (!li || !qr || !qc || !lv || !qv) ? kNoMemory : 0;
  uint64_t work = 0;
  for (int c = 0; c < set->count && !st; ++c) {
    const Qconstr *q = set->items[c];
    // 'G' constraints are negated so that one form, 'L', is added. Example: x y + z >= 4 with y
    // fixed at 2 starts with r = -4, gets the linear terms -2 x and -z, and becomes -2 x - z <=
    // -4.
    const double sg = q->sense == 'G' ? -1.0 : 1.0;
    double r = sg * q->rhs;
    int nl = 0, nq = 0;
    for (int t = 0; t < q->linnz; ++t) {
      work += 4;
      const int j = q->linind[t], j2 = colmap[j];
      if (j2 < 0) {
        r -= sg * q->linval[t] * lb[j];
      } else {
        li[nl] = j2;
        lv[nl++] = sg * q->linval[t];
      }
    }
    for (int t = 0; t < q->qnz; ++t) {
      work += 6;
      const int i = q->qrow[t], j = q->qcol[t];
      const int i2 = colmap[i], j2 = colmap[j];
      const double v = sg * q->qval[t];
      if (i2 < 0 && j2 < 0) {
        // No factor 0.5 here, unlike in the objective: a stored term of a quadratic constraint
        // counts in full.
        r -= v * lb[i] * lb[j];
      } else if (i2 < 0) {
        li[nl] = j2;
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
    // A column can occur several times, from the linear part and from products with fixed
    // partners: 3 x + x y with y = 2 gives 3 and 2, merged to 5. m does not run ahead of t, so the
    // merge works in place.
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
    // What is left decides the form: products need a quadratic constraint, linear terms alone a
    // row, and no terms at all the test 0 <= r. The infeasible flag is set there and not cleared
    // anywhere here, so the caller initialises it.
    if (nq > 0) {
      st = qc_add_qconstr(subenv, sub, nl, nq, r, L, li, lv, qr, qc, qv, nullptr);
    } else if (nl > 0) {
      const int64_t beg = 0;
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

namespace {

// The locals of heur_build_submip that its SOS and indicator stage shares.
struct SubmipSetsFrame {
  // The members are references to the builder's locals, so a status, the infeasibility flag or
  // work set here is seen by heur_build_submip directly; the frame may not outlive that call.
  Environment *&subenv;
  vrnlp *&sub;
  const SubmipSosStore *&sos;
  const SubmipIndicatorStore *&ind;
  const double *&lb;
  const double *&ub;
  int *&colmap;
  BuildScratch &s;
  uint64_t &work;
  bool &infeas;
  int &st;
  void submip_restrict_sets();
};

// Steps 13 and 14 of heur_build_submip: the SOS sets restricted to the new
// columns, and the indicator constraints (dropped when never active, a bound
// when their indicator is fixed active, else added).
void SubmipSetsFrame::submip_restrict_sets() {
  // 13. SOS sets restricted to the new columns.
  if (!st && sos && sos->count > 0) {
    // Counted from the first begin, which need not be 0. It is an upper bound, since members
    // without a new column are left out.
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
      // One remaining member restricts nothing, so such a set is dropped and pos goes back to its
      // start for the next set to overwrite. A set with new members 4 and 7 is kept, one with 4
      // alone is not.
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
      const int z = ind->indcol[k], sc = ind->lincol[k];
      const bool at_one = ind->active[k] > 0;
      double r = ind->rhs[k];
      const char sn = ind->sense[k];
      double mn = 0, mx = 0;
      const int s2 = colmap[sc];
      // A substituted linear column has the activity range 0 to 0 after its value moved to the
      // right-hand side: value 5 under x >= 3 gives r = -2, and 0 >= -2 holds.
      if (s2 < 0) {
        r -= lb[sc];
      } else {
        mn = lb[sc];
        mx = ub[sc];
      }
      const int z2 = colmap[z];
      const double zv = lb[z];
      // An indicator fixed at its inactive value switches the constraint off for good. lb serves
      // as the value because a column without a new index is fixed.
      if (z2 < 0 && ((at_one && zv < 0.5) || (!at_one && zv > 0.5))) continue;  // never active
      bool never = false, always = false;
      // The flag never means that no value within the column's bounds satisfies the constraint,
      // always that each of them does, up to the tolerance. For bounds 0 to 3, x >= 5 sets never
      // and x >= 0 sets always. For 'E' the flag always stays false.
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
        if (z2 >= 0) {
          const int idx = z2;
          // The constraint cannot hold, so the indicator must not become active: one active at 1
          // gets upper bound 0, one active at 0 gets lower bound 1.
          const char which = at_one ? 'U' : 'L';
          const double bd = at_one ? 0.0 : 1.0;
          st = lp_chg_bounds(subenv, sub, 1, &idx, &which, &bd);
        } else {
          // Fixed active with a constraint that cannot hold: the whole restricted problem has no
          // solution.
          infeas = true;
        }
        continue;
      }
      // If the linear column is fixed and never is false, the constraint holds within the
      // tolerance, so there is nothing to add either.
      if (always || s2 < 0) continue;
      if (z2 >= 0) {
        const double one = 1.0;
        // The argument after the column says whether the indicator is complemented: 0 for active
        // at 1, 1 for active at 0.
        st = gc_add_indicator(subenv, sub, z2, at_one ? 0 : 1, 1, sn, r, &s2, &one, 1, nullptr);
      } else {
        // The indicator is fixed at its active value: a bound on the linear
        // column, kept in the builder's copy too, so that the next fixed
        // indicator on the column tightens what this one left.
        if (sn == 'L' || sn == 'E') {
          const char which = 'U';
          // With upper bound 10, a first fixed indicator asking x <= 6 gives 6, and a second one
          // asking x <= 8 leaves 6, since the minimum is taken against the updated copy.
          const double bd = std::min(s.ub[s2], r);
          st = lp_chg_bounds(subenv, sub, 1, &s2, &which, &bd);
          s.ub[s2] = bd;
        }
        if (!st && (sn == 'G' || sn == 'E')) {
          const char which = 'L';
          const double bd = std::max(s.lb[s2], r);
          st = lp_chg_bounds(subenv, sub, 1, &s2, &which, &bd);
          s.lb[s2] = bd;
        }
      }
    }
  }
}

}  // namespace

// Restricts cur to the box lb, ub: columns at zero are left out, other fixed ones are substituted
// into right-hand sides and constant, free ones renumbered through colmap. Scratch and work belong
// to env, the new problem to subenv. A return of 0 has two forms: *out set, which the caller
// frees, also when *infeasible is 1; or *out null, when nothing is left to search, with colmap -1
// throughout. In the second form the caller has to evaluate the box itself.
int heur_build_submip(Environment *env, Environment *subenv, vrnlp *mip, vrnlp *cur, vrnlp **out,
                      const SubmipSosStore *sos, double sos_tol, const SubmipIndicatorStore *ind,
                      const char *ctype, const double *obj, const double *lb, const double *ub, const char *sense,
                      const int *cols, int ncols_listed, int keep_cuts, int force, int check_empty_rows, int *colmap,
                      int *newcols, int *revmap, int *infeasible) {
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
  const int mip_rows = mip ? mip->data->nrows : m;
  // A caller may override the row senses; the dual kind uses this to demand equality in rows with
  // a nonzero dual value.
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
        // A member whose upper bound is at most sos_tol counts as staying at zero and is not
        // active.
        if (ub[j] > sos_tol) {
          ++active;
          if (first < 0) first = p;
          last = p;
          // Kept even when fixed, because a substituted member would vanish from the set: one
          // fixed at a nonzero value must stay there to force the others to zero.
          if (sos->types[k] == '1' && s.flag[j] == kNotListed) {
            s.flag[j] = kKept;
            s.listed[nlisted++] = j;
          }
        }
      }
      if (sos->types[k] == '1') {
        if (active > 1) ++open_sets;
      } else if (sos->types[k] == '2' && active > 1 && first + 1 < last) {
        // Type 2 allows two neighbouring nonzeros. Active members at positions 2 and 3 therefore
        // meet no restriction, while 2 and 4 do. The members at zero are kept too in such a set,
        // since the order decides which ones are neighbours.
        ++open_sets;
        work += 2u * static_cast<uint64_t>(e - b);
        for (int64_t p = b; p < e; ++p) {
          const int j = sos->members[p];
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
    // Skips columns that the SOS sets already listed, repeated entries of cols and indices out of
    // range.
    if (j < 0 || j >= n || s.flag[j] != kNotListed) continue;
    const double range = ub[j] - lb[j];
    if (range < -1e-6) infeas = true;
    // Bounds 0 to 0: the column is left out and no row needs to know. 2 to 2: substituted. 0 to 1:
    // kept. With cols given, a column that is neither in it nor listed by a set takes part in
    // nothing below, as if it were zero.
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
  // Without a free integer column, an open set or an indicator, the rest is at most a continuous
  // problem, and no sub-MIP is built unless force asks for it. With no kept column there is
  // nothing to build in either case.
  if (kept == 0 || (!force && kept_int == 0 && open_sets == 0 && !ind)) {
    clk_charge(wc, work);
    if (infeasible) *infeasible = infeas ? 1 : 0;
    for (int j = 0; j < n; ++j) colmap[j] = -1;
    return 0;
  }
  // The SOS step listed its columns first; sorting brings back index order, so the new columns
  // follow the order of the old ones.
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
      // Example: 2 x - 3 y with x in 0 to 1 and y in 0 to 2 lies between -6 and 2. A substituted
      // column adds practically the same amount to both ends.
      if (a > 0) {
        s.minact[i] += a * lb[j];
        s.maxact[i] += a * ub[j];
      } else {
        s.minact[i] += a * ub[j];
        s.maxact[i] += a * lb[j];
      }
      if (s.flag[j] == kKept) {
        ++s.freecnt[i];
        // Counts entries of rows that may still be dropped, so it is an upper bound; the arrays
        // ind and val are sized by it before the columns are filled in.
        ++kept_nz_bound;
      }
    }
  }
  util_sort_int(ntouched, s.rows, wc);
  work += 5u * static_cast<uint64_t>(ntouched);
  // The activities a row allows: a ranged row spans its right-hand side and
  // the right-hand side plus its range value, whichever way the range points.
  auto row_interval = [&](int i, char sn, double *lo, double *hi) {
    const double b = d->rhs[i];
    // rhs 10 with range -4 gives 6 to 10, with range 4 it gives 10 to 14. An 'E' row has r = 0 and
    // both ends at rhs.
    const double r = sn == 'R' && d->rngval ? d->rngval[i] : 0.0;
    *lo = sn == 'L' ? -kInfinity : b + std::min(r, 0.0);
    *hi = sn == 'G' ? kInfinity : b + std::max(r, 0.0);
  };
  // 6. Untouched rows have activity 0.
  if (check_empty_rows) {
    work += static_cast<uint64_t>(m);
    for (int i = 0; i < m && !infeas; ++i) {
      // A row that no listed column reaches keeps activity 0 whatever the sub-MIP does, so a row
      // asking for >= 1 makes the box infeasible.
      if (s.freecnt[i] >= 0) continue;
      work += 2;
      double lo = 0, hi = 0;
      row_interval(i, rsense[i], &lo, &hi);
      if (lo > tol || hi < -tol) infeas = true;
    }
  }
  // 7. Classify the touched rows.
  int nrows_new = 0;
  for (int q = 0; q < ntouched; ++q) {
    const int i = s.rows[q];
    const double mn = s.minact[i], mx = s.maxact[i], b = d->rhs[i];
    const char sn = rsense[i];
    // Such a row is decided already: its activity is a constant, so it is either violated, which
    // makes the box infeasible, or redundant.
    if (s.freecnt[i] == 0 || std::fabs(mx - mn) < kFixTol) {
      double lo = 0, hi = 0;
      row_interval(i, sn, &lo, &hi);
      const bool viol = lo - tol > mx || mn > hi + tol;
      if (viol) infeas = true;
      continue;
    }
    // Rows past the MIP problem's own count are the ones added to cur later; they go into the
    // sub-MIP only on request.
    if (i >= mip_rows && !keep_cuts) continue;
    bool keep = false;
    // A row stays only if the bounds alone could break it: x + y <= 2 over two 0-1 columns has the
    // maximum 2 and is dropped, x + y <= 1 is kept. A row that no point of the box can satisfy
    // passes the test too and is left for the sub-MIP solve to detect.
    if (sn == 'E' || sn == 'R') keep = mn < b - tol || mx > b + tol;
    else if (sn == 'L') keep = mx > b + tol;
    else if (sn == 'G') keep = mn < b - tol;
    if (keep) s.rowmap[i] = nrows_new++;
  }
  // 8. Arrays of the new problem.
  const bool has_rng = d->rngval != nullptr;
  s.obj = take<double>(s.a, kept);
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
    // rows was sorted before the new numbers were given out, so the kept rows stay in their old
    // order.
    const int i = s.rows[q];
    const int r = s.rowmap[i];
    if (r < 0) continue;
    s.sense[r] = rsense[i];
    s.rhs[r] = d->rhs[i];
    if (has_rng) s.rng[r] = d->rngval[i];
    work += has_rng ? 4u : 2u;
  }
  // Without an objective the constant stays 0 as well, so a sub-MIP solved for feasibility does
  // not carry the problem's offset.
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
        // Needs the right-hand sides loaded in the previous step. 2 x + 3 y <= 10 with y = 2
        // becomes 2 x <= 4; a range value stays as it is, since both ends of the row move
        // together.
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
      s.ind[nz] = r;
      s.val[nz] = d->matval[p];
      ++nz;
    }
    // Counted after the dropped rows were passed over, so it can be smaller than the column's
    // count in cur.
    s.cnt[nc] = static_cast<int>(nz - s.beg[nc]);
    colmap[j] = nc;
    if (revmap) revmap[nc] = j;
    ++nc;
  }
  s.beg[nc] = nz;
  // Ends the type string, for which kept + 1 characters were taken.
  s.ctype[nc] = 0;
  clk_charge(wc, work);
  // Cleared after the charge, because the next steps go on adding to work and the total is charged
  // once more at the end.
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
  // Runs after the quadratic objective and, through the shared status, does nothing once an
  // earlier step has failed.
  SubmipSetsFrame sf{subenv, sub, sos, ind, lb, ub, colmap, s, work, infeas, st};
  sf.submip_restrict_sets();
  // 15. Quadratic constraints.
  if (!st && cur->qconstrs && cur->qconstrs->count > 0) {
    int qinf = 0;
    st = heur_submip_restrict_qconstrs(subenv, sub, cur->qconstrs, lb, ub, colmap, &qinf);
    if (qinf) infeas = true;
  }
  // 16. The objective constant.
  if (!st && obj) st = lp_chg_objoffset(subenv, sub, constant);
  clk_charge(wc, work);
  if (st) {
    // The one place where a failed build drops the new problem; *out is still null then.
    lp_free_problem(subenv, &sub);
    return st;
  }
  *out = sub;
  if (newcols) *newcols = nc;
  if (infeasible) *infeasible = infeas ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// The sub-MIP solve driver

namespace {

// Driver calls and the sub-MIP solves they started, over the process (tests
// read them).
std::atomic<int64_t> g_submip_calls{0}, g_submip_rounds{0};

// A null ctype means that no column counts as integer.
bool integer_column(const char *ctype, int j) { return ctype && ctype[j] != 'C'; }

// The bounds that the indicators active at a sub-MIP solution imply on their
// linear columns, put into the node LP one indicator at a time (a later one on
// the same column sees the bounds the earlier one set).  An indicator column
// with a sub-MIP index is active by its value against 0.5, a substituted one by
// its clamped bounds.  A right-hand side beyond the column's other LP bound
// fixes the column at that bound (pool solutions, kind 3) or at the right-hand
// side.  0 or the bound change's status.
int imply_indicator_bounds(Environment *env, vrnlp *node_lp, const SubmipIndicatorStore *ind, const int *colmap,
                           const double *xs, const double *lb, const double *ub, int kind, int n, uint64_t *work) {
  for (int e = 0; e < ind->count; ++e) {
    *work += 4;
    const int z = ind->indcol[e], s = ind->lincol[e];
    if (z < 0 || z >= n || s < 0 || s >= n) continue;
    const bool at_one = ind->active[e] > 0;
    // xs has entries for mapped columns alone, so a substituted indicator is judged by its bounds:
    // active at 1 needs lb above 0.5, active at 0 needs ub below 0.5.
    const bool active = colmap[z] >= 0 ? (xs[colmap[z]] > 0.5) == at_one : at_one ? lb[z] > 0.5 : ub[z] < 0.5;
    if (!active) continue;
    lp_unscale_temporarily(env, node_lp);
    const ProblemData *ld = node_lp->data;
    const double r = ind->rhs[e];
    double lo = ld->lb[s], hi = ld->ub[s];
    // With LP bounds 2 to 8, x <= 5 lowers hi to 5. x <= 1 lies below lo and fixes the column, at
    // 2 for a pool solution and at 1 for the other kinds.
    if (ind->sense[e] != 'G' && r < ub[s] && r < hi) {
      if (r >= lo) hi = r;
      else lo = hi = kind == SUBMIP_POOL ? lo : r;
    }
    // Works on the lo and hi that the upper side left. For 'E' with r = 5 and bounds 2 to 8, hi is
    // 5 by now and lo follows, which fixes the column at 5.
    if (ind->sense[e] != 'L' && r > lb[s] && r > lo) {
      if (r <= hi) lo = r;
      else lo = hi = kind == SUBMIP_POOL ? hi : r;
    }
    if (lo == ld->lb[s] && hi == ld->ub[s]) continue;
    // Both bounds at once: a fixing may move a bound outward.
    const int32_t cols[1] = {s};
    const char code[1] = {'B'};
    int st = 0;
    if (lo == hi) {
      const double v[1] = {lo};
      st = mip_apply_bound_changes(env, node_lp, 1, cols, code, v, nullptr, nullptr, nullptr);
    } else {
      const int32_t two[2] = {s, s};
      const char codes[2] = {'U', 'L'};
      const double v[2] = {hi, lo};
      st = mip_apply_bound_changes(env, node_lp, 2, two, codes, v, nullptr, nullptr, nullptr);
    }
    if (st) return st;
  }
  return 0;
}

// The sub-MIP's incumbent objective in the minimisation form, 1e75 without.
double submip_objective(Environment *child, vrnlp *sub) {
  if (!mip_problem_has_incumbent(sub)) return 1e75;
  double v = 0;
  if (lp_get_objval(child, sub, &v)) return 1e75;
  // A maximisation value of 7 is returned as -7, so smaller is better in the comparisons with the
  // cutoff and the incumbent.
  return (sub->data->objsen < 0 ? -1.0 : 1.0) * v;
}

}  // namespace

// A total over the process that concurrent solves may raise; relaxed order is enough because no
// other data is published through it.
int64_t heur_submip_calls() { return g_submip_calls.load(std::memory_order_relaxed); }
int64_t heur_submip_rounds() { return g_submip_rounds.load(std::memory_order_relaxed); }

// Searches the box lb, ub as a sub-MIP. A solution that is good enough is fixed in the node LP,
// solved there and offered as an incumbent; a further round runs under the cutoff this leaves. The
// return value reports errors and stops of the outer search, outcome tells how the box ended. lb
// and ub are clamped in place, and the node LP is left with changed bounds, so the caller stores
// it before and restores it afterwards.
int heur_solve_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *callback, MipNode *node, int kind, int column_limit, double *lb, double *ub,
                      const char *senses, int *found, double *objective, double *x, int *submip_status,
                      int thread_slot, int slots, int log_tag, int64_t log_iterations, int *outcome) {
  (void)node;
  (void)log_tag;
  (void)log_iterations;
  (void)slots;
  *found = 0;
  *objective = 1e75;
  *submip_status = -1;
  // Stays in place on the early returns with an error, so the caller does not take an old outcome
  // for this call's.
  if (outcome) *outcome = SUBMIP_ERROR;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  if (!search || !mip || !mip->lower_bounds || !mip->upper_bounds || !node_lp) return 0;
  InProgress running(search);
  g_submip_calls.fetch_add(1, std::memory_order_relaxed);
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  // 1, 2. Node limit and deterministic time limit.
  const int64_t N = kind == SUBMIP_RANDOM || kind == SUBMIP_POPULATION ? search->submip_node_limit_2
                                                                       : search->submip_node_limit;
  int64_t node_limit = N;
  double T = 1e75;
  if (kind == SUBMIP_DUAL) {
    const double w = static_cast<double>(mip->timing_words[2]);
    const double ticks_w = clk_ticks_from_units(static_cast<uint64_t>(std::max(w, 0.0)));
    const double ticks_m = clk_ticks_from_units(1000000);
    // The dual kind works under a time limit beside the node limit. Once the best bound has risen
    // above the root objective by more than 1e-6, it gets a tenth of the nodes, for example 50
    // instead of 500, and a shorter time.
    if (mip_best_bound(mip->best_bound) > mip->root_objective + 1e-6) {
      node_limit = N / 10;
      T = 0.1 * ticks_w + 100 * ticks_m;
    } else {
      T = 0.2 * ticks_w + 200 * ticks_m +
          clk_ticks_from_units(static_cast<uint64_t>(std::min(std::max(w, 0.0), 1e9)));
    }
  }
  // 3. Bounds within the global bounds.
  for (int j = 0; j < n; ++j) {
    // A box outside the global bounds collapses on the nearest one: with global bounds 0 to 3, lb
    // = 4 and ub = 6 become 3 and 3. Afterwards lb <= ub holds.
    lb[j] = std::min(std::max(lb[j], mip->lower_bounds[j]), mip->upper_bounds[j]);
    ub[j] = std::max(std::min(ub[j], mip->upper_bounds[j]), lb[j]);
    // Crossed global bounds leave no value for the column in any box, so 103 is reported without a
    // solve.
    if (mip->lower_bounds[j] > mip->upper_bounds[j]) {
      *submip_status = 103;
      if (outcome) *outcome = SUBMIP_NO_SOLVE;
      clk_charge(wc, 8 * static_cast<uint64_t>(j + 1));
      return 0;
    }
  }
  work += 8 * static_cast<uint64_t>(n);
  // 4. The child environment.
  int st = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  if (!child) return st ? st : VRNERR_NO_MEMORY;
  prm_set_int(child, VRN_PARAM_SCRIND, 0);
  // The sub-MIP stops at its first solution, so that the node LP can complete it and the next
  // round can ask for a better one. The pool kind runs through in a single round.
  if (kind != SUBMIP_POOL) prm_set_long(child, VRN_PARAM_INTSOLLIM, 1);
  prm_set_long(child, VRN_PARAM_NODELIM, std::max<int64_t>(node_limit, 0));
  prm_set_double(child, VRN_PARAM_DETTILIM, std::min(T, 1e75));
  heur_set_submip_params(child);
  if (env->lp_params->datacheck != 0) prm_set_int(child, VRN_PARAM_DATACHECK, 1);
  prm_set_int(child, VRN_PARAM_MIPKAPPASTATS, -1);
  if (kind == SUBMIP_INTEGRAL_LP || kind == SUBMIP_POOL || kind == SUBMIP_DUAL)
    prm_set_int(child, VRN_PARAM_MIPEMPHASIS, 1);
  if (kind == SUBMIP_DUAL) {
    prm_set_long(child, VRN_PARAM_CUTPASS, -1);
    prm_set_int(child, VRN_PARAM_PROBE, -1);
    prm_set_int(child, VRN_PARAM_REPEATPRESOLVE, 0);
    prm_set_int(child, 2132, -1);
  }
  if (kind == SUBMIP_POOL) {
    // Values of the pool kind are taken without rounding below, so its sub-MIP works to the
    // tolerances of the outer search.
    prm_set_double(child, VRN_PARAM_EPINT, search->integrality_tolerance);
    prm_set_double(child, VRN_PARAM_EPRHS, env->lp_params->eprhs);
  }
  child->mip_params->solnpoolcapacity = -1;
  // 5. The build.
  Allocator *a = env->allocator;
  int *colmap = mem_alloc_n<int>(env, std::max(n, 1));
  vrnlp *sub = nullptr;
  // The way out of this function once the child exists. The sub-MIP was created in child and is
  // therefore freed before it; unscale is set on the regular ends.
  auto finish = [&](int status, bool unscale) {
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    mem_free(a, &colmap);
    if (unscale) lp_unscale_temporarily(env, node_lp);
    clk_charge(wc, work);
    return status;
  };
  if (!colmap) return finish(VRNERR_NO_MEMORY, false);
  // The MIP problem's SOS sets and indicator constraints restrict the sub-MIP
  // as its rows do.
  SubmipSosStore sos_store{};
  const SubmipSosStore *sos = problem_sos_store(d, &sos_store);
  ProblemIndicatorStore indicators;
  if (indicators.fill(env, problem)) return finish(VRNERR_NO_MEMORY, false);
  const SubmipIndicatorStore *ind = indicators.get();
  lp_unscale_temporarily(env, node_lp);
  // The dual kind looks for feasibility alone: its box already follows from the reduced costs.
  const double *obj = kind == SUBMIP_DUAL ? nullptr : node_lp->data->obj;
  int newcols = 0, infeasible = 0;
  // problem tells how many rows are the MIP's own and node_lp supplies the data, so the builder
  // can tell the rows added to the node LP from the others; the dual kind alone keeps those.
  st = heur_build_submip(env, child, problem, node_lp, &sub, sos, search->integrality_tolerance, ind, d->ctype, obj,
                         lb, ub, senses, nullptr, 0, kind == SUBMIP_DUAL, 0, kind == SUBMIP_POOL, colmap, &newcols,
                         nullptr, &infeasible);
  if (st) return finish(st, false);
  // 6.
  if (infeasible) {
    // An infeasible box with too many columns counts as too large, which makes an adaptive caller
    // fix more columns instead of fewer.
    if (outcome) *outcome = newcols > column_limit ? SUBMIP_TOO_LARGE : SUBMIP_NO_SOLVE;
    return finish(0, true);
  }
  // The sub-MIP branches by the search's priority order.
  if (sub && (st = mip_copy_search_order(env, mip, child, sub, n, colmap))) return finish(st, false);
  IncumbentHolder *h = mip->incumbent;
  int status = -1;
  bool too_large = false;
  int64_t nodes_done = 0;
  // The completion on the node LP and the offer; returns 0 or a status.
  auto complete = [&]() -> int {
    LpParams *P = env->lp_params;
    const int saved_1017 = P->pi_dense_recompute;
    if (saved_1017) node_lp->solnstat = 0;
    P->pi_dense_recompute = 0;
    double z = 0;
    int s = mip_solve_node_lp(env, mip, node_lp, holder, callback, d->ctype, search->node_algorithm, nullptr, nullptr,
                              nullptr, &z, search->lp_x);
    // Put back before the status is looked at, so no return of this lambda leaves the parameter
    // changed.
    P->pi_dense_recompute = saved_1017;
    // 5002 ends the completion without a candidate but is no error for the caller.
    if (s) return s == 5002 ? 0 : s;
    work += 2 * static_cast<uint64_t>(n);
    // Written as a negated comparison, so a value that is not a number is refused too. A candidate
    // that just equals the cutoff is no improvement.
    if (!lp_is_optimal(node_lp) || !(z < mip_get_cutoff(env, h))) return 0;
    for (int j = 0; j < n; ++j) {
      if (!integer_column(d->ctype, j)) continue;
      // The check also covers the integer columns that were substituted or left out, since the
      // node LP and not the sub-MIP supplies the final point.
      const double v = search->lp_x[j];
      if (std::fabs(v - std::floor(v + 0.5)) > search->integrality_tolerance) return 0;
    }
    int ok = 0, accept = 0;
    double value = 1e75;
    s = heur_try_lp_solution(env, mip, problem, node_lp, holder, callback, 0, 0, &z, &ok, &accept, &value,
                             thread_slot, kind != SUBMIP_POOL);
    if (s) return s == 5002 ? 0 : s;
    if (ok) {
      *found = 1;
      *objective = std::min(*objective, value);
    }
    if (ok || env->mip_params->pool_heuristic_bound) {
      // A new incumbent may meet a limit of the outer search, for example the number of integer
      // solutions; that status goes back as the return value.
      s = heur_check_termination(env, problem, mip, env->mip_params->intsollim);
      if (s) return s;
    }
    return 0;
  };
  if (!sub) {
    // Everything fixed: the node LP on the bounds, solved once.
    if ((st = mip_load_node_bounds(env, node_lp, 0, lb, ub, nullptr))) return finish(st, false);
    // Reported like a sub-MIP solved to the end, since the node LP covers the whole box; the
    // outcome below is therefore SUBMIP_OPTIMAL.
    status = 101;
    st = complete();
    *submip_status = status;
    if (st) return finish(st, false);
  } else {
    // A sub-MIP beyond the column limit is measured after its presolve first.
    if (sub->data->ncols > column_limit) {
      // With a limit of 1000, a sub-MIP of 1500 columns that presolve reduces to 800 is still
      // solved. The trial presolve is thrown away; a failing one counts as too large.
      int ps = pre_mip_presolve(child, sub, 0, nullptr);
      vrnlp *reduced = nullptr;
      if (!ps && sub->presolve) pre_get_presolved_problem(child, sub, &reduced);
      if (ps || (reduced && reduced->data->ncols > column_limit)) too_large = true;
      if (sub->presolve) pre_discard_presolve(child, sub);
    }
    // The cutoff a round sets in the sub-MIP (minimisation form), for the
    // kinds that set one.
    const bool has_cutoff = kind != SUBMIP_POPULATION && kind != SUBMIP_DUAL;
    auto round_cutoff = [&]() {
      // Example: an incumbent of 100 with epagap 1e-6 asks for at most 99.999999; at an incumbent
      // of 1e6 the relative part, 2e-4, is the larger margin. SUBMIP_RANDOM takes the incumbent's
      // own objective, without a margin.
      double c = mip_incumbent_cutoff_unlocked(h);
      if (mip_incumbent_exists(h, nullptr)) {
        const double inc = mip_incumbent_objective(h);
        if (kind == SUBMIP_RANDOM) c = inc;
        else c = std::min(c, inc - std::max(child->mip_params->epagap, 2e-10 * std::fabs(inc) + 1e-9));
      }
      return c;
    };
    for (int round = 0; round < 50 && !too_large; ++round) {
      work += 1;
      // The rounds share one node budget: after 120 nodes of 500 the next round gets 380.
      if (round > 0) prm_set_long(child, VRN_PARAM_NODELIM, std::max<int64_t>(node_limit - nodes_done, 0));
      // The cutoff of the round.
      if (has_cutoff) {
        const double c = round_cutoff();
        // c is in minimisation form: c = -7 of a maximisation problem becomes the lower cutoff 7.
        if (sub->data->objsen < 0) prm_set_double(child, VRN_PARAM_CUTLO, -c);
        else prm_set_double(child, VRN_PARAM_CUTUP, c);
      }
      SubSolveResult res;
      g_submip_rounds.fetch_add(1, std::memory_order_relaxed);
      st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res);
      if (st == 9034) return finish(st, false);
      if (st) return finish(st, false);
      status = res.stat;
      *submip_status = status;
      if (sub->mip && sub->mip->mip_object) nodes_done += sub->mip->mip_object->counters[0];
      if (status != 103 && status != 119 && mip_problem_has_incumbent(sub)) {
        const double zs = submip_objective(child, sub);
        // The dual kind has no objective, so its value says nothing and the node LP decides. The
        // other kinds go on only if they beat the cutoff by 1e-10; it is read again here because
        // it may have dropped since the round began.
        if (kind == SUBMIP_DUAL || zs <= mip_get_cutoff(env, h) - 1e-10) {
          const int nsub = sub->data->ncols;
          double *xs = mem_alloc_n<double>(env, std::max(nsub, 1));
          if (!xs) return finish(VRNERR_NO_MEMORY, false);
          st = lp_get_x(child, sub, xs, 0, nsub - 1);
          // The node LP goes back to the whole box first; it may still hold the fixings of the
          // previous round's solution.
          if (!st) st = mip_load_node_bounds(env, node_lp, 0, lb, ub, nullptr);
          if (!st) {
            // The non-continuous columns fixed at the sub-MIP's values.
            int count = 0;
            int32_t *cols = reinterpret_cast<int32_t *>(colmap);
            double *vals = mem_alloc_n<double>(env, std::max(n, 1));
            char *sen = mem_alloc_n<char>(env, std::max(n, 1));
            int32_t *list = mem_alloc_n<int32_t>(env, std::max(n, 1));
            if (!vals || !sen || !list) {
              st = VRNERR_NO_MEMORY;
            } else {
              for (int j = 0; j < n; ++j) {
                // Columns without a new index are fixed already by the box just loaded. Continuous
                // columns are left to the node LP.
                if (!integer_column(d->ctype, j) || cols[j] < 0) continue;
                // For the kinds that round, 0.9999999 is fixed at 1, and the clamping keeps the
                // rounded value inside the global bounds.
                double v = xs[cols[j]];
                if (kind != SUBMIP_POOL)
                  v = std::min(std::max(std::floor(v + 0.5), mip->lower_bounds[j]), mip->upper_bounds[j]);
                list[count] = j;
                vals[count] = v;
                sen[count++] = 'B';
              }
              st = mip_apply_bound_changes(env, node_lp, count, list, sen, vals, nullptr, nullptr, nullptr);
              // Continuous SOS members the sub-MIP left at zero stay there.
              if (!st && sos) {
                count = 0;
                for (int k = 0; k < sos->count; ++k) {
                  work += 1;
                  for (int64_t p = sos->begins[k]; p < sos->begins[k + 1]; ++p) {
                    const int j = sos->members[p];
                    work += 2;
                    // A column may be a member of several sets and is then listed more than once;
                    // the test against n keeps the list inside its buffers.
                    if (integer_column(d->ctype, j) || cols[j] < 0 || count >= n) continue;
                    const double v = xs[cols[j]];
                    // Left free, the node LP could raise such a member above zero and break the
                    // set that the sub-MIP solution respects.
                    if (!(std::fabs(v) < search->integrality_tolerance)) continue;
                    list[count] = j;
                    vals[count] = kind == SUBMIP_POOL ? v : 0.0;
                    sen[count++] = 'B';
                  }
                }
                if (count > 0)
                  st = mip_apply_bound_changes(env, node_lp, count, list, sen, vals, nullptr, nullptr, nullptr);
              }
              // The linear column of every indicator the sub-MIP solution
              // makes active gets the bound the constraint implies.
              if (!st && ind) st = imply_indicator_bounds(env, node_lp, ind, cols, xs, lb, ub, kind, n, &work);
            }
            mem_free(a, &vals);
            mem_free(a, &sen);
            mem_free(a, &list);
          }
          if (!st) st = complete();
          if (!st && x) {
            // Continuous entries of x are not written. The population that reads x compares and
            // fixes integer columns alone.
            for (int j = 0; j < n; ++j)
              if (integer_column(d->ctype, j)) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : lb[j];
            work += static_cast<uint64_t>(n);
          }
          mem_free(a, &xs);
          if (st) return finish(st, false);
        }
      }
      if (!(status == 104 && kind != SUBMIP_POOL)) break;
      // A round that reached its solution limit goes on only when the next
      // round's cutoff takes the sub-MIP's incumbent away: the limit counts
      // the incumbent's updates, so a sub-MIP that keeps its incumbent stops
      // at the limit again before it processes a node, round after round.  The
      // kinds without a cutoff (the population's, and the dual kind, which has
      // no objective) therefore end with their first solution, and kind 1,
      // whose cutoff is the incumbent's objective itself, ends when the
      // sub-MIP's solution does not improve on it.
      if (!has_cutoff || submip_objective(child, sub) <= round_cutoff()) break;
    }
  }
  // 7. The outcome.
  int code;
  // The order matters: a box searched to the end is SUBMIP_OPTIMAL even when it gave an incumbent,
  // and SUBMIP_IMPROVED is left for a search that ended otherwise after finding one.
  // heur_adapt_fix_fraction lowers the share of fixed columns for the first and keeps it for the
  // second.
  if (too_large) code = SUBMIP_TOO_LARGE;
  else if (status == 101 || status == 102) code = SUBMIP_OPTIMAL;
  else if (*found) code = SUBMIP_IMPROVED;
  else if (status == 103) code = SUBMIP_INFEASIBLE;
  else if (status == 119) code = SUBMIP_NO_SOLVE;
  else code = SUBMIP_STOPPED;
  if (outcome) *outcome = code;
  // 8. The objective known.
  if (*objective >= 1e75) {
    // Fills in a value even when nothing was accepted, so *found and not *objective tells the
    // caller whether there is a new incumbent.
    if (sub && mip_problem_has_incumbent(sub)) *objective = submip_objective(child, sub);
    else if (!sub && lp_is_optimal(node_lp)) {
      double z = 0;
      if (!lp_get_objval(env, node_lp, &z)) *objective = (node_lp->data->objsen < 0 ? -1.0 : 1.0) * z;
    }
  }
  return finish(0, kind != SUBMIP_DUAL);
}

// ---------------------------------------------------------------------------
// Neighbourhood sub-MIP heuristics

namespace {

uint32_t lcg_draw(MipSearchRecord *search) {
  // The state lives in the search record and moves on with each draw, so the choices of a run
  // depend on the number and order of the draws before them. The upper half of the state is used,
  // cut to 31 bits.
  uint64_t &s = search->heuristic_schedule.rng_state;
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<uint32_t>((s >> 32) & 0x7fffffffu);
}

// Lies between 0 and just under 1, as the largest draw is 2147483647. The selections below rely on
// 1 not being reached.
double unit_draw(MipSearchRecord *search) { return lcg_draw(search) * (1.0 / 2147483648.0); }

// The incumbent's values, or those of the first stored earlier incumbent;
// 3023 without either.
int best_known_x(Environment *env, IncumbentHolder *h, double *x, int n) {
  if (!h) return 3023;
  // The copy is made under the read lock, so the record cannot change halfway through.
  mip_incumbent_read_lock(env, h);
  const IncumbentRecord *r = h->current;
  int st = 0;
  if (r->has_values && r->x) {
    std::memcpy(x, r->x, sizeof(double) * static_cast<size_t>(n));
  } else if (r->history_count > 0 && r->history[0].x) {
    std::memcpy(x, r->history[0].x, sizeof(double) * static_cast<size_t>(n));
  } else {
    st = 3023;
  }
  mip_incumbent_unlock(h);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  return st;
}

// The newest `limit` solutions of the problem's solution pool in the
// problem's columns (defined with the population of heuristic 30 below).
int pool_population(Environment *env, vrnlp *problem, vrnlp *user, int limit, double **values, double *objectives,
                    int *count);

}  // namespace

// Steers the share of columns that a neighbourhood fixes. After a box that was searched out or
// infeasible less is fixed, after one that was stopped or too large more. The step s shrinks by a
// quarter each time, down to 0.01, so the share settles. Example: f = 0.5, s = 0.2 and
// SUBMIP_OPTIMAL give 0.3 and 0.15; SUBMIP_TOO_LARGE next gives 0.6.
void heur_adapt_fix_fraction(Environment *, MipSearchRecord *search, int id, int outcome) {
  if (!search || id < 0 || id >= MIP_HEURISTIC_SLOTS) return;
  double &f = search->heuristic_success_prior[id];
  double &s = search->heuristic_effort_prior[id];
  switch (outcome) {
    // The share has proved itself and stays; the step still shrinks.
    case SUBMIP_IMPROVED: break;
    case SUBMIP_OPTIMAL:
    case SUBMIP_INFEASIBLE:
    case SUBMIP_NO_SOLVE: f = std::max(0.05, f - s); break;
    case SUBMIP_STOPPED: f = std::min(0.99, f + s); break;
    case SUBMIP_TOO_LARGE: f = std::min(0.99, f + 2 * s); break;
    // Other outcomes leave both numbers untouched.
    default: return;
  }
  s = std::max(0.01, 0.75 * s);
}

// Starts from the global bounds, fixes or narrows columns by the rule of kind and propagates the
// result in place in lb and ub. x is the node LP's solution. *adapt tells the caller that another
// share may be worth a try. A missing start vector or pool solution, or a kind without a rule,
// returns 0 with the global bounds and *free_count = n.
int heur_build_neighbourhood(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                             MipHolder *holder, const double *x, int kind, int id, double *lb, double *ub,
                             char *senses, int *free_count, int *infeasible, int start_index, int *adapt) {
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  *infeasible = 0;
  *free_count = n;
  *adapt = kind == SUBMIP_AGREEMENT || kind == SUBMIP_RANDOM || kind == SUBMIP_START;
  MipSearchRecord *search = holder->search;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 2 * static_cast<uint64_t>(n);
  std::memcpy(lb, mip->lower_bounds, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub, mip->upper_bounds, sizeof(double) * static_cast<size_t>(n));
  if (senses) {
    // The copy is the caller's to change; the dual kind turns rows into equalities in it and
    // leaves the node LP as it is.
    std::memcpy(senses, node_lp->data->sense, static_cast<size_t>(node_lp->data->nrows));
    work += static_cast<uint64_t>(m / 4);
  }
  const double inttol = search->integrality_tolerance, feastol = env->lp_params->eprhs;
  Allocator *a = env->allocator;
  int st = 0;
  double *ref = nullptr;
  int *cand = nullptr;
  double *key = nullptr;
  auto finish = [&](int status) {
    mem_free(a, &ref);
    mem_free(a, &cand);
    mem_free(a, &key);
    clk_charge(wc, work);
    return status;
  };
  auto fix_integer = [&](int j, double v) {
    const double t = std::floor(v + 0.5);
    // Rounds, then clamps: 2.6 under an upper bound of 2 rounds to 3 and is fixed at 2.
    lb[j] = ub[j] = std::min(std::max(t, lb[j]), ub[j]);
  };
  if (kind == SUBMIP_AGREEMENT || kind == SUBMIP_START || kind == SUBMIP_RANDOM) {
    ref = mem_alloc_n<double>(env, std::max(n, 1));
    if (!ref) return finish(VRNERR_NO_MEMORY);
  }
  // A reference into the search record: the share written on a first run below is what later runs
  // start from. Ids out of range are clamped to a valid slot.
  double &fraction = search->heuristic_success_prior[std::min(std::max(id, 0), MIP_HEURISTIC_SLOTS - 1)];
  if (kind == SUBMIP_AGREEMENT || kind == SUBMIP_START) {
    if (kind == SUBMIP_AGREEMENT) {
      if ((st = best_known_x(env, mip->incumbent, ref, n))) return finish(st);
    } else {
      if (!mip->start_vectors || start_index < 0 || start_index >= mip->start_vector_count ||
          !mip->start_vectors[start_index])
        return finish(0);
      std::memcpy(ref, mip->start_vectors[start_index], sizeof(double) * static_cast<size_t>(n));
      work += static_cast<uint64_t>(n / 2);
    }
    cand = mem_alloc_n<int>(env, std::max(n, 1));
    key = mem_alloc_n<double>(env, std::max(n, 1));
    if (!cand || !key) return finish(VRNERR_NO_MEMORY);
    int nc = 0, agreeing = 0;
    for (int j = 0; j < n; ++j) {
      const double range = ub[j] - lb[j];
      double score = 0;
      // Ranks the columns in tiers: 6 for integer columns on which x and ref agree, 4 for
      // continuous ones that agree at a bound, 2 for integer ones that differ. The draw below 1
      // added to the score shuffles inside a tier and cannot lift a column into the next.
      if (d->ctype[j] == 'C') {
        if (range > 1e-10 && std::fabs(x[j] - ref[j]) <= feastol &&
            (std::fabs(ref[j] - lb[j]) <= feastol || std::fabs(ref[j] - ub[j]) <= feastol))
          score = 4;
      } else if (range > 0.5) {
        const bool agree = std::fabs(x[j] - ref[j]) <= inttol;
        score = agree ? 6 : 2;
        agreeing += agree;
      }
      work += 3;
      if (score <= 0) continue;
      cand[nc] = j;
      key[nc++] = score + unit_draw(search);
    }
    util_sort_double_int_desc(nc, key, cand, wc);
    int fix;
    // Without a share from earlier runs the agreeing integer columns are fixed, which sort first:
    // 40 of 50 candidates give a share of 0.8 and 40 fixings. Later runs take the adapted share,
    // so 0.9 would fix 45 and reach into the lower tiers.
    if (fraction == 0) {
      fraction = nc > 0 ? static_cast<double>(agreeing) / nc : 0;
      fix = agreeing;
    } else {
      fix = static_cast<int>(std::floor(nc * fraction));
    }
    for (int t = 0; t < fix && t < nc; ++t) {
      const int j = cand[t];
      // A continuous candidate has ref at one of its bounds within the tolerance; the comparison
      // with the middle picks that bound.
      if (d->ctype[j] == 'C') lb[j] = ub[j] = ref[j] > 0.5 * (lb[j] + ub[j]) ? ub[j] : lb[j];
      else fix_integer(j, ref[j]);
      work += 4;
    }
  } else if (kind == SUBMIP_RANDOM) {
    // The reference: the incumbent's values, else the newest solution of the
    // problem's pool; without either nothing is fixed (the sub-MIP then
    // covers the whole problem).
    if (best_known_x(env, mip->incumbent, ref, n)) {
      int found = 0;
      double objective = 0;
      // ref is passed as an array of one vector, so the newest pool solution lands where the
      // incumbent's values would have.
      if ((st = pool_population(env, problem, user_problem, 1, &ref, &objective, &found))) return finish(st);
      if (found == 0) return finish(0);
    }
    int mcount = 0;
    for (int j = 0; j < n; ++j) mcount += d->ctype[j] != 'C' && ub[j] - lb[j] > 0.5;
    int k = static_cast<int>(std::floor(mcount * fraction));
    int left = mcount;
    for (int j = 0; j < n; ++j) {
      if (d->ctype[j] == 'C' || !(ub[j] - lb[j] > 0.5)) continue;
      // Selection sampling: with k still to take from left columns, the next is taken with
      // probability k / left. 3 of 10 starts at 0.3; when k equals left the ratio is 1 and the
      // draw below 1 takes the rest, so exactly k columns are fixed in one sweep.
      if (left > 0 && static_cast<double>(k) / left > unit_draw(search)) {
        fix_integer(j, ref[j]);
        --k;
      }
      --left;
    }
    work += 4 * static_cast<uint64_t>(n);
  } else if (kind == SUBMIP_INTEGRAL_LP) {
    for (int j = 0; j < n; ++j) {
      if (d->ctype[j] == 'C') continue;
      // Adding the tolerance before floor makes 2.9999999 count as 3; 2.4 gives 2, fails the
      // distance test and stays free.
      const double f = std::floor(x[j] + inttol);
      if (std::fabs(x[j] - f) < inttol) lb[j] = ub[j] = std::min(std::max(f, lb[j]), ub[j]);
    }
    work += 2 * static_cast<uint64_t>(n);
  } else if (kind == SUBMIP_NODE_FIXED) {
    lp_unscale_temporarily(env, node_lp);
    const ProblemData *ld = node_lp->data;
    for (int j = 0; j < n && j < ld->ncols; ++j) {
      if (d->ctype[j] == 'C' || !(ub[j] - lb[j] > 1e-10)) continue;
      // Takes over a fixing of the current node, such as a branching decision, that the global
      // bounds do not have.
      if (ld->ub[j] - ld->lb[j] < 1e-10) fix_integer(j, ld->lb[j]);
    }
    work += 4 * static_cast<uint64_t>(n);
  } else if (kind == SUBMIP_DUAL) {
    const int lm = node_lp->data->nrows;
    double *dj = mem_alloc_n<double>(env, std::max(n, 1));
    double *pi = mem_alloc_n<double>(env, std::max(lm, 1));
    double z = 0;
    if (!dj || !pi) st = VRNERR_NO_MEMORY;
    if (!st && (lp_get_objval(env, node_lp, &z) || lp_get_dj(env, node_lp, dj, 0, n - 1) ||
                (lm > 0 && lp_get_pi(env, node_lp, pi, 0, lm - 1))))
      st = VRNERR_NO_MEMORY;
    if (!st) {
      // At the objective of the root cut loop's last fill, the largest
      // magnitudes it met over its rounds count beside the current ones (a
      // degenerate root LP shows few of the reduced costs in any one basis).
      // The loop keeps the objective in minimisation form.
      const double *kept = nullptr;
      int kept_cols = 0, kept_rows = 0;
      const double zmin = node_lp->data->objsen < 0 ? -z : z;
      if (search->root_dual_maxima && std::fabs(zmin - search->root_dual_maxima_objective) <= 1e-10) {
        // The stored maxima hold the columns first and the rows after them, so the row part begins
        // at kept_cols.
        kept = search->root_dual_maxima;
        kept_cols = std::min(node_lp->data->ncols, search->root_dual_maxima_size);
        kept_rows = search->root_dual_maxima_size - kept_cols;
      }
      // The objective change allowed to a single column, relative to the root objective: 1 for a
      // root objective of 10000.
      const double S = std::max(1e-6, 1e-4 * std::fabs(mip->root_objective));
      for (int j = 0; j < n; ++j) {
        const double range = ub[j] - lb[j];
        const double dm = std::max(std::fabs(dj[j]), j < kept_cols ? kept[j] : 0.0);
        if (!(range > 1e-10) || !(dm > 1e-10)) continue;
        // k is how far the column can leave its bound before its reduced cost uses up S. With S =
        // 1, dm = 0.25 gives 4, so an integer column at 0 gets upper bound 4; dm = 3 gives 0.33,
        // rounded down to 0, and fixes it. A column strictly between its bounds is not narrowed.
        double k = S / dm;
        if (d->ctype[j] != 'C') k = std::floor(k + 1e-10);
        if (x[j] <= lb[j] + 1e-8) ub[j] = std::min(ub[j], lb[j] + k);
        else if (x[j] >= ub[j] - 1e-8) lb[j] = std::max(lb[j], ub[j] - k);
      }

      // A row whose dual value is not zero is tight in this LP solution; asking for equality keeps
      // the sub-MIP on that face.
      for (int i = 0; senses && i < lm; ++i)
        if (senses[i] != 'E' && std::max(std::fabs(pi[i]), i < kept_rows ? kept[kept_cols + i] : 0.0) > 1e-10)
          senses[i] = 'E';
      work += 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(lm);
    }
    mem_free(a, &dj);
    mem_free(a, &pi);
    if (st) return finish(st);
  } else {
    return finish(0);
  }
  // Propagated; the free columns counted.
  PropagationView view{};
  mip_fill_propagation_view(&view, problem, mip, search, nullptr, nullptr, senses ? senses : d->sense, nullptr);
  // Pointed at the caller's arrays, so the propagation tightens lb and ub themselves. Assigned
  // after the fill, so that these are the pointers that stand.
  view.lower = lb;
  view.upper = ub;
  int64_t tightened = 0;
  if (mip_propagate_bounds(env, env, mip, search, &view, 2, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                           &tightened, nullptr, nullptr, nullptr, nullptr)) {
    *infeasible = 1;
    return finish(0);
  }
  int free_cols = 0;
  for (int j = 0; j < n; ++j) free_cols += ub[j] - lb[j] > 1e-10;
  *free_count = free_cols;

  work += 2 * static_cast<uint64_t>(n);
  return finish(0);
}

// Solves the node LP, builds the neighbourhood around its solution and searches it, and for the
// adaptive kinds repeats with a new share of fixed columns. x is read once, so later passes start
// from the same LP point although a sub-MIP has changed the node LP meanwhile.
int heur_run_neighbourhood(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                           MipHolder *holder, MipCallbackData *callback, MipNode *node, int kind, int id,
                           int free_limit, int column_limit, uint64_t work_budget, int *found, double *objective,
                           int thread_slot, int slots, int log_tag, int64_t log_iterations, int start_index) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  if (!search || !mip || !mip->lower_bounds || !node_lp) return 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  WorkCounter *wc = env_counter(env);
  // An absolute count: the budget runs from here and includes the LP solve that follows.
  const uint64_t limit = wc->count + work_budget;
  // 2. The node LP solved.
  double z = 0;
  int st = mip_solve_node_lp(env, mip, node_lp, holder, callback, d->ctype, search->node_algorithm, nullptr, nullptr,
                             nullptr, &z, search->lp_x);
  // An LP that is not optimal, for example an infeasible one, leaves no point to build around;
  // that is no error.
  if (st || !lp_is_optimal(node_lp)) return st;
  // 3. The arrays.
  Allocator *a = env->allocator;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *ub = mem_alloc_n<double>(env, std::max(n, 1));
  char *senses = kind == SUBMIP_DUAL ? mem_alloc_n<char>(env, std::max(node_lp->data->nrows, 1)) : nullptr;
  bool packed = false;
  auto finish = [&](int status) {
    mem_free(a, &x);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &senses);
    // Once the node has been packed the node LP has to be restored on success and on failure
    // alike; the restore takes the status and returns the final one.
    if (packed)
      status = heur_restore_node_lp(env, problem, mip, node_lp, holder, callback,
                                    d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                    node, mip->row_count, status);
    return status;
  };
  if (!x || !lb || !ub || (kind == SUBMIP_DUAL && !senses)) return finish(VRNERR_NO_MEMORY);
  if ((st = lp_get_x(env, node_lp, x, 0, n - 1))) return finish(st);
  const int slot = std::min(std::max(id, 0), MIP_HEURISTIC_SLOTS - 1);
  // 4. At most five passes.
  for (int pass = 0; pass < 5; ++pass) {
    int free_count = 0, infeasible = 0, adapt = 0;
    if ((st = heur_build_neighbourhood(env, mip, problem, user_problem, node_lp, holder, x, kind, id, lb, ub, senses,
                                       &free_count, &infeasible, start_index, &adapt))) {
      return finish(st);
    }
    int outcome;
    if (infeasible) {
      // An empty box is treated like one that was searched without a result, so the next pass
      // fixes less.
      outcome = SUBMIP_NO_SOLVE;
    } else if (free_count > free_limit) {
      outcome = SUBMIP_TOO_LARGE;
    } else {
      // Packed once, just before the first sub-MIP; a run that meets nothing but empty or
      // oversized boxes skips both the packing and the restore.
      if (node && !packed) {
        if ((st = mip_pack_node(env, node_lp, search, d->ctype, node, 1))) return finish(st);
        packed = true;
      }
      int got = 0, status = -1;
      double value = 1e75;
      if ((st = heur_solve_submip(env, mip, problem, node_lp, holder, callback, node, kind, column_limit, lb, ub,
                                  senses, &got, &value, nullptr, &status, thread_slot, slots, log_tag,
                                  log_iterations, &outcome)))
        return finish(st);
      if (got) {
        *found = 1;
        *objective = std::min(*objective, value);
      }
    }
    if (!adapt) break;
    const double before = search->heuristic_success_prior[slot];
    heur_adapt_fix_fraction(env, search, id, outcome);
    const double moved = std::fabs(search->heuristic_success_prior[slot] - before);
    // Another pass has to promise something new: the search is still early, the budget is not
    // spent and the share moved by more than 0.01. An improved or stopped box ends the passes, and
    // the adapted share waits for the next run.
    const bool again = mip->counters[0] <= 100 && wc->count < limit && moved > 0.01 &&
                       (outcome == SUBMIP_OPTIMAL || outcome == SUBMIP_INFEASIBLE || outcome == SUBMIP_NO_SOLVE ||
                        outcome == SUBMIP_TOO_LARGE);
    if (!again) break;
  }
  return finish(0);
}

// ---------------------------------------------------------------------------
// Feasibility sub-MIPs

namespace {

// The child environment of a feasibility sub-MIP with the common settings.
Environment *feasibility_env(Environment *env, int64_t node_limit, int *status) {
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, status);
  if (!child) return nullptr;
  prm_set_int(child, 2014, 1);
  if (env->lp_params->datacheck != 0) prm_set_int(child, VRN_PARAM_DATACHECK, 1);
  prm_set_long(child, VRN_PARAM_NODELIM, node_limit);
  prm_set_int(child, VRN_PARAM_STARTALG, 1);
  return child;
}

// A copy of problem in child with a zero objective; null on failure.
vrnlp *zero_objective_copy(Environment *child, vrnlp *problem) {
  int st = 0;
  vrnlp *copy = lp_clone_prob(child, problem, &st);
  if (!copy) return nullptr;
  const int n = copy->data->ncols;
  int *idx = mem_alloc_n<int>(child, std::max(n, 1));
  // Zeroed bytes are 0.0 as doubles, which is the new coefficient of each column.
  double *zero = static_cast<double *>(mem_calloc(child->allocator, static_cast<size_t>(std::max(n, 1)),
                                                  sizeof(double)));
  if (!idx || !zero) st = VRNERR_NO_MEMORY;
  for (int j = 0; !st && j < n; ++j) idx[j] = j;
  if (!st) st = lp_chg_obj(child, copy, n, idx, zero);
  mem_free(child->allocator, &idx);
  mem_free(child->allocator, &zero);
  if (st) lp_free_problem(child, &copy);
  return copy;
}

// Completion of a point: on the node LP (fix and solve), or checked and
// offered directly.
int complete_point(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip, vrnlp *node_lp,
                   MipCallbackData *callback, const double *x, int direct, int pass, int *found, double *objective) {
  int ok = 0;
  double z = 1e75;
  int st;
  // The direct way offers x as it stands and takes no node LP. The other works through the node
  // LP, which the caller then has to restore.
  if (direct) {
    st = heur_offer_solution(env, problem, mip, x, &ok, &z, nullptr);
    if (st > 100 && st < 200) st = 0;   // the caller asks the termination check itself
  } else {
    st = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, x, 0, 0, nullptr, 0, nullptr, nullptr,
                                 nullptr, &ok, nullptr, &z, pass);
  }
  if (ok) {
    *found = 1;
    *objective = z;
  }
  return st;
}

}  // namespace

// Looks for a feasible point by solving a copy of the problem with a zero objective, then has
// complete_point turn it into an incumbent. With split, the copy first loses the rows of the
// objective's columns, and a second sub-MIP chooses those columns around the point found. A failed
// step ends the attempt with 0; VRNERR_NO_MEMORY alone is passed on, so a caller asks for
// termination itself.
int heur_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                            MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                            int log_tag, int pass, int direct_offer, int pump, int cuts_off, int split, int *found,
                            double *objective) {
  (void)log_tag;
  // found and objective may be null; the locals then take the results, and the code below writes
  // without tests.
  int found_local = 0;
  double objective_local = 1e75;
  int *fout = found ? found : &found_local;
  double *zout = objective ? objective : &objective_local;
  *fout = 0;
  *zout = 1e75;
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  // At a node the caller has stored the node LP and puts it back afterwards
  // (the dispatcher's guard, or the special task's), so the completion may
  // change its bounds here.
  (void)node;
  if (!mip || !search || n == 0) return 0;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  int st = 0;
  // 1. The child environment.
  Environment *child = feasibility_env(env, 100, &st);
  if (!child) return st == VRNERR_NO_MEMORY ? st : 0;
  prm_set_int(child, VRN_PARAM_FPHEUR, pump);
  if (cuts_off) {
    prm_set_long(child, VRN_PARAM_CUTPASS, -1);
    prm_set_int(child, 1071, 0);
    prm_set_int(child, 1138, 0);
    prm_set_int(child, 2149, -1);
    prm_set_int(child, 2132, -1);
  }
  heur_set_submip_params(child);
  Allocator *a = env->allocator;
  char *objcol = nullptr;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *lo = nullptr, *hi = nullptr;
  int *colmap = nullptr;
  vrnlp *copy = nullptr, *sub = nullptr;
  auto finish = [&](int status) {
    if (sub) lp_free_problem(child, &sub);
    if (copy) lp_free_problem(child, &copy);
    mip_free_sub_env(env, &child);
    mem_free(a, &objcol);
    mem_free(a, &x);
    mem_free(a, &lo);
    mem_free(a, &hi);
    mem_free(a, &colmap);
    clk_charge(wc, work);
    return status == VRNERR_NO_MEMORY ? status : 0;
  };
  if (!x) return finish(VRNERR_NO_MEMORY);
  // 2. Split mode: the objective's columns.
  if (split) {
    objcol = static_cast<char *>(mem_calloc(a, static_cast<size_t>(n), 1));
    if (!objcol) return finish(VRNERR_NO_MEMORY);
    int q = 0;
    for (int j = 0; j < n; ++j)
      if (std::fabs(d->obj[j]) > 1e-10) {
        objcol[j] = 1;
        ++q;
      }
    work += static_cast<uint64_t>(n + q);
    // Split is tried when the objective covers a middling part of the columns: of 200, between 20
    // and 180. Otherwise the attempt ends here.
    if (q < 0.1 * n || q > 0.9 * n) return finish(0);
  }
  // 3. The copy without objective; it branches by the search's priority
  // order, except before the root LP, when the root preparation builds the
  // search's arrays of the order beside this job.
  copy = zero_objective_copy(child, problem);
  if (!copy) return finish(0);
  const MipObject *order_source = direct_offer ? nullptr : mip;
  if ((st = mip_copy_search_order(env, order_source, child, copy, n, nullptr))) return finish(st);
  SubSolveResult res;
  // With a zero objective a first feasible point is already optimal, so a status other than 101
  // leaves no point to go on with.
  if (!split) {
    // 4.
    if (mip_sub_solve(child, copy, MIP_SUB_SOLVE_MIP, &res) || res.stat != 101) return finish(0);
    if (lp_get_x(child, copy, x, 0, n - 1)) return finish(0);
  } else {
    // 5. Without the rows of the objective's columns.
    int *delstat = static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), sizeof(int)));
    if (!delstat) return finish(VRNERR_NO_MEMORY);
    int r = 0;
    for (int j = 0; j < n; ++j) {
      if (!objcol[j]) continue;
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
        if (!delstat[d->matind[p]]) {
          // Marked once however many objective columns the row contains, so r counts rows and not
          // entries.
          delstat[d->matind[p]] = 1;
          ++r;
        }
      work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 2;
    }
    work += static_cast<uint64_t>(n + m);
    // At least half of the rows must go and at least one must stay: of 100 rows, 50 to 99 may be
    // marked.
    if (r < 0.5 * m || r >= m) {
      mem_free(a, &delstat);
      return finish(0);
    }
    // Only rows are deleted; the copy keeps its columns, so its solution can be read with the
    // problem's indices.
    st = lp_del_set_rows(child, copy, delstat);
    mem_free(a, &delstat);
    if (st || mip_sub_solve(child, copy, MIP_SUB_SOLVE_MIP, &res) || !mip_problem_has_incumbent(copy) ||
        lp_get_x(child, copy, x, 0, n - 1))
      return finish(0);
    // The first stage's problem is done with; its point lives on in x.
    lp_free_problem(child, &copy);
    lo = mem_alloc_n<double>(env, std::max(n, 1));
    hi = mem_alloc_n<double>(env, std::max(n, 1));
    colmap = mem_alloc_n<int>(env, 2 * std::max(n, 1));
    if (!lo || !hi || !colmap) return finish(VRNERR_NO_MEMORY);
    for (int j = 0; j < n; ++j) {
      // Objective columns get their global range back, the others are held at the point. For x =
      // 3.0000001 over an upper bound of 3, lo is above hi and hi is raised to it, so the range is
      // not negative.
      if (objcol[j]) {
        lo[j] = mip->lower_bounds[j];
        hi[j] = mip->upper_bounds[j];
      } else {
        lo[j] = std::max(mip->lower_bounds[j], x[j]);
        hi[j] = std::min(mip->upper_bounds[j], x[j]);
        if (hi[j] < lo[j]) hi[j] = lo[j];
      }
    }
    work += 5 * static_cast<uint64_t>(n) + static_cast<uint64_t>(n);
    // 6. The objective columns as a sub-MIP around the point.
    int infeasible = 0;
    SubmipSosStore sos_store{};
    ProblemIndicatorStore indicators;
    if (indicators.fill(env, problem)) return finish(VRNERR_NO_MEMORY);
    if (heur_build_submip(env, child, problem, node_lp, &sub, problem_sos_store(d, &sos_store),
                          search->integrality_tolerance, indicators.get(), d->ctype, d->obj, lo, hi, nullptr, nullptr,
                          0, 0, 0, 0, colmap, nullptr, nullptr, &infeasible) ||
        infeasible)
      return finish(0);
    // Nothing was left to search, so the lower ends of the box become the point; for the fixed
    // columns that is their value.
    if (!sub) {
      std::memcpy(x, lo, sizeof(double) * static_cast<size_t>(n));
      work += 2 * static_cast<uint64_t>(n);
    } else {
      if ((st = mip_copy_search_order(env, order_source, child, sub, n, colmap))) return finish(st);
      heur_set_submip_params(child);
      // The child was created with a limit of 100 nodes; the second stage gets a fifth of the
      // search's sub-MIP node limit instead.
      prm_set_long(child, VRN_PARAM_NODELIM, std::max<int64_t>(search->submip_node_limit / 5, 0));
      if (mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res) || !mip_problem_has_incumbent(sub)) return finish(0);
      const int ns = sub->data->ncols;
      double *xs = mem_alloc_n<double>(env, std::max(ns, 1));
      if (!xs) return finish(VRNERR_NO_MEMORY);
      const int got = lp_get_x(child, sub, xs, 0, ns - 1);
      // Columns without a new index take lo, which is the value the builder substituted, or 0
      // where it left them out.
      for (int j = 0; !got && j < n; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : lo[j];
      mem_free(a, &xs);
      work += 3 * static_cast<uint64_t>(n);
      if (got) return finish(0);
    }
  }
  // 7. The completion.
  st = complete_point(env, problem, holder, mip, node_lp, callback, x, direct_offer, pass, fout, zout);
  return finish(st);
}

int heur_tree_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                 MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                                 int log_tag, int pass) {
  // Here the pump is on, the cuts are not switched off, there is no split, and the point is
  // completed on the node LP. No result pointers are passed, so a caller compares the incumbent
  // before and after.
  return heur_feasibility_submip(env, problem, holder, mip, search, node_lp, callback, node, log_tag, pass, 0, 1, 0,
                                 0, nullptr, nullptr);
}

int heur_run_feasibility_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                                int log_tag, int direct_offer, int split, int pass, int *found, double *objective) {
  // Here the pump is off and the cuts are switched off; direct offer and split are the caller's
  // choice.
  return heur_feasibility_submip(env, problem, holder, mip, search, node_lp, callback, node, log_tag, pass,
                                 direct_offer, 0, 1, split, found, objective);
}

// Builds on the LP solution: if at least nine tenths of the integer columns are integral there,
// they are fixed in a copy without objective, a feasible point is searched for over the remaining
// ones, and complete_point finishes it on the node LP. Like heur_feasibility_submip it returns
// nothing but 0 or VRNERR_NO_MEMORY.
int heur_integral_fixing_submip(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip,
                                MipSearchRecord *search, vrnlp *node_lp, MipCallbackData *callback, MipNode *node,
                                int pass, int *found, double *objective) {
  int found_local = 0;
  double objective_local = 1e75;
  int *fout = found ? found : &found_local;
  double *zout = objective ? objective : &objective_local;
  *fout = 0;
  *zout = 1e75;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  // At a node the dispatcher has stored the node LP and puts it back afterwards.
  (void)node;
  if (!mip || !search || !d->ctype || !mip->lower_bounds || !node_lp) return 0;
  // 1. N: the integer columns.
  int N = 0;
  // A negative count is not usable; the integer columns are counted one by one then.
  if (mip->binary_count >= 0 && mip->integer_count >= 0) {
    N = mip->binary_count + mip->integer_count;
  } else {
    for (int j = 0; j < n; ++j) N += integer_column(d->ctype, j);
  }
  int nz_status = 0;
  // Fewer than 10 integer columns or more than 100000 nonzeros: no attempt is made, and nothing
  // has been allocated yet.
  if (N < 10 || lp_get_numnz(env, problem, &nz_status) > 100000) return 0;
  Allocator *a = env->allocator;
  WorkCounter *wc = env_counter(env);
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *vals = mem_alloc_n<double>(env, std::max(n, 1));
  int *cols = mem_alloc_n<int>(env, std::max(n, 1));
  Environment *child = nullptr;
  vrnlp *copy = nullptr;
  uint64_t work = 0;
  auto finish = [&](int status) {
    if (copy) lp_free_problem(child, &copy);
    if (child) mip_free_sub_env(env, &child);
    mem_free(a, &x);
    mem_free(a, &vals);
    mem_free(a, &cols);
    clk_charge(wc, work);
    return status == VRNERR_NO_MEMORY ? status : 0;
  };
  if (!x || !vals || !cols) return finish(VRNERR_NO_MEMORY);
  // 2, 3. The integral columns of the LP solution.
  if (lp_get_x(env, node_lp, x, 0, n - 1)) return finish(0);
  const double t = env->mip_params->epint;
  int k = 0;
  for (int j = 0; j < n; ++j) {
    work += 4;
    // Columns fixed globally need no fixing and are not counted in k, though N includes them.
    if (!integer_column(d->ctype, j) || !(mip->upper_bounds[j] - mip->lower_bounds[j] > 0.5)) continue;
    if (std::fabs(x[j] - std::floor(x[j] + 0.5)) > t) continue;
    cols[k] = j;
    // The integrality test has passed, so floor(x + t) is the nearest integer: 2.9999999 gives 3,
    // and 3.0000001 as well.
    vals[k++] = std::min(std::max(std::floor(x[j] + t), mip->lower_bounds[j]), mip->upper_bounds[j]);
  }
  work += 3 * static_cast<uint64_t>(k);
  if (k < 0.9 * N) return finish(0);
  // 4. The child environment.
  int st = 0;
  child = feasibility_env(env, std::max<int64_t>(search->submip_node_limit / 5, 0), &st);
  if (!child) return finish(st);
  prm_set_long(child, VRN_PARAM_CUTPASS, -1);
  prm_set_int(child, 2132, -1);
  // With fewer than 10 integer columns outside the fixings, for example N = 50 and k = 45, little
  // is left to branch on, and the child gets its own search settings.
  if (N - k < 10) {
    prm_set_long(child, VRN_PARAM_HEURFREQ, -1);
    prm_set_int(child, VRN_PARAM_VARSEL, 1);
    prm_set_int(child, VRN_PARAM_BNDSTRENIND, 0);
    prm_set_int(child, VRN_PARAM_NODESEL, 0);
  }
  heur_set_submip_params(child);
  // 5. The copy with the integral columns fixed, branching by the search's
  // priority order.
  copy = zero_objective_copy(child, problem);
  if (!copy) return finish(0);
  if ((st = mip_copy_search_order(env, mip, child, copy, n, nullptr))) return finish(st);
  char *codes = mem_alloc_n<char>(env, std::max(k, 1));
  if (!codes) return finish(VRNERR_NO_MEMORY);
  // Code 'B' sets both bounds of a column to its value, which is the fixing.
  std::memset(codes, 'B', static_cast<size_t>(std::max(k, 1)));
  st = lp_chg_bounds(child, copy, k, cols, codes, vals);
  mem_free(a, &codes);
  if (st) return finish(st);
  // 6. Few fixings: the node's basis, no presolve.
  if (k < 0.1 * n) {
    prm_set_int(child, VRN_PARAM_PREIND, 0);
    // The basis is a help and not a need: without memory, without a basis or with a different
    // number of columns the solve starts without it.
    int *cstat = mem_alloc_n<int>(env, std::max(node_lp->data->ncols, 1));
    int *rstat = mem_alloc_n<int>(env, std::max(node_lp->data->nrows, 1));
    if (cstat && rstat && lp_get_basis(env, node_lp, cstat, rstat) == 0 && node_lp->data->ncols == n)
      lp_copy_basis(child, copy, cstat, rstat);
    mem_free(a, &cstat);
    mem_free(a, &rstat);
  }
  // 7. Solved; a point completed on the node LP.
  SubSolveResult res;
  if (mip_sub_solve(child, copy, MIP_SUB_SOLVE_MIP, &res) || res.stat != 101) return finish(0);
  if (lp_get_x(child, copy, x, 0, n - 1)) return finish(0);
  st = complete_point(env, problem, holder, mip, node_lp, callback, x, 0, pass, fout, zout);
  return finish(st);
}

// ---------------------------------------------------------------------------
// Solution-combination heuristics

void heur_population_insert(vrnlp *problem, double **values, double *objectives, int *count, WorkCounter *counter) {
  // The new solution waits in slot c, one past the c held ones, which are sorted from best to
  // worst. On return slot *count is the spare one again, whether the solution went in or not.
  int c = *count;
  const double a = objectives[c];
  if (a >= 1e75) return;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  uint64_t work = 0;
  // The tolerance grows with the value: 0.001 for an objective of 99.
  const double t = 1e-5 * (std::fabs(a) + 1);
  int at = 0;   // the new solution's position
  // The scan goes from the worst held solution upward: clearly worse ones are passed, and the
  // first clearly better one gives the position after it. Objectives 10, 20, 30 and a new 20 end
  // at position 1, ahead of the old 20. Solutions within the tolerance are compared by their
  // integer columns, and one that agrees in them makes the new one a duplicate.
  for (int i = c - 1; i >= 0; --i) {
    if (a - objectives[i] > t) {
      at = i + 1;
      break;
    }
    if (a - objectives[i] < -t) continue;
    bool differs = false;
    for (int j = 0; j < n && !differs; ++j) {
      ++work;
      differs = integer_column(d->ctype, j) && std::fabs(values[c][j] - values[i][j]) > 0.5;
    }
    if (!differs) {
      // A duplicate is dropped by marking its slot empty; the count stays.
      objectives[c] = 1e75;
      clk_charge(counter, work);
      return;
    }
  }
  // Vectors move by pointer, so no values are copied and the buffer pushed past the end becomes
  // the next spare one.
  double *spare = values[c];
  for (int i = c; i > at; --i) {
    values[i] = values[i - 1];
    objectives[i] = objectives[i - 1];
    work += 7;
  }
  values[at] = spare;
  objectives[at] = a;
  // The count stops at 19, which leaves the last of the 20 slots as the spare.
  if (c <= 18) {
    ++c;
  }
  // The array beyond the held solutions is the spare one (at 19 the worst
  // solution was pushed into it and is dropped).
  objectives[c] = 1e75;
  *count = c;
  clk_charge(counter, work);
}

namespace {

// k of the eligible columns fixed at round(ref) by the selection draw.
void select_fixings(MipSearchRecord *search, const ProblemData *d, const char *eligible, int n_eligible, int k,
                    const double *ref, double *lb, double *ub) {
  int left = n_eligible;
  for (int j = 0; j < d->ncols && left > 0; ++j) {
    if (!eligible[j]) continue;
    // The same sampling as for SUBMIP_RANDOM, so exactly k columns are fixed when k <= n_eligible.
    // lb and ub have to hold the global bounds on entry, since the columns not drawn are not
    // written.
    if (static_cast<double>(k) / left > unit_draw(search)) {
      lb[j] = ub[j] = std::floor(ref[j] + 0.5);
      --k;
    }
    --left;
  }
}

bool is_abort(int status) { return status == 113 || status == 114; }

// The population of a search without an incumbent: up to `limit` solutions of
// the problem's solution pool, from the newest down, in the problem's columns
// (mapped through the presolve of the user's problem when the two differ),
// each with its objective in the problem's minimisation form.  A pool that is
// missing, empty or stale, or a problem with quadratic or general constraints,
// gives none; a solution that cannot be mapped ends the population there.
// *count: the solutions placed in values[0 ..].  0, or 1001.
int pool_population(Environment *env, vrnlp *problem, vrnlp *user, int limit, double **values, double *objectives,
                    int *count) {
  *count = 0;
  if (lp_is_qcp(problem)) return 0;
  if (const GcStore *gc = gc_store_of(problem); gc && gc->total > 0) return 0;
  SolutionPool *pool = mip_problem_pool(problem, nullptr);
  const int size = mip_pool_num_solutions(pool);
  if (size <= 0 || mip_pool_model_change_level(problem) > 0) return 0;
  if (!user) user = problem;
  const bool mapped = user != problem;
  mip_pool_read_lock(env, pool);
  const int width = pool->column_count;
  mip_pool_unlock(env, pool);
  // The pool's solutions are read in the columns of the user's problem; another width means that
  // they do not belong to it.
  if (width != user->data->ncols) return 0;
  if (mapped) {
    vrnlp *presolved = nullptr;
    // The mapping runs through the user's presolve, so that has to lead to exactly this problem.
    if (pre_get_presolved_problem(env, user, &presolved) || presolved != problem) return 0;
  }
  double *x = mapped ? mem_alloc_n<double>(env, std::max(width, 1)) : nullptr;
  if (mapped && !x) return VRNERR_NO_MEMORY;
  const double sense = user->data->objsen < 0 ? -1.0 : 1.0;
  int c = 0, st = 0;
  for (int i = 0; i < std::min(limit, size); ++i) {
    double z = 0;
    // size - 1 - i counts down from the newest. Unmapped solutions are read straight into
    // values[c], mapped ones into x first.
    if (mip_pool_read_solution(env, pool, size - 1 - i, mapped ? x : values[c], &z)) break;
    if (mapped && (st = post_crush_x_mip(env, user, x, values[c]))) {
      if (st != VRNERR_NO_MEMORY) st = 0;
      break;
    }
    objectives[c++] = sense * z;
  }
  mem_free(env->allocator, &x);
  *count = c;
  return st;
}

}  // namespace

// An evolutionary search over a population of up to 19 solutions, best first. Mutation fixes a
// random share of the best one, the hull step searches the box spanned by the population, and
// crossover fixes part of what two random members share. These boxes go through heur_solve_submip,
// whose result lands in the spare slot. Mutation and crossover insert their successes, so later
// passes can build on them.
int heur_evolve_solutions(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                          MipHolder *holder, MipCallbackData *callback, MipNode *node, int *found, double *objective,
                          int thread_slot, int slots, int log_tag, int64_t log_iterations) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  if (!search || !mip || !mip->lower_bounds || !node_lp) return 0;
  InProgress running(search);
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 60;
  // Noted at the start, so heur_run_node_submip_schedule measures its interval from here even if
  // this run ends early.
  search->evolve_nodes = mip->counters[0];
  search->evolve_counter = search->node_counter;
  Allocator *a = env->allocator;
  bool packed = false;
  // Null from the beginning, so slots not yet allocated hold no stray pointer when finish runs
  // over them after a failure partway.
  double *values[20] = {};
  double objectives[20];
  double *lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *ub = mem_alloc_n<double>(env, std::max(n, 1));
  char *eligible = mem_alloc_n<char>(env, std::max(n, 1));
  auto finish = [&](int st) {
    for (double *&v : values) mem_free(a, &v);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &eligible);
    if (packed)
      st = heur_restore_node_lp(env, problem, mip, node_lp, holder, callback,
                                d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators), node,
                                mip->row_count, st);
    clk_charge(wc, work + 20);
    return st;
  };
  if (node) {
    int st = mip_pack_node(env, node_lp, search, d->ctype, node, 1);
    if (st) return finish(st);
    packed = true;
  }
  for (int s = 0; s < 20; ++s) {
    values[s] = mem_alloc_n<double>(env, std::max(n, 1));
    objectives[s] = 1e75;
    if (!values[s] || !lb || !ub || !eligible) return finish(VRNERR_NO_MEMORY);
  }
  // 2. The population from the incumbent and its history.
  IncumbentHolder *h = mip->incumbent;
  int c = 0;
  // The incumbent and its history are copied under one lock, so they belong to the same moment.
  mip_incumbent_read_lock(env, h);
  {
    const IncumbentRecord *r = h->current;
    if (r->has_values && r->x) {
      std::memcpy(values[0], r->x, sizeof(double) * static_cast<size_t>(n));
      objectives[0] = r->objective;
      c = 1;
    }
    // At most 10 solutions come in, so there is room for new ones before the worst is dropped.
    for (int i = 0; i < r->history_count && c < 10; ++i) {
      std::memcpy(values[c], r->history[i].x, sizeof(double) * static_cast<size_t>(n));
      objectives[c++] = r->history[i].objective;
    }
  }
  mip_incumbent_unlock(h);
  // Without an incumbent the population comes from the solution pool.
  if (c == 0) {
    if (int st = pool_population(env, problem, user_problem, 10, values, objectives, &c)) return finish(st);
  }
  work += 2 * static_cast<uint64_t>(c);
  if (c == 0) return finish(0);
  // 3. The mutation phase may start a new pass only while it has spent at
  // most a third of the work left to the frame's work deadline (the
  // dispatcher's budget), so that the hull and crossover sub-MIPs keep a share.
  const uint64_t start_count = wc->count;
  uint64_t mutation_limit = UINT64_MAX;
  if (const LimitFrame *frame = env->limit_frame; frame && frame->work_deadline != UINT64_MAX)
    mutation_limit = frame->work_deadline > start_count ? (frame->work_deadline - start_count) / 3 : 0;
  int st = 0;
  int outcome = 0, status = -1, got = 0;
  double value = 1e75;
  // An incumbent that has reached the best bound cannot be improved, so further boxes would be
  // wasted.
  auto gap_closed = [&]() { return mip_incumbent_objective(h) < mip_best_bound(mip->best_bound) + 1e-10; };
  auto solve = [&]() {
    got = 0;
    value = 1e75;
    // Slot c is the spare one and is written by the solve. Its objective stays 1e75 until the
    // caller has seen a success, so what the solve leaves there does not count as a solution.
    objectives[c] = 1e75;
    return heur_solve_submip(env, mip, problem, node_lp, holder, callback, node, SUBMIP_POPULATION, 2100000000, lb,
                             ub, nullptr, &got, &value, values[c], &status, thread_slot, slots, log_tag,
                             log_iterations, &outcome);
  };
  auto global_bounds = [&]() {
    // The global bounds are read anew for each box, which also wipes the fixings of the box
    // before.
    std::memcpy(lb, mip->lower_bounds, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ub, mip->upper_bounds, sizeof(double) * static_cast<size_t>(n));
    work += 4 * static_cast<uint64_t>(n);
  };
  int count_eligible = 0;
  for (int j = 0; j < n; ++j) {
    // Integer columns with room in the global bounds; drawing one of the others would change
    // nothing.
    eligible[j] = integer_column(d->ctype, j) && mip->upper_bounds[j] - mip->lower_bounds[j] > 0.5;
    count_eligible += eligible[j];
  }
  work += 2 * static_cast<uint64_t>(n);
  // 4. Mutation around the best solution.
  for (int p = 0; p < 10 && count_eligible > 0; ++p) {
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
    if (gap_closed()) return finish(0);
    // Pass 9, the last, fixes 0.1 more than the stored share, for example 0.7 instead of 0.6, up
    // to 0.95. Its outcome belongs to another share, so the adaptation below leaves it out.
    const double stored = search->heuristic_success_prior[30];
    const double f = p % 10 == 9 ? std::min(stored + 0.1, 0.95) : stored;
    global_bounds();
    select_fixings(search, d, eligible, count_eligible, static_cast<int>(std::floor(count_eligible * f)), values[0],
                   lb, ub);
    work += 3 * static_cast<uint64_t>(n) + 1;
    if ((st = solve())) return finish(st);
    if (f == stored) heur_adapt_fix_fraction(env, search, 30, outcome);
    if (got) {
      *found = 1;
      *objective = std::min(*objective, value);
      // The objective has to be in slot c before the insertion, which reads it there to find the
      // position.
      objectives[c] = value;
      heur_population_insert(problem, values, objectives, &c, wc);
    }
    if (is_abort(status)) break;
    if (wc->count - start_count > mutation_limit) break;
  }
  // 5. The hull of the population.
  if (c > 2) {
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
    if (gap_closed()) return finish(0);
    global_bounds();
    // The box starts as the best solution and is widened by solutions 1 to c - 2; the last one
    // held, the worst, takes no part. Values 0, 1 and 3 of a column give the range 0 to 3.
    for (int j = 0; j < n; ++j)
      if (integer_column(d->ctype, j)) lb[j] = ub[j] = std::floor(values[0][j] + 0.5);
    for (int s = 1; s <= c - 2; ++s)
      for (int j = 0; j < n; ++j) {
        if (!integer_column(d->ctype, j)) continue;
        const double v = values[s][j];
        if (v < lb[j] - 0.5) lb[j] = std::floor(v + 0.5);
        if (v > ub[j] + 0.5) ub[j] = std::floor(v + 0.5);
      }
    work += 2 * static_cast<uint64_t>(n) * static_cast<uint64_t>(c);
    int agreeing = 0;
    char *agree = eligible;   // reused: the columns the population agrees on
    for (int j = 0; j < n; ++j) {
      const bool e = integer_column(d->ctype, j) && mip->upper_bounds[j] - mip->lower_bounds[j] > 0.5;
      // Agreement means that the box left the column a single value. The previous contents of the
      // array are not needed again, since crossover fills it anew.
      agree[j] = e && ub[j] - lb[j] < 0.5;
      agreeing += agree[j];
    }
    // 100 agreeing columns keep 90 fixed, 20 keep min(18, 15) = 15, and 4 keep none. At least 5
    // are freed, or all of them if there are fewer, so that the box holds more than the
    // population's own values.
    const int keep = std::max(0, std::min(agreeing * 9 / 10, agreeing - 5));
    // The agreeing columns not drawn go back to their global bounds.
    int left = agreeing, k = keep;
    for (int j = 0; j < n && left > 0; ++j) {
      if (!agree[j]) continue;
      // Drawn columns stay fixed and the others are widened; the sampling leaves exactly keep of
      // them fixed.
      if (static_cast<double>(k) / left > unit_draw(search)) {
        --k;
      } else {
        lb[j] = mip->lower_bounds[j];
        ub[j] = mip->upper_bounds[j];
      }
      --left;
    }
    work += 3 * static_cast<uint64_t>(n);
    if ((st = solve())) return finish(st);
    if (got) {
      *found = 1;
      *objective = std::min(*objective, value);
    }
    if (is_abort(status)) return finish(0);
  }
  // 6. Crossover of random pairs.
  for (int p = 0; p < 40 && c > 1; ++p) {
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
    if (gap_closed()) return finish(0);
    // p1 lies in 1 to c - 1 and p2 in 0 to p1 - 1, so the two differ and p2 stands ahead of p1 in
    // the order. c > 1 in the loop condition keeps the divisor from being 0.
    const int p1 = 1 + static_cast<int>(lcg_draw(search) % static_cast<uint32_t>(c - 1));
    const int p2 = static_cast<int>(lcg_draw(search) % static_cast<uint32_t>(p1));
    global_bounds();
    int agreeing = 0;
    for (int j = 0; j < n; ++j) {
      eligible[j] = integer_column(d->ctype, j) && mip->upper_bounds[j] - mip->lower_bounds[j] > 0.5 &&
                    std::fabs(values[p1][j] - values[p2][j]) < 0.5;
      agreeing += eligible[j];
    }
    // 100 agreeing columns give 80 fixings, 10 give min(8, 5) = 5, and 5 or fewer give none.
    const int k = std::max(0, std::min(agreeing * 8 / 10, agreeing - 5));
    select_fixings(search, d, eligible, agreeing, k, values[p2], lb, ub);
    work += 5 * static_cast<uint64_t>(n) + 2;
    if ((st = solve())) return finish(st);
    if (got) {
      *found = 1;
      *objective = std::min(*objective, value);
      objectives[c] = value;
      heur_population_insert(problem, values, objectives, &c, wc);
    }
    if (is_abort(status)) break;
  }
  return finish(0);
}

// 1. Once per incumbent update, with three solutions.
int heur_three_solution_agreement_due(const MipObject *mip, const MipSearchRecord *search) {
  if (!search || !mip || !mip->lower_bounds) return 0;
  IncumbentHolder *h = mip->incumbent;
  // The history holds earlier incumbents, so the current one is counted on top of it.
  const int held = mip_incumbent_history_count(h) + (mip_incumbent_exists(h, nullptr) ? 1 : 0);
  return held > 2 && mip_incumbent_update_count(h) != search->agreement_updates ? 1 : 0;
}

int heur_three_solution_agreement(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem,
                                  vrnlp *node_lp, MipHolder *holder, MipCallbackData *callback, MipNode *node,
                                  int *found, double *objective, int thread_slot, int slots, int log_tag,
                                  int64_t log_iterations) {
  (void)user_problem;
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  if (!node_lp || !heur_three_solution_agreement_due(mip, search)) return 0;
  InProgress running(search);
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  IncumbentHolder *h = mip->incumbent;
  // Set before the work, so a run that fails does not come back for the same incumbents; set again
  // after the sub-MIP, so an incumbent it found itself does not trigger the next run.
  search->agreement_updates = mip_incumbent_update_count(h);
  Allocator *a = env->allocator;
  double *x[3] = {mem_alloc_n<double>(env, std::max(n, 1)), mem_alloc_n<double>(env, std::max(n, 1)),
                  mem_alloc_n<double>(env, std::max(n, 1))};
  double *lb = mem_alloc_n<double>(env, std::max(n, 1)), *ub = mem_alloc_n<double>(env, std::max(n, 1));
  auto finish = [&](int st) {
    for (double *&v : x) mem_free(a, &v);
    mem_free(a, &lb);
    mem_free(a, &ub);
    return st;
  };
  if (!x[0] || !x[1] || !x[2] || !lb || !ub) return finish(VRNERR_NO_MEMORY);
  // 2. The three solutions.
  int got = 0;
  mip_incumbent_read_lock(env, h);
  {
    const IncumbentRecord *r = h->current;
    if (r->has_values && r->x) std::memcpy(x[got++], r->x, sizeof(double) * static_cast<size_t>(n));
    for (int i = 0; i < r->history_count && got < 3; ++i)
      std::memcpy(x[got++], r->history[i].x, sizeof(double) * static_cast<size_t>(n));
  }
  mip_incumbent_unlock(h);
  // The count was tested before the lock was taken, so it is checked again on what was really
  // copied.
  if (got < 3) return finish(0);
  // 3. The agreeing integer columns fixed.
  uint64_t work = 5 * static_cast<uint64_t>(n);
  for (int j = 0; j < n; ++j) {
    lb[j] = mip->lower_bounds[j];
    ub[j] = mip->upper_bounds[j];
    if (!integer_column(d->ctype, j)) continue;
    const double v = std::floor(x[0][j] + 0.5);
    ++work;
    // Values 1, 1, 1 fix the column at 1; 0, 1, 1 leave it its global range. The first solution,
    // the current incumbent if there is one, gives the value.
    if (std::fabs(v - x[1][j]) <= 0.5 && std::fabs(v - x[2][j]) <= 0.5) lb[j] = ub[j] = v;
  }
  clk_charge(env_counter(env), work);
  // 4.
  int st = 0;
  bool packed = false;
  if (node) {
    if ((st = mip_pack_node(env, node_lp, search, d->ctype, node, 1))) return finish(st);
    packed = true;
  }
  int status = -1, outcome = 0;
  st = heur_solve_submip(env, mip, problem, node_lp, holder, callback, node, SUBMIP_AGREEMENT3, 2100000000, lb, ub,
                         nullptr, found, objective, nullptr, &status, thread_slot, slots, log_tag, log_iterations,
                         &outcome);
  if (!st) search->agreement_updates = mip_incumbent_update_count(h);
  if (packed)
    st = heur_restore_node_lp(env, problem, mip, node_lp, holder, callback,
                              d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators), node,
                              mip->row_count, st);
  return finish(st);
}

// ---------------------------------------------------------------------------
// The sub-MIP heuristic schedules

namespace {

// The arguments shared by the runs of one schedule, together with the tests that decide them.
// found and objective point at the caller's results.
struct Schedule {
  Environment *env;
  MipObject *mip;
  vrnlp *problem, *user_problem, *node_lp;
  MipHolder *holder;
  MipCallbackData *callback;
  MipNode *node;
  int thread_slot, slots, log_tag;
  int64_t log_iterations;
  int *found;
  double *objective;

  // Runs id through the dispatcher; a success overwrites found and objective.
  int run(int id, int start_index, int *success = nullptr) {
    int got = 0;
    double z = 1e75;
    const int st = heur_run_heuristic(env, mip->heuristic_stats, id, mip, problem, user_problem, node_lp, holder,
                                      callback, node, nullptr, thread_slot, slots, log_tag, log_iterations, &got, &z,
                                      start_index);
    // Results are written on success alone, so a later heuristic without success keeps what an
    // earlier one found; a later success replaces the objective.
    if (got == 1) {
      *found = 1;
      *objective = z;
      if (success) *success = 1;
    }
    return st;
  }
  // The thread count the node counts are divided by: the run's, and at least
  // the record's stride, by which a search worker's node counter advances per
  // node (the worker count), so that the counter divided by it counts the
  // worker's own nodes and a frequency test sees each of its nodes.
  int64_t threads() const {
    return std::max<int64_t>({1, holder->thread_count, holder->search->seqnum_stride});
  }
  // A node counter of 48 with a stride of 4 on one thread gives k = 12.
  int64_t k() const { return holder->search->node_counter / threads(); }
  // Late in a time-limited search: a time limit holds and the search's
  // stopwatch shows more than 0.9 of the time allowed to the current frame.
  // Only an opportunistic search on several threads reads the clock here: in a
  // deterministic one (one thread, or the deterministic parallel mode) a time
  // limit decides where the run stops, never the path before it, so the same
  // run stops after the same nodes, ticks and iterations at any machine load
  // and under any time limit that leaves it running.
  bool time_limited() const { return env_limit_time_budget(env) < 1e75; }
  bool late() const {
    const MipSearchRecord *search = holder->search;
    if (search->parallel_mode != -1 || holder->thread_count <= 1) return false;
    const double T = env_limit_time_budget(env);
    return T < 1e75 && heur_schedule_elapsed(env, search) > 0.9 * T;
  }
  // Also true when solutions exist in the history alone; has_incumbent asks for a current one.
  bool has_incumbent_values() const { return mip_incumbent_or_history_exists(mip->incumbent) != 0; }
  bool has_incumbent() const { return mip_incumbent_exists(mip->incumbent, nullptr) != 0; }
};

// A frequency of 0 or below switches a heuristic off; k = 0 is due for each positive one.
bool due(int64_t f, int64_t k) { return f > 0 && k % f == 0; }

}  // namespace

int heur_repair_starts(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                       MipHolder *holder, MipCallbackData *callback, MipNode *node, int *found, double *objective,
                       int thread_slot, int slots, int log_tag, int64_t log_iterations) {
  *found = 0;
  *objective = 1e75;
  if (!mip || !holder || !holder->search) return 0;
  InProgress running(holder->search);
  Schedule s{env, mip, problem, user_problem, node_lp, holder, callback, node, thread_slot, slots, log_tag,
             log_iterations, found, objective};
  int st = 0;
  for (int i = 0; i < mip->start_vector_count && !st; ++i) {
    clk_charge(env_counter(env), 1);
    // Both repairs are tried for a start vector, 26 also after a success of 11; a nonzero status
    // ends the loop.
    if ((st = s.run(11, i))) break;
    st = s.run(26, i);
  }
  return st;
}

// Runs the candidates for this point of the search in a fixed order through the dispatcher; a
// nonzero status ends the schedule at once and keeps the results so far. The incumbent is asked
// for just before a run, so one found by an early heuristic switches off the later ones that need
// its absence and opens those that need it.
int heur_run_submip_schedule(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem, vrnlp *node_lp,
                             MipHolder *holder, MipCallbackData *callback, MipNode *node, int *found,
                             double *objective, int thread_slot, int slots, int log_tag, int64_t log_iterations,
                             int root, int full) {
  *found = 0;
  *objective = 1e75;
  if (!mip || !holder || !holder->search) return 0;
  const MipParams *M = env->mip_params;
  const MipSearchRecord *search = holder->search;
  InProgress running(holder->search);
  // The skip switch, or a test filter that runs one id alone at the root.
  if (M->skip_submip_schedules || (env->sub_mip_depth == 0 && heur_test_filter())) return 0;
  Schedule s{env, mip, problem, user_problem, node_lp, holder, callback, node, thread_slot, slots, log_tag,
             log_iterations, found, objective};
  const int64_t h = M->heurfreq;
  const int64_t k = s.k();
  const bool qcp = lp_is_qcp(problem) != 0;
  const bool sos = problem->data->sos != nullptr;
  int st = 0;
  // 1, 2.
  if (!root && full && due(M->node_fixed_submip_frequency, k) && (st = s.run(27, -1))) return st;
  if (full && !s.has_incumbent() && due(M->integral_fixed_submip_frequency, k) && (st = s.run(24, -1))) return st;
  // 3.
  if (root && full && !qcp && !sos && !s.has_incumbent()) {
    // Settings 1 and 2 run heuristic 28 here; 0, 1 and 2 run heuristic 35 further down, if there
    // is no incumbent by then.
    const int sw = M->feasibility_submip_switch;
    if ((sw == 1 || sw == 2) && (st = s.run(28, -1))) return st;
  }
  if (root && full && h != -1 && !qcp && M->keep_reduced_cost_maxima && (st = s.run(32, -1))) return st;
  // 4. One of the agreement neighbourhoods 19 to 22.
  if (s.has_incumbent_values()) {
    const bool automatic = M->rinsheur == 0 && h != -1;
    // k = 1000 gives 21, k = 200 or 400 gives 22, k = 300 none. The test for 1000 has to come
    // first, as its multiples are multiples of 200 too; k = 0 gives 21.
    auto thousand_rule = [&]() { return k % 1000 == 0 ? 21 : k % 200 == 0 ? 22 : 0; };
    int id = 0;
    if (!full) {
      if (automatic) id = thousand_rule();
    } else if (search->rins_frequency >= 1 && k % search->rins_frequency == 0) {
      id = 19;
    } else if (automatic) {
      // While the node count is still 0, an incumbent with this flag gets 20 instead of the rule
      // by node number.
      if (mip->counters[0] == 0 && mip_incumbent_kind_flag(mip->incumbent, nullptr)) {
        id = 20;
      } else if (!s.time_limited() || M->mipemphasis == 2) {
        id = thousand_rule();
      } else if (k % 100 == 0 && s.late()) {
        // Late in a timed search the widest of the agreement neighbourhoods.
        env->run_flags |= 2;
        id = 20;
      } else {
        id = thousand_rule();
      }
    }
    if (id && (st = s.run(id, -1))) return st;
  }
  // 5.
  if (root && !qcp && !s.has_incumbent()) {
    const int sw = M->feasibility_submip_switch;
    if (sw >= 0 && sw <= 2 && (st = s.run(35, -1))) return st;
  }
  // 6. The start repair with its line.
  if (full && mip->start_vector_count > 0) {
    // At the root only on the first pass of the solve (a restarted search
    // repairs no start at its root again); elsewhere every 100 nodes for the
    // first 100 r nodes.  The node count of the timing has no offset here:
    // nothing in this build moves it.
    const int64_t r = search->repair_tries;
    const int64_t kk = k;
    const bool first_pass = mip->summary.restart_count == 0;
    // For r = 2 the starts are repaired at k = 0 and k = 100 away from the root and no more after
    // that; the root itself takes part only with r = 0.
    const bool run_repair =
        root ? (first_pass && h != -1 && r == 0) : (r >= 1 && kk % 100 == 0 && kk < 100 * r);
    if (run_repair) {
      // heur_repair_starts clears its results at the start, so it gets variables of its own: a
      // failure then does not wipe an earlier success, and the message tells about the repair
      // alone.
      int got = 0;
      double z = 1e75;
      st = heur_repair_starts(env, mip, problem, user_problem, node_lp, holder, callback, node, &got, &z, thread_slot,
                              slots, log_tag, log_iterations);
      if (got) {
        *found = 1;
        *objective = z;
      }
      if (M->mipdisplay != 0)
        msg_printf(env, env->channel_ptr[2], got ? "Repair heuristic succeeded.\n" : "Repair heuristic found nothing.\n");
      if (st) return st;
    }
  }
  // 7.
  if (root && full && M->lbheur == 1 && !qcp && !sos && s.has_incumbent_values() && (st = s.run(29, -1))) return st;
  return 0;
}

// Decides about 23, 30 and 31 by counts and ages in nodes per thread. An incumbent without a
// recorded node counts as infinitely old, INT64_MAX, so it does not hold a run back.
int heur_run_node_submip_schedule(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *user_problem,
                                  vrnlp *node_lp, MipHolder *holder, MipCallbackData *callback, MipNode *node,
                                  int *found, double *objective, int thread_slot, int slots, int log_tag,
                                  int64_t log_iterations) {
  *found = 0;
  *objective = 1e75;
  if (!mip || !holder || !holder->search) return 0;
  const MipParams *M = env->mip_params;
  MipSearchRecord *search = holder->search;
  InProgress running(search);
  if (M->skip_submip_schedules || (env->sub_mip_depth == 0 && heur_test_filter())) return 0;
  Schedule s{env, mip, problem, user_problem, node_lp, holder, callback, node, thread_slot, slots, log_tag,
             log_iterations, found, objective};
  const int64_t h = M->heurfreq, k = s.k();
  const int64_t threads = s.threads();
  int st = 0;
  // 1. By its frequency, or automatically once a timed search is late.
  const int64_t f23 = search->random_fix_submip_frequency;
  bool run23 = f23 >= 1 && k % f23 == 0;
  if (!run23 && f23 == 0 && h != -1 && M->mipemphasis != 2 && k % 100 == 0 && M->polishtime == 0 &&
      s.late()) {
    env->run_flags |= 2;
    run23 = true;
  }
  if (run23 && (st = s.run(23, -1))) return st;
  // 2. The evolution, once the incumbent is old enough.
  const int64_t f30 = search->population_submip_frequency;
  if (f30 >= 1 && k % f30 == 0) {
    const int64_t found_at = mip_incumbent_found_at(mip->incumbent);
    const int64_t since_incumbent = found_at >= 0 ? (mip->counters[0] - found_at) / threads : INT64_MAX;
    const int64_t since_run = (mip->counters[0] - search->evolve_nodes) / threads;
    // The smaller of both ages must reach the frequency. With f30 = 50, 4 threads, 1000 nodes, an
    // incumbent from node 600 and a last run at 400, the ages are 100 and 150, and the run is due
    // if b > 1 also holds. A frequency of 1 skips this test.
    const int64_t a = std::min(since_incumbent, since_run);
    const int64_t b = found_at >= 0 ? search->node_counter - mip_incumbent_aux_counter(mip->incumbent) : INT64_MAX;
    if ((f30 == 1 || (a >= f30 && b > 1)) && (st = s.run(30, -1))) return st;
  }
  // 3. The three-solution agreement, which needs solutions to agree: the node
  // count since the incumbent was found has no meaning before there is one.
  int64_t f31 = M->agreement_submip_frequency;
  if (!lp_is_qcp(problem) && s.has_incumbent_values() && (f31 > 0 || (f31 == 0 && h != -1))) {
    // 0 means automatic and stands for 100 nodes per thread.
    if (f31 == 0) f31 = 100;
    const int64_t found_at = mip_incumbent_found_at(mip->incumbent);
    const int64_t a = found_at >= 0 ? (mip->counters[0] - found_at) / threads : INT64_MAX;
    const int64_t b = found_at >= 0 ? search->node_counter - mip_incumbent_aux_counter(mip->incumbent) : INT64_MAX;
    if (a >= f31 && b > 0 && (st = s.run(31, -1))) return st;
  }
  return 0;
}
