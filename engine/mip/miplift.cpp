// miplift: exact lifting of one inequality against a knapsack row (see miplift.h).
#include "mip/miplift.h"

#include <algorithm>
#include <cmath>

#include "heur/heur.h"
#include "mip/mipsubenv.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kNoMemory = 1001;

// The child environment, the sub-problem and the scratch of one call.
struct LiftScratch {
  Environment *env = nullptr;
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  int *cols = nullptr;     // sub-problem column -> problem column
  double *coef = nullptr;  // current inequality coefficient per sub-problem column
  double *obj = nullptr, *lo = nullptr, *up = nullptr, *kv = nullptr;
  char *types = nullptr;
  int *kpos = nullptr;
  int *order = nullptr;    // entries of both rows sorted by column (the merge of equal columns)
  ~LiftScratch() {
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    Allocator *a = env->allocator;
    mem_free(a, &cols);
    mem_free(a, &coef);
    mem_free(a, &obj);
    mem_free(a, &lo);
    mem_free(a, &up);
    mem_free(a, &kv);
    mem_free(a, &types);
    mem_free(a, &kpos);
    mem_free(a, &order);
  }
};

// The maximum of the sub-problem with the cutoff given: *ok when the solve
// proved an optimum.
int solve_max(Environment *child, vrnlp *sub, double cutoff, bool integral, double *z, bool *ok) {
  child->mip_params->cutup = cutoff;
  SubSolveResult res;
  *ok = false;
  int st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res);
  if (st) return st;
  if (res.stat == 101 && res.has_value) {
    *z = integral ? std::floor(res.objval + 1e-5) : res.objval;
    *ok = true;
  }
  return 0;
}

}  // namespace

