// sep_bqp: BQP cuts through the auxiliary binary problem (see sep_bqp.h).
#include "mip/cuts/sep_bqp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/records/solution_pool.h"
#include "mip/records/row_view.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kNarrow = 1e-5;     // a column with a smaller range scales to 0 (range 1)
constexpr double kWide = 1e5;        // bounds beyond this end the separation
constexpr double kMcCormick = 0.01;  // violation a McCormick inequality must exceed
constexpr double kCentreGap = 0.01;  // a centre this close to the point ends the in-out steps
constexpr double kDrop = 1e-10;      // mapped coefficients at most this are dropped
constexpr int kInOutSteps = 4;
constexpr int kEnoughCuts = 20;

// Frees the auxiliary problem with its MIP data; nulls *lp.
void free_aux_problem(Environment *env, vrnlp **lp) {
  if (!*lp) return;
  mip_free_problem_mip_data(env, *lp);
  lp_free_problem(env, lp);
}

// The auxiliary problem prepared as a MIP problem of one thread: a solution
// pool, a fresh MIP holder with one thread, its MIP object with the search
// structures, its node LP and its search record, so that the zero-half
// separator reads it as it reads any MIP problem.
int prepare_aux_mip(Environment *env, vrnlp *lp) {
  int st = 0;
  if (!mip_problem_pool(lp, nullptr)) {
    SolutionPool *made = nullptr;
    st = mip_create_working_pool(&made, env, lp, 1);
  }
  if (!st) st = mip_reset_problem_mip_data(env, lp);
  if (!st) lp->mip->thread_count = 1;
  if (!st) st = mip_prepare_mip_object(env, lp, 0, 1, nullptr);
  if (!st) st = mip_setup_search_structures(env, lp, lp->mip->mip_object);
  if (!st) st = mip_create_node_lp(env, lp);
  if (!st) st = mip_create_search_record(env, lp);
  return st;
}

// The auxiliary problem of the record's rows and columns, prepared as a MIP.
int build_aux_problem(Environment *env, BqpData *d, vrnlp **out) {
  *out = nullptr;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "bqplp");
  if (!lp) return st ? st : VRNERR_NO_MEMORY;
  st = lp_new_cols(env, lp, d->ncols, d->obj, d->lb, d->ub, nullptr, nullptr);
  if (!st && d->rows > 0) {
    // lp_add_rows takes int column indices.
    st = lp_add_rows(env, lp, 0, d->rows, d->row_beg[d->rows], d->rhs, d->sense, d->row_beg, d->row_ind,
                     d->row_val, nullptr, nullptr);
  }
  if (!st) st = mip_copy_ctypes(env, lp, d->ctype);
  if (!st) st = lp_prepare_query(env, lp);
  if (!st) st = prepare_aux_mip(env, lp);
  if (st) {
    free_aux_problem(env, &lp);
    return st;
  }
  *out = lp;
  return 0;
}

// The work of one separation, freed on every path.
struct BqpWork {
  Environment *env;
  double *xhat = nullptr;      // [n] the scaled point
  double *w = nullptr;         // [n] the point handed to the auxiliary problem
  double *range = nullptr;     // [n] u - l, 1 for a narrow column
  int32_t *factor = nullptr;   // [2n] the factors (i, j) of each product column, -1
  double *g = nullptr;         // [n] the mapped cut, zero between cuts
  int32_t *touched = nullptr;  // [n] its nonzero columns
  char *mark = nullptr;        // [n]
  SeparationContext *actx = nullptr;   // the auxiliary problem's context of one step
  CutPool *temp = nullptr;
  MipSearchRecord *aux_search = nullptr;   // the auxiliary problem's record, its point replaced
  double *aux_x = nullptr;                 // the point it holds of its own
  ~BqpWork() {
    if (aux_search) aux_search->lp_x = aux_x;
    Allocator *a = env->allocator;
    mem_free(a, &xhat);
    mem_free(a, &w);
    mem_free(a, &range);
    mem_free(a, &factor);
    mem_free(a, &g);
    mem_free(a, &touched);
    mem_free(a, &mark);
    cut_free_sep_context(env, &actx);
    cut_free_pool(&temp);
  }
};

}  // namespace

