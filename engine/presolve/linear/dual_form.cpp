// dual_form: handing the optimizer the explicit dual of the reduced LP.
//
// The decision: the simplex methods get the dual when the reduced LP has at
// least 5000 active rows and at most a quarter as many active columns.  The
// working model is a minimisation  min c'x  s.t. rows (sense E, L, G),
// l <= x <= u;  its dual is
//     max  b'y + sum l_j z_j - sum u_j w_j
//     s.t. A_j' y + z_j - w_j  (sense_j)  c_j     for every reduced column j,
// with y_r in the row-dual bounds of its row (the sign its sense allows,
// tightened by the cost-carrying singleton columns the row-dual-bound step
// removed), a column z_j >= 0 for a finite nonzero lower bound, w_j >= 0 for
// a finite upper bound (none for u = 0 beside a nonzero l), and sense_j 'L'
// for l = 0, 'G' for u = 0 otherwise, 'E' else.  Ranged rows have no place in
// this form: a reduced LP with one keeps its primal.
//
// Postsolve reads the primal back from the dual's solution: x_j is the dual
// value of row j, y_r the dual value of primal row r, and the reduced cost of
// x_j is the slack of row j plus z_j - w_j; the basis follows by
// complementarity (dual column y_r basic: primal row r tight; z_j or w_j
// basic: x_j at that bound; dual row j tight: x_j basic).
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/dual_form.h"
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
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

bool ranged(const PresolveRecord *rec, int i) {
  return !pre_is_inf(rec->row_lo[i]) && !pre_is_inf(rec->row_hi[i]) && rec->row_lo[i] != rec->row_hi[i];
}

}  // namespace

PresolveBarrierServices pre_barrier_services = {};

namespace {

// The active part of the record's matrix, renumbered, by columns and by rows.
struct ActiveMatrix {
  Environment *env;
  int nr = 0, nc = 0;
  int64_t *cb = nullptr, *rb = nullptr;
  int32_t *ci = nullptr, *rc = nullptr;
  int32_t *rmap = nullptr, *cmap = nullptr;
  explicit ActiveMatrix(Environment *e) : env(e) {}
  ~ActiveMatrix() {
    mem_free(env->allocator, &cb);
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ci);
    mem_free(env->allocator, &rc);
    mem_free(env->allocator, &rmap);
    mem_free(env->allocator, &cmap);
  }
  int build(const PresolveRecord *rec) {
    const int R = rec->orig_rows, C = rec->orig_cols;
    rmap = pre_alloc<int32_t>(env, R);
    cmap = pre_alloc<int32_t>(env, C);
    if (!rmap || !cmap) return VRNERR_NO_MEMORY;
    for (int i = 0; i < R; ++i) rmap[i] = rec->row_active[i] > 0 ? nr++ : -1;
    for (int j = 0; j < C; ++j) cmap[j] = rec->col_active[j] > 0 ? nc++ : -1;
    int64_t nz = 0;
    for (int j = 0; j < C; ++j) {
      if (cmap[j] < 0) continue;
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) nz += rmap[rec->col_ind[k]] >= 0;
    }
    cb = pre_alloc<int64_t>(env, int64_t{nc} + 1);
    rb = pre_alloc<int64_t>(env, int64_t{nr} + 1);
    ci = pre_alloc<int32_t>(env, nz);
    rc = pre_alloc<int32_t>(env, nz);
    if (!cb || !rb || !ci || !rc) return VRNERR_NO_MEMORY;
    for (int i = 0; i <= nr; ++i) rb[i] = 0;
    int64_t q = 0;
    for (int j = 0; j < C; ++j) {
      if (cmap[j] < 0) continue;
      cb[cmap[j]] = q;
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
        const int r = rmap[rec->col_ind[k]];
        if (r < 0) continue;
        ci[q++] = r;
        ++rb[r + 1];
      }
    }
    cb[nc] = q;
    for (int i = 0; i < nr; ++i) rb[i + 1] += rb[i];
    // Rows by a counting pass over the columns in order: ascending columns.
    int64_t *fill = pre_alloc<int64_t>(env, int64_t{nr} + 1);
    if (!fill) return VRNERR_NO_MEMORY;
    for (int i = 0; i <= nr; ++i) fill[i] = rb[i];
    for (int c = 0; c < nc; ++c)
      for (int64_t k = cb[c]; k < cb[c + 1]; ++k) rc[fill[ci[k]]++] = c;
    mem_free(env->allocator, &fill);
    clk_charge(rec->counter, 2u * static_cast<uint64_t>(R + C) + 4u * static_cast<uint64_t>(nz));
    return 0;
  }
};

