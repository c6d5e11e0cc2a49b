// coef_reduce_lp: coefficient reduction of all-integer inequality rows with an
// auxiliary LP.
//
// A row a'x <= b' over integer columns (a 'G' row negated) is normalized so
// that every coefficient is positive (columns with negative coefficients are
// measured from their upper bound) and every column from 0: s'y <= b' with
// 0 <= y_j <= d_j.  Items with equal coefficients form groups; what matters of
// a point is its count k_g per group.  The LP "coeflp" has one column per
// maximal feasible count vector (activity within b') and one per minimal
// infeasible one, and one row per group plus a normalization row; its row
// duals pi give a row  sum pi_g k_g <= pi_G  that every feasible combination
// satisfies and every infeasible one violates by at least 1, with the smallest
// right-hand side.  Every candidate is checked against all count vectors of
// the box before it is used (the product of the group ranges is at most
// 65536), so the rewritten row keeps exactly the integer points of the old one.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/presolve/coef_reduce_lp.h"
#include "mip/presolve/road.h"
#include "mip/subsolve/subsolve.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kNoMemory = 1001;
constexpr int kMaxColumns = 2500;
constexpr double kMaxCombinations = 65536;

// One item of a normalized row.
struct Item {
  int col;        // column
  int compl_;     // 1 when measured from the upper bound
  double c;       // normalized coefficient (positive)
  double d;       // domain size
  int group;
};

// Scratch of one call, sized by the longest row; freed on every exit.
struct CoefScratch {
  Environment *env = nullptr;
  Environment *child = nullptr;
  vrnlp *lp = nullptr;
  Item *items = nullptr;
  int *order = nullptr;
  double *keys = nullptr;
  double *gcoef = nullptr, *gsize = nullptr, *improved = nullptr, *pi = nullptr;
  int *gcount = nullptr, *gflag = nullptr, *counts = nullptr, *kmax = nullptr;
  int *cind = nullptr;
  double *cval = nullptr;
  ~CoefScratch() {
    if (lp) lp_free_problem(child, &lp);
    mip_free_sub_env(env, &child);
    Allocator *a = env->allocator;
    mem_free(a, &items);
    mem_free(a, &order);
    mem_free(a, &keys);
    mem_free(a, &gcoef);
    mem_free(a, &gsize);
    mem_free(a, &improved);
    mem_free(a, &pi);
    mem_free(a, &gcount);
    mem_free(a, &gflag);
    mem_free(a, &counts);
    mem_free(a, &kmax);
    mem_free(a, &cind);
    mem_free(a, &cval);
  }
};

// The enumeration of one mode.  Mode 1: maximal count vectors k with
// sum c_g k_g <= lo.  Mode 0: the same over the complemented counts, which are
// the minimal infeasible vectors.  A vector one of whose one-unit extensions
// lands in (lo, hi] is too close to the side to be classified: give up.
struct Enumeration {
  Environment *env;
  Environment *child;
  vrnlp *lp;
  int G;
  const double *c;
  const double *d;
  double lo, hi;
  int mode;
  int *k;         // counts being built
  int *flag;      // mode 1: groups that some feasible vector leaves below their size
  int *ind;
  double *val;
  int giveup = 0;
  int status = 0;
  uint64_t work = 0;

  int add_column(double h) {
    (void)h;
    int nz = 0;
    for (int g = 0; g < G; ++g) {
      const int kg = mode == 1 ? k[g] : static_cast<int>(d[g]) - k[g];
      if (kg != 0) {
        ind[nz] = g;
        val[nz] = mode == 1 ? -kg : kg;
        ++nz;
      }
      if (mode == 1 && k[g] < d[g]) flag[g] = 1;
    }
    ind[nz] = G;
    val[nz] = mode == 1 ? 1.0 : -1.0;
    ++nz;
    work += 2u * static_cast<uint64_t>(nz);
    const double obj = mode == 1 ? 0.0 : 1.0, lb = 0.0, ub = 1e20;
    const int64_t beg = 0;
    status = lp_add_cols(child, lp, 1, nz, &obj, &beg, ind, val, &lb, &ub, nullptr);
    if (!status && lp->data->ncols > kMaxColumns) giveup = 1;
    return status;
  }

