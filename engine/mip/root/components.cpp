// components: independent components of a MIP and their separate solution (see
// components.h).
#include "mip/root/components.h"
#include "mip/records/status.h"
#include "mip/structure/indicator_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/submip.h"
#include "mip/heur/before_lp.h"
#include "mip/records/incumbent.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/node_log.h"
#include "mip/tree/node_log_entry.h"
#include "mip/tree/node_store.h"
#include "mip/subsolve/sub_order.h"
#include "mip/subsolve/subsolve.h"
#include "mip/records/row_view.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kNoMemory = 1001;
constexpr double kFixTol = 1e-10;

// An array from the environment's allocator, freed with the object.
template <class T> struct Buf {
  Allocator *a = nullptr;
  T *p = nullptr;
  Buf(Environment *env, int64_t n, bool zero = false) : a(env->allocator) {
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T);
    p = static_cast<T *>(zero ? mem_calloc(a, static_cast<size_t>(std::max<int64_t>(n, 1)), sizeof(T))
                              : mem_alloc(a, bytes));
  }
  ~Buf() { mem_free(a, &p); }
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;
  T &operator[](int64_t i) { return p[i]; }
  const T &operator[](int64_t i) const { return p[i]; }
  explicit operator bool() const { return p != nullptr; }
};

// The rows of a problem (structural entries) for the search.
struct RowSource {
  const int64_t *beg = nullptr;  // [m] start
  const int64_t *end = nullptr;  // [m] end of the structural entries
  const int32_t *col = nullptr;
  const double *val = nullptr;
};

// The live indicator constraints of a problem by column, made per call (the
// problem's set is only read): the entries whose binary is column c lie in
// ind[ibeg[c] .. ibeg[c + 1]), those that bound column c in con[cbeg[c] ..
// cbeg[c + 1]).  An always-active entry has no binary to list.
struct IndicatorIndex {
  Allocator *a = nullptr;
  const IndicatorSet *set = nullptr;
  int64_t *ibeg = nullptr, *cbeg = nullptr;
  int32_t *ind = nullptr, *con = nullptr;
  ~IndicatorIndex() {
    mem_free(a, &ibeg);
    mem_free(a, &cbeg);
    mem_free(a, &ind);
    mem_free(a, &con);
  }
  // 0, or 1001 (no index: set stays null).
  int build(Environment *env, const vrnlp *lp, uint64_t *work) {
    const auto *s = static_cast<const IndicatorSet *>(lp->data->indicators);
    if (!s || s->count <= 0) return 0;
    const int n = lp->data->ncols;
    a = env->allocator;
    ibeg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
    cbeg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
    ind = mem_alloc_n<int32_t>(env, s->count);
    con = mem_alloc_n<int32_t>(env, s->count);
    if (!ibeg || !cbeg || !ind || !con) return kNoMemory;
    auto live = [&](int e) { return s->state[e] != 5; };
    auto has_binary = [&](int e) { return live(e) && s->state[e] != 4 && s->indicator_column[e] >= 0; };
    auto place = [&](int64_t *beg, int32_t *out, auto keep, const int32_t *column) {
      for (int c = 0; c <= n; ++c) beg[c] = 0;
      for (int e = 0; e < s->count; ++e)
        if (keep(e) && column[e] >= 0 && column[e] < n) ++beg[column[e] + 1];
      for (int c = 0; c < n; ++c) beg[c + 1] += beg[c];
      for (int e = 0; e < s->count; ++e)
        if (keep(e) && column[e] >= 0 && column[e] < n) out[beg[column[e]]++] = e;
      for (int c = n; c > 0; --c) beg[c] = beg[c - 1];
      beg[0] = 0;
    };
    place(ibeg, ind, has_binary, s->indicator_column);
    place(cbeg, con, live, s->constrained_column);
    *work += 2u * static_cast<uint64_t>(n) + 4u * static_cast<uint64_t>(s->count);
    set = s;
    return 0;
  }
  // 1 when a live indicator constraint names column j.
  bool touches(int j) const { return set && (ibeg[j + 1] > ibeg[j] || cbeg[j + 1] > cbeg[j]); }
};

int fix_component_dual(Environment *env, vrnlp *lp, MipObject *mip, double *incumbent, int component,
                       const int *labels, const int *colbegin, const int *collist, const int *rowbegin,
                       const int *rowlist, const char *sos_flags, const IndicatorIndex &ix, int *fixed, int *whole);

}  // namespace

// ---------------------------------------------------------------------------
// Labelling