int qc_create_bqp_data(Environment *env, BqpData **out, int ncols, int nrows, int64_t nnz) {
  *out = nullptr;
  auto *d = static_cast<BqpData *>(mem_calloc(env->allocator, 1, sizeof(BqpData)));
  if (!d) return VRNERR_NO_MEMORY;
  d->ncols = ncols;
  d->nrows = nrows;
  d->nnz = nnz;
  d->env = env;
  d->row_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(std::max(nrows, 0)) + 1);
  d->row_ind = mem_alloc_n<int32_t>(env, std::max<int64_t>(nnz, 1));
  d->row_val = mem_alloc_n<double>(env, std::max<int64_t>(nnz, 1));
  d->lb = mem_alloc_n<double>(env, std::max(ncols, 1));
  d->ub = mem_alloc_n<double>(env, std::max(ncols, 1));
  d->obj = mem_alloc_n<double>(env, std::max(ncols, 1));
  d->rhs = mem_alloc_n<double>(env, std::max(nrows, 1));
  d->sense = mem_alloc_n<char>(env, std::max(nrows, 1));
  d->ctype = mem_alloc_n<char>(env, std::max(ncols, 1));
  if (!d->row_beg || !d->row_ind || !d->row_val || !d->lb || !d->ub || !d->obj || !d->rhs || !d->sense ||
      !d->ctype) {
    qc_free_bqp_data(env, &d);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < ncols; ++j) {
    d->lb[j] = 0.0;
    d->ub[j] = 1.0;
    d->obj[j] = 0.0;
    d->ctype[j] = 'B';
  }
  d->row_beg[0] = 0;
  *out = d;
  return 0;
}

void qc_free_bqp_data(Environment *env, BqpData **data) {
  if (!data || !*data) return;
  BqpData *d = *data;
  free_aux_problem(env, &d->aux_lp);
  Allocator *a = env->allocator;
  mem_free(a, &d->row_beg);
  mem_free(a, &d->row_ind);
  mem_free(a, &d->row_val);
  mem_free(a, &d->lb);
  mem_free(a, &d->ub);
  mem_free(a, &d->obj);
  mem_free(a, &d->rhs);
  mem_free(a, &d->sense);
  mem_free(a, &d->ctype);
  mem_free(a, data);
}

int qc_copy_bqp_data(Environment *env, BqpData **slot, const BqpData *s) {
  if (!s) return 0;
  BqpData *d = nullptr;
  if (int st = qc_create_bqp_data(env, &d, s->ncols, s->nrows, s->nnz)) return st;
  const size_t n = static_cast<size_t>(std::max(s->ncols, 0)), m = static_cast<size_t>(std::max(s->rows, 0));
  std::memcpy(d->obj, s->obj, n * sizeof(double));
  std::memcpy(d->lb, s->lb, n * sizeof(double));
  std::memcpy(d->ub, s->ub, n * sizeof(double));
  std::memcpy(d->ctype, s->ctype, n);
  std::memcpy(d->sense, s->sense, static_cast<size_t>(s->rows));
  std::memcpy(d->rhs, s->rhs, static_cast<size_t>(s->rows) * sizeof(double));
  std::memcpy(d->row_beg, s->row_beg, (m + 1) * sizeof(int64_t));
  const size_t nz = static_cast<size_t>(s->row_beg[s->rows]);
  std::memcpy(d->row_ind, s->row_ind, nz * sizeof(int32_t));
  std::memcpy(d->row_val, s->row_val, nz * sizeof(double));
  d->rows = s->rows;
  if (s->aux_lp) {
    // A clone of the source's problem, prepared as a MIP of its own.
    int st = 0;
    d->aux_lp = lp_clone_problem(env, s->aux_lp, &st);
    if (!d->aux_lp && !st) st = VRNERR_NO_MEMORY;
    if (!st) st = prepare_aux_mip(env, d->aux_lp);
    if (st) {
      qc_free_bqp_data(env, &d);
      return st;
    }
  }
  qc_free_bqp_data(env, slot);
  *slot = d;
  return 0;
}