// The barrier's choice: the dual when factoring its normal matrix Aᵀ·A is
// clearly cheaper than factoring A·Aᵀ, by the barrier's dense-column cost
// model, first on the column-length histograms, then on the exact fill.
int barrier_dual_choice(Environment *env, PresolveRecord *rec, int m, int n) {
  const PresolveBarrierServices &bar = pre_barrier_services;
  if (n > 5 * m || !pre_dual_formable(rec)) return 0;
  if (!bar.choose_threshold || !bar.estimate_fill || !bar.base_threshold) return 0;
  ActiveMatrix a(env);
  int st = a.build(rec);
  if (st) return st;
  const int nr = a.nr, nc = a.nc;
  int64_t *hp = pre_alloc<int64_t>(env, int64_t{nr} + 1), *hd = pre_alloc<int64_t>(env, int64_t{nc} + 1);
  double *ep = pre_alloc<double>(env, int64_t{nr} + 1), *ed = pre_alloc<double>(env, int64_t{nc} + 1);
  auto release = [&]() {
    mem_free(env->allocator, &hp);
    mem_free(env->allocator, &hd);
    mem_free(env->allocator, &ep);
    mem_free(env->allocator, &ed);
  };
  if (!hp || !hd || !ep || !ed) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int k = 0; k <= nr; ++k) hp[k] = 0, ep[k] = 0;
  for (int k = 0; k <= nc; ++k) hd[k] = 0, ed[k] = 0;
  for (int c = 0; c < nc; ++c) {
    const int64_t k = a.cb[c + 1] - a.cb[c];
    ++hp[k];
    ep[k] += 0.5 * static_cast<double>(k) * static_cast<double>(k - 1);
  }
  for (int r = 0; r < nr; ++r) {
    const int64_t k = a.rb[r + 1] - a.rb[r];
    ++hd[k];
    ed[k] += 0.5 * static_cast<double>(k) * static_cast<double>(k - 1);
  }
  int alg = 0, caution = 0;
  prm_get_int(env, VRN_PARAM_BARALG, &alg);
  prm_get_int(env, 3034, &caution);
  const int strength = rec->orig_rows >= 100 && alg != 3 && caution != -1 ? 1 : 0;
  WorkCounter *ctr = rec->counter;
  int64_t t = 0;
  double P = 0, D = 0;
  bar.choose_threshold(nr, hp, ep, &t, &P, strength, ctr);
  bar.choose_threshold(nc, hd, ed, &t, &D, strength, ctr);
  bool dual = false;
  if (!(P < 5000 || D > 2 * P)) {
    st = bar.estimate_fill(env, hp, ep, nc, nullptr, a.cb, a.cb + 1, a.ci, nr, nullptr, a.rb, a.rb + 1, a.rc,
                                 bar.base_threshold(nr, hp, ctr));
    if (!st)
      st = bar.estimate_fill(env, hd, ed, nr, nullptr, a.rb, a.rb + 1, a.rc, nc, nullptr, a.cb, a.cb + 1, a.ci,
                                   bar.base_threshold(nc, hd, ctr));
    if (!st) {
      bar.choose_threshold(nr, hp, ep, &t, &P, strength, ctr);
      bar.choose_threshold(nc, hd, ed, &t, &D, strength, ctr);
      if (m < n) dual = P > 5000 + 2 * D;
      else if (m > n) dual = P > 1.2 * D + 5000;
    }
  }
  release();
  if (st) return st;
  if (dual) {
    rec->dual_mode = 1;
    int display = 0;
    prm_get_int(env, VRN_PARAM_BARDISPLAY, &display);
    if (display > 0) pre_message(env, rec, "DUAL formed by presolve\n");
  }
  return 0;
}

}  // namespace