int mip_find_components(Environment *env, vrnlp *lp, MipObject *mip, const char *excluded, int *K_out, int *main_out,
                        int *labels, int *colcount, int *rowcount) {
  *K_out = 0;
  *main_out = -1;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  uint64_t work = static_cast<uint64_t>(n + m) / 2;
  // 1. Sources: the MIP object's view and bounds, or the problem's.
  MipRowView view{};
  const bool use_view = mip && mip_row_view_get(mip, &view) && view.columns == n && view.rows == m &&
                        mip->lower_bounds && mip->upper_bounds;
  const double *lo = use_view ? mip->lower_bounds : d->lb;
  const double *up = use_view ? mip->upper_bounds : d->ub;
  RowSource rs;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  Buf<int64_t> tbeg(env, use_view ? 1 : m + 1);
  Buf<int32_t> tcol(env, use_view ? 1 : nz);
  if (!tbeg || !tcol) return kNoMemory;
  if (use_view) {
    rs.beg = view.row_begin;
    rs.end = view.structural_end;
    rs.col = view.column;
  } else {
    // A row-wise copy of the column-wise matrix (counting sort).
    for (int i = 0; i <= m; ++i) tbeg[i] = 0;
    for (int j = 0; j < n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++tbeg[d->matind[p] + 1];
    for (int i = 0; i < m; ++i) tbeg[i + 1] += tbeg[i];
    Buf<int64_t> fill(env, m);
    if (!fill) return kNoMemory;
    for (int i = 0; i < m; ++i) fill[i] = tbeg[i];
    for (int j = 0; j < n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) tcol[fill[d->matind[p]]++] = j;
    work += 2u * static_cast<uint64_t>(nz);
    rs.beg = tbeg.p;
    rs.end = tbeg.p + 1;
    rs.col = tcol.p;
  }
  // The SOS sets of every column (counting sort over the members).
  const SosSetStore *sos = d->sos;
  const int nsets = sos ? sos->count : 0;
  const int64_t nmem = nsets ? sos->begins[nsets] - sos->begins[0] : 0;
  Buf<int64_t> sbeg(env, nsets ? n + 1 : 1);
  Buf<int32_t> sset(env, nmem);
  if (!sbeg || !sset) return kNoMemory;
  if (nsets) {
    for (int j = 0; j <= n; ++j) sbeg[j] = 0;
    for (int k = 0; k < nsets; ++k)
      for (int64_t p = sos->begins[k]; p < sos->begins[k + 1]; ++p) ++sbeg[sos->members[p] + 1];
    for (int j = 0; j < n; ++j) sbeg[j + 1] += sbeg[j];
    Buf<int64_t> fill(env, n);
    if (!fill) return kNoMemory;
    for (int j = 0; j < n; ++j) fill[j] = sbeg[j];
    for (int k = 0; k < nsets; ++k)
      for (int64_t p = sos->begins[k]; p < sos->begins[k + 1]; ++p) sset[fill[sos->members[p]]++] = k;
    work += 2u * static_cast<uint64_t>(nmem);
  }
  // An indicator constraint links its binary and the column it bounds.
  IndicatorIndex ix;
  if (ix.build(env, lp, &work)) return kNoMemory;
  const IndicatorSet *ind = ix.set;
  // A quadratic objective links its columns; its terms are not read here, so
  // every free column of such a problem joins one component.
  const bool quadratic = lp_has_qp_data(lp) != 0;
  // 2. Fixed and excluded columns.
  for (int j = 0; j < n + m; ++j) labels[j] = -1;
  colcount[0] = 0;
  rowcount[0] = 0;
  for (int j = 0; j < n; ++j) {
    work += excluded ? 3 : 2;
    if (up[j] - lo[j] <= kFixTol || (excluded && excluded[j])) {
      labels[j] = 0;
      ++colcount[0];
      if (excluded) work += 2;
    }
  }
  // 3. Breadth-first search from every unlabelled column.
  Buf<int> queue(env, n);
  if (!queue) return kNoMemory;
  int K = 0;
  for (int s = 0; s < n; ++s) {
    ++work;
    if (labels[s] != -1) continue;
    const int k = ++K;
    colcount[k] = 1;
    rowcount[k] = 0;
    work += 5;
    labels[s] = k;
    int head = 0, tail = 0;
    queue[tail++] = s;
    while (head < tail) {
      const int j = queue[head++];
      work += 4;
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int i = d->matind[p];
        work += 3;
        if (labels[n + i] != -1) continue;
        labels[n + i] = k;
        ++rowcount[k];
        for (int64_t q = rs.beg[i]; q < rs.end[i]; ++q) {
          const int c = rs.col[q];
          work += 3;
          if (c < n && labels[c] == -1) {
            labels[c] = k;
            ++colcount[k];
            queue[tail++] = c;
          }
        }
      }
      if (nsets) {
        for (int64_t p = sbeg[j]; p < sbeg[j + 1]; ++p) {
          const int set = sset[p];
          work += 2;
          for (int64_t q = sos->begins[set]; q < sos->begins[set + 1]; ++q) {
            const int c = sos->members[q];
            work += 3;
            if (labels[c] == -1) {
              labels[c] = k;
              ++colcount[k];
              queue[tail++] = c;
            }
          }
        }
      }
      if (ind) {
        auto join = [&](int c) {
          work += 4;
          if (c >= 0 && c < n && labels[c] == -1) {
            labels[c] = k;
            ++colcount[k];
            queue[tail++] = c;
          }
        };
        for (int64_t p = ix.ibeg[j]; p < ix.ibeg[j + 1]; ++p) join(ind->constrained_column[ix.ind[p]]);
        for (int64_t p = ix.cbeg[j]; p < ix.cbeg[j + 1]; ++p) {
          const int e = ix.con[p];
          if (ind->state[e] != 4) join(ind->indicator_column[e]);
        }
      }
      if (quadratic && head == tail) {
        for (int c = 0; c < n; ++c) {
          if (labels[c] == -1) {
            labels[c] = k;
            ++colcount[k];
            queue[tail++] = c;
          }
        }
      }
    }
  }
  clk_charge(wc, work);
  *K_out = K;
  // 5. The main component: the first with the most columns.
  if (K > 1) {
    int best = 1;
    for (int k = 2; k <= K; ++k)
      if (colcount[k] > colcount[best]) best = k;
    *main_out = best;
  }
  return 0;
}