  void visit(int g, double h) {
    if (giveup || status) return;
    if (g == G) {
      work += 2;
      // Maximal: no further unit of any group below its size fits.
      bool maximal = true;
      for (int q = 0; q < G; ++q) {
        if (k[q] >= d[q]) continue;
        const double t = h + c[q];
        if (t <= lo) {
          maximal = false;
          break;
        }
        if (t <= hi) {
          giveup = 1;
          return;
        }
      }
      if (maximal) add_column(h);
      return;
    }
    const double room = lo - h;
    int most = static_cast<int>(std::min(d[g], std::floor(room / c[g] + 1e-12)));
    if (most < 0) most = 0;
    while (most > 0 && h + most * c[g] > lo) --most;
    for (int u = most; u >= 0 && !giveup && !status; --u) {
      k[g] = u;
      visit(g + 1, h + u * c[g]);
    }
    k[g] = 0;
  }
};

// Whether sum v_g k_g <= r holds on exactly the count vectors on which
// sum c_g k_g <= b holds (within tol), over every vector of the box.
bool same_points(int G, const double *c, const double *d, double b, double tol, const double *v, double r, int *k,
                 uint64_t *work) {
  for (int g = 0; g < G; ++g) k[g] = 0;
  for (;;) {
    double a = 0, w = 0;
    for (int g = 0; g < G; ++g) {
      a += c[g] * k[g];
      w += v[g] * k[g];
    }
    *work += static_cast<uint64_t>(G);
    const bool before = a <= b + tol;
    const bool after = w <= r + 1e-9;
    if (before != after) return false;
    int g = 0;
    while (g < G && k[g] == static_cast<int>(d[g])) k[g++] = 0;
    if (g == G) return true;
    ++k[g];
  }
}

}  // namespace


int pre_coeflp_enumerate(Environment *env, int G, const double *gcoef, const double *gsize, int integral,
                         Environment *child, double b, vrnlp *lp, int *k, int *ind, double *val, int *gflag,
                         int *giveup, int mode, uint64_t *work) {
  const double eps = env->lp_params->eprhs;
  const double e = std::max(10.0, 1e-10 * b / eps);
  double lo, hi;
  if (mode == 1) {
    lo = b + eps / e;
    hi = b + e * eps;
    if (integral) lo = hi = b + 0.5;
  } else {
    double S = -b;
    for (int g = 0; g < G; ++g) S += gcoef[g] * gsize[g];
    *work += 2u * static_cast<uint64_t>(G);
    lo = S - e * eps;
    hi = S - eps / e;
    if (integral) lo = hi = S - 0.5;
  }
  if (lo < 0) {
    if (hi >= 0) *giveup = 1;
    return 0;
  }
  Enumeration en{env, child, lp, G, gcoef, gsize, lo, hi, mode, k, gflag, ind, val};
  en.visit(0, 0.0);
  *work += en.work + static_cast<uint64_t>(G) / 2;
  if (en.giveup) *giveup = 1;
  return en.status;
}

int pre_coeflp_build(double b, Environment *env, int G, const double *gcoef, const double *gsize, int integral,
                     Environment *child, vrnlp *lp, int *gflag, int *k, int *ind, double *val, int *giveup,
                     uint64_t *work) {
  *giveup = 0;
  // G group rows ('E', 0) and the normalization row ('E', 1).
  for (int g = 0; g <= G; ++g) {
    gflag[g] = 0;
    k[g] = 0;
  }
  double *rhs = val;  // borrowed for the row data
  char sense[1] = {'E'};
  for (int g = 0; g <= G; ++g) {
    rhs[0] = g == G ? 1.0 : 0.0;
    int st = lp_new_rows(child, lp, 1, rhs, sense, nullptr, nullptr);
    if (st) return st;
  }
  int st = pre_coeflp_enumerate(env, G, gcoef, gsize, integral, child, b, lp, k, ind, val, gflag, giveup, 1, work);
  if (st || *giveup) return st;
  st = pre_coeflp_enumerate(env, G, gcoef, gsize, integral, child, b, lp, k, ind, val, gflag, giveup, 0, work);
  if (st || *giveup) return st;
  // Groups no feasible vector leaves below their size: 'L' rows with side 1.
  for (int g = 0; g < G; ++g) {
    if (gflag[g]) continue;
    const char L = 'L';
    const double one = 1;
    if ((st = lp_chg_sense(child, lp, 1, &g, &L))) return st;
    if ((st = lp_chg_rhs(child, lp, 1, &g, &one))) return st;
  }
  return 0;
}