int pre_decide_dual(Environment *env, PresolveRecord *rec) {
  int m = 0, n = 0;
  for (int i = 0; i < rec->orig_rows; ++i) m += rec->row_active[i] > 0;
  for (int j = 0; j < rec->orig_cols; ++j) n += rec->col_active[j] > 0;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->orig_rows + rec->orig_cols));
  rec->dual_mode = -1;
  if (rec->method == 1 || rec->method == 2) {
    if (n <= m / 4 && m >= 5000 && pre_dual_formable(rec)) {
      rec->dual_mode = 1;
      pre_message(env, rec, "DUAL formed by presolve\n");
    }
  }
  if (rec->method == 4) return barrier_dual_choice(env, rec, m, n);
  return 0;
}

bool pre_dual_formable(const PresolveRecord *rec) {
  int m = 0, n = 0;
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (rec->row_active[i] < 0) continue;
    if (ranged(rec, i)) return false;
    ++m;
  }
  for (int j = 0; j < rec->orig_cols; ++j) n += rec->col_active[j] >= 0;
  return m > 0 && n > 0;
}

int pre_remove_dual_bound_column(Environment *env, PresolveRecord *rec, int j, bool tightened) {
  // The column with its row (the only active entry), the row's sides and the
  // other active columns of the row at the time: postsolve finds the value
  // the row needs from the column there.
  double a;
  const int i = pre_first_active_row(rec, j, &a);
  if (i < 0) return 0;
  const bool at_upper = rec->ub[j] == 0 && pre_is_inf(rec->lb[j]);
  if (!tightened) {
    if (int st = pre_remove_with_record(env, rec, j, at_upper ? PK_FIX_UPPER : PK_FIX_LOWER,
                                        std::max(rec->col_active[j], 0), rec->row_active, 0.0, rec->obj[j], rec->ub[j],
                                        rec->col_beg, rec->col_beg + 1, rec->col_ind, rec->col_val, at_upper ? 1 : 0))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 2);
  }
  const int cnt = rec->row_active[i] + 2;
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, cnt, &ps, PK_DUAL_BOUND_COLUMN, j, a, rec->obj[j],
                                        at_upper ? 1.0 : 0.0, cnt);
  if (st) return st;
  pre_record_singleton_row(rec, i, j, ps);
  // The column leaves at its zero bound: no change to the row's sides.
  pre_activity_term(rec, i, a, rec->lb[j], rec->ub[j], -1);
  --rec->row_active[i];
  rec->col_active[j] = -1;
  rec->maps.col_map[j] = -5;
  ++rec->cols_removed;
  pre_queue_neighbours(rec, j, 1, 1);
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u);
  return 0;
}