int mip_group_by_component(Environment *env, int count, int K, const int *labels, const int *counts, int *begin,
                           int *list) {
  begin[0] = 0;
  for (int k = 0; k <= K; ++k) begin[k + 1] = begin[k] + counts[k];
  Buf<int> next(env, K + 1);
  if (!next) return kNoMemory;
  for (int k = 0; k <= K; ++k) next[k] = begin[k];
  for (int t = 0; t < count; ++t)
    if (labels[t] >= 0) list[next[labels[t]]++] = t;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count) + 3u * static_cast<uint64_t>(K + 1));
  return 0;
}

// ---------------------------------------------------------------------------
// Dual fixing inside a component

int mip_fix_component_dual(Environment *env, vrnlp *lp, MipObject *mip, double *incumbent, int component,
                           const int *labels, const int *colcount, const int *rowcount, const int *colbegin,
                           const int *collist, const int *rowbegin, const int *rowlist, const char *sos_flags,
                           int *fixed, int *whole) {
  (void)colcount;
  (void)rowcount;
  *whole = 0;
  IndicatorIndex ix;
  uint64_t work = 0;
  if (ix.build(env, lp, &work)) return kNoMemory;
  clk_charge(env_counter(env), work);
  return fix_component_dual(env, lp, mip, incumbent, component, labels, colbegin, collist, rowbegin, rowlist,
                            sos_flags, ix, fixed, whole);
}