int pre_coef_reduce_lp(Environment *env, PresolveRecord *rec) {
  CoefScratch s;
  s.env = env;
  int st = 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  if (!rec->col_type || m == 0) return 0;
  WorkCounter *wc = rec->counter ? rec->counter : env_counter(env);
  const double tol = rec->eprhs;
  // 1. The child environment and the problem "coeflp".
  s.child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  if (!s.child) return st ? st : kNoMemory;
  s.child->lp_params->eprhs = 1e-9;
  s.child->lp_params->epopt = 1e-9;
  s.child->lp_params->itlim = 100;
  s.lp = lp_create_problem(s.child, &st, "coeflp");
  if (!s.lp) return st ? st : kNoMemory;
  if ((st = lp_chg_objsen(s.child, s.lp, -1))) return st;
  int64_t longest = 0;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  const int64_t L = std::min<int64_t>(longest, n) + 2;
  s.items = mem_alloc_n<Item>(env, L);
  s.order = mem_alloc_n<int>(env, L);
  s.keys = mem_alloc_n<double>(env, L);
  s.gcoef = mem_alloc_n<double>(env, L);
  s.gsize = mem_alloc_n<double>(env, L);
  s.improved = mem_alloc_n<double>(env, L);
  s.pi = mem_alloc_n<double>(env, L);
  s.gcount = mem_alloc_n<int>(env, L);
  s.gflag = mem_alloc_n<int>(env, L);
  s.counts = mem_alloc_n<int>(env, L);
  s.kmax = mem_alloc_n<int>(env, L);
  s.cind = mem_alloc_n<int>(env, L);
  s.cval = mem_alloc_n<double>(env, L);
  if (!s.items || !s.order || !s.keys || !s.gcoef || !s.gsize || !s.improved || !s.pi || !s.gcount || !s.gflag ||
      !s.counts || !s.kmax || !s.cind || !s.cval)
    return kNoMemory;
  bool rewritten = false, kept_loaded = false;
  uint64_t work = 0;
  for (int i = 0; i < m && !st; ++i) {
    work += 8;
    // 2. Qualifying rows: inequalities over more than one integer column.
    if (rec->row_active[i] <= 1) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    const int64_t rb = rec->row_beg[i], re = rec->row_beg[i + 1];
    bool ok = true;
    int active = 0;
    for (int64_t p = rb; p < re && ok; ++p) {
      const int j = rec->row_ind[p];
      if (rec->col_active[j] < 0 || rec->row_val[p] == 0) continue;
      ++active;
      if (!pre_col_is_integer(rec, j)) ok = false;
    }
    if (!ok || active < 2) continue;
    // 3. A row that cannot be violated is left to the redundancy tests of presolve.
    if (sense == 'L' && rec->row_max_inf[i] == 0 && rec->row_max_act[i] < rhs + 1e-10) continue;
    if (sense == 'G' && rec->row_min_inf[i] == 0 && rec->row_min_act[i] > rhs - 1e-10) continue;
    // 4. Normalization.
    const double sg = sense == 'L' ? 1.0 : -1.0;
    double bp = sg * rhs;
    bool integral = true;
    int ni = 0;
    for (int64_t p = rb; p < re && ok; ++p) {
      const int j = rec->row_ind[p];
      if (rec->col_active[j] < 0 || rec->row_val[p] == 0) continue;
      work += 6;
      const double sa = sg * rec->row_val[p];
      double c = sa;
      int cm = 0;
      const double lo = rec->lb[j], up = rec->ub[j];
      if (c < 0) {
        if (up >= 1e6) { ok = false; break; }
        cm = 1;
        c = -c;
        bp -= up * sa;
      } else {
        if (lo <= -1e6) { ok = false; break; }
        bp -= lo * c;
      }
      const double d = up - lo;
      if (d > 1e-10) {
        if (d >= 1e6) { ok = false; break; }
        const double r = std::round(c);
        if (std::fabs(c - r) <= 1e-10) {
          if (std::fabs(c - r) > 0.1 * tol / d) { ok = false; break; }
          c = r;
        } else {
          integral = false;
        }
        if (c != 0) {
          s.items[ni] = Item{j, cm, c, d, -1};
          ++ni;
          work += 3;
        }
      }
    }
    if (!ok || ni < 2) continue;
    // 5.
    if (integral) bp = std::floor(bp + tol);
    // 6. Sort by coefficient and clamp.
    for (int q = 0; q < ni; ++q) {
      s.order[q] = q;
      s.keys[q] = s.items[q].c;
    }
    util_sort_index_by_double(ni, s.keys, s.order, wc);
    double *cs = s.cval;  // sorted coefficients
    for (int q = 0; q < ni; ++q) cs[q] = s.items[s.order[q]].c;
    // An item that can take only one unit and then excludes every other unit
    // gets the side as its coefficient.  The first item only when it has a
    // single unit, and no item whose one unit alone would exceed the side:
    // then the clamp keeps every integer point as it was.
    if (cs[0] + cs[1] > bp + tol && s.items[s.order[0]].d <= 1 + 1e-10 && cs[0] <= bp + tol) cs[0] = bp;
    for (int q = 1; q < ni; ++q)
      if (cs[0] + cs[q] > bp + tol && cs[q] <= bp + tol) cs[q] = bp;
    if (bp <= 0) continue;
    // 7. Groups of equal coefficients.
    int G = 0;
    double gap = cs[0];
    for (int q = 0; q < ni; ++q) {
      Item &it = s.items[s.order[q]];
      if (G == 0 || cs[q] - s.gcoef[G - 1] > 1e-13) {
        if (G > 0) gap = std::max(gap, cs[q] - s.gcoef[G - 1]);
        s.gcoef[G] = cs[q];
        s.gsize[G] = 0;
        s.gcount[G] = 0;
        ++G;
      }
      it.group = G - 1;
      s.gsize[G - 1] += it.d;
      ++s.gcount[G - 1];
    }
    work += static_cast<uint64_t>(ni) / 2 + 3u * static_cast<uint64_t>(ni);
    if (G < 2) continue;
    if (std::fabs(s.gcoef[0] - 1) <= 1e-10 && !(gap - tol > s.gsize[0])) continue;
    // 8. Bounded group sizes and the number of combinations.
    double combos = 1;
    for (int g = 0; g < G; ++g) {
      s.gsize[g] = std::min(s.gsize[g], std::floor(bp / s.gcoef[g] + 1e-10) + 1);
      combos *= s.gsize[g] + 1;
    }
    work += 2u * static_cast<uint64_t>(G);
    if (combos > kMaxCombinations) continue;
    // 9. The key.
    if (!rec->coef_store && (st = pre_coeflp_store_create(env, &rec->coef_store))) break;
    CoefRowStore *store = rec->coef_store;
    s.gcoef[G] = bp;
    s.gsize[G] = 0;
    int changes = -1;
    if ((st = pre_coeflp_store_lookup(env, store, G + 1, s.gcoef, s.gsize, &changes, s.improved))) break;
    if (changes < 0) {
      // 10. Not found: the LP.
      if (!pre_coeflp_store_has_room(store, 2 * (G + 1))) continue;
      changes = 0;
      // Empty the problem.
      if (s.lp->data->ncols > 0 && (st = lp_del_cols(s.child, s.lp, 0, s.lp->data->ncols - 1))) break;
      if (s.lp->data->nrows > 0 && (st = lp_del_rows(s.child, s.lp, 0, s.lp->data->nrows - 1))) break;
      int giveup = 0;
      st = pre_coeflp_build(bp, env, G, s.gcoef, s.gsize, integral ? 1 : 0, s.child, s.lp, s.gflag, s.counts, s.cind,
                            s.pi, &giveup, &work);
      if (st) break;
      if (!giveup) {
        SubSolveResult res;
        st = mip_sub_solve(s.child, s.lp, MIP_SUB_SOLVE_PRIMAL, &res);
        if (st) break;
        if (res.stat == 1 && lp_get_pi(s.child, s.lp, s.pi, 0, G) == 0) {
          work += 3u * static_cast<uint64_t>(G);
          bool res_integral = true;
          for (int g = 0; g <= G; ++g) {
            const double r = std::round(s.pi[g]);
            if (std::fabs(s.pi[g] - r) <= 1e-8) s.pi[g] = r;
            else if (g < G) res_integral = false;
          }
          if (res_integral) s.pi[G] = std::round(s.pi[G]);
          // The candidate row must keep exactly the count vectors of the old one.
          bool valid = !(integral && !res_integral);
          for (int g = 0; valid && g < G; ++g) valid = s.pi[g] >= -1e-10;
          if (valid)
            valid = same_points(G, s.gcoef, s.gsize, bp, integral ? 1e-9 : tol, s.pi, s.pi[G], s.kmax, &work);
          if (valid) {
            for (int g = 0; g < G; ++g)
              if (std::fabs(s.pi[g] - s.gcoef[g]) > 1e-10) changes += s.gcount[g];
            if (std::fabs(s.pi[G] - bp) > 1e-10) ++changes;
          }
          for (int g = 0; g <= G; ++g) s.improved[g] = s.pi[g];
        }
      }
      if ((st = pre_coeflp_store_commit(env, store, changes, s.improved))) break;
      if (changes > 0 && pre_coeflp_store_has_room(store, G + 1)) {
        // The improved row is its own answer.
        int again = -1;
        for (int g = 0; g <= G; ++g) s.keys[g] = s.improved[g];
        if ((st = pre_coeflp_store_lookup(env, store, G + 1, s.keys, s.gsize, &again, nullptr))) break;
        if (again < 0 && (st = pre_coeflp_store_commit(env, store, 0, nullptr))) break;
      }
    }
    if (changes <= 0) continue;
    // 12. Rewrite the row from the group values.
    if (!kept_loaded) {
      if ((st = pre_keep_loaded_rows(env, rec))) break;
      kept_loaded = true;
    }
    double newb = s.improved[G];
    for (int q = 0; q < ni; ++q) {
      const Item &it = s.items[q];
      const double v = s.improved[it.group];
      if (it.compl_) newb -= rec->ub[it.col] * v;
      else newb += rec->lb[it.col] * v;
    }
    work += 5u * static_cast<uint64_t>(ni);
    for (int64_t p = rb; p < re; ++p) {
      const int j = rec->row_ind[p];
      if (rec->col_active[j] < 0 || rec->row_val[p] == 0) continue;
      double nv = 0;  // fixed columns stay folded into the side
      for (int q = 0; q < ni; ++q) {
        if (s.items[q].col != j) continue;
        const double v = s.improved[s.items[q].group];
        nv = s.items[q].compl_ ? -v : v;
        break;
      }
      if (std::fabs(nv) <= 1e-13) nv = 0;
      nv *= sg;
      work += 3;
      if (nv != rec->row_val[p]) pre_chg_row_coef(rec, i, j, rec->row_val[p], nv, wc);
    }
    if (sense == 'L') rec->row_hi[i] = newb;
    else rec->row_lo[i] = -newb;
    pre_recompute_row_activity(rec, i, wc);
    rewritten = true;
  }
  clk_charge(wc, work);
  if (!st && rewritten) st = pre_compact_matrix(env, rec);
  return st;
}