int mip_lift_inequality_exact(Environment *env, const char *ctype, const double *lb, const double *ub, int *count,
                              double *rhs, int *ind, double *val, double krhs, int kcount, const int *kind,
                              const double *kval, int *changed) {
  *changed = 0;
  // 1. Preconditions on the knapsack row.
  if (kcount < 1 || kcount > 100) return 0;
  bool differ = false;
  for (int k = 0; k < kcount; ++k) {
    if (ctype[kind[k]] != 'B') return 0;
    if (std::fabs(std::fabs(kval[k]) - std::fabs(kval[0])) > 1e-10) differ = true;
  }
  if (!differ) return 0;
  LiftScratch s;
  s.env = env;
  int st = 0;
  // 2. The child environment and an empty problem.
  s.child = mip_create_sub_env(env, MIP_SUB_ENV_PLAIN, &st);
  if (!s.child) return st ? st : kNoMemory;
  s.child->mip_params->epint = 0;
  s.child->mip_params->nodelim = 1000;
  heur_set_submip_params(s.child);
  s.child->mip_params->solnpoolcapacity = -1;
  // A proven optimum within no gap: the lifted values must be exact maxima.
  s.child->mip_params->epgap = 0;
  s.sub = lp_create_problem(s.child, &st, "");
  if (!s.sub) return st ? st : kNoMemory;
  // 3. One column per column of the knapsack or the inequality.
  const int cap = *count + kcount;
  Allocator *a = env->allocator;
  s.cols = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(cap)));
  s.coef = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.obj = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.lo = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.up = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.kv = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.types = static_cast<char *>(mem_alloc(a, static_cast<size_t>(cap) + 1));
  s.kpos = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(cap)));
  if (!s.cols || !s.coef || !s.obj || !s.lo || !s.up || !s.kv || !s.types || !s.kpos) return kNoMemory;
  // The columns of both rows, each once, in the order they are first met
  // (the inequality's entries, then the knapsack's): the entries are sorted
  // by column (ties by position), equal columns summed into the first one.
  s.order = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(2 * cap)));
  if (!s.order) return kNoMemory;
  const int total = *count + kcount;
  auto col_of = [&](int e) { return e < *count ? ind[e] : kind[e - *count]; };
  int *ord = s.order, *slot = s.order + cap;
  for (int e = 0; e < total; ++e) ord[e] = e;
  std::sort(ord, ord + total, [&](int x, int y) { return col_of(x) != col_of(y) ? col_of(x) < col_of(y) : x < y; });
  // slot[e]: the entry that first met e's column.
  for (int t = 0; t < total;) {
    int u = t;
    while (u < total && col_of(ord[u]) == col_of(ord[t])) slot[ord[u++]] = ord[t];
    t = u;
  }
  int nc = 0;
  for (int e = 0; e < total; ++e) {
    if (slot[e] == e) {
      s.cols[nc] = col_of(e);
      s.coef[nc] = 0;
      s.kv[nc] = 0;
      slot[e] = -(nc + 1);  // the entry now names its sub-problem column
      ++nc;
    }
    const int f = slot[e] < 0 ? e : slot[e];
    const int q = -slot[f] - 1;
    if (e < *count) s.coef[q] += val[e];
    else s.kv[q] += kval[e - *count];
  }
  {
    uint64_t lg = 1;
    while ((1ull << lg) < static_cast<uint64_t>(std::max(total, 2))) ++lg;
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(total) + static_cast<uint64_t>(total) * lg);
  }
  int nk = 0;
  for (int q = 0; q < nc; ++q) {
    const int j = s.cols[q];
    s.obj[q] = s.coef[q];
    s.lo[q] = lb[j];
    s.up[q] = ub[j];
    s.types[q] = ctype[j];
    if (s.kv[q] != 0) s.kpos[nk++] = q;
  }
  s.types[nc] = 0;
  if ((st = lp_new_cols(s.child, s.sub, nc, s.obj, s.lo, s.up, nullptr, nullptr))) return st;
  if ((st = mip_copy_ctypes(s.child, s.sub, s.types))) return st;
  {
    const char L = 'L';
    const int64_t beg = 0;
    double *kvals = s.obj;  // the knapsack row's entries, packed
    int *kcols = s.kpos;
    for (int t = 0; t < nk; ++t) kvals[t] = s.kv[kcols[t]];
    st = lp_add_rows(s.child, s.sub, 0, 1, nk, &krhs, &L, &beg, kcols, kvals, nullptr, nullptr);
    if (st) return st;
    for (int q = 0; q < nc; ++q) s.obj[q] = s.coef[q];
  }
  if ((st = lp_chg_objsen(s.child, s.sub, -1))) return st;
  // 4. Integral inequality: every optimum is rounded down.
  bool integral = true;
  for (int q = 0; q < nc && integral; ++q) {
    if (s.types[q] == 'C') integral = false;
    const double c = s.coef[q];
    if (std::fabs(c - std::floor(c + 1e-10)) > 1e-10) integral = false;
  }
  bool any = false;
  double b = *rhs;
  // 5. The right-hand side.
  double z = 0;
  bool ok = false;
  if ((st = solve_max(s.child, s.sub, b, integral, &z, &ok))) return st;
  if (ok && b - z > 0.01 * std::max(1.0, b)) {
    b = z;
    any = true;
  }
  // 6. Each binary column at 1 and at 0.
  for (int q = 0; q < nc; ++q) {
    if (s.types[q] != 'B' || s.lo[q] != 0 || s.up[q] != 1) continue;
    const char Lw = 'L', Uw = 'U';
    const double one = 1, zero = 0;
    double z1 = 0;
    bool ok1 = false;
    if ((st = lp_chg_bounds(s.child, s.sub, 1, &q, &Lw, &one))) return st;
    st = solve_max(s.child, s.sub, b, integral, &z1, &ok1);
    int st2 = lp_chg_bounds(s.child, s.sub, 1, &q, &Lw, &zero);
    if (st || st2) return st ? st : st2;
    if (ok1) {
      const double g = b - z1;
      if (g > 0.01 * std::max(1.0, std::fabs(s.coef[q]))) {
        s.coef[q] += g;
        if ((st = lp_chg_obj(s.child, s.sub, 1, &q, &s.coef[q]))) return st;
        any = true;
      }
    }
    double z0 = 0;
    bool ok0 = false;
    if ((st = lp_chg_bounds(s.child, s.sub, 1, &q, &Uw, &zero))) return st;
    st = solve_max(s.child, s.sub, b, integral, &z0, &ok0);
    st2 = lp_chg_bounds(s.child, s.sub, 1, &q, &Uw, &one);
    if (st || st2) return st ? st : st2;
    if (ok0) {
      const double g = b - z0;
      if (g > 0.01 * std::max(1.0, std::fabs(s.coef[q]))) {
        s.coef[q] -= g;
        b -= g;
        if ((st = lp_chg_obj(s.child, s.sub, 1, &q, &s.coef[q]))) return st;
        any = true;
      }
    }
  }
  if (!any) return 0;
  // 7. The rewritten inequality.
  int out = 0;
  for (int q = 0; q < nc; ++q) {
    if (std::fabs(s.coef[q]) <= 1e-10) continue;
    ind[out] = s.cols[q];
    val[out] = s.coef[q];
    ++out;
  }
  *count = out;
  *rhs = b;
  *changed = out;
  return 0;
}