int pre_form_dual(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  ProblemData *d = lp->data;
  const int m = rec->orig_rows, n = rec->orig_cols;
  int rm = 0, rn = 0;
  for (int i = 0; i < m; ++i) rec->maps.row_map[i] = rec->row_active[i] >= 0 ? rm++ : -1;
  int nb = 0;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    rec->maps.col_map[j] = rn++;
    nb += has_lower_column(rec->lb[j]) + has_upper_column(rec->lb[j], rec->ub[j]);
  }
  for (int i = 0; i < m; ++i) {
    if (rec->row_active[i] < 0) continue;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0 && std::fabs(rec->row_val[k]) > 1e-13) ++nz;
  }
  const int64_t dc = static_cast<int64_t>(rm) + nb;
  if (dc > 2100000000) return 1012;
  const int cspace = std::max(static_cast<int>(dc), 1);
  const int64_t zspace = std::max<int64_t>(nz + nb, 1);
  const char *src_name = d->name ? d->name : "";
  size_t name_len = std::strlen(src_name);
  char *name = static_cast<char *>(mem_alloc(env->allocator, name_len + 1));
  double *obj = pre_alloc<double>(env, cspace), *lb = pre_alloc<double>(env, cspace), *ub = pre_alloc<double>(env, cspace);
  double *rhs = pre_alloc<double>(env, rn), *val = pre_alloc<double>(env, zspace);
  char *sense = pre_alloc<char>(env, rn);
  int64_t *beg = pre_alloc<int64_t>(env, cspace);
  int32_t *cnt = pre_alloc<int32_t>(env, cspace), *ind = pre_alloc<int32_t>(env, zspace);
  auto release = [&]() {
    mem_free(env->allocator, &name); mem_free(env->allocator, &obj); mem_free(env->allocator, &lb);
    mem_free(env->allocator, &ub); mem_free(env->allocator, &rhs); mem_free(env->allocator, &val);
    mem_free(env->allocator, &sense); mem_free(env->allocator, &beg); mem_free(env->allocator, &cnt);
    mem_free(env->allocator, &ind);
  };
  if (!name || !obj || !lb || !ub || !rhs || !val || !sense || !beg || !cnt || !ind) {
    release();
    return 1001;
  }
  std::memcpy(name, src_name, name_len + 1);
  // Row-dual columns: the primal rows transposed.
  int64_t p = 0;
  for (int i = 0; i < m; ++i) {
    int r = rec->maps.row_map[i];
    if (r < 0) continue;
    beg[r] = p;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int c = rec->maps.col_map[rec->row_ind[k]];
      if (rec->col_active[rec->row_ind[k]] < 0 || std::fabs(rec->row_val[k]) <= 1e-13) continue;
      ind[p] = c;
      val[p] = rec->row_val[k];
      ++p;
    }
    cnt[r] = static_cast<int32_t>(p - beg[r]);
    obj[r] = pre_is_inf(rec->row_lo[i]) ? rec->row_hi[i] : rec->row_lo[i];
    double yl = rec->row_dual_lb ? rec->row_dual_lb[i] : (pre_is_inf(rec->row_hi[i]) ? 0.0 : -kInf);
    double yu = rec->row_dual_ub ? rec->row_dual_ub[i] : (pre_is_inf(rec->row_lo[i]) ? 0.0 : kInf);
    lb[r] = yl <= -kInf ? -kInf : yl;
    ub[r] = yu >= kInf ? kInf : yu;
  }
  // Bound columns in column order, and the dual rows.
  int c_next = rm;
  for (int j = 0; j < n; ++j) {
    int c = rec->maps.col_map[j];
    if (rec->col_active[j] < 0 || c < 0) continue;
    const double l = rec->lb[j], u = rec->ub[j];
    rhs[c] = rec->obj[j];
    sense[c] = dual_row_sense(l, u);
    if (has_lower_column(l)) {
      beg[c_next] = p; cnt[c_next] = 1; ind[p] = c; val[p] = 1.0; ++p;
      obj[c_next] = l; lb[c_next] = 0; ub[c_next] = kInf; ++c_next;
    }
    if (has_upper_column(l, u)) {
      beg[c_next] = p; cnt[c_next] = 1; ind[p] = c; val[p] = -1.0; ++p;
      obj[c_next] = -u; lb[c_next] = 0; ub[c_next] = kInf; ++c_next;
    }
  }
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(nz) + 4u * static_cast<uint64_t>(m) +
                               16u * static_cast<uint64_t>(n));
  int st = 0;
  vrnlp *red = lp_build_problem(env, &st, &name, static_cast<int>(dc), rn, -1, &obj, &rhs, &sense, &beg, &cnt, &ind,
                                &val, &lb, &ub, nullptr, nullptr, nullptr, nullptr, nullptr, cspace, std::max(rn, 1),
                                zspace, 0, 0, nullptr);
  release();
  if (!red) return st ? st : 1001;
  red->data->objoffset = rec->offset + rec->obj_sense * d->objoffset;
  red->copy_kind = 1;
  rec->reduced = red;
  rec->dual_formed = 1;
  return 0;
}
