// crash: the dual crash basis, a starting basis for the dual simplex that
// is as dual feasible as the crash can make it.
//
// Every logical column starts basic; each nonbasic column takes the bound
// its cost asks for (reduced costs d = s c, s the objective sense).  The rows
// without a logical column are covered in three steps: the set-partitioning
// rows (equality rows all of whose entries are 1) each by a column Q whose
// reduced cost the shift y = d_Q of the row's dual value brings to 0 (d_j -=
// y over the row, all its entries being 1), the columns at the wrong bound
// being flipped first so that the row activity moves to its right-hand side;
// then the triangular crash restricted to the columns of zero reduced cost,
// the sparser first; then artificial columns.  The basis is accepted when its
// factorization passes the pivot-ratio and condition tests of the crash
// bases.  The crash raises the basis header's dual_crash_pending flag, on which
// the dual set-up flips boxed columns whose reduced costs have the wrong sign.
#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/starting_basis.h"

namespace {

constexpr double kAbsent = 1e75;

template <class T> T *grab(Environment *env, int64_t n, bool zero) {
  size_t bytes = sizeof(T) * static_cast<size_t>(n > 0 ? n : 1);
  return static_cast<T *>(zero ? mem_calloc(env->allocator, 1, bytes) : mem_alloc(env->allocator, bytes));
}
template <class T> void drop(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

// The crash's working data over one call.
struct Crash {
  Environment *env;
  vrnlp *lp;
  const ProblemData *d;
  WorkCounter *wc;
  int32_t *status, *head;
  double *dj;
  int basic = 0;
  double epopt = 1e-6, eprhs = 1e-6;
  int64_t work = 0;
};

inline int entries(const ProblemData *d, int j) { return d->matcnt[j]; }
inline double range_of(const ProblemData *d, int j) { return d->ub[j] - d->lb[j]; }

void make_basic(Crash &c, int j) {
  c.status[j] = 1;
  c.head[c.basic++] = j;
}

// Case A: the row is dual feasible but its activity R at the current bounds
// misses b.  Columns on the side that moves R toward b are flipped in order
// of their reduced cost (smallest first when R < b, largest first when R > b):
// first, for good, those well below the column whose flip would carry R
// beyond b; then sweeps over the columns within the optimality tolerance of
// the next reduced cost, until a flip brings R to b; that crossing column (or
// the sparsest of its sweep when that is sparser and not narrower) becomes
// basic.  Without a crossing a
// free column of the row, else the sparsest column of the last sweep, is
// taken.  -1 when the row gets no column here.
int case_flip(Crash &c, const int *cols, int len, double R, double b, int *order, double *key) {
  const ProblemData *d = c.d;
  if (std::fabs(R - b) <= c.eprhs) return -1;
  const bool up = R < b;  // flips from lower to upper raise R
  const int from = up ? 0 : 2;
  int nf = 0, free_col = -1;
  for (int k = 0; k < len; ++k) {
    const int j = cols[k];
    if (c.status[j] == from) {
      order[nf] = j;
      key[nf] = up ? c.dj[j] : -c.dj[j];
      ++nf;
    } else if (c.status[j] == 3) {
      free_col = j;
    }
  }
  c.work += 3 * static_cast<int64_t>(len);
  if (nf == 0) return free_col;
  // Stable order by key: index sort over positions.
  int *idx = order + nf;
  double *kk = key + nf;
  for (int k = 0; k < nf; ++k) {
    idx[k] = k;
    kk[k] = key[k];
  }
  util_sort_index_by_double(nf, kk, idx, c.wc);
  // Flipped for good first (what the bisection over the reduced costs
  // flips): the columns that lie more than the tolerance below the first
  // column whose flip would carry R beyond b.
  int k = 0;
  if (free_col < 0) {
    int over = nf;
    double Rc = R;
    for (int t = 0; t < nf; ++t) {
      const double r = range_of(d, order[idx[t]]);
      Rc += up ? r : -r;
      if (up ? Rc > b + c.eprhs : Rc < b - c.eprhs) {
        over = t;
        break;
      }
    }
    c.work += 4 * static_cast<int64_t>(over < nf ? over + 1 : nf);
    const double limit = over < nf ? kk[idx[over]] - c.epopt : kAbsent;
    while (k < nf && k < over && kk[idx[k]] < limit) {
      const int j = order[idx[k]];
      c.status[j] = up ? 2 : 0;
      R += up ? range_of(d, j) : -range_of(d, j);
      ++k;
    }
  }
  int crossing = -1, sweep_best = -1, last_sweep_best = -1;
  while (k < nf && crossing < 0) {
    const double t = kk[idx[k]] + c.epopt;
    sweep_best = -1;
    while (k < nf && kk[idx[k]] <= t) {
      const int j = order[idx[k]];
      ++k;
      c.status[j] = up ? 2 : 0;
      R += up ? range_of(d, j) : -range_of(d, j);
      if (sweep_best < 0 || entries(d, j) < entries(d, sweep_best)) sweep_best = j;
      if (up ? R >= b - c.eprhs : R <= b + c.eprhs) {
        crossing = j;
        break;
      }
    }
    c.work += 4;
    if (sweep_best >= 0) last_sweep_best = sweep_best;
    if (free_col >= 0) break;  // a free column ends the sweeps
  }
  if (crossing >= 0) {
    if (sweep_best >= 0 && entries(d, sweep_best) < entries(d, crossing) &&
        range_of(d, crossing) <= range_of(d, sweep_best))
      return sweep_best;
    return crossing;
  }
  if (free_col >= 0) return free_col;
  return last_sweep_best;
}

// Case B: columns at both bounds, the row not dual feasible: the shift y that
// leaves the least infeasibility, moved on while the infeasibility keeps its
// sign; Q is the sparsest column brought within the tolerance of 0.
int case_shift(Crash &c, const int *cols, int len, double aL, double aM, double TL, double TU) {
  const ProblemData *d = c.d;
  const double tol = c.epopt;
  const bool neg = TL + TU < 0;
  double y = neg ? aL : aM;
  int q = -1;
  for (int pass = 0; pass <= len; ++pass) {
    q = -1;
    double inf = 0, next = neg ? -kAbsent : kAbsent;
    for (int k = 0; k < len; ++k) {
      const int j = cols[k];
      const int s = c.status[j];
      const double z = c.dj[j] - y;
      bool cand = s == 0 ? (z >= -tol && z < tol) : s == 2 ? (z > -tol && z <= tol) : std::fabs(z) <= tol;
      if (cand && (q < 0 || entries(d, j) < entries(d, q))) q = j;
      if ((s == 0 || s == 3) && z < -tol) {
        inf += z;
        if (neg) next = std::max(next, c.dj[j]);
      }
      if ((s == 2 || s == 3) && z > tol) {
        inf += z;
        if (!neg) next = std::min(next, c.dj[j]);
      }
    }
    c.work += 3 * static_cast<int64_t>(len);
    if (!(std::fabs(inf) > tol && (inf < 0) == neg) || std::fabs(next) >= kAbsent) break;
    y = next;
  }
  return q;
}

// Case C: the row has columns at one bound only (or only free ones): the
// sparsest column (then the widest) whose reduced cost lies in [V', P].
int case_one_side(Crash &c, const int *cols, int len, double P, double V, bool any_upper) {
  const ProblemData *d = c.d;
  if (!any_upper) P += c.epopt;
  const double Vp = P >= kAbsent ? V - c.epopt : V;
  int q = -1;
  for (int k = 0; k < len; ++k) {
    const int j = cols[k];
    const double dj = c.dj[j];
    if (dj < Vp || dj > P) continue;
    if (q < 0 || entries(d, j) < entries(d, q) ||
        (entries(d, j) == entries(d, q) && range_of(d, j) > range_of(d, q)))
      q = j;
  }
  c.work += 3 * static_cast<int64_t>(len);
  return q;
}

}  // namespace

int opt_build_dual_crash_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (bh) bh->dual_crash_pending = 1;
  if (!si || !si->dj) return ISTAT_NO_START_BASIS;
  const int m = d->nrows, f = d->ncols_ext, e = d->nlogical_end;
  Crash c{env, lp, d, env_counter(env), status, head, si->dj};
  c.epopt = env->lp_params->epopt;
  c.eprhs = env->lp_params->eprhs;
  // Set-partitioning rows: 'E' rows all of whose entries are 1.
  int *rcount = grab<int>(env, m, true);
  if (!rcount) return 1001;
  for (int i = 0; i < m; ++i)
    if (d->sense[i] != 'E') rcount[i] = -1;
  for (int j = 0; j < f; ++j) {
    c.work += 3 * static_cast<int64_t>(d->matcnt[j]);
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int i = d->matind[p];
      if (rcount[i] < 0) continue;
      if (std::fabs(d->matval[p] - 1.0) <= 1e-10)
        rcount[i] += 1;
      else
        rcount[i] = -1;
    }
  }
  c.work += 2 * static_cast<int64_t>(f) + 2 * static_cast<int64_t>(m);
  int nsp = 0;
  for (int i = 0; i < m; ++i) {
    if (rcount[i] < 1) rcount[i] = -1;
    else ++nsp;
  }
  int64_t *rbeg = nullptr;
  int *rind = nullptr;
  int st = 0;
  if (nsp > 0) {
    rbeg = grab<int64_t>(env, m + 1, true);
    int64_t total = 0;
    for (int i = 0; i < m; ++i) total += rcount[i] > 0 ? rcount[i] : 0;
    rind = grab<int>(env, total, false);
    if (!rbeg || !rind) st = 1001;
    if (!st) {
      for (int i = 0; i < m; ++i) rbeg[i + 1] = rbeg[i] + (rcount[i] > 0 ? rcount[i] : 0);
      int64_t *fill = grab<int64_t>(env, m, false);
      if (!fill) {
        st = 1001;
      } else {
        for (int i = 0; i < m; ++i) fill[i] = rbeg[i];
        for (int j = 0; j < f; ++j)
          for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const int i = d->matind[p];
            if (rcount[i] > 0) rind[fill[i]++] = j;
          }
        drop(env, &fill);
      }
    }
  }
  // Work arrays.
  const int cap = std::max(m, e);
  int *cand = grab<int>(env, 2 * static_cast<int64_t>(cap), false);
  int *mark = grab<int>(env, e, true);
  CrashRowRecord *rows = grab<CrashRowRecord>(env, m, true);
  double *key = grab<double>(env, 2 * static_cast<int64_t>(e), false);
  if (!st && (!cand || !mark || !rows || !key)) st = 1001;
  if (!st) {
    for (int j = 0; j < f; ++j) status[j] = 0;
    for (int i = 0; i < m; ++i) rows[i] = CrashRowRecord{0, 0, 0};
    // Logical columns basic.
    for (int j = f; j < e; ++j) {
      make_basic(c, j);
      const int r = d->slackrow[j - f];
      rows[r] = CrashRowRecord{kAbsent, 1, 1};
    }
    // Working reduced costs.
    for (int j = 0; j < f; ++j) c.dj[j] = d->objsen * (d->obj ? d->obj[j] : 0.0);
    // 6./7.1. Statuses by the sign of the reduced cost.
    for (int j = 0; j < f; ++j) opt_reduced_cost_status(d, j, status, c.dj);
    c.work += 3 * static_cast<int64_t>(f) + 3 * static_cast<int64_t>(e - f);
    if (nsp > 0) {
      // 7.1. Rows by ascending entry count.
      int *sp = cand;
      int ns = 0;
      for (int i = 0; i < m; ++i)
        if (rcount[i] > 0) sp[ns++] = i;
      int *byrow = grab<int>(env, m, false);
      if (!byrow) {
        st = 1001;
      } else {
        for (int i = 0; i < m; ++i) byrow[i] = rcount[i];
        util_sort_index_by_int(ns, byrow, sp, c.wc);
        drop(env, &byrow);
        int longest = 0;
        for (int k = 0; k < ns; ++k) longest = std::max(longest, rcount[sp[k]]);
        int *scratch = grab<int>(env, 2 * static_cast<int64_t>(longest), false);
        double *skey = grab<double>(env, 2 * static_cast<int64_t>(longest), false);
        if (!scratch || !skey) st = 1001;
        for (int k = 0; k < ns && !st; ++k) {
          const int r = sp[k];
          const int *cols = rind + rbeg[r];
          const int len = static_cast<int>(rbeg[r + 1] - rbeg[r]);
          c.work += 5 * static_cast<int64_t>(len);
          // 7.2. A column of a row handled before: the row is skipped.
          bool taken = false;
          for (int t = 0; t < len && !taken; ++t) taken = mark[cols[t]] != 0;
          if (taken) continue;
          const double b = d->rhs[r];
          double R = 0, P = kAbsent, U = -kAbsent, S = kAbsent, V = -kAbsent;
          double aL = -kAbsent, aM = kAbsent, TL = 0, TU = 0;
          bool any_lower = false, any_upper = false;
          for (int t = 0; t < len; ++t) {
            const int j = cols[t];
            const double dj = c.dj[j];
            if (status[j] == 0) {
              any_lower = true;
              R += d->lb[j];
              P = std::min(P, dj);
              U = std::max(U, dj);
              if (dj < -c.epopt) {
                aL = std::max(aL, dj);
                TL += dj;
              }
            } else if (status[j] == 2) {
              any_upper = true;
              R += d->ub[j];
              S = std::min(S, dj);
              V = std::max(V, dj);
              if (dj > c.epopt) {
                aM = std::min(aM, dj);
                TU += dj;
              }
            }
          }
          (void)U;
          (void)S;
          // 7.3. The basic column of the row.
          int q;
          if (P >= -c.epopt && V <= c.epopt)
            q = case_flip(c, cols, len, R, b, scratch, skey);
          else if (any_lower && any_upper)
            q = case_shift(c, cols, len, aL, aM, TL, TU);
          else
            q = case_one_side(c, cols, len, P, V, any_upper);
          if (q < 0) continue;
          // 7.4. Shift the row's dual by d_Q; Q becomes basic.
          const double y = c.dj[q];
          for (int t = 0; t < len; ++t) {
            mark[cols[t]] = 1;
            c.dj[cols[t]] -= y;
          }
          c.work += 3 * static_cast<int64_t>(len);
          make_basic(c, q);
          rows[r] = CrashRowRecord{1.0, len, 1};
        }
        drop(env, &scratch);
        drop(env, &skey);
      }
    }
  }
  if (!st && c.basic < m) {
    // Only columns of zero reduced cost may enter the triangular crash.
    for (int j = 0; j < e; ++j) mark[j] = j < f && std::fabs(c.dj[j]) > 1e-10 ? 1 : 0;
    // Candidates in the four buckets, keys from the entry counts.
    int nb[4] = {0, 0, 0, 0};
    for (int j = 0; j < f; ++j) ++nb[opt_crash_bound_bucket(d, j)];
    int start[5];
    const int logical0 = opt_crash_bucket_starts(nb, e - f, start);
    int pos[4] = {start[0], start[1], start[2], start[3]};
    double *kv = key;
    for (int j = 0; j < f; ++j) {
      const int bk = opt_crash_bound_bucket(d, j);
      const int p = pos[bk]++;
      cand[p] = j;
      const double l = d->lb[j], u = d->ub[j];
      double k = entries(d, j);
      if (bk == 1 || bk == 2) k += l > -kInf ? l : -u;
      if (bk == 3) k += l - u;
      kv[p] = k;
    }
    for (int j = f; j < e; ++j) {
      cand[logical0 + (j - f)] = j;
      kv[logical0 + (j - f)] = 1;
    }
    c.work += static_cast<int64_t>(e) + 5 * static_cast<int64_t>(f);
    // Each bucket sorted by its keys (the logical block keeps index order).
    int *idx = cand + cap;
    double *kk = key + e;
    int *tmp = grab<int>(env, e, false);
    if (!tmp) st = 1001;
    for (int bk = 0; bk < 4 && !st; ++bk) {
      const int s0 = start[bk];
      const int len = (bk == 2 ? logical0 : start[bk + 1]) - s0;
      if (len < 2) continue;
      opt_sort_crash_bucket(len, cand + s0, kv + s0, idx, tmp, kk, c.wc);
    }
    drop(env, &tmp);
    if (!st) opt_triangular_crash(lp, status, head, &c.basic, cand, start[4], rows, mark, c.wc);
  }
  if (!st) {
    // Artificial columns for the rows still uncovered; the acceptance test.
    lp_remove_artificial_columns(lp);
    int logical_art = e - f;
    for (int i = 0; i < m && c.basic < m && logical_art < m; ++i) {
      if (rows[i].covered) continue;
      const int a = lp_add_artificial_column(lp, i);
      if (a < 0) break;
      status[a] = 1;
      head[c.basic++] = a;
      rows[i].covered = 1;
      ++logical_art;
    }
    if (c.basic < m)
      st = ISTAT_NO_START_BASIS;
    else
      st = opt_accept_crash_basis(env, lp) == 0 ? 0 : ISTAT_NO_START_BASIS;
  }
  clk_charge(c.wc, static_cast<uint64_t>(c.work));
  drop(env, &rcount);
  drop(env, &rbeg);
  drop(env, &rind);
  drop(env, &cand);
  drop(env, &mark);
  drop(env, &rows);
  drop(env, &key);
  return st;
}