namespace {

int fix_component_dual(Environment *env, vrnlp *lp, MipObject *mip, double *incumbent, int component,
                       const int *labels, const int *colbegin, const int *collist, const int *rowbegin,
                       const int *rowlist, const char *sos_flags, const IndicatorIndex &ix, int *fixed, int *whole) {
  *whole = 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  double *L = mip->lower_bounds, *U = mip->upper_bounds;
  MipRowView view{};
  if (!mip_row_view_get(mip, &view) || !L || !U) return 0;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  // 1. Rows that cannot be violated under the current bounds are ignored.
  Buf<char> ignore(env, d->nrows, true);
  if (!ignore) return kNoMemory;
  for (int q = rowbegin[component]; q < rowbegin[component + 1]; ++q) {
    const int i = rowlist[q];
    const char s = d->sense[i];
    work += 2;
    if (s != 'L' && s != 'G') continue;
    double mn = 0, mx = 0;
    bool mn_inf = false, mx_inf = false;
    for (int64_t p = view.row_begin[i]; p < view.structural_end[i]; ++p) {
      const int j = view.column[p];
      const double a = view.value[p];
      work += 3;
      const double l = L[j], u = U[j];
      if (a > 0) {
        if (u >= 1e20) mx_inf = true; else mx += a * u;
        if (l <= -1e20) mn_inf = true; else mn += a * l;
      } else {
        if (l <= -1e20) mx_inf = true; else mx += a * l;
        if (u >= 1e20) mn_inf = true; else mn += a * u;
      }
    }
    if (s == 'L' && !mx_inf && mx <= d->rhs[i] + 1e-13) ignore[i] = 1;
    if (s == 'G' && !mn_inf && mn >= d->rhs[i] - 1e-13) ignore[i] = 1;
  }
  const IndicatorSet *ind = ix.set;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  int nfixed = 0;
  const int ncomp = colbegin[component + 1] - colbegin[component];
  for (int q = colbegin[component]; q < colbegin[component + 1]; ++q) {
    const int j = collist[q];
    work += 7;
    const double l = L[j], u = U[j];
    if (u - l <= kFixTol) continue;
    const double c = d->obj[j] * sense;
    double lo = l, hi = u;
    if (c > 1e-13) hi = l;
    else if (c < -1e-13) lo = u;
    bool ok = true;
    // 2. The locks of the rows.
    for (int64_t p = d->matbeg[j]; ok && p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int i = d->matind[p];
      work += 4;
      if (labels[n + i] != component || ignore[i]) continue;
      const double a = d->matval[p];
      const char s = d->sense[i];
      if (s == 'L') {
        if (a > 0) hi = std::min(hi, l);
        else if (a < 0) lo = std::max(lo, u);
      } else if (s == 'G') {
        if (a < 0) hi = std::min(hi, l);
        else lo = std::max(lo, u);
      } else {
        hi = std::min(hi, l);
        lo = std::max(lo, u);
      }
      if (hi < lo - 1e-10) ok = false;
    }
    if (!ok) continue;
    // Indicator constraints: their binary only toward its inactive value, the
    // column they bound only inside the bound.
    if (ix.touches(j)) {
      for (int64_t p = ix.ibeg[j]; p < ix.ibeg[j + 1]; ++p) {
        const int e = ix.ind[p];
        work += 1;
        if (ind->state[e] > 0) hi = std::min(hi, 0.0);
        else lo = std::max(lo, 1.0);
      }
      for (int64_t p = ix.cbeg[j]; p < ix.cbeg[j + 1]; ++p) {
        const int e = ix.con[p];
        const char s = ind->sense[e];
        work += 2;
        if (s == 'G' || s == 'E') lo = std::max(lo, ind->rhs[e]);
        if (s == 'L' || s == 'E') hi = std::min(hi, ind->rhs[e]);
      }
      if (hi < lo - 1e-10) continue;
    }
    // An SOS member can be fixed only at 0.
    if (sos_flags && sos_flags[j]) {
      if (!(lo <= 1e-10 && hi >= -1e-10)) continue;
      lo = hi = 0;
    }
    if (!(lo <= hi + 1e-10)) continue;
    double v;
    if (lo <= 1e-10 && hi >= -1e-10) v = 0;
    else if (std::fabs(hi) + 1e-10 < std::fabs(lo)) v = hi;
    else v = lo;
    if (!(std::fabs(v) < 2.1e9)) continue;
    if (v < l - 1e-10 || v > u + 1e-10) continue;  // the interval stays inside the bounds
    L[j] = U[j] = v;
    if (incumbent) incumbent[j] = v;
    ++nfixed;
  }
  clk_charge(wc, work);
  *fixed += nfixed;
  *whole = nfixed == ncomp ? 1 : 0;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The component solver

namespace {

// What the solve of one component tells mip_solve_components: go on with the
// next component, or end the loop (st or infeasible says why).
enum class ComponentStep { kNext, kEnd };

// The locals of mip_solve_components that the solve of one component shares
// (by reference).
struct ComponentFrame {
  Environment *&env;
  vrnlp *&lp;
  MipObject *&mip;
  MipSearchRecord *&search;
  vrnlp *&root_lp;
  NodeLogHandle *&node_log;
  int &mode;
  const ProblemData *&d;
  const int &n;
  WorkCounter *&wc;
  Buf<int> &labels;
  Buf<int> &ccount;
  int &main_comp;
  int &st;
  IndicatorIndex &ix;
  Buf<int> &cbeg;
  Buf<int> &clist;
  Buf<int> &rbeg;
  Buf<int> &rlist;
  Buf<int> &order;
  Buf<char> &sosflag;
  bool &any_sos;
  const double &eprhs;
  double *&L;
  double *&U;
  Buf<double> &inc;
  bool &have_inc;
  Environment *&child;
  uint64_t &budget;
  uint64_t &start;
  Buf<double> &blo;
  Buf<double> &bup;
  Buf<int> &cols;
  Buf<int> &colmap;
  Buf<int> &revmap;
  Buf<double> &xs;
  Buf<double> &full;
  const int32_t *&column_priority;
  const int32_t *&column_direction;
  Buf<char> &isense;
  Buf<double> &irhs;
  Buf<int32_t> &iind;
  Buf<int32_t> &ilin;
  Buf<int32_t> &iact;
  Buf<int32_t> &taken;
  SubmipIndicatorStore &store;
  uint64_t &iwork;
  int &fixed_total;
  bool &infeasible;
  bool &unsolved;
  const bool &dual_ok;
  template <class ApplyIndicators>
  ComponentStep solve_component(int oi, const ApplyIndicators &apply_indicators);
};

// Step 6 of mip_solve_components for the component at position oi of the
// order: its budget and termination, dual fixing, size limit, time limit,
// and the sub-MIP over the fixed columns and the component's columns, solved
// and taken back.
template <class ApplyIndicators>
ComponentStep ComponentFrame::solve_component(int oi, const ApplyIndicators &apply_indicators) {
  const int k = order[oi];
  if (k == main_comp) return ComponentStep::kNext;
  clk_charge(wc, 2);
  // 6.1 Budget and termination.
  const uint64_t used = wc->count - start;
  if (used >= budget) return ComponentStep::kEnd;
  int stop = env_check_termination(env);
  if (stop) {
    st = env_map_stop_status_to_mip(stop);
    return ComponentStep::kEnd;
  }
  // 6.2 Dual fixing.
  int whole = 0;
  if (dual_ok) {
    st = fix_component_dual(env, lp, mip, have_inc ? inc.p : nullptr, k, labels.p, cbeg.p, clist.p, rbeg.p,
                            rlist.p, any_sos ? sosflag.p : nullptr, ix, &fixed_total, &whole);
    if (st) return ComponentStep::kEnd;
    if (whole) {
      if (mode >= 2 && !unsolved) start = wc->count;
      return ComponentStep::kNext;
    }
  }
  // 6.3 Size limit.
  const int size = ccount[k];
  if (mode <= 1 && size >= 500) return ComponentStep::kNext;
  if (mode == 2 && size >= ((have_inc && root_lp) ? 5000 : 500)) return ComponentStep::kNext;
  // The sub-MIP carries no SOS sets: a component with SOS members stays
  // with the search.
  bool has_sos = false;
  for (int q = cbeg[k]; any_sos && q < cbeg[k + 1] && !has_sos; ++q) has_sos = sosflag[clist[q]] != 0;
  if (has_sos) return ComponentStep::kNext;
  // The indicator constraints of the component go into the sub-MIP; one
  // that is always active has no binary to hand over, and its component
  // stays with the search.
  store.count = 0;
  bool always = false;
  if (ix.set) {
    const IndicatorSet *is = ix.set;
    auto take = [&](int e) {
      ++iwork;
      if (taken[e] == k) return;
      taken[e] = k;
      if (is->state[e] != 1 && is->state[e] != -1) {
        always = true;
        return;
      }
      const int t = store.count++;
      isense[t] = is->sense[e];
      irhs[t] = is->rhs[e];
      iind[t] = is->indicator_column[e];
      ilin[t] = is->constrained_column[e];
      iact[t] = is->state[e];
    };
    for (int q = cbeg[k]; q < cbeg[k + 1] && !always; ++q) {
      const int j = clist[q];
      for (int64_t p = ix.ibeg[j]; p < ix.ibeg[j + 1]; ++p) take(ix.ind[p]);
      for (int64_t p = ix.cbeg[j]; p < ix.cbeg[j + 1]; ++p) take(ix.con[p]);
    }
    clk_charge(wc, 2u * iwork);
    iwork = 0;
  }
  if (always) return ComponentStep::kNext;
  // 6.4 The remaining budget as a deterministic time limit.
  const uint64_t used2 = wc->count - start;
  child->lp_params->dettilim = clk_ticks_from_units(budget > used2 ? budget - used2 : 0);
  // 6.5 The sub-MIP over the fixed columns and the component's columns.
  int nl = 0;
  for (int q = cbeg[0]; q < cbeg[1]; ++q) {
    const int j = clist[q];
    cols[nl++] = j;
    blo[j] = L[j];
    bup[j] = U[j];
  }
  for (int q = cbeg[k]; q < cbeg[k + 1]; ++q) {
    const int j = clist[q];
    cols[nl++] = j;
    blo[j] = L[j];
    bup[j] = U[j];
  }
  clk_charge(wc, 6u * static_cast<uint64_t>(size));
  vrnlp *sub = nullptr;
  int newcols = 0, subinf = 0;
  // The builder's infeasible flag is not read: the fixed columns also touch
  // rows of other components, which it sees only in part.  The sub-MIP's
  // own solve tells an infeasible component.
  st = heur_build_submip(env, child, lp, lp, &sub, nullptr, 0, store.count > 0 ? &store : nullptr, d->ctype, d->obj,
                         blo.p, bup.p, nullptr, cols.p, nl, 0, 1, 0, colmap.p, &newcols, revmap.p, &subinf);
  if (st) return ComponentStep::kEnd;
  bool combined = false;
  if (sub) {
    // 6.6 The incumbent's values as the start; the reference value is the
    // incumbent's objective over the sub-MIP's columns (the columns the
    // builder substituted count alike on both sides).
    double reference = 1e75;
    if (have_inc) {
      reference = 0;
      for (int q = 0; q < newcols; ++q) {
        xs[q] = inc[revmap[q]];
        reference += d->objsen * d->obj[revmap[q]] * xs[q];
      }
      clk_charge(wc, 4u * static_cast<uint64_t>(newcols));
      lp_copy_start(child, sub, nullptr, nullptr, xs.p, nullptr, nullptr, nullptr);
    }
    // The order entries of the component's columns that the sub-MIP kept.
    if (const int ost = mip_copy_sub_order(env, child, sub, column_priority, column_direction, clist.p + cbeg[k],
                                           size, colmap.p)) {
      lp_free_problem(child, &sub);
      st = ost;
      return ComponentStep::kEnd;
    }
    // 6.7 The solve.
    SubSolveResult res;
    int sst = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res);
    clk_charge(wc, 1000000);
    // 6.8 A sub-MIP solution better than the incumbent's part: the full
    // point (its values on the component, the incumbent's elsewhere) is
    // checked on the problem and offered to the incumbent holder, which
    // takes it before the root LP as well.
    if (sst == 0 && have_inc && res.has_value && newcols > 0 && lp_get_x(child, sub, xs.p, 0, newcols - 1) == 0) {
      double value = 0;
      for (int q = 0; q < newcols; ++q) value += d->objsen * d->obj[revmap[q]] * xs[q];
      if (value < reference - 1e-10) {
        std::memcpy(full.p, inc.p, sizeof(double) * static_cast<size_t>(n));
        for (int q = 0; q < newcols; ++q) full[revmap[q]] = xs[q];
        clk_charge(wc, 3u * static_cast<uint64_t>(n));
        combined = true;
        int accepted = 0;
        double objective = 1e75;
        st = heur_offer_solution(env, lp, mip, full.p, &accepted, &objective, nullptr);
        // The new incumbent's line in the node log of the search, when
        // there is one (a stop answer of the offer comes after it).
        if (accepted && node_log) {
          const int ls = mip_log_new_incumbent(env, node_log, mip, search, lp, nullptr, objective, 0, 0, 1);
          if (!st) st = ls;
        }
        if (!st && accepted) {
          std::memcpy(inc.p, full.p, sizeof(double) * static_cast<size_t>(n));
          clk_charge(wc, 2u * static_cast<uint64_t>(n));
        }
      }
    }
    if (sst == 0 && !st) {
      if (res.stat == MIPST_OPTIMAL) {
        // 6.9 Values checked against bounds and rows, then fixed.
        const double tol = std::max(eprhs, env->mip_params->epint);
        bool good = lp_get_x(child, sub, xs.p, 0, newcols - 1) == 0;
        for (int q = 0; good && q < newcols; ++q) {
          const int j = revmap[q];
          double v = xs[q];
          double r = d->ctype && d->ctype[j] != 'C' ? std::round(v) : std::min(std::max(v, L[j]), U[j]);
          if (std::fabs(r - v) > tol || r < L[j] - tol || r > U[j] + tol) good = false;
          xs[q] = r;
        }
        clk_charge(wc, 5u * static_cast<uint64_t>(newcols));
        const ProblemData *sd = sub->data;
        if (good) {
          Buf<double> act(env, sd->nrows, true);
          if (!act) {
            st = kNoMemory;
          } else {
            for (int q = 0; q < newcols; ++q)
              for (int64_t p = sd->matbeg[q]; p < sd->matbeg[q] + sd->matcnt[q]; ++p)
                act[sd->matind[p]] += sd->matval[p] * xs[q];
            for (int i = 0; good && i < sd->nrows; ++i) {
              const double b = sd->rhs[i], a = act[i];
              const char s = sd->sense[i];
              double lo = b, hi = b;
              if (s == 'L') lo = -1e300;
              if (s == 'G') hi = 1e300;
              if (s == 'R' && sd->rngval) {
                lo = std::min(b, b + sd->rngval[i]);
                hi = std::max(b, b + sd->rngval[i]);
              }
              if (a < lo - eprhs || a > hi + eprhs) good = false;
            }
            clk_charge(wc, 2u * static_cast<uint64_t>(sd->nrows));
          }
        }
        if (good && !st) {
          for (int q = 0; q < newcols; ++q) {
            const int j = revmap[q];
            L[j] = U[j] = xs[q];
            if (have_inc) inc[j] = xs[q];
          }
          clk_charge(wc, 5u * static_cast<uint64_t>(newcols));
          fixed_total += newcols;
        }
      } else if (res.stat == MIPST_INFEASIBLE) {
        infeasible = true;
      } else {
        unsolved = true;
      }
    }
    lp_free_problem(child, &sub);
  }
  // 6.10 The builder's bound arrays back to zero; after an offer the
  // indicators act on the bounds and the root relaxation takes them.
  for (int q = cbeg[k]; q < cbeg[k + 1]; ++q) blo[clist[q]] = bup[clist[q]] = 0;
  clk_charge(wc, 3u * static_cast<uint64_t>(size));
  if (!st && combined) apply_indicators();
  if (!st && combined && root_lp) st = mip_load_node_bounds(env, root_lp, 0, L, U, nullptr);
  if (mode >= 2 && !unsolved) start = wc->count;
  return ComponentStep::kNext;
}

}  // namespace

int mip_solve_components(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, vrnlp *root_lp,
                         NodeLogHandle *node_log, int mode, uint64_t work_base, int *unsolved_out) {
  if (unsolved_out) *unsolved_out = 0;
  const ProblemData *d = lp->data;
  // 1. Problems this solver leaves alone.  Rows it does not see may tie the
  // components together: the lazy constraints and the rows a lazy-constraint
  // callback holds (a column of no model row is a component of its own, which
  // a dual argument would fix at the bound its cost prefers).
  if (mode < 0 || lp_is_qcp(lp) || lp_has_qp_data(lp) || d->lazycons || env->mip_params->callbacks.lazy ||
      d->nrows == 0 || d->ncols == 0)
    return 0;
  if (!mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const int n = d->ncols, m = d->nrows;
  WorkCounter *wc = env_counter(env);
  // 2. Components, grouped and ordered by ascending row count.
  Buf<int> labels(env, n + m), ccount(env, n + 1), rcount(env, n + 1);
  if (!labels || !ccount || !rcount) return kNoMemory;
  int K = 0, main_comp = -1;
  int st = mip_find_components(env, lp, mip, nullptr, &K, &main_comp, labels.p, ccount.p, rcount.p);
  if (st) return st;
  if (K < 2) return 0;
  // The indicator constraints by column.
  IndicatorIndex ix;
  {
    uint64_t iwork = 0;
    if (ix.build(env, lp, &iwork)) return kNoMemory;
    clk_charge(wc, iwork);
  }
  Buf<int> cbeg(env, K + 2), clist(env, n), rbeg(env, K + 2), rlist(env, m), order(env, K);
  if (!cbeg || !clist || !rbeg || !rlist || !order) return kNoMemory;
  if ((st = mip_group_by_component(env, n, K, labels.p, ccount.p, cbeg.p, clist.p))) return st;
  rcount[0] = 0;
  if ((st = mip_group_by_component(env, m, K, labels.p + n, rcount.p, rbeg.p, rlist.p))) return st;
  for (int k = 0; k < K; ++k) order[k] = k + 1;
  util_sort_index_by_int(K, rcount.p, order.p, wc);
  clk_charge(wc, static_cast<uint64_t>(K));
  // SOS members (sets of type '1' and '2').
  Buf<char> sosflag(env, n, true);
  if (!sosflag) return kNoMemory;
  bool any_sos = false;
  if (const SosSetStore *sos = d->sos) {
    for (int k = 0; k < sos->count; ++k) {
      clk_charge(wc, 2u + 2u * static_cast<uint64_t>(sos->begins[k + 1] - sos->begins[k]));
      if (sos->types[k] != '1' && sos->types[k] != '2') continue;
      for (int64_t p = sos->begins[k]; p < sos->begins[k + 1]; ++p) sosflag[sos->members[p]] = 1;
      any_sos = true;
    }
  }
  // 3. The incumbent copy, when it lies within the bounds.
  const double eprhs = env->lp_params->eprhs;
  double *L = mip->lower_bounds, *U = mip->upper_bounds;
  Buf<double> inc(env, n);
  if (!inc) return kNoMemory;
  bool have_inc = false;
  IncumbentRecord *irec = nullptr;
  if (mip->incumbent && mip_incumbent_exists(mip->incumbent, &irec) && irec && irec->has_values && irec->x &&
      !mip_incumbent_values_missing(mip->incumbent, nullptr)) {
    have_inc = true;
    for (int j = 0; j < n; ++j) {
      inc[j] = irec->x[j];
      if (inc[j] < L[j] - eprhs || inc[j] > U[j] + eprhs) have_inc = false;
    }
    clk_charge(wc, 3u * static_cast<uint64_t>(n));
  }
  // 4. The child environment.
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  if (!child) return st ? st : kNoMemory;
  child->lp_params->scrind = 0;
  // The caller's cutoffs bound the whole objective, not a component's share
  // of it: a component searched under them could be found infeasible.
  prm_set_double(child, VRN_PARAM_CUTUP, 1e75);
  prm_set_double(child, VRN_PARAM_CUTLO, -1e75);
  if (mode <= 1) {
    child->lp_params->preind = 0;
    child->mip_params->cutpass = -1;
    heur_set_submip_params(child);
  }
  child->mip_params->epgap = 0;
  child->lp_params->eprhs = env->lp_params->eprhs;
  child->mip_params->epint = env->mip_params->epint;
  prm_set_int(child, 2136, 1);
  // No component solver inside the sub-MIPs.
  prm_set_int(child, 2092, -1);
  // 5. The budget.
  uint64_t budget = work_base / 10;
  budget += mode <= 1 ? 100000000ull : mode == 2 ? 2000000000ull : 5000000000ull;
  uint64_t start = wc->count;
  // Scratch of the builder.
  Buf<double> blo(env, n, true), bup(env, n, true);
  Buf<int> cols(env, n), colmap(env, n), revmap(env, n);
  Buf<double> xs(env, n), full(env, n);
  if (!blo || !bup || !cols || !colmap || !revmap || !xs || !full) {
    mip_free_sub_env(env, &child);
    return kNoMemory;
  }
  // The user's branching priority order, when the search reads it, spread
  // over the columns (the last entry of a column counts, as the search's
  // arrays take it).  Each sub-MIP gets the entries of its component's
  // columns in its own indices, so that its search branches by the user's
  // priorities and directions.
  const PriorityOrder *user_order = lp->mip ? lp->mip->order : nullptr;
  const bool order_used = search ? search->use_order != 0 : env->mip_params->mipordind != 0;
  if (!order_used || (user_order && user_order->count <= 0)) user_order = nullptr;
  const int order_room = user_order ? n : 1;
  Buf<int32_t> order_pri(env, order_room, true), order_dir(env, order_room, true);
  if (!order_pri || !order_dir) {
    mip_free_sub_env(env, &child);
    return kNoMemory;
  }
  if (user_order) clk_charge(wc, mip_order_by_column(user_order, n, order_pri.p, order_dir.p));
  const int32_t *column_priority = user_order && user_order->priorities ? order_pri.p : nullptr;
  const int32_t *column_direction = user_order && user_order->directions ? order_dir.p : nullptr;
  // The indicator constraints handed to one sub-MIP, and per constraint the
  // component that took it last.
  const int nind = ix.set ? ix.set->count : 0;
  Buf<char> isense(env, nind);
  Buf<double> irhs(env, nind);
  Buf<int32_t> iind(env, nind), ilin(env, nind), iact(env, nind), taken(env, nind);
  if (!isense || !irhs || !iind || !ilin || !iact || !taken) {
    mip_free_sub_env(env, &child);
    return kNoMemory;
  }
  for (int e = 0; e < nind; ++e) taken[e] = -1;
  // The bounds that the indicators of fixed binaries imply, on the MIP
  // object's bounds (the set's skip flags stay as they are).
  Buf<int32_t> iqueue(env, 2 * static_cast<int64_t>(nind) + 1);
  if (!iqueue) {
    mip_free_sub_env(env, &child);
    return kNoMemory;
  }
  auto apply_indicators = [&]() {
    if (nind > 0)
      mip_apply_indicator_bounds(env, static_cast<IndicatorSet *>(d->indicators), L, U, iqueue.p, 2 * nind + 1, 1);
  };
  SubmipIndicatorStore store{0, isense.p, irhs.p, iind.p, ilin.p, iact.p};
  uint64_t iwork = 0;
  int fixed_total = 0;
  bool infeasible = false, unsolved = false;
  const bool dual_ok = (env->lp_params->reduce & 2) != 0;
  ComponentFrame cf{env, lp, mip, search, root_lp, node_log, mode, d, n, wc, labels, ccount, main_comp, st, ix, cbeg,
                    clist, rbeg, rlist, order, sosflag, any_sos, eprhs, L, U, inc, have_inc, child, budget, start,
                    blo, bup, cols, colmap, revmap, xs, full, column_priority, column_direction, isense, irhs, iind,
                    ilin, iact, taken, store, iwork, fixed_total, infeasible, unsolved, dual_ok};
  for (int oi = 0; oi < K && !infeasible && !st; ++oi) {
    if (cf.solve_component(oi, apply_indicators) == ComponentStep::kEnd) break;
  }
  // 7. The indicators act on the fixed bounds; the root relaxation takes them.
  if (!st && fixed_total > 0) apply_indicators();
  if (!st && fixed_total > 0 && root_lp) st = mip_load_node_bounds(env, root_lp, 0, L, U, nullptr);
  mip_free_sub_env(env, &child);
  if (unsolved_out) *unsolved_out = unsolved ? 1 : 0;
  if (st) return st;
  if (infeasible) return mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
  return 0;
}