int qc_setup_bqp_cuts(Environment *env, vrnlp *problem, MipObject *mip) {
  if (!problem || !mip || !lp_has_mip_quad_data(problem) || qc_has_mip_square_terms_only(problem)) return 0;
  const MipQuadData *q = problem->quad_data;
  if (!q->prod_beg) return 0;
  const int n = lp_get_numcols(env, problem);
  const int a = q->nadded, n0 = n - a;
  if (a <= 0 || n0 != q->ncols) return 0;
  BqpData *d = nullptr;
  if (int st = qc_create_bqp_data(env, &d, n, 2 * a, 6 * static_cast<int64_t>(a))) return st;
  int st = n0 > 0 ? lp_get_obj(env, problem, d->obj, 0, n0 - 1) : 0;
  int r = 0;
  int64_t z = 0;
  for (int i = 0; i < n0 && !st; ++i) {
    const int64_t b = q->prod_beg[i], e = b + q->prod_cnt[i];
    for (int64_t t = b; t < e; ++t) {
      const int p = q->prod_col[t], j = q->prod_ind[t];
      if (p < n0 || p >= n || j <= i || j >= n0) continue;
      if (r + 2 > d->nrows) break;
      d->obj[p] = q->prod_val[t];
      for (int k = 0; k < 2; ++k) {
        d->row_beg[r] = z;
        d->row_ind[z] = i, d->row_val[z++] = -1.0;
        d->row_ind[z] = j, d->row_val[z++] = -1.0;
        d->row_ind[z] = p, d->row_val[z++] = 2.0;
        d->sense[r] = k == 0 ? 'G' : 'L';
        d->rhs[r] = k == 0 ? -1.0 : 0.0;
        ++r;
      }
    }
  }
  d->rows = r;
  d->row_beg[r] = z;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(a) + 5 * static_cast<uint64_t>(n0));
  if (!st) st = build_aux_problem(env, d, &d->aux_lp);
  if (st) {
    qc_free_bqp_data(env, &d);
    return st;
  }
  mip_set_bqp_data(env, mip, d);
  return 0;
}

int qc_separate_bqp_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, SeparationContext *ctx,
                         MipSearchRecord *search, int max_cuts, int64_t max_nnz, CutPool *pool, int slot,
                         int *out_cuts, int64_t *out_nnz) {
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (max_cuts < 1 || max_nnz < 1 || !ctx || !mip || !search || !problem) return 0;
  const BqpData *d = static_cast<const BqpData *>(mip->bqp_data.current);
  const MipQuadData *q = problem->quad_data;
  if (!d || !d->aux_lp || d->rows <= 0 || !q || !q->prod_beg) return 0;
  if (int st = cut_load_sep_context(env, ctx, problem, node_lp, mip, search)) return st;
  if (int st = cut_prepare_variable_bounds(env, ctx, mip, node_lp, search)) return st;
  const int n = ctx->ncols, n0 = n - q->nadded;
  if (n != d->ncols || n0 != q->ncols) return 0;
  const double *l = ctx->node_lb, *u = ctx->node_ub, *x = ctx->x;
  WorkCounter *wc = env_counter(env);
  BqpWork wk{env};
  wk.xhat = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
  wk.w = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
  wk.range = mem_alloc_n<double>(env, n);
  wk.factor = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n));
  wk.g = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
  wk.touched = mem_alloc_n<int32_t>(env, n);
  wk.mark = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(n), 1));
  if (!wk.xhat || !wk.w || !wk.range || !wk.factor || !wk.g || !wk.touched || !wk.mark) return VRNERR_NO_MEMORY;

  // The scaled point: x̂_i = (x_i - l_i) / (u_i - l_i) for the factors, the
  // product of the two scaled factors (y in place of x_i x_j) for a product.
  std::fill(wk.factor, wk.factor + 2 * static_cast<int64_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    const double rj = u[j] - l[j];
    wk.range[j] = rj <= kNarrow ? 1.0 : rj;
  }
  for (int i = 0; i < n0; ++i) {
    const int cnt = q->prod_cnt[i];
    if (cnt <= 0) continue;
    const double ri = u[i] - l[i];
    wk.xhat[i] = ri <= kNarrow ? 0.0 : (x[i] - l[i]) / ri;
    for (int64_t t = q->prod_beg[i]; t < q->prod_beg[i] + cnt; ++t) {
      const int p = q->prod_col[t], j = q->prod_ind[t];
      if (p < n0 || p >= n || j < i || j >= n0) continue;
      if (j == i) {
        wk.xhat[p] = 0.0;
        continue;
      }
      if (std::fabs(l[i]) > kWide || std::fabs(u[i]) > kWide || std::fabs(l[j]) > kWide || std::fabs(u[j]) > kWide)
        return 0;
      const double rj = u[j] - l[j];
      wk.factor[2 * p] = i;
      wk.factor[2 * p + 1] = j;
      wk.xhat[p] = ri > kNarrow && rj > kNarrow ? (x[p] - l[j] * x[i] - l[i] * x[j] + l[i] * l[j]) / (ri * rj) : 0.0;
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(q->nadded) + 5 * static_cast<uint64_t>(n0));

  // The in-out scheme at the root (with a pool); one separation elsewhere.
  const int steps = pool ? kInOutSteps : 0;
  double lambda = 0.5;
  if (int st = cut_create_pool(env, d->rows, -2, &wk.temp)) return st;
  CutSet *temp = cut_slot_cutset(wk.temp, 0);
  if (!temp) return VRNERR_NO_MEMORY;
  // The auxiliary problem's MIP side: its record's point becomes each step's
  // point w while the separation runs.
  vrnlp *aux_lp = d->aux_lp, *aux_node = aux_lp->relaxation_lp;
  MipObject *aux_mip = aux_lp->mip ? aux_lp->mip->mip_object : nullptr;
  wk.aux_search = aux_lp->mip ? aux_lp->mip->search : nullptr;
  if (!aux_mip || !wk.aux_search || !aux_node) return 0;
  wk.aux_x = wk.aux_search->lp_x;
  // The centre of the in-out steps lives in the search record; one of another
  // size is made again.
  if (steps > 0 && (!search->bqp_centre || search->bqp_centre_size != n)) {
    mem_free(env->allocator, &search->bqp_centre);
    search->bqp_centre = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
    search->bqp_centre_size = search->bqp_centre ? n : 0;
    if (!search->bqp_centre) return VRNERR_NO_MEMORY;
    search->bqp_state = -1;
  }
  int st = 0;
  // The cuts of the auxiliary problem are over its own columns: while they
  // are made the environment counts as running a sub-problem, which the
  // reference check of separated cuts passes over.
  struct AuxScope {
    Environment *env;
    explicit AuxScope(Environment *e) : env(e) { ++env->sub_mip_depth; }
    ~AuxScope() { --env->sub_mip_depth; }
  };
  {
    AuxScope aux(env);
    for (int k = 0;; ++k) {
      if (k < steps) {
        double *c = search->bqp_centre;
        if (search->bqp_state == -1) {
          std::fill(c, c + n, 0.0);
          for (int i = 0; i < n0; ++i) {
            c[i] = 0.5;
            for (int64_t t = q->prod_beg[i]; t < q->prod_beg[i] + q->prod_cnt[i]; ++t) {
              const int p = q->prod_col[t], j = q->prod_ind[t];
              if (p >= n0 && p < n && j >= i) c[p] = j == i ? 0.0 : 0.25;
            }
          }
          search->bqp_state = 0;
        }
        double gap = 0.0;
        for (int j = 0; j < n; ++j) {
          wk.w[j] = lambda * wk.xhat[j] + (1.0 - lambda) * c[j];
          gap += (c[j] - wk.xhat[j]) * (c[j] - wk.xhat[j]);
        }
        clk_charge(wc, 4 * static_cast<uint64_t>(n));
        if (std::sqrt(gap) < kCentreGap) {
          search->bqp_state = 1;
          break;
        }
      } else {
        std::memcpy(wk.w, wk.xhat, sizeof(double) * static_cast<size_t>(n));
        clk_charge(wc, 2 * static_cast<uint64_t>(n));
        search->bqp_state = 0;
      }
      // The point of the auxiliary problem in its record, and a context
      // over the problem loaded at it.
      wk.aux_search->lp_x = wk.w;
      if ((st = cut_create_sep_context(env, &wk.actx, aux_lp, aux_node, aux_mip, 0, 0))) return st;
      if ((st = cut_load_sep_context(env, wk.actx, aux_lp, aux_node, aux_mip, wk.aux_search))) return st;
      SeparationContext *a = wk.actx;
      // McCormick inequalities the point violates.
      uint64_t scanned = 0;
      for (int p = n0; p < n && st == 0; ++p) {
        const int i = wk.factor[2 * p], j = wk.factor[2 * p + 1];
        if (i < 0) continue;
        ++scanned;
        const double wi = wk.w[i], wj = wk.w[j], wp = wk.w[p];
        int32_t ind[3];
        double val[3];
        auto add = [&](int nnz, char sense, double rhs) {
          int dup = 0, pos = -1, rej = 0;
          return cut_add_to_slot(env, wk.temp, 0, CUT_BQP, 0, nnz, sense, rhs, 1e75, ind, val, &dup, &pos, &rej);
        };
        if (1.0 - wi + wp - wj < -kMcCormick) {
          ind[0] = i, val[0] = -1.0, ind[1] = j, val[1] = -1.0, ind[2] = p, val[2] = 1.0;
          st = add(3, 'G', -1.0);
        }
        if (!st && wp < -kMcCormick) {
          ind[0] = p, val[0] = 1.0;
          st = add(1, 'G', 0.0);
        }
        if (!st && wp - wi > kMcCormick) {
          ind[0] = i, val[0] = -1.0, ind[1] = p, val[1] = 1.0;
          st = add(2, 'L', 0.0);
        }
        if (!st && wp - wj > kMcCormick) {
          ind[0] = j, val[0] = -1.0, ind[1] = p, val[1] = 1.0;
          st = add(2, 'L', 0.0);
        }
      }
      clk_charge(wc, 4 * scanned);
      if (st) return st;
      // Zero-half cuts of the auxiliary problem at the point.
      const int room = max_cuts - cut_cutset_live_count(temp);
      if (room > 0) {
        int zh = 0;
        int64_t zh_nnz = 0;
        st = cut_separate_zerohalf(env, nullptr, aux_lp, aux_node, aux_mip, wk.aux_search, a, wk.temp, 0, room,
                                   max_nnz, 1, &zh, &zh_nnz);
        if (st) return st;
      }
      cut_free_sep_context(env, &wk.actx);
      wk.aux_search->lp_x = wk.aux_x;
      const int found = cut_cutset_live_count(temp);
      if (k >= steps) break;
      if (found == 0) {
        std::memcpy(search->bqp_centre, wk.w, sizeof(double) * static_cast<size_t>(n));
        lambda = 0.5;
      } else if (found >= kEnoughCuts) {
        break;
      } else {
        lambda += (1.0 - lambda) / 2.0;
      }
    }
  }
  if (cut_cutset_live_count(temp) == 0) {
    search->bqp_state = 1;
    return 0;
  }

  // Each cut back onto the MIP problem's columns through the bounds.
  int added = 0;
  int64_t added_nnz = 0;
  uint64_t mapped = 0;
  for (int c = 0; c < temp->count && st == 0; ++c) {
    const Cut *cut = temp->cuts[c];
    if (!cut || cut->rank < 0) continue;
    double rhs = cut->rhs;
    int nt = 0;
    bool outside = false;
    auto touch = [&](int k, double v) {
      if (!wk.mark[k]) {
        wk.mark[k] = 1;
        wk.touched[nt++] = k;
      }
      wk.g[k] += v;
    };
    for (int e = 0; e < cut->nnz; ++e) {
      const int k = cut->ind[e];
      const double a = cut->val[e];
      if (k < 0 || k >= n) {
        outside = true;
        break;
      }
      if (k < n0) {
        touch(k, a / wk.range[k]);
        rhs += a * l[k] / wk.range[k];
      } else if (wk.factor[2 * k] >= 0) {
        const int i = wk.factor[2 * k], j = wk.factor[2 * k + 1];
        const double dd = wk.range[i] * wk.range[j];
        touch(k, a / dd);
        touch(i, -l[j] * a / dd);
        touch(j, -l[i] * a / dd);
        rhs -= l[i] * l[j] * a / dd;
      } else {
        // A column of the auxiliary problem that stands for no product.
        outside = true;
        break;
      }
    }
    mapped += static_cast<uint64_t>(cut->nnz);
    // The mapped row, tiny coefficients moved to the right-hand side by the
    // bound that keeps it valid ('L'; an equation keeps them).
    int cnt = 0;
    for (int t = 0; t < nt; ++t) {
      const int k = wk.touched[t];
      const double v = wk.g[k];
      wk.g[k] = 0.0;
      wk.mark[k] = 0;
      if (outside) continue;
      if (std::fabs(v) <= kDrop && cut->sense == 'L') {
        rhs -= v > 0 ? v * l[k] : v * u[k];
        continue;
      }
      if (v == 0.0) continue;
      wk.touched[cnt] = k;
      wk.g[k] = v;  // kept until copied below
      ++cnt;
    }
    if (outside || cnt == 0) {
      for (int t = 0; t < cnt; ++t) wk.g[wk.touched[t]] = 0.0;
      continue;
    }
    MemBlock<double> vals(env, cnt);
    if (!vals.p) return VRNERR_NO_MEMORY;
    for (int t = 0; t < cnt; ++t) {
      vals.p[t] = wk.g[wk.touched[t]];
      wk.g[wk.touched[t]] = 0.0;
    }
    int dup = 0, pos = -1, rej = 0;
    if (pool) {
      st = cut_add_to_slot(env, pool, slot, CUT_BQP, cut->rank, cnt, cut->sense, rhs, 1e75, wk.touched, vals.p, &dup,
                           &pos, &rej);
    } else {
      if (!search->local_cut_set)
        st = cut_create_cutset(env, std::max(cut_cutset_live_count(temp), 1),
                               std::max<int64_t>(cut_cutset_live_nnz(temp), 1), -2, 0, nullptr,
                               &search->local_cut_set);
      if (!st)
        st = cut_add_to_cutset(env, search->local_cut_set, CUT_BQP, cut->rank, cnt, cut->sense, rhs, 1e75,
                               wk.touched, vals.p, &dup, &pos, &rej);
    }
    if (!st && !dup && !rej) {
      ++added;
      added_nnz += cnt;
    }
  }
  clk_charge(wc, 2 * mapped);
  if (!st && added == 0) search->bqp_state = 1;
  if (out_cuts) *out_cuts = added;
  if (out_nnz) *out_nnz = added_nnz;
  return st;
}
